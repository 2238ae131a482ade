// file.cpp -- reads a resource file whole, refusing anything but a regular file of a size the
// game can hold.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile/datafile.h"

bool read_file(const char *path, std::vector<unsigned char> &bytes, std::string &reason)
{
    // Opened without waiting, so that a FIFO put in the file's place cannot stall the start,
    // and read only when it is a regular file of a size the game can hold.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return false;
    }
    const std::string too_large = "larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB";
    if (static_cast<std::uint64_t>(info.st_size) > MAX_RESOURCE_BYTES) {
        reason = too_large;
        close(fd);
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same bound.
        if (static_cast<std::size_t>(got) > MAX_RESOURCE_BYTES - bytes.size()) {
            reason = too_large;
            close(fd);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return true;
}
