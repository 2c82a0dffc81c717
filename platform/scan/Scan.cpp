/*
 * Scans formatted values from text with the calling thread switched to the C locale, so decimal
 * points parse the same whatever the process locale.
 */
#include "platform/Scan.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace platform::scan {
namespace {

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

} // namespace

int ScanV(const char* text, const char* format, va_list args) {
    if (!text || !format)
        return -1;
    const locale_t old = uselocale(CLocale());
    const int n = std::vsscanf(text, format, args);
    // Put back before returning, because uselocale affects the thread's later calls too.
    uselocale(old);
    return n;
}

int Scan(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = ScanV(text, format, args);
    va_end(args);
    return n;
}

} // namespace platform::scan
