#pragma once
// Slices that a shell model must keep until every stack that needs them can
// see them: material bitmaps, run-length compressed, in one byte pool used as
// a ring, handed back by slice and material.
//
// Run-length codes: the bitmap is one stream of bits, byte after byte, most
// significant bit first, cut into runs of equal bits; each run is written as
// one code byte per at most 127 bits: bit 7 the bit value, bits 0-6 the count.
//
// Thread rule: one thread at a time (owned by one model).
#include <cstdint>
#include <deque>
#include <vector>

namespace ShellLib {

class SliceQueue {
public:
    // sliceBytes: size of one layer bitmap. The pool starts at sliceBytes *
    // max(2, demand / 10) bytes and grows by two slices when full.
    SliceQueue(int sliceBytes, int demand);

    // Encodes count bytes of source into destination (room for count - 1
    // bytes). False as soon as the codes would reach count bytes.
    static bool CompressRLE(const uint8_t* source, uint8_t* destination, int count, int& written);
    // Expands length code bytes into destination, which holds capacity bytes
    // (a multiple of 4 for whole words): 32-bit words in bitmap order, a final
    // partial word written with its remaining bits clear. bytes = bits / 8.
    // Codes that would run past capacity are cut there.
    static void UnCompressRLE(const uint8_t* source, uint8_t* destination, int length, int capacity,
                              int& bytes);

    // Keeps a copy of bitmap (sliceBytes bytes). False, with nothing stored,
    // when the pool had to grow and could not.
    bool Put(int slice, int material, const uint32_t* bitmap);
    // The first stored bitmap of (slice, material) counted from the oldest, or
    // null. Valid until the next Fetch or Put. The oldest entry is removed
    // when it is the one fetched.
    const uint32_t* Fetch(int slice, int material);
    void DropOldest();
    void Clear();

    bool IsEmpty() const { return m_Entries.empty(); }
    int Count() const { return int(m_Entries.size()); }
    // The oldest entry's slice and material; false when empty.
    bool Oldest(int& slice, int& material) const;
    int Capacity() const { return int(m_Pool.size()); }
    int SliceBytes() const { return m_nSliceBytes; }
    // Caps the pool: growing beyond maxBytes fails like an exhausted memory
    // would. For tests of that failure.
    void SetCapacityLimit(int64_t maxBytes) { m_nCapacityLimit = maxBytes; }

private:
    struct Entry {
        int32_t slice;
        int32_t material;
        int32_t length; // == sliceBytes: stored raw
        int32_t offset;
    };

    // Offset of n free bytes, growing the pool when needed; -1 when it cannot.
    int64_t FindRoom(int n);
    bool Grow();

    int m_nSliceBytes;
    int64_t m_nCapacityLimit = INT32_MAX;
    std::vector<uint8_t> m_Pool;
    std::vector<uint8_t> m_Scratch;
    std::deque<Entry> m_Entries;
};

} // namespace ShellLib
