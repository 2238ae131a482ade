// sound_files.cpp -- the default sound device written into the game's HOME, and the WAV file it
// fills.
#include "sound_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "temp_folders.h"

// Prepares where the game's sound goes, then turns the recorded WAV bytes back into samples. An
// explicit sound_device overrides the Sound kind, and the plain file case copies a ready-made
// configuration. read_wav takes a fresh snapshot of the file on each call, so a test can poll it
// while the game is still writing.
void write_asoundrc(const std::string &home, const Launch &how)
{
    const std::string path = home + "/.asoundrc";
    if (how.sound_device.empty() && how.sound == Sound::TO_FILE) {
        copy_file(SOURCE_DIR "/tests/sound_to_file.asoundrc", path, 0644);
        return;
    }
    std::FILE *rc = std::fopen(path.c_str(), "w");
    if (!rc)
        return;
    if (!how.sound_device.empty()) {
        std::fprintf(rc, "pcm.!default %s\n", how.sound_device.c_str());
    } else if (how.sound == Sound::TO_FIFO) {
        // As the file device does, but raw frames at a fixed rate and layout.
        mkfifo((home + "/out.raw").c_str(), 0600);
        // The FIFO is made first because ALSA's file plugin would otherwise create an ordinary
        // file at that path.
        std::fprintf(rc,
                     "pcm.!default { type plug; slave { pcm { type file; slave.pcm \"null\"; "
                     "file \"%s/out.raw\"; format \"raw\" } format S16_LE; rate %d; channels 2 } }\n",
                     home.c_str(), FIFO_RATE);
    } else {
        std::fprintf(rc, "pcm.!default { type hw; card 99 }\n");
    }
    std::fclose(rc);
}

// Reads little-endian, last byte first: 44 AC 00 00 gives 0xAC44, 44100. The caller checks that
// the bytes exist.
static std::uint32_t le(const std::string &bytes, std::size_t at, int size)
{
    std::uint32_t v = 0;
    for (int k = size - 1; k >= 0; k--)
        v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

Wav read_wav(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav wav;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wav;
    // Stays 0 until a fmt chunk is read, so data that comes before one yields no samples.
    int bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = le(bytes, at + 4, 4);
        if (id == "fmt " && at + 24 <= bytes.size()) {
            wav.channels = int(le(bytes, at + 10, 2));
            wav.rate = int(le(bytes, at + 12, 4));
            bits = int(le(bytes, at + 22, 2));
        } else if (id == "data") {
            // The header counts the data only once the device is closed: take what is there.
            if (bits != 16)
                return wav;
            // An odd last byte, half a sample, is left out.
            for (std::size_t k = at + 8; k + 2 <= bytes.size(); k += 2)
                wav.samples.push_back(static_cast<std::int16_t>(le(bytes, k, 2)));
            return wav;
        }
        // Chunks are padded to even length: a size of 5 advances 14 bytes.
        at += 8 + size + (size & 1);
    }
    return wav;
}
