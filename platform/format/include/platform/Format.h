#pragma once
// printf-style formatting of text that is stored in files or sent to peers,
// byte for byte as the classic 32-bit C runtimes wrote it: exponents of
// %e, %E, %g and %G have at least three digits (1.500000000E+001) and %ld
// prints a 32-bit value. Numbers use the C locale whatever the process locale.
// Thread rule: any thread.
#include <cstdarg>
#include <string>

namespace platform::format {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

} // namespace platform::format
