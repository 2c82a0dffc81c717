// Assemblies and groups of clones: how the tray scan finds them, the
// assembly masters, the scale of an assembly's parts about its corner, and
// the composed layers of assemblies against the parts' own slices.
#include "Assemblies.h"
#include "CompositionFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "PlaneBytes.h"
#include "TrayFixtures.h"
#include "TrayScan.h"

#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace assembly_test {

namespace {

using namespace composefixtures;

QxNode_* Group(QxNode_* parent, const char* assembly = nullptr, const char* clone = nullptr) {
    QxNode_* g = parent->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    if (assembly)
        g->SetPropertyUserData("VxAssembly", assembly);
    if (clone)
        g->SetPropertyUserData("Clone", clone);
    return g;
}

QxNode_* File(QxNode_* parent, const std::string& path, float x, float y,
              const char* material = nullptr) {
    QxMatrix m;
    m.m_fCells[12] = x;
    m.m_fCells[13] = y;
    QxNode_* f = parent->InsertFile(path.c_str(), &m, nullptr, QxNode_::kAfterLast);
    if (material)
        f->SetPropertyUserData("VxMaterial", material);
    return f;
}

const ModelSource* ByNode(const TrayScan& scan, const QxNode_* node) {
    for (const ModelSource& m : scan.models)
        if (m.nodeId == node->ID().GetString())
            return &m;
    return nullptr;
}

TEST(Assemblies, TheScanFindsAssembliesTheirColourMastersAndGroupsOfClones) {
    fixtures::TempDir dir;
    const std::string block = dir.Path("block.stl"), arch = dir.Path("arch.stl");
    auto root = std::make_unique<QxNode_>();
    root->SetPropertyFileName(dir.Path("tray.vtf").c_str());
    // An assembly of two parts whose colour master is the second part.
    QxNode_* a1 = Group(root.get(), "1");
    QxNode_* p1 = File(a1, block, 10, 10, "Alpha");
    QxNode_* p2 = File(a1, arch, 14, 10, "Zeta");
    a1->SetPropertyUserData("Assembly Color Master", p2->ID().GetString().c_str());
    // A plain group is no assembly.
    QxNode_* single = File(Group(root.get()), block, 50, 10);
    // A group of clones: one file, turned alike.
    QxNode_* clones = Group(root.get(), "1", "1");
    QxNode_* c1 = File(clones, block, 10, 40);
    QxNode_* c2 = File(clones, block, 30, 40);
    // Nested assemblies count as their outermost one; a plain group between
    // two breaks the chain.
    QxNode_* outer = Group(root.get(), "1");
    QxNode_* nestedPart = File(Group(outer, "1"), block, 60, 40);
    QxNode_* inner = Group(Group(outer), "1");
    QxNode_* brokenPart = File(inner, block, 80, 40);
    // An excluded assembly.
    QxNode_* excluded = Group(root.get(), "1");
    excluded->SetPropertyUserData("Exclude from Build", "1");
    QxNode_* excludedPart = File(excluded, block, 80, 10);

    TrayScan scan;
    ScanTrayTree(root.get(), dir.Root(), scan, nullptr);
    ASSERT_EQ(scan.models.size(), 8u);
    const std::string none;
    const struct {
        const QxNode_* node;
        const QxNode_* assembly;
        const QxNode_* cloneGroup;
    } rows[] = {{p1, a1, nullptr},
                {p2, a1, nullptr},
                {single, nullptr, nullptr},
                {c1, nullptr, clones},
                {c2, nullptr, clones},
                {nestedPart, outer, nullptr},
                {brokenPart, inner, nullptr},
                {excludedPart, excluded, nullptr}};
    for (const auto& row : rows) {
        const ModelSource* m = ByNode(scan, row.node);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->assemblyId, row.assembly ? row.assembly->ID().GetString() : none) << m->name;
        EXPECT_EQ(m->cloneGroupId, row.cloneGroup ? row.cloneGroup->ID().GetString() : none)
            << m->name;
    }
    ASSERT_EQ(scan.assemblies.size(), 4u);
    EXPECT_EQ(scan.assemblies[0].id, a1->ID().GetString());
    EXPECT_EQ(scan.assemblies[0].members.size(), 2u);
    EXPECT_EQ(scan.assemblies[0].colorMasterMaterial, "Zeta");
    EXPECT_EQ(scan.assemblies[1].id, outer->ID().GetString());
    EXPECT_EQ(scan.assemblies[2].id, inner->ID().GetString());
    EXPECT_TRUE(scan.assemblies[3].excluded);
    EXPECT_TRUE(scan.models[scan.assemblies[3].members[0]].excluded);

    // The masters are written onto their assemblies.
    CMaterialLists lists;
    const AssemblyMasters masters = PrepareAssemblyMasters(
        scan.models, scan.assemblies, lists, trayfixtures::Record(), /*mixingMachine=*/true);
    EXPECT_EQ(masters.size(), 3u) << "the excluded assembly has no master";
    EXPECT_EQ(WriteAssemblyMasters(root.get(), masters), 3);
    std::string value;
    ASSERT_EQ(a1->GetPropertyUserData("Default Assembly Color Master", value), QxErrorNone);
    EXPECT_EQ(value, "Zeta");
    EXPECT_NE(excluded->GetPropertyUserData("Default Assembly Color Master", value), QxErrorNone);
}

TEST(Assemblies, TheAssemblyScalesAreWrittenOnlyOnAMixingMachine) {
    fixtures::TempDir dir;
    for (const bool mixing : {false, true}) {
        auto root = std::make_unique<QxNode_>();
        root->SetPropertyFileName(dir.Path("tray.vtf").c_str());
        QxNode_* a = Group(root.get(), "1");
        File(a, dir.Path("block.stl"), 10, 10, "Low");
        File(a, dir.Path("arch.stl"), 14, 10, "High");
        CLayerSectionApp app;
        EngineSettings settings;
        settings.record = trayfixtures::Record();
        settings.record.fScaleFactorCnst = 1.25f;
        settings.mixingMachine = mixing;
        settings.log.folder = dir.Root();
        app.ApplySettings(settings);
        MainFrame_Var high = settings.record;
        high.fScaleFactorCnst = 1.5f;
        app.Materials().SetAdditional("High", high);
        EXPECT_EQ(CalcAssemblyScales(app, root.get(), dir.Root()), 1);
        std::string value;
        const bool marked =
            a->GetPropertyUserData("Default Assembly Color Master", value) == QxErrorNone;
        EXPECT_EQ(marked, mixing);
        if (mixing)
            EXPECT_EQ(value, "High");
    }
    CLayerSectionApp app;
    EXPECT_EQ(CalcAssemblyScales(app, nullptr, dir.Root()), 0);
}

MainFrame_Var Scaled(float constant, float linear) {
    MainFrame_Var r = trayfixtures::Record();
    r.fScaleFactorCnst = constant;
    r.fScaleFactorLnr = linear;
    r.Scale_FactorX = constant;
    r.Scale_FactorY = constant;
    return r;
}

TEST(Assemblies, TheMasterIsTheColourMasterElseThePartMaterialOfTheHighestScore) {
    CMaterialLists lists;
    // Factors a float holds exactly, so that equal scores are equal.
    lists.SetAdditional("Low", Scaled(1.125f, 0));        // score 12.5
    lists.SetAdditional("High", Scaled(1.5f, 0));         // score 50
    lists.SetAdditional("HighToo", Scaled(1.75f, 12.5f)); // score 50
    lists.SetAdditional("Linear", Scaled(1.5f, 12.5f));   // score 25
    MainFrame_Var current = Scaled(1.25f, 0);             // score 25 (no record)
    struct Row {
        const char* name;
        std::vector<std::string> parts;
        std::string colorMaster;
        bool mixing;
        const char* master; // nullptr: no master
        float factor;
    };
    const std::vector<Row> rows = {
        {"not a mixing machine", {"Low", "High"}, "", false, nullptr, 0},
        {"highest score", {"Low", "High", "Linear"}, "", true, "High", 1.5f},
        {"equal scores: the first seen", {"HighToo", "High"}, "", true, "HighToo", 1.75f},
        {"equal scores, other order", {"High", "HighToo"}, "", true, "High", 1.5f},
        {"the colour master holds", {"Low", "High"}, "Low", true, "Low", 1.125f},
        {"no record: the current one", {"Low", "Unknown"}, "", true, "Unknown", 1.25f},
    };
    for (const Row& row : rows) {
        std::vector<ModelSource> models;
        AssemblyGroup group;
        group.id = "A";
        group.colorMasterMaterial = row.colorMaster;
        for (const std::string& material : row.parts) {
            ModelSource m;
            m.material = material;
            group.members.push_back(models.size());
            models.push_back(m);
        }
        const AssemblyMasters masters =
            PrepareAssemblyMasters(models, {group}, lists, current, row.mixing);
        if (!row.master) {
            EXPECT_TRUE(masters.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(masters.count("A"), 1u) << row.name;
        const AssemblyMaster& m = masters.at("A");
        EXPECT_EQ(m.material, row.master) << row.name;
        EXPECT_EQ(m.onAssembly, !row.colorMaster.empty()) << row.name;
        EXPECT_FLOAT_EQ(float(m.record.fScaleFactorCnst), row.factor) << row.name;
        EXPECT_FLOAT_EQ(float(m.record.Scale_FactorX), row.factor) << row.name;
    }
}

class AssemblyComposition : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    }

    EngineSettings Settings(std::vector<std::string> materials = {}) {
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.threads = 2;
        s.materials = std::move(materials);
        s.log.folder = m_Dir.Root();
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        return s;
    }

    // The block and, standing over part of it, the arch: one assembly of two
    // parts (`copies` assemblies side by side, 40 mm apart). Not `assembly`:
    // the same models in a plain group; `apart`: the arch stands 15 mm
    // behind the block.
    std::string Tray(const char* blockMaterial, const char* archMaterial, int copies = 1,
                     bool assembly = true, bool apart = false) {
        auto root = std::make_unique<QxNode_>();
        const std::string path = m_Dir.Path("assembly.vtf");
        root->SetPropertyFileName(path.c_str());
        for (int i = 0; i < copies; ++i) {
            QxNode_* a = Group(root.get(), assembly ? "1" : nullptr);
            QxMatrix m;
            const trayfixtures::Node bn = BlockNode(i), an = ArchNode(i, apart);
            std::copy(std::begin(bn.matrix), std::end(bn.matrix), m.m_fCells);
            QxNode_* b =
                a->InsertFile(m_Dir.Path("block.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
            std::copy(std::begin(an.matrix), std::end(an.matrix), m.m_fCells);
            QxNode_* c =
                a->InsertFile(m_Dir.Path("arch.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
            if (blockMaterial)
                b->SetPropertyUserData("VxMaterial", blockMaterial);
            if (archMaterial)
                c->SetPropertyUserData("VxMaterial", archMaterial);
        }
        QWriteVTF writer(nullptr);
        EXPECT_EQ(writer.WriteFile(path.c_str(), 0, root.get()), 0);
        return path;
    }

    static trayfixtures::Node BlockNode(int copy = 0) {
        trayfixtures::Node n{"block.stl"};
        trayfixtures::Translate(n, 20 + 40.0f * float(copy), 30, 0);
        return n;
    }
    trayfixtures::Node ArchNode(int copy = 0, bool apart = false) const {
        trayfixtures::Node n{"arch.stl"};
        trayfixtures::StandUp(n, m_fArchX + 40.0f * float(copy), apart ? 60.2f : 45.2f, 0);
        return n;
    }
    // Where the arch's left edge stands (mm). At 25.4 mm (600 pixels) it
    // starts on a whole byte, where a model of its own stays put as a part
    // of an assembly does; at 25.5 mm a model of its own moves right to the
    // next whole byte and a part does not.
    float m_fArchX = 25.5f;

    // A support grid of 0.3 mm bars every millimetre.
    static void GridEveryMillimetre(MainFrame_Var& g) {
        g.Grid_type[0] = 1;
        g.Grid_spaceX[0] = g.Grid_spaceY[0] = g.Grid_spaceZ[0] = 1.0f;
        g.Grid_widthX[0] = g.Grid_widthY[0] = g.Grid_widthZ[0] = 0.3f;
    }

    fixtures::TempDir m_Dir;
};

// The bars of `moved` are those of `bars` moved by one offset of at most
// `reachX`, `reachY` pixels: wherever a pixel of the region and the pixel
// moved from it both lie in the region, both are bars or neither is (over
// at least half the region).
bool SameBarsMoved(const Image& region, const Image& bars, const Image& moved, int reachX,
                   int reachY) {
    int x0 = region.w, x1 = -1, y0 = region.h, y1 = -1, inside = 0;
    for (int y = 0; y < region.h; ++y)
        for (int x = 0; x < region.w; ++x)
            if (region.px[std::size_t(y) * region.w + x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
                ++inside;
            }
    const auto at = [](const Image& img, int x, int y) {
        return img.px[std::size_t(y) * img.w + x] != 0;
    };
    for (int dy = -reachY; dy <= reachY; ++dy)
        for (int dx = -reachX; dx <= reachX; ++dx) {
            int compared = 0;
            bool same = true;
            for (int y = y0; same && y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const int mx = x + dx, my = y + dy;
                    if (!at(region, x, y) || mx < 0 || my < 0 || mx >= region.w || my >= region.h ||
                        !at(region, mx, my))
                        continue;
                    if (at(bars, x, y) != at(moved, mx, my)) {
                        same = false;
                        break;
                    }
                    ++compared;
                }
            if (same && 2 * compared > inside)
                return true;
        }
    return false;
}

TEST_F(AssemblyComposition, OneMaterialPlaneIsTheUnionOfThePartsAndCopiesAreNotTwins) {
    CLayerSectionApp app;
    app.ApplySettings(Settings());
    ASSERT_EQ(app.PrepareTray(Tray(nullptr, nullptr, 2), false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Assemblies().size(), 2u);
    ASSERT_EQ(app.Models().size(), 4u);
    // A copy of an assembly is sliced again: its parts are no twins.
    for (const auto& model : app.Models())
        EXPECT_EQ(model->CloneMaster(), nullptr);
    const MainFrame_Var r = trayfixtures::Record(0.1f);
    std::vector<std::unique_ptr<DirectSlicer>> direct;
    for (int copy = 0; copy < 2; ++copy)
        for (const trayfixtures::Node& n : {BlockNode(copy), ArchNode(copy)})
            // Parts keep the places they were sliced at: none moves to a byte.
            direct.push_back(
                std::make_unique<DirectSlicer>(m_Dir.Path(n.file), n.matrix, r, false, true));
    const CLayerPlanes& planes = app.Planes();
    for (int s : {0, 20, 48, 70, 90}) {
        app.SetCurrentSlice(s);
        const float z = app.SliceHeight(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        Image expected(planes.Width(), planes.Height());
        for (auto& d : direct)
            PlaceFlipped(expected, d->At(z), 0);
        int pixels = 0;
        for (uint8_t p : expected.px)
            pixels += p;
        EXPECT_GT(pixels, 0) << s;
        EXPECT_TRUE(FromPlane(planes.Plane(0), planes.Width(), planes.Height()).px == expected.px)
            << "slice " << s;
    }
}

// Walked through every layer, assemblies (their parts settled after all of a
// layer's parts are complete) come out the same composed ahead on several
// workers as composed on request on one.
TEST_F(AssemblyComposition, WalkedLayersComposedAheadEqualLayersComposedOnRequest) {
    const std::string tray = Tray("Alpha", "Zeta", 2);
    const struct {
        const char* name;
        int threads, ahead;
    } rows[] = {{"on request, 1 worker", 1, 0},
                {"on request, 8 workers", 8, 0},
                {"4 ahead, 8 workers", 8, 4}};
    std::vector<std::vector<uint8_t>> reference;
    for (const auto& row : rows) {
        CLayerSectionApp app;
        EngineSettings settings = Settings({"Alpha", "Zeta"});
        settings.threads = row.threads;
        settings.composeAhead = row.ahead > 0;
        settings.aheadLayers = std::max(1, row.ahead);
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
        ASSERT_EQ(app.Assemblies().size(), 2u);
        // Up to where the arch's top passes over the block.
        std::vector<std::vector<uint8_t>> layers;
        for (int s = 0; s < std::min(app.NumberOfSlices(), 64); ++s) {
            app.SetCurrentSlice(s);
            ASSERT_EQ(app.AssemblyTray(), 1) << row.name << " " << s << ": " << app.GetErrorText();
            layers.push_back(planebytes::Layer(app.Planes()));
        }
        if (reference.empty()) {
            reference = std::move(layers);
            continue;
        }
        ASSERT_EQ(layers.size(), reference.size()) << row.name;
        for (std::size_t s = 0; s < layers.size(); ++s)
            EXPECT_TRUE(layers[s] == reference[s]) << row.name << ", slice " << s;
    }
}

// The parts of assemblies composed as one, or placed after the other models
// of a layer composed ahead: no pixel lies outside its plane's bound, and
// the packet read within the bounds is the one of every row.
TEST_F(AssemblyComposition, EveryPixelOfThePartsLiesWithinItsPlanesBound) {
    const struct {
        const char* name;
        bool halfY; // the parts are not composed as one
        int ahead;
        const char *block, *arch; // the parts' materials (null: the tray's one)
    } rows[] = {{"composed as one", false, 0, "Alpha", "Zeta"},
                {"composed as one, one material", false, 4, nullptr, nullptr},
                {"placed after a layer composed ahead", true, 4, nullptr, nullptr}};
    for (const auto& row : rows) {
        EngineSettings settings = row.block ? Settings({row.block, row.arch}) : Settings();
        GridEveryMillimetre(settings.record);
        if (row.halfY) {
            settings.record.BuildResY = 600;
            settings.record.ResolutionY = 25.4f / 600;
            settings.compose.halfY = true;
        }
        settings.composeAhead = row.ahead > 0;
        settings.aheadLayers = std::max(1, row.ahead);
        CLayerSectionApp app;
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(Tray(row.block, row.arch, 2), false), 1)
            << row.name << ": " << app.GetErrorText();
        ASSERT_EQ(app.Assemblies().size(), 2u) << row.name;
        for (int s = 0; s < std::min(app.NumberOfSlices(), 64); ++s) {
            app.SetCurrentSlice(s);
            ASSERT_EQ(app.AssemblyTray(), 1) << row.name << ", slice " << s;
            ExpectPixelsWithinBounds(app.Planes(),
                                     std::string(row.name) + ", slice " + std::to_string(s));
        }
    }
}

// With two materials the part whose material name comes first keeps the
// pixels both parts claim, whatever the materials' planes.
TEST_F(AssemblyComposition, OverlapsBetweenPartsGoToThePartOfTheFirstMaterialName) {
    struct Row {
        std::vector<std::string> materials; // the job's, in plane order
        const char* block;
        const char* arch;
    };
    const std::vector<Row> rows = {
        {{"Alpha", "Zeta"}, "Alpha", "Zeta"}, // the first plane's part keeps them
        {{"Zeta", "Alpha"}, "Alpha", "Zeta"}, // the second plane's part keeps them
    };
    const MainFrame_Var r = trayfixtures::Record(0.1f);
    for (const Row& row : rows) {
        CLayerSectionApp app;
        app.ApplySettings(Settings(row.materials));
        ASSERT_EQ(app.PrepareTray(Tray(row.block, row.arch), false), 1) << app.GetErrorText();
        const CLayerPlanes& planes = app.Planes();
        ASSERT_EQ(planes.Count(), 6);
        DirectSlicer db(m_Dir.Path("block.stl"), BlockNode().matrix, r, false, true);
        DirectSlicer da(m_Dir.Path("arch.stl"), ArchNode().matrix, r, false, true);
        const bool blockFirst = std::string(row.block) < row.arch;
        const bool blockInPlane0 = row.materials[0] == row.block;
        int overlap = 0;
        for (int s : {13, 40, 45, 60}) {
            app.SetCurrentSlice(s);
            const float z = app.SliceHeight(s);
            ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
            const int w = planes.Width(), h = planes.Height();
            Image b(w, h), a(w, h), grid(w, h), supp(w, h);
            const DirectSlice& sb = db.At(z);
            const DirectSlice& sa = da.At(z);
            PlaceFlipped(b, sb, 0);
            PlaceFlipped(a, sa, 0);
            for (const DirectSlice* d : {&sa, &sb}) {
                PlaceFlipped(grid, *d, 1);
                PlaceFlipped(supp, *d, 2);
            }
            Image m0(w, h), m3(w, h);
            for (std::size_t i = 0; i < b.px.size(); ++i) {
                overlap += b.px[i] && a.px[i];
                // The first name keeps what both claim.
                const bool kb = b.px[i] && (blockFirst || !a.px[i]);
                const bool ka = a.px[i] && (!blockFirst || !b.px[i]);
                (blockInPlane0 ? m0 : m3).px[i] = kb;
                (blockInPlane0 ? m3 : m0).px[i] = ka;
            }
            const auto [e0, e1, e2, e3] = ResolvePlanes(m0, m3, grid, supp);
            EXPECT_TRUE(FromPlane(planes.Plane(0), w, h).px == e0.px) << "plane 0, slice " << s;
            EXPECT_TRUE(FromPlane(planes.Plane(1), w, h).px == e1.px) << "plane 1, slice " << s;
            EXPECT_TRUE(FromPlane(planes.Plane(2), w, h).px == e2.px) << "plane 2, slice " << s;
            EXPECT_TRUE(FromPlane(planes.Plane(3), w, h).px == e3.px) << "plane 3, slice " << s;
        }
        EXPECT_GT(overlap, 0) << "the parts overlap";
    }
}

// A coated part of an assembly on a tray of two materials: the coats only
// recolour the part's pixels. The outer coat, in the other material, prints
// in that material's plane; the inner coat, in the part's own material, and
// the rest of the part stay in the part's plane; nothing is lost or gained
// in any plane, layer after layer.
TEST_F(AssemblyComposition, ACoatedPartKeepsEachCoatInItsMaterialsPlane) {
    const std::vector<std::string> materials = {"Alpha", "Zeta"};
    const struct Row {
        const char* name;
        const char* part;  // the coated part's material
        const char* outer; // its outer coat's material (the inner is its own)
        int index;         // the part's material index
        int partPlane, coatPlane;
    } rows[] = {
        {"a part of the further material", "Zeta", "Alpha", 1, 3, 0},
        {"a part of the first material", "Alpha", "Zeta", 0, 0, 3},
    };
    const std::string tray = Tray("Alpha", "Zeta", 1, true, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CLayerSectionApp plain, coated;
        plain.ApplySettings(Settings(materials));
        coated.ApplySettings(Settings(materials));
        coated.SetModelFactory(
            [&row](const ModelSource& src, const MainFrame_Var& r, const ModelContext& c) {
                ModelSource s = src;
                MainFrame_Var record = r;
                if (src.material == row.part) {
                    s.coats[0] = row.outer;
                    s.coats[1] = row.part;
                    record.iCoating = 2;
                    for (int i = 0; i < 2; ++i) {
                        record.coatPhaseThick[i][0] = record.coatPhaseThick[i][1] = 0.3f;
                        record.coatPhaseThick[i][2] = 0.1f;
                    }
                }
                return std::make_unique<CModel>(s, record, c);
            });
        ASSERT_EQ(plain.PrepareTray(tray, false), 1) << plain.GetErrorText();
        ASSERT_EQ(coated.PrepareTray(tray, false), 1) << coated.GetErrorText();
        CModel* part = nullptr;
        for (const auto& m : coated.Models())
            if (m->Source().material == row.part)
                part = m.get();
        ASSERT_NE(part, nullptr);
        ASSERT_TRUE(part->ComposedInAssembly());
        ASSERT_EQ(part->m_nMaterialIndex, row.index);
        // Consecutive layers (the coat buffers of one layer must not reach
        // the next) and a jump.
        for (int s : {13, 14, 40}) {
            SCOPED_TRACE(s);
            plain.SetCurrentSlice(s);
            coated.SetCurrentSlice(s);
            ASSERT_EQ(plain.AssemblyTray(), 1) << plain.GetErrorText();
            ASSERT_EQ(coated.AssemblyTray(), 1) << coated.GetErrorText();
            const uint8_t* outer = part->Slicer().GetCoatBuffer(0);
            const uint8_t* inner = part->Slicer().GetCoatBuffer(1);
            if (!outer || !inner)
                GTEST_SKIP() << "the slicer made no coat buffers for this record";
            // The later coat takes the pixels the two share.
            std::size_t ring = 0, own = 0;
            for (std::size_t b = 0; b < part->LayerBytes(); ++b) {
                ring += std::size_t(std::popcount(unsigned(outer[b] & ~inner[b] & 0xFF)));
                own += std::size_t(std::popcount(unsigned(inner[b])));
            }
            ASSERT_GT(ring, 0u);
            ASSERT_GT(own, 0u);
            const int w = plain.Planes().Width(), h = plain.Planes().Height();
            ASSERT_EQ(coated.Planes().Width(), w);
            ASSERT_EQ(coated.Planes().Height(), h);
            std::vector<Image> a, b;
            for (int k = 0; k < 4; ++k) {
                a.push_back(FromPlane(plain.Planes().Plane(k), w, h));
                b.push_back(FromPlane(coated.Planes().Plane(k), w, h));
            }
            const std::vector<uint8_t>& partBefore = a[std::size_t(row.partPlane)].px;
            const std::vector<uint8_t>& partAfter = b[std::size_t(row.partPlane)].px;
            const std::vector<uint8_t>& coatBefore = a[std::size_t(row.coatPlane)].px;
            const std::vector<uint8_t>& coatAfter = b[std::size_t(row.coatPlane)].px;
            std::size_t moved = 0, gained = 0, lost = 0, changed = 0, both = 0, grid = 0,
                        support = 0;
            for (std::size_t i = 0; i < partBefore.size(); ++i) {
                const bool before = partBefore[i] || coatBefore[i];
                const bool after = partAfter[i] || coatAfter[i];
                changed += before != after;
                both += partAfter[i] && coatAfter[i];
                moved += partBefore[i] && !partAfter[i];
                gained += partAfter[i] && !partBefore[i];
                lost += coatBefore[i] && !coatAfter[i];
                grid += a[1].px[i] != b[1].px[i];
                support += a[2].px[i] != b[2].px[i];
            }
            EXPECT_EQ(changed, 0u) << "the model planes hold other pixels than uncoated";
            EXPECT_EQ(both, 0u) << "pixels in both model planes";
            EXPECT_EQ(gained, 0u);
            EXPECT_EQ(lost, 0u) << "the other part lost pixels";
            EXPECT_EQ(grid, 0u);
            EXPECT_EQ(support, 0u);
            // Exactly the outer coat leaves the part's plane for the other.
            EXPECT_EQ(moved, ring);
        }
    }
}

// The parts scale about the assembly's lower corner: x' = corner + f (x -
// corner), f the master's factors on a mixing machine (the job's own on
// others), whether the tray composes its assemblies (the slicer shifts the
// parts) or slices them as models of their own (half-Y: the parts are moved).
TEST_F(AssemblyComposition, PartsScaleAboutTheAssemblysCornerByTheMastersFactors) {
    const struct {
        const char* name;
        bool mixing, halfY;
    } rows[] = {{"mixing, composed", true, false}, {"not mixing, half-Y", false, true}};
    for (const auto& row : rows) {
        EngineSettings plain = Settings();
        if (row.halfY) {
            plain.record.BuildResY = 600;
            plain.record.ResolutionY = 25.4f / 600;
            plain.compose.halfY = true;
        }
        const std::string tray = row.mixing ? Tray("Alpha", "Zeta") : Tray(nullptr, nullptr);
        std::vector<std::array<double, 6>> unscaled;
        {
            CLayerSectionApp app;
            app.ApplySettings(plain);
            ASSERT_EQ(app.PrepareTray(tray, false), 1) << row.name << ": " << app.GetErrorText();
            for (const auto& model : app.Models()) {
                std::array<double, 6> b;
                std::copy(model->Box(), model->Box() + 6, b.begin());
                unscaled.push_back(b);
            }
        }
        ASSERT_EQ(unscaled.size(), 2u) << row.name;
        CLayerSectionApp app;
        EngineSettings settings = plain;
        settings.mixingMachine = row.mixing;
        if (row.mixing) {
            MainFrame_Var zeta = settings.record, alpha = settings.record;
            zeta.fScaleFactorCnst = zeta.Scale_FactorX = 1.1f;
            zeta.Scale_FactorY = 1.05f;
            alpha.fScaleFactorCnst = alpha.Scale_FactorX = alpha.Scale_FactorY = 1.01f;
            app.Materials().SetAdditional("Zeta", zeta);
            app.Materials().SetAdditional("Alpha", alpha);
        } else {
            settings.record.Scale_FactorX = 1.1f;
            settings.record.Scale_FactorY = 1.05f;
        }
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(tray, false), 1) << row.name << ": " << app.GetErrorText();
        EXPECT_EQ(app.HalfY(), row.halfY) << row.name;
        if (row.mixing) {
            ASSERT_EQ(app.Masters().size(), 1u);
            EXPECT_EQ(app.Masters().begin()->second.material, "Zeta");
        }
        const double corner[2] = {std::min(unscaled[0][0], unscaled[1][0]),
                                  std::min(unscaled[0][2], unscaled[1][2])};
        const double f[2] = {1.1, 1.05};
        // The slicer's box is exact at the lower corner and within a pixel
        // at the far side.
        const double pixel[2] = {25.4 / 600, 25.4 / 300};
        for (std::size_t i = 0; i < 2; ++i) {
            const double* got = app.Models()[i]->Box();
            for (int axis = 0; axis < 2; ++axis)
                for (int side = 0; side < 2; ++side) {
                    const double x = unscaled[i][std::size_t(2 * axis + side)];
                    EXPECT_NEAR(got[2 * axis + side], corner[axis] + f[axis] * (x - corner[axis]),
                                side == 0 ? 1e-3 : pixel[axis])
                        << row.name << ", part " << i << " axis " << axis << " side " << side;
                }
        }
    }
}

// A mixing printer composes the parts of an assembly as one: their pixels
// settled by material name, one support under both, gridded over the tray.
// The reference: each part sliced by the slicer alone; the planes hold the
// parts' union, the first name keeping what both claim, and the union of
// the parts' supports beyond the models, split between grid and support.
TEST_F(AssemblyComposition, AMixingPrinterComposesThePartsAndTheirSupportAsOne) {
    CLayerSectionApp app;
    EngineSettings settings = Settings({"Alpha", "Zeta"});
    settings.mixingMachine = true;
    GridEveryMillimetre(settings.record);
    app.ApplySettings(settings);
    ASSERT_EQ(app.PrepareTray(Tray("Alpha", "Zeta"), false), 1) << app.GetErrorText();
    const CLayerPlanes& planes = app.Planes();
    ASSERT_EQ(planes.Count(), 6);
    const MainFrame_Var r = settings.record;
    DirectSlicer db(m_Dir.Path("block.stl"), BlockNode().matrix, r, false, true);
    DirectSlicer da(m_Dir.Path("arch.stl"), ArchNode().matrix, r, false, true);
    int counts[3] = {0, 0, 0}; // overlap of the parts, grid, support material
    for (int s : {13, 40, 45, 60, 80}) {
        app.SetCurrentSlice(s);
        const float z = app.SliceHeight(s);
        ASSERT_EQ(app.AssemblyTray(), 1) << s << ": " << app.GetErrorText();
        const int w = planes.Width(), h = planes.Height();
        Image b(w, h), a(w, h), support(w, h);
        const DirectSlice& sb = db.At(z);
        const DirectSlice& sa = da.At(z);
        PlaceFlipped(b, sb, 0);
        PlaceFlipped(a, sa, 0);
        for (const DirectSlice* d : {&sa, &sb})
            for (int k : {1, 2})
                PlaceFlipped(support, *d, k);
        const Image p0 = FromPlane(planes.Plane(0), w, h), p1 = FromPlane(planes.Plane(1), w, h),
                    p2 = FromPlane(planes.Plane(2), w, h), p3 = FromPlane(planes.Plane(3), w, h);
        int wrong[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i < b.px.size(); ++i) {
            const bool model = b.px[i] || a.px[i];
            counts[0] += b.px[i] && a.px[i];
            wrong[0] += p0.px[i] != b.px[i];               // Alpha keeps the overlap
            wrong[1] += p3.px[i] != (a.px[i] && !b.px[i]); // Zeta the rest of the arch
            wrong[2] += (p1.px[i] || p2.px[i]) != (support.px[i] && !model);
            wrong[3] += p1.px[i] && p2.px[i];
            counts[1] += p1.px[i];
            counts[2] += p2.px[i];
        }
        EXPECT_EQ(wrong[0], 0) << "plane 0, slice " << s;
        EXPECT_EQ(wrong[1], 0) << "plane 3, slice " << s;
        EXPECT_EQ(wrong[2], 0) << "support, slice " << s;
        EXPECT_EQ(wrong[3], 0) << "grid and support apart, slice " << s;
    }
    EXPECT_GT(counts[0], 0) << "the parts overlap";
    EXPECT_GT(counts[1], 0) << "the support is gridded";
    EXPECT_GT(counts[2], 0) << "and keeps support material";
}

// Every printer composes the parts of an assembly: the models come out as
// the same models out of an assembly, and so does their support (grid bars
// and support material), whether the parts touch or not; only the bars may
// lie moved, as the assembly's support is gridded as one over the tray.
// Layers are asked out of order: what one layer composes stays out of the
// next.
TEST_F(AssemblyComposition, EveryPrinterGivesThePartsTheSupportTheyWouldHaveAlone) {
    // The models alone and the parts stand at the same pixels.
    m_fArchX = 25.4f;
    const struct {
        const char* name;
        bool mixing, apart;
    } rows[] = {
        {"not mixing, the parts apart", false, true},
        {"not mixing, the arch over the block", false, false},
        {"mixing, the arch over the block", true, false},
    };
    for (const auto& row : rows) {
        EngineSettings settings = Settings();
        settings.mixingMachine = row.mixing;
        const float box[6] = {0, 50, 0, 64, 0, 50};
        std::copy(std::begin(box), std::end(box), settings.trayBox);
        GridEveryMillimetre(settings.record);
        CLayerSectionApp alone, assembly;
        alone.ApplySettings(settings);
        assembly.ApplySettings(settings);
        ASSERT_EQ(alone.PrepareTray(Tray(nullptr, nullptr, 1, false, row.apart), false), 1)
            << row.name << ": " << alone.GetErrorText();
        ASSERT_EQ(assembly.PrepareTray(Tray(nullptr, nullptr, 1, true, row.apart), false), 1)
            << row.name << ": " << assembly.GetErrorText();
        ASSERT_TRUE(alone.Assemblies().empty()) << row.name;
        ASSERT_EQ(assembly.Assemblies().size(), 1u) << row.name;
        const CLayerPlanes &pa = alone.Planes(), &pb = assembly.Planes();
        const int w = pa.Width(), h = pa.Height();
        ASSERT_EQ(pb.Width(), w) << row.name;
        ASSERT_EQ(pb.Height(), h) << row.name;
        int bars = 0, material = 0;
        // Below, on and between the grid's bar layers, and above the
        // arch's bridge.
        for (int s : {40, 3, 13, 52, 45, 60, 0}) {
            alone.SetCurrentSlice(s);
            assembly.SetCurrentSlice(s);
            ASSERT_EQ(alone.AssemblyTray(), 1) << row.name << " " << s;
            ASSERT_EQ(assembly.AssemblyTray(), 1)
                << row.name << " " << s << ": " << assembly.GetErrorText();
            const Image a0 = FromPlane(pa.Plane(0), w, h), a1 = FromPlane(pa.Plane(1), w, h),
                        a2 = FromPlane(pa.Plane(2), w, h), b0 = FromPlane(pb.Plane(0), w, h),
                        b1 = FromPlane(pb.Plane(1), w, h), b2 = FromPlane(pb.Plane(2), w, h);
            Image region(w, h);
            int wrong[3] = {0, 0, 0}, barsAlone = 0, barsComposed = 0;
            for (std::size_t i = 0; i < region.px.size(); ++i) {
                region.px[i] = a1.px[i] || a2.px[i];
                wrong[0] += a0.px[i] != b0.px[i];
                wrong[1] += region.px[i] != (b1.px[i] || b2.px[i]);
                wrong[2] += b1.px[i] && b2.px[i];
                barsAlone += a1.px[i];
                barsComposed += b1.px[i];
                material += b2.px[i];
            }
            EXPECT_EQ(wrong[0], 0) << row.name << ", models, slice " << s;
            EXPECT_EQ(wrong[1], 0) << row.name << ", support, slice " << s;
            EXPECT_EQ(wrong[2], 0) << row.name << ", grid and support apart, slice " << s;
            EXPECT_EQ(barsComposed > 0, barsAlone > 0) << row.name << ", bar layer, slice " << s;
            if (barsAlone > 0)
                EXPECT_TRUE(SameBarsMoved(region, a1, b1, 32, 16))
                    << row.name << ", bars, slice " << s;
            bars += barsComposed;
        }
        EXPECT_GT(bars, 0) << row.name << ": the support is gridded";
        EXPECT_GT(material, 0) << row.name << ": and keeps support material";
    }
}

// The parts of an assembly keep their places to each other, whether the
// tray composes the assembly as one or slices its parts as models of their
// own: the arch's left edge stands 5.5 mm right of the block's in every
// layer (a model of its own may move right to a whole byte; a part may not).
TEST_F(AssemblyComposition, ThePartsOfAnAssemblyKeepTheirPlacesToEachOther) {
    const struct {
        const char* name;
        bool halfY;
        int xFactor;
    } rows[] = {
        {"composed as one", false, 1}, {"half-Y", true, 1}, {"X resolution factor 2", false, 2}};
    for (const auto& row : rows) {
        EngineSettings settings = Settings();
        if (row.halfY) {
            settings.record.BuildResY = 600;
            settings.record.ResolutionY = 25.4f / 600;
            settings.compose.halfY = true;
        }
        settings.compose.xFactor = row.xFactor;
        CLayerSectionApp app;
        app.ApplySettings(settings);
        ASSERT_EQ(app.PrepareTray(Tray(nullptr, nullptr, 1, true, true), false), 1)
            << row.name << ": " << app.GetErrorText();
        ASSERT_EQ(app.Assemblies().size(), 1u) << row.name;
        const CLayerPlanes& planes = app.Planes();
        const int w = planes.Width(), h = planes.Height();
        // Both stand on the tray: the block up to 5 mm, the arch's legs to 6.
        app.SetCurrentSlice(20);
        ASSERT_EQ(app.AssemblyTray(), 1) << row.name;
        const Image model = FromPlane(planes.Plane(0), w, h);
        // The block's rows and the arch's lie apart (the arch 15 mm behind
        // the block): the leftmost pixel of each run of rows.
        std::vector<int> lefts;
        bool inRun = false;
        for (int y = 0; y < h; ++y) {
            int left = -1;
            for (int x = 0; x < w && left < 0; ++x)
                if (model.px[std::size_t(y) * w + x])
                    left = x;
            if (left < 0) {
                inRun = false;
                continue;
            }
            if (!inRun)
                lefts.push_back(left);
            inRun = true;
            lefts.back() = std::min(lefts.back(), left);
        }
        ASSERT_EQ(lefts.size(), 2u) << row.name;
        // The tray's planes are at the full X resolution.
        const double pixel = double(settings.record.ResolutionX);
        EXPECT_NEAR(std::abs(lefts[1] - lefts[0]), 5.5 / pixel, 1.0) << row.name;
    }
}

// A tray that cannot compose its assemblies (reduced or interleaved rows:
// the slicer's fine grid and outline are at the slicing resolution) slices
// their parts as models of their own: every plane of every layer is the
// same models' out of an assembly.
TEST_F(AssemblyComposition, ATrayThatCannotComposeSlicesThePartsAsModelsOfTheirOwn) {
    // The models alone and the parts stand at the same pixels.
    m_fArchX = 25.4f;
    const struct {
        const char* name;
        bool halfY;
        int xFactor;
    } rows[] = {{"half-Y", true, 1}, {"X resolution factor 2", false, 2}};
    for (const auto& row : rows) {
        EngineSettings settings = Settings();
        const float box[6] = {0, 50, 0, 50, 0, 50};
        std::copy(std::begin(box), std::end(box), settings.trayBox);
        GridEveryMillimetre(settings.record);
        if (row.halfY) {
            settings.record.BuildResY = 600;
            settings.record.ResolutionY = 25.4f / 600;
            settings.compose.halfY = true;
        }
        settings.compose.xFactor = row.xFactor;
        CLayerSectionApp alone, assembly;
        alone.ApplySettings(settings);
        assembly.ApplySettings(settings);
        ASSERT_EQ(alone.PrepareTray(Tray(nullptr, nullptr, 1, false), false), 1)
            << row.name << ": " << alone.GetErrorText();
        ASSERT_EQ(assembly.PrepareTray(Tray(nullptr, nullptr, 1, true), false), 1)
            << row.name << ": " << assembly.GetErrorText();
        ASSERT_EQ(assembly.Assemblies().size(), 1u) << row.name;
        const CLayerPlanes &pa = alone.Planes(), &pb = assembly.Planes();
        ASSERT_EQ(pa.Width(), pb.Width()) << row.name;
        ASSERT_EQ(pa.Height(), pb.Height()) << row.name;
        ASSERT_EQ(pa.Count(), pb.Count()) << row.name;
        int support = 0;
        for (int s : {3, 13, 40, 52, 60}) {
            alone.SetCurrentSlice(s);
            assembly.SetCurrentSlice(s);
            ASSERT_EQ(alone.AssemblyTray(), 1) << row.name << " " << s;
            ASSERT_EQ(assembly.AssemblyTray(), 1) << row.name << " " << s;
            for (int k = 0; k < pa.Count(); ++k)
                EXPECT_EQ(std::memcmp(pa.Plane(k), pb.Plane(k), pa.PlaneBytes()), 0)
                    << row.name << ", plane " << k << ", slice " << s;
            for (std::size_t b = 0; b < pa.PlaneBytes(); ++b)
                support += pa.Plane(2)[b] != 0;
        }
        EXPECT_GT(support, 0) << row.name << ": the arch's bridge is supported";
    }
}

} // namespace

} // namespace assembly_test
