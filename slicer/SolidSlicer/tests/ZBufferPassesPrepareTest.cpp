// Model thickening, carpet and thin walls as the three preparations run them:
// meshes and maps of known walls, against distances to those walls.
#include "MeshFixtures.h"
#include "SlcWriter.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SliceProperties.h"
#include "ZBuffer.h"
#include "ZBufferPassChecks.h"
#include "ZBufferTestFrames.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace z_buffer_passes_prepare_test {

namespace {

using passcheck::Box;

constexpr double kPixel = 0.0625;
constexpr double kLayer = 0.125;
constexpr int W = 96, H = 96; // 6 x 6 mm

SliceProperties Props() {
    SliceProperties p;
    p.Width = W;
    p.Height = H;
    p.PixelSizeX = p.PixelSizeY = kPixel;
    p.LayerThickness = kLayer;
    p.ModelId = 11;
    return p;
}

uint16_t At(const CZBuffer& z, double x, double y) {
    return z.m_pUpper[std::size_t(y / kPixel) * W + std::size_t(x / kPixel)];
}

TEST(ZBufferPreparePasses, MeshBoxIsThickened) {
    for (bool handedWork : {false, true}) {
        SCOPED_TRACE(handedWork);
        SliceProperties p = Props();
        p.ThickenModelX = p.ThickenModelY = 0.25f;
        Database db;
        fixtures::Load(db, fixtures::MakeBox(1.5, 1.5, 0, 3.5, 3.5, 2.5));
        CZBuffer z(p);
        if (handedWork)
            z.m_pWork = std::make_unique<uint16_t[]>(W * H + 32);
        const uint16_t* work = z.m_pWork.get();
        z.PrepareModel(db, p, 30, 200);
        EXPECT_EQ(passcheck::CheckWidened(z.m_pUpper.get(), W, H, kPixel, kPixel,
                                          {{1.5, 1.5, 3.5, 3.5, 20}}, 0.25, kPixel),
                  "");
        // A work block the set-up handed in stays; one the pass made goes.
        EXPECT_EQ(z.m_pWork.get(), work);
    }
}

struct OverhangCase {
    const char* name;
    double vertAngle;
    uint16_t beside; // 0.15 mm beside the shelf's edge
};

TEST(ZBufferPreparePasses, SteepOverhangsAreThickenedAtTheirUnderside) {
    // A shelf (z 2 .. 3 mm: underside 16 layers, top 24) on a column. With a
    // steep-overhang angle only the vertical map (the shelf's underside) is
    // thickened; without, the whole upper map.
    const OverhangCase cases[] = {
        {"whole_model", 0, 24},
        {"steep_overhangs", 45, 16},
        {"angle_91_means_none", 91, 24},
    };
    fixtures::Mesh t = fixtures::MakeBox(2.5, 1.5, 0, 3.5, 4.5, 2);
    fixtures::Append(t, fixtures::MakeBox(1.0, 1.5, 2, 5.0, 4.5, 3));
    for (const OverhangCase& k : cases) {
        SCOPED_TRACE(k.name);
        SliceProperties p = Props();
        p.ThickenModelX = p.ThickenModelY = 0.25f;
        p.MinVertAngle = k.vertAngle;
        Database db;
        fixtures::Load(db, t);
        CZBuffer z(p);
        z.PrepareModel(db, p, 40, 200);
        EXPECT_EQ(At(z, 5.15, 3.0), k.beside);
        EXPECT_EQ(At(z, 0.85, 3.0), k.beside);
        EXPECT_EQ(At(z, 5.4, 3.0), 0);
        EXPECT_EQ(At(z, 3.0, 3.0), 24);
        EXPECT_FALSE(z.m_pVertical);
    }
}

struct CarpetCase {
    const char* name;
    float thicken;       // model thickening, mm
    int16_t cover;       // cover layers
    double inner, outer; // mm from the box: inside the band, beyond it
    uint16_t modelTop, band;
};

TEST(ZBufferPreparePasses, BoxOnACarpet) {
    // Carpet distance 0.2 + 0.3 mm; 4 carpet layers over 1 base layer: 4.
    const CarpetCase cases[] = {
        {"plain", 0, 0, 0.3, 0.65, 20, 4},
        {"after_thickening", 0.25f, 0, 0.4, 0.65, 20, 4},
        {"with_cover_layers", 0, 2, 0.3, 0.65, 23, 4},
    };
    for (const CarpetCase& k : cases) {
        SCOPED_TRACE(k.name);
        SliceProperties p = Props();
        p.ThickenModelX = p.ThickenModelY = k.thicken;
        p.CoverLayers = k.cover;
        p.CarpetLayers = 4;
        p.BaseLayers = 1;
        p.CarpetProtectorXY = 0.2f;
        p.CarpetThicken = 0.3f;
        Database db;
        fixtures::Load(db, fixtures::MakeBox(2, 2, 0, 4, 4, 2.5));
        CZBuffer z(p);
        z.PrepareModel(db, p, 30, 200);
        EXPECT_EQ(z.m_CarpetValue, 4);
        EXPECT_EQ(At(z, 3.0, 3.0), k.modelTop);
        EXPECT_EQ(At(z, 4.0 + k.inner, 3.0), k.band);
        EXPECT_EQ(At(z, 2.0 - k.inner, 3.0), k.band);
        EXPECT_EQ(At(z, 4.0 + k.outer, 3.0), 0);
        if (k.thicken > 0) {
            EXPECT_EQ(At(z, 4.1, 3.0), k.modelTop);
        }
        z.RemoveCarpetGrid();
        EXPECT_EQ(At(z, 4.0 + k.inner, 3.0), 0);
        EXPECT_EQ(At(z, 3.0, 3.0), k.modelTop);
        if (k.thicken > 0) {
            EXPECT_EQ(At(z, 4.1, 3.0), k.modelTop);
        }
    }
}

// A preparation on a Z-buffer whose layer maps are set up borrows the coat
// block as its lower map: the heights are those of a preparation with a
// lower map of its own, and once the maps are cleared for the layers the
// block holds only zeros, whether the passes wrote it or left it as made.
TEST(ZBufferPreparePasses, TheCoatBlockAsLowerMapGivesTheHeightsOfAnOwnOne) {
    struct Row {
        const char* name;
        float thickenSupport, thickenModel;
        int style;
        int16_t cover, carpet;
        bool lowerCounts; // the heights differ from the plain preparation's
    } rows[] = {
        {"plain", 0, 0, 0, 0, 0, false},        {"support_thickened", 0.25f, 0, 0, 0, 0, true},
        {"style_one", 0, 0.25f, 1, 0, 0, true}, {"cover_layers", 0, 0, 0, 2, 0, true},
        {"carpet", 0, 0, 0, 0, 4, true},
    };
    // A shelf (underside at 2 mm) on a column.
    fixtures::Mesh t = fixtures::MakeBox(2.5, 1.5, 0, 3.5, 4.5, 2);
    fixtures::Append(t, fixtures::MakeBox(1.0, 1.5, 2, 5.0, 4.5, 3));
    std::vector<uint16_t> plain;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SliceProperties p = Props();
        p.ThickenSupportX = p.ThickenSupportY = row.thickenSupport;
        p.ThickenModelX = p.ThickenModelY = row.thickenModel;
        p.Style = row.style;
        p.CoverLayers = row.cover;
        p.CarpetLayers = row.carpet;
        p.BaseLayers = row.carpet ? 1 : 0;
        p.CarpetThicken = row.carpet ? 0.3f : 0;
        Database db;
        fixtures::Load(db, t);
        SliceProperties own = p, borrowing = p;
        CZBuffer alone(own), withMaps(borrowing);
        withMaps.SetUpLayerMaps(0, 0, 4);
        ASSERT_EQ(withMaps.m_pLower, withMaps.m_pCoatBlock.get());
        alone.PrepareModel(db, own, 40, 200);
        withMaps.PrepareModel(db, borrowing, 40, 200);
        const std::vector<uint16_t> heights(alone.m_pUpper.get(), alone.m_pUpper.get() + W * H);
        const std::vector<uint16_t> borrowed(withMaps.m_pUpper.get(),
                                             withMaps.m_pUpper.get() + W * H);
        EXPECT_EQ(borrowed, heights);
        if (plain.empty())
            plain = heights;
        EXPECT_EQ(heights != plain, row.lowerCounts);
        withMaps.ClearLayerMaps();
        const uint16_t* block = withMaps.m_pCoatBlock.get();
        EXPECT_TRUE(std::all_of(block, block + W * H, [](uint16_t v) { return v == 0; }));
    }
}

TEST(ZBufferPreparePasses, ModelColumnAsTallAsTheCarpetSurvivesItsRemoval) {
    // A post exactly 4 layers high beside a tall box, carpet of 4 layers.
    SliceProperties p = Props();
    p.CarpetLayers = 3;
    p.CarpetThicken = 0.25f;
    fixtures::Mesh m = fixtures::MakeBox(1, 1, 0, 2.5, 2.5, 2.5);
    fixtures::Append(m, fixtures::MakeBox(4, 4, 0, 4.5, 4.5, 0.5));
    Database db;
    fixtures::Load(db, m);
    CZBuffer z(p);
    z.PrepareModel(db, p, 30, 200);
    ASSERT_EQ(z.m_CarpetValue, 4);
    ASSERT_EQ(At(z, 4.25, 4.25), 4);
    z.RemoveCarpetGrid();
    EXPECT_EQ(At(z, 4.25, 4.25), 4);
    EXPECT_EQ(At(z, 4.6, 4.25), 0);
    EXPECT_EQ(At(z, 1.5, 1.5), 20);
}

TEST(ZBufferPreparePasses, StyleOneKeepsAThinFinFree) {
    // A plate 1 mm (8 layers) thick with a fin one pixel thick standing 4 mm
    // (32 layers) above it. Style 1 surrounds the fin with one layer at its
    // foot; the general thickening buries it to its top.
    fixtures::Mesh m = fixtures::MakeBox(1, 1, 0, 5, 5, 1);
    fixtures::Append(m, fixtures::MakeBox(2.9375, 1.5, 1, 3.0, 4.5, 5));
    for (uint8_t style : {0, 1}) {
        SCOPED_TRACE(int(style));
        SliceProperties p = Props();
        p.Style = style;
        p.ThickenModelX = p.ThickenModelY = 0.25f;
        p.MinModelThinWall = 0.3f;
        Database db;
        fixtures::Load(db, m);
        CZBuffer z(p);
        z.PrepareModel(db, p, 50, 200);
        EXPECT_EQ(At(z, 2.96, 3.0), 40);
        EXPECT_EQ(At(z, 3.15, 3.0), style == 1 ? 9 : 40);
        EXPECT_EQ(At(z, 2.75, 3.0), style == 1 ? 9 : 40);
        EXPECT_EQ(At(z, 4.0, 3.0), 8);
        EXPECT_EQ(At(z, 5.15, 3.0), 8); // the plate's wall is thickened either way
        EXPECT_EQ(z.m_pLower, nullptr);
    }
}

TEST(ZBufferPreparePasses, CallersMapIsThickenedAndCarpeted) {
    SliceProperties p = Props();
    p.ThickenModelX = p.ThickenModelY = 0.25f; // 4 pixels
    p.CarpetThicken = 0.375f;                  // 2 pixels beyond the thickening
    p.CarpetLayers = 3;
    auto cells = std::make_unique<uint16_t[]>(W * H);
    zbuftest::Fill(cells.get(), W, 30, 60, 30, 60, 20);
    CZBuffer z(p);
    z.PrepareFromBuffer(std::move(cells), p, 30);
    EXPECT_EQ(z.m_pUpper[45 * W + 64], 20);
    EXPECT_EQ(z.m_pUpper[45 * W + 65], 4);
    EXPECT_EQ(z.m_pUpper[45 * W + 66], 4);
    EXPECT_EQ(z.m_pUpper[45 * W + 67], 0);
    EXPECT_EQ(z.m_pUpper[45 * W + 26], 20);
    EXPECT_EQ(z.m_pUpper[45 * W + 24], 4);
}

TEST(ZBufferPreparePasses, SlcModelIsThickenedByTheRadius) {
    slcfixture::File file;
    file.table = {{0, 0.5f, 0, 0}};
    for (int i = 0; i < 5; ++i)
        file.layers.push_back({0.5f * i, {slcfixture::Rectangle(2, 2, 4, 4)}});
    fixtures::TempDir dir;
    const std::string path = fixtures::WriteFile(dir.Path("square.slc"), slcfixture::Bytes(file));
    auto widthOf = [&](float thicken) {
        SLCDatabase slc(-1);
        EXPECT_TRUE(slc.ReadSlcFile(path.c_str()));
        SliceProperties p = Props();
        p.LayerThickness = 0.5;
        p.ThickenModelX = p.ThickenModelY = thicken;
        CZBuffer z(p);
        z.PrepareFromSlc(slc, p, 10, 200);
        return passcheck::CountAtLeast(z.m_pUpper.get(), W, 48, 1);
    };
    EXPECT_EQ(widthOf(0.25f), widthOf(0) + 2 * 4);
}

} // namespace

} // namespace z_buffer_passes_prepare_test
