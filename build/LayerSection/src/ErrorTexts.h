#pragma once
// The engine's message texts, by their string-table numbers.
#include <string>

// The text of message `id`, or an empty string for an unknown number.
const char* EngineMessage(int id);

// The sound the station plays when a job needs the operator's attention.
inline constexpr const char* kSoundMessage = "JQ General message.WAV";
