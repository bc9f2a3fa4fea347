#include "text_border.h"

#include "cp1251.h"

namespace {

constexpr char16_t kCrPicture = 0x240D;
constexpr char16_t kLfPicture = 0x240A;
constexpr char16_t kNulPicture = 0x2400;

char ByteOf(char16_t ch)
{
    const int byte = UnicodeToCp1251(ch);
    return byte < 0 ? '?' : static_cast<char>(byte);
}

} // namespace

QString EditorStringFromText(std::string_view text)
{
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += QLatin1Char('\n');
            ++i;
        } else if (byte == '\r') {
            out += QChar(kCrPicture);
        } else if (byte == '\n') {
            out += QChar(kLfPicture);
        } else if (byte == 0) {
            out += QChar(kNulPicture);
        } else {
            out += QChar(static_cast<char16_t>(Cp1251ToUnicode(byte)));
        }
    }
    return out;
}

QString ClipboardStringFromText(std::string_view text)
{
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' || byte == '\n') {
            out += QLatin1Char('\n');
            if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (byte == 0) {
            out += QChar(kNulPicture);
        } else {
            out += QChar(static_cast<char16_t>(Cp1251ToUnicode(byte)));
        }
    }
    return out;
}

Text TextFromClipboardString(const QString& text)
{
    Text out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == 0 || ch == kNulPicture) {
            out += '\0';
        } else if (ch == u'\r' || ch == u'\n') {
            if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            out += "\r\n";
        } else {
            if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
            out += ByteOf(ch);
        }
    }
    return out;
}
