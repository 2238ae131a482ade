// patch_file.h -- an instrument set on disk, read and checked as the game reads and checks the one
// it finds, for the tests and the fuzzers: "" when it passes, otherwise why not.
#pragma once

#include <string>

#include "datafile/datafile.h"

inline std::string check_patch_file(const char *path)
{
    FileBytes bytes;
    const std::string problem = read_resource_file(path, bytes);
    return problem.empty() ? check_patch_set(bytes.data(), bytes.size()) : problem;
}
