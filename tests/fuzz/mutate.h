// mutate.h -- mutations that keep a datafile's structure, for the fuzzers' custom mutator.
// An input is read as the library reads it (objects, their properties, packed or not, the whole
// file packed or not), one field that the library or the game reads is changed (a tune's events,
// a picture's, sample's or palette's header, an instrument patch's headers, the instruments'
// index text, a property's length, an object's kind), and the file is written back whole, so
// that most mutated inputs reach past the first size check. Inputs that cannot be read as a
// datafile get libFuzzer's own byte mutations.
#pragma once

#include <cstddef>
#include <cstdint>

std::size_t mutate_datafile(std::uint8_t *data, std::size_t size, std::size_t max_size, unsigned seed);
