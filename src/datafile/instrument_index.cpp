// instrument_index.cpp -- reads the synthesiser's index text, which names the patch of each
// instrument and drum key, in the library's form or in timidity's; and the one line that says
// which patches a copy leaves out.
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "datafile/formats.h"

// Reads an instrument index, in the library's text form or in timidity's; see formats.h.
std::string read_patch_index(const std::string &label, const unsigned char *text, std::size_t size,
                             std::vector<std::string> &entries, std::vector<std::string> &folders)
{
    entries.assign(256, std::string());
    folders.clear();
    constexpr std::size_t LONGEST_LINE = 1000;
    constexpr long ENTRIES = 256;
    // Each line's words, split as the library splits them: up to 16 words separated by spaces,
    // tabs and '=', a word starting with '#' ending the line.
    std::vector<std::vector<std::string>> lines;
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
        lines.push_back(std::move(words));
        // A line ends at \n, \r or \r\n.
        at = end;
        if (at < size && text[at] == '\r' && at + 1 < size && text[at + 1] == '\n')
            at += 2;
        else if (at < size)
            at++;
    }
    auto is_number = [](const std::string &word) { return word.find_first_not_of("0123456789-") == std::string::npos; };

    // timidity's form, as Debian's freepats ships its index: `dir` names the folders the patch
    // files are in, `bank 0` starts the instruments, numbered from 0 (General MIDI's programs),
    // `drumset 0` the drums, by key. A line's options after the patch's name (amp=, pan= ...),
    // other banks and drum sets, and every other directive (source, soundfont, map ...) are
    // skipped: the copy holds the patches as they are.
    bool timidity = false;
    for (const std::vector<std::string> &words : lines)
        timidity = timidity || (!words.empty() && (words[0] == "dir" || words[0] == "bank" || words[0] == "drumset"));
    if (timidity) {
        long section = 0;   // the entry of program or key 0, or -1 in a bank or drum set not played
        for (const std::vector<std::string> &words : lines) {
            if (words.size() < 2)
                continue;
            if (words[0] == "dir") {
                folders.insert(folders.end(), words.begin() + 1, words.end());
            } else if (words[0] == "bank" || words[0] == "drumset") {
                const bool zero = words[1].find_first_not_of('0') == std::string::npos;
                section = !zero ? -1 : words[0] == "bank" ? 0 : 128;
            } else if (section >= 0 && words[0].find_first_not_of("0123456789") == std::string::npos &&
                       words[0].size() <= 3) {
                const long number = std::strtol(words[0].c_str(), nullptr, 10);
                if (number < 128)
                    entries[static_cast<std::size_t>(section + number)] = words[1];
            }
        }
        return "";
    }

    // The library's form, read line by line as the library reads it: "N name" gives patch N
    // (1 to 128) its instrument; after "N begin_multipatch", "K name" gives drum key K (0 to
    // 127) the entry K + N - 1 instead, until "end_multipatch"; "override_patch" makes the lines
    // after it count for nothing; the last line for an entry wins.
    bool drums = false, overridden = false;
    long drum_start = 0;
    for (std::size_t line = 0; line < lines.size(); line++) {
        const std::vector<std::string> &words = lines[line];
        if (words.empty())
            continue;
        if (!is_number(words[0]) || words.size() < 2) {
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
                return (label.empty() ? "" : label + ": ") + "index line " + std::to_string(line + 1) +
                       " puts drum key " + std::to_string(key) + " at entry " + std::to_string(entry) +
                       "; the synthesiser has entries 0 to 255";
            entries[static_cast<std::size_t>(entry)] = words[1];
        }
    }
    return "";
}

std::string name_key(const std::string &name)
{
    std::string key = name;
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

void LeftOut::add(const std::string &problem)
{
    if (count++ == 0)
        first = problem;
}

std::string LeftOut::line() const
{
    if (count == 0)
        return "";
    if (count == 1)
        return first + "; left out, its instrument stays silent";
    return first + "; left out with " + std::to_string(count - 1) + " more patch" + (count > 2 ? "es" : "") +
           ", their instruments stay silent";
}

std::string LeftOut::none_plays() const
{
    if (count <= 1)
        return first;
    return first + "; " + std::to_string(count - 1) + " more patch" + (count > 2 ? "es cannot" : " cannot") +
           " play either";
}

