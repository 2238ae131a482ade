// file.cpp -- reads a resource file once into memory, and hands the game's copy of it to the
// library in sealed memory.
// The library is never given the player's file: a file changed in place after it was read, or
// truncated while the library reads it, would have it read bytes that no check saw.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile/datafile.h"

static std::string cannot_read(int error)
{
    return std::string("cannot be read (") + std::strerror(error) + ")";
}

std::string read_resource_file(const char *path, std::vector<unsigned char> &bytes)
{
    bytes.clear();
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannot_read(errno);
    struct stat info;
    std::string problem;
    if (fstat(fd, &info) != 0) {
        problem = cannot_read(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "cannot be read (not a regular file)";
    } else {
        // Read to the end, whatever the size said: the file may have changed since. One byte over
        // the bound is enough to refuse it.
        const std::size_t limit = MAX_RESOURCE_BYTES + 1;
        bytes.resize(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit));
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() == limit)
                    break;
                bytes.resize(std::min(limit, bytes.size() + 65536));
            }
            const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = cannot_read(errno);
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        if (problem.empty() && got > MAX_RESOURCE_BYTES)
            problem = "cannot be read (larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB)";
    }
    close(fd);
    if (!problem.empty()) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return problem;
}

SealedCopy seal_copy(const char *name, const std::vector<unsigned char> &bytes)
{
    SealedCopy copy{-1, "", ""};
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        copy.problem = std::string("cannot make sealed memory for the library's copy (memfd_create: ") +
                       std::strerror(errno) + ")";
        return copy;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            copy.problem = std::string("cannot write the library's copy into memory (") + std::strerror(errno) + ")";
            close(fd);
            return copy;
        }
        done += static_cast<std::size_t>(n);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        copy.problem = std::string("cannot seal the library's copy (") + std::strerror(errno) + ")";
        close(fd);
        return copy;
    }
    // The library opens files by name only: it reaches the copy through /proc, which must be
    // there and lead to this very file.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    struct stat mine, named;
    if (fstat(fd, &mine) != 0 || stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
        mine.st_dev != named.st_dev) {
        copy.problem = "cannot hand the library its copy: /proc is not mounted (" + path + " does not lead to it)";
        close(fd);
        return copy;
    }
    copy.fd = fd;
    copy.library_path = path;
    return copy;
}
