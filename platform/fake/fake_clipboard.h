#pragma once
#include "clipboard.h"
#include "command_error.h"

#include <optional>

// A clipboard in memory. `text` is empty when the clipboard holds no text
// (for example only a picture); `failing` makes every access fail as a
// clipboard held open by another program does.
class FakeClipboard : public IClipboard {
public:
    std::optional<Text> text;
    bool failing = false;
    int writes = 0;

    bool HasText() const override { return !failing && text.has_value(); }
    Text ReadText(std::string_view = "\n") const override
    {
        if (failing) throw CommandError("Cannot open clipboard");
        return text ? *text : Text();
    }
    void WriteText(std::string_view value) override
    {
        if (failing) throw CommandError("Cannot open clipboard");
        text = Text(value);
        ++writes;
    }
};
