#pragma once
// The system's converter, as a reference independent of the program's tables.
#include <QByteArray>

#include <iconv.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// `input` from `from` to `to`; nullopt when iconv knows neither encoding or
// cannot convert the text. With `skip`, a sequence iconv cannot convert is
// left out instead: `skip` gets the rest of the input and says how many bytes.
inline std::optional<std::string> Iconv(std::string_view input, const char* from, const char* to,
                                        const std::function<std::size_t(std::string_view)>& skip = {})
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(input);
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ || !skip) {
            iconv_close(cd);
            return std::nullopt;
        }
        const std::size_t length = skip(std::string_view(inPtr, inLeft));
        inPtr += length;
        inLeft -= length;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// The same for QByteArray, with "<iconv failed>" for a conversion that fails,
// so that a comparison shows it.
inline QByteArray Iconv(const QByteArray& input, const char* from, const char* to)
{
    const auto out = Iconv(std::string_view(input.constData(), std::size_t(input.size())), from, to);
    return out ? QByteArray::fromStdString(*out) : QByteArray("<iconv failed>");
}
