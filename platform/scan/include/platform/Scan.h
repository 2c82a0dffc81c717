#pragma once
// scanf-style reading of text taken from files and peers in the C locale,
// whatever the process locale (a decimal point, never a comma).
// Thread rule: any thread.
#include <cstdarg>

namespace platform::scan {

// As sscanf: the number of conversions assigned, or -1 when the input ends
// before the first one. Note that %ld stores a 64-bit long here; use %d for
// 32-bit fields.
int Scan(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int ScanV(const char* text, const char* format, va_list args);

} // namespace platform::scan
