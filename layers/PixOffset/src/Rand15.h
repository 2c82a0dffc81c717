#pragma once
// The random source of the vacancies: uniform draws of 0..32767.
//
// The linear congruential generator of the C standard's sample rand():
// state' = state * 1103515245 + 12345, and a draw is bits 16..30 of the state.
// It is ours, so draws are the same on every platform and C library, and each
// model carries its own seed instead of sharing a process-wide generator.
#include <cstdint>

namespace PixOffset {

class CRand15 {
public:
    explicit CRand15(uint32_t seed) : m_nState(seed) {}
    int Next() {
        m_nState = m_nState * 1103515245u + 12345u;
        return int((m_nState >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_nState;
};

// The state a model's generator starts from for one slice: its seed mixed with
// the slice number, so a slice always gets the same vacancies whatever order
// or thread the slices are processed in, and neighbouring slices differ.
inline uint32_t SliceSeed(uint32_t seed, int slice) {
    uint32_t x = seed ^ (uint32_t(slice) * 0x9E3779B9u);
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

} // namespace PixOffset
