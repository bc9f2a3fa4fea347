/*
 * Closes a strict decode and builds, on first use, the Windows-1251 to UTF-8 table.
 */
#include "utf8.h"

#include "cp1251.h"

void Utf8Decoder::Finish() const
{
    // Feed advances offset_ only past complete characters, so it still points at the first held
    // byte.
    if (heldSize_ != 0) throw Malformed{offset_};
}

const ExpandTable& Cp1251ToUtf8Table()
{
    static const ExpandTable table = [] {
        ExpandTable t{};
        for (int b = 0; b < 256; ++b) {
            std::string form;
            AppendUtf8(form, Cp1251ToUnicode(static_cast<unsigned char>(b)));
            t.length[b] = static_cast<unsigned char>(form.size());
            t.first[b] = static_cast<unsigned char>(form[0]);
            // Byte 233 is U+0439: length 2, 0xD0, 0xB9, then 0.
            t.second[b] = static_cast<unsigned char>(form.size() > 1 ? form[1] : 0);
            t.third[b] = static_cast<unsigned char>(form.size() > 2 ? form[2] : 0);
        }
        return t;
    }();
    return table;
}
