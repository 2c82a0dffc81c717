#pragma once
// Job numbers from a persisted counter: every number is handed out once,
// also across restarts and crashes, because the counter file is replaced
// (atomically) with a limit above a number before that number is used. Numbers are positive 32-bit
// values; after the largest the counter starts again at 1, passing over numbers still in use.
// Thread rule: one thread at a time (the server's main thread).
#include "jq/jqExport.h"

#include <cstdint>
#include <functional>
#include <string>

namespace jq {

class JQ_API CJobNumbers {
public:
    // `path`: the counter file ("jobnumber.cfg" in the data folder).
    explicit CJobNumbers(std::string path);

    // Reads the counter; a missing or damaged file starts from `atLeast`.
    void Load(int32_t atLeast);
    // Makes sure later numbers lie above `number` (numbers found in the
    // queue files at start-up).
    void Reserve(int32_t number);
    // The next number; 0 when the counter file cannot be written (nothing may
    // then be numbered, or a later start could hand the number out again).
    // `inUse` tells numbers to pass over after a wrap.
    int32_t Next(const std::function<bool(int32_t)>& inUse = {});
    int32_t Peek() const { return m_nNext; }
    const std::string& Error() const { return m_sError; }

private:
    std::string m_sPath;
    int32_t m_nNext = 1;
    // Numbers in [m_nBlockStart, m_nBlockEnd) are covered by the file.
    int32_t m_nBlockStart = 0;
    int32_t m_nBlockEnd = 0;
    std::string m_sError;
};

} // namespace jq
