#pragma once
#include <cstddef>

// The largest text the editor holds, in bytes. Loading a larger file is
// refused ("Text exceeds memo capacity"). The editor's own document keeps a
// text this size in about its size of memory (and the undo history up to twice
// that more) and shows only what is on screen, so the limit is set by the
// memory of the machine rather than by the view.
inline constexpr std::size_t kMemoCapacity = std::size_t(1) << 30;
