#pragma once
// The random source of one model's layer passes: uniform draws of 0..32767.
//
// The generator the layer passes were tuned with is a linear congruential one,
// state' = state * 214013 + 2531011, a draw being bits 16..30 of the state.
// Each slice manager carries its own, so models sliced at once on different
// threads neither share nor disturb one another's draws, and a model seeded
// the same way draws the same numbers on every machine and C library.
//
// Thread rule: one thread at a time (its manager's).
#include <cstdint>

class CModelRandom {
public:
    static constexpr uint32_t kDefaultSeed = 1;
    static constexpr int kMax = 32767;

    explicit CModelRandom(uint32_t seed = kDefaultSeed) : m_nState(seed) {}

    void Seed(uint32_t seed) { m_nState = seed; }
    int Next() {
        m_nState = m_nState * 214013u + 2531011u;
        return int((m_nState >> 16) & 0x7FFFu);
    }

private:
    uint32_t m_nState;
};
