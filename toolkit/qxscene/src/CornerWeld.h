#pragma once
// Corners at the same position made one vertex, for the mesh readers. The
// facets come in batches (a piece of a binary STL at a time, so the whole
// file is never held); a batch's corners are spread over partitions by their
// hash, and each partition keeps its own table from batch to batch, small
// enough to stay in the processor's cache while its share is welded (a
// million facets weld in a fraction of the time one big table takes).
// Corners are read where they lie (the file's piece) rather than copied;
// vertices are numbered in the order of their first corner, as a one-by-one
// weld numbers them.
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

// The welder; a reader adds its facets a batch at a time, so it need hold
// only one piece of its file.
class StreamWeld {
public:
    // `triangles` and `vertices` are filled as batches come; `facets` is the
    // whole count (fewer than INT32_MAX / 3).
    StreamWeld(std::size_t facets, std::vector<QxPolygonList::Triangle>& triangles,
               std::vector<float>& vertices)
        : m_triangles(triangles), m_vertices(vertices),
          m_tables(std::size_t(1) << corner_weld::kPartitionBits) {
        m_triangles.clear();
        m_triangles.reserve(facets);
        AdviseLargePages(m_triangles.data(), facets * sizeof(QxPolygonList::Triangle));
        m_triangles.resize(facets);
        m_vertices.clear();
        // About half as many vertices as facets, spread evenly: each table
        // starts where it is expected to end, under three quarters full.
        const std::size_t expected = facets / 2 / m_tables.size() + 1;
        std::size_t size = 16;
        while (size * 3 < expected * 4)
            size *= 2;
        for (Table& t : m_tables)
            t.slots.assign(size, Entry{{0, 0, 0}, UINT32_MAX});
    }

    // Welds the next `count` facets; `corner(j, xyz)` puts their corner j
    // (j < 3 * count) into xyz, false when it cannot be a corner, and is
    // called from several threads. The first corner refused (numbered in the
    // whole mesh), else SIZE_MAX.
    template <class Corner> std::size_t Add(std::size_t count, Corner corner) {
        using namespace corner_weld;
        constexpr std::size_t partitions = std::size_t(1) << kPartitionBits;
        const std::size_t base = m_done * 3;
        const std::size_t n = count * 3;
        auto entryOf = [&](std::size_t j, bool& ok) {
            float p[3];
            ok = corner(j, p);
            Entry e;
            Key(p, e.key);
            e.corner = uint32_t(base + j);
            return e;
        };
        auto partitionOf = [](const Entry& e) { return Hash(e.key) >> (64 - kPartitionBits); };
        const std::size_t chunkSize = 1 << 16;
        const std::size_t chunks = (n + chunkSize - 1) / chunkSize;
        std::vector<std::size_t> place(chunks * partitions, 0);
        std::vector<std::size_t> refused(chunks, SIZE_MAX);
        ParallelTasks(chunks, [&](std::size_t c) {
            std::size_t* tally = &place[c * partitions];
            for (std::size_t j = c * chunkSize; j < std::min(n, (c + 1) * chunkSize); ++j) {
                bool ok;
                const Entry e = entryOf(j, ok);
                if (!ok) {
                    refused[c] = base + j;
                    return;
                }
                ++tally[partitionOf(e)];
            }
        });
        for (std::size_t r : refused)
            if (r != SIZE_MAX)
                return r;
        std::vector<std::size_t> start(partitions + 1, 0);
        for (std::size_t p = 0, at = 0; p < partitions; ++p) {
            start[p] = at;
            for (std::size_t c = 0; c < chunks; ++c) {
                const std::size_t tally = place[c * partitions + p];
                place[c * partitions + p] = at;
                at += tally;
            }
            start[p + 1] = at;
        }
        m_grouped.resize(n);
        ParallelTasks(chunks, [&](std::size_t c) {
            std::size_t* next = &place[c * partitions];
            bool ok;
            for (std::size_t j = c * chunkSize; j < std::min(n, (c + 1) * chunkSize); ++j)
                m_grouped[next[partitionOf(entryOf(j, ok))]++] = uint32_t(j);
        });
        // first[i]: the first corner at corner i's position (i itself when
        // new); a partition meets its corners in their order, batch after
        // batch, so the first one met at a position is the earliest.
        int32_t* first = &m_triangles.data()->v[0];
        ParallelTasks(partitions, [&](std::size_t p) {
            Table& table = m_tables[p];
            constexpr std::size_t kBatch = 32;
            Entry batch[kBatch];
            bool ok;
            for (std::size_t k = start[p]; k < start[p + 1]; k += kBatch) {
                const std::size_t m = std::min(kBatch, start[p + 1] - k);
                for (std::size_t j = 0; j < m; ++j)
                    batch[j] = entryOf(m_grouped[k + j], ok);
                for (std::size_t j = 0; j < m; ++j) {
                    const Entry& e = batch[j];
                    if ((table.used + 1) * 4 > table.slots.size() * 3)
                        table.Grow();
                    const std::size_t mask = table.slots.size() - 1;
                    for (std::size_t s = Hash(e.key) & mask;; s = (s + 1) & mask) {
                        Entry& o = table.slots[s];
                        if (o.corner == UINT32_MAX) {
                            o = e;
                            ++table.used;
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
        // A corner's first is never later than itself, and every earlier
        // corner is numbered already, so one pass in order turns firsts into
        // vertex numbers in place.
        bool ok;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = base + j;
            if (first[i] != int32_t(i)) {
                first[i] = first[first[i]];
                continue;
            }
            first[i] = int32_t(m_vertices.size() / 3);
            const Entry e = entryOf(j, ok);
            float p[3];
            std::memcpy(p, e.key, sizeof p);
            m_vertices.insert(m_vertices.end(), p, p + 3);
        }
        m_done += count;
        return SIZE_MAX;
    }

private:
    struct Entry {
        uint32_t key[3];
        uint32_t corner;
    };
    struct Table {
        std::vector<Entry> slots;
        std::size_t used = 0;
        void Grow() {
            std::vector<Entry> old(slots.size() * 2, Entry{{0, 0, 0}, UINT32_MAX});
            old.swap(slots);
            const std::size_t mask = slots.size() - 1;
            for (const Entry& e : old) {
                if (e.corner == UINT32_MAX)
                    continue;
                std::size_t s = corner_weld::Hash(e.key) & mask;
                while (slots[s].corner != UINT32_MAX)
                    s = (s + 1) & mask;
                slots[s] = e;
            }
        }
    };
    std::size_t m_done = 0;
    std::vector<QxPolygonList::Triangle>& m_triangles;
    std::vector<float>& m_vertices;
    std::vector<Table> m_tables;
    std::vector<uint32_t> m_grouped;
};

} // namespace qxscene
