#pragma once
// A list filled once at a known size, stored in one block or, past ten million
// elements, in 101 blocks of a hundredth each, so no single allocation grows
// with the whole list. Allocation failures throw std::bad_alloc.
// Thread rule: one thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

template <typename T> class SlowArray {
public:
    static constexpr int64_t kSingleBlockLimit = 10000000;
    static constexpr int kBlockCount = 101;

    explicit SlowArray(int64_t capacity) : m_nCapacity(capacity > 0 ? capacity : 0) {
        if (m_nCapacity <= kSingleBlockLimit) {
            m_nBlockSize = m_nCapacity > 0 ? m_nCapacity : 1;
            m_Blocks.push_back(std::make_unique<T[]>(m_nBlockSize));
        } else {
            m_nBlockSize = m_nCapacity / 100;
            for (int i = 0; i < kBlockCount; ++i)
                m_Blocks.push_back(std::make_unique<T[]>(m_nBlockSize));
        }
    }

    // Appending past the capacity is refused.
    void Append(const T& value) {
        if (m_nCount >= m_nCapacity)
            return;
        m_Blocks[m_nCount / m_nBlockSize][m_nCount % m_nBlockSize] = value;
        ++m_nCount;
    }
    const T& operator[](int64_t i) const { return m_Blocks[i / m_nBlockSize][i % m_nBlockSize]; }
    int64_t Count() const { return m_nCount; }
    int64_t Capacity() const { return m_nCapacity; }

private:
    int64_t m_nCount = 0;
    int64_t m_nCapacity;
    int64_t m_nBlockSize = 1;
    std::vector<std::unique_ptr<T[]>> m_Blocks;
};
