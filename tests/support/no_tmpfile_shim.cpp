// Preloaded, takes unnamed temporary files (O_TMPFILE) away, as on a file
// system without them: open and openat fail with EOPNOTSUPP for them.
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>

namespace {

// O_TMPFILE is several bits on Linux, the O_DIRECTORY bit among them. The whole mask is compared,
// because a test for any common bit would also refuse an ordinary open of a folder with
// O_DIRECTORY.
bool Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

template <typename Function>
Function Next(const char* name)
{
    // RTLD_NEXT starts the search after this library, so the lookup finds the real function; the
    // default search could return the wrapper itself and recurse without end.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list arguments)
{
    // Callers pass a mode only with O_CREAT or O_TMPFILE, and reading an absent variadic argument
    // is undefined. Without either flag the mode is 0.
    return (flags & O_CREAT) || Unnamed(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

// The refusal comes before the lookup. The pointer is static within each generated function, so
// dlsym runs once per name, at its first ordinary call. The mode is always handed on, since open
// ignores it when nothing is created.
#define VEMTOR_OPEN(name)                                                                                   \
    int name(const char* path, int flags, ...)                                                             \
    {                                                                                                      \
        va_list arguments;                                                                                 \
        va_start(arguments, flags);                                                                        \
        const mode_t mode = ModeOf(flags, arguments);                                                      \
        va_end(arguments);                                                                                 \
        if (Unnamed(flags)) return errno = EOPNOTSUPP, -1;                                                 \
        static const auto next = Next<int (*)(const char*, int, ...)>(#name);                              \
        return next(path, flags, mode);                                                                    \
    }
// As above, with the folder descriptor passed through untouched.
#define VEMTOR_OPENAT(name)                                                                                 \
    int name(int folder, const char* path, int flags, ...)                                                 \
    {                                                                                                      \
        va_list arguments;                                                                                 \
        va_start(arguments, flags);                                                                        \
        const mode_t mode = ModeOf(flags, arguments);                                                      \
        va_end(arguments);                                                                                 \
        if (Unnamed(flags)) return errno = EOPNOTSUPP, -1;                                                 \
        static const auto next = Next<int (*)(int, const char*, int, ...)>(#name);                         \
        return next(folder, path, flags, mode);                                                            \
    }

// Programs built for large files call the 64 names, so both spellings are covered, each forwarding
// to its own namesake.
VEMTOR_OPEN(open)
VEMTOR_OPEN(open64)
VEMTOR_OPENAT(openat)
VEMTOR_OPENAT(openat64)

} // extern "C"
