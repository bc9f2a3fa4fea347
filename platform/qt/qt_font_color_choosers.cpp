#include "qt_dialogs.h"

#include <QColorDialog>
#include <QFontDialog>

std::optional<FontSpec> QtDialogs::ChooseFont(const FontSpec& current)
{
    QFont font(QString::fromStdString(current.family));
    font.setPixelSize(current.pixelSize);
    font.setBold(current.bold);
    font.setItalic(current.italic);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, owner_, {}, QFontDialog::DontUseNativeDialog);
    if (!ok) return std::nullopt;
    const int pixels = chosen.pixelSize() > 0 ? chosen.pixelSize() : QFontInfo(chosen).pixelSize();
    return FontSpec{chosen.family().toStdString(), pixels, chosen.bold(), chosen.italic()};
}

std::optional<Rgb> QtDialogs::ChooseColor(Rgb current, CustomColors&)
{
    const QColor chosen = QColorDialog::getColor(QColor(current.r, current.g, current.b), owner_, {},
                                                 QColorDialog::DontUseNativeDialog);
    if (!chosen.isValid()) return std::nullopt;
    return Rgb{static_cast<unsigned char>(chosen.red()), static_cast<unsigned char>(chosen.green()),
               static_cast<unsigned char>(chosen.blue())};
}
