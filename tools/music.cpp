// music.cpp -- the three tunes of zumbla.dat, composed here as note lists over chord
// progressions, and their encoding as Standard MIDI Files (type 1, one track per part).
// Instruments are General MIDI programs that freepats has patches for, since the game's
// software synth plays them from the patches.dat built out of freepats; drums use channel 10.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets.h"

static constexpr int PPQ = 480;              // ticks per quarter note
static constexpr int EIGHTH = PPQ / 2;
static constexpr int SIXTEENTH = PPQ / 4;
static constexpr int BAR = 4 * PPQ;          // every tune is in 4/4
static constexpr int DRUMS = 9;              // channel 10, counted from 0

// General MIDI programs, counted from 0, all present in freepats.
static constexpr int PIANO = 0, RHODES = 4, XYLOPHONE = 13, MUTED_GUITAR = 28, FINGER_BASS = 33,
                     SYNTH_BASS = 38, CELLO = 42, HARP = 46, STRINGS = 48, FLUTE = 73, SQUARE_LEAD = 80;
// General MIDI drum keys, all present in freepats' kit.
static constexpr int KICK = 36, RIM = 37, SNARE = 38, CLOSED_HAT = 42, OPEN_HAT = 46, SHAKER = 82;

struct Note { int start, length, key, velocity; };

struct Part {
    int channel, program, volume, pan;   // volume and pan as MIDI controllers 7 and 10, 0..127
    std::vector<Note> notes;
};

struct Score {
    int bpm, bars;
    int gain;     // percent of every part's volume: headroom for the landing thud over the music
    std::vector<Part> parts;
};

// "c5" is MIDI key 72 (middle C is c4); "f#4" sharp, "bb3" flat. An octave of -1 means the
// name carries none and the pitch class alone is wanted.
static int key_of(const std::string &name, int octave = -1)
{
    static const int CLASS[7] = {9, 11, 0, 2, 4, 5, 7};   // a b c d e f g
    if (name.empty() || name[0] < 'a' || name[0] > 'g')
        fail("bad note name '" + name + "'");
    int key = CLASS[name[0] - 'a'];
    std::size_t at = 1;
    if (at < name.size() && name[at] == '#')
        key++, at++;
    else if (at < name.size() && name[at] == 'b')
        key--, at++;
    if (octave < 0) {
        if (at >= name.size())
            fail("note '" + name + "' has no octave");
        octave = std::atoi(name.c_str() + at);
    }
    return key + 12 * (octave + 1);
}

static std::vector<std::string> words(const char *text)
{
    std::vector<std::string> out;
    std::string word;
    for (const char *p = text;; p++) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
            if (*p == '\0')
                return out;
        } else {
            word += *p;
        }
    }
}

// A written-out line: "c5:3 a4:1 r:2 | ..." gives each note (or rest "r") its length in
// eighths; "|" marks bar lines, and every bar must fill exactly eight eighths, so a slip in
// the writing stops the build. Notes sound for `legato` percent of their length.
static void add_line(Part &part, const char *line, int transpose, int velocity, int legato)
{
    int t = 0, bar_start = 0;
    auto close_bar = [&] {
        if (t - bar_start != BAR)
            fail("a bar of a melody lasts " + std::to_string(t - bar_start) + " ticks, not " + std::to_string(BAR) +
                 ": '" + line + "'");
        bar_start = t;
    };
    for (const std::string &w : words(line)) {
        if (w == "|") {
            close_bar();
            continue;
        }
        const std::size_t colon = w.find(':');
        if (colon == std::string::npos)
            fail("note without length '" + w + "'");
        const int length = std::atoi(w.c_str() + colon + 1) * EIGHTH;
        const std::string name = w.substr(0, colon);
        if (name != "r") {
            // Notes on the beat a little stronger, so the line has a pulse.
            const int accent = (t % PPQ == 0) ? 6 : 0;
            part.notes.push_back({t, length * legato / 100, key_of(name) + transpose, velocity + accent});
        }
        t += length;
    }
    close_bar();
}

// A chord for one bar or half a bar: "f: f3 a3 c4 e4" is the root's letter, then the voicing.
struct Chord { int root_class; std::vector<int> keys; };

static Chord chord_of(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' '), colon = text.find(':');
    Chord chord{key_of(text.substr(first, colon - first), 0) % 12, {}};
    for (const std::string &w : words(text.c_str() + colon + 1))
        chord.keys.push_back(key_of(w));
    return chord;
}

// The chords of every bar; a bar written "g: ... / c: ..." changes chord halfway.
struct Span { int start, length; Chord chord; };

static std::vector<Span> progression(const std::vector<const char *> &bars)
{
    std::vector<Span> spans;
    for (std::size_t b = 0; b < bars.size(); b++) {
        const std::string text = bars[b];
        const std::size_t slash = text.find('/');
        const int start = int(b) * BAR;
        if (slash == std::string::npos) {
            spans.push_back({start, BAR, chord_of(text)});
        } else {
            spans.push_back({start, BAR / 2, chord_of(text.substr(0, slash))});
            spans.push_back({start + BAR / 2, BAR / 2, chord_of(text.substr(slash + 1))});
        }
    }
    return spans;
}

// A bass figure over each chord: "R:3 R:1 5:2 O:2" is root, root, fifth, octave, lengths in
// eighths; the figure repeats to fill the chord's length. Roots sit in `octave`.
static void add_bass(Part &part, const std::vector<Span> &spans, const char *figure, int octave, int velocity,
                     int legato)
{
    const std::vector<std::string> steps = words(figure);
    for (const Span &s : spans) {
        const int root = s.chord.root_class + 12 * (octave + 1);
        int t = 0;
        for (std::size_t k = 0; t < s.length; k = (k + 1) % steps.size()) {
            const char degree = steps[k][0];
            const int length = std::atoi(steps[k].c_str() + 2) * EIGHTH;
            const int key = degree == 'R' ? root : degree == '5' ? root + 7 : degree == 'O' ? root + 12 : -1;
            if (key >= 0)
                part.notes.push_back({s.start + t, std::min(length, s.length - t) * legato / 100, key,
                                      velocity + (t == 0 ? 8 : 0)});
            t += length;
        }
    }
}

// Broken chords: `order` picks voicing notes by index, one every `step` ticks.
static void add_arpeggio(Part &part, const std::vector<Span> &spans, const std::vector<int> &order, int step,
                         int transpose, int velocity, int legato)
{
    for (const Span &s : spans)
        for (int t = 0, k = 0; t < s.length; t += step, k++) {
            const std::vector<int> &keys = s.chord.keys;
            const int key = keys[std::size_t(order[std::size_t(k) % order.size()]) % keys.size()] + transpose;
            part.notes.push_back({s.start + t, step * legato / 100, key, velocity + (t % BAR == 0 ? 6 : 0)});
        }
}

static void add_pad(Part &part, const std::vector<Span> &spans, int first_bar, int velocity)
{
    for (const Span &s : spans)
        if (s.start >= first_bar * BAR)
            for (int key : s.chord.keys)
                part.notes.push_back({s.start, s.length - SIXTEENTH / 2, key, velocity});
}

// Power chords, root and fifth, in a steady pulse of `step` ticks.
static void add_chugs(Part &part, const std::vector<Span> &spans, int octave, int step, int velocity)
{
    for (const Span &s : spans)
        for (int t = 0; t < s.length; t += step) {
            const int root = s.chord.root_class + 12 * (octave + 1);
            const int accent = (t % PPQ == 0) ? 10 : 0;
            part.notes.push_back({s.start + t, step * 3 / 4, root, velocity + accent});
            part.notes.push_back({s.start + t, step * 3 / 4, root + 7, velocity + accent - 6});
        }
}

// One bar of drums on a grid of sixteen sixteenths: 'X' loud, 'x' normal, 'o' soft, '.' rest.
struct DrumLine { int key; const char *steps; };

static void add_drum_bar(Part &part, int bar, const std::vector<DrumLine> &lines)
{
    for (const DrumLine &line : lines) {
        if (std::strlen(line.steps) != 16)
            fail(std::string("a drum bar needs 16 steps: '") + line.steps + "'");
        for (int k = 0; k < 16; k++) {
            const char c = line.steps[k];
            const int velocity = c == 'X' ? 96 : c == 'x' ? 76 : c == 'o' ? 52 : 0;
            if (velocity)
                part.notes.push_back({bar * BAR + k * SIXTEENTH, SIXTEENTH, line.key, velocity});
        }
    }
}

// Encoding ------------------------------------------------------------------------------------

struct Event { int tick, order; std::vector<std::uint8_t> bytes; };   // order: offs, then others

static void put_number(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7f;
        value >>= 7;
    } while (value);
    while (n--)
        out.push_back(groups[n] | (n ? 0x80 : 0));
}

static std::vector<std::uint8_t> track_bytes(std::vector<Event> events, int end)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    std::vector<std::uint8_t> out;
    int now = 0;
    for (const Event &e : events) {
        put_number(out, std::uint32_t(e.tick - now));
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        now = e.tick;
    }
    // End of track exactly at the loop point, so a looping player restarts on the beat.
    put_number(out, std::uint32_t(end - now));
    out.insert(out.end(), {0xff, 0x2f, 0x00});
    return out;
}

static Tune encode(const Score &score)
{
    const int end = score.bars * BAR;
    Tune tune{PPQ, {}, score.bars * 4 * 60.0 / score.bpm, {}, {}};

    const std::uint32_t tempo = 60000000u / std::uint32_t(score.bpm);   // microseconds a quarter note
    std::vector<Event> conductor = {
        {0, 1, {0xff, 0x51, 0x03, std::uint8_t(tempo >> 16), std::uint8_t(tempo >> 8), std::uint8_t(tempo)}},
        {0, 1, {0xff, 0x58, 0x04, 4, 2, 24, 8}},   // 4/4
    };
    tune.tracks.push_back(track_bytes(conductor, end));

    for (const Part &part : score.parts) {
        const std::uint8_t ch = std::uint8_t(part.channel);
        std::vector<Event> events = {
            {0, 1, {std::uint8_t(0xb0 | ch), 7, std::uint8_t((part.volume * score.gain + 50) / 100)}},
            {0, 1, {std::uint8_t(0xb0 | ch), 10, std::uint8_t(part.pan)}},
        };
        if (part.channel != DRUMS) {
            events.push_back({0, 1, {std::uint8_t(0xc0 | ch), std::uint8_t(part.program)}});
            tune.programs.push_back(part.program);
        }
        // The library's player ignores the volume controller on the drum channel, so there the
        // part's volume goes into the velocities; elsewhere both scale the sound in proportion.
        const bool scaled = part.channel == DRUMS;
        for (const Note &n : part.notes) {
            if (n.key < 0 || n.key > 127 || n.start >= end)
                fail("a note lies outside its tune");
            const int off = std::min(n.start + std::max(n.length, 1), end);
            const int played = scaled ? (n.velocity * part.volume * score.gain + 127 * 50) / (127 * 100) : n.velocity;
            const std::uint8_t velocity = std::uint8_t(std::clamp(played, 1, 127));
            events.push_back({n.start, 1, {std::uint8_t(0x90 | ch), std::uint8_t(n.key), velocity}});
            if (part.channel == DRUMS)
                tune.drum_keys.push_back(n.key);
            events.push_back({off, 0, {std::uint8_t(0x80 | ch), std::uint8_t(n.key), 0}});
        }
        tune.tracks.push_back(track_bytes(events, end));
    }
    return tune;
}

std::vector<std::uint8_t> midi_file_bytes(const Tune &tune)
{
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    const std::size_t count = tune.tracks.size();
    out.insert(out.end(), {std::uint8_t(count >> 8), std::uint8_t(count), std::uint8_t(tune.divisions >> 8),
                           std::uint8_t(tune.divisions)});
    for (const std::vector<std::uint8_t> &track : tune.tracks) {
        const std::size_t n = track.size();
        out.insert(out.end(), {'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                               std::uint8_t(n >> 8), std::uint8_t(n)});
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

// The tunes -----------------------------------------------------------------------------------

// Title: F major at 100 beats a minute, sixteen bars (38 seconds). A flute sings over a Rhodes
// piano's broken chords and a finger bass; light drums; strings join for the second half.
Tune make_title_tune()
{
    const std::vector<Span> chords = progression({
        "f: f3 a3 c4 e4",   "a: a3 c4 e4 g4",   "bb: bb3 d4 f4 a4", "c: c4 e4 g4 c5",
        "f: f3 a3 c4 e4",   "a: a3 c4 e4 g4",   "g: g3 bb3 d4 f4",  "c: c4 e4 g4 bb4",
        "d: d4 f4 a4 c5",   "bb: bb3 d4 f4 a4", "g: g3 bb3 d4 f4",  "c: c4 e4 g4 c5",
        "d: d4 f4 a4 c5",   "bb: bb3 d4 f4 a4", "g: g3 bb3 d4 f4 / c: c4 e4 g4 bb4", "f: f3 a3 c4 f4",
    });
    Part flute{0, FLUTE, 100, 70, {}};
    add_line(flute,
             "c5:3 a4:1 c5:2 e5:2 | g5:3 e5:1 d5:2 c5:2 | d5:2 f5:2 a5:3 g5:1 | g5:4 r:2 e5:1 f5:1 | "
             "g5:3 f5:1 e5:2 c5:2 | e5:2 a5:2 g5:3 e5:1 | f5:2 d5:2 bb4:2 d5:2 | c5:6 r:2 | "
             "a4:1 d5:1 f5:2 a5:2 g5:1 f5:1 | f5:3 d5:1 f5:2 a5:2 | bb5:3 a5:1 g5:2 f5:2 | e5:4 g5:2 e5:2 | "
             "d5:1 f5:1 a5:2 c6:3 a5:1 | bb5:2 a5:2 f5:2 d5:2 | g5:2 f5:1 g5:1 e5:3 c5:1 | f5:6 r:2",
             0, 74, 92);
    Part rhodes{1, RHODES, 96, 52, {}};
    add_arpeggio(rhodes, chords, {0, 1, 2, 3, 2, 1, 2, 1}, EIGHTH, 0, 50, 100);
    Part bass{2, FINGER_BASS, 104, 64, {}};
    add_bass(bass, chords, "R:3 R:1 5:2 O:2", 2, 74, 85);
    Part strings{3, STRINGS, 80, 84, {}};
    add_pad(strings, chords, 8, 38);
    Part drums{DRUMS, 0, 96, 64, {}};
    for (int bar = 0; bar < 16; bar++) {
        const bool last = bar == 7 || bar == 15;
        add_drum_bar(drums, bar, {
            {KICK,       last ? "x.......x.x.x.x." : "x.......x.x....."},
            {RIM,        "....x.......x..."},
            {CLOSED_HAT, "o.o.o.o.o.o.o.o."},
            {SHAKER,     bar >= 8 ? ".o.o.o.o.o.o.o.o" : "................"},
        });
    }
    return encode({100, 16, 75, {flute, rhodes, bass, strings, drums}});
}

// Game: A minor at 140 beats a minute, twenty-four bars (41 seconds): a theme, the theme again
// with a xylophone an octave above, and a second theme that climbs and falls back into the
// first. Square-wave lead, chugging muted guitar, synth bass in octaves, a rock beat.
Tune make_game_tune()
{
    const char *theme_a = "e5:1 e5:1 a5:2 g5:1 e5:1 c5:1 d5:1 | e5:2 c5:1 a4:1 c5:2 f5:2 | "
                          "d5:1 d5:1 g5:2 f5:1 d5:1 b4:1 c5:1 | d5:2 b4:1 g4:1 b4:2 e5:2 | "
                          "e5:1 e5:1 a5:2 b5:1 a5:1 g5:1 e5:1 | f5:2 a5:2 c6:2 a5:2 | ";
    const std::string melody = std::string(theme_a) +
        "b5:1 a5:1 g5:1 f5:1 d5:2 g5:2 | g#5:3 e5:1 b4:2 g#4:2 | " + theme_a +
        "b5:1 a5:1 g5:1 f5:1 e5:1 d5:1 c5:1 b4:1 | e5:2 g#4:2 b4:2 e5:2 | "
        "a5:3 f5:1 d5:2 f5:2 | e5:3 c5:1 a4:2 c5:2 | d5:2 f5:2 bb5:2 a5:1 g5:1 | a5:4 f5:2 c5:2 | "
        "d6:2 c6:1 a5:1 f5:2 a5:2 | c6:2 b5:1 a5:1 e5:2 a5:2 | g#5:2 a5:1 b5:1 d6:2 b5:2 | g#5:2 e5:2 d5:2 b4:2";
    const std::vector<Span> chords = progression({
        "a:", "f:", "g:", "e:", "a:", "f:", "g:", "e:",
        "a:", "f:", "g:", "e:", "a:", "f:", "g:", "e:",
        "d:", "a:", "bb:", "f:", "d:", "a:", "e:", "e:",
    });
    Part lead{0, SQUARE_LEAD, 90, 56, {}};
    add_line(lead, melody.c_str(), -12, 72, 80);
    Part xylophone{1, XYLOPHONE, 70, 84, {}};
    add_line(xylophone, melody.c_str(), 0, 60, 50);
    xylophone.notes.erase(std::remove_if(xylophone.notes.begin(), xylophone.notes.end(),
                                         [](const Note &n) { return n.start < 8 * BAR; }),
                          xylophone.notes.end());
    Part guitar{2, MUTED_GUITAR, 80, 72, {}};
    add_chugs(guitar, chords, 3, EIGHTH, 56);
    Part bass{3, SYNTH_BASS, 100, 64, {}};
    add_bass(bass, chords, "R:1 R:1 O:1 R:1 R:1 R:1 O:1 5:1", 2, 72, 80);
    Part drums{DRUMS, 0, 84, 64, {}};
    for (int bar = 0; bar < 24; bar++) {
        const bool fill = bar % 8 == 7;
        add_drum_bar(drums, bar, {
            {KICK,       fill ? "X.....x.X......." : "X.....x.X.x....."},
            {SNARE,      fill ? "....X.....x.XxXX" : "....X.......X..."},
            {CLOSED_HAT, fill ? "x.x.x.x.x.x....." : "x.x.x.x.x.x.x..."},
            {OPEN_HAT,   fill ? "................" : bar % 8 == 0 ? "x.............o." : "..............o."},
        });
    }
    return encode({140, 24, 55, {lead, xylophone, guitar, bass, drums}});
}

// Game over: D minor at 66 beats a minute, eight bars (29 seconds). A piano line that falls
// and rises again over held strings, a cello and a harp's slow broken chords.
Tune make_game_over_tune()
{
    const std::vector<Span> chords = progression({
        "d: d3 f3 a3", "bb: d3 f3 bb3", "g: d3 g3 bb3", "a: c#3 e3 a3",
        "d: d3 f3 a3", "bb: d3 f3 bb3", "g: d3 g3 bb3 / a: c#3 e3 a3", "d: d3 f3 a3",
    });
    Part piano{0, PIANO, 92, 60, {}};
    add_line(piano,
             "a4:3 g4:1 f4:2 e4:2 | d4:4 f4:2 bb4:2 | a4:3 g4:1 bb4:2 d5:2 | c#5:6 r:2 | "
             "d5:3 c5:1 a4:2 f4:2 | g4:3 f4:1 d4:2 f4:2 | bb4:2 g4:2 e4:2 c#4:2 | d4:8",
             12, 64, 95);
    Part strings{1, STRINGS, 84, 50, {}};
    add_pad(strings, chords, 0, 44);
    Part cello{2, CELLO, 90, 70, {}};
    add_bass(cello, chords, "R:8", 2, 56, 97);
    Part harp{3, HARP, 80, 84, {}};
    add_arpeggio(harp, chords, {0, 1, 2, 1}, PPQ, 12, 42, 100);
    return encode({66, 8, 100, {piano, strings, cello, harp}});
}
