/*
 * Links the document's encoding to the file writer and to the status bar. A save searches the text
 * for characters the encoding lacks, then encodes it piece by piece into WriteDocumentFile. The
 * panel's menu is built anew for each request from the form's present state, while its tool tip
 * changes only when ShowDocumentEncoding is called, so code that sets FileEncoding has to call it
 * afterwards.
 */
#include "encoding_commands.h"

#include "document_files.h"
#include "form1.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace {

// Found by object name; without such a label the result is null, and the tool tip and menu are
// silently left out.
QLabel* FileNamePanel(TForm1& form) { return form.findChild<QLabel*>(QStringLiteral("Panel3")); }

} // namespace

void WriteEncodedFile(const UiText& path, const SpanSource& text, TextEncoding storage, TextEncoding file,
                      ReadOnlySave readOnly)
{
    // Nothing is written when a character does not fit: it is sought first.
    if (const auto lacking = FindUnencodable(text, storage, file)) throw UnencodableTextError(*lacking, file);
    // The search and the write both draw on the source, so it must hand over the same text each
    // time, or the check would not cover the bytes written.
    WriteDocumentFile(
        path, [&](const SpanSink& sink) { EncodeForFile(text, storage, file, sink); }, readOnly);
}

void ShowDocumentEncoding(TForm1& form)
{
    if (QLabel* panel = FileNamePanel(form))
        panel->setToolTip(QString::fromUtf8(EncodingDisplayName(form.FileEncoding).data()));
}

std::unique_ptr<QMenu> BuildEncodingMenu(TForm1& form, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const bool russian = form.Russian1 && form.Russian1->isChecked();
    for (TextEncoding encoding : kAllTextEncodings) {
        const QString name = QString::fromUtf8(EncodingDisplayName(encoding).data());
        QAction* item = menu->addAction(russian ? QStringLiteral("Открыть заново в %1").arg(name)
                                                : QStringLiteral("Reopen as %1").arg(name));
        item->setEnabled(!form.CurrentFile.empty());
        item->setCheckable(true);
        // The tick follows FileEncoding, not DiskEncoding: a UTF-8 file converted to UTF-16 LE but
        // not yet saved has its tick at UTF-16 LE.
        item->setChecked(!form.CurrentFile.empty() && form.FileEncoding == encoding);
        QObject::connect(item, &QAction::triggered, &form,
                         [&form, encoding] { form.RunCommand([&] { form.ReopenAs(encoding); }); });
    }
    menu->addSeparator();
    for (TextEncoding encoding : kAllTextEncodings) {
        const QString name = QString::fromUtf8(EncodingDisplayName(encoding).data());
        QAction* item = menu->addAction(russian ? QStringLiteral("Преобразовать в %1").arg(name)
                                                : QStringLiteral("Convert to %1").arg(name));
        item->setEnabled(form.FileEncoding != encoding);
        QObject::connect(item, &QAction::triggered, &form,
                         [&form, encoding] { form.RunCommand([&] { form.ConvertTo(encoding); }); });
    }
    return menu;
}

void InstallEncodingPanel(TForm1& form)
{
    QLabel* panel = FileNamePanel(form);
    if (!panel) return;
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(panel, &QWidget::customContextMenuRequested, &form, [&form, panel](const QPoint& at) {
        const auto menu = BuildEncodingMenu(form, panel);
        // exec returns once the menu is closed, so the local pointer keeps it alive long enough,
        // then deletes it before its parent panel could.
        menu->exec(panel->mapToGlobal(at));
    });
    ShowDocumentEncoding(form);
}
