// formats.h -- what the walks of this folder share: big-endian reads, the library's LZSS, and the
// checks of a tune and of an instrument patch. Only the files of this folder include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "datafile/datafile.h"

// Runs one of the checks: their allocations are bounded, but under an address-space limit
// (ulimit -v) any of them may fail, and the game then says so in its one line rather than abort.
// The one place where the game meets an exception.
template <typename Check>
std::string within_memory(Check check)
{
    try {
        return check();
    } catch (const std::bad_alloc &) {
        return "cannot be checked: out of memory (is the address-space limit, ulimit -v, too low?)";
    }
}

// Big-endian reads that refuse to run past the end of the bytes.
struct Reader {
    const unsigned char *bytes;
    std::size_t size;
    std::size_t at;

    bool has(std::size_t n) const { return n <= size - at; }
    std::uint32_t u32()
    {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                                bytes[at + 2] << 8 | bytes[at + 3];
        at += 4;
        return v;
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }
    std::int32_t s16()
    {
        const std::int16_t v = static_cast<std::int16_t>(bytes[at] << 8 | bytes[at + 1]);
        at += 2;
        return v;
    }
};

// Bytes read once, in order: straight from memory, passed through from another stream (an
// object inside a packed file), or unpacked on the way from the library's LZSS, whose packed
// bytes come from memory or from another stream (an object packed inside a packed file). An
// unpacked stream holds nothing but the LZSS's 4096-byte ring, so that a file or an object is
// walked without being held whole. See lzss.cpp.
struct Stream {
    const unsigned char *in = nullptr;   // the bytes, or the packed bytes
    std::size_t size = 0;                // how many there are, in `in` or to take from `outer`
    std::size_t at = 0;                  // how many of them are read
    Stream *outer = nullptr;             // where they come from when not from `in`
    bool packed = false;
    std::size_t limit = 0;               // the most bytes a packed stream may unpack to
    std::size_t produced = 0;            // bytes read from the stream
    bool broken = false;                 // packed and damaged, or unpacked past `limit`
    bool ran_short = false;              // a read found the stream ended or broken
    // The LZSS: its ring, which bytes of it are written, where the next goes, the reference
    // being copied out, and the flag byte's bits not yet used.
    unsigned char ring[4096];
    bool written[4096];
    std::size_t r = 0, from = 0, left = 0;
    unsigned flags = 0;
};

// `size` bytes at `in`, or taken from `outer`; packed ones unpack to at most `limit`.
void start_stream(Stream &s, const unsigned char *in, std::size_t size, Stream *outer);
void start_packed_stream(Stream &s, const unsigned char *in, std::size_t size, Stream *outer, std::size_t limit);
// The next byte, or -1 at the end or where the stream is broken.
int next_byte(Stream &s);
// The next `n` bytes into `out`, or past them: false when the stream ends or breaks first.
bool take(Stream &s, unsigned char *out, std::size_t n);
bool skip(Stream &s, std::size_t n);
// A big-endian number of 32 or 16 bits; false at the end.
bool take32(Stream &s, std::uint32_t &v);

// What the game's copy of zumbla.dat keeps of the player's objects; see objects.cpp.
std::string read_picture(const std::string &label, Stream &contents, std::size_t size, int keep_w, int keep_h,
                         ParsedPicture *picture);
std::string read_palette(const std::string &label, const unsigned char *contents, std::size_t size,
                         std::vector<unsigned char> &palette);
std::string read_sound(const std::string &label, Stream &contents, std::size_t size, ParsedSound *sound);
void write_picture(std::vector<unsigned char> &out, const ParsedPicture &picture);
void write_sound(std::vector<unsigned char> &out, const ParsedSound &sound);

// The most bytes a tune, or the instrument index, may take: the 65536 events a tune may hold
// take at most 512 KiB, and an index names 256 patches on lines of at most 1000 bytes.
constexpr std::size_t MAX_TUNE_BYTES = std::size_t(4) << 20;
constexpr std::size_t MAX_INDEX_BYTES = std::size_t(1) << 20;

// The most events a tune may hold, and the most one call of the library's music player may meet.
// Each call, on the library's timer thread under the lock that allegro_exit waits for, plays the
// events that have come due, at most 40 calls a second: 512 channel events are a set-up burst of
// 16 controllers on each of 16 channels twice over, and take well under a millisecond
// (bench/player_call).
constexpr std::size_t MAX_TUNE_EVENTS = 65536;
constexpr std::size_t MAX_EVENTS_PER_CALL = 512;

// The beat divisions of every tune the game writes; see tunes.cpp.
constexpr std::int32_t COPY_DIVISIONS = 28409;

// Checks a MIDI object and writes the game's copy of it into `copy`: its channel messages, each
// with its own status byte, at COPY_DIVISIONS and one tempo, at most MAX_EVENTS_PER_CALL in any
// call of the player (see tunes.cpp), one end-of-track per track. "" when it plays; otherwise
// what is wrong with it, after `label`.
std::string copy_tune(const std::string &label, const unsigned char *tune, std::size_t size,
                      std::vector<unsigned char> &copy);

// The shortest loop, in samples, that the library's mixer running at `mixing_rate` Hz plays
// within its bounds at the synthesiser's highest pitch; see patches.cpp.
std::uint32_t shortest_loop(int mixing_rate);

// Writes into `out` the game's copy of a GF1 patch, an instrument the synthesiser can load and
// play: its headers written afresh from the fields the synthesiser reads, every loop forward and
// at least `shortest` samples long. "" when done; otherwise what is wrong with it, after `label`,
// and `out` is empty.
std::string copy_patch(const std::string &label, const unsigned char *patch, std::size_t size, std::uint32_t shortest,
                       std::vector<unsigned char> &out);
// What copy_patch says of the same patch, and the size of the copy it would write in `written`,
// without writing it: the check of a whole set, before its copy is written.
std::string measure_patch(const std::string &label, const unsigned char *patch, std::size_t size,
                          std::uint32_t shortest, std::size_t &written);

// Reads an instrument index, the synthesiser's text (the object named default_cfg in
// patches.dat) or timidity's, into the patch name of each of its 256 entries ("" for none), and
// into `folders` the folders that timidity's `dir` lines name: "" when every instrument and drum
// it names fits the table; otherwise what is wrong, after `label`.
std::string read_patch_index(const std::string &label, const unsigned char *text, std::size_t size,
                             std::vector<std::string> &entries, std::vector<std::string> &folders);

// A name as the synthesiser compares names: ASCII letters in lower case, other bytes as they are.
std::string name_key(const std::string &name);

// The patches an instrument set's copy leaves out: the first one's problem, and how many.
struct LeftOut {
    std::string first;
    std::size_t count = 0;
    void add(const std::string &problem);
    // The one line that says so, "" for none.
    std::string line() const;
    // Why a set none of whose named patches plays has no copy.
    std::string none_plays() const;
};

// One patch of an instrument set as the player's bytes hold it, and its label in a message.
struct PatchSource {
    std::string label;
    const unsigned char *bytes;
    std::size_t size;
};

// What the library takes from the address space to load zumbla.dat's copy (and to use its
// pointer), and an instrument set's copy: its index, then each patch as the copy holds it; see
// library_memory.cpp.
std::size_t datafile_load_cost(const ParsedObjects &objects);
std::size_t patch_set_load_base();
std::size_t patch_load_cost(const unsigned char *patch, std::size_t size);

// Writes the copy of an instrument set: the index, written afresh, that plays each of the 256
// entries (instruments 1 to 128, then drum keys 0 to 127) with patch `entry_patch[entry]`, or
// none for -1; then each patch, copied by copy_patch with loops of at least `shortest` samples,
// named p0, p1 and on, each patch's pages in copy.source (if set) let go once it is written, so
// that the set's bytes are never all resident. "" when written; otherwise why not.
struct CopyOut;
std::string write_patch_copy(CopyOut &copy, const std::vector<int> &entry_patch, const std::vector<PatchSource> &patches,
                             std::uint32_t shortest);
