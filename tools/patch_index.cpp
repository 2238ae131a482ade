// patch_index.cpp -- freepats' patch index rewritten for the library's pat2dat, which builds
// patches.dat from it, and the list of the instruments and drums that freepats has a patch for.
// The library's index differs from freepats' (timidity's): instruments are numbered 1 to 128
// (General MIDI program + 1), and drums are listed by key inside a block numbered 129-256.
// pat2dat also ignores a `dir` line and looks for each patch relative to the directory of the
// index it is given, and it keeps each patch's name from the index in patches.dat. So the index
// names every patch by its path below PATCH_LINK, a link beside the index to freepats' folder:
// the same names wherever the build folder lies, and so the same patches.dat. A patch with a
// ping-pong loop is named by a copy made beside the index with the loop unrolled.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "assets.h"

// The GF1 patch's fields that a loop's unrolling changes, little-endian: the whole file's,
// the instrument's and the layer's data sizes in the headers, the layer's count of sounds; in
// each sound's 96-byte header, its length, loop start and end in bytes and its mode bits (1:
// 16-bit, 8: ping-pong).
constexpr std::size_t PATCH_DATA_SIZE = 89, INSTRUMENT_SIZE = 129 + 18, LAYER_SIZE = 129 + 63 + 2,
                      LAYER_SOUNDS = 129 + 63 + 6, FIRST_SOUND = 129 + 63 + 47, SOUND_HEADER = 96;

static std::uint32_t get_le32(const std::string &b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
static void set_le32(std::string &b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[at + k] = static_cast<char>(v >> (8 * k));
}

// The library's mixer plays a ping-pong loop past the loop's ends whenever it turns within one
// mixing buffer, so the game's check refuses it. The same sound, to within a sample at each
// turn, as a forward loop: the loop forward, then back without its two end samples.
// Returns the name the index gives the patch `name`, its path below freepats' folder `dir`: the
// freepats file itself, through PATCH_LINK, when it has no ping-pong loop; otherwise a copy
// written beside the index, in `index_dir`, with each such loop unrolled.
static std::string patch_with_forward_loops(const std::string &dir, const std::string &name,
                                            const std::string &index_dir)
{
    const std::filesystem::path patch = std::filesystem::path(dir) / name;
    std::ifstream in(patch, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in)
        fail("cannot read " + patch.string());
    if (bytes.size() < FIRST_SOUND)
        fail(patch.string() + " is not a patch");
    std::string out = bytes.substr(0, FIRST_SOUND);
    std::size_t at = FIRST_SOUND;
    std::uint32_t grown = 0;
    for (int k = 0; k < std::uint8_t(bytes[LAYER_SOUNDS]); k++) {
        if (bytes.size() - at < SOUND_HEADER)
            fail(patch.string() + " is a damaged patch");
        std::string header = bytes.substr(at, SOUND_HEADER);
        const std::uint32_t length = get_le32(header, 8), start = get_le32(header, 12), end = get_le32(header, 16);
        const std::size_t unit = (header[55] & 1) ? 2 : 1;
        if (length > bytes.size() - at - SOUND_HEADER || start > end || end > length)
            fail(patch.string() + " is a damaged patch");
        const std::string data = bytes.substr(at + SOUND_HEADER, length);
        at += SOUND_HEADER + length;
        if ((header[55] & 8) && (start % unit || end % unit))
            fail(patch.string() + " has a 16-bit loop that starts or ends inside a sample");
        if (!(header[55] & 8) || end - start < 3 * unit) {
            out += header + data;
            continue;
        }
        std::string back;   // end - 2 down to start + 1, unit by unit
        for (std::size_t u = end - 2 * unit; u > start; u -= unit)
            back += data.substr(u, unit);
        header[55] = static_cast<char>(header[55] & ~8);
        set_le32(header, 8, length + std::uint32_t(back.size()));
        set_le32(header, 16, end + std::uint32_t(back.size()));
        out += header + data.substr(0, end) + back + data.substr(end);
        grown += std::uint32_t(back.size());
    }
    if (at != bytes.size())
        fail(patch.string() + " is a damaged patch");
    if (grown == 0)
        return (std::filesystem::path(PATCH_LINK) / name).lexically_normal().string();
    for (const std::size_t field : {PATCH_DATA_SIZE, INSTRUMENT_SIZE, LAYER_SIZE})
        set_le32(out, field, get_le32(out, field) + grown);
    // Named after its whole path below freepats' folder, so that two folders' patches of one
    // name cannot meet.
    std::string copy = "forward-" + std::filesystem::path(name).lexically_normal().string();
    std::replace(copy.begin(), copy.end(), '/', '-');
    std::ofstream(std::filesystem::path(index_dir) / copy, std::ios::binary) << out;
    return copy;
}

PatchIndex make_patch_index(const std::string &from, const std::string &index_dir)
{
    PatchIndex index{};
    std::ifstream in(from);
    if (!in)
        fail("cannot read " + from + " (Debian package freepats)");
    enum { NONE, INSTRUMENTS, DRUMS } section = NONE;
    std::string line, dir, instruments, drums;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "dir")
            dir = second;
        else if (first == "bank")
            section = second == "0" ? INSTRUMENTS : NONE;
        else if (first == "drumset")
            section = second == "0" ? DRUMS : NONE;
        else if (section != NONE && !first.empty() && std::isdigit(static_cast<unsigned char>(first[0])) &&
                 second.size() > 4 && second.compare(second.size() - 4, 4, ".pat") == 0) {
            if (dir.empty())
                fail(from + " names patches before its dir line");
            const std::string where = patch_with_forward_loops(dir, second, index_dir);
            const int number = std::atoi(first.c_str());
            if (section == INSTRUMENTS && number >= 0 && number < 128) {
                instruments += std::to_string(number + 1) + " " + where + "\n";
                index.instrument[number] = true;
            } else if (section == DRUMS && number >= 0 && number < 128) {
                drums += std::to_string(number) + " " + where + "\n";
                index.drum[number] = true;
            }
        }
    }
    if (instruments.empty() || drums.empty())
        fail(from + " lists no instruments or no drums");
    index.patch_dir = dir;
    index.text = "# Patch index for the library's DIGMID synth, made from " + from + "\n" + instruments +
                 "129-256 begin_multipatch default blank\n" + drums + "end_multipatch\n";
    return index;
}
