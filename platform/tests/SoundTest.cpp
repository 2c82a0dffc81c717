/*
 * Tests tone generation by decoding the WAV bytes it returns, and file playing by putting a
 * recording script in the player's place. The first test reads header fields at fixed offsets and
 * measures pitch by counting zero crossings. The second names the script in an environment
 * variable, which is state of the whole process, and compares the arguments the script wrote down
 * with the expected ones.
 */
#include "platform/Sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sound_test {

namespace fs = std::filesystem;
using platform::sound::Tone;

namespace {

// Little-endian: the highest byte is taken first and shifted up, so the bytes 40 1F give 0x1F40 =
// 8000.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + i];
    return v;
}

// Rising zero crossings of the samples [from, to): one per period of a sine.
int RisingCrossings(const std::vector<uint8_t>& wav, size_t from, size_t to) {
    int count = 0;
    // Starting from 0 means a tone's own first rise is not counted, so 200 whole periods can give
    // 199; hence the tolerance of 1 in the test.
    int16_t last = 0;
    for (size_t i = from; i < to; ++i) {
        const int16_t s = int16_t(Le(wav, 44 + 2 * i, 2));
        if (last < 0 && s >= 0)
            ++count;
        last = s;
    }
    return count;
}

} // namespace

TEST(SoundTest, ToneWavHoldsEachToneForItsTimeAtItsPitch) {
    const std::vector<Tone> tones{{1000, 200}, {0, 100}, {750, 600}};
    const int rate = 8000;
    const auto wav = platform::sound::ToneWav(tones, rate);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le(wav, 22, 2), 1u);             // mono
    EXPECT_EQ(Le(wav, 24, 4), uint32_t(rate)); // sample rate
    EXPECT_EQ(Le(wav, 34, 2), 16u);            // bits
    const size_t samples = Le(wav, 40, 4) / 2;
    // 200 + 100 + 600 ms at 8000 samples a second is 7200 samples; the tones meet at samples 1600
    // and 2400.
    ASSERT_EQ(samples, size_t(rate) * 900 / 1000);
    EXPECT_EQ(Le(wav, 4, 4), wav.size() - 8);
    // 1000 Hz for 0.2 s is 200 periods; silence has none; 750 Hz for 0.6 s 450.
    EXPECT_NEAR(RisingCrossings(wav, 0, 1600), 200, 1);
    EXPECT_EQ(RisingCrossings(wav, 1601, 2400), 0);
    EXPECT_NEAR(RisingCrossings(wav, 2400, samples), 450, 1);
}

// The file reaches the player as one argument, whatever characters its name
// holds: no shell ever sees it.
TEST(SoundTest, PlayerGetsTheFileAsOneArgument) {
    const fs::path dir = fs::temp_directory_path() / ("sound_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path script = dir / "player";
    const fs::path seen = dir / "seen";
    {
        std::ofstream s(script);
        // The script writes to a side file and renames it, so the wait loop below never finds a
        // half-written result.
        s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << seen.string() << ".part'\nmv '"
          << seen.string() << ".part' '" << seen.string() << "'\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const fs::path wave = dir / "a b;$(touch x).wav";
    std::ofstream(wave) << "RIFF";
    ::setenv("VARNO_SOUND_PLAYER", (script.string() + " --flag").c_str(), 1);
    EXPECT_FALSE(platform::sound::PlayFile((dir / "missing.wav").string()));
    ASSERT_TRUE(platform::sound::PlayFile(wave.string()));
    // The player runs as its own process, so its output is awaited for up to 500 times 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(seen); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(seen);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "2\n--flag\n" + wave.string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "x"));
    ::setenv("VARNO_SOUND_PLAYER", "", 1);
    EXPECT_TRUE(platform::sound::PlayerCommand().empty());
    EXPECT_FALSE(platform::sound::PlayTones({{1000, 10}}));
    ::unsetenv("VARNO_SOUND_PLAYER");
    fs::remove_all(dir);
}

} // namespace sound_test
