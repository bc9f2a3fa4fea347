/*
 * Consumes the path from the front, copying each valid UTF-8 character and spelling any other byte
 * as four ASCII characters.
 */
#include "display_path.h"

#include "utf8_codec.h"

UiText DisplayPath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    UiText shown;
    shown.reserve(path.size());
    while (!path.empty()) {
        char32_t ch = 0;
        std::size_t length = 0;
        if (DecodeUtf8Char(path, ch, length) == Utf8Result::Ok) {
            // "\x" spelled out in a valid name stays readable as itself.
            if (ch == '\\' && path.size() > 1 && path[1] == 'x') shown += '\\';
            shown.append(path.substr(0, length));
            path.remove_prefix(length);
            continue;
        }
        const auto byte = static_cast<unsigned char>(path.front());
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 15];
        // Drops only the byte just shown: after a stray 0xCF, a following "a" is still decoded,
        // giving \xCFa.
        path.remove_prefix(1);
    }
    return shown;
}
