#pragma once
#include "text.h"

// The system clipboard in its plain-text form, as UTF-8 text.
// Each call opens the clipboard for one read or one write; a clipboard that
// cannot be opened throws CommandError("Cannot open clipboard").
class IClipboard {
public:
    virtual ~IClipboard() = default;
    // True when the clipboard holds text, in any form the system converts.
    virtual bool HasText() const = 0;
    // The text, every byte of it, or an empty text when there is none. Text
    // from other programs comes with `lineBreak` for each of its line breaks;
    // text this program put there comes exactly as it went in.
    virtual Text ReadText(std::string_view lineBreak = "\n") const = 0;
    // Empties the clipboard of every format, then puts the whole text, also
    // when it is empty.
    virtual void WriteText(std::string_view text) = 0;
};
