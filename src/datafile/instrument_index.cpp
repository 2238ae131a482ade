// instrument_index.cpp -- reads the synthesiser's index text, which names the patch of each
// instrument and drum key.
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "datafile/formats.h"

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
