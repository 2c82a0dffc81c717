/*
 * Checks the encoder and the decoder against libdynamite as well as against each other, so that a
 * mistake made alike in both halves still shows. Generated planes and pieced random blocks are
 * imploded, decoded by OracleExplode and compared with the input, and some of the streams go
 * through Explode too. Other tests hold the encoder to its output capacity, compare ImplodeRun
 * with Implode, and feed Explode broken streams. The inputs come from fixed seeds, so a failure
 * repeats.
 */
#include "platform/Implode.h"
#include "TestPlanes.h"

extern "C" {
#include <libdynamite.h>
}

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace implode_test {

namespace {

using platform::implode::ExplodeResult;

// The cookie handed to both callbacks: reading moves pos through in, writing grows out. The stream
// behind in is borrowed and must outlive the decode.
struct DynamiteIo {
    const std::vector<std::uint8_t>* in;
    std::size_t pos = 0;
    std::vector<std::uint8_t> out;
};

size_t DynamiteRead(void* buffer, size_t size, void* cookie) {
    auto* io = static_cast<DynamiteIo*>(cookie);
    // Hands over no more than is left, so pos never passes the end and the subtraction cannot
    // wrap; once the stream is used up the result is 0.
    size_t n = std::min(size, io->in->size() - io->pos);
    std::memcpy(buffer, io->in->data() + io->pos, n);
    io->pos += n;
    return n;
}

size_t DynamiteWrite(void* buffer, size_t size, void* cookie) {
    auto* io = static_cast<DynamiteIo*>(cookie);
    auto* bytes = static_cast<const std::uint8_t*>(buffer);
    io->out.insert(io->out.end(), bytes, bytes + size);
    return size;
}

// Decodes with libdynamite, an explode written apart from ours.
std::vector<std::uint8_t> OracleExplode(const std::vector<std::uint8_t>& stream, bool* ok) {
    DynamiteIo io{&stream, 0, {}};
    *ok = dynamite_explode(DynamiteRead, DynamiteWrite, &io) == DYNAMITE_SUCCESS;
    // Whatever was decoded comes back even on failure, so a caller has to look at ok as well as
    // the bytes.
    return io.out;
}

using implode_test::Plane;

struct PlaneRow {
    const char* kind;
    int widthBytes;
    int rows;
};

class ImplodeRoundTrip : public ::testing::TestWithParam<PlaneRow> {};

TEST_P(ImplodeRoundTrip, OracleExplodesToTheExactInput) {
    const PlaneRow& row = GetParam();
    std::vector<std::uint8_t> plane = Plane(row.kind, row.widthBytes, row.rows, 7);
    std::vector<std::uint8_t> stream = platform::implode::Implode(plane.data(), plane.size());
    // Even an empty plane takes 4 bytes: two of header and a 16-bit end code (copy flag 1, length
    // code 7, extra bits 8, as 519 = 264 + 255).
    ASSERT_GE(stream.size(), 4u);
    EXPECT_LE(stream.size(), platform::implode::ImplodeBound(plane.size()));
    EXPECT_EQ(stream[0], 0); // binary literals
    EXPECT_EQ(stream[1], 4); // 1024-byte dictionary
    bool ok = false;
    EXPECT_EQ(OracleExplode(stream, &ok), plane);
    EXPECT_TRUE(ok);
    std::vector<std::uint8_t> ours;
    // The limit is exactly the plane's size, so output that just reaches maxOut must be accepted;
    // for the empty plane the limit is 0.
    EXPECT_EQ(platform::implode::Explode(stream.data(), stream.size(), ours, plane.size()),
              ExplodeResult::Ok);
    EXPECT_EQ(ours, plane);
}

// Plane has no branch for "empty", "one_byte" or "zeros", so these stay zero-filled and differ
// only in size. The kind also ends the test's name, so it must be unique here and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Planes, ImplodeRoundTrip,
                         ::testing::Values(PlaneRow{"empty", 0, 0}, PlaneRow{"one_byte", 1, 1},
                                           PlaneRow{"sparse", 160, 400},
                                           PlaneRow{"dithered", 160, 300},
                                           PlaneRow{"noisy", 160, 300},
                                           PlaneRow{"random", 160, 200}, PlaneRow{"solid", 1000, 3},
                                           PlaneRow{"stripes", 96, 64},
                                           PlaneRow{"zeros", 4000, 10}),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(Implode, GrowingPlanesFitTheBoundAndNeverMore) {
    // Random bytes grow: the bound must hold them and a buffer one byte short must refuse.
    for (std::size_t n : {1u, 7u, 100u, 2000u, 65536u}) {
        std::vector<std::uint8_t> plane = Plane("random", int(n), 1, unsigned(n));
        // Eight guard bytes lie past the bound; one that loses its 0xEE means the encoder wrote
        // beyond the capacity it was given.
        std::vector<std::uint8_t> dst(platform::implode::ImplodeBound(n) + 8, 0xEE);
        platform::implode::CImploder imploder;
        std::size_t written =
            imploder.Implode(plane.data(), n, dst.data(), platform::implode::ImplodeBound(n));
        // Stops on 0, because written - 1 below would then wrap to a huge capacity.
        ASSERT_GT(written, 0u) << n;
        for (std::size_t k = platform::implode::ImplodeBound(n); k < dst.size(); ++k)
            ASSERT_EQ(dst[k], 0xEE) << n;
        std::vector<std::uint8_t> stream(dst.begin(), dst.begin() + written);
        bool ok = false;
        EXPECT_EQ(OracleExplode(stream, &ok), plane) << n;
        EXPECT_EQ(imploder.Implode(plane.data(), n, dst.data(), written - 1), 0u) << n;
    }
}

// The kinds alternate (stripes on even seeds, noisy on odd), so state left in the encoder by one
// plane that disturbed the next would show as a decoding mismatch.
TEST(Implode, OneEncoderServesManyPlanesInTurn) {
    platform::implode::CImploder imploder;
    for (unsigned seed = 0; seed < 20; ++seed) {
        std::vector<std::uint8_t> plane = Plane(seed % 2 ? "noisy" : "stripes", 64, 40, seed);
        std::vector<std::uint8_t> dst(platform::implode::ImplodeBound(plane.size()));
        dst.resize(imploder.Implode(plane.data(), plane.size(), dst.data(), dst.size()));
        bool ok = false;
        EXPECT_EQ(OracleExplode(dst, &ok), plane) << seed;
    }
}

TEST(Implode, ZeroPlanesCompressFarBelowTheirSize) {
    std::vector<std::uint8_t> plane(100000, 0);
    std::vector<std::uint8_t> stream = platform::implode::Implode(plane.data(), plane.size());
    // A longest copy, 518 bytes from 1 back, costs 22 bits: flag 1, length 7 + 8, distance 2 + 4.
    // Some 194 of them cover the plane in about 540 bytes, so the limit leaves room but catches an
    // encoder that settles for short copies.
    EXPECT_LT(stream.size(), 1000u);
}

// A plane of one byte value coded without reading it gives Implode's own stream: every length
// up to a few copies, and around the longest copy's multiples where the last copy gets short.
TEST(Implode, RunOfOneByteCodesAsTheBytesWould) {
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 1200; ++n)
        counts.push_back(n);
    // With one literal first, a run of 518 * 3 + 2 bytes has 1555 left: three full copies and a
    // single byte, too short for a copy of its own. The counts on either side take in such
    // remainders.
    for (std::size_t copies : {3u, 10u})
        for (std::size_t n = 518 * copies - 20; n <= 518 * copies + 20; ++n)
            counts.push_back(n);
    for (std::size_t n = 518 * 2700 - 3; n <= 518 * 2700 + 3; ++n)
        counts.push_back(n);
    counts.push_back(1 << 20);
    platform::implode::CImploder imploder;
    for (std::uint8_t byte : {std::uint8_t(0), std::uint8_t(0xFF), std::uint8_t(0x5A)}) {
        for (std::size_t n : counts) {
            const std::vector<std::uint8_t> plane(n, byte);
            const std::size_t bound = platform::implode::ImplodeBound(n);
            std::vector<std::uint8_t> expect(bound), got(bound);
            // Both buffers start at the bound and are cut to the returned length, so one
            // comparison covers length and bytes.
            expect.resize(imploder.Implode(plane.data(), n, expect.data(), bound));
            got.resize(platform::implode::ImplodeRun(byte, n, got.data(), bound));
            ASSERT_EQ(got, expect) << int(byte) << " x " << n;
        }
    }
    // Too small a buffer is refused as Implode refuses it, without writing past it.
    std::vector<std::uint8_t> plane(5000, 0), dst(64, 0xEE);
    const std::size_t whole = imploder.Implode(plane.data(), plane.size(), dst.data(), 64);
    // A refusal would make whole 0, and whole - 1 below would wrap.
    ASSERT_GT(whole, 4u);
    // Implode has just written into dst, so the guard value is laid again before ImplodeRun is
    // tried.
    std::fill(dst.begin(), dst.end(), 0xEE);
    EXPECT_EQ(platform::implode::ImplodeRun(0, plane.size(), dst.data(), whole - 1), 0u);
    EXPECT_EQ(dst[whole - 1], 0xEE);
    bool ok = false;
    std::vector<std::uint8_t> stream(whole);
    // A capacity of exactly the stream's length must be enough.
    stream.resize(platform::implode::ImplodeRun(0, plane.size(), stream.data(), whole));
    EXPECT_EQ(OracleExplode(stream, &ok), plane);
    EXPECT_TRUE(ok);
}

// Pieces of one random block laid one after the other at random offsets: nearly
// every byte can be copied, from anywhere in the window, including from the
// middle of an earlier long copy; the pieces' lengths run across the lengths
// where the encoder changes how it searches.
TEST(Implode, PiecesOfOneBlockCopiedFromAnywhereRoundTrip) {
    struct Row {
        const char* name;
        unsigned shortest, longest; // piece lengths
        double mostRatio;           // stream bytes over input bytes, at most
    };
    const Row rows[] = {
        {"short", 2, 20, 0.15},   {"around_lazy", 14, 18, 0.3}, {"around_long", 60, 70, 0.12},
        {"long", 100, 520, 0.08}, {"mixed", 2, 600, 0.06},
    };
    for (const Row& row : rows) {
        std::mt19937 rng(11);
        std::vector<std::uint8_t> block(700);
        for (std::uint8_t& b : block)
            b = std::uint8_t(rng());
        std::vector<std::uint8_t> input(block);
        while (input.size() < 200000) {
            const unsigned len = row.shortest + unsigned(rng() % (row.longest - row.shortest + 1));
            // The block is 700 bytes and the remainder 0 to 698, so a piece starts 2 to 700 bytes
            // back, inside the 1024-byte window.
            const std::size_t from = input.size() - block.size() + rng() % (block.size() - 1);
            // Byte by byte, because a piece may be longer than its distance: from 2 back with
            // length 6 it reads bytes it has just appended and repeats the last two three times.
            for (unsigned k = 0; k < len; ++k)
                input.push_back(input[from + k]);
        }
        platform::implode::CImploder imploder;
        std::vector<std::uint8_t> stream(platform::implode::ImplodeBound(input.size()));
        stream.resize(imploder.Implode(input.data(), input.size(), stream.data(), stream.size()));
        // A refused encode leaves an empty stream, which would pass the ratio check below.
        ASSERT_FALSE(stream.empty()) << row.name;
        // Literals alone cost 9 bits a byte, a ratio of 1.125, so these limits fail when copies
        // are missed.
        EXPECT_LT(double(stream.size()), row.mostRatio * double(input.size())) << row.name;
        bool ok = false;
        EXPECT_EQ(OracleExplode(stream, &ok), input) << row.name;
        EXPECT_TRUE(ok) << row.name;
        std::vector<std::uint8_t> ours;
        EXPECT_EQ(platform::implode::Explode(stream.data(), stream.size(), ours, input.size()),
                  ExplodeResult::Ok)
            << row.name;
        EXPECT_EQ(ours, input) << row.name;
    }
}

TEST(Explode, RefusesHostileStreams) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::size_t maxOut;
        ExplodeResult expected;
    };
    std::vector<std::uint8_t> zeros(5000, 0);
    std::vector<std::uint8_t> good = platform::implode::Implode(zeros.data(), zeros.size());
    // The end code is 16 bits and the padding less than a byte, so dropping two bytes always cuts
    // into the end code.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 2);
    // Copy flag 1, length 3 (code 00, stored inverted: 11), distance code 0 (stored 11) and four
    // low bits 0: a copy from 1 back before anything was written.
    std::vector<std::uint8_t> farBack = {0, 4, 0x1F, 0x00};
    // The limits single out one error each: 4999 is one byte below what good decodes to, while
    // 10000 is far enough above it that the cut stream runs out first.
    Row rows[] = {
        {"empty", {}, 10, ExplodeResult::BadHeader},
        {"text_mode", {1, 4, 0, 0}, 10, ExplodeResult::BadHeader},
        {"bad_dictionary", {0, 7, 0, 0}, 10, ExplodeResult::BadHeader},
        {"header_only", {0, 4}, 10, ExplodeResult::Truncated},
        {"cut_short", cut, 10000, ExplodeResult::Truncated},
        {"over_limit", good, 4999, ExplodeResult::OutputTooLarge},
        {"copy_before_start", farBack, 10, ExplodeResult::BadDistance},
    };
    for (const Row& row : rows) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(platform::implode::Explode(row.stream.data(), row.stream.size(), out, row.maxOut),
                  row.expected)
            << row.name;
        // Holds for refused streams too: what was decoded before the error must also stay within
        // the limit.
        EXPECT_LE(out.size(), row.maxOut) << row.name;
    }
}

} // namespace

} // namespace implode_test
