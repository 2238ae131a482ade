// caught_lines.cpp -- stderr routed through a filter of the game's own.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/caught_lines.h"

// What is caught while catch_lines holds; written only by the filter, which runs under stderr's
// own lock, and read under that lock too.
static bool catching = false;
static std::string caught;

// The library's sound driver writes "Write error: <reason>" on stderr at every failed write
// to the sound device, dozens of times a second once a device fails. stderr is routed through
// this filter from the start: the first such line becomes one line of the game's own, the
// others are dropped; everything else passes as it is.
static void write_all(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

static ssize_t filter_stderr(void *, const char *data, std::size_t size)
{
    static const char WRITE_ERROR[] = "Write error: ";
    static bool write_error_told = false;
    const std::size_t prefix = sizeof WRITE_ERROR - 1;
    if (catching) {
        caught.append(data, size);
    } else if (size < prefix || std::memcmp(data, WRITE_ERROR, prefix) != 0) {
        write_all(data, size);
    } else if (!write_error_told) {
        write_error_told = true;
        const std::string reason(data + prefix, data + size - (data[size - 1] == '\n'));
        const std::string line = "brikovane: the sound device failed (" + reason + "); playing on\n";
        write_all(line.data(), line.size());
    }
    return static_cast<ssize_t>(size);
}

void filter_library_messages()
{
    cookie_io_functions_t functions = {};
    functions.write = filter_stderr;
    std::FILE *filtered = fopencookie(nullptr, "w", functions);
    if (!filtered)
        return;
    // Line-buffered: each message reaches the filter whole.
    std::setvbuf(filtered, nullptr, _IOLBF, 0);
    std::fflush(stderr);
    stderr = filtered;
}

void catch_lines()
{
    flockfile(stderr);
    std::fflush(stderr);
    caught.clear();
    catching = true;
    funlockfile(stderr);
}

std::string lines_caught()
{
    flockfile(stderr);
    std::fflush(stderr);
    catching = false;
    const std::string text = caught;
    caught.clear();
    funlockfile(stderr);
    return joined_lines(text);
}

std::string joined_lines(const std::string &text)
{
    std::string joined;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty())
            joined += (joined.empty() ? "" : "; ") + line;
        at = end + 1;
    }
    return joined;
}
