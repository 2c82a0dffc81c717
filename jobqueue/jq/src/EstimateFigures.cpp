/*
 * Turns a set of estimate figures into a block of 37 little-endian 32-bit words and back. Bytes
 * collects the words in a fixed order and then splits them into bytes; FromBytes reads them in the
 * same order through Reader and hands out a result only if the size, the channel count and the
 * weights pass. A field added on one side needs the same place on the other, and a new kWords.
 */
#include "jq/EstimateFigures.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// With eight values in each weight array: 1 for the channels, 3 x (8 + 1) for the weights, 9 for
// the rest, two of which are 64-bit times.
constexpr std::size_t kWords = 37;

void Put(std::vector<uint32_t>& w, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    w.push_back(bits);
}

// Low half first: 0x100000002 becomes the words 2 and 1.
void Put(std::vector<uint32_t>& w, int64_t v) {
    w.push_back(uint32_t(uint64_t(v)));
    w.push_back(uint32_t(uint64_t(v) >> 32));
}

class Reader {
public:
    explicit Reader(const std::string& bytes) : m_Bytes(bytes) {}
    // Does no bounds check: the caller must have checked the length, as FromBytes does.
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(m_Bytes[m_nAt + std::size_t(i)])) << (8 * i);
        m_nAt += 4;
        return v;
    }
    int32_t Int() { return int32_t(Word()); }
    int64_t Long() {
        // Read in a statement of its own, since C++ does not fix which operand of | is evaluated
        // first and the halves could change places.
        const uint64_t low = Word();
        return int64_t(low | uint64_t(Word()) << 32);
    }
    // A weight: a finite number not below 0.
    bool Weight(float& out) {
        const uint32_t bits = Word();
        std::memcpy(&out, &bits, sizeof out);
        return std::isfinite(out) && out >= 0;
    }

private:
    const std::string& m_Bytes;
    std::size_t m_nAt = 0;
};

} // namespace

std::string CEstimateFigures::Bytes() const {
    std::vector<uint32_t> w;
    w.push_back(uint32_t(channels));
    for (float f : tankMg)
        Put(w, f);
    Put(w, supportTankMg);
    for (float f : consumedMg)
        Put(w, f);
    Put(w, supportConsumedMg);
    for (float f : estimateMg)
        Put(w, f);
    Put(w, supportEstimateMg);
    w.push_back(uint32_t(endFlags));
    w.push_back(extraMaterials ? 1u : 0u);
    Put(w, readyTime);
    Put(w, endTimeS);
    w.push_back(uint32_t(jobStatus));
    w.push_back(uint32_t(weightReminderG));
    w.push_back(tankStatusUnavailable ? 1u : 0u);
    std::string bytes;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(uint8_t(v >> (8 * i))));
    return bytes;
}

bool CEstimateFigures::FromBytes(const std::string& bytes, CEstimateFigures& out) {
    if (bytes.size() != kWords * 4)
        return false;
    Reader r(bytes);
    CEstimateFigures f;
    f.channels = r.Int();
    bool ok = f.channels >= 1 && f.channels <= kChannels;
    // The read stands left of && so that it still happens after a failed check, and the words that
    // follow keep their places.
    for (float& v : f.tankMg)
        ok = r.Weight(v) && ok;
    ok = r.Weight(f.supportTankMg) && ok;
    for (float& v : f.consumedMg)
        ok = r.Weight(v) && ok;
    ok = r.Weight(f.supportConsumedMg) && ok;
    for (float& v : f.estimateMg)
        ok = r.Weight(v) && ok;
    ok = r.Weight(f.supportEstimateMg) && ok;
    // Keeps the lowest three bits: 13 becomes 5.
    f.endFlags = r.Int() & 7;
    f.extraMaterials = r.Word() != 0;
    f.readyTime = r.Long();
    f.endTimeS = r.Long();
    f.jobStatus = r.Int();
    f.weightReminderG = r.Int();
    f.tankStatusUnavailable = r.Word() != 0;
    if (!ok)
        return false;
    // Assigned last, so a refused block leaves the caller's figures as they were.
    out = f;
    return true;
}
