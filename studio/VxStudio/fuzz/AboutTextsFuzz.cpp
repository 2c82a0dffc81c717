// Any bytes as a package's copyright file: a notice or nothing, never a
// crash or an overrun, and never more lines than the limit; as the
// materials patch file: at most five lines of at most 1024 characters.
#include "VxStudio/AboutTexts.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string notice =
        NoticeOfCopyrightText(std::string(reinterpret_cast<const char*>(data), size));
    if (std::size_t(std::count(notice.begin(), notice.end(), '\n')) > kMaxNoticeLines)
        __builtin_trap();
    const std::vector<std::string> lines =
        PatchInfoLines(std::string(reinterpret_cast<const char*>(data), size));
    if (lines.size() > 5)
        __builtin_trap();
    for (const std::string& line : lines)
        if (line.size() > 1024)
            __builtin_trap();
    return 0;
}
