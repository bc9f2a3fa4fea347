#include "memory_limit.h"

#include <cstddef>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

void FitThreadsUnderMemoryLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    // The threads Qt and the loader start need far less than 1 MiB of stack.
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) == 0) {
        if (::pthread_attr_setstacksize(&attributes, std::size_t(1) << 20) == 0) ::pthread_setattr_default_np(&attributes);
        ::pthread_attr_destroy(&attributes);
    }
    ::mallopt(M_ARENA_MAX, 1);
}
