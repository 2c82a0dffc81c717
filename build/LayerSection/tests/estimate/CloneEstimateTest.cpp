// What the estimate counts for clones and for the parts of assemblies: every
// copy on the tray costs what its master costs, counted once per copy.
#include "estimate/AssemblyOverlap.h"
#include "estimate/JobEstimate.h"
#include "estimate/ModelVolumes.h"

#include "HeadFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "Model.h"
#include "TrayFixtures.h"

#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace clone_estimate_test {

namespace {

class CloneEstimate : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("cube.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, 10)));
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.threads = 2;
        s.log.folder = m_Dir.Root();
        s.log.writeLog = s.log.writeDebugLog = 0;
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        m_App.SetNoShowMessages(1);
        m_App.ApplySettings(s);
    }

    // The model material of the prepared tray (mg), with a machine whose
    // weight factor is 1 mg/mm^3 at 0.1 mm layers.
    double Weight() {
        Machine_Var m = headfixtures::PlainHead();
        headfixtures::OneMgPerMm3(m);
        CJobEstimate estimate(m, m_App.Settings().record, EngineEstimateSettings(m_App, m));
        estimate.trayWidth = m_App.Planes().Width();
        estimate.trayLines = m_App.Planes().Height();
        estimate.numberOfSlices = m_App.NumberOfSlices();
        const CEngineEstimateModels models(m_App);
        return estimate.Run(models.Models()).materials.model[0];
    }

    fixtures::TempDir m_Dir;
    CLayerSectionApp m_App;
};

TEST_F(CloneEstimate, ATwinCostsWhatItsMasterCostsWhateverItsMasterLastRendered) {
    trayfixtures::Node a{"cube.stl"}, b{"cube.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    trayfixtures::Translate(b, 40, 30, 0);
    const std::string tray = m_Dir.Path("twins.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {a, b}));
    ASSERT_EQ(m_App.PrepareTray(tray, false), 1) << m_App.GetErrorText();
    ASSERT_EQ(m_App.Models()[1]->CloneMaster(), m_App.Models()[0].get());
    // The master's planes hold a layer in the middle of the cube (no support)
    // when the estimate asks.
    m_App.SetCurrentSlice(50);
    ASSERT_EQ(m_App.AssemblyTray(), 1) << m_App.GetErrorText();
    CEngineEstimateModels views(m_App);
    ASSERT_EQ(views.Models().size(), 2u);
    // The twin first: it must not read its master's planes as they happen to be.
    const double twin = views.Models()[1]->FootprintMm2();
    const double master = views.Models()[0]->FootprintMm2();
    EXPECT_NEAR(master, 100.0, 6.0) << "a 10 mm square";
    EXPECT_DOUBLE_EQ(twin, master);
    float v[2][kMaxModelChannels] = {}, grid[2] = {}, support[2] = {};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(views.Models()[std::size_t(i)]->Volumes(0, 0, v[i], 3, grid[i], support[i]));
    EXPECT_GT(v[0][0], 0);
    EXPECT_FLOAT_EQ(v[1][0], v[0][0]);
    EXPECT_FLOAT_EQ(support[1], support[0]);
    // Each copy counts: the tray of two weighs twice the tray of one.
    const double two = Weight();
    m_App.FreeTrayResources();
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {a}));
    ASSERT_EQ(m_App.PrepareTray(tray, false), 1) << m_App.GetErrorText();
    const double one = Weight();
    EXPECT_GT(one, 0);
    EXPECT_NEAR(two, 2 * one, 1e-3 * one);
}

// An assembly of two 10 mm cubes, the second moved by (5, 5): they share a
// 5 x 5 x 10 mm column, so the assembly prints 2000 - 250 = 1750 mm^3. The
// composition gives the shared column to the first part (equal materials:
// the tray's order).
TEST_F(CloneEstimate, OverlappingPartsOfAnAssemblyWeighTheirUnion) {
    for (bool assembly : {true, false}) {
        SCOPED_TRACE(assembly);
        m_App.FreeTrayResources();
        auto root = std::make_unique<QxNode_>();
        const std::string tray = m_Dir.Path("assembly.vtf");
        root->SetPropertyFileName(tray.c_str());
        QxNode_* group = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        if (assembly)
            group->SetPropertyUserData("VxAssembly", "1");
        for (float at : {10.0f, 15.0f}) {
            QxMatrix m;
            m.m_fCells[12] = at;
            m.m_fCells[13] = at;
            ASSERT_TRUE(group->InsertFile(m_Dir.Path("cube.stl").c_str(), &m, nullptr,
                                          QxNode_::kAfterLast));
        }
        QWriteVTF writer(nullptr);
        ASSERT_EQ(writer.WriteFile(tray.c_str(), 0, root.get()), 0);
        ASSERT_EQ(m_App.PrepareTray(tray, false), 1) << m_App.GetErrorText();
        ASSERT_EQ(m_App.Assemblies().size(), assembly ? 1u : 0u);
        CEngineEstimateModels views(m_App);
        // An assembly's support is its group's, after the parts.
        ASSERT_EQ(views.Models().size(), assembly ? 3u : 2u);
        EXPECT_EQ(views.Models().back()->IsGroup(), assembly);
        float v[2][kMaxModelChannels] = {}, grid = 0, support = 0;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(views.Models()[std::size_t(i)]->Volumes(0, 0, v[i], 1, grid, support));
        // Pixels of 25.4 / 600 x 25.4 / 300 mm on the shared column's edges.
        const double edge = 2 * 5 * (25.4 / 600 + 25.4 / 300) * 10;
        EXPECT_NEAR(v[0][0], 1000, 1000 * 0.01);
        EXPECT_NEAR(v[1][0], assembly ? 750 : 1000, edge);
        // Between two heights the loss is the column's share of them.
        ASSERT_TRUE(views.Models()[1]->Volumes(2, 6, v[1], 1, grid, support));
        EXPECT_NEAR(v[1][0], assembly ? 300 : 400, edge * 0.4);
        EXPECT_NEAR(Weight(), assembly ? 1750 : 2000, 2000 * 0.02);
    }
}

} // namespace

namespace {

// A 10 mm cube held 3 mm over the tray by a 1 mm post at (x, y): 1003 mm^3,
// with (100 - 1) x 3 mm^3 of support under it.
fixtures::Mesh Table(double x, double y) {
    fixtures::Mesh m = fixtures::MakeBox(0, 0, 3, 10, 10, 13);
    fixtures::Append(m, fixtures::MakeBox(x, y, 0, x + 1, y + 1, 3));
    return m;
}

struct PartVolumes {
    float model = 0, support = 0; // support: grid and support material
};

class AssemblyEstimate : public CloneEstimate {
protected:
    // Two tables in one group, the first at (10, 10), the second at (15,
    // 15); the group an assembly or not.
    void Prepare(std::array<double, 2> firstPost, std::array<double, 2> secondPost, bool assembly,
                 int xFactor = 1, int yFactor = 1, int typeSupport = 1, float pedestal = 0) {
        fixtures::WriteFile(m_Dir.Path("a.stl"),
                            fixtures::BinaryStl(Table(firstPost[0], firstPost[1])));
        fixtures::WriteFile(m_Dir.Path("b.stl"),
                            fixtures::BinaryStl(Table(secondPost[0], secondPost[1])));
        m_App.FreeTrayResources();
        EngineSettings s = m_App.Settings();
        s.record.Type_support = typeSupport;
        s.record.doPedestal = pedestal > 0 ? 1 : 0;
        s.record.PedestThick = pedestal;
        s.compose.xFactor = xFactor;
        s.compose.yFactor = yFactor;
        m_App.ApplySettings(s);
        auto root = std::make_unique<QxNode_>();
        const std::string tray = m_Dir.Path("tables.vtf");
        root->SetPropertyFileName(tray.c_str());
        QxNode_* group = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        if (assembly)
            group->SetPropertyUserData("VxAssembly", "1");
        for (const char* file : {"a.stl", "b.stl"}) {
            QxMatrix m;
            m.m_fCells[12] = m.m_fCells[13] = file[0] == 'a' ? 10.0f : 15.0f;
            ASSERT_TRUE(
                group->InsertFile(m_Dir.Path(file).c_str(), &m, nullptr, QxNode_::kAfterLast));
        }
        QWriteVTF writer(nullptr);
        ASSERT_EQ(writer.WriteFile(tray.c_str(), 0, root.get()), 0);
        ASSERT_EQ(m_App.PrepareTray(tray, false), 1) << m_App.GetErrorText();
        ASSERT_EQ(m_App.Models().size(), 2u);
    }
    static PartVolumes Of(IEstimateModel& view, float lo = 0, float hi = 0) {
        float v[kMaxModelChannels] = {}, grid = 0, support = 0;
        EXPECT_TRUE(view.Volumes(lo, hi, v, 1, grid, support));
        return {v[0], grid + support};
    }
};

// The shared 5 x 5 mm column: 250 mm^3 of cube, 75 mm^3 of support column
// below it. Where a post stands in another part's support column, the
// support gives way to the post. Whatever the parts, the assembly's support
// is the union of the columns less the posts: (175 - 2) x 3 mm^3.
TEST_F(AssemblyEstimate, OverlappingSupportsAreCountedOnce) {
    struct Case {
        const char* name;
        std::array<double, 2> secondPost;
        double first, second; // support of each part
    };
    const Case cases[] = {
        {"posts apart", {9, 9}, 99 * 3, 99 * 3 - 25 * 3},
        {"second post under the first", {0, 0}, 99 * 3 - 3, 99 * 3 - 24 * 3},
    };
    // Pixels of 25.4 / 600 x 25.4 / 300 mm on the shared column's edges.
    const double edge = 2 * 5 * (25.4 / 600 + 25.4 / 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool assembly : {true, false}) {
            SCOPED_TRACE(assembly);
            Prepare({0, 0}, c.secondPost, assembly);
            CEngineEstimateModels views(m_App);
            const PartVolumes a = Of(*views.Models()[0]), b = Of(*views.Models()[1]);
            EXPECT_NEAR(a.model, 1003, 1003 * 0.01);
            EXPECT_NEAR(b.model, assembly ? 753 : 1003, 10 * edge);
            EXPECT_NEAR(a.support, assembly ? c.first : 297, 3 * edge);
            EXPECT_NEAR(b.support, assembly ? c.second : 297, 3 * edge);
            if (assembly) {
                EXPECT_NEAR(a.support + b.support, 173 * 3, 3 * edge);
            }
            // Below the cubes only the columns.
            const PartVolumes low = Of(*views.Models()[1], 0, 2);
            EXPECT_NEAR(low.support, (assembly ? c.second : 297) * 2 / 3, 2 * edge);
        }
    }
}

// Grid and support of every view that prints (the group's included).
PartVolumes Sum(const CEngineEstimateModels& views, float lo = 0, float hi = 0) {
    PartVolumes sum;
    for (IEstimateModel* view : views.Models()) {
        if (view->Excluded())
            continue;
        float v[kMaxModelChannels] = {}, grid = 0, support = 0;
        EXPECT_TRUE(view->Volumes(lo, hi, v, 1, grid, support));
        sum.model += v[0];
        sum.support += grid + support;
    }
    return sum;
}

// With a gridded support the parts leave their support's grid to the
// assembly's group, which weighs everything under the parts' tops that no
// part prints: the union of the two columns less the posts, (175 - 2) x 3
// mm^3 (the two tables apart: 2 x 99 x 3), over any range of heights, and a
// part excluded gives its column back.
TEST_F(AssemblyEstimate, TheGroupWeighsTheAssemblysSupportOnce) {
    const double edge = 2 * 5 * (25.4 / 600 + 25.4 / 300);
    for (bool assembly : {true, false}) {
        SCOPED_TRACE(assembly);
        Prepare({0, 0}, {9, 9}, assembly, 1, 1, 2);
        CEngineEstimateModels views(m_App);
        ASSERT_EQ(views.Models().size(), assembly ? 3u : 2u);
        const PartVolumes all = Sum(views);
        EXPECT_NEAR(all.model, assembly ? 1756 : 2006, 10 * edge);
        EXPECT_NEAR(all.support, assembly ? 173 * 3 : 2 * 99 * 3, 3 * edge);
        EXPECT_NEAR(Sum(views, 0, 2).support, assembly ? 173 * 2 : 2 * 99 * 2, 2 * edge);
        EXPECT_NEAR(Sum(views, 5, 0).support, 0, edge);
        if (!assembly)
            continue;
        IEstimateModel& group = *views.Models()[2];
        float v[kMaxModelChannels] = {}, grid = 0, support = 0;
        ASSERT_TRUE(group.Volumes(0, 0, v, 1, grid, support));
        EXPECT_EQ(v[0], 0);
        EXPECT_NEAR(grid / (grid + support), GridFraction(m_App.Settings().record), 1e-3);
        m_App.Models()[0]->m_bExcluded = 1;
        EXPECT_NEAR(Sum(views).support, 99 * 3, 3 * edge);
        m_App.Models()[1]->m_bExcluded = 1;
        EXPECT_TRUE(group.Excluded());
    }
}

// The engine's group of an assembly covers the union of its parts: two 10
// mm squares overlapping by 5 x 5 mm cover 175 mm^2, as a height map (up to
// the parts' tops, 13 mm) or as the OR of the parts' footprints.
TEST_F(AssemblyEstimate, TheGroupCoversTheUnionOfItsParts) {
    Prepare({0, 0}, {9, 9}, true);
    const double pixel = 25.4 / 600 * 25.4 / 300;
    const double edge = 2 * 5 * (25.4 / 600 + 25.4 / 300) + 4 * 10 * (25.4 / 300);
    m_App.BuildAssemblyGroups(true);
    ASSERT_EQ(m_App.Groups().size(), 1u);
    const CModel& group = *m_App.Groups()[0];
    EXPECT_TRUE(group.IsGroup());
    EXPECT_EQ(group.Source().nodeId, m_App.Models()[0]->Source().assemblyId);
    const PixelRect r = group.GetSliceRect(0, 0);
    const uint16_t* map = group.GetZBuffer();
    ASSERT_NE(map, nullptr);
    const std::size_t cells = std::size_t(r.Width()) * std::size_t(r.Height());
    EXPECT_NEAR(std::count_if(map, map + cells, [](uint16_t v) { return v != 0; }) * pixel, 175,
                edge);
    EXPECT_NEAR(*std::max_element(map, map + cells) * 0.1, 13, 0.15);
    for (const auto& part : m_App.Models())
        ASSERT_EQ(part->RenderSlice(0.0001f, 4), 1);
    m_App.BuildAssemblyGroups(false);
    ASSERT_EQ(m_App.Groups().size(), 1u);
    const CModel& flat = *m_App.Groups()[0];
    const uint8_t* plane = flat.SupportMaterialPlane();
    ASSERT_NE(plane, nullptr);
    long long bits = 0;
    for (std::size_t i = 0; i < flat.LayerBytes(); ++i)
        bits += std::popcount(unsigned(plane[i]));
    EXPECT_NEAR(bits * pixel, 175, edge);
}

// A pedestal under overlapping parts is built once, under their union.
TEST_F(AssemblyEstimate, APedestalUnderOverlappingPartsIsWeighedOnce) {
    const double edge = 2 * 5 * (25.4 / 600 + 25.4 / 300);
    for (bool assembly : {true, false}) {
        SCOPED_TRACE(assembly);
        Prepare({0, 0}, {9, 9}, assembly, 1, 1, 1, 1.0f);
        CEngineEstimateModels views(m_App);
        // Simple support: the columns once (the parts compare theirs), and
        // the pedestal's whole layers under the union of the footprints.
        const double Z = double(0.1f), layers = std::trunc(1.0 / Z) * Z;
        EXPECT_NEAR(Sum(views).support,
                    assembly ? 173 * 3 + 175 * layers : 2 * (99 * 3 + 100 * layers), 5 * edge);
    }
}

// The slicers cut finer than the tray by the resolution factors; the shared
// column is measured in their pixels, whatever the factors.
TEST_F(AssemblyEstimate, OverlapsAreMeasuredAtAnyResolutionFactors) {
    const std::array<int, 2> factors[] = {{2, 1}, {1, 2}, {2, 2}};
    const double edge = 2 * 5 * (25.4 / 600 + 25.4 / 300);
    for (const auto& [fx, fy] : factors) {
        SCOPED_TRACE(testing::Message() << fx << " x " << fy);
        Prepare({0, 0}, {9, 9}, true, fx, fy);
        CEngineEstimateModels views(m_App);
        const PartVolumes a = Of(*views.Models()[0]), b = Of(*views.Models()[1]);
        EXPECT_NEAR(a.model, 1003, 1003 * 0.01);
        EXPECT_NEAR(b.model, 753, 10 * edge);
        EXPECT_NEAR(a.support, 297, 3 * edge);
        EXPECT_NEAR(b.support, 222, 3 * edge);
    }
}

// Slicers copied from the engine's measure what slicers prepared again from
// the files measure.
TEST_F(AssemblyEstimate, CopiedSlicersMeasureWhatFreshOnesMeasure) {
    Prepare({0, 0}, {0, 0}, true);
    const CAssemblyOverlaps copied(m_App, 0, true), fresh(m_App, 0, false);
    ASSERT_TRUE(copied.Any());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copied.Lost(i, 0, 0).model, fresh.Lost(i, 0, 0).model);
        EXPECT_EQ(copied.Lost(i, 0, 0).support, fresh.Lost(i, 0, 0).support);
    }
    EXPECT_GT(copied.Lost(1, 0, 0).model, 0);
}

// The estimate and the tray's weight share one measurement of the prepared
// tray; a tray prepared again with a part elsewhere, or at other resolution
// factors, is measured again, and each measures what a fresh one does.
TEST_F(AssemblyEstimate, OverlapsAreMeasuredOnceTillTheTrayChanges) {
    struct Case {
        const char* name;
        std::array<double, 2> secondPost;
        int xFactor;
    };
    const Case cases[] = {{"posts apart", {9, 9}, 1},
                          {"second post under the first", {0, 0}, 1},
                          {"finer slicers", {0, 0}, 2}};
    std::shared_ptr<const CAssemblyOverlaps> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare({0, 0}, c.secondPost, true, c.xFactor);
        const auto first = CAssemblyOverlaps::Measured(m_App);
        EXPECT_NE(first, before);
        EXPECT_EQ(CAssemblyOverlaps::Measured(m_App), first);
        {
            const CEngineEstimateModels estimate(m_App), weight(m_App);
            EXPECT_EQ(CAssemblyOverlaps::Measured(m_App), first);
        }
        // Slicers prepared again from the files are another measurement.
        EXPECT_NE(CAssemblyOverlaps::Measured(m_App, false), first);
        const CAssemblyOverlaps fresh(m_App);
        ASSERT_TRUE(first->Any());
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(first->Lost(i, 0, 0).model, fresh.Lost(i, 0, 0).model);
            EXPECT_EQ(first->Lost(i, 0, 0).support, fresh.Lost(i, 0, 0).support);
        }
        before = CAssemblyOverlaps::Measured(m_App);
    }
}

// A part excluded while the job prints gives what it shared back to the parts
// that go on printing: the estimate the build keeps weighs them whole, and
// again less the shared column once the part is taken back.
TEST_F(AssemblyEstimate, APartExcludedDuringTheBuildGivesItsShareBack) {
    Prepare({0, 0}, {9, 9}, true);
    CEngineEstimateModels views(m_App);
    const double edge = 2 * 5 * (25.4 / 600 + 25.4 / 300);
    CModel& first = *m_App.Models()[0];
    for (int excluded : {1, 0}) {
        SCOPED_TRACE(excluded);
        first.m_bExcluded = excluded;
        const PartVolumes b = Of(*views.Models()[1]);
        EXPECT_NEAR(b.model, excluded ? 1003 : 753, 10 * edge);
        EXPECT_NEAR(b.support, excluded ? 297 : 222, 3 * edge);
    }
    // The first part is the one that keeps the column: excluding the second
    // changes nothing for it.
    m_App.Models()[1]->m_bExcluded = 1;
    const PartVolumes a = Of(*views.Models()[0]);
    EXPECT_NEAR(a.model, 1003, 1003 * 0.01);
    EXPECT_NEAR(a.support, 297, 3 * edge);
}

} // namespace

} // namespace clone_estimate_test
