/*
 * Splits a text at CR, LF and NUL, copies the runs between them through Qt's UTF-8 conversion and
 * puts a replacement for each of the three. Going out, Convert does the walk, and the two callers
 * differ just in the callbacks that append the replacement. Coming in, TextFromClipboardString
 * makes a similar walk over UTF-16 units. No state outlives a call.
 */
#include "text_border.h"

namespace {

constexpr char16_t kCrPicture = 0x240D;
constexpr char16_t kLfPicture = 0x240A;
constexpr char16_t kNulPicture = 0x2400;

// The text with each CR LF, lone CR, lone LF and U+0000 given by the callbacks.
template <class Break, class Other>
QString Convert(std::string_view text, Break&& onBreak, Other&& onOther)
{
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    std::size_t from = 0;
    const auto plain = [&](std::size_t to) {
        // Runs end at ASCII bytes, which never occur inside a UTF-8 sequence, so no valid
        // character is split between two conversions.
        if (to > from) out += QString::fromUtf8(text.data() + from, static_cast<qsizetype>(to - from));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n' && c != '\0') continue;
        plain(i);
        // The pair is tested first, so that its LF is not reported again: "a\r\r\nb" gives a lone
        // CR, then one CR LF.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            onBreak(out, "\r\n");
            ++i;
        } else if (c == '\0') {
            onOther(out, c);
        } else {
            onBreak(out, c == '\r' ? "\r" : "\n");
        }
        from = i + 1;
    }
    plain(text.size());
    return out;
}

} // namespace

QString EditorStringFromText(std::string_view text)
{
    return Convert(
        text,
        [](QString& out, std::string_view brk) {
            out += brk == "\r\n" ? QChar(u'\n') : brk == "\r" ? QChar(kCrPicture) : QChar(kLfPicture);
        },
        [](QString& out, char) { out += QChar(kNulPicture); });
}

QString ClipboardStringFromText(std::string_view text)
{
    return Convert(
        text, [](QString& out, std::string_view) { out += QLatin1Char('\n'); },
        [](QString& out, char) { out += QChar(kNulPicture); });
}

Text TextFromClipboardString(const QString& text, std::string_view lineBreak)
{
    Text out;
    out.reserve(static_cast<std::size_t>(text.size()));
    qsizetype from = 0;
    const auto plain = [&](qsizetype to) {
        if (to > from) out += QStringView(text).mid(from, to - from).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch != 0 && ch != kNulPicture && ch != u'\r' && ch != u'\n') continue;
        plain(i);
        if (ch == 0 || ch == kNulPicture) {
            out += '\0';
        } else {
            // Steps over the LF of a pair, so that one foreign line break yields one lineBreak.
            if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            out += lineBreak;
        }
        from = i + 1;
    }
    plain(text.size());
    return out;
}
