// sound_test.cpp -- the levels a player hears, through the real path: the built game, its
// software synthesiser with the built patches.dat, ALSA's default device into a FIFO that the
// test drains at a sound card's pace, and sox to measure. Every tune is heard over a whole loop
// and the landing thud over the game tune: no channel goes above -1 dBFS, no sample clips, and
// each thud stands 6 dB above the tune in the band of its knock, which small speakers play.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <allegro.h>

#include "e2e.h"
#include "resources/resources.h"

namespace {

// Loop lengths of the three tunes, in seconds: bars x 4 beats / beats a minute.
constexpr double TITLE_LOOP = 16 * 4 * 60.0 / 100;      // 38.4
constexpr double GAME_LOOP = 24 * 4 * 60.0 / 140;       // 41.1
constexpr double GAME_OVER_LOOP = 8 * 4 * 60.0 / 66;    // 29.1
// A landing is looked for in the capture between what the game had written when the test last
// looked at the screen and what it had written when the HUD showed the landing. The library
// mixes at most its ALSA buffer, 100 ms, ahead of what it writes (src/unix/alsa9.c), and the
// thud lasts 0.25 s; the thud itself is then found in the sound, so that its level and the
// tune's are measured where they are, however slowly the test looked at the screen.
constexpr double MIX_AHEAD = 0.3;
constexpr double THUD_LENGTH = 0.25;
// The knock of a landing: the octave around its pitch of 1 kHz, where laptop and phone
// speakers play well.
constexpr int KNOCK_LOW_HZ = 700, KNOCK_HIGH_HZ = 1400;
constexpr char KNOCK_BAND[] = "700-1400";

// Drains HOME/out.raw as a sound card would: 441 frames every 10 ms. Opened for reading and
// writing, the FIFO never reports an end when the game reopens its device.
struct SoundCard {
    int fd = -1;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::int16_t> samples;   // left, right, left, right...

    ~SoundCard() { close_fifo(); }

    bool open_fifo(const std::string &path)
    {
        fd = open(path.c_str(), O_RDWR);
        if (fd < 0)
            return false;
        reader = std::thread([this] { run(); });
        return true;
    }

    void run()
    {
        constexpr int FRAMES = FIFO_RATE / 100;
        std::vector<char> bytes;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            pollfd ready = {fd, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0)
                continue;
            char buffer[FRAMES * 4];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            bytes.insert(bytes.end(), buffer, buffer + got);
            std::lock_guard<std::mutex> hold(lock);
            for (std::size_t k = samples.size() * 2; k + 2 <= bytes.size(); k += 2)
                samples.push_back(std::int16_t(std::uint16_t(std::uint8_t(bytes[k])) |
                                               std::uint16_t(std::uint8_t(bytes[k + 1])) << 8));
        }
    }

    void close_fifo()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    // Seconds of sound read so far.
    double seconds()
    {
        std::lock_guard<std::mutex> hold(lock);
        return double(samples.size()) / 2 / FIFO_RATE;
    }

    // Seconds of sound the game has written so far: what was read, and what waits in the FIFO.
    double written()
    {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) != 0)
            waiting = 0;
        return seconds() + double(waiting) / 4 / FIFO_RATE;
    }

    std::vector<std::int16_t> stretch(double from, double to)
    {
        std::lock_guard<std::mutex> hold(lock);
        const std::size_t a = std::min(samples.size(), std::size_t(std::max(0.0, from) * FIFO_RATE) * 2);
        const std::size_t b = std::min(samples.size(), std::size_t(std::max(0.0, to) * FIFO_RATE) * 2);
        return std::vector<std::int16_t>(samples.begin() + long(a), samples.begin() + long(std::max(a, b)));
    }
};

// Runs sox on a stretch of sound with `effects` and returns its `stats` lines by name, one
// value a column: overall, left, right for stereo; one for mono.
std::map<std::string, std::vector<double>> sox_stats(const std::string &dir, const std::vector<std::int16_t> &sound,
                                                     const std::vector<std::string> &effects, int channels = 2,
                                                     int rate = FIFO_RATE)
{
    const std::string path = dir + "/stretch.raw";
    {
        std::FILE *out = std::fopen(path.c_str(), "wb");
        if (!out)
            return {};
        for (const std::int16_t s : sound) {
            const unsigned char le[2] = {static_cast<unsigned char>(s & 0xff), static_cast<unsigned char>((s >> 8) & 0xff)};
            std::fwrite(le, 1, 2, out);
        }
        std::fclose(out);
    }
    std::vector<std::string> args = {"sox", "-t", "raw", "-r", std::to_string(rate), "-e", "signed-integer",
                                     "-b", "16", "-c", std::to_string(channels), "-L", path, "-n"};
    args.insert(args.end(), effects.begin(), effects.end());
    args.push_back("stats");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        execvp("sox", argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);

    std::map<std::string, std::vector<double>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        for (const char *name : {"Pk lev dB", "RMS Pk dB", "RMS lev dB"}) {
            if (line.rfind(name, 0) != 0)
                continue;
            std::istringstream values(line.substr(std::string(name).size()));
            std::vector<double> &row = lines[name];
            for (double v; values >> v;)
                row.push_back(v);
        }
    }
    return lines;
}

// Samples at full scale on either side: where the mix was cut off.
int clipped(const std::vector<std::int16_t> &sound)
{
    return int(std::count_if(sound.begin(), sound.end(), [](std::int16_t s) { return s == 32767 || s == -32768; }));
}

// The sound in the knock's band, both channels averaged, one value a frame, filtered by sox
// in one pass so that every stretch of it is measured with the filter settled.
std::vector<double> knock_band(const std::string &dir, const std::vector<std::int16_t> &sound)
{
    const std::string in = dir + "/game.raw", out = dir + "/knock.raw";
    std::FILE *file = std::fopen(in.c_str(), "wb");
    if (!file)
        return {};
    for (const std::int16_t v : sound) {
        const unsigned char le[2] = {static_cast<unsigned char>(v & 0xff), static_cast<unsigned char>((v >> 8) & 0xff)};
        std::fwrite(le, 1, 2, file);
    }
    std::fclose(file);
    const std::string rate = std::to_string(FIFO_RATE);
    const pid_t child = fork();
    if (child == 0) {
        execlp("sox", "sox", "-t", "raw", "-r", rate.c_str(), "-e", "signed-integer", "-b", "16", "-c", "2", "-L",
               in.c_str(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-L", out.c_str(), "remix",
               "1v0.5,2v0.5", "sinc", KNOCK_BAND, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<double> band;
    file = std::fopen(out.c_str(), "rb");
    if (!file)
        return band;
    for (unsigned char le[2]; std::fread(le, 1, 2, file) == 2;)
        band.push_back(std::int16_t(std::uint16_t(le[0] | le[1] << 8)));
    std::fclose(file);
    return band;
}

// The loudest 50 ms of `band` between frames `from` and `to`, in dBFS (a full-scale sine at
// -3), looked at every 5 ms; -200 if the stretch is shorter than 50 ms.
double loudest_50ms(const std::vector<double> &band, std::size_t from, std::size_t to)
{
    const std::size_t window = FIFO_RATE / 20, step = FIFO_RATE / 200;
    to = std::min(to, band.size());
    double loudest = 0;
    for (std::size_t at = from; at + window <= to; at += step) {
        double sum = 0;
        for (std::size_t k = at; k < at + window; k++)
            sum += band[k] * band[k];
        loudest = std::max(loudest, sum / double(window));
    }
    return loudest > 0 ? 10 * std::log10(loudest / (32768.0 * 32768.0)) : -200;
}

// The landing thud of the built zumbla.dat as the mixer plays it: centred, at full volume, at
// FIFO_RATE, one channel; the mixer takes its samples between stored ones on a straight line.
std::vector<double> thud_at_capture_rate()
{
    std::vector<double> wave;
    DATAFILE *data = load_datafile(BUILD_DIR "/zumbla.dat");
    if (!data)
        return wave;
    const SAMPLE *thud = static_cast<SAMPLE *>(data[SND_LAND].dat);
    const auto *stored = static_cast<const unsigned short *>(thud->data);
    const double step = double(thud->freq) / FIFO_RATE;
    for (double at = 0; at + 1 < double(thud->len); at += step) {
        const auto k = std::size_t(at);
        const double a = stored[k] - 32768.0, b = stored[k + 1] - 32768.0;
        wave.push_back(a + (b - a) * (at - double(k)));
    }
    unload_datafile(data);
    return wave;
}

// A thud is where the sound, both channels mixed to one, matches the thud's first 20 ms with a
// normalised correlation of at least THUD_MATCH, and where the thud fitted there has the level
// the mixer gives a centred sample at full volume: half its scale on each channel.
constexpr double THUD_MATCH = 0.5;
constexpr double THUD_GAIN_LOW = 0.4, THUD_GAIN_HIGH = 0.6;

// The start of every thud in the sound from `from` to `to`, in seconds, found in the sound
// itself: looked for every 4 samples (a tenth of the knock's period), taken at the best match
// within half a thud, then sample by sample around it. Each thud found is taken out of the
// sound before the search goes on, so that a thud that starts while another still sounds (two
// pieces landing at the top of a full well) is found too, and a thud's own tail is not.
std::vector<double> find_thuds(SoundCard &card, double from, double to, const std::vector<double> &thud)
{
    const std::size_t length = FIFO_RATE / 50;
    std::vector<double> onsets;
    if (thud.size() < length)
        return onsets;
    double head_energy = 0, thud_energy = 0;
    for (std::size_t k = 0; k < thud.size(); k++)
        (k < length ? head_energy : thud_energy) += thud[k] * thud[k];
    thud_energy += head_energy;
    const std::vector<std::int16_t> sound = card.stretch(from, to);
    std::vector<double> mono;
    for (std::size_t k = 0; k + 1 < sound.size(); k += 2)
        mono.push_back((sound[k] + sound[k + 1]) / 2.0);
    const auto match = [&](std::size_t at) {
        if (at + length > mono.size())
            return 0.0;
        double sum = 0, energy = 0;
        for (std::size_t k = 0; k < length; k++) {
            sum += mono[at + k] * thud[k];
            energy += mono[at + k] * mono[at + k];
        }
        return energy > 0 ? sum / std::sqrt(energy * head_energy) : 0.0;
    };
    const std::size_t half_thud = std::size_t(THUD_LENGTH * FIFO_RATE / 2);
    for (std::size_t at = 0; at + length < mono.size(); at += 4) {
        if (match(at) < THUD_MATCH)
            continue;
        std::size_t best = at;
        for (std::size_t near = at; near < at + half_thud; near += 4)
            if (match(near) > match(best))
                best = near;
        const std::size_t coarse = best;
        for (std::size_t near = coarse > 4 ? coarse - 4 : 0; near <= coarse + 4; near++)
            if (match(near) > match(best))
                best = near;
        const std::size_t end = std::min(mono.size(), best + thud.size());
        double sum = 0;
        for (std::size_t k = best; k < end; k++)
            sum += mono[k] * thud[k - best];
        const double gain = sum / thud_energy;
        at = best;
        if (gain < THUD_GAIN_LOW || gain > THUD_GAIN_HIGH)
            continue;
        for (std::size_t k = best; k < end; k++)
            mono[k] -= gain * thud[k - best];
        onsets.push_back(from + double(best) / FIFO_RATE);
    }
    return onsets;
}

struct Stretch { const char *tune; double from, to; };

}

using sound = GameTest;

// The knock carries most of the thud: the band the landings are measured in is where its
// energy is, not a band picked to flatter it.
TEST_F(sound, the_thud_has_most_of_its_energy_in_the_knock_band)
{
    DATAFILE *data = load_datafile(BUILD_DIR "/zumbla.dat");
    ASSERT_NE(data, nullptr);
    const SAMPLE *thud = static_cast<SAMPLE *>(data[SND_LAND].dat);
    ASSERT_EQ(thud->bits, 16);
    std::vector<std::int16_t> sound;
    for (unsigned long k = 0; k < thud->len; k++)
        sound.push_back(std::int16_t(static_cast<const unsigned short *>(thud->data)[k] - 32768));
    const int rate = thud->freq;
    unload_datafile(data);

    const std::string dir = make_temp_dir("thud");
    // Padded, so that the band filter sees the whole of the short sound.
    const auto whole = sox_stats(dir, sound, {"pad", "0.5", "0.5"}, 1, rate);
    const auto knock = sox_stats(dir, sound, {"pad", "0.5", "0.5", "sinc", KNOCK_BAND}, 1, rate);
    ASSERT_TRUE(whole.count("RMS lev dB") && knock.count("RMS lev dB"));
    const double share = knock.at("RMS lev dB")[0] - whole.at("RMS lev dB")[0];
    std::printf("the thud's energy in %s Hz: %.1f dB of the whole\n", KNOCK_BAND, share);
    EXPECT_GE(share, -3.0) << "less than half of the thud's energy is in its knock";
}

TEST_F(sound, tunes_and_landings_stay_below_full_scale_and_the_landing_is_heard)
{
    Launch how;
    how.sound = Sound::TO_FIFO;
    ASSERT_NO_FATAL_FAILURE(launch(BUILD_DIR, how));
    SoundCard card;
    ASSERT_TRUE(card.open_fifo(game.home + "/out.raw"));

    // The title tune, a whole loop from its first second.
    ASSERT_TRUE(wait_until([&] { return shows_title(game); }, 30)) << keep_shot(game, "title");
    // What the game writes from now on is the title tune.
    const double title_from = card.written() + MIX_AHEAD;
    ASSERT_TRUE(wait_until([&] { return card.seconds() > title_from + TITLE_LOOP; }, TITLE_LOOP + 30))
        << "the sound device took " << card.seconds() << " s; stderr: " << stderr_of(game);

    // A game left to fill up, at the right wall until the pile there is 14 rows high and then
    // at the left, so that it lasts longer than a loop of its tune; every landing is seen on
    // the HUD as it is counted.
    ASSERT_NO_FATAL_FAILURE(start_playing(game));
    const double game_from = card.written() + MIX_AHEAD;
    // Each landing: what the game had written before it showed, and once it had.
    struct Landing { double before, after; };
    std::vector<Landing> landings;
    double written_before = card.written();
    key_down("Right");
    bool right_held = true;
    int blocks = 0;
    auto right_pile_is_high = [](const Shot &shot) {
        // Rows 6 to 10 lie below any piece that came in since the last landing.
        const std::vector<std::string> rows = well_rows(shot);
        for (int r = 6; r <= 10; r++)
            if (rows[r].find_first_not_of('.', 5) != std::string::npos)
                return true;
        return false;
    };
    const bool over = wait_until([&] {
        const double written_now = card.written();
        const Shot shot = grab(game);
        const double before = written_before;
        written_before = written_now;
        for (int more = 1; more <= 3; more++) {
            if (!shows_text(shot, 220, 420, "Blocks played: " + std::to_string(blocks + 4 * more)))
                continue;
            blocks += 4 * more;
            landings.insert(landings.end(), more, Landing{before, card.written()});
            if (right_held && right_pile_is_high(shot)) {
                key_up("Right");
                right_held = false;
            }
            break;
        }
        return shows_picture(shot, GAMEOVER_BMP);
    }, 240);
    if (right_held)
        key_up("Right");
    ASSERT_TRUE(over) << "no game over; " << keep_shot(game, "game-over");
    const double game_to = card.written();
    ASSERT_GT(game_to - game_from, GAME_LOOP) << "the game ended before its tune looped";
    ASSERT_GE(landings.size(), 8u);

    const double game_over_from = card.written() + MIX_AHEAD;
    ASSERT_TRUE(wait_until([&] { return card.seconds() > game_over_from + GAME_OVER_LOOP; }, GAME_OVER_LOOP + 30));
    card.close_fifo();

    const std::string dir = make_temp_dir("sound");
    const Stretch stretches[] = {
        {"title", title_from, title_from + TITLE_LOOP},
        {"game with landings", game_from, game_to},
        {"game over", game_over_from, game_over_from + GAME_OVER_LOOP},
    };
    for (const Stretch &s : stretches) {
        SCOPED_TRACE(s.tune);
        const std::vector<std::int16_t> sound = card.stretch(s.from, s.to);
        const auto stats = sox_stats(dir, sound, {});
        ASSERT_EQ(stats.count("Pk lev dB"), 1u) << "no figures from sox (is the package sox installed?)";
        const std::vector<double> &peak = stats.at("Pk lev dB");
        ASSERT_EQ(peak.size(), 3u);
        std::printf("%s: %.1f s, peak left %.2f dBFS, right %.2f dBFS, %d clipped samples\n", s.tune,
                    s.to - s.from, peak[1], peak[2], clipped(sound));
        EXPECT_LE(peak[1], -1.0) << "left channel";
        EXPECT_LE(peak[2], -1.0) << "right channel";
        EXPECT_EQ(clipped(sound), 0);
    }

    // Each landing's thud, found in the sound itself, against the game tune in every stretch
    // clear of thuds, in the knock's band: the thud's loudest 50 ms against the tune's loudest
    // 50 ms. The last landing's thud may come after the game-over picture.
    const double heard_to = game_to + 1;
    const std::vector<double> onsets = find_thuds(card, game_from, heard_to, thud_at_capture_rate());
    std::ostringstream found;
    for (const Landing &at : landings)
        found << " landing " << at.before << "-" << at.after << " s;";
    for (const double at : onsets)
        found << " thud " << at << " s;";
    ASSERT_EQ(onsets.size(), landings.size()) << "thuds in the sound, against landings the HUD counted:" << found.str();
    const std::vector<double> band = knock_band(dir, card.stretch(game_from, heard_to));
    ASSERT_FALSE(band.empty()) << "no sound through sox's band filter";
    const auto frame = [&](double seconds) { return std::size_t(std::max(0.0, seconds - game_from) * FIFO_RATE); };
    // Clear of thuds by 20 ms, which the band filter's ringing takes to fade.
    double tune = -200;
    for (std::size_t k = 0; k + 1 < onsets.size(); k++)
        tune = std::max(tune, loudest_50ms(band, frame(onsets[k] + THUD_LENGTH + 0.02), frame(onsets[k + 1] - 0.02)));
    double weakest = 0;
    for (const double at : onsets)
        weakest = std::min(weakest, loudest_50ms(band, frame(at), frame(at + THUD_LENGTH)));
    std::printf("%zu landings: weakest thud %.1f dBFS, game tune at most %.1f dBFS, in %d-%d Hz: margin %.1f dB\n",
                landings.size(), weakest, tune, KNOCK_LOW_HZ, KNOCK_HIGH_HZ, weakest - tune);
    EXPECT_GE(weakest - tune, 6.0) << "the thud is lost in the tune";
}
