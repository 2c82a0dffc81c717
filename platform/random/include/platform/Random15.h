#pragma once
// Uniform draws of 0..32767 from a seedable generator that each user owns.
//
// The recurrence is the linear congruential one of the classic 32-bit C
// runtimes: state' = state * 214013 + 2531011 (mod 2^32), a draw being bits
// 16..30 of the new state, starting from state 1 when not seeded. An unseeded
// generator so draws the very sequence that a never-seeded process
// generator of those runtimes drew, and the draws are the same on every machine
// and C library (glibc's rand differs). Each object that needs draws owns one:
// no process-wide sequence, so threads neither share nor disturb each other's
// draws.
//
// Thread rule: one thread at a time; a plain value, cheap to copy.
#include <cstdint>

namespace platform::random {

class Random15 {
public:
    static constexpr uint32_t kDefaultSeed = 1;
    static constexpr int kMax = 32767;

    constexpr explicit Random15(uint32_t seed = kDefaultSeed) : m_nState(seed) {}

    constexpr void Seed(uint32_t seed) { m_nState = seed; }
    constexpr uint32_t State() const { return m_nState; }

    // The next draw, 0 to kMax inclusive.
    constexpr int Next() {
        m_nState = m_nState * 214013u + 2531011u;
        return int((m_nState >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_nState;
};

// A seed derived from a base seed and a few numbers (a layer, a name's hash),
// so work split by those numbers draws the same values whatever order or
// thread it runs on. A fixed bijective mix of the inputs; not for security.
constexpr uint32_t MixSeed(uint32_t seed, uint32_t a, uint32_t b = 0) {
    uint32_t x = seed ^ (a * 0x9E3779B9u) ^ (b * 0x85EBCA77u);
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

} // namespace platform::random
