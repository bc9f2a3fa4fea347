#pragma once

// Under an address-space limit (ulimit -v) every thread's reservations
// count: its stack (8 MiB by default) and, once it allocates, a malloc arena
// of its own (64 MiB of address space). On a machine with many cores Qt
// starts a thread per core to paint, and those reservations alone can take
// most of the limit: opens are refused with plenty left, and a painting
// thread that cannot start makes the window wait for it forever. With a limit
// in force the threads get small stacks and share one arena; without one
// nothing changes. Call before the application object is made.
void FitThreadsUnderMemoryLimit();
