// file.cpp -- reads a resource file once into sealed memory, and hands the game's copy of it to
// the library in sealed memory too.
// The library is never given the player's file: a file changed in place after it was read, or
// truncated while the library reads it, would have it read bytes that no check saw.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "datafile/datafile.h"

// The system's text for `error`; a write past the file size limit, which holds for memory
// files too, and a file past the open-file limit name the limit.
static std::string reason(int error)
{
    std::string text = std::strerror(error);
    struct rlimit limit;
    if (error == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text += "; ulimit -f allows " + std::to_string(limit.rlim_cur / 1024) + " KiB";
    if (error == EMFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text += "; ulimit -n allows " + std::to_string(limit.rlim_cur);
    return text;
}

static std::string cannot_read(int error)
{
    return (error == EFBIG ? "cannot be read into memory (" : "cannot be read (") + reason(error) + ")";
}

FileBytes::FileBytes(FileBytes &&other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

FileBytes &FileBytes::operator=(FileBytes &&other) noexcept
{
    if (this != &other) {
        clear();
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    return *this;
}

void FileBytes::clear()
{
    if (size_ > 0)
        munmap(const_cast<unsigned char *>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

// Moves what is left of the file `from` into the memory file `to`, up to `limit` bytes, counted in
// `got`: by the kernel (sendfile), or through a small buffer where the file system cannot hand
// its pages over. "" when the end is reached or the limit; otherwise why not.
static std::string move_file_bytes(int from, int to, std::size_t limit, std::size_t &got)
{
    bool by_kernel = true;
    unsigned char piece[16384];
    while (got < limit) {
        const std::size_t want = std::min<std::size_t>(limit - got, std::size_t(1) << 30);
        ssize_t n;
        if (by_kernel) {
            n = sendfile(to, from, nullptr, want);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                by_kernel = false;
                continue;
            }
        } else {
            n = read(from, piece, std::min(want, sizeof piece));
            for (ssize_t put = 0; put < n;) {
                const ssize_t written = write(to, piece + put, static_cast<std::size_t>(n - put));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return cannot_read(written < 0 ? errno : ENOSPC);
                put += written;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return cannot_read(errno);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return "";
}

std::string read_resource_file(const char *path, FileBytes &bytes)
{
    bytes.clear();
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannot_read(errno);
    struct stat info;
    std::string problem;
    const std::string too_large = "cannot be read (larger than " + std::to_string(MAX_RESOURCE_BYTES >> 20) + " MiB)";
    if (fstat(fd, &info) != 0) {
        problem = cannot_read(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "cannot be read (not a regular file)";
    } else if (static_cast<std::uint64_t>(info.st_size) > MAX_RESOURCE_BYTES) {
        problem = too_large;
    } else {
        const int memory = memfd_create("read", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        std::size_t got = 0;
        if (memory < 0)
            problem = "cannot be read into sealed memory (memfd_create: " + reason(errno) + ")";
        else
            // Read to the end, whatever the size said: the file may have shrunk or grown since.
            problem = move_file_bytes(fd, memory, MAX_RESOURCE_BYTES + 1, got);
        if (problem.empty() && got > MAX_RESOURCE_BYTES)
            problem = too_large;
        if (problem.empty() && fcntl(memory, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            problem = std::string("cannot be read into sealed memory (") + std::strerror(errno) + ")";
        if (problem.empty() && got > 0) {
            void *mapped = mmap(nullptr, got, PROT_READ, MAP_SHARED, memory, 0);
            if (mapped == MAP_FAILED) {
                problem = std::string("cannot be read into sealed memory (") + std::strerror(errno) + ")";
            } else {
                bytes.data_ = static_cast<const unsigned char *>(mapped);
                bytes.size_ = got;
            }
        }
        if (memory >= 0)
            close(memory);   // the mapping holds the memory file
    }
    close(fd);
    return problem;
}

void FileBytes::let_go(const unsigned char *from, std::size_t size) const
{
    // Only inside the mapping: given back, a page of the heap would read as zeros.
    if (!data_ || from < data_ || size > size_ || static_cast<std::size_t>(from - data_) > size_ - size || size == 0)
        return;
    // The mapping is shared and read-only, so its pages come back unchanged: the range may take
    // in the neighbours' pages at its ends.
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(from) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(from + size);
    madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED);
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
            failure = "cannot write the library's copy into memory: " + reason(n < 0 ? errno : ENOSPC);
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
        copy.problem = "cannot make sealed memory for the library's copy (memfd_create: " + reason(errno) + ")";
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

SealedCopy seal_written_copy(const char *name, const std::function<std::string(CopyOut &)> &write)
{
    SealedCopy copy = start_sealed_copy(name);
    if (!copy.problem.empty())
        return copy;
    CopyOut out{nullptr, copy.fd, false, ""};
    const std::string problem = write(out);
    if (!problem.empty()) {
        close(copy.fd);
        return {-1, "", problem};
    }
    copy.library_bytes = out.library_bytes;
    seal_copy(copy);
    return copy;
}

SealedCopy seal_copy_of_file(const char *path, const char *name, CopyFunction copy_file)
{
    FileBytes bytes;
    const std::string problem = read_resource_file(path, bytes);
    if (!problem.empty())
        return {-1, "", problem};
    return seal_written_copy(name, [&](CopyOut &out) {
        out.source = &bytes;
        return copy_file(bytes.data(), bytes.size(), out);
    });
}
