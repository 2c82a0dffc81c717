#pragma once
// Corners at the same position made one vertex, for the mesh readers. The
// corners are first spread over partitions by their hash so that each
// partition's table stays in the processor's cache (a million facets weld in
// a fraction of the time one big table takes), and read where they lie (a
// binary STL's bytes) rather than copied; vertices are numbered in the order
// of their first corner, as a one-by-one weld numbers them.
// Thread rule: any thread (no shared state).
#include "qxscene/QxPolygonList.h"

#include "ParallelTasks.h"
#include "qxscene/QxLargePages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qxscene {

namespace corner_weld {

// A corner's key: its coordinates' bit patterns, -0 read as +0.
inline void Key(const float* p, uint32_t key[3]) {
    for (int k = 0; k < 3; ++k) {
        const float f = p[k] + 0.0f;
        std::memcpy(&key[k], &f, 4);
    }
}

inline uint64_t Hash(const uint32_t* k) {
    uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k[1] * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k[2] * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

constexpr int kPartitionBits = 8;

} // namespace corner_weld

// `corner(i, xyz)` puts corner i's coordinates (i < 3 * facets) into xyz,
// false when they cannot be a corner; facet k is corners 3k, 3k + 1, 3k + 2;
// it is called from several threads. Facets fewer than INT32_MAX / 3. The
// first corner refused, else SIZE_MAX (the mesh made).
template <class Corner>
std::size_t WeldCorners(std::size_t facets, Corner corner,
                        std::vector<QxPolygonList::Triangle>& triangles,
                        std::vector<float>& vertices) {
    using namespace corner_weld;
    const std::size_t n = facets * 3;
    constexpr std::size_t partitions = std::size_t(1) << kPartitionBits;
    struct Entry {
        uint32_t key[3];
        uint32_t corner;
    };
    auto entryOf = [&](std::size_t i) {
        float p[3];
        (void)corner(i, p);
        Entry e;
        Key(p, e.key);
        e.corner = uint32_t(i);
        return e;
    };
    auto partitionOf = [](const Entry& e) { return Hash(e.key) >> (64 - kPartitionBits); };
    // The corners in chunks; each chunk's count a partition, then each
    // chunk's place in each partition, so a partition keeps the corners'
    // order.
    const std::size_t chunkSize = 1 << 16;
    const std::size_t chunks = (n + chunkSize - 1) / chunkSize;
    std::vector<std::size_t> place(chunks * partitions, 0);
    std::vector<std::size_t> refused(chunks, SIZE_MAX);
    ParallelTasks(chunks, [&](std::size_t c) {
        std::size_t* count = &place[c * partitions];
        for (std::size_t i = c * chunkSize; i < std::min(n, (c + 1) * chunkSize); ++i) {
            float p[3];
            if (!corner(i, p)) {
                refused[c] = i;
                return;
            }
            Entry e;
            Key(p, e.key);
            ++count[partitionOf(e)];
        }
    });
    for (std::size_t r : refused)
        if (r != SIZE_MAX)
            return r;
    std::vector<std::size_t> start(partitions + 1, 0);
    for (std::size_t p = 0, at = 0; p < partitions; ++p) {
        start[p] = at;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::size_t count = place[c * partitions + p];
            place[c * partitions + p] = at;
            at += count;
        }
        start[p + 1] = at;
    }
    // Only the corners' numbers, grouped by partition: a partition's keys are
    // made again when it is welded, from the corners where they lie, so the
    // whole mesh never holds a key per corner (four times the memory).
    // Left unfilled: every number is written below, by the threads that
    // first touch its pages.
    std::unique_ptr<uint32_t[]> grouped(new uint32_t[n]);
    AdviseLargePages(grouped.get(), n * sizeof(uint32_t));
    ParallelTasks(chunks, [&](std::size_t c) {
        std::size_t* next = &place[c * partitions];
        for (std::size_t i = c * chunkSize; i < std::min(n, (c + 1) * chunkSize); ++i)
            grouped[next[partitionOf(entryOf(i))]++] = uint32_t(i);
    });
    // first[i]: the first corner at corner i's position (i itself when new).
    // A partition holds its corners in their order, so the first one met at
    // a position is the earliest.
    triangles.clear();
    triangles.reserve(facets);
    AdviseLargePages(triangles.data(), facets * sizeof(QxPolygonList::Triangle));
    triangles.resize(facets);
    int32_t* first = &triangles.data()->v[0];
    ParallelTasks(partitions, [&](std::size_t p) {
        const std::size_t count = start[p + 1] - start[p];
        std::size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        std::vector<Entry> table(size, Entry{{0, 0, 0}, UINT32_MAX});
        // The keys a batch at a time: the scattered reads of one batch wait
        // for memory together rather than one after another.
        constexpr std::size_t kBatch = 32;
        Entry batch[kBatch];
        for (std::size_t k = start[p]; k < start[p + 1]; k += kBatch) {
            const std::size_t m = std::min(kBatch, start[p + 1] - k);
            for (std::size_t j = 0; j < m; ++j)
                batch[j] = entryOf(grouped[k + j]);
            for (std::size_t j = 0; j < m; ++j) {
                const Entry& e = batch[j];
                for (std::size_t s = Hash(e.key) & (size - 1);; s = (s + 1) & (size - 1)) {
                    Entry& o = table[s];
                    if (o.corner == UINT32_MAX) {
                        o = e;
                        first[e.corner] = int32_t(e.corner);
                        break;
                    }
                    if (o.key[0] == e.key[0] && o.key[1] == e.key[1] && o.key[2] == e.key[2]) {
                        first[e.corner] = int32_t(o.corner);
                        break;
                    }
                }
            }
        }
    });
    grouped.reset();
    // A corner's first is never later than itself, so one pass in order
    // turns firsts into vertex numbers in place.
    vertices.clear();
    int32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (first[i] != int32_t(i)) {
            first[i] = first[first[i]];
            continue;
        }
        first[i] = count++;
        const Entry e = entryOf(i);
        float p[3];
        std::memcpy(p, e.key, sizeof p);
        vertices.insert(vertices.end(), p, p + 3);
    }
    return SIZE_MAX;
}

} // namespace qxscene
