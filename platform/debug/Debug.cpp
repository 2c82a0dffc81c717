/*
 * Prints diagnostics only when an environment variable existed at the first check; its value is
 * irrelevant, so VARNO_DEBUG=0 also turns them on.
 */
#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace platform::debug {

bool IsEnabled() {
    static const bool enabled = std::getenv("VARNO_DEBUG") != nullptr;
    return enabled;
}

void Print(const char* format, ...) {
    if (!IsEnabled())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace platform::debug
