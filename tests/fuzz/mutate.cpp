// mutate.cpp -- reads a datafile into objects, changes one field, writes it back.
// Packed objects and packed files are unpacked to be changed and packed again as literals, which
// the library unpacks like any other LZSS stream; the packed bytes themselves get libFuzzer's
// byte mutations along with everything else.
#include "mutate.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datafile/gf1.h"
#include "lzss_literals.h"

// Turns a fuzz input into a tree of objects and properties, changes one part of that tree at
// random and lays it out again over the input buffer. mutate_datafile() drives the steps: parse()
// fills a Datafile, Mutator::file() picks an object and hands it to the routine for its kind, and
// write() works out the sizes afresh from what the tree then holds. Contents stay unpacked in the
// tree, with flags that say how to store them. The random choices share one seeded generator, and
// many routines fall back on LLVMFuzzerMutate(), which libFuzzer supplies, through
// Mutator::bytes(). The input buffer is left alone until the new file is known to fit, so the
// early exits can still pass the old bytes on.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t max_size);

using Bytes = std::vector<std::uint8_t>;

namespace {

struct Property { std::uint32_t kind; Bytes data; };
// Holds no sizes: write() takes them from the contents and the properties' data, so a mutation may
// resize either without keeping a second number in step.
struct Object {
    std::vector<Property> properties;
    std::uint32_t kind;
    Bytes contents;
    // Tells write() how to store the contents; the contents themselves are unpacked either way.
    bool packed;
};
struct Datafile {
    bool packed_whole = false;
    std::int32_t count_change = 0;   // the count field against the objects written
    std::vector<Object> objects;
};

// Packs four characters big-endian, the order get32() reads, so id("ALL.") is 0x414c4c2e. The
// array has five elements for the closing zero. It must stay constexpr because contents() uses it
// in case labels.
constexpr std::uint32_t id(const char (&k)[5])
{
    return std::uint32_t(std::uint8_t(k[0])) << 24 | std::uint32_t(std::uint8_t(k[1])) << 16 |
           std::uint32_t(std::uint8_t(k[2])) << 8 | std::uint8_t(k[3]);
}

// The largest unpacked input the mutator works on: a fuzz input is a few kilobytes.
constexpr std::size_t MOST_BYTES = 1 << 20;

std::uint32_t get32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void put32(Bytes &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// The library's LZSS, read without the check's care: what matters here is the bytes it gives.
Bytes unpack(const std::uint8_t *in, std::size_t size, std::size_t want)
{
    // Matches may point at ring positions not yet written, so the ring must start out zeroed.
    std::uint8_t ring[4096] = {};
    // Writing starts 18 bytes before the ring's end, at 4078, and the positions in the stream
    // count from there: a match that repeats the first byte unpacked names position 4078.
    std::size_t r = 4096 - 18, at = 0;
    Bytes out;
    unsigned flags = 0;
    // Stops at the wanted size or when the input runs out, whichever comes first, so the result
    // may be shorter than `want` and callers must go by its own size.
    while (out.size() < want) {
        flags >>= 1;
        // The 0xff00 put in with a flag byte counts its bits: bit 8 stays set through seven shifts
        // and is clear after the eighth, when the next flag byte is due. Starting from 0 makes the
        // first round load one.
        if (!(flags & 0x100)) {
            if (at >= size)
                break;
            flags = in[at++] | 0xff00u;
        }
        if (flags & 1) {
            if (at >= size)
                break;
            out.push_back(ring[r] = in[at++]);
            r = (r + 1) & 4095;
        } else {
            if (size - at < 2)
                break;
            // A match is two bytes: the low 8 bits of the position, then its high 4 bits above a
            // 4-bit length less 3. The bytes ee f0 give position 0xfee, which is 4078, and length
            // 3.
            const std::size_t from = in[at] | (in[at + 1] & 0xf0u) << 4, length = (in[at + 1] & 0x0fu) + 3u;
            at += 2;
            for (std::size_t k = 0; k < length && out.size() < want; k++) {
                // Copies one byte at a time because a match may overlap what it writes: after a
                // single 'A' at 4078, position 4078 with length 3 gives "AAA". A block copy would
                // read stale ring bytes.
                out.push_back(ring[r] = ring[(from + k) & 4095]);
                r = (r + 1) & 4095;
            }
        }
    }
    return out;
}

// Returns false at the first size that does not fit, and `file` may then be partly filled, so the
// caller must not use it. Through the whole walk `at` stays within the body, which keeps the
// subtractions from body.size() from wrapping.
bool parse(const std::uint8_t *data, std::size_t size, Datafile &file)
{
    if (size < 12)
        return false;
    Bytes body;
    if (std::memcmp(data, "slh!", 4) == 0) {
        file.packed_whole = true;
        // The unpacked size is not known here, so the limit stands in for it and the end of the
        // input normally ends the unpacking.
        body = unpack(data + 4, size - 4, MOST_BYTES);
    } else if (std::memcmp(data, "slh.", 4) == 0) {
        body.assign(data + 4, data + size);
    } else {
        return false;
    }
    if (body.size() < 8 || get32(body.data()) != id("ALL."))
        return false;
    const std::uint32_t count = get32(body.data() + 4);
    std::size_t at = 8;
    while (file.objects.size() < count && file.objects.size() < 256) {
        Object o;
        // Properties come before the object they belong to. A property header and an object header
        // are both 12 bytes, so one size check serves for both, and a first word other than "prop"
        // is the object's kind, left in place for the reads after the loop.
        for (;;) {
            if (body.size() - at < 12)
                return false;
            if (get32(body.data() + at) != id("prop"))
                break;
            const std::size_t length = get32(body.data() + at + 8);
            // Compared by subtraction, so that a length near 0xffffffff is refused without first
            // being added to an offset.
            if (length > body.size() - at - 12)
                return false;
            o.properties.push_back({get32(body.data() + at + 4), Bytes(body.data() + at + 12, body.data() + at + 12 + length)});
            at += 12 + length;
        }
        o.kind = get32(body.data() + at);
        const std::size_t stored = get32(body.data() + at + 4);
        const std::int32_t expanded = std::int32_t(get32(body.data() + at + 8));
        at += 12;
        if (stored > body.size() - at)
            return false;
        // The sign of the third word marks packing: 0xffffff9c is -100, a packed object of 100
        // bytes once unpacked. For an object that is not packed the value is dropped, and write()
        // puts the contents' size there.
        o.packed = expanded < 0;
        if (o.packed) {
            // Widened to 64 bits before the sign is changed, as the lowest 32-bit value has no
            // positive counterpart in 32 bits.
            if (std::size_t(-std::int64_t(expanded)) > MOST_BYTES)
                return false;
            o.contents = unpack(body.data() + at, stored, std::size_t(-std::int64_t(expanded)));
        } else {
            o.contents.assign(body.data() + at, body.data() + at + stored);
        }
        at += stored;
        file.objects.push_back(std::move(o));
    }
    // Keeps the difference when reading stops at 256 objects: a count of 300 leaves 44 here, and
    // write() puts 256 + 44 = 300 back in the field.
    file.count_change = std::int32_t(count - file.objects.size());
    return true;
}

// Mirrors parse(): the properties go before their object, and the header words are in the same
// order.
Bytes write(const Datafile &file)
{
    Bytes body;
    put32(body, id("ALL."));
    // The change is relative to the number of objects, so the field follows when a mutation adds
    // or removes one.
    put32(body, std::uint32_t(std::int32_t(file.objects.size()) + file.count_change));
    for (const Object &o : file.objects) {
        for (const Property &p : o.properties) {
            put32(body, id("prop"));
            put32(body, p.kind);
            put32(body, std::uint32_t(p.data.size()));
            body.insert(body.end(), p.data.begin(), p.data.end());
        }
        put32(body, o.kind);
        if (o.packed) {
            // Packed first because the stored size goes into the header ahead of the data. The
            // negative unpacked size after it is what parse() takes as the sign of packing.
            const Bytes packed = lzss_literals(o.contents);
            put32(body, std::uint32_t(packed.size()));
            put32(body, std::uint32_t(-std::int32_t(o.contents.size())));
            body.insert(body.end(), packed.begin(), packed.end());
        } else {
            put32(body, std::uint32_t(o.contents.size()));
            put32(body, std::uint32_t(o.contents.size()));
            body.insert(body.end(), o.contents.begin(), o.contents.end());
        }
    }
    Bytes out;
    for (const char c : std::string(file.packed_whole ? "slh!" : "slh."))
        out.push_back(std::uint8_t(c));
    // The four-byte mark stays outside the packing, since parse() looks at it to decide whether to
    // unpack the rest.
    if (file.packed_whole)
        body = lzss_literals(body);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct Mutator {
    std::mt19937 random;

    // Gives 0 for an empty range without dividing by zero. An index drawn this way is therefore
    // valid only if the container is known to hold something, which callers must check first.
    std::uint32_t below(std::uint32_t n) { return n ? random() % n : 0; }
    bool one_in(std::uint32_t n) { return below(n) == 0; }
    // The list's size comes from the argument, so the elements of a braced list must share one
    // type; hence the casts and the u suffixes in the calls.
    template <typename T, std::size_t N> T pick(const T (&values)[N]) { return values[below(N)]; }

    // libFuzzer's byte mutations on part of a buffer, which may grow by up to `room` bytes.
    void bytes(Bytes &b, std::size_t from, std::size_t room)
    {
        // The bytes before `from` are kept as they are. A buffer of 10 bytes with `from` 6 and
        // room 8 hands over 4 bytes in a space of 12, and comes back with at most 18 bytes.
        from = std::min(from, b.size());
        Bytes part(b.begin() + std::ptrdiff_t(from), b.end());
        // An empty part gets one zero byte, so that there is something to mutate; an empty buffer
        // can grow this way.
        if (part.empty())
            part.push_back(0);
        const std::size_t length = part.size();
        part.resize(length + room);
        part.resize(LLVMFuzzerMutate(part.data(), length, part.size()));
        b.resize(from);
        b.insert(b.end(), part.begin(), part.end());
    }

    std::uint32_t boundary32()
    {
        const std::uint32_t values[] = {0, 1, 2, 3, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff, 0x10000,
                                        0x7fffffff, 0x80000000u, 0xffffffffu, 0xfffffffeu};
        return one_in(4) ? std::uint32_t(random()) : pick(values);
    }

    // A tune: beat divisions, then 32 tracks of events.
    void tune(Bytes &t)
    {
        std::vector<Bytes> tracks;
        std::size_t at = 2;
        while (tracks.size() < 32 && at + 4 <= t.size()) {
            const std::size_t length = get32(t.data() + at);
            // A length that runs past the end stops the walk, which leaves fewer than 32 tracks
            // and sends the tune to the byte mutations below.
            if (length > t.size() - at - 4)
                break;
            tracks.emplace_back(t.data() + at + 4, t.data() + at + 4 + length);
            at += 4 + length;
        }
        if (t.size() < 2 || tracks.size() != 32 || one_in(16)) {
            bytes(t, 0, 64);
            return;
        }
        Bytes divisions(t.begin(), t.begin() + 2);
        if (one_in(10)) {
            const std::uint32_t values[] = {0, 1, 0x7fff, 0x8000, 0xffff, 96, 480};
            const std::uint32_t v = pick(values);
            // Two bytes, high one first: 480 becomes 01 e0.
            divisions = {std::uint8_t(v >> 8), std::uint8_t(v)};
        } else {
            // Mostly the tracks that hold events, sometimes an empty one.
            std::uint32_t k = below(32);
            // Draws again up to four times while the track is empty, and gives up on one empty
            // track in eight.
            for (int tries = 0; tries < 4 && tracks[k].empty() && !one_in(8); tries++)
                k = below(32);
            track(tracks[k]);
        }
        // Rebuilt from its parts with the track lengths recomputed, so an altered track does not
        // put the later ones out of place. Bytes after the 32nd track are dropped.
        t = divisions;
        for (const Bytes &tr : tracks) {
            put32(t, std::uint32_t(tr.size()));
            t.insert(t.end(), tr.begin(), tr.end());
        }
    }

    // One event, as the music player and the synthesiser read it.
    Bytes event()
    {
        const std::uint8_t channel = one_in(4) ? 9 : std::uint8_t(below(16));   // 9: the drums
        const std::uint8_t notes[] = {0, 1, 2, 11, 12, 35, 60, 81, 126, 127};
        const std::uint8_t note = one_in(3) ? std::uint8_t(below(128)) : pick(notes);
        const std::uint8_t velocity = one_in(4) ? 0 : std::uint8_t(below(128));
        switch (below(12)) {
        case 0: case 1: return {std::uint8_t(0x90 | channel), note, velocity};
        case 2: return {std::uint8_t(0x80 | channel), note, velocity};
        case 3: {
            // Pitch bend: centre 0x2000, the extremes, anything.
            const std::uint32_t bends[] = {0, 1, 0x1fff, 0x2000, 0x2001, 0x3fff};
            const std::uint32_t bend = one_in(3) ? below(0x4000) : pick(bends);
            // The 14-bit value is split into 7-bit halves, low half first: the centre 0x2000
            // becomes 00 40. Values stop at 0x3fff, so neither byte has its top bit set and passes
            // for a status byte.
            return {std::uint8_t(0xe0 | channel), std::uint8_t(bend & 0x7f), std::uint8_t(bend >> 7)};
        }
        case 4: return {std::uint8_t(0xc0 | channel), std::uint8_t(below(128))};
        case 5: {
            const std::uint8_t controls[] = {0, 6, 7, 10, 32, 38, 64, 100, 101, 120, 121, 123};
            return {std::uint8_t(0xb0 | channel), pick(controls), std::uint8_t(below(128))};
        }
        case 6: return {std::uint8_t(0xa0 | channel), note, velocity};
        case 7: return {std::uint8_t(0xd0 | channel), std::uint8_t(below(128))};
        case 8: {
            const std::uint32_t tempo = one_in(2) ? std::uint32_t(random()) & 0xffffff : pick({0u, 1u, 500000u, 0xffffffu});
            // The tempo takes three bytes, high one first, which is why random values are masked
            // to 24 bits: 500000 becomes 07 a1 20.
            return {0xff, 0x51, 0x03, std::uint8_t(tempo >> 16), std::uint8_t(tempo >> 8), std::uint8_t(tempo)};
        }
        case 9: {
            // End of track, with its usual length 0 or another.
            if (one_in(2))
                return {0xff, 0x2f, 0x00};
            Bytes e = {0xff, 0x2f, std::uint8_t(below(4))};
            // The resize makes the data agree with the length byte just chosen; the same is done
            // for the system exclusive and other meta events below.
            e.resize(3 + e[2], 0);
            return e;
        }
        case 10: {
            Bytes e = {std::uint8_t(one_in(2) ? 0xf0 : 0xf7), std::uint8_t(below(8))};
            e.resize(2 + e[1], std::uint8_t(below(256)));
            return e;
        }
        default: {
            Bytes e = {0xff, std::uint8_t(below(128)), std::uint8_t(below(8))};
            e.resize(3 + e[2], std::uint8_t(below(256)));
            return e;
        }
        }
    }

    // Delta times hold 7 bits a byte, with the top bit set on all but the last. The first two
    // cases sit either side of the step from one byte to two: 7f is 127 and 81 00 is 128. Short
    // waits below 16 are the likeliest, so most events stay close together.
    Bytes delta()
    {
        switch (below(6)) {
        case 0: return {0x7f};
        case 1: return {0x81, 0x00};
        case 2: return {std::uint8_t(0x80 | below(128)), std::uint8_t(below(128))};
        case 3: return {std::uint8_t(below(128))};
        default: return {std::uint8_t(below(16))};
        }
    }

    // A track as a list of events, each its delta time and its bytes, read loosely: running
    // status is kept as it stands. A track that does not read that way gets byte mutations.
    void track(Bytes &tr)
    {
        struct Event { Bytes delta, body; };
        std::vector<Event> events;
        std::size_t at = 0;
        std::uint8_t running = 0;
        bool readable = true;
        while (at < tr.size() && readable) {
            Event e;
            int k = 0;
            // A delta time takes four bytes at most; after a fourth the next byte is read as a
            // status whatever its top bit says.
            while (at < tr.size() && k++ < 4) {
                e.delta.push_back(tr[at]);
                if (!(tr[at++] & 0x80))
                    break;
            }
            // A delta time with no event after it makes the track unreadable.
            if (at >= tr.size()) {
                readable = false;
                break;
            }
            const std::size_t start = at;
            const std::uint8_t status = tr[at];
            std::size_t length;
            // With fewer than three bytes left, an ff falls through to the three-byte case below
            // and is turned down by the length check.
            if (status == 0xff && tr.size() - at >= 3) {
                length = 3 + tr[at + 2];   // lengths of one byte, as our tunes have
            } else if (status == 0xf0 || status == 0xf7) {
                length = 2 + (at + 1 < tr.size() ? tr[at + 1] : 0);
            } else if (status & 0x80) {
                running = status;
                // Program change (c0) and channel pressure (d0) carry one data byte, the other
                // channel messages two.
                length = ((status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0) ? 2 : 3;
            } else {
                // No status byte of its own, so the length is one less than for the status it runs
                // under. The body is stored without that status, so an event put in before it can
                // change what it means.
                length = ((running & 0xf0) == 0xc0 || (running & 0xf0) == 0xd0) ? 1 : 2;
            }
            if (length > tr.size() - start) {
                readable = false;
                break;
            }
            e.body.assign(tr.data() + start, tr.data() + start + length);
            at = start + length;
            events.push_back(e);
        }
        if (!readable || one_in(8)) {
            bytes(tr, 0, 32);
            return;
        }
        const bool ended = !events.empty() && events.back().body.size() >= 2 && events.back().body[0] == 0xff &&
                           events.back().body[1] == 0x2f;
        // Three times in four the end of track is taken off, so that events added at the back come
        // before the end and not after it.
        if (ended && !one_in(4))
            events.pop_back();   // mutate the events before it, then end the track again
        switch (below(6)) {
        case 5: {
            // A flood: one event repeated at one instant, about the bound of 128 events in
            // 10 ms of play, or far past it.
            const Event one{{0x00}, event()};
            const std::size_t n = pick({std::size_t(64), std::size_t(127), std::size_t(128), std::size_t(129),
                                        std::size_t(1000)});
            // Positions run from 0 to size() inclusive, so an event can also go after the last
            // one, and an empty list takes one too.
            events.insert(events.begin() + below(std::uint32_t(events.size() + 1)), n, one);
            break;
        }
        case 0: case 1: {
            const std::size_t n = 1 + below(3);
            for (std::size_t k = 0; k < n; k++)
                events.insert(events.begin() + below(std::uint32_t(events.size() + 1)), Event{delta(), event()});
            break;
        }
        case 2:
            if (!events.empty())
                events.erase(events.begin() + below(std::uint32_t(events.size())));
            break;
        case 3:
            if (!events.empty())
                events[below(std::uint32_t(events.size()))].delta = delta();
            break;
        default:
            if (!events.empty()) {
                Bytes &body = events[below(std::uint32_t(events.size()))].body;
                bytes(body, 0, 4);
            }
            break;
        }
        if (events.empty() || events.back().body.size() < 2 || events.back().body[1] != 0x2f)
            if (!one_in(8))
                events.push_back({{std::uint8_t(below(4))}, {0xff, 0x2f, 0x00}});
        tr.clear();
        for (const Event &e : events) {
            tr.insert(tr.end(), e.delta.begin(), e.delta.end());
            tr.insert(tr.end(), e.body.begin(), e.body.end());
        }
    }

    // A picture: depth, width and height (big-endian 16-bit), then its pixels.
    void picture(Bytes &b)
    {
        if (b.size() < 6 || one_in(8)) {
            bytes(b, 0, 16);
            return;
        }
        // The depth is signed and the sizes are not: ff e0 reads as -32, while a width of ff ff is
        // 65535.
        int bits = std::int16_t(b[0] << 8 | b[1]), w = b[2] << 8 | b[3], h = b[4] << 8 | b[5];
        const int depths[] = {8, 15, 16, 24, 32, -32, 0, 1, 7};
        const int sizes[] = {0, 1, 2, 3, 4, 16, 32, 40, 0x7fff, 0x8000, 0xffff};
        switch (below(4)) {
        case 0: bits = pick(depths); break;
        // Either an edge value or up to two off the present size. Going below 0 wraps when the low
        // 16 bits are stored, so 0 - 1 becomes 65535.
        case 1: w = one_in(2) ? pick(sizes) : w + int(below(5)) - 2; break;
        case 2: h = one_in(2) ? pick(sizes) : h + int(below(5)) - 2; break;
        default: bytes(b, 6, 8); return;
        }
        b[0] = std::uint8_t(bits >> 8), b[1] = std::uint8_t(bits);
        b[2] = std::uint8_t(w >> 8), b[3] = std::uint8_t(w);
        b[4] = std::uint8_t(h >> 8), b[5] = std::uint8_t(h);
        const int per_pixel = bits == 8 ? 1 : bits == 15 || bits == 16 ? 2 : bits == 24 ? 3 : 4;
        // Cast back to 16 bits so that the product uses the sizes as they were stored.
        const std::size_t pixels = std::size_t(std::uint16_t(w)) * std::uint16_t(h) * per_pixel;
        // Mostly the pixels are made to fit the new header, so that the picture gets past a size
        // check: 320 by 200 at 8 bits needs 64000 bytes and is resized, but at 16 bits needs
        // 128000, over the limit of 65536, and keeps its old data. One in eight is left
        // mismatched.
        if (pixels <= 1 << 16 && !one_in(8))
            b.resize(6 + pixels, std::uint8_t(below(256)));
    }

    // A sample: depth (negative when stereo) and frequency (16-bit), length (32-bit), data.
    void sample(Bytes &b)
    {
        if (b.size() < 8 || one_in(8)) {
            bytes(b, 0, 16);
            return;
        }
        int bits = std::int16_t(b[0] << 8 | b[1]);
        std::uint32_t length = get32(&b[4]);
        switch (below(4)) {
        case 0: bits = pick({8, 16, -8, -16, 0, 12}); break;
        case 1: {
            const std::uint32_t f = pick({0u, 1u, 8000u, 22050u, 44100u, 0xffffu});
            b[2] = std::uint8_t(f >> 8), b[3] = std::uint8_t(f);
            break;
        }
        // A length of 0 less 2 wraps to 0xfffffffe; the limit below then leaves the data as it is
        // and only the header makes the claim.
        case 2: length = one_in(2) ? pick({0u, 1u, 2u, 3u, 64u}) : length + below(5) - 2; break;
        default: bytes(b, 8, 8); return;
        }
        b[0] = std::uint8_t(bits >> 8), b[1] = std::uint8_t(bits);
        b[4] = std::uint8_t(length >> 24), b[5] = std::uint8_t(length >> 16);
        b[6] = std::uint8_t(length >> 8), b[7] = std::uint8_t(length);
        // The length counts sample frames, not bytes: 100 frames at depth -16 are 100 * 2 * 2 =
        // 400 bytes. New data is filled with 0x80, the middle of an unsigned byte.
        const std::size_t data = std::size_t(length) * (bits < 0 ? 2 : 1) * (std::abs(bits) == 16 ? 2 : 1);
        if (data <= 1 << 16 && !one_in(8))
            b.resize(8 + data, 0x80);
    }

    // A palette: 256 entries of red, green, blue (0 to 63 in use) and a filler byte.
    void palette(Bytes &b)
    {
        if (b.size() != 1024 || one_in(8)) {
            bytes(b, 0, 8);
            return;
        }
        const std::size_t n = 1 + below(4);
        // Changes up to four bytes in place, so the size stays right. 63 and 64 are the last value
        // in use and the first past it.
        for (std::size_t k = 0; k < n; k++)
            b[below(1024)] = pick({std::uint8_t(0), std::uint8_t(63), std::uint8_t(64), std::uint8_t(127),
                                   std::uint8_t(128), std::uint8_t(255), std::uint8_t(below(256))});
    }

    // An instrument patch (GF1, little-endian, see gf1.h): three headers, then each sample's
    // header and data.
    void patch(Bytes &b)
    {
        constexpr std::size_t HEADERS = GF1_FIRST_SOUND, SAMPLE = GF1_SOUND_HEADER;
        if (b.size() < HEADERS || one_in(10)) {
            bytes(b, 0, 16);
            return;
        }
        std::vector<std::size_t> starts;
        std::size_t at = HEADERS;
        for (int k = 0; k < b[GF1_LAYER_SOUNDS] && b.size() - at >= SAMPLE; k++) {
            // Noted before its length is checked, so a sample whose data runs past the end can
            // still have its header changed. Later code must therefore not assume that the data is
            // there.
            starts.push_back(at);
            const std::uint32_t length = gf1_get(b.data(), at + GF1_SOUND_LENGTH);
            if (length > b.size() - at - SAMPLE)
                break;
            at += SAMPLE + length;
        }
        if (starts.empty() || below(6) == 0) {
            switch (below(3)) {
            case 0: std::memcpy(b.data(), one_in(2) ? "GF1PATCH100" : "GF1PATCH110", GF1_MAGIC_SIZE - 1); break;
            case 1: b[GF1_LAYER_SOUNDS] = pick({std::uint8_t(0), std::uint8_t(1), std::uint8_t(2), std::uint8_t(3),
                                   std::uint8_t(17), std::uint8_t(255)}); break;
            default: {
                Bytes head(b.begin(), b.begin() + HEADERS);
                bytes(head, 0, 0);
                // With no room the header cannot grow, but it can shrink; padding it back to size
                // keeps the samples behind it at their offsets.
                head.resize(HEADERS, 0);
                std::copy(head.begin(), head.end(), b.begin());
            }
            }
            return;
        }
        const std::size_t s = starts[below(std::uint32_t(starts.size()))];
        const std::uint32_t length = gf1_get(b.data(), s + GF1_SOUND_LENGTH);
        switch (below(9)) {
        case 0: {
            // The data's length, and the data with it.
            const std::uint32_t want = one_in(2) ? pick({0u, 1u, 2u, 3u, 4u, 7u, 8u}) : length + below(9) - 4;
            // When the new size is small and the old data is whole, the data is resized and later
            // samples move with it. Otherwise only the field changes: a length of 2 less 4 wraps
            // to 0xfffffffe and is written over untouched data.
            if (want <= 1 << 16 && length <= b.size() - s - SAMPLE) {
                Bytes data(b.begin() + std::ptrdiff_t(s + SAMPLE), b.begin() + std::ptrdiff_t(s + SAMPLE + length));
                data.resize(want, std::uint8_t(below(256)));
                b.erase(b.begin() + std::ptrdiff_t(s + SAMPLE), b.begin() + std::ptrdiff_t(s + SAMPLE + length));
                b.insert(b.begin() + std::ptrdiff_t(s + SAMPLE), data.begin(), data.end());
            }
            gf1_set(b.data(), s + GF1_SOUND_LENGTH, want);
            break;
        }
        case 1: case 2: {
            // The loop: its start or end, at the data's edges or anywhere.
            const std::uint32_t start = gf1_get(b.data(), s + GF1_SOUND_LOOP_START);
            const std::uint32_t end = gf1_get(b.data(), s + GF1_SOUND_LOOP_END);
            // Includes each edge and its neighbours, so the loop can come out empty, reversed or
            // one past the data. With a length of 0, length - 1 wraps to 0xffffffff.
            const std::uint32_t values[] = {0, 1, 2, length, length - 1, length + 1, start, start + 1, end,
                                            end - 1, end + 1, std::uint32_t(random())};
            gf1_set(b.data(), s + (below(2) ? GF1_SOUND_LOOP_START : GF1_SOUND_LOOP_END), pick(values));
            break;
        }
        case 3: gf1_set(b.data(), s + GF1_SOUND_RATE, pick({0u, 1u, 8000u, 44100u, 0xffffu}), 2); break;   // sample rate
        case 4: {
            // Low, high or root frequency, in thousandths of a hertz.
            const std::uint32_t values[] = {0, 1, 8176, 261626, 12543854, 0x7fffffff, 0xffffffffu};
            gf1_set(b.data(), s + pick({GF1_SOUND_LOW_FREQUENCY, GF1_SOUND_HIGH_FREQUENCY, GF1_SOUND_ROOT_FREQUENCY}),
                    one_in(3) ? std::uint32_t(random()) : pick(values));
            break;
        }
        case 5: b[s + GF1_SOUND_MODE] ^= std::uint8_t(1u << below(7)); break;   // modes: 16-bit, unsigned, loop, ping-pong, backward, sustain, envelope
        case 6: gf1_set(b.data(), s + pick({GF1_SOUND_SCALE_FREQUENCY, GF1_SOUND_SCALE_FACTOR}),
                        pick({0u, 1u, 60u, 1024u, 2048u, 0xffffu}), 2); break;   // scale
        case 7: b[s + 37 + below(12)] = std::uint8_t(below(256)); break;   // envelope rates and levels
        default: {
            Bytes head(b.begin() + std::ptrdiff_t(s), b.begin() + std::ptrdiff_t(s + SAMPLE));
            bytes(head, 0, 0);
            head.resize(SAMPLE, 0);
            std::copy(head.begin(), head.end(), b.begin() + std::ptrdiff_t(s));
        }
        }
    }

    // The synthesiser's index text: "N name" lines, "N begin_multipatch" ... "end_multipatch"
    // for the drums, "N override_patch", comments.
    void index_text(Bytes &b)
    {
        std::vector<std::string> lines;
        std::string line;
        for (const std::uint8_t c : b) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += char(c);
            }
        }
        // Keeps a last line that has no newline; it gains one when the text is put together again.
        if (!line.empty())
            lines.push_back(line);
        const long numbers[] = {-1000, -2, -1, 0, 1, 2, 127, 128, 129, 130, 255, 256, 257, 1000, 2147483647};
        const std::size_t n = lines.size();
        switch (below(6)) {
        case 0: {
            // A line's number.
            if (n == 0)
                break;
            std::string &l = lines[below(std::uint32_t(n))];
            const std::size_t digits = l.find_first_not_of("-0123456789");
            // Swaps the leading number and keeps the rest: "12 piano" with 128 becomes "128
            // piano". A line that does not start with a number gets one in front.
            l = std::to_string(pick(numbers)) + (digits == std::string::npos ? "" : l.substr(digits));
            break;
        }
        case 1: {
            // A patch's name from another line, after a new number.
            std::string name = n ? lines[below(std::uint32_t(n))] : "x";
            const std::size_t space = name.find(' ');
            // Drops what comes before the first space, so "12 piano" gives "piano"; a line without
            // a space is used whole.
            name = space == std::string::npos ? name : name.substr(space + 1);
            const std::string fresh[] = {std::to_string(pick(numbers)) + " begin_multipatch", "end_multipatch",
                                         "1 override_patch", std::to_string(pick(numbers)) + " " + name,
                                         "# a comment", std::to_string(pick(numbers)) + " " + std::string(1100, 'n')};
            lines.insert(lines.begin() + below(std::uint32_t(n + 1)), pick(fresh));
            break;
        }
        case 2:
            if (n)
                lines.erase(lines.begin() + below(std::uint32_t(n)));
            break;
        case 3:
            if (n)
                lines.insert(lines.begin() + below(std::uint32_t(n + 1)), lines[below(std::uint32_t(n))]);
            break;
        default:
            // Works on the text directly and must return, or the lines split earlier would be
            // written back over the result.
            bytes(b, 0, 32);
            return;
        }
        b.clear();
        for (const std::string &l : lines) {
            b.insert(b.end(), l.begin(), l.end());
            b.push_back('\n');
        }
    }

    void property(Object &o)
    {
        if (o.properties.empty() || one_in(6)) {
            o.properties.insert(o.properties.begin() + below(std::uint32_t(o.properties.size() + 1)),
                                Property{pick({id("NAME"), id("ORIG"), id("DATE"), id("XPOS")}), {'x'}});
            return;
        }
        Property &p = o.properties[below(std::uint32_t(o.properties.size()))];
        switch (below(6)) {
        case 0: {
            // Lengths about the library's buffers for names: 512 and 1024 bytes.
            const std::size_t lengths[] = {0, 1, 255, 256, 511, 512, 513, 600, 1023, 1024, 1025, 1100, 3000, 20000};
            const std::uint8_t fill = p.data.empty() ? 'a' : p.data[0];
            // Growing repeats the first byte of the old value, and shrinking keeps its beginning.
            p.data.resize(pick(lengths), fill);
            break;
        }
        case 1: p.kind = pick({id("NAME"), id("ORIG"), id("DATE"), id("prop"), id("PAT ")}); break;
        // The index comes from the element's address; `p` refers to a removed element afterwards
        // and must not be used again.
        case 2: o.properties.erase(o.properties.begin() + (&p - o.properties.data())); break;
        // In the overlong name, c1 a4 decodes to 0x64, which is 'd'. Its literal is split there
        // because the 'e' that follows is a hexadecimal digit and would be read as part of the
        // escape.
        case 3: {
            // Names that the library's UTF-8 reader takes for the instruments' index: it ends a
            // string at a lone 0x80, reads overlong forms as ASCII and compares without regard to
            // case; and the index's own name.
            static const std::string INDEX_NAMES[] = {
                "default_cfg", "DEFAULT_CFG", std::string("default_cfg\x80", 12), "\xc1\xa4" "efault_cfg",
                std::string("DEFAULT_CFG\xc0\x80junk", 17), "default_cfg\xe0\x80\x80", "default.cfg"};
            p.kind = id("NAME");
            const std::string &name = INDEX_NAMES[below(sizeof INDEX_NAMES / sizeof INDEX_NAMES[0])];
            p.data.assign(name.begin(), name.end());
            break;
        }
        case 4: {
            // A flood of empty properties, which the library adds one by one to a list it walks.
            const std::size_t n = pick({std::size_t(100), std::size_t(1000), std::size_t(4000)});
            // An empty property takes 12 bytes in the file, so 4000 of them add 48000; the result
            // may exceed the fuzzer's limit, which mutate_datafile() checks.
            o.properties.insert(o.properties.end(), n, Property{pick({id("XXXX"), id("NAME"), id("prop")}), {}});
            break;
        }
        default: bytes(p.data, 0, 16); break;
        }
    }

    void contents(Object &o)
    {
        switch (o.kind) {
        case id("MIDI"): tune(o.contents); return;
        case id("BMP "): picture(o.contents); return;
        case id("SAMP"): sample(o.contents); return;
        case id("PAL "): palette(o.contents); return;
        case id("PAT "): patch(o.contents); return;
        default: break;
        }
        // Other kinds are told apart by their bytes: plain printable text is treated as the
        // instruments' index. Empty contents pass this test too, hence the second check.
        const bool text = std::all_of(o.contents.begin(), o.contents.end(),
                                      [](std::uint8_t c) { return c == '\n' || c == '\t' || c == '\r' || (c >= 32 && c < 127); });
        if (text && !o.contents.empty())
            index_text(o.contents);
        else
            bytes(o.contents, 0, 16);
    }

    // The file must hold at least one object, since the cases index objects[k]; mutate_datafile()
    // sees to that.
    void file(Datafile &f)
    {
        const std::size_t n = f.objects.size();
        std::uint32_t k = below(std::uint32_t(n));
        // Pictures are most of zumbla.dat's objects but the least of what the library reads
        // with care: half the time one of the others is taken.
        std::vector<std::uint32_t> others;
        for (std::uint32_t j = 0; j < n; j++)
            if (f.objects[j].kind != id("BMP "))
                others.push_back(j);
        if (!others.empty() && one_in(2))
            k = others[below(std::uint32_t(others.size()))];
        // Nine cases in twenty change the file's structure, a flag or a property, and the other
        // eleven go into the object's contents.
        switch (below(20)) {
        // Kind ff ff ff ff: the library's table of loaders has free entries of that kind.
        case 0: f.objects[k].kind = pick({id("BMP "), id("MIDI"), id("SAMP"), id("PAL "), id("PAT "), id("DATA"),
                                          id("FONT"), id("FILE"), id("RLE "), 0xffffffffu}); break;
        // Can remove the last object, so the caller looks again before writing.
        case 1: f.objects.erase(f.objects.begin() + k); break;
        case 2: f.objects.insert(f.objects.begin() + below(std::uint32_t(n + 1)), f.objects[k]); break;
        case 3: std::swap(f.objects[k], f.objects[below(std::uint32_t(n))]); break;
        case 4: f.objects[k].packed = !f.objects[k].packed; break;
        case 5: f.packed_whole = !f.packed_whole; break;
        // Replaces the difference parse() kept: with -1 the count names one object fewer than the
        // file holds, with 2 two more.
        case 6: f.count_change = pick({-1, 0, 1, 2}); break;
        case 7: case 8: property(f.objects[k]); break;
        default: contents(f.objects[k]); break;
        }
    }
};

}   // namespace

std::size_t mutate_datafile(std::uint8_t *data, std::size_t size, std::size_t max_size, unsigned seed)
{
    Mutator m{std::mt19937(seed)};
    Datafile f;
    // One input in five skips the parse, so that files that read well also get plain byte
    // mutations, packed bytes and all.
    if (m.one_in(5) || !parse(data, size, f) || f.objects.empty())
        return LLVMFuzzerMutate(data, size, max_size);
    m.file(f);
    if (f.objects.empty())
        return LLVMFuzzerMutate(data, size, max_size);
    const Bytes out = write(f);
    // The buffer holds max_size bytes, and `data` still has the old input here, so a result that
    // is too large is dropped in favour of a byte mutation.
    if (out.size() > max_size)
        return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
