// landing_sound.cpp -- the thud a piece makes when it lands (SND_LAND).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "assets.h"

static constexpr double PI = 3.14159265358979323846;

// 0.18 s: a low tone falling from 130 to 55 Hz with a fast decay, a knock an octave up that
// dies sooner, and 4 ms of filtered noise as the contact click. Peak at half of full scale,
// so it sits under the music without clipping the mix.
std::vector<std::int16_t> make_landing_sound()
{
    const int count = LANDING_RATE * 18 / 100;
    std::vector<double> wave(std::size_t(count), 0.0);
    double phase = 0, noise = 0, peak = 0;
    std::uint32_t seed = 0x1234567u;
    for (int i = 0; i < count; i++) {
        const double t = double(i) / LANDING_RATE;
        const double freq = 55 + 75 * std::exp(-t / 0.03);
        phase += 2 * PI * freq / LANDING_RATE;
        seed = seed * 1664525u + 1013904223u;
        noise += 0.35 * ((seed >> 8) / double(1 << 24) * 2 - 1 - noise);
        const double attack = std::min(1.0, t / 0.0015);
        const double release = std::min(1.0, (count - 1 - i) / (0.01 * LANDING_RATE));
        const double body = std::sin(phase) * std::exp(-t / 0.045) + 0.3 * std::sin(2 * phase) * std::exp(-t / 0.02);
        wave[std::size_t(i)] = (body + 0.9 * noise * std::exp(-t / 0.004)) * attack * release;
        peak = std::max(peak, std::fabs(wave[std::size_t(i)]));
    }
    std::vector<std::int16_t> samples;
    for (const double v : wave)
        samples.push_back(std::int16_t(std::lround(v / peak * 0.5 * 32767)));
    return samples;
}
