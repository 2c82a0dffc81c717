/*
 * Stores bitmaps in a byte pool used as a ring, with a deque of entries that records where each
 * one lies, oldest first. Put compresses into the scratch buffer, falls back to the raw bytes if
 * that saves nothing, and asks FindRoom for space, which may grow the pool. Fetch returns a
 * pointer into the pool for a raw entry and into the scratch buffer for a compressed one, so a
 * later Put or Fetch can overwrite what it returned.
 */
#include "SliceQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ShellLib {

SliceQueue::SliceQueue(int sliceBytes, int demand) : m_nSliceBytes(std::max(1, sliceBytes)) {
    const int64_t slices = std::max(2, demand / 10);
    // Capped at INT32_MAX because entry offsets are 32-bit.
    m_Pool.resize(std::size_t(std::min<int64_t>(int64_t(m_nSliceBytes) * slices, INT32_MAX)));
    m_Scratch.resize(std::size_t(m_nSliceBytes));
}

bool SliceQueue::CompressRLE(const uint8_t* source, uint8_t* destination, int count, int& written) {
    written = 0;
    int out = 0;
    int value = -1; // bit value of the open run
    int run = 0;
    auto flush = [&]() {
        while (run > 0) {
            // Allows at most count - 1 codes, so a compressed entry is shorter than a slice and a
            // length equal to the slice size can only mean raw data. A run of 300 bits takes three
            // codes: 127, 127 and 46.
            if (out + 1 >= count)
                return false;
            const int n = std::min(run, 127);
            destination[out++] = uint8_t((value << 7) | n);
            run -= n;
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = source[i];
        // A uniform byte that continues the open run is added whole. FF FF 00 thus becomes the two
        // codes 0x90 (16 ones) and 0x08 (8 zeros). The starting value -1 matches no bit, so the
        // first byte goes through the bit loop.
        if ((byte == 0x00 || byte == 0xFF) && (byte & 1) == value) {
            run += 8;
            continue;
        }
        for (int b = 7; b >= 0; --b) {
            const int bit = (byte >> b) & 1;
            if (bit != value) {
                if (!flush())
                    return false;
                value = bit;
            }
            ++run;
        }
    }
    if (!flush())
        return false;
    written = out;
    return true;
}

void SliceQueue::UnCompressRLE(const uint8_t* source, uint8_t* destination, int length,
                               int capacity, int& bytes) {
    int64_t bits = 0;
    const int64_t limit = int64_t(std::max(0, capacity)) * 8;
    uint8_t current = 0;
    for (int i = 0; i < length && bits < limit; ++i) {
        const int value = source[i] >> 7;
        int n = std::min<int64_t>(source[i] & 0x7F, limit - bits);
        while (n > 0) {
            const int used = int(bits & 7);
            const int take = std::min(n, 8 - used);
            if (value)
                current |= uint8_t((0xFFu >> used) & ~(0xFFu >> (used + take)));
            bits += take;
            n -= take;
            if ((bits & 7) == 0) {
                destination[(bits >> 3) - 1] = current;
                current = 0;
            }
        }
    }
    bytes = int(bits / 8);
    // The rest of the last word starts clear.
    int64_t next = bits / 8;
    if (bits & 7)
        destination[next++] = current;
    // For 37 bits the partial fifth byte is written above and bytes 5 to 7 are cleared, which
    // completes the second word. Bytes after that word are left as they were.
    const int64_t wordEnd = std::min<int64_t>((bits + 31) / 32 * 4, capacity);
    for (; next < wordEnd; ++next)
        destination[next] = 0;
}

bool SliceQueue::Oldest(int& slice, int& material) const {
    if (m_Entries.empty())
        return false;
    slice = m_Entries.front().slice;
    material = m_Entries.front().material;
    return true;
}

namespace {

// Entries start on whole words, so a raw entry can be handed out as a bitmap.
int64_t AlignUp(int64_t offset) {
    return (offset + 3) & ~int64_t(3);
}

} // namespace

// Copies the entries in queue order, which also undoes a wrap of the ring. On failure the old pool
// and offsets are unchanged; on success pointers into the old pool become invalid.
bool SliceQueue::Grow() {
    const int64_t capacity = int64_t(m_Pool.size()) + 2 * int64_t(m_nSliceBytes);
    if (capacity > m_nCapacityLimit || capacity > INT32_MAX)
        return false;
    std::vector<uint8_t> pool;
    try {
        pool.resize(std::size_t(capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    int64_t offset = 0;
    for (Entry& entry : m_Entries) {
        std::memcpy(pool.data() + offset, m_Pool.data() + entry.offset, std::size_t(entry.length));
        entry.offset = int32_t(offset);
        offset = AlignUp(offset + entry.length);
    }
    m_Pool.swap(pool);
    return true;
}

int64_t SliceQueue::FindRoom(int n) {
    for (;;) {
        const int64_t capacity = int64_t(m_Pool.size());
        if (m_Entries.empty()) {
            if (n <= capacity)
                return 0;
        } else {
            const Entry& first = m_Entries.front();
            const Entry& last = m_Entries.back();
            const int64_t end = AlignUp(int64_t(last.offset) + last.length);
            // The entries do not wrap, so the free space is behind the last one and before the
            // first. With capacity 100, first offset 40 and end 90, 20 bytes do not fit behind and
            // go to offset 0. A single entry needs its own test, as its two offsets are equal.
            if (m_Entries.size() == 1 || first.offset < last.offset) {
                if (end + n <= capacity)
                    return end;
                if (n <= first.offset)
                    return 0;
            } else if (end + n <= first.offset) {
                return end;
            }
        }
        // After growing, the entries lie packed from 0 and the new data goes
        // right after the last one.
        if (!Grow())
            return -1;
    }
}

bool SliceQueue::Put(int slice, int material, const uint32_t* bitmap) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(bitmap);
    int written = 0;
    const bool compressed = CompressRLE(bytes, m_Scratch.data(), m_nSliceBytes, written);
    const int n = compressed ? written : m_nSliceBytes;
    if (n == 0)
        return false;
    const int64_t offset = FindRoom(n);
    if (offset < 0)
        return false;
    std::memcpy(m_Pool.data() + offset, compressed ? m_Scratch.data() : bytes, std::size_t(n));
    m_Entries.push_back({slice, material, n, int32_t(offset)});
    return true;
}

const uint32_t* SliceQueue::Fetch(int slice, int material) {
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (it->slice != slice || it->material != material)
            continue;
        // Copied because pop_front invalidates the iterator. Removing the entry leaves its bytes
        // in the pool, so they can still be read below. An entry that is not the oldest stays in
        // the queue until it reaches the front.
        const Entry entry = *it;
        if (it == m_Entries.begin())
            m_Entries.pop_front();
        if (entry.length == m_nSliceBytes)
            return reinterpret_cast<const uint32_t*>(m_Pool.data() + entry.offset);
        int bytes = 0;
        UnCompressRLE(m_Pool.data() + entry.offset, m_Scratch.data(), entry.length, m_nSliceBytes,
                      bytes);
        return reinterpret_cast<const uint32_t*>(m_Scratch.data());
    }
    return nullptr;
}

void SliceQueue::DropOldest() {
    if (!m_Entries.empty())
        m_Entries.pop_front();
}

// Keeps the pool at its grown size for the next run.
void SliceQueue::Clear() {
    m_Entries.clear();
}

} // namespace ShellLib
