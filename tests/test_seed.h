// test_seed.h -- the seed of a test that draws random cases: BRIKOVANE_SEED from the
// environment when it is set, so that a failure replays, else `fallback`. The seed is printed
// with the name of the test that uses it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline unsigned test_seed(const char *what, unsigned fallback)
{
    const char *given = std::getenv("BRIKOVANE_SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : fallback;
    std::printf("%s: seed %u (replay with BRIKOVANE_SEED=%u)\n", what, seed, seed);
    std::fflush(stdout);
    return seed;
}
