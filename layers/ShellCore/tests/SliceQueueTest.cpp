/*
 * Tests run-length coding against codes written out by hand, and queue behaviour against short
 * scripted sequences and a plain deque. Bitmaps are bytes with the most significant bit first, and
 * Put gets them through a cast to words. The random tests share one generator, whose run length
 * decides how well a slice compresses. Seeds are fixed, so a failing trial can be repeated.
 */
#include "SliceQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace slice_queue_test {

using namespace ShellLib;

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t* AsWords(const Bytes& b) {
    return reinterpret_cast<const uint32_t*>(b.data());
}

// The run-length codes written out by hand: a run of n bits of value v.
Bytes Codes(std::vector<std::pair<int, int>> runs) {
    Bytes out;
    for (auto [value, n] : runs)
        while (n > 0) {
            // The top bit holds the value, which leaves seven bits for the length, so longer runs
            // are split: 160 zeros become 0x7F and 0x21, 127 + 33.
            const int take = std::min(n, 127);
            out.push_back(uint8_t(value << 7 | take));
            n -= take;
        }
    return out;
}

// Compression must save space to count: two bytes that need two codes are already refused.
TEST(SliceQueueTest, RunLengthCodesOfKnownBitmaps) {
    struct Row {
        const char* name;
        Bytes bitmap;
        bool compresses;
        Bytes codes;
    } rows[] = {
        {"all_zero_128_bits", Bytes(16, 0), true, Codes({{0, 128}})},
        {"all_one_256_bits", Bytes(32, 0xFF), true, Codes({{1, 256}})},
        {"alternating_bits", Bytes(16, 0x55), false, {}},
        {"two_bytes_two_codes", Bytes{0xFF, 0x00}, false, {}},
        {"half_and_half",
         [] {
             Bytes b(64, 0);
             std::fill(b.begin() + 20, b.end(), 0xFF);
             return b;
         }(),
         true, Codes({{0, 160}, {1, 352}})},
        {"lone_bit",
         [] {
             Bytes b(12, 0);
             b[5] = 0x10; // bit 43
             return b;
         }(),
         true, Codes({{0, 43}, {1, 1}, {0, 52}})},
    };
    for (const Row& row : rows) {
        // The filler makes bytes that were never written show up in the comparison.
        Bytes out(row.bitmap.size(), 0xEE);
        int written = -1;
        const bool ok =
            SliceQueue::CompressRLE(row.bitmap.data(), out.data(), int(row.bitmap.size()), written);
        ASSERT_EQ(ok, row.compresses) << row.name;
        if (!ok)
            continue;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + written), row.codes) << row.name;
    }
}

TEST(SliceQueueTest, ExpandingCodesFillsWholeWords) {
    // Two codes of eight bits make two bytes, yet the whole target word is written: the last two
    // bytes change from 0xEE to zero while the count stays 2.
    const Bytes codes{0x88, 0x08};
    Bytes out(4, 0xEE);
    int bytes = -1;
    SliceQueue::UnCompressRLE(codes.data(), out.data(), 2, 4, bytes);
    EXPECT_EQ(bytes, 2);
    EXPECT_EQ(out, (Bytes{0xFF, 0x00, 0x00, 0x00}));

    // A partial last byte keeps its remaining low bits clear.
    const Bytes odd = Codes({{1, 3}, {0, 2}, {1, 1}});
    // The six bits 111001 land at the top of the byte as 0xE4. No byte is complete, so the count
    // is 0.
    out.assign(4, 0xEE);
    SliceQueue::UnCompressRLE(odd.data(), out.data(), int(odd.size()), 4, bytes);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(out, (Bytes{0xE4, 0x00, 0x00, 0x00}));

    // Codes running past the target are cut at its end.
    const Bytes tooLong = Codes({{1, 100}});
    out.assign(8, 0);
    // Four guard bytes follow the 8-byte target; 100 ones exceed its 64 bits, so an overrun would
    // change byte 8.
    Bytes guarded(out.size() + 4, 0xAB);
    SliceQueue::UnCompressRLE(tooLong.data(), guarded.data(), int(tooLong.size()), 8, bytes);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(guarded[8], 0xAB);
}

// runLength must be at least 1. Neighbouring runs may draw the same value and merge, and the last
// run is cut at the end of the bitmap.
Bytes RandomBitmap(std::mt19937& random, int size, double density, int runLength) {
    // Runs of equal bits of random length: anything from noise to large areas.
    Bytes b(size, 0);
    std::bernoulli_distribution on(density);
    std::uniform_int_distribution<int> run(1, runLength);
    int bit = 0;
    while (bit < size * 8) {
        const bool value = on(random);
        for (int n = run(random); n > 0 && bit < size * 8; --n, ++bit)
            if (value)
                b[bit / 8] |= uint8_t(0x80 >> (bit % 8));
    }
    return b;
}

TEST(SliceQueueTest, RunLengthRoundTripGivesTheBitmapBack) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        // Sizes go from 4 to 160 bytes in whole words, and the run limit from 1 to 300 bits, past
        // what one code can hold.
        const int size = 4 * (1 + trial % 40);
        const Bytes bitmap = RandomBitmap(random, size, 0.5, 1 + trial % 300);
        Bytes codes(size);
        int written = 0;
        if (!SliceQueue::CompressRLE(bitmap.data(), codes.data(), size, written))
            continue;
        ASSERT_LT(written, size);
        Bytes back(size, 0xEE);
        int bytes = 0;
        SliceQueue::UnCompressRLE(codes.data(), back.data(), written, size, bytes);
        ASSERT_EQ(bytes, size) << trial;
        ASSERT_EQ(back, bitmap) << trial;
    }
}

TEST(SliceQueueTest, RawEntriesAreHandedOutFromThePool) {
    SliceQueue queue(16, 0);
    const Bytes noise(16, 0x55);
    ASSERT_TRUE(queue.Put(3, 0, AsWords(noise)));
    const uint32_t* first = queue.Fetch(3, 0);
    ASSERT_NE(first, nullptr);
    // The entry has already left the queue here, but its words must still be readable through the
    // returned pointer.
    EXPECT_EQ(std::memcmp(first, noise.data(), 16), 0);
    EXPECT_TRUE(queue.IsEmpty()) << "the oldest entry goes when fetched";
    EXPECT_EQ(queue.Fetch(3, 0), nullptr);
}

TEST(SliceQueueTest, LaterEntriesStayUntilTheyAreOldest) {
    SliceQueue queue(16, 0);
    const Bytes a(16, 0x00), b(16, 0x0F), c(16, 0x55);
    ASSERT_TRUE(queue.Put(1, 0, AsWords(a)));
    ASSERT_TRUE(queue.Put(2, 0, AsWords(b)));
    ASSERT_TRUE(queue.Put(3, 1, AsWords(c)));
    // Two older entries stand before this one, so fetching it removes nothing and the second fetch
    // finds it again.
    for (int again = 0; again < 2; ++again) {
        const uint32_t* got = queue.Fetch(3, 1);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::memcmp(got, c.data(), 16), 0);
    }
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_EQ(queue.Fetch(3, 0), nullptr) << "material must match";
    queue.DropOldest();
    int slice = 0, material = 0;
    ASSERT_TRUE(queue.Oldest(slice, material));
    EXPECT_EQ(slice, 2);
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
}

// The queue against a plain deque of copies: random puts of compressible and
// incompressible slices, fetches from anywhere, drops and clears.
TEST(SliceQueueTest, BehavesLikeAPlainDequeOfCopies) {
    struct Kept {
        int slice, material;
        Bytes bits;
    };
    std::mt19937 random(11);
    for (int sliceBytes : {16, 64, 400}) {
        for (int demand : {0, 25, 60}) {
            SliceQueue queue(sliceBytes, demand);
            std::deque<Kept> plain;
            int nextSlice = 0;
            for (int op = 0; op < 2000; ++op) {
                // About 45 of 100 draws are puts, 45 fetches, 8 drops and 2 clears. The same
                // number also picks the material, the run length and the slice step.
                const int kind = std::uniform_int_distribution<int>(0, 99)(random);
                if (kind < 45) {
                    const int material = kind % 2;
                    Bytes bits = RandomBitmap(random, sliceBytes, 0.5, kind % 3 == 0 ? 2 : 200);
                    ASSERT_TRUE(queue.Put(nextSlice, material, AsWords(bits)));
                    plain.push_back({nextSlice, material, std::move(bits)});
                    // The slice number moves on only at times, so entries can share slice and
                    // material; a fetch must then find the oldest match.
                    if (kind % 4 == 0)
                        ++nextSlice;
                } else if (kind < 90) {
                    // May name a slice that is negative, already gone or not yet put, which has to
                    // give null.
                    const int slice = nextSlice - std::uniform_int_distribution<int>(0, 6)(random);
                    const int material = kind % 2;
                    const uint32_t* got = queue.Fetch(slice, material);
                    auto it = std::find_if(plain.begin(), plain.end(), [&](const Kept& k) {
                        return k.slice == slice && k.material == material;
                    });
                    if (it == plain.end()) {
                        ASSERT_EQ(got, nullptr) << op;
                        continue;
                    }
                    ASSERT_NE(got, nullptr) << op;
                    ASSERT_EQ(std::memcmp(got, it->bits.data(), sliceBytes), 0) << op;
                    // Only fetching the oldest entry removes it. The pop comes after the
                    // comparison because it invalidates the iterator.
                    if (it == plain.begin())
                        plain.pop_front();
                } else if (kind < 98) {
                    queue.DropOldest();
                    if (!plain.empty())
                        plain.pop_front();
                } else {
                    queue.Clear();
                    plain.clear();
                }
                ASSERT_EQ(queue.Count(), int(plain.size())) << op;
            }
        }
    }
}

TEST(SliceQueueTest, PoolThatCannotGrowRefusesThePut) {
    SliceQueue queue(16, 0); // room for two raw slices
    // The limit equals the two raw slices of 16 bytes, so a third one finds no room.
    queue.SetCapacityLimit(32);
    const Bytes noise(16, 0x55);
    ASSERT_TRUE(queue.Put(0, 0, AsWords(noise)));
    ASSERT_TRUE(queue.Put(1, 0, AsWords(noise)));
    EXPECT_FALSE(queue.Put(2, 0, AsWords(noise)));
    EXPECT_EQ(queue.Count(), 2) << "nothing stored";
    // With the limit lifted the pool can grow, and the fetches below show that the two earlier
    // slices survive it.
    queue.SetCapacityLimit(INT32_MAX);
    EXPECT_TRUE(queue.Put(2, 0, AsWords(noise)));
    EXPECT_EQ(queue.Capacity(), 64);
    for (int s = 0; s < 3; ++s)
        EXPECT_NE(queue.Fetch(s, 0), nullptr) << s;
}

} // namespace

} // namespace slice_queue_test
