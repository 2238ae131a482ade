// patches.cpp -- checks an instrument patch, and the index that numbers the patches, as the
// synthesiser will load them.
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/formats.h"

// The mixer moves through a looped sound by up to (1 << 19) Hz, the synthesiser's highest
// pitch, over the mixing rate, at least 8000 Hz: 65.5 sound samples per output sample. It
// wraps a loop once per output sample, so a shorter loop would read past its end.
constexpr std::uint32_t SHORTEST_LOOP = 66;

// A patch as the software synth reads it (the GF1 format, little-endian): a 129-byte header,
// a 63-byte instrument header, a 47-byte layer header whose byte 6 counts the samples, then
// each sample as a 96-byte header followed by its data: its length in bytes at 8, its loop's
// start and end at 12 and 16, its root frequency at 30 (the pitch it sounds at, in mHz, which
// the synth divides by), its mode bits at 55 (1: 16-bit, 4: looped, 8: ping-pong, 16:
// backward) and its pitch scaling factor at 58 (1024 for none). The synth plays the loop from inside the data. Only GF1PATCH110 is loaded: an
// older patch would go silently missing.
std::string check_patch(const std::string &label, const unsigned char *patch, std::size_t size)
{
    constexpr std::size_t HEADERS = 129 + 63 + 47, SAMPLE_HEADER = 96;
    if (size < 22 || std::memcmp(patch + 12, "ID#000002", 10) != 0 ||
        (std::memcmp(patch, "GF1PATCH110", 12) != 0 && std::memcmp(patch, "GF1PATCH100", 12) != 0))
        return label + " is not a patch";
    if (std::memcmp(patch, "GF1PATCH110", 12) != 0)
        return label + " is a GF1PATCH100 patch; the synthesiser loads only GF1PATCH110";
    if (size < HEADERS)
        return label + " is not a patch";
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(patch[at]) | std::uint32_t(patch[at + 1]) << 8 | std::uint32_t(patch[at + 2]) << 16 |
               std::uint32_t(patch[at + 3]) << 24;
    };
    const int samples = patch[129 + 63 + 6];
    if (samples == 0)
        return label + " is a patch without sounds";
    std::size_t at = HEADERS;
    for (int k = 0; k < samples; k++) {
        if (size - at < SAMPLE_HEADER)
            return label + " is a damaged patch";
        const std::uint32_t length = le32(at + 8), loop_start = le32(at + 12), loop_end = le32(at + 16);
        const std::uint32_t root = le32(at + 30);
        const unsigned char mode = patch[at + 55];
        const std::uint32_t scale_factor = patch[at + 58] | patch[at + 59] << 8;
        at += SAMPLE_HEADER;
        if (length > size - at || loop_start > loop_end || loop_end > length)
            return label + " is a damaged patch";
        at += length;
        const std::string sound = label + ": sound " + std::to_string(k);
        // 16-bit sounds count their length and loop in bytes; the synth halves them.
        const std::uint32_t step = (mode & 1) ? 2 : 1;
        if (length / step == 0)
            return sound + " has no sound (length 0)";
        if (root == 0)
            return sound + " has a root frequency of 0";
        // A pitch scaled by more than 1024/1024 can take a frequency that has wrapped below
        // zero past the largest the synth's conversion from floating point holds.
        if (scale_factor > 1024)
            return sound + " scales its pitch by " + std::to_string(scale_factor) + "/1024; the synthesiser takes up to 1024";
        // The mixer checks a turned ping-pong loop against the end it left until the next
        // mixing buffer, however far that takes it (the copy holds such a loop unrolled, see
        // unroll_ping_pong_loops); a backward sound starts at its own end.
        if (mode & 8)
            return sound + " has a ping-pong loop, which the mixer plays past the loop's ends";
        if (mode & 16)
            return sound + " plays backward, which the mixer reads past the sound's start";
        const bool looped = (mode & (4 | 8)) && loop_start / step < loop_end / step;
        if (looped && loop_end / step - loop_start / step < SHORTEST_LOOP)
            return sound + " has a loop of " + std::to_string(loop_end / step - loop_start / step) +
                   " samples; the mixer needs at least " + std::to_string(SHORTEST_LOOP);
    }
    return at == size ? "" : label + " is a damaged patch";
}

static std::uint32_t patch_le32(const std::vector<unsigned char> &b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

static void set_patch_le32(std::vector<unsigned char> &b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}

std::string unroll_ping_pong_loops(const std::string &label, const unsigned char *patch, std::size_t size,
                                   std::vector<unsigned char> &unrolled)
{
    // The fields an unrolling changes: the data sizes in the patch's, the instrument's and the
    // layer's headers, and in each sound's header its length, loop end and mode bits.
    constexpr std::size_t PATCH_DATA_SIZE = 89, INSTRUMENT_SIZE = 129 + 18, LAYER_SIZE = 129 + 63 + 2,
                          LAYER_SOUNDS = 129 + 63 + 6, FIRST_SOUND = 129 + 63 + 47, SOUND_HEADER = 96;
    unrolled.clear();
    if (size < FIRST_SOUND)
        return label + " is not a patch";
    // Most patches loop forward only: those are left as they are, without a copy, which would
    // raise the game's peak memory by the largest patch at start.
    bool any_ping_pong = false;
    for (std::size_t k = 0, at = FIRST_SOUND; k < patch[LAYER_SOUNDS] && size - at >= SOUND_HEADER; k++) {
        const std::uint32_t length = std::uint32_t(patch[at + 8]) | std::uint32_t(patch[at + 9]) << 8 |
                                     std::uint32_t(patch[at + 10]) << 16 | std::uint32_t(patch[at + 11]) << 24;
        any_ping_pong = any_ping_pong || (patch[at + 55] & 8);
        if (length > size - at - SOUND_HEADER)
            break;
        at += SOUND_HEADER + length;
    }
    if (!any_ping_pong)
        return "";
    std::vector<unsigned char> out(patch, patch + FIRST_SOUND);
    out.reserve(2 * size);
    std::size_t at = FIRST_SOUND;
    std::uint32_t grown = 0;
    bool ping_pong = false;
    for (int k = 0; k < patch[LAYER_SOUNDS]; k++) {
        if (size - at < SOUND_HEADER)
            return label + " is a damaged patch";
        std::vector<unsigned char> header(patch + at, patch + at + SOUND_HEADER);
        const std::uint32_t length = patch_le32(header, 8), start = patch_le32(header, 12), end = patch_le32(header, 16);
        const std::uint32_t unit = (header[55] & 1) ? 2 : 1;
        if (length > size - at - SOUND_HEADER || start > end || end > length)
            return label + " is a damaged patch";
        const unsigned char *data = patch + at + SOUND_HEADER;
        at += SOUND_HEADER + length;
        if (!(header[55] & 8)) {
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), data, data + length);
            continue;
        }
        if (start % unit || end % unit)
            return label + ": sound " + std::to_string(k) + " has a 16-bit loop that starts or ends inside a sample";
        // The synthesiser loops a ping-pong sound whether or not its loop bit is set.
        header[55] = static_cast<unsigned char>((header[55] & ~8) | 4);
        // Back from end - 2 down to start + 1, unit by unit: none for a loop of two samples.
        std::vector<unsigned char> back;
        if (end - start >= 3 * unit)
            for (std::uint32_t u = end - 2 * unit; u > start; u -= unit)
                back.insert(back.end(), data + u, data + u + unit);
        const std::uint32_t added = static_cast<std::uint32_t>(back.size());
        set_patch_le32(header, 8, length + added);
        set_patch_le32(header, 16, end + added);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), data, data + end);
        out.insert(out.end(), back.begin(), back.end());
        out.insert(out.end(), data + end, data + length);
        grown += added;
        ping_pong = true;
    }
    if (at != size)
        return label + " is a damaged patch";
    if (!ping_pong)
        return "";
    for (const std::size_t field : {PATCH_DATA_SIZE, INSTRUMENT_SIZE, LAYER_SIZE})
        set_patch_le32(out, field, patch_le32(out, field) + grown);
    unrolled = std::move(out);
    return "";
}

// The synthesiser's index, read line by line as the library reads its own: up to 16 words split by
// spaces, tabs and '=', a word starting with '#' ending the line. "N name" gives patch N
// (1 to 128) its instrument; after "N begin_multipatch", "K name" gives drum key K (0 to 127)
// the entry K + N - 1 instead, until "end_multipatch"; "override_patch" makes the lines after
// it count for nothing; the last line for an entry wins. An entry outside the table of 256, a
// line over 1000 bytes or a byte outside printable ASCII is refused. `entries` gets the patch
// name of each of the 256 entries, "" for none. An empty `label` starts a message with the line.
std::string read_patch_index(const std::string &label, const unsigned char *text, std::size_t size,
                             std::vector<std::string> &entries)
{
    entries.assign(256, std::string());
    constexpr std::size_t LONGEST_LINE = 1000;
    constexpr long ENTRIES = 256;
    bool drums = false, overridden = false;
    long drum_start = 0;
    std::size_t at = 0;
    for (int line = 1; at < size; line++) {
        std::size_t end = at;
        while (end < size && text[end] != '\n' && text[end] != '\r')
            end++;
        const std::string where = (label.empty() ? "" : label + ": ") + "index line " + std::to_string(line);
        if (end - at > LONGEST_LINE)
            return where + " is longer than " + std::to_string(LONGEST_LINE) + " bytes";
        std::vector<std::string> words;
        std::string word;
        for (std::size_t k = at; k <= end; k++) {
            const unsigned char c = k < end ? text[k] : ' ';
            if (c != ' ' && c != '\t' && (c < 32 || c > 126))
                return where + " holds a byte that is not printable text";
            if (c == ' ' || c == '\t' || c == '=') {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
                continue;
            }
            if (word.empty() && c == '#')
                break;
            word += static_cast<char>(c);
        }
        if (words.size() > 16)
            words.resize(16);
        // A line ends at \n, \r or \r\n.
        at = end;
        if (at < size && text[at] == '\r' && at + 1 < size && text[at + 1] == '\n')
            at += 2;
        else if (at < size)
            at++;
        if (words.empty())
            continue;
        const bool number = words[0].find_first_not_of("0123456789-") == std::string::npos;
        if (!number || words.size() < 2) {
            if (strcasecmp(words[0].c_str(), "end_multipatch") == 0)
                drums = overridden = false;
            continue;
        }
        // The library reads the number as a long and keeps it as an int.
        const long value = static_cast<int>(std::strtol(words[0].c_str(), nullptr, 10));
        if (strcasecmp(words[1].c_str(), "begin_multipatch") == 0) {
            drum_start = value - 1;
            drums = true;
        } else if (strcasecmp(words[1].c_str(), "override_patch") == 0) {
            overridden = true;
        } else if (!overridden) {
            const long key = drums ? value : value - 1;
            if (key < 0 || key >= 128)
                continue;
            const long entry = drums ? key + drum_start : key;
            if (entry < 0 || entry >= ENTRIES)
                return where + " puts drum key " + std::to_string(key) + " at entry " + std::to_string(entry) +
                       "; the synthesiser has entries 0 to 255";
            entries[static_cast<std::size_t>(entry)] = words[1];
        }
    }
    return "";
}

// The places of one folder, in the library's order: its patches.dat (the index being the object
// default_cfg inside), then a text index, default.cfg, in it and in its midi folder.
static void add_folder(std::vector<InstrumentPlace> &places, std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    places.push_back({folder + "patches.dat", true});
    places.push_back({folder + "default.cfg", false});
    places.push_back({folder + "midi/default.cfg", false});
}

static bool ends_with_dat(const std::string &path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           strcasecmp(path.c_str() + dot, ".dat") == 0;
}

std::vector<InstrumentPlace> instrument_places(const char *named, const std::string &program_dir,
                                               const char *allegro_dir, const char *ultra_dir, const char *home)
{
    std::vector<InstrumentPlace> places;
    if (named && *named) {
        const std::string name = named;
        if (name.back() == '/') {
            add_folder(places, name);
        } else if (name.find_first_of("/\\#") != std::string::npos) {
            places.push_back({name, name.find('#') == std::string::npos && ends_with_dat(name)});
        } else {
            // A bare name the library looks up in several folders, and reads as a text index
            // wherever it finds it, whatever its extension.
            places.push_back({name, false});
        }
        return places;
    }
    add_folder(places, program_dir);
    for (const char *folder : {allegro_dir, ultra_dir})
        if (folder)
            add_folder(places, folder);
    // Last, the system's places for a patches.dat: the first of them that exists is the one.
    if (home)
        places.push_back({std::string(home) + (*home && home[std::strlen(home) - 1] == '/' ? "" : "/") +
                          "patches.dat", true});
    for (const char *path : {"/etc/patches.dat", "/usr/share/allegro/patches.dat", "/usr/local/share/allegro/patches.dat"})
        places.push_back({path, true});
    return places;
}
