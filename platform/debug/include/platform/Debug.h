#pragma once
// Diagnostic lines for developers. Thread rule: any thread.

namespace platform::debug {

// True when the environment variable VARNO_DEBUG is set (read once).
bool IsEnabled();

// Writes a printf-style line to standard error when IsEnabled(); the caller's
// text keeps its own line ends. Never fails, never throws.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform::debug
