// wav.cpp -- sound samples as a RIFF WAVE file, the form dat takes the landing sound (SND_LAND)
// from: one channel of signed 16-bit PCM, little-endian throughout.
#include <cstdint>
#include <vector>

#include "assets.h"

std::vector<std::uint8_t> wav_file_bytes(const std::vector<std::int16_t> &samples, int rate)
{
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    auto le = [&out](std::uint32_t v, int n) {
        for (int k = 0; k < n; k++)
            out.push_back(std::uint8_t(v >> (8 * k)));
    };
    const std::uint32_t data_size = std::uint32_t(samples.size() * 2);
    le(36 + data_size, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(16, 4);
    le(1, 2);          // PCM
    le(1, 2);          // mono
    le(rate, 4);
    le(rate * 2, 4);   // bytes a second
    le(2, 2);          // bytes a frame
    le(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    le(data_size, 4);
    for (const std::int16_t s : samples)
        le(std::uint16_t(s), 2);
    return out;
}
