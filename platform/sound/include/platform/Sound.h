#pragma once
// Sounds of the station: a sound file or a tune of plain tones, played by the
// desktop's player program (a sound server's or ALSA's), or not at all when
// the computer has none. The player runs as a child process with the file as
// its one argument, never through a shell; nothing waits for it to finish.
//
// Thread rule: any thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::sound {

struct Tone {
    int hz = 0; // 0: silence
    int ms = 0;
};

// A mono 16-bit PCM WAV file image of the tones one after another, each a
// sine of its pitch at half the full scale.
std::vector<uint8_t> ToneWav(std::span<const Tone> tones, int sampleRate = 22050);

// The player: the program named by VARNO_SOUND_PLAYER (its words are the
// program and its first arguments, split at blanks), else "paplay" or
// "aplay -q" when found on the PATH; empty when there is none.
std::vector<std::string> PlayerCommand();

// Starts the player on the file; false when there is no player, the file is
// missing or the player cannot be started.
bool PlayFile(const std::string& path);

// Plays the tones through a temporary WAV file, removed once the player ends.
bool PlayTones(std::vector<Tone> tones);

} // namespace platform::sound
