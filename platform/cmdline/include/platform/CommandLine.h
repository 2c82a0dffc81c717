#pragma once
// What every program of the system does alike on its command line: "--help"
// (or "-h") prints the usage on stdout and exits 0; a wrong command line
// prints the usage on stderr and exits 2; numbers are read whole and checked
// against their range, so "--port 99999" or "--mode x" is refused rather than
// read as another value. Thread rule: any thread.
#include <cstdint>
#include <initializer_list>
#include <string>

namespace platform::cmdline {

// The exit code of a wrong command line.
constexpr int kUsageExit = 2;

// True when an argument before a lone "--" is "--help" or "-h".
bool AsksForHelp(int argc, char** argv);

// Prints the usage text (which ends with its own newline): on stdout when it
// was asked for, returning 0, else on stderr, returning wrongExit (a program
// whose callers know another code for a wrong command line keeps it).
int ShowUsage(const char* usage, bool asked = false, int wrongExit = kUsageExit);

// A whole decimal integer within [lo, hi]; false (value untouched) for an
// empty text, trailing characters or a value outside the range.
bool ParseInt(const char* text, long long lo, long long hi, int& value);
bool ParseInt64(const char* text, long long lo, long long hi, long long& value);

// A TCP port, 0-65535 (0: the system picks a free one).
bool ParsePort(const char* text, int& port);

// A whole decimal number (no "nan" or "inf") within [lo, hi].
bool ParseNumber(const char* text, double lo, double hi, double& value);

// One of the words of a list: its index, or -1.
int ParseChoice(const std::string& text, std::initializer_list<const char*> words);

} // namespace platform::cmdline
