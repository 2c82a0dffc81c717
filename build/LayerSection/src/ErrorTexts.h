#pragma once
// The engine's message texts, by their string-table numbers.
#include <string>

// The text of message `id`, or an empty string for an unknown number.
const char* EngineMessage(int id);
