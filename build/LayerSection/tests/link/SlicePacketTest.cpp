#include "LayerSection/SlicePacket.h"
#include "LayerSection/PrinterProtocol.h"

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <random>

#ifdef HAVE_DYNAMITE
extern "C" {
#include <libdynamite.h>
}
#endif

namespace slice_packet_test {

using namespace PrinterProtocol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A tray layer of W x H pixels; planes are allocated on demand and drawn with rectangles.
struct Layer {
    int width, rows;
    std::array<Bytes, 5> planes;
    Layer(int w, int h) : width(w), rows(h) {}
    std::size_t RowBytes() const { return std::size_t((width + 31) / 32) * 4; }
    Bytes& Plane(int k) {
        if (planes[k].empty())
            planes[k].assign(RowBytes() * rows, 0);
        return planes[k];
    }
    void Fill(int k, int x0, int y0, int x1, int y1) { // pixels [x0, x1) x [y0, y1)
        Bytes& p = Plane(k);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                p[RowBytes() * y + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    SliceLayer View() {
        SliceLayer v;
        v.widthPx = width;
        v.rows = rows;
        for (int k = 0; k < 5; ++k)
            v.planes[k] = planes[k].empty() ? nullptr : planes[k].data();
        return v;
    }
    // The rectangle's rows of plane k, as the printer should receive them.
    Bytes Crop(int k, const SliceRect& r) const {
        Bytes out(std::size_t(r.w / 8) * r.h, 0);
        if (planes[k].empty())
            return out;
        for (int y = 0; y < r.h; ++y)
            std::memcpy(out.data() + (r.w / 8) * y,
                        planes[k].data() + RowBytes() * (r.y + y) + r.x / 8, r.w / 8);
        return out;
    }
};

#ifdef HAVE_DYNAMITE
struct Io {
    const std::uint8_t* in;
    std::size_t size, pos;
    Bytes out;
};
size_t Read(void* buf, size_t n, void* c) {
    Io* io = static_cast<Io*>(c);
    n = std::min(n, io->size - io->pos);
    std::memcpy(buf, io->in + io->pos, n);
    io->pos += n;
    return n;
}
size_t Write(void* buf, size_t n, void* c) {
    Io* io = static_cast<Io*>(c);
    io->out.insert(io->out.end(), static_cast<std::uint8_t*>(buf),
                   static_cast<std::uint8_t*>(buf) + n);
    return n;
}
#endif

// The records of a frame, read by hand from the layout (not through our parser); imploded
// data is exploded by libdynamite when it is there.
struct RawRecord {
    SliceRect rect;
    Bytes data;
};
std::vector<RawRecord> Records(const Bytes& f, std::size_t hs, bool multi, bool imploded) {
    std::vector<RawRecord> out;
    std::size_t at = 6 + hs;
    auto one = [&] {
        RawRecord r;
        r.rect = {GetU16(&f[at]), GetU16(&f[at + 2]), GetU16(&f[at + 4]), GetU16(&f[at + 6])};
        std::uint32_t n = GetU32(&f[at + 8]);
        r.data.assign(f.begin() + at + 12, f.begin() + at + 12 + n);
        at += 12 + n;
#ifdef HAVE_DYNAMITE
        if (imploded) {
            Io io{r.data.data(), r.data.size(), 0, {}};
            EXPECT_EQ(dynamite_explode(Read, Write, &io), DYNAMITE_SUCCESS);
            r.data = io.out;
        }
#else
        (void)imploded;
#endif
        out.push_back(r);
    };
    one();
    one();
    if (multi) {
        int further = GetU16(&f[at]);
        at += 4;
        for (int k = 0; k < further; ++k)
            one();
    }
    EXPECT_EQ(at, f.size() - 1);
    return out;
}

void ExpectFrameShape(const Bytes& f) {
    ASSERT_GE(f.size(), 7u);
    EXPECT_EQ(f[0], 0x02);
    EXPECT_EQ(f[1], 'C');
    EXPECT_EQ(GetU32(&f[2]), f.size() - 7);
    EXPECT_EQ(std::accumulate(f.begin(), f.end(), 0u) & 0xFF, 0u);
}

TEST(SlicePacket, CropsToThePixelsAndExplodesToTheRows) {
    Layer layer(100, 40);
    layer.Fill(0, 20, 5, 30, 12);
    layer.Fill(2, 50, 10, 61, 20);
    layer.Plane(1); // an empty support grid
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = layer.View();
    ASSERT_TRUE(packer.Create(view, {}, 0.03f, 17, false, frame));
    ExpectFrameShape(frame);
    // header: 20, slice, thickness, resolution, 2 records, imploded, resolution as float
    EXPECT_EQ(GetU32(&frame[6]), 20u);
    EXPECT_EQ(GetI32(&frame[10]), 17);
    EXPECT_FLOAT_EQ(GetF32(&frame[14]), 0.03f);
    EXPECT_EQ(GetU16(&frame[18]), 600);
    EXPECT_EQ(frame[20], 2);
    EXPECT_EQ(frame[21], 2);
    SliceRect expected{16, 5, 48, 15}; // bytes 2..7, rows 5..19
    EXPECT_EQ(packer.GetRect(), expected);
    auto records = Records(frame, 20, false, true);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records)
        EXPECT_EQ(r.rect, expected);
#ifdef HAVE_DYNAMITE
    EXPECT_EQ(records[0].data, layer.Crop(0, expected));
    EXPECT_EQ(records[1].data, layer.Crop(2, expected));
#endif
    EXPECT_EQ(packer.GetCounts().model, 70u);
    EXPECT_EQ(packer.GetCounts().support, 110u);
}

TEST(SlicePacket, HeaderAndRecordVariants) {
    struct Row {
        const char* name;
        int protocol;
        bool compress, flip, multi;
        std::size_t headerBytes;
    } rows[] = {
        {"protocol7", 7, true, false, false, 20},
        {"protocol6_short_header", 6, true, false, false, 16},
        {"raw", 7, false, false, false, 20},
        {"flipped", 7, false, true, false, 20},
        {"multi_material_machine", 7, false, false, true, 20},
    };
    for (const Row& row : rows) {
        Layer layer(64, 8);
        layer.Fill(0, 0, 0, 8, 1);
        layer.Fill(2, 8, 1, 16, 2);
        SlicePacketOptions opt;
        opt.protocolVersion = row.protocol;
        opt.compress = row.compress;
        opt.flipModelSupport = row.flip;
        opt.multiMaterialMachine = row.multi;
        CSlicePacker packer;
        Bytes frame;
        SliceLayer view = layer.View();
        ASSERT_TRUE(packer.Create(view, opt, 0.016f, 3, false, frame)) << row.name;
        ExpectFrameShape(frame);
        EXPECT_EQ(GetU32(&frame[6]), 20u) << row.name; // the first field reads 20 either way
        EXPECT_EQ(frame[6 + 15], row.compress ? 2 : 0) << row.name;
        auto records = Records(frame, row.headerBytes, row.multi, row.compress);
        ASSERT_EQ(records.size(), 2u) << row.name;
        SliceRect r = packer.GetRect();
        Bytes model = layer.Crop(0, r), support = layer.Crop(2, r);
        if (!row.compress) {
            EXPECT_EQ(records[0].data, row.flip ? support : model) << row.name;
            EXPECT_EQ(records[1].data, row.flip ? model : support) << row.name;
        }
        if (row.multi) {
            EXPECT_EQ(GetU16(&frame[frame.size() - 1 - 4]), 0) << row.name;
        }
    }
}

TEST(SlicePacket, EmptyLayerIsSentWithAZeroRectangle) {
    Layer layer(200, 30);
    layer.Plane(0);
    layer.Plane(2);
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = layer.View();
    ASSERT_TRUE(packer.Create(view, {}, 0.03f, 1, false, frame));
    EXPECT_TRUE(packer.WasEmpty());
    auto records = Records(frame, 20, false, true);
    for (const auto& r : records) {
        EXPECT_TRUE(r.rect.IsEmpty());
        EXPECT_TRUE(r.data.empty());
    }
}

TEST(SlicePacket, FullLayerIsNotCropped) {
    Layer layer(70, 12); // W32 = 96
    layer.Fill(0, 0, 0, 96, 12);
    layer.Plane(2);
    SlicePacketOptions opt;
    opt.compress = false;
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = layer.View();
    ASSERT_TRUE(packer.Create(view, opt, 0.03f, 1, false, frame));
    SliceRect full{0, 0, 96, 12};
    EXPECT_EQ(packer.GetRect(), full);
    auto records = Records(frame, 20, false, false);
    EXPECT_EQ(records[0].data.size(), layer.RowBytes() * 12);
}

TEST(SlicePacket, PedestalLayerIsNotCropped) {
    Layer layer(64, 10);
    layer.Fill(0, 8, 2, 16, 3);
    layer.Plane(2);
    SlicePacketOptions opt;
    opt.pedestal = true;
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = layer.View();
    ASSERT_TRUE(packer.Create(view, opt, 0.03f, 1, false, frame));
    SliceRect full{0, 0, 64, 10};
    EXPECT_EQ(packer.GetRect(), full);
}

TEST(SlicePacket, GridMergesIntoItsMaterialPlane) {
    struct Row {
        int gridTarget;
        int plane;
    } rows[] = {{0, 0}, {1, 3}, {2, 4}};
    for (const Row& row : rows) {
        Layer layer(64, 4);
        layer.Plane(0);
        layer.Plane(2);
        layer.Plane(3);
        layer.Plane(4);
        layer.Fill(1, 0, 0, 8, 1);
        SlicePacketOptions opt;
        opt.gridTarget = row.gridTarget;
        opt.extraMaterials = 2;
        opt.multiMaterialMachine = true;
        CSlicePacker packer;
        Bytes frame;
        SliceLayer view = layer.View();
        ASSERT_TRUE(packer.Create(view, opt, 0.03f, 1, false, frame)) << row.gridTarget;
        EXPECT_EQ(layer.planes[row.plane][0], 0xFF) << row.gridTarget;
        EXPECT_EQ(frame[6 + 14], 4) << row.gridTarget; // 2 + 2 extra records
    }
    Layer missing(64, 4);
    missing.Plane(0);
    missing.Plane(2);
    missing.Fill(1, 0, 0, 8, 1);
    SlicePacketOptions opt;
    opt.gridTarget = 1; // plane 3 does not exist
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = missing.View();
    EXPECT_FALSE(packer.Create(view, opt, 0.03f, 1, false, frame));
    EXPECT_FALSE(packer.GetError().empty());
}

TEST(SlicePacket, NoisyPlanesThatGrowAreSentWhole) {
    // Random pixels do not compress: the imploded record is larger than the raw rows, and it must
    // still go out whole, never empty.
    Layer layer(2048, 64);
    std::mt19937 rng(5);
    for (auto* k : {&layer.Plane(0), &layer.Plane(2)})
        for (auto& b : *k)
            b = std::uint8_t(rng());
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = layer.View();
    ASSERT_TRUE(packer.Create(view, {}, 0.03f, 1, false, frame));
    std::size_t raw = layer.RowBytes() * 64;
    EXPECT_GT(GetU32(&frame[6 + 20 + 8]), raw);
    auto records = Records(frame, 20, false, true);
#ifdef HAVE_DYNAMITE
    EXPECT_EQ(records[0].data, layer.planes[0]);
    EXPECT_EQ(records[1].data, layer.planes[2]);
#endif
    SlicePacketContent content;
    std::string error;
    ASSERT_TRUE(ParseSlicePacket(frame.data(), frame.size(), 7, false, content, error)) << error;
    EXPECT_EQ(content.planes[0].rows, layer.planes[0]);
}

TEST(SlicePacket, CarpetCoversTheJobAndItsMargins) {
    Layer layer(100, 20); // W32 = 128
    layer.Plane(0);
    layer.Plane(2);
    SlicePacketOptions opt;
    opt.carpetMarginX = 16;
    opt.carpetMarginY = 3;
    opt.compress = false;
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = layer.View();
    ASSERT_TRUE(packer.Create(view, opt, 0.5f, 0, true, frame));
    SliceRect carpet{0, 0, 160, 26};
    EXPECT_EQ(packer.GetRect(), carpet);
    auto records = Records(frame, 20, false, false);
    EXPECT_EQ(records[0].data, Bytes(20 * 26, 0xFF));
    EXPECT_EQ(records[1].data, Bytes(20 * 26, 0x00));
}

TEST(SlicePacket, SupportGapRuleOnEarlyPrinters) {
    // Model in row 1, support in rows 1-3 at the same columns. Without filling, support loses the
    // pixels the model had in the row above (row 2); with filling, each row gains the support of
    // the row above it.
    for (bool fill : {false, true}) {
        Layer layer(32, 4);
        layer.Fill(0, 0, 1, 8, 2);
        layer.Fill(2, 0, 1, 8, 4);
        layer.Fill(2, 8, 1, 16, 2);
        SlicePacketOptions opt;
        opt.printerType = 1;
        opt.fillGaps = fill;
        opt.compress = false;
        opt.pedestal = true; // keep rows where they are
        CSlicePacker packer;
        Bytes frame;
        SliceLayer view = layer.View();
        ASSERT_TRUE(packer.Create(view, opt, 0.03f, 1, false, frame));
        auto records = Records(frame, 20, false, false);
        const Bytes& s = records[1].data;
        if (!fill) {
            EXPECT_EQ(s[4 * 2 + 0], 0x00); // lost under the model's row
            EXPECT_EQ(s[4 * 3 + 0], 0xFF);
        } else {
            EXPECT_EQ(s[4 * 2 + 1], 0xFF); // gained from row 1
            EXPECT_EQ(s[4 * 3 + 1], 0x00); // not carried further
        }
    }
}

// Rows outside the runs a layer names are clear, so the packet made reading only the runs is
// the one made reading every row: layer after layer with one packer (which keeps the stream of
// a clear plane), against a new packer that reads every row.
struct PacketKind {
    const char* name;
    SlicePacketOptions opt;
};

// Packets whose planes are read, cropped, merged and counted each their own way.
std::vector<PacketKind> PacketKinds() {
    std::vector<PacketKind> rows(6);
    rows[0].name = "plain";
    rows[1].name = "pedestal";
    rows[1].opt.pedestal = true;
    rows[2].name = "gaps_filled";
    rows[2].opt.printerType = 1;
    rows[2].opt.fillGaps = true;
    rows[3].name = "gaps_cut";
    rows[3].opt.printerType = 1;
    rows[4].name = "further_materials";
    rows[4].opt.multiMaterialMachine = true;
    rows[4].opt.extraMaterials = 2;
    rows[4].opt.gridTarget = 1;
    rows[5].name = "not_imploded";
    rows[5].opt.compress = false;
    return rows;
}

TEST(SlicePacket, RowRunsGiveThePacketOfEveryRow) {
    using Row = PacketKind;
    const std::vector<Row> rows = PacketKinds();
    for (const Row& row : rows) {
        std::mt19937 rng(5);
        CSlicePacker keeping;
        for (int n = 0; n < 8; ++n) {
            const int width = 200, height = 60;
            Layer layer(width, height);
            for (int k = 0; k < 5; ++k)
                layer.Plane(k);
            std::vector<bool> drawn(height, false);
            // Some layers have nothing but the model; one has nothing at all.
            const int pieces = n == 3 ? 0 : 1 + int(rng() % 4);
            for (int i = 0; i < pieces; ++i) {
                const int k = n % 2 == 0 ? 0 : int(rng() % 5);
                const int x0 = int(rng() % (width - 1)), y0 = int(rng() % (height - 1));
                const int x1 = x0 + 1 + int(rng() % (width - x0)),
                          y1 = y0 + 1 + int(rng() % std::min(12, height - y0));
                layer.Fill(k, x0, y0, x1, y1);
                for (int y = y0; y < y1; ++y)
                    drawn[std::size_t(y)] = true;
            }
            // Runs over the drawn rows, a few clear rows around some of them, the last one
            // past the layer's end.
            std::vector<SliceRows> runs;
            for (int y = 0; y < height; ++y) {
                if (!drawn[std::size_t(y)])
                    continue;
                const int from = std::max(0, y - int(rng() % 3));
                int to = y;
                while (to < height && drawn[std::size_t(to)])
                    ++to;
                to += int(rng() % 3);
                if (!runs.empty() && from <= runs.back().end)
                    runs.back().end = to;
                else
                    runs.push_back({from, to});
                y = to;
            }
            if (!runs.empty() && runs.back().end >= height - 2)
                runs.back().end = height + 5;
            if (runs.empty())
                runs.push_back({10, 20}); // clear rows
            Layer whole = layer;
            for (int k : {0, 2, 3})
                EXPECT_EQ(FindPlaneRect(layer.planes[k].data(), layer.RowBytes(), height, runs),
                          FindPlaneRect(layer.planes[k].data(), layer.RowBytes(), height))
                    << row.name << " layer " << n << " plane " << k;
            SliceLayer part = layer.View();
            part.rowRuns = runs;
            SliceLayer all = whole.View();
            Bytes a, b;
            CSlicePacker fresh;
            ASSERT_TRUE(keeping.Create(part, row.opt, 0.03f, n, false, a)) << row.name;
            ASSERT_TRUE(fresh.Create(all, row.opt, 0.03f, n, false, b)) << row.name;
            EXPECT_EQ(a, b) << row.name << " layer " << n;
            EXPECT_EQ(keeping.GetRect(), fresh.GetRect()) << row.name << " layer " << n;
            EXPECT_EQ(keeping.GetCounts().model, fresh.GetCounts().model) << row.name;
            EXPECT_EQ(keeping.GetCounts().support, fresh.GetCounts().support) << row.name;
            EXPECT_EQ(keeping.GetCounts().extra, fresh.GetCounts().extra) << row.name;
            SlicePacketContent content;
            std::string error;
            EXPECT_TRUE(ParseSlicePacket(a.data(), a.size(), 7, row.opt.multiMaterialMachine,
                                         content, error))
                << row.name << ": " << error;
        }
    }
}

// Rows in order and apart, from a flag per row.
std::vector<SliceRows> RunsOf(const std::vector<bool>& rows) {
    std::vector<SliceRows> runs;
    for (int y = 0; y < int(rows.size()); ++y) {
        if (!rows[std::size_t(y)])
            continue;
        if (!runs.empty() && runs.back().end == y)
            ++runs.back().end;
        else
            runs.push_back({y, y + 1});
    }
    return runs;
}

// A plane read only inside the bound its layer gives it packs as when every row of it is read:
// exact bounds, looser ones, bounds at odd columns, planes known to be clear, planes without a
// bound, and the grid merged into a plane whose own bound does not reach the grid's pixels;
// layer after layer on one packer (which keeps streams and the previous rectangle) against one
// that reads every row.
TEST(SlicePacket, PlaneBoundsGiveThePacketOfEveryRow) {
    std::vector<PacketKind> kinds = PacketKinds();
    for (int target : {1, 2}) {
        PacketKind& merged = kinds.emplace_back();
        merged.name = target == 1 ? "grid_into_second_material" : "grid_into_third_material";
        merged.opt.multiMaterialMachine = true;
        merged.opt.extraMaterials = 2;
        merged.opt.gridTarget = target;
    }
    PacketKind& halfY = kinds.emplace_back();
    halfY.name = "half_resolution_y";
    halfY.opt.halfResolutionY = true;
    for (const PacketKind& kind : kinds) {
        std::mt19937 rng(17);
        CSlicePacker bounded, reading;
        for (int n = 0; n < 12; ++n) {
            SCOPED_TRACE(testing::Message() << kind.name << " layer " << n);
            const int width = 203, height = 70;
            Layer layer(width, height);
            for (int k = 0; k < 5; ++k)
                layer.Plane(k);
            // What each plane was given: its rows and its columns.
            std::array<std::vector<bool>, 5> rowsOf;
            rowsOf.fill(std::vector<bool>(height, false));
            std::array<int, 5> left, right;
            left.fill(width);
            right.fill(0);
            // One layer clear, some with nothing but the grid.
            const int pieces = n == 3 ? 0 : 1 + int(rng() % 6);
            for (int i = 0; i < pieces; ++i) {
                const int k = n % 4 == 1 ? 1 : int(rng() % 5);
                const int x0 = int(rng() % (width - 1)), y0 = int(rng() % (height - 1));
                const int x1 = x0 + 1 + int(rng() % std::min(60, width - x0)),
                          y1 = y0 + 1 + int(rng() % std::min(15, height - y0));
                layer.Fill(k, x0, y0, x1, y1);
                for (int y = y0; y < y1; ++y)
                    rowsOf[std::size_t(k)][std::size_t(y)] = true;
                left[std::size_t(k)] = std::min(left[std::size_t(k)], x0);
                right[std::size_t(k)] = std::max(right[std::size_t(k)], x1);
            }
            SliceLayer part = layer.View();
            std::vector<bool> dirty(height, false);
            for (int k = 0; k < 5; ++k) {
                SlicePlaneBound& bound = part.bounds[std::size_t(k)];
                // Exact, looser by a few rows and columns, or not known.
                const int how = int(rng() % 3);
                if (how == 2)
                    continue;
                std::vector<bool> rows = rowsOf[std::size_t(k)];
                int l = left[std::size_t(k)], r = right[std::size_t(k)];
                if (how == 1) {
                    for (int y = 0; y < height; ++y)
                        if (rowsOf[std::size_t(k)][std::size_t(y)])
                            for (int d = -2; d <= 2; ++d)
                                if (y + d >= 0 && y + d < height)
                                    rows[std::size_t(y + d)] = true;
                    l = std::max(0, l - int(rng() % 11));
                    r = std::min(width + 40, r + int(rng() % 11));
                }
                bound.known = true;
                bound.rows = RunsOf(rows);
                bound.left = l;
                bound.right = r;
            }
            // Half the layers name the rows that hold pixels, the others leave it to the bounds.
            if (n % 2 == 0) {
                for (const std::vector<bool>& rows : rowsOf)
                    for (int y = 0; y < height; ++y)
                        if (rows[std::size_t(y)])
                            dirty[std::size_t(y)] = true;
                part.rowRuns = RunsOf(dirty);
                if (part.rowRuns.empty())
                    part.rowRuns.push_back({0, 1});
            }
            Layer whole = layer;
            SliceLayer all = whole.View();
            Bytes a, b;
            ASSERT_TRUE(bounded.Create(part, kind.opt, 0.03f, n, false, a));
            ASSERT_TRUE(reading.Create(all, kind.opt, 0.03f, n, false, b));
            EXPECT_EQ(a, b);
            EXPECT_EQ(bounded.GetRect(), reading.GetRect());
            EXPECT_EQ(bounded.GetCounts().model, reading.GetCounts().model);
            EXPECT_EQ(bounded.GetCounts().support, reading.GetCounts().support);
            EXPECT_EQ(bounded.GetCounts().extra, reading.GetCounts().extra);
            // The planes are left as a read of every row leaves them (the grid merged).
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(layer.planes[std::size_t(k)], whole.planes[std::size_t(k)]) << k;
        }
    }
}

// Planes large enough to be imploded beside the packing thread give the packet they give on it,
// layer after layer on the same packer (whose workers stay), whatever plane holds the pixels.
TEST(SlicePacket, PlanesImplodedBesideThePackerGiveThePacketMadeOnIt) {
    std::mt19937 rng(11);
    SlicePacketOptions beside, alone;
    beside.multiMaterialMachine = alone.multiMaterialMachine = true;
    beside.extraMaterials = alone.extraMaterials = 2;
    beside.parallelPlanes = true;
    alone.parallelPlanes = false;
    CSlicePacker keeping, single;
    for (int n = 0; n < 6; ++n) {
        // 8192 x 300 pixels: planes of 300 KB, above the size imploded beside the packer.
        Layer layer(8192, 300);
        for (int k = 0; k < 5; ++k)
            layer.Plane(k);
        for (int i = 0; i < 40; ++i) {
            const int k = n == 5 ? 0 : int(rng() % 5);
            const int x0 = int(rng() % 8000), y0 = int(rng() % 290);
            layer.Fill(k, x0, y0, x0 + 1 + int(rng() % 190), y0 + 1 + int(rng() % 10));
        }
        Layer copy = layer;
        SliceLayer a = layer.View(), b = copy.View();
        Bytes withWorkers, withoutWorkers;
        ASSERT_TRUE(keeping.Create(a, beside, 0.03f, n, false, withWorkers));
        ASSERT_TRUE(single.Create(b, alone, 0.03f, n, false, withoutWorkers));
        EXPECT_EQ(withWorkers, withoutWorkers) << "layer " << n;
        SlicePacketContent content;
        std::string error;
        EXPECT_TRUE(
            ParseSlicePacket(withWorkers.data(), withWorkers.size(), 7, true, content, error))
            << error;
    }
}

// A packer and a frame that held a larger, noisier layer give the packet a new packer makes
// into an empty frame: nothing of the earlier layer shows through the buffers they keep, on a
// machine of several materials and on one whose frame keeps room for the records it is not sent.
TEST(SlicePacket, ReusedPackerAndFrameGiveTheFreshPacket) {
    struct Row {
        const char* name;
        bool multi;
        bool compress;
    };
    const Row rows[] = {{"several_materials", true, true},
                        {"one_material", false, true},
                        {"not_imploded", true, false}};
    for (const Row& row : rows) {
        SlicePacketOptions opt;
        opt.multiMaterialMachine = row.multi;
        opt.extraMaterials = 2;
        opt.compress = row.compress;
        std::mt19937 rng(7);
        Layer big(800, 90);
        for (int k = 0; k < 5; ++k)
            for (auto& b : big.Plane(k))
                b = std::uint8_t(rng());
        // The next layer: a few pixels in the model and the second material, the support and
        // the third material clear.
        Layer small(800, 90);
        for (int k = 0; k < 5; ++k)
            small.Plane(k);
        small.Fill(0, 100, 20, 300, 40);
        small.Fill(3, 120, 30, 140, 70);
        CSlicePacker kept, fresh;
        Bytes reused, empty;
        SliceLayer a = big.View(), b = small.View();
        ASSERT_TRUE(kept.Create(a, opt, 0.03f, 1, false, reused)) << row.name;
        ASSERT_TRUE(kept.Create(b, opt, 0.03f, 2, false, reused)) << row.name;
        SliceLayer c = small.View();
        ASSERT_TRUE(fresh.Create(c, opt, 0.03f, 2, false, empty)) << row.name;
        EXPECT_EQ(reused, empty) << row.name;
        EXPECT_EQ(kept.GetCounts().model, 200u * 20) << row.name;
        EXPECT_EQ(kept.GetCounts().support, 0u) << row.name;
        EXPECT_EQ(kept.GetCounts().extra[0], 20u * 40) << row.name;
        EXPECT_EQ(kept.GetCounts().extra[1], 0u) << row.name;
        if (row.multi) {
            SlicePacketContent content;
            std::string error;
            ASSERT_TRUE(ParseSlicePacket(reused.data(), reused.size(), 7, true, content, error))
                << row.name << ": " << error;
            ASSERT_EQ(content.planes.size(), 4u) << row.name;
            const SliceRect r = content.planes[0].rect;
            EXPECT_EQ(content.planes[0].rows, small.Crop(0, r)) << row.name;
            for (std::size_t k : {1u, 3u})
                EXPECT_EQ(content.planes[k].rows, Bytes(std::size_t(r.w / 8) * r.h, 0))
                    << row.name << " plane " << k;
            EXPECT_EQ(content.planes[2].rows, small.Crop(3, r)) << row.name;
        }
    }
}

// Layers that pack to the bytes of the layer before (a wall, a prism) are sent as a new packer
// sends them, and so is each small change after them: a pixel at either end of the rectangle, a
// support grid pixel, the same rows moved across the tray, a layer sent raw between them, the
// support under the gap rule.
TEST(SlicePacket, LayerLikeTheOneBeforeGivesTheFreshPacket) {
    using Draw = std::function<void(Layer&)>;
    const Draw model = [](Layer& l) {
        l.Fill(0, 40, 10, 200, 30);
        l.Fill(2, 60, 12, 90, 40);
    };
    struct Step {
        Draw draw;
        bool compress;
    };
    struct Row {
        const char* name;
        int printerType;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"same_twice", 2, {{model, true}, {model, true}, {model, true}}},
        {"first_row_pixel",
         2,
         {{model, true},
          {[&](Layer& l) {
               model(l);
               l.Fill(2, 100, 10, 101, 11);
           },
           true},
          {model, true}}},
        {"last_pixel",
         2,
         {{model, true},
          {[&](Layer& l) {
               model(l);
               l.Fill(0, 180, 39, 181, 40);
           },
           true},
          {model, true}}},
        {"grid_pixel",
         2,
         {{model, true},
          {[&](Layer& l) {
               model(l);
               l.Fill(1, 100, 20, 101, 21);
           },
           true}}},
        {"moved",
         2,
         {{model, true},
          {[](Layer& l) {
               l.Fill(0, 240, 50, 400, 70);
               l.Fill(2, 260, 52, 290, 80);
           },
           true}}},
        {"raw_between", 2, {{model, true}, {model, false}, {model, true}}},
        {"support_clears",
         2,
         {{model, true}, {[](Layer& l) { l.Fill(0, 40, 10, 200, 30); }, true}, {model, true}}},
        {"gap_rule", 1, {{model, true}, {model, true}, {model, true}}},
        // The support packed for the second layer is the first layer's after the gap rule
        // (rows 31 to 39), but the second layer's model reaches further down and cuts it.
        {"gap_rule_model_grows",
         1,
         {{model, true},
          {[](Layer& l) {
               l.Fill(0, 40, 10, 200, 35);
               l.Fill(2, 60, 31, 90, 40);
           },
           true}}},
    };
    for (const Row& row : rows) {
        CSlicePacker kept;
        int n = 0;
        for (const Step& step : row.steps) {
            Layer layer(480, 90);
            for (int k = 0; k < 3; ++k)
                layer.Plane(k);
            step.draw(layer);
            Layer copy = layer;
            SlicePacketOptions opt;
            opt.compress = step.compress;
            opt.printerType = row.printerType;
            CSlicePacker fresh;
            Bytes a, b;
            SliceLayer va = layer.View(), vb = copy.View();
            ASSERT_TRUE(kept.Create(va, opt, 0.03f, n, false, a)) << row.name;
            ASSERT_TRUE(fresh.Create(vb, opt, 0.03f, n, false, b)) << row.name;
            EXPECT_EQ(a, b) << row.name << " layer " << n;
            EXPECT_EQ(kept.GetCounts().model, fresh.GetCounts().model) << row.name << " " << n;
            EXPECT_EQ(kept.GetCounts().support, fresh.GetCounts().support) << row.name << " " << n;
            ++n;
        }
    }
}

// Pixel counts against a count bit by bit, for random pixels in rows of every length the
// counting goes through in different steps (a few bytes, under and over a block of 32 bytes,
// many blocks with a tail), with and without a support grid merged into the model.
TEST(SlicePacket, CountsEveryPixelOfRandomPlanes) {
    struct Row {
        const char* name;
        int width, rows;
        bool grid;
    };
    const Row rows[] = {{"narrow", 24, 9, false},
                        {"under_a_block", 248, 5, false},
                        {"two_blocks", 520, 7, true},
                        {"many_blocks", 8200, 11, false},
                        {"long_rows", 16000, 40, true}};
    for (const Row& row : rows) {
        std::mt19937 rng(row.width);
        Layer layer(row.width, row.rows);
        for (int k : {0, 2, 3})
            for (std::uint8_t& b : layer.Plane(k))
                b = std::uint8_t(rng() & rng());
        if (row.grid)
            for (std::uint8_t& b : layer.Plane(1))
                b = std::uint8_t(rng() & rng() & rng());
        auto naive = [&](const Bytes& plane, const Bytes* also) {
            std::uint64_t n = 0;
            for (std::size_t i = 0; i < plane.size(); ++i)
                n += unsigned(std::popcount(std::uint8_t(plane[i] | (also ? (*also)[i] : 0))));
            return n;
        };
        const std::uint64_t model = naive(layer.planes[0], row.grid ? &layer.planes[1] : nullptr);
        const std::uint64_t support = naive(layer.planes[2], nullptr);
        const std::uint64_t second = naive(layer.planes[3], nullptr);
        SlicePacketOptions opt;
        opt.multiMaterialMachine = true;
        opt.extraMaterials = 1;
        opt.pedestal = true; // the whole tray
        CSlicePacker packer;
        Bytes frame;
        SliceLayer view = layer.View();
        ASSERT_TRUE(packer.Create(view, opt, 0.03f, 1, false, frame)) << row.name;
        EXPECT_EQ(packer.GetCounts().model, model) << row.name;
        EXPECT_EQ(packer.GetCounts().support, support) << row.name;
        EXPECT_EQ(packer.GetCounts().extra[0], second) << row.name;
    }
}

TEST(SlicePacket, HalfResolutionYUnitesWithThePreviousLayer) {
    CSlicePacker packer;
    SlicePacketOptions opt;
    opt.halfResolutionY = true;
    Bytes frame;
    Layer first(64, 10);
    first.Fill(0, 0, 0, 8, 2);
    first.Plane(2);
    SliceLayer v1 = first.View();
    ASSERT_TRUE(packer.Create(v1, opt, 0.03f, 1, false, frame));
    Layer second(64, 10);
    second.Fill(0, 32, 6, 40, 8);
    second.Plane(2);
    SliceLayer v2 = second.View();
    ASSERT_TRUE(packer.Create(v2, opt, 0.03f, 2, false, frame));
    SliceRect both{0, 0, 40, 8};
    EXPECT_EQ(packer.GetRect(), both);
}

TEST(SlicePacket, ParserRefusesDamagedFrames) {
    Layer layer(64, 8);
    layer.Fill(0, 0, 0, 16, 4);
    layer.Plane(2);
    CSlicePacker packer;
    Bytes frame;
    SliceLayer view = layer.View();
    ASSERT_TRUE(packer.Create(view, {}, 0.03f, 1, false, frame));
    struct Row {
        const char* name;
        std::function<void(Bytes&)> damage;
    } rows[] = {
        {"cut", [](Bytes& f) { f.resize(f.size() - 3); }},
        {"checksum", [](Bytes& f) { f.back() ^= 1; }},
        {"record_length",
         [](Bytes& f) {
             PutI32(f, 6 + 20 + 8, 100000);
             f.back() = 0;
             f.back() = Checksum(f.data(), f.size() - 1);
         }},
        {"rectangle",
         [](Bytes& f) {
             PutU16(f, 6 + 20 + 4, 800);
             f.back() = 0;
             f.back() = Checksum(f.data(), f.size() - 1);
         }},
    };
    for (const Row& row : rows) {
        Bytes damaged = frame;
        row.damage(damaged);
        SlicePacketContent content;
        std::string error;
        EXPECT_FALSE(ParseSlicePacket(damaged.data(), damaged.size(), 7, false, content, error))
            << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
}

} // namespace

} // namespace slice_packet_test
