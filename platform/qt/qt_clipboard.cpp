/*
 * Carries text to and from Qt's clipboard in an exact and a plain form, which HasText and ReadText
 * both look for and WriteText sets together.
 */
#include "qt_clipboard.h"

#include "text_border.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

bool QtClipboard::HasText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && (data->hasText() || data->hasFormat(kExactMimeType));
}

Text QtClipboard::ReadText(std::string_view lineBreak) const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return {};
    // The exact bytes are returned untouched, so lineBreak applies to plain text only.
    if (data->hasFormat(kExactMimeType)) {
        const QByteArray bytes = data->data(kExactMimeType);
        return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    if (data->hasText()) return TextFromClipboardString(data->text(), lineBreak);
    return {};
}

void QtClipboard::WriteText(std::string_view text)
{
    auto* data = new QMimeData;
    data->setText(ClipboardStringFromText(text));
    data->setData(kExactMimeType, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data); // replaces every format the clipboard held
}
