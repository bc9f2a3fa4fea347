#include "qt_dialogs.h"
#include "qt_values.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QPushButton>

namespace {

// Qt's chooser has no option to leave out its effects (strike-out and
// underline): hide the group that holds them.
void HideEffects(QFontDialog& chooser)
{
    for (QGroupBox* group : chooser.findChildren<QGroupBox*>()) {
        if (group->findChildren<QCheckBox*>().isEmpty()) continue;
        // The sample beside it would collapse to nothing without it.
        if (auto* sample = chooser.findChild<QWidget*>("qt_fontDialog_sampleEdit"))
            sample->setMinimumHeight(group->sizeHint().height());
        group->hide();
    }
}


QBoxLayout* LayoutHolding(QLayout* layout, QWidget* widget)
{
    if (!layout) return nullptr;
    if (layout->indexOf(widget) >= 0) return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = LayoutHolding(layout->itemAt(i)->layout(), widget)) return found;
    return nullptr;
}

// The chooser in its basic form: the basic and custom colours only, with a
// button that opens the part where custom colours are defined.
void ShowBasicForm(QColorDialog& chooser)
{
    QList<QWidget*> definingPart;
    for (QWidget* child : chooser.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QByteArray type = child->metaObject()->className();
        if (type.endsWith("QColorPicker") || type.endsWith("QColorLuminancePicker") || type.endsWith("QColorShower")
            || type == "QPushButton")
            definingPart << child;
    }
    QWidget* anchor = nullptr;
    for (QWidget* child : definingPart)
        if (child->metaObject()->className() == QByteArray("QPushButton")) anchor = child;
    QBoxLayout* layout = anchor ? LayoutHolding(chooser.layout(), anchor) : nullptr;
    if (!layout) return; // not the dialog we know: leave it whole

    auto* define = new QPushButton(QObject::tr("&Define Custom Colors >>"), &chooser);
    define->setObjectName("defineCustomColors");
    define->setAutoDefault(false);
    layout->insertWidget(layout->indexOf(anchor) + 1, define);
    for (QWidget* child : definingPart) child->hide();
    QObject::connect(define, &QPushButton::clicked, &chooser, [definingPart, define] {
        for (QWidget* child : definingPart) child->show();
        define->setEnabled(false);
    });
}

} // namespace

std::optional<FontSpec> QtDialogs::ChooseFont(const FontSpec& current)
{
    const ModalFocusReturn focus(owner_);
    QFontDialog chooser(owner_);
    chooser.setObjectName("FontDialog1");
    chooser.setOption(QFontDialog::DontUseNativeDialog);
    chooser.setCurrentFont(ToQFont(current));
    HideEffects(chooser);
    // What the chooser shows for the current font, in its own points.
    const QFont shown = chooser.currentFont();
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    const QFont chosen = chooser.selectedFont();
    // Confirmed as shown: keep the exact pixel size, which a size in whole
    // points may not give back.
    if (chosen.family() == shown.family() && chosen.pointSizeF() == shown.pointSizeF() && chosen.bold() == shown.bold()
        && chosen.italic() == shown.italic())
        return FontSpec{chosen.family().toStdString(), current.pixelSize, current.bold, current.italic};
    return ToFontSpec(chosen);
}

std::optional<Rgb> QtDialogs::ChooseColor(Rgb current, CustomColors& custom)
{
    // Qt keeps the custom colours for the whole application; ours are
    // handed in each time.
    const int customSlots = std::min(QColorDialog::customCount(), static_cast<int>(custom.size()));
    for (int i = 0; i < customSlots; ++i)
        QColorDialog::setCustomColor(i, custom[i] ? ToQColor(*custom[i]) : QColor(Qt::white));

    const ModalFocusReturn focus(owner_);
    QColorDialog chooser(owner_);
    chooser.setObjectName("ColorDialog1");
    chooser.setOption(QColorDialog::DontUseNativeDialog);
    chooser.setCurrentColor(ToQColor(current));
    ShowBasicForm(chooser);
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;

    for (int i = 0; i < customSlots; ++i) {
        const QColor color = QColorDialog::customColor(i);
        if (custom[i] || color != QColor(Qt::white)) custom[i] = ToRgb(color);
    }
    return ToRgb(chooser.selectedColor());
}
