#pragma once
#include "clipboard.h"

// The system clipboard. Text goes out in two forms: the exact UTF-8 bytes
// under a private type, so that any text (an encrypted one with U+0000 and
// lone CR or LF, a file's stray bytes) comes back byte for byte, in this
// window or another Vemtor; and plain Unicode text for other programs (see
// ClipboardStringFromText). Reading prefers the exact form.
class QtClipboard : public IClipboard {
public:
    static constexpr const char* kExactMimeType = "application/x-vemtor-utf8";

    bool HasText() const override;
    Text ReadText(std::string_view lineBreak = "\n") const override;
    void WriteText(std::string_view text) override;
};
