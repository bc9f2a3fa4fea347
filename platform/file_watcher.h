#pragma once
#include "text.h"

#include <functional>

// Tells the window that the file it shows may have been changed by another
// program: written, replaced (a rename over it, as editors and version
// control do), deleted or created. It only says "look again"; the window
// compares the file with what it recorded. Calls come on the window's thread.
class IFileWatcher {
public:
    virtual ~IFileWatcher() = default;
    // Watches `path` from now on, in place of any earlier one; an empty path
    // stops watching. Called again after each read and save of the file.
    virtual void Watch(const UiText& path) = 0;
    virtual void SetOnChange(std::function<void()> onChange) = 0;
};
