// walk.h -- the walk of a datafile's objects and the writing of a copy, shared by the rules of
// zumbla.dat (resource_file.cpp) and of the instrument set (instrument_set.cpp). Only the files
// of this folder include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/formats.h"
#include "resources/resources.h"

struct CopyOut;
class FileBytes;

constexpr std::uint32_t BITMAP_KIND  = datafile_kind("BMP ");
constexpr std::uint32_t MIDI_KIND    = datafile_kind("MIDI");
constexpr std::uint32_t SAMPLE_KIND  = datafile_kind("SAMP");
constexpr std::uint32_t PALETTE_KIND = datafile_kind("PAL ");
constexpr std::uint32_t PATCH_KIND   = datafile_kind("PAT ");
constexpr std::uint32_t DATA_KIND    = datafile_kind("DATA");

// An object's kind as a message names it: "a bitmap", "MIDI music", "an object of kind 'FONT'".
std::string kind_name(std::uint32_t kind);

// One object as the walk finds it: its name, kind and contents, read in order from `stream`
// (unpacked on the way when stored packed), or held whole once read.
struct Found {
    std::int32_t number;               // its place in the file, from 0
    std::string name;                  // its last NAME property's bytes (at most 1001), "" for none
    std::uint32_t kind;
    std::size_t size;                  // of its contents, unpacked (or as the copy holds them)
    std::size_t stored_size;           // of its contents, unpacked, as the file stores them
    Stream *stream;                    // its contents, while the walk is at it
    const unsigned char *contents;     // its contents held whole: in the file's bytes, or in `held`
    std::vector<unsigned char> held;
    std::vector<unsigned char> copy;   // as the copy holds it: a tune, the palette, a patch whose loops were unrolled
    ParsedPicture picture;
    ParsedSound sound;
};

// Reads the rest of an object's contents whole: in place in a file stored plain, or into
// `held`; `contents` then points at them. False when they end first.
bool hold_contents(Found &found);

// Checks one object's contents for what it is; objects after the game's own (`want` null) have
// no size to meet, and nothing of them is kept. What the copy holds of a game's object is parsed
// into `found`: a picture's kept area, the palette, the sound, a tune written afresh.
std::string check_contents(const std::string &label, const Resource *want, Found &found);

// ASCII letters compared without regard to case; every other byte as it is.
bool same_name(const std::string &a, const char *b);

// What one kind of datafile asks of its objects: how many it must hold, what each is called in a
// message, what object n must be, which objects the copy may need, and a kind of which it must
// hold at least one (0 for none).
struct FileRules {
    std::int32_t objects_needed;
    std::string (*object_label)(std::int32_t n);
    std::string (*check_object)(const std::string &label, std::int32_t n, Found &found);
    bool (*kept)(std::int32_t n, const Found &found);
    std::uint32_t kind_needed;
    const char *without_kind;   // what is wrong with a file that holds none of it
    // The file's bytes, if read by read_resource_file: the walk lets go of the pages it has
    // passed, so that a file of many small objects is never all resident.
    const FileBytes *source = nullptr;
};

// The magic number, then the objects: stored as they are ("slh.") or the whole file packed as
// one stream after the magic number ("slh!"), unpacked as it is walked.
std::string walk_file(const unsigned char *bytes, std::size_t size, const FileRules &rules,
                      std::vector<Found> &kept);

// The copy: one fixed form, unpacked, each object with its NAME property alone.
void start_copy(CopyOut &out, std::size_t objects);

// One object of the copy: its NAME property alone, then its kind and its contents, stored unpacked.
void copy_object(CopyOut &out, const std::string &name, std::uint32_t kind, const unsigned char *contents,
                 std::size_t size);
