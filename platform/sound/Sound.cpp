/*
 * Turns tones into a WAV image in memory and hands sound files to an outside player process.
 * PlayTones builds the image with ToneWav, stores it in a temporary file and passes that to Spawn,
 * as PlayFile does with the caller's own file. Spawn asks PlayerCommand for the program, starts it
 * and leaves a detached thread to wait for its end. The functions share no state of their own; the
 * player is looked up in the environment on each call.
 */
#include "platform/Sound.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::sound {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    // Low half first, so the bytes come out little-endian as WAV wants them: 0x01020304 gives 04
    // 03 02 01.
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A byte at a time: g++ 12 takes a ranged insert into the reserved vector
// for an overflow (-Wstringop-overflow) once it is inlined.
void PutText(std::vector<uint8_t>& out, const char* text) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(text[i]));
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Starts the player with the file as its last argument; `then` runs on the
// waiting thread once the player has ended.
bool Spawn(const std::string& path, void (*then)(const std::string&)) {
    std::vector<std::string> words = PlayerCommand();
    if (words.empty())
        return false;
    words.push_back(path);
    std::vector<char*> argv;
    // The pointers are taken only after the last push_back: growing the vector could move the
    // strings and leave argv dangling.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Reaps the player so that no finished child lingers.
    std::thread([pid, path, then] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (then)
            then(path);
    }).detach();
    return true;
}

} // namespace

std::vector<uint8_t> ToneWav(std::span<const Tone> tones, int sampleRate) {
    std::vector<int16_t> samples;
    for (const Tone& t : tones) {
        // 64 bits, since 22050 Hz times 100000 ms already passes the int range. 500 ms at 22050 Hz
        // gives 11025 samples; a negative length counts as zero.
        const int64_t count = int64_t(sampleRate) * std::max(t.ms, 0) / 1000;
        for (int64_t i = 0; i < count; ++i) {
            const double phase = 2.0 * M_PI * t.hz * double(i) / sampleRate;
            samples.push_back(t.hz > 0 ? int16_t(std::lround(16383.0 * std::sin(phase))) : 0);
        }
    }
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutText(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    Put32(out, 36 + dataBytes);
    PutText(out, "WAVE");
    PutText(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1); // PCM
    Put16(out, 1); // mono
    Put32(out, uint32_t(sampleRate));
    Put32(out, uint32_t(sampleRate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutText(out, "data");
    Put32(out, dataBytes);
    for (int16_t s : samples)
        Put16(out, uint16_t(s));
    return out;
}

std::vector<std::string> PlayerCommand() {
    if (const char* chosen = std::getenv("VARNO_SOUND_PLAYER")) {
        std::vector<std::string> words;
        std::stringstream in(chosen);
        std::string word;
        while (in >> word)
            words.push_back(word);
        // A variable that is set but blank gives no words, which turns sound off instead of
        // falling back to the PATH.
        return words;
    }
    if (OnPath("paplay"))
        return {"paplay"};
    if (OnPath("aplay"))
        return {"aplay", "-q"};
    return {};
}

bool PlayFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    return Spawn(path, nullptr);
}

bool PlayTones(std::vector<Tone> tones) {
    if (PlayerCommand().empty())
        return false;
    std::error_code ec;
    std::string name = (std::filesystem::temp_directory_path(ec) / "varnoToneXXXXXX.wav").string();
    // The 4 keeps the ending .wav; the X's before it are replaced in name itself.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return false;
    const std::vector<uint8_t> wav = ToneWav(tones);
    std::size_t done = 0;
    while (done < wav.size()) {
        const ssize_t n = ::write(fd, wav.data() + done, wav.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    auto remove = [](const std::string& p) { ::unlink(p.c_str()); };
    // The file is removed by the waiting thread when Spawn succeeds, and here when the write fell
    // short or no player was started.
    if (done != wav.size() || !Spawn(name, remove)) {
        ::unlink(name.c_str());
        return false;
    }
    return true;
}

} // namespace platform::sound
