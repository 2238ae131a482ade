// formats.h -- what the walks of this folder share: big-endian reads, the library's LZSS, and the
// checks of a tune and of an instrument patch. Only the files of this folder include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Unpacks the library's LZSS; see lzss.cpp.
bool unpack_lzss(const unsigned char *in, std::size_t in_size, std::size_t want, std::size_t limit,
                 std::vector<unsigned char> &out, std::size_t &used);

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

// Writes the copy of an instrument set: the index, written afresh, that plays each of the 256
// entries (instruments 1 to 128, then drum keys 0 to 127) with patch `entry_patch[entry]`, or
// none for -1; then each patch, copied by copy_patch with loops of at least `shortest` samples,
// named p0, p1 and on. "" when written; otherwise why not.
struct CopyOut;
std::string write_patch_copy(CopyOut &copy, const std::vector<int> &entry_patch, const std::vector<PatchSource> &patches,
                             std::uint32_t shortest);
