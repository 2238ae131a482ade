// landing_sound.cpp -- the thud a piece makes when it lands (SND_LAND).
// The game plays it centred at full volume over the game tune, where the library's mixer gives
// it half of full scale on each channel. What a player hears on small speakers is the knock: a
// short pitched tap around 1 kHz, above the tune's bass and kick and in a band where the tune is
// quiet; a low body under it adds weight where the speakers can play it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "assets.h"

static constexpr double PI = 3.14159265358979323846;

std::vector<std::int16_t> make_landing_sound()
{
    const int count = LANDING_RATE * 25 / 100;   // 0.25 s
    std::vector<double> wave(std::size_t(count), 0.0);
    double body_phase = 0, knock_phase = 0, peak = 0;
    std::uint32_t seed = 0x1234567u;
    double previous = 0;
    for (int i = 0; i < count; i++) {
        const double t = double(i) / LANDING_RATE;
        // Body: a low tone falling from 150 to 65 Hz, gone within a tenth of a second.
        body_phase += 2 * PI * (65 + 85 * std::exp(-t / 0.025)) / LANDING_RATE;
        const double body = std::sin(body_phase) * std::exp(-t / 0.05);
        // Knock: a struck wooden block, its pitch settling from 1150 to 1000 Hz, with a
        // shorter partial at 1.6 times the pitch.
        knock_phase += 2 * PI * (1000 + 150 * std::exp(-t / 0.01)) / LANDING_RATE;
        const double knock = std::sin(knock_phase) * std::exp(-t / 0.07) +
                             0.25 * std::sin(1.6 * knock_phase) * std::exp(-t / 0.015);
        // Contact: 2 ms of noise with the lows taken out, the click of the first touch.
        seed = seed * 1664525u + 1013904223u;
        const double white = (seed >> 8) / double(1 << 24) * 2 - 1;
        const double click = 0.15 * (white - previous) * std::exp(-t / 0.002);
        previous = white;
        const double attack = std::min(1.0, t / 0.001);
        const double release = std::min(1.0, (count - 1 - i) / (0.02 * LANDING_RATE));
        wave[std::size_t(i)] = (0.4 * body + knock + click) * attack * release;
        peak = std::max(peak, std::fabs(wave[std::size_t(i)]));
    }
    // At 0.6 of full scale the mixer puts it at -10.5 dBFS on each channel: a thud on the game
    // tune's loudest moment still leaves the mix below full scale.
    std::vector<std::int16_t> samples;
    for (const double v : wave)
        samples.push_back(std::int16_t(std::lround(v / peak * 0.6 * 32767)));
    return samples;
}
