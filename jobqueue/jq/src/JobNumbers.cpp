#include "jq/JobNumbers.h"

#include "jq/QueueFile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace jq {

namespace {
constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
constexpr int32_t kBlock = 64;
} // namespace

CJobNumbers::CJobNumbers(std::string path) : m_sPath(std::move(path)) {}

void CJobNumbers::Load(int32_t atLeast) {
    m_nNext = atLeast > 0 ? atLeast : 1;
    std::ifstream in(m_sPath);
    long long stored = 0;
    std::string word;
    // "next N": a damaged file falls back on the numbers found in the queue
    // files, which the caller reserves next.
    if (in >> word >> stored && word == "next" && stored > 0 && stored <= kLargest &&
        stored > m_nNext)
        m_nNext = static_cast<int32_t>(stored);
}

void CJobNumbers::Reserve(int32_t number) {
    if (number >= m_nNext)
        m_nNext = number == kLargest ? 1 : number + 1;
}

int32_t CJobNumbers::Next(const std::function<bool(int32_t)>& inUse) {
    int32_t number = m_nNext;
    // After a wrap, pass over numbers that jobs still hold (bounded: the
    // queue and history hold far fewer jobs than numbers).
    for (int tries = 0; inUse && inUse(number) && tries < 1000000; ++tries)
        number = number == kLargest ? 1 : number + 1;
    const int32_t following = number == kLargest ? 1 : number + 1;
    // The file names the first number not yet handed out; it is written a
    // block ahead, so most numbers cost no write. A restart skips what is
    // left of the block: numbers stay unique, not dense.
    if (number < m_nBlockStart || number >= m_nBlockEnd) {
        const int64_t end = int64_t(number) + kBlock;
        // Past the largest number the file names 1: the count starts again.
        const int64_t stored = end > kLargest ? 1 : end;
        const std::string text = "next " + std::to_string(stored) + "\n";
        if (!WriteFileAtomic(m_sPath, std::vector<uint8_t>(text.begin(), text.end()), &m_sError,
                             false))
            return 0;
        m_nBlockStart = number;
        m_nBlockEnd = static_cast<int32_t>(std::min<int64_t>(end, kLargest));
    }
    m_nNext = following;
    return number;
}

} // namespace jq
