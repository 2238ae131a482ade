// library_memory.cpp -- what the library takes from the address space to load the game's copies,
// and whether the address-space limit (ulimit -v) leaves that much.
// The library's loader cannot survive a failed allocation (load_datafile then frees the datafile
// twice, and the process aborts), and its synthesiser leaves out, silently, an instrument it has
// no memory for; so the game reckons before it hands a copy over. The copy is the game's own, so
// this is arithmetic on what it wrote, following the library's loaders (datafile.c, digmid.c,
// mouse.c) and glibc's malloc: a block costs its size and 8 bytes, rounded up to 16, or, from
// 128 KiB on, mapped on its own, its size and 16 bytes rounded up to the 4096-byte page.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "datafile/datafile.h"
#include "datafile/formats.h"
#include "datafile/gf1.h"
#include "resources/resources.h"

static std::size_t allocation_cost(std::size_t bytes)
{
    if (bytes >= 128 * 1024)
        return (bytes + 16 + 4095) / 4096 * 4096;
    return std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
}

// The library's structures at their sizes on a 64-bit system, no smaller than on a 32-bit one:
// a BITMAP (and a line pointer a row), a SAMPLE, a MIDI of 32 tracks, a DATAFILE entry, a list of
// one property and its end mark, a synthesiser's PATCH of up to 64 sounds and each sound's
// PATCH_EXTRA.
constexpr std::size_t BITMAP_BYTES = 96, LINE_POINTER_BYTES = 8, SAMPLE_BYTES = 56, MIDI_BYTES = 520,
                      DATAFILE_ENTRY_BYTES = 32, PROPERTY_LIST_BYTES = 32, PATCH_BYTES = 1048,
                      PATCH_EXTRA_BYTES = 40;
constexpr int MAX_PATCH_SOUNDS = 64;

// Each load opens the file (a PACKFILE and its buffer) and a chunk an object, and the heap grows
// 128 KiB past what it is asked for: 1 MiB covers them.
constexpr std::size_t LOADER_BYTES = std::size_t(1) << 20;

static std::size_t bitmap_cost(std::size_t w, std::size_t h)
{
    return allocation_cost(BITMAP_BYTES + LINE_POINTER_BYTES * std::max<std::size_t>(2, h)) +
           allocation_cost(w * h * 2);
}

std::size_t datafile_load_cost(const ParsedObjects &objects)
{
    std::size_t total = LOADER_BYTES + allocation_cost(DATAFILE_ENTRY_BYTES * (RESOURCE_COUNT + 1));
    for (int n = 0; n < RESOURCE_COUNT; n++) {
        total += allocation_cost(std::strlen(RESOURCE_TABLE[n].name) + 1) + allocation_cost(PROPERTY_LIST_BYTES);
        const std::uint32_t kind = datafile_kind(RESOURCE_TABLE[n].kind);
        if (kind == datafile_kind("BMP ")) {
            const ParsedPicture &picture = objects.pictures[n];
            total += bitmap_cost(static_cast<std::size_t>(picture.w), static_cast<std::size_t>(picture.h));
        } else if (kind == datafile_kind("PAL ")) {
            total += allocation_cost(objects.palette.size());
        } else if (kind == datafile_kind("SAMP")) {
            total += allocation_cost(SAMPLE_BYTES) + allocation_cost(objects.sound.data.size());
        } else {
            // A tune: its divisions, then each track's length and events.
            const std::vector<unsigned char> &tune = objects.tunes[n];
            total += allocation_cost(MIDI_BYTES);
            for (std::size_t at = 2; at + 4 <= tune.size();) {
                const std::size_t length = std::size_t(tune[at]) << 24 | std::size_t(tune[at + 1]) << 16 |
                                           std::size_t(tune[at + 2]) << 8 | tune[at + 3];
                if (length > 0)
                    total += allocation_cost(length);
                at += 4 + length;
            }
        }
    }
    // The pointer, once set, is copied by the library at the screen's depth, with a bitmap of
    // twice its width and height beside it, and by the window system as a cursor of 4 bytes a
    // pixel; the game itself composes the well and the side panel in bitmaps of at most the
    // screen, two at a time.
    const std::size_t w = static_cast<std::size_t>(objects.pictures[MOUSE_BMP].w);
    const std::size_t h = static_cast<std::size_t>(objects.pictures[MOUSE_BMP].h);
    total += bitmap_cost(w, h) + bitmap_cost(2 * w, 2 * h) + allocation_cost(64 + w * h * 4);
    total += 2 * bitmap_cost(WINDOW_W, WINDOW_H);
    return total;
}

std::size_t patch_set_load_base()
{
    // The synthesiser reads the index with tables of about 270 KiB on the stack.
    return LOADER_BYTES + (std::size_t(512) << 10);
}

std::size_t patch_load_cost(const unsigned char *patch, std::size_t size)
{
    std::size_t total = allocation_cost(PATCH_BYTES);
    if (size <= GF1_LAYER_SOUNDS)
        return total;
    // The synthesiser loads a patch's first 64 sounds; it holds a 16-bit one's length halved, in
    // 16-bit samples: as many bytes.
    const int sounds = std::min<int>(patch[GF1_LAYER_SOUNDS], MAX_PATCH_SOUNDS);
    std::size_t at = GF1_FIRST_SOUND;
    for (int k = 0; k < sounds && at <= size && size - at >= GF1_SOUND_HEADER; k++) {
        const std::size_t length = gf1_get(patch, at + GF1_SOUND_LENGTH);
        total += allocation_cost(SAMPLE_BYTES) + allocation_cost(PATCH_EXTRA_BYTES) + allocation_cost(length);
        at += GF1_SOUND_HEADER + length;
    }
    return total;
}

static std::string mib(std::size_t bytes)
{
    return std::to_string((bytes + (std::size_t(1) << 20) - 1) >> 20) + " MiB";
}

std::string address_space_holds(std::size_t bytes)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return "";
    // What the process maps now: the first figure of /proc/self/statm, in pages.
    FILE *statm = std::fopen("/proc/self/statm", "re");
    unsigned long pages = 0;
    const bool read = statm && std::fscanf(statm, "%lu", &pages) == 1;
    const int error = errno;
    if (statm)
        std::fclose(statm);
    if (!read)
        return "needs " + mib(bytes) + " of memory, and the address-space limit (ulimit -v) is set, but how much of it " +
               "is left cannot be told (/proc/self/statm: " + std::strerror(error) + ")";
    const std::size_t mapped = static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t left = mapped < limit.rlim_cur ? static_cast<std::size_t>(limit.rlim_cur) - mapped : 0;
    if (bytes <= left)
        return "";
    return "needs " + mib(bytes) + " of memory to load, and the address-space limit (ulimit -v) leaves " +
           std::to_string(left >> 20) + " MiB";
}
