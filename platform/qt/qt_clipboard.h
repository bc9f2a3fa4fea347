#pragma once
#include "clipboard.h"

// The system clipboard. Text goes out in two forms: the exact Windows-1251
// bytes under a private type, so that any text (an encrypted one with byte 0
// and lone CR or LF bytes) comes back byte for byte, in this window or
// another Vemtor; and plain Unicode text for other programs (see
// ClipboardStringFromText). Reading prefers the exact form.
class QtClipboard : public IClipboard {
public:
    static constexpr const char* kExactMimeType = "application/x-vemtor-cp1251";

    bool HasText() const override;
    Text ReadText() const override;
    void WriteText(std::string_view text) override;
};
