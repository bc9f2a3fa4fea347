#pragma once
#include "clipboard.h"

// The system clipboard. Text goes out in two forms: plain Unicode text for
// other programs, and the exact Windows-1251 bytes under a private type, so
// that a text with lone CR or LF bytes (an encrypted one) comes back byte for
// byte. Reading prefers the exact form.
class QtClipboard : public IClipboard {
public:
    static constexpr const char* kExactMimeType = "application/x-vemtor-cp1251";

    bool HasText() const override;
    Text ReadText() const override;
    void WriteText(std::string_view text) override;
};
