// A model's record may print its fine grid, its outline or its whole support
// as a material instead of gridding it. For a model outside assemblies the
// slicer leaves that region to the engine, which prints it in the job's
// material of that name, splits it through the mix server for a mix, and
// keeps it as support for any other name (the support resin the material
// records name), on trays of one material or more.
//
// Oracle: the same model sliced by the slicer alone, the region it leaves
// split by a server object of our own, and the planes resolved pixel by
// pixel; besides, every pixel of the region lands in at most one plane and
// never in the grid plane.
#include "CompositionFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "ZMManager/IZMManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace as_material_test {

namespace {

using namespace composefixtures;
using trayfixtures::Node;

const char* const kWhite = "Rigid White";
const char* const kBlack = "Rigid Black";
const char* const kMix = "Stripes";

std::shared_ptr<IZMManager> Server() {
    return std::shared_ptr<IZMManager>(
        CreateZMManagerAt(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", 1));
}

enum class Region { FineGrid, Outline, Support };

struct Row {
    const char* name;
    Region region;
    const char* material;     // the model's own
    const char* named;        // the region's: a mix, a job material or the support resin
    bool oneMaterial = false; // a job of the model's material alone: three planes
};

class AsMaterial : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    }

    // Support under the arch's bridge, gridded every millimetre, with a fine
    // grid and a band of support material where it meets the model.
    static MainFrame_Var Record(Region region, const char* named) {
        MainFrame_Var r = trayfixtures::Record(0.1f);
        r.Grid_style = 0;
        r.Grid_type[0] = 1;
        r.Grid_spaceX[0] = r.Grid_spaceY[0] = r.Grid_spaceZ[0] = 1.0f;
        r.Grid_widthX[0] = r.Grid_widthY[0] = r.Grid_widthZ[0] = 0.3f;
        r.do_Fine_grid[0] = 1;
        r.Fine_grid_outline[0] = 0.4f;
        r.Fine_grid_outline_z[0] = 0.3f;
        r.FineGrid_space[0] = 0.5f;
        r.FineGrid_width[0] = 0.1f;
        r.Interf_widthX[0] = 0.3f;
        r.Interf_widthZUp[0] = r.Interf_widthZDown[0] = 0.2f;
        char* name = region == Region::FineGrid  ? r.m_sFineGridAsMaterial
                     : region == Region::Outline ? r.m_sOutlineAsMaterial
                                                 : r.m_sSupportAsMaterial;
        std::strcpy(name, named);
        return r;
    }

    fixtures::TempDir m_Dir;
};

TEST_P(AsMaterial, ALoneModelsRegionPrintsAsTheNamedMaterial) {
    const Row& row = GetParam();
    const MainFrame_Var r = Record(row.region, row.named);
    EngineSettings settings;
    settings.record = r;
    settings.threads = 2;
    settings.materials = {kWhite, kBlack};
    if (row.oneMaterial)
        settings.materials = {row.material};
    settings.mixServer = Server();
    settings.log.folder = m_Dir.Root();
    const float box[6] = {0, 60, 0, 50, 0, 50};
    std::copy(std::begin(box), std::end(box), settings.trayBox);
    Node arch{"arch.stl"};
    arch.material = row.material;
    trayfixtures::StandUp(arch, 20.5f, 25.2f, 0);
    const std::string tray = m_Dir.Path("tray.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {arch}));

    CLayerSectionApp app;
    app.ApplySettings(settings);
    ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
    const CLayerPlanes& planes = app.Planes();
    ASSERT_EQ(planes.Count(), row.oneMaterial ? 3 : 6);
    const bool black = std::string(row.material) == kBlack;

    DirectSlicer direct(m_Dir.Path(arch.file), arch.matrix, r, row.oneMaterial);
    const std::size_t bytes = direct.Last().planes[0].size();
    std::vector<uint8_t> fineGrid(bytes), outline(bytes);
    if (row.region != Region::Support)
        direct.Slicer().SetFineGridBuff(fineGrid.data());
    if (row.region == Region::Outline)
        direct.Slicer().SetOutlineBuff(outline.data());
    auto reference = Server();
    std::vector<std::string> job = {kWhite, kBlack};
    ASSERT_EQ(reference->SetJobParametersEx(job, r.ResolutionX, r.ResolutionY, r.ResolutionZ),
              kZMOk);

    int regionPixels = 0, landed = 0, holes = 0, shares[3] = {0, 0, 0};
    // Beside the legs, just under the bridge, in it and above the model.
    for (int s : {0, 1, 10, 30, 56, 58, 59, 60, 61, 75, 99}) {
        app.SetCurrentSlice(s);
        const float z = app.SliceHeight(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        std::fill(fineGrid.begin(), fineGrid.end(), 0);
        std::fill(outline.begin(), outline.end(), 0);
        DirectSlice a = direct.At(z);
        // The region, split: the first material's share stays in it.
        DirectSlice split = a;
        std::vector<uint8_t>& region = split.planes[0];
        region = row.region == Region::FineGrid  ? fineGrid
                 : row.region == Region::Outline ? outline
                                                 : a.planes[1];
        if (row.region == Region::Support)
            std::fill(split.planes[1].begin(), split.planes[1].end(), 0);
        DirectSlice second = a;
        std::fill(second.planes[0].begin(), second.planes[0].end(), 0);
        DirectSlice whole = a; // the region before the split
        whole.planes[0] = region;
        const std::string named = row.named;
        if (named == kMix) {
            uint8_t* models[2] = {region.data(), second.planes[0].data()};
            ASSERT_EQ(reference->ProcessModelSliceEx(kMix, (a.width + 31) & ~31, a.rows, z, models,
                                                     split.planes[2].data()),
                      kZMOk);
        } else {
            // A job material takes the whole region; any other name is the
            // support's.
            std::vector<uint8_t>& to = named == kWhite   ? region
                                       : named == kBlack ? second.planes[0]
                                                         : split.planes[2];
            for (std::size_t i = 0; i < to.size(); ++i)
                to[i] |= region[i];
            if (named != kWhite)
                std::fill(region.begin(), region.end(), 0);
        }

        const int w = planes.Width(), h = planes.Height();
        Image m0(w, h), m3(w, h), grid(w, h), supp(w, h), all(w, h), first(w, h), other(w, h);
        PlaceFlipped(black ? m3 : m0, a, 0);
        PlaceFlipped(m0, split, 0);
        PlaceFlipped(m3, second, 0);
        PlaceFlipped(grid, split, 1);
        PlaceFlipped(supp, split, 2);
        PlaceFlipped(all, whole, 0);
        PlaceFlipped(first, split, 0);
        PlaceFlipped(other, second, 0);
        const auto [e0, e1, e2, e3] = ResolvePlanes(m0, m3, grid, supp);
        const Image g0 = FromPlane(planes.Plane(0), w, h), g1 = FromPlane(planes.Plane(1), w, h),
                    g2 = FromPlane(planes.Plane(2), w, h);
        const Image g3 = row.oneMaterial ? Image(w, h) : FromPlane(planes.Plane(3), w, h);
        EXPECT_TRUE(g0.px == e0.px) << row.name << ": plane 0, slice " << s;
        EXPECT_TRUE(g1.px == e1.px) << row.name << ": plane 1, slice " << s;
        EXPECT_TRUE(g2.px == e2.px) << row.name << ": plane 2, slice " << s;
        EXPECT_TRUE(g3.px == e3.px) << row.name << ": plane 3, slice " << s;
        // Each pixel of the region is printed once at most, never as grid.
        // (Through plain pointers: the test program is built unoptimised.)
        int twice = 0, asGrid = 0;
        const uint8_t *inRegion = all.px.data(), *p0 = g0.px.data(), *p1 = g1.px.data(),
                      *p2 = g2.px.data(), *p3 = g3.px.data(), *c0 = m0.px.data(),
                      *c3 = m3.px.data(), *cs = supp.px.data(), *f = first.px.data(),
                      *o = other.px.data();
        for (std::size_t i = 0; i < all.px.size(); ++i) {
            if (!inRegion[i])
                continue;
            ++regionPixels;
            asGrid += p1[i];
            twice += p0[i] + p2[i] + p3[i] > 1;
            landed += p0[i] || p2[i] || p3[i];
            // A mix may leave cells of its pattern empty.
            holes += !(c0[i] || c3[i] || cs[i]);
            shares[0] += p0[i] && f[i];
            shares[1] += p3[i] && o[i];
            shares[2] += p2[i];
        }
        EXPECT_EQ(asGrid, 0) << row.name << ", slice " << s;
        EXPECT_EQ(twice, 0) << row.name << ", slice " << s;
    }
    // The region was there and went where its material prints.
    const std::string named = row.named;
    EXPECT_GT(regionPixels, 0) << row.name;
    EXPECT_EQ(shares[0] > 0, named == kMix || named == kWhite) << row.name;
    EXPECT_EQ(shares[1] > 0, named == kMix || named == kBlack) << row.name;
    EXPECT_EQ(landed + holes, regionPixels) << row.name << ": no pixel of it is lost";
    if (named != kMix)
        EXPECT_EQ(holes, 0) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Regions, AsMaterial,
    ::testing::Values(Row{"fine grid", Region::FineGrid, kWhite, kMix},
                      Row{"outline", Region::Outline, kWhite, kMix},
                      Row{"support", Region::Support, kWhite, kMix},
                      Row{"fine grid of a second material model", Region::FineGrid, kBlack, kMix},
                      Row{"support of a second material model", Region::Support, kBlack, kMix},
                      Row{"fine grid in the second material", Region::FineGrid, kWhite, kBlack},
                      Row{"outline in the first material", Region::Outline, kBlack, kWhite},
                      Row{"support in the support resin", Region::Support, kWhite, "Tintora390"},
                      Row{"fine grid of a one material job in its material", Region::FineGrid,
                          kWhite, kWhite, true},
                      Row{"support of a one material job in the support resin", Region::Support,
                          kWhite, "Tintora390", true}),
    [](const ::testing::TestParamInfo<Row>& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

} // namespace

} // namespace as_material_test
