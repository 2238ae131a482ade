// file.cpp -- opens a resource file once for its walk, refusing anything but a regular file of a
// size the game can hold.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile/datafile.h"

CheckedFile open_checked(const char *path, std::string (*check)(const unsigned char *bytes, std::size_t size))
{
    CheckedFile file{-1, "", ""};
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.problem = std::string("cannot be read (") + std::strerror(errno) + ")";
        return file;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        file.problem = std::string("cannot be read (") + std::strerror(errno) + ")";
    } else if (!S_ISREG(info.st_mode)) {
        file.problem = "cannot be read (not a regular file)";
    } else if (static_cast<std::uint64_t>(info.st_size) > MAX_RESOURCE_BYTES) {
        file.problem = "cannot be read (larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB)";
    } else if (info.st_size == 0) {
        file.problem = check(nullptr, 0);   // nothing to map
    } else {
        const std::size_t size = static_cast<std::size_t>(info.st_size);
        void *mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            file.problem = std::string("cannot be read (") + std::strerror(errno) + ")";
        } else {
            file.problem = check(static_cast<const unsigned char *>(mapped), size);
            munmap(mapped, size);
        }
    }
    if (!file.problem.empty()) {
        close(fd);
        return file;
    }
    file.fd = fd;
    file.library_path = "/proc/self/fd/" + std::to_string(fd);
    return file;
}

std::string check_patches(const char *path)
{
    const CheckedFile file = open_checked(path, check_patch_set);
    if (file.fd >= 0)
        close(file.fd);
    return file.problem;
}
