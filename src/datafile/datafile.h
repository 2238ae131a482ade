// datafile.h -- the game's files read once, checked byte by byte, and copied into a datafile of the
// game's own that the library loads instead: zumbla.dat and the synthesiser's instrument set. The
// library never reads the player's bytes, only the copy, which holds the objects the game uses in
// one fixed form. Needs no library: the game, the tests and the fuzzer link it alike.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The most a resource file may hold, packed or unpacked: zumbla.dat is about 2.6 MB.
constexpr std::size_t MAX_RESOURCE_BYTES = std::size_t(64) << 20;

// The most patch data an instrument set's copy may hold, its loops unrolled: the library holds all
// of it in memory. Debian's whole freepats, 33 MB of patches, fits with room to spare.
constexpr std::size_t MAX_INSTRUMENT_BYTES = std::size_t(48) << 20;

// A file's bytes as the game read them, once: copied by the kernel into a memory file of the
// game's own, sealed, and mapped read-only. No change to the file, a truncation included, reaches
// them after the read, and the game touches only the pages it looks at: a fresh page faulted into
// the process costs far more than the copy the kernel makes. Moved, never copied; unmapped when
// cleared or destroyed.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes &&other) noexcept;
    FileBytes &operator=(FileBytes &&other) noexcept;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes() { clear(); }

    const unsigned char *data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const unsigned char *begin() const { return data_; }
    const unsigned char *end() const { return data_ + size_; }
    void clear();
    // Gives the pages under [from, from + size) back, where they are these bytes': the bytes stay
    // in the memory file, and a later look faults them in again. Anything else is left alone.
    void let_go(const unsigned char *from, std::size_t size) const;

private:
    friend std::string read_resource_file(const char *path, FileBytes &bytes);
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads the file at `path` whole into `bytes`, opened without waiting (a FIFO in its place cannot
// stall the start): "" when done; otherwise why not ("cannot be read (...)"), and `bytes` is
// empty. Only a regular file of at most MAX_RESOURCE_BYTES is taken, however it grows or shrinks
// while read.
std::string read_resource_file(const char *path, FileBytes &bytes);

// Where a copy is written, in order: into `bytes` when set, else straight into the file `fd`, so
// that a copy of a large file never sits in memory beside the file's own bytes.
struct CopyOut {
    std::vector<unsigned char> *bytes;
    int fd;
    bool failed = false;
    std::string failure;          // why a write failed
    std::size_t library_bytes = 0;   // what the library takes from the address space to load it
    const FileBytes *source = nullptr;   // the file copied, if read by read_resource_file: its
                                         // pages are let go behind the walk, and each patch's
                                         // once it is written
    void put(const unsigned char *data, std::size_t size);
};

// A picture as the game parsed it and its copy holds it: the top-left w by h pixels of the
// player's file_w by file_h, at the screen's 15 bits (red in bits 10 to 14, green 5 to 9, blue
// 0 to 4), each as the library itself would have made it of the player's picture.
struct ParsedPicture {
    int w = 0, h = 0;
    int file_w = 0, file_h = 0;
    std::vector<std::uint16_t> pixels;   // row by row
};

// The landing sound as the game parsed it and its copy holds it: 8 or 16 bits, mono or
// stereo, its pitch in Hz and its frames, and their data as the library holds it (unsigned;
// 16-bit words low byte first; stereo frames left then right).
struct ParsedSound {
    std::int32_t bits = 8;
    bool stereo = false;
    std::uint32_t frequency = 0, frames = 0;
    std::vector<unsigned char> data;
};

// The mixer moves through a sound by its pitch times 256 over the mixing rate (up to 256 kHz),
// in whole steps: below 1000 Hz it might never move, and a sound would play for ever. A
// sound's pitch is kept within 1000 Hz and the 65535 Hz its field holds.
constexpr std::uint32_t LOWEST_SOUND_FREQUENCY = 1000;
// The most frames of the landing sound the copy keeps, 23.8 s at 44.1 kHz: 4 MiB at 16-bit
// stereo; the rest is cut. (On a 32-bit system the mixer's position overflows at 2^23.)
constexpr std::uint32_t LONGEST_SOUND_FRAMES = 1u << 20;

// zumbla.dat's objects as the game parsed them, by object number: the values, and the only
// values, its copy is written from. A tune is kept as the copy writes it afresh.
struct ParsedObjects {
    ParsedPicture pictures[25];
    std::vector<unsigned char> palette;   // 256 colours: red, green, blue of 0 to 63, and 0
    ParsedSound sound;
    std::vector<unsigned char> tunes[25];
};

// Checks zumbla.dat's bytes and writes the game's copy of them: "" when it holds the objects the
// game needs, of the right kinds and sizes; otherwise what is wrong, naming the first bad object,
// and nothing is written. The copy holds the game's objects only, unpacked, each with its
// constant's name.
std::string copy_datafile(const unsigned char *bytes, std::size_t size, CopyOut &copy);
std::string copy_datafile(const unsigned char *bytes, std::size_t size, std::vector<unsigned char> &copy);

// The name under which the copy of an instrument set holds its index.
constexpr char INDEX_OBJECT_NAME[] = "default_cfg";

// What the copy of an instrument set is made for.
struct InstrumentRules {
    int mixing_rate = 8000;                        // Hz, the rate of the library's mixer (get_mixer_frequency)
    const std::atomic<bool> *stop = nullptr;       // once set, the copy stops and says COPY_STOPPED
    std::string index_object = INDEX_OBJECT_NAME;  // the object of a datafile that holds the index
};

// What a copy stopped by InstrumentRules::stop says.
constexpr char COPY_STOPPED[] = "stopped";

// Checks an instrument set (patches.dat) and writes the game's copy of it: "" when it is a whole
// datafile of patches with an index (the object rules.index_object) whose entries all fit the
// synthesiser's table, and at least one patch it names plays; otherwise what is wrong, to follow
// the file's name, and nothing is written. The copy holds the patches the index names, each
// written afresh from what the synthesiser reads of it (see copy_patch in formats.h), with loops
// long enough for rules.mixing_rate, and an index of them written afresh. A patch that cannot
// play is left out and its instruments stay silent: `left_out` says so in one line, the first
// such patch in the index's order and how many more ("" for none).
std::string copy_patch_set(const unsigned char *bytes, std::size_t size, const InstrumentRules &rules, CopyOut &copy,
                           std::string &left_out);
std::string copy_patch_set(const unsigned char *bytes, std::size_t size, const InstrumentRules &rules,
                           std::vector<unsigned char> &copy, std::string &left_out);
// The same with InstrumentRules' defaults, the patches left out unsaid.
std::string copy_patch_set(const unsigned char *bytes, std::size_t size, CopyOut &copy);
std::string copy_patch_set(const unsigned char *bytes, std::size_t size, std::vector<unsigned char> &copy);

// Reads an instrument index at `path`, in the library's text form (default.cfg) or in
// timidity's (a `dir` line, `bank 0` and `drumset 0`, as Debian's freepats.cfg), then each patch
// file it names, once however many entries share it, found as the synthesiser finds it: the
// name as written when it starts with '/', otherwise in the index's folder (in timidity's form,
// in its `dir` folders first, the last named first), with ".pat" added when it has no extension.
// Copies the patches as copy_patch_set does, leaving out those that cannot be read or played:
// "" when done; otherwise what is wrong, to follow the index's path, and nothing is written. Only
// regular files of at most MAX_RESOURCE_BYTES are read, and at most MAX_RESOURCE_BYTES of
// patches in all.
std::string copy_patch_files(const std::string &path, const InstrumentRules &rules, CopyOut &copy,
                             std::string &left_out);
std::string copy_patch_files(const std::string &path, const InstrumentRules &rules, std::vector<unsigned char> &copy,
                             std::string &left_out);

// Whether a datafile holds an object named `name` (in ASCII, without regard to case), as the
// library looks for one; true too for a file the game cannot walk, which its check then refuses.
bool datafile_holds_object(const unsigned char *bytes, std::size_t size, const std::string &name);

// The library's mixer plays a ping-pong loop past the loop's ends whenever it turns within one
// mixing buffer. The same sound, to within a sample at each turn, as a forward loop: the loop
// forward, then back without its two end samples, the loop bit set, the ping-pong bit cleared,
// the sound's length, its loop's end and the headers' data sizes grown to match. Writes into
// `unrolled` the GF1 patch with every such loop unrolled and returns "" (`unrolled` left empty
// when no sound has a ping-pong loop); otherwise what is wrong, after `label`. A ping-pong loop
// of a 16-bit sound that starts or ends inside a sample is refused. Both the game's copy of an
// instrument set and the generator's patches use it.
std::string unroll_ping_pong_loops(const std::string &label, const unsigned char *patch, std::size_t size,
                                   std::vector<unsigned char> &unrolled);

// Checks zumbla.dat's bytes as copy_datafile does and gives the objects as parsed; "" when
// they are the game's.
std::string parse_datafile(const unsigned char *bytes, std::size_t size, ParsedObjects &objects);

// The checks alone, for the tests and fuzzers: the copy is dropped.
std::string check_datafile(const unsigned char *bytes, std::size_t size);
inline std::string check_datafile(const std::vector<unsigned char> &bytes)
{
    return check_datafile(bytes.data(), bytes.size());
}
// "" when every patch of the set that its index names plays; otherwise the set's problem, or
// the line that says which patches its copy leaves out.
std::string check_patch_set(const unsigned char *bytes, std::size_t size);

// "" when the address space left under the limit (ulimit -v), beside what the process maps
// now, holds `bytes` more; otherwise why not, for a line on stderr. The copies' CopyOut gives
// what the library takes to load each.
std::string address_space_holds(std::size_t bytes);

// A copy held in sealed memory: no one, the game included, can change, shrink or grow it once
// sealed. The library opens it again by `library_path` (/proc/self/fd/<fd>).
struct SealedCopy {
    int fd;                     // -1 when it could not be made
    std::string library_path;
    std::string problem;        // "" when made; otherwise why not
    std::size_t library_bytes = 0;   // what the library takes from the address space to load it
};

// A memory file named `name` for a copy to be written into (CopyOut's `fd`); its `problem` says
// why there is none.
SealedCopy start_sealed_copy(const char *name);

// Seals the written copy and checks that the library can reach it through /proc: "" when done;
// otherwise why not, and the file is closed. The caller closes `fd` once the library has loaded
// it.
std::string seal_copy(SealedCopy &copy);

// How a file's bytes are checked and written into the game's copy: copy_datafile, copy_patch_set.
using CopyFunction = std::string (*)(const unsigned char *bytes, std::size_t size, CopyOut &copy);

// The game's sealed copy of the file at `path`, by the one sequence the game and its benchmarks
// share: the file read once (read_resource_file), checked and written by `copy_file` straight into
// a memory file named `name`, and sealed (seal_copy); the file's bytes are let go before it
// returns. Its `problem` says why there is none, and then nothing is left open.
SealedCopy seal_copy_of_file(const char *path, const char *name, CopyFunction copy_file);

// The same for a copy that `write` makes from files it reads itself (an instrument index in the
// library's text format and its patch files): "" from `write` when written, otherwise why not.
SealedCopy seal_written_copy(const char *name, const std::function<std::string(CopyOut &)> &write);

// One place the synthesiser looks for its instruments: a datafile holding its index as the
// object `object`, or an index in text naming patch files.
struct InstrumentPlace {
    std::string path;
    bool datafile;
    std::string object;   // in a datafile: the object that holds the index
    bool final;           // found, it ends the search, whether or not it holds the object
    bool hidden_ok;       // found though its name starts with '.' (the library skips such files elsewhere)
};

// The places the synthesiser looks for its instruments, in the library's order
// (find_allegro_resource): where allegro.cfg's [sound] patches names, a folder (its patches.dat,
// default.cfg and midi/default.cfg), a datafile (its object default_cfg, or the object after '#')
// or a text index; else in the program's folder and the folders named by $ALLEGRO and $ULTRADIR,
// for a bare name that name, then the object of that name (dots as underscores) inside the
// folder's patches.dat, then the folder's patches.dat, default.cfg and midi/default.cfg; then a
// bare name in the home folder (a .cfg also as ~/.namerc), in /etc (/etc/namerc) and a .dat in
// /usr/share/allegro/ and /usr/local/share/allegro/; last, the first patches.dat of the home
// folder, /etc and those two that exists, with the index object inside it. The first place whose
// file the library finds (a file, not a folder, and a datafile only with the object) is the one
// it takes.
std::vector<InstrumentPlace> instrument_places(const char *named, const std::string &program_dir,
                                               const char *allegro_dir, const char *ultra_dir, const char *home);
