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
    } else if (static_cast<std::uint64_t>(info.st_size) > MAX_RESOURCE_BYTES) {
        problem = "cannot be read (larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB)";
    } else {
        // Read to the end, whatever the size said: the file may have shrunk or grown since. The
        // size said is read into one buffer of its size; what may follow comes in small pieces,
        // so that a file that keeps its size is never held twice while its buffer grows.
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        unsigned char more[16384];
        for (;;) {
            const bool in_buffer = got < bytes.size();
            const ssize_t n = in_buffer ? read(fd, bytes.data() + got, bytes.size() - got) : read(fd, more, sizeof more);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = cannot_read(errno);
                break;
            }
            if (n == 0)
                break;
            if (!in_buffer)
                bytes.insert(bytes.end(), more, more + n);
            got += static_cast<std::size_t>(n);
            if (got > MAX_RESOURCE_BYTES)
                break;
        }
        bytes.resize(std::min(got, bytes.size()));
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

void CopyOut::put(const unsigned char *data, std::size_t size)
{
    if (bytes) {
        bytes->insert(bytes->end(), data, data + size);
        return;
    }
    while (size > 0 && !failed) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = true;
            failure = std::string("cannot write the library's copy into memory: ") + std::strerror(n < 0 ? errno : ENOSPC);
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

SealedCopy start_sealed_copy(const char *name)
{
    SealedCopy copy{-1, "", ""};
    copy.fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy.fd < 0)
        copy.problem = std::string("cannot make sealed memory for the library's copy (memfd_create: ") +
                       std::strerror(errno) + ")";
    return copy;
}

std::string seal_copy(SealedCopy &copy)
{
    if (fcntl(copy.fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        copy.problem = std::string("cannot seal the library's copy (") + std::strerror(errno) + ")";
    } else {
        // The library opens files by name only: it reaches the copy through /proc, which must be
        // there and lead to this very file.
        const std::string path = "/proc/self/fd/" + std::to_string(copy.fd);
        struct stat mine, named;
        if (fstat(copy.fd, &mine) != 0 || stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
            mine.st_dev != named.st_dev)
            copy.problem = "cannot hand the library its copy: /proc is not mounted (" + path + " does not lead to it)";
        else
            copy.library_path = path;
    }
    if (!copy.problem.empty()) {
        close(copy.fd);
        copy.fd = -1;
    }
    return copy.problem;
}
