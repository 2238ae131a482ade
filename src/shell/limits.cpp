// limits.cpp -- which of the process's limits kept the library from starting a part. Many of
// its failures leave no reason of its own: a thread it could not make, a file it could not open.
#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/limits.h"

static void *do_nothing(void *)
{
    return nullptr;
}

std::string thread_limit_reached()
{
    pthread_t probe;
    const int error = pthread_create(&probe, nullptr, do_nothing, nullptr);
    if (error == 0) {
        pthread_join(probe, nullptr);
        return "";
    }
    // A thread's stack is reserved whole, in the address space that ulimit -v bounds.
    std::size_t stack_size = 0;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack_size);
        pthread_attr_destroy(&defaults);
    }
    struct rlimit limit;
    if (stack_size > 0 && getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        void *room = mmap(nullptr, stack_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (room == MAP_FAILED)
            return "no room for a thread's stack of " + std::to_string(stack_size / 1024) +
                   " KiB: ulimit -v allows " + std::to_string(limit.rlim_cur / 1024) + " KiB of address space";
        munmap(room, stack_size);
    }
    if (getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return "no thread can be made: ulimit -u allows " + std::to_string(limit.rlim_cur) +
               " processes and threads for this user";
    return std::string("no thread can be made (") + std::strerror(error) + ")";
}

std::string descriptor_limit_reached()
{
    const int probe = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0) {
        close(probe);
        return "";
    }
    struct rlimit limit;
    if (errno != EMFILE || getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "";
    return "no file can be opened: ulimit -n allows " + std::to_string(limit.rlim_cur) + " open files";
}

std::string limit_reached()
{
    const std::string descriptors = descriptor_limit_reached();
    return descriptors.empty() ? thread_limit_reached() : descriptors;
}
