// Packing and validation of whole trays through the engine: real meshes
// written as STL, trays written through the light scene graph. The packed
// trays are checked independently: the models' footprints are drawn in the
// test from the meshes' own outlines under the nodes' new matrices and
// intersected pairwise.
#include "pack/PackTray.h"
#include "HeadFixtures.h"
#include "LayerSection/Placement.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "PackOutlines.h"
#include "QxBridge/QxBridge.h"
#include "TrayFixtures.h"
#include "estimate/JobEstimate.h"
#include "pack/PlacementValidation.h"

#include "_QxScene/QReadVTF.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace pack_tray_test {

namespace {

using packoutlines::Inside;
using packoutlines::kBlock;
using packoutlines::kL;
using packoutlines::Placed;
using packoutlines::Polygon;
using trayfixtures::Node;

class PackTray : public ::testing::Test {
protected:
    void SetUp() override {
        Write("block.stl", kBlock, 5);
        Write("ell.stl", kL, 7);
        Write("bar.stl", {{0, 0}, {300, 0}, {300, 10}, {0, 10}}, 5);
    }

    void Write(const std::string& name, const Polygon& outline, double height) {
        fixtures::WriteFile(m_Dir.Path(name),
                            fixtures::BinaryStl(fixtures::MakePrism(outline, 0, height)));
        m_Outlines[name] = outline;
    }

    EngineSettings Settings() {
        EngineSettings s;
        s.record = trayfixtures::Record();
        s.threads = 2;
        s.log.folder = m_Dir.Root();
        return s;
    }

    // The tray written and read back as a tree.
    std::unique_ptr<QxNode_> Tray(const std::vector<Node>& nodes) {
        const std::string path = m_Dir.Path("tray.vtf");
        EXPECT_TRUE(trayfixtures::WriteTray(path, nodes));
        QReadVTF reader(nullptr);
        unsigned flags = 0;
        return std::unique_ptr<QxNode_>(reader.ReadFile(path.c_str(), flags));
    }

    // Each model node's outline under its matrix (row vectors), in mm.
    std::vector<Polygon> PlacedOutlines(QxNode_* root) {
        std::vector<Polygon> out;
        for (QxNode_* n = root->GetFirstChild(); n; n = n->GetNextNode()) {
            const std::string file = n->GetPropertyFileName();
            const Polygon& outline = m_Outlines.at(file.substr(file.rfind('/') + 1));
            QxMatrix m;
            n->GetPropertyMatrix(m);
            out.push_back(Placed(outline, m));
            // The models turn about Z only and stand on the floor.
            EXPECT_EQ(m.Cell(0, 2), 0);
            EXPECT_EQ(m.Cell(1, 2), 0);
            EXPECT_NEAR(m.Cell(3, 2), 0, 1e-4);
        }
        return out;
    }

    fixtures::TempDir m_Dir;
    std::map<std::string, Polygon> m_Outlines;
    CLayerSectionApp m_App;
};

// No point of a 0.1 mm grid inside two outlines; every outline inside the box.
void ExpectApartInside(const std::vector<Polygon>& outlines, const float* tray) {
    const double step = 0.1;
    for (std::size_t i = 0; i < outlines.size(); ++i)
        for (const auto& p : outlines[i]) {
            EXPECT_GE(p[0], tray[0] - 1e-3);
            EXPECT_LE(p[0], tray[1] + 1e-3);
            EXPECT_GE(p[1], tray[2] - 1e-3);
            EXPECT_LE(p[1], tray[3] + 1e-3);
        }
    for (double y = tray[2] + step / 2; y < tray[3]; y += step)
        for (double x = tray[0] + step / 2; x < tray[1]; x += step) {
            int owner = -1;
            for (std::size_t i = 0; i < outlines.size(); ++i)
                if (Inside(outlines[i], x, y)) {
                    ASSERT_EQ(owner, -1)
                        << "models " << owner << " and " << i << " meet at " << x << ", " << y;
                    owner = int(i);
                }
        }
}

TEST_F(PackTray, StackedModelsSpreadOverTheTray) {
    // Eight models on one spot, some lifted above the floor.
    std::vector<Node> nodes;
    for (int i = 0; i < 8; ++i) {
        Node n{i % 2 ? "ell.stl" : "block.stl"};
        trayfixtures::Translate(n, 30, 40, i % 3 == 0 ? 4.0f : 0.0f);
        nodes.push_back(n);
    }
    for (const bool turn : {false, true}) {
        EngineSettings s = Settings();
        s.trayBox[1] = 60; // a small tray: 60 x 40 mm
        s.trayBox[3] = 40;
        m_App.ApplySettings(s);
        auto root = Tray(nodes);
        ASSERT_TRUE(root);
        PackOptions options;
        options.mayTurn = turn;
        options.spacing = 1;
        PackReport report;
        EXPECT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, options, {},
                             report),
                  1);
        EXPECT_EQ(report.placed, 8);
        EXPECT_EQ(report.unplaced, 0);
        EXPECT_EQ(m_App.GetStatus(), kJobNone);
        ExpectApartInside(PlacedOutlines(root.get()), s.trayBox);
        int turned = 0;
        for (QxNode_* n = root->GetFirstChild(); n; n = n->GetNextNode()) {
            QxMatrix m;
            n->GetPropertyMatrix(m);
            turned += m.Cell(0, 0) != 1 ? 1 : 0;
            std::string mark;
            n->GetPropertyUserData("Auto Oriented", mark);
            EXPECT_EQ(mark, turn ? "1" : "");
        }
        // This layout turns some of the models when it may.
        EXPECT_EQ(turned > 0, turn);
        // The engine's own check agrees.
        ValidationReport check;
        EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, {}, check), 0);
        EXPECT_TRUE(check.findings.empty());
        EXPECT_EQ(check.tested, 8);
    }
}

TEST_F(PackTray, ModelsThatFitNowhereWaitInFrontOfTheTray) {
    Node bar{"bar.stl"}, block{"block.stl"}, big{"block.stl"};
    trayfixtures::Translate(block, 100, 100, 0);
    // The scaled block is 60 mm high: taller than this tray.
    const float scaled[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 12, 0, 10, 10, 0, 1};
    std::copy(std::begin(scaled), std::end(scaled), big.matrix);
    EngineSettings s = Settings();
    s.trayBox[5] = 50;
    m_App.ApplySettings(s);
    auto root = Tray({bar, block, big});
    PackReport report;
    EXPECT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, {}, {}, report),
              0);
    EXPECT_EQ(report.placed, 1);
    EXPECT_EQ(report.unplaced, 2);
    EXPECT_EQ(report.unplacedLabels, (std::vector<std::string>{"bar", "block#2"}));
    // Both wait in a row in front of the tray (below its low Y edge), side
    // by side; the block that fits stands in the bottom-left corner.
    const auto outlines = PlacedOutlines(root.get());
    double barMaxX = -1e9;
    for (const auto& p : outlines[0]) {
        EXPECT_LE(p[1], s.trayBox[2] + 1e-3);
        barMaxX = std::max(barMaxX, p[0]);
    }
    for (const auto& p : outlines[2]) {
        EXPECT_LE(p[1], s.trayBox[2] + 1e-3);
        EXPECT_GE(p[0], barMaxX);
    }
    EXPECT_NEAR(outlines[1][0][0], 0.5 + 0.5, 0.6);
    EXPECT_NEAR(outlines[1][2][1], s.trayBox[3] - 1, 0.6);
}

TEST_F(PackTray, ToolkitLayoutWhenSomeModelFitsNowhere) {
    // A host's toolkit that lays the tray out itself: its arrangement stands.
    Node bar{"bar.stl"}, block{"block.stl"};
    trayfixtures::Translate(block, 100, 100, 0);
    EngineSettings s = Settings();
    s.record.thickening_supp[2] = 3; // the glossy style's support
    m_App.ApplySettings(s);
    for (const int answer : {0, 1}) {
        auto root = Tray({bar, block});
        PackOptions options;
        // Models keep 2 mm apart where the build grows them by 3 mm: the
        // toolkit's box is narrowed by the half millimetre the spacing misses.
        options.spacing = 2;
        float asked[6] = {};
        options.autoLayout = [&](const float box[6]) {
            std::copy(box, box + 6, asked);
            return answer;
        };
        PackReport report;
        EXPECT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, options, {},
                             report),
                  answer);
        EXPECT_FLOAT_EQ(asked[0], 0.5);
        EXPECT_FLOAT_EQ(asked[1], 253.5);
        EXPECT_FLOAT_EQ(asked[2], 0.5);
        EXPECT_FLOAT_EQ(asked[3], 203.2f - 0.5f);
        const double x = PlacedOutlines(root.get())[1][0][0];
        if (answer) {
            EXPECT_NEAR(x, 100, 1e-4);
        } else {
            EXPECT_LT(x, 5);
        }
    }
}

TEST_F(PackTray, ModelsLeftOutOfTheBuildKeepTheirRoom) {
    // A model left out of the build still stands on the tray: packing makes
    // room for it, and validation finds it where it collides.
    Node kept{"block.stl"}, left{"ell.stl"};
    trayfixtures::Translate(kept, 20, 20, 0);
    trayfixtures::Translate(left, 22, 21, 0);
    left.excluded = true;
    m_App.ApplySettings(Settings());
    auto root = Tray({kept, left});
    ValidationReport check;
    EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, {}, check), 2);
    EXPECT_EQ(check.tested, 2);
    PackReport report;
    EXPECT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, {}, {}, report),
              1);
    EXPECT_EQ(report.placed, 2);
    ExpectApartInside(PlacedOutlines(root.get()), Settings().trayBox);
    // The mark stays.
    std::string mark;
    root->GetFirstChild()->GetNextNode()->GetPropertyUserData("Exclude from Build", mark);
    EXPECT_EQ(mark, "1");
}

TEST_F(PackTray, TallModelsKeepOutOfThePocket) {
    // A 60 x 40 mm tray whose corner at low X and high Y has a pocket 20 x
    // 15 mm and 3 mm high: the 5 mm blocks keep out of it, the 1.5 mm ones
    // may stand in it.
    Write("low.stl", kBlock, 1.5);
    std::vector<Node> nodes;
    for (int i = 0; i < 6; ++i) {
        Node n{i < 4 ? "block.stl" : "low.stl"};
        trayfixtures::Translate(n, 30, 10, 0);
        nodes.push_back(n);
    }
    EngineSettings s = Settings();
    s.trayBox[1] = 60;
    s.trayBox[3] = 40;
    m_App.ApplySettings(s);
    const std::array<float, 6> pocket{0, 20, 0, 15, 0, 3};
    auto inPocket = [&](double x, double y) { return x < 20 && y > 40 - 15; };
    auto root = Tray(nodes);
    PackOptions options;
    options.pocket = pocket;
    PackReport report;
    ASSERT_EQ(
        PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, options, {}, report),
        1);
    const auto outlines = PlacedOutlines(root.get());
    ExpectApartInside(outlines, s.trayBox);
    for (std::size_t i = 0; i < 4; ++i)
        for (double y = 25.25; y < 40; y += 0.5)
            for (double x = 0.25; x < 20; x += 0.5)
                ASSERT_FALSE(Inside(outlines[i], x, y))
                    << "block " << i << " at " << x << ", " << y;
    ValidationOptions check;
    check.pocket = pocket;
    ValidationReport found;
    EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), check, {}, found), 0);

    // A tall block moved into the corner is outside the room there; a low
    // one is not.
    for (const char* file : {"block.stl", "low.stl"}) {
        Node corner{file};
        trayfixtures::Translate(corner, 2, 30, 0);
        ASSERT_TRUE(inPocket(2, 30));
        auto tray = Tray({corner});
        const int expected = std::string(file) == "block.stl" ? kValidateOutside : 0;
        EXPECT_EQ(PlacementValidation(m_App, tray.get(), m_Dir.Root(), check, {}, found), expected)
            << file;
        // Without a pocket the corner is free.
        EXPECT_EQ(PlacementValidation(m_App, tray.get(), m_Dir.Root(), 0, {}, found), 0);
    }
}

TEST(ShrinkBoxForThickening, TheRoomTheSpacingDoesNotCover) {
    // Rows: glossy support thickening, style 0's model and support
    // thickenings, whether a model is built in style 0, the spacing, and
    // how far each side moves in: (a - f) with a the widest thickening and
    // f the widest of the thickenings averaged with the spacing.
    struct Row {
        float glossySupport, model0, support0;
        bool style0;
        float spacing, inward;
    };
    const Row rows[] = {
        {3, 0, 0, false, 2, 0.5f}, // a 3, f 2.5
        {3, 0, 0, false, 3, 0},    // the spacing covers it
        {3, 0, 0, false, 5, 0},    // more than covers it: never widened
        {1, 4, 2, true, 0, 2},     // a 4 (style 0's model), f 2
        {1, 4, 2, false, 0, 0.5f}, // style 0 not built: a 1, f 0.5
        {0, 0, 0, true, 2, 0},
    };
    for (const Row& r : rows) {
        MainFrame_Var record{};
        record.thickening_supp[2] = r.glossySupport;
        record.thickening_model[0] = r.model0;
        record.thickening_supp[0] = r.support0;
        float box[6] = {0, 100, 10, 60, 0, 50};
        ShrinkBoxForThickening(record, r.spacing, r.style0, box);
        EXPECT_FLOAT_EQ(box[0], r.inward);
        EXPECT_FLOAT_EQ(box[1], 100 - r.inward);
        EXPECT_FLOAT_EQ(box[2], 10 + r.inward);
        EXPECT_FLOAT_EQ(box[3], 60 - r.inward);
        EXPECT_FLOAT_EQ(box[4], 0);
        EXPECT_FLOAT_EQ(box[5], 50);
    }
}

TEST_F(PackTray, ModelsOnTheirOwnCarpets) {
    // Carpet mode 2: 2 mm of carpet and 1 mm of protector at the tray's
    // edges (6 pixels of 0.5 mm); each model grows 0.5 mm when built, which
    // its carpet covers, so the corner model stands 3 - 0.5 mm in plus the
    // room its footprint keeps around it: the larger of its thickening and
    // half its carpet (1.5 mm), and a pixel.
    EngineSettings s = Settings();
    s.record.SendCarpet = 2;
    s.record.CarpetThicken = 2;
    s.record.protector_XY = 1;
    s.record.thickening_supp[0] = 0.5f;
    m_App.ApplySettings(s);
    const double expected = 3 - 0.5 + 1.5 + 0.5;
    {
        Node one{"block.stl"};
        trayfixtures::Translate(one, 100, 100, 0);
        auto root = Tray({one});
        PackOptions options;
        options.spacing = 4; // no spacing for a lone model
        PackReport report;
        ASSERT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, options, {},
                             report),
                  1);
        const Polygon placed = PlacedOutlines(root.get())[0];
        EXPECT_NEAR(placed[0][0], expected, 0.3);
        EXPECT_NEAR(placed[2][1], s.trayBox[3] - expected, 0.3);
    }
    // Many models: apart and inside the tray.
    std::vector<Node> nodes(6, Node{"block.stl"});
    for (Node& n : nodes)
        trayfixtures::Translate(n, 50, 50, 0);
    auto root = Tray(nodes);
    PackReport report;
    ASSERT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, {}, {}, report),
              1);
    const auto outlines = PlacedOutlines(root.get());
    ExpectApartInside(outlines, s.trayBox);
    double left = 1e9;
    for (const Polygon& o : outlines)
        for (const auto& p : o)
            left = std::min(left, p[0]);
    EXPECT_NEAR(left, expected, 0.3);
}

TEST_F(PackTray, ALongModelLiesAcrossTheTray) {
    // A 230 x 10 mm bar on a 200 x 150 mm tray fits in no quarter turn; a
    // model that may turn is turned about Z until it fits across the tray.
    Write("long.stl", {{0, 0}, {230, 0}, {230, 10}, {0, 10}}, 4);
    EngineSettings s = Settings();
    s.trayBox[1] = 200;
    s.trayBox[3] = 150;
    m_App.ApplySettings(s);
    Node bar{"long.stl"}, block{"block.stl"};
    trayfixtures::Translate(block, 20, 20, 0);
    for (const bool turn : {false, true}) {
        auto root = Tray({bar, block});
        PackOptions options;
        options.mayTurn = turn;
        PackReport report;
        EXPECT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, options, {},
                             report),
                  turn ? 1 : 0);
        EXPECT_EQ(report.placed, turn ? 2 : 1);
        if (!turn)
            continue;
        ExpectApartInside(PlacedOutlines(root.get()), s.trayBox);
        ValidationReport check;
        EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, {}, check), 0);
    }
}

// The least free turn: a 10 x 230 mm bar standing along Y on a 200 x 150 mm
// tray fits only turned 31 to 38 degrees from X (52 to 59 degrees from where
// it stands, counted from the nearest axis 31 to 38). Asked to turn at least
// 40 degrees from the axes it finds no place; lying along X (too long for X
// as it lies) it takes any turn that fits.
TEST_F(PackTray, TheLeastFreeTurn) {
    Write("long.stl", {{0, 0}, {230, 0}, {230, 10}, {0, 10}}, 4);
    EngineSettings s = Settings();
    s.trayBox[1] = 200;
    s.trayBox[3] = 150;
    m_App.ApplySettings(s);
    Node along{"long.stl"}, standing{"long.stl"};
    // A quarter turn about Z: the bar along Y.
    const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 30, 0, 0, 1};
    std::copy(std::begin(quarter), std::end(quarter), standing.matrix);
    struct Row {
        Node bar;
        float angle;
        int placed;
    };
    for (const Row& row : {Row{standing, 0, 1}, Row{standing, 20, 1}, Row{standing, 40, 0},
                           Row{standing, 90, 0}, Row{along, 40, 1}, Row{along, 90, 0}}) {
        SCOPED_TRACE(testing::Message() << row.angle << (&row.bar == &along ? " along" : ""));
        auto root = Tray({row.bar});
        PackOptions options;
        options.mayTurn = true;
        options.angle = row.angle;
        PackReport report;
        EXPECT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, options, {},
                             report),
                  row.placed);
        EXPECT_EQ(report.placed, row.placed);
        if (row.placed)
            ExpectApartInside(PlacedOutlines(root.get()), s.trayBox);
    }
}

// The check measures the models at the sizes the build gives them: a record
// with a 10 % shrink constant makes a 12 mm block at 241 mm reach 254.2 mm,
// beyond the tray's 254; a record that never read its factors keeps it at
// 253 mm, inside.
TEST_F(PackTray, ModelsAreCheckedAtTheSizesTheyAreBuiltWith) {
    Node block{"block.stl"};
    trayfixtures::Translate(block, 241, 20, 0);
    for (const bool factors : {true, false}) {
        SCOPED_TRACE(factors);
        EngineSettings s = Settings();
        if (factors) {
            s.record.fScaleFactorCnst = 1.10f;
            s.record.fScaleFactorLnr = 0;
            s.record.factorY = 1;
        }
        m_App.ApplySettings(s);
        auto root = Tray({block});
        ValidationOptions options;
        options.machine = Machine_Var{};
        ValidationReport report;
        EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), options, {}, report),
                  factors ? kValidateOutside : 0);
        // The record the engine holds is left as it was.
        EXPECT_EQ(m_App.Settings().record.Scale_FactorX, 1.0f);
    }
}

TEST_F(PackTray, FailuresAndCancel) {
    m_App.ApplySettings(Settings());
    PackReport report;
    auto empty = Tray({});
    EXPECT_EQ(PackNodees(m_App, empty.get(), m_Dir.Root(), nullptr, Machine_Var{}, {}, {}, report),
              -1);
    EXPECT_EQ(m_App.GetStatus(), kJobDone);

    auto missing = Tray({Node{"block.stl"}, Node{"gone.stl"}});
    EXPECT_EQ(
        PackNodees(m_App, missing.get(), m_Dir.Root(), nullptr, Machine_Var{}, {}, {}, report), -2);
    EXPECT_EQ(m_App.GetStatus(), kJobError);
    EXPECT_NE(m_App.GetErrorText().find("gone"), std::string::npos);

    fixtures::WriteFile(m_Dir.Path("garbage.stl"), "solid x\nfacet normal 1 2\n");
    auto garbage = Tray({Node{"garbage.stl"}});
    EXPECT_EQ(
        PackNodees(m_App, garbage.get(), m_Dir.Root(), nullptr, Machine_Var{}, {}, {}, report), -2);

    // Cancelled while the models are prepared: nothing moves.
    Node moved{"block.stl"};
    trayfixtures::Translate(moved, 70, 80, 0);
    auto tray = Tray({moved, Node{"ell.stl"}});
    LayoutCallbacks cancel;
    cancel.cancelled = [] { return true; };
    EXPECT_EQ(
        PackNodees(m_App, tray.get(), m_Dir.Root(), nullptr, Machine_Var{}, {}, cancel, report), 1);
    EXPECT_TRUE(report.cancelled);
    EXPECT_NEAR(PlacedOutlines(tray.get())[0][0][0], 70, 1e-4);
    // Validation cancelled: 1 alone, nothing marked.
    ValidationReport check;
    EXPECT_EQ(PlacementValidation(m_App, tray.get(), m_Dir.Root(), 0, cancel, check), 1);
    EXPECT_TRUE(check.cancelled);
    EXPECT_TRUE(check.findings.empty());
    // Validation of a tray whose model cannot be read stops at that model
    // and names it; nothing is tested.
    EXPECT_EQ(PlacementValidation(m_App, missing.get(), m_Dir.Root(), 0, {}, check),
              kValidateNothingTested);
    EXPECT_EQ(check.unreadable, "gone");
    EXPECT_EQ(check.tested, 0);
    EXPECT_EQ(m_App.GetStatus(), kJobNone);
    EXPECT_NE(m_App.GetErrorText().find("gone"), std::string::npos);
    auto none = Tray({});
    EXPECT_EQ(PlacementValidation(m_App, none.get(), m_Dir.Root(), 0, {}, check), 0);
    EXPECT_EQ(m_App.GetStatus(), kJobDone);
}

// The triangles of a binary STL file, read here without the slicer's reader.
std::vector<std::array<float, 9>> ReadBinaryStl(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[84];
    std::vector<std::array<float, 9>> out;
    if (!in.read(header, 84))
        return out;
    uint32_t n = 0;
    std::memcpy(&n, header + 80, 4);
    for (uint32_t i = 0; i < n; ++i) {
        char record[50];
        if (!in.read(record, 50))
            break;
        std::array<float, 9> t;
        std::memcpy(t.data(), record + 12, 36);
        out.push_back(t);
    }
    return out;
}

TEST_F(PackTray, RealModelsPackApart) {
    // Real meshes (binary STL): a flat, detailed plate and a small circuit
    // three times, piled up; packed with turning on the default tray, then
    // every triangle drawn onto a 0.25 mm grid under the new matrices: no
    // grid point is under two models.
    const std::string data = "/usr/share/openscad/testdata/";
    const std::vector<std::string> files{
        data + "scad/misc/bad-stl-tardis.stl", data + "stl/adns2610_dev_circuit_inv.stl",
        data + "stl/adns2610_dev_circuit_inv.stl", data + "stl/adns2610_dev_circuit_inv.stl"};
    std::vector<Node> nodes;
    std::map<std::string, std::vector<std::array<float, 9>>> meshes;
    for (const std::string& f : files) {
        meshes[f] = ReadBinaryStl(f);
        if (meshes[f].empty()) {
            GTEST_SKIP() << f << " is not installed";
        }
        Node n{f.c_str()};
        trayfixtures::Translate(n, 60, 60, 0);
        nodes.push_back(n);
    }
    EngineSettings s = Settings();
    m_App.ApplySettings(s);
    auto root = Tray(nodes);
    PackOptions options;
    options.mayTurn = true;
    PackReport report;
    ASSERT_EQ(
        PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, Machine_Var{}, options, {}, report),
        1);
    EXPECT_EQ(report.placed, 4);
    const double step = 0.25;
    const int W = int(s.trayBox[1] / step), H = int(s.trayBox[3] / step);
    std::vector<int> owner(std::size_t(W) * std::size_t(H), -1);
    int model = 0;
    for (QxNode_* n = root->GetFirstChild(); n; n = n->GetNextNode(), ++model) {
        QxMatrix m;
        n->GetPropertyMatrix(m);
        std::vector<char> mine(owner.size(), 0);
        for (const auto& t : meshes.at(n->GetPropertyFileName())) {
            double p[3][2];
            for (int k = 0; k < 3; ++k) {
                const float x = t[std::size_t(3 * k)], y = t[std::size_t(3 * k + 1)],
                            z = t[std::size_t(3 * k + 2)];
                p[k][0] = x * m.Cell(0, 0) + y * m.Cell(1, 0) + z * m.Cell(2, 0) + m.Cell(3, 0);
                p[k][1] = x * m.Cell(0, 1) + y * m.Cell(1, 1) + z * m.Cell(2, 1) + m.Cell(3, 1);
                ASSERT_TRUE(p[k][0] >= -1e-3 && p[k][0] <= s.trayBox[1] + 1e-3 &&
                            p[k][1] >= -1e-3 && p[k][1] <= s.trayBox[3] + 1e-3)
                    << "model " << model << " leaves the tray";
            }
            const Polygon tri{{p[0][0], p[0][1]}, {p[1][0], p[1][1]}, {p[2][0], p[2][1]}};
            const int x0 = std::max(0, int(std::min({p[0][0], p[1][0], p[2][0]}) / step));
            const int x1 = std::min(W - 1, int(std::max({p[0][0], p[1][0], p[2][0]}) / step));
            const int y0 = std::max(0, int(std::min({p[0][1], p[1][1], p[2][1]}) / step));
            const int y1 = std::min(H - 1, int(std::max({p[0][1], p[1][1], p[2][1]}) / step));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (Inside(tri, (x + 0.5) * step, (y + 0.5) * step))
                        mine[std::size_t(y) * std::size_t(W) + std::size_t(x)] = 1;
        }
        for (std::size_t i = 0; i < owner.size(); ++i)
            if (mine[i]) {
                ASSERT_EQ(owner[i], -1) << "models " << owner[i] << " and " << model << " meet";
                owner[i] = model;
            }
    }
}

// ---- Validation ----

struct ValidationCase {
    const char* name;
    std::vector<std::array<float, 2>> blocks; // where each block.stl stands
    std::vector<std::string> lines;           // findings, as validate_tray prints them
    int bits;
};

class Validation : public PackTray, public ::testing::WithParamInterface<ValidationCase> {};

std::string Line(const PlacementFinding& f) {
    switch (f.kind) {
    case PlacementFinding::kOutside:
        return "outside " + f.a;
    case PlacementFinding::kCollision:
        return "collision " + f.a + " " + f.b;
    case PlacementFinding::kDuplicate:
        return "duplicate " + f.a;
    case PlacementFinding::kOpenEdges:
        return "open edges " + f.a;
    case PlacementFinding::kOppositeNormals:
        return "opposite normals " + f.a;
    }
    return {};
}

TEST_P(Validation, Findings) {
    const ValidationCase& c = GetParam();
    std::vector<Node> nodes;
    for (const auto& at : c.blocks) {
        Node n{"block.stl"};
        trayfixtures::Translate(n, at[0], at[1], 0);
        nodes.push_back(n);
    }
    m_App.ApplySettings(Settings());
    auto root = Tray(nodes);
    ValidationReport report;
    EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, {}, report), c.bits);
    std::vector<std::string> lines;
    for (const PlacementFinding& f : report.findings)
        lines.push_back(Line(f));
    EXPECT_EQ(lines, c.lines);
    // Faulty nodes carry their marks.
    for (QxNode_* n = root->GetFirstChild(); n; n = n->GetNextNode()) {
        std::string outside, status;
        n->GetPropertyUserData("Outside Build Tray", outside);
        n->GetPropertyUserData("Validate Status", status);
        if (!outside.empty()) {
            EXPECT_EQ(outside, "1");
        }
        if (!status.empty()) {
            EXPECT_NE(std::atoi(status.c_str()) & c.bits, 0);
        }
    }
}

// Blocks are 12 x 8 mm; the tray 254 x 203.2 mm.
INSTANTIATE_TEST_SUITE_P(
    Trays, Validation,
    ::testing::Values(
        ValidationCase{"apart", {{10, 10}, {30, 10}, {10, 30}}, {}, 0},
        ValidationCase{"overlapping", {{10, 10}, {16, 12}}, {"collision block block#2"}, 2},
        ValidationCase{"touching", {{10, 10}, {22, 10}, {10, 18}}, {}, 0},
        ValidationCase{
            "three in a pile",
            {{50, 50}, {52, 51}, {54, 52}},
            {"collision block block#2", "collision block block#3", "collision block#2 block#3"},
            2},
        ValidationCase{"outside", {{10, 10}, {300, 10}}, {"outside block#2"}, 1},
        ValidationCase{
            "partly outside", {{248, 10}, {10, 198}}, {"outside block", "outside block#2"}, 1},
        ValidationCase{"outside and colliding",
                       {{-6, 10}, {-2, 12}},
                       {"outside block", "outside block#2", "collision block block#2"},
                       3},
        ValidationCase{"far away", {{5000, 10}}, {"outside block"}, 1 | 32}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(PackTray, FindingsCarryTheStationsColours) {
    // Colours of "VxStudio.ini": integers with red in the low byte.
    const char* saved = std::getenv("VARNO_INI_DIR");
    const std::string before = saved ? saved : "";
    setenv("VARNO_INI_DIR", m_Dir.Root().c_str(), 1);
    fixtures::WriteFile(m_Dir.Path("VxStudio.ini"),
                        "[VxPlacementValidation]\r\nColor1=255\r\nColor2=65280\r\n"
                        "ConflictingNameColor=16711935\r\n");
    const PlacementColors colors = LoadPlacementColors();
    EXPECT_EQ(colors.outside, 0xFFu);
    EXPECT_EQ(colors.collision, 0xFF00u);
    EXPECT_EQ(colors.meshFault, 0u);
    EXPECT_EQ(colors.conflictingName, 0xFF00FFu);
    Node a{"block.stl"}, b{"block.stl"}, c{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    trayfixtures::Translate(b, 12, 12, 0);
    trayfixtures::Translate(c, 250, 10, 0);
    m_App.ApplySettings(Settings());
    auto root = Tray({a, b, c});
    ValidationReport report;
    std::vector<std::pair<int, int>> progress;
    LayoutCallbacks callbacks;
    callbacks.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, callbacks, report), 3);
    ASSERT_EQ(report.findings.size(), 2u);
    EXPECT_EQ(report.findings[0].color, 0xFFu);
    EXPECT_EQ(report.findings[1].color, 0xFF00u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (std::pair<int, int>{3, 3}));
    if (saved)
        setenv("VARNO_INI_DIR", before.c_str(), 1);
    else
        unsetenv("VARNO_INI_DIR");
}

TEST_F(PackTray, SameNamedFiles) {
    // Two folders with a "part.stl" each: different, then equal in size and
    // in their first 1024 bytes, then the same file twice.
    std::filesystem::create_directories(m_Dir.Path("a"));
    std::filesystem::create_directories(m_Dir.Path("b"));
    const std::string block = fixtures::BinaryStl(fixtures::MakeSphere(6, 6, 6, 6, 16, 8));
    ASSERT_GT(block.size(), 1100u);
    fixtures::WriteFile(m_Dir.Path("a/part.stl"), block);
    fixtures::WriteFile(m_Dir.Path("b/part.stl"),
                        fixtures::BinaryStl(fixtures::MakeSphere(6, 6, 6, 5, 16, 8)));
    Node a{"a/part.stl"}, b{"b/part.stl"}, c{"block.stl"};
    trayfixtures::Translate(a, 10, 10, 0);
    trayfixtures::Translate(b, 40, 10, 0);
    trayfixtures::Translate(c, 70, 10, 0);
    m_App.ApplySettings(Settings());
    {
        auto root = Tray({a, b, c});
        ValidationReport report;
        EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, {}, report), 16);
        ASSERT_EQ(report.findings.size(), 1u);
        EXPECT_EQ(Line(report.findings[0]), "duplicate part");
    }
    // The same bytes up to 1024 and the same size: taken as one file.
    std::string other = block;
    other[1100] = char(other[1100] ^ 1);
    fixtures::WriteFile(m_Dir.Path("b/part.stl"), other);
    EXPECT_FALSE(ModelFilesDiffer(m_Dir.Path("a/part.stl"), m_Dir.Path("b/part.stl")));
    other[1000] = char(other[1000] ^ 1);
    fixtures::WriteFile(m_Dir.Path("b/part.stl"), other);
    EXPECT_TRUE(ModelFilesDiffer(m_Dir.Path("a/part.stl"), m_Dir.Path("b/part.stl")));
    EXPECT_TRUE(ModelFilesDiffer(m_Dir.Path("a/part.stl"), m_Dir.Path("missing.stl")));
    fixtures::WriteFile(m_Dir.Path("b/part.stl"), block);
    {
        Node twice{"a/part.stl"};
        trayfixtures::Translate(twice, 100, 10, 0);
        auto root = Tray({a, b, twice});
        ValidationReport report;
        EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, {}, report), 0);
        EXPECT_TRUE(report.findings.empty());
    }
}

// ---- Mesh faults and the estimate ----

// Disconnected edges of an STL file as the outside tool admesh counts them
// (facets with one, two and three such edges, before it repairs anything);
// -1 when admesh cannot be run.
int AdmeshOpenEdges(const std::string& path) {
    const std::string command = "admesh '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return -1;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    int total = 0, found = 0;
    for (int k = 1; k <= 3; ++k) {
        const std::string key = "Facets with " + std::to_string(k) + " disconnected edge";
        const std::size_t at = out.find(key);
        if (at == std::string::npos)
            continue;
        const std::size_t colon = out.find(':', at);
        total += k * std::atoi(out.c_str() + colon + 1);
        ++found;
    }
    return found == 3 ? total : -1;
}

fixtures::Mesh MeshOf(const std::vector<std::array<float, 9>>& triangles) {
    fixtures::Mesh mesh;
    for (const auto& t : triangles) {
        const int base = int(mesh.vertices.size());
        for (int k = 0; k < 3; ++k)
            mesh.vertices.push_back(
                {t[std::size_t(3 * k)], t[std::size_t(3 * k + 1)], t[std::size_t(3 * k + 2)]});
        mesh.triangles.push_back({base, base + 1, base + 2});
    }
    return mesh;
}

TEST_F(PackTray, MeshFaultsOfRealModels) {
    // Real meshes, whole, with a facet taken out, and turned inside out.
    const std::string data = "/usr/share/openscad/testdata/";
    const std::vector<std::string> files{data + "scad/misc/bad-stl-tardis.stl",
                                         data + "stl/adns2610_dev_circuit_inv.stl",
                                         data + "scad/3D/features/import_bin.stl"};
    struct Row {
        std::string name;
        fixtures::Mesh mesh;
        int bits;
    };
    std::vector<Row> rows;
    for (const std::string& f : files) {
        const auto triangles = ReadBinaryStl(f);
        if (triangles.empty()) {
            GTEST_SKIP() << f << " is not installed";
        }
        const std::string stem = std::filesystem::path(f).stem().string();
        rows.push_back({stem, MeshOf(triangles), 0});
        fixtures::Mesh open = MeshOf(triangles);
        open.triangles.erase(open.triangles.begin() + long(open.triangles.size() / 2));
        rows.push_back({stem + "_open", open, kValidateOpenEdges});
        fixtures::Mesh inverted = MeshOf(triangles);
        for (auto& t : inverted.triangles)
            std::swap(t[1], t[2]);
        rows.push_back({stem + "_inverted", inverted, kValidateOppositeNormals});
    }
    m_App.ApplySettings(Settings());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path =
            fixtures::WriteFile(m_Dir.Path(row.name + ".stl"), fixtures::BinaryStl(row.mesh));
        // On the tray's floor, near its middle.
        float low[3] = {1e30f, 1e30f, 1e30f};
        for (const Vertex& v : row.mesh.vertices) {
            low[0] = std::min(low[0], v.x);
            low[1] = std::min(low[1], v.y);
            low[2] = std::min(low[2], v.z);
        }
        Node n{path.c_str()};
        trayfixtures::Translate(n, 100 - low[0], 80 - low[1], -low[2]);
        auto root = Tray({n});
        ValidationOptions options;
        options.testMeshes = true;
        ValidationReport report;
        EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), options, {}, report),
                  row.bits);
        QxNode_* node = root->GetFirstChild();
        std::string open, opposite, status;
        node->GetPropertyUserData("Open Edges", open);
        node->GetPropertyUserData("Opp Normals", opposite);
        node->GetPropertyUserData("Validate Status", status);
        if (row.bits == 0) {
            EXPECT_TRUE(report.findings.empty());
            EXPECT_EQ(open + opposite + status, "");
            continue;
        }
        ASSERT_EQ(report.findings.size(), 1u);
        EXPECT_EQ(status, std::to_string(row.bits));
        if (row.bits == kValidateOpenEdges) {
            // The edges the missing facet leaves open, as admesh finds them.
            const int expected = AdmeshOpenEdges(path);
            if (expected >= 0) {
                EXPECT_EQ(int(report.findings[0].count), expected);
            }
            EXPECT_EQ(open, std::to_string(report.findings[0].count));
        } else {
            // Every facet of a mesh turned inside out counts, but for the
            // few slivers the weld on the build's grid closes.
            const std::size_t n = row.mesh.triangles.size();
            EXPECT_LE(report.findings[0].count, n);
            EXPECT_GE(report.findings[0].count, n - n / 100);
            EXPECT_EQ(opposite, std::to_string(report.findings[0].count));
        }
    }
    // Without the mesh test nothing is said of the meshes.
    Node open{m_Dir.Path("import_bin_open.stl").c_str()};
    trayfixtures::Translate(open, 20, 20, 1);
    auto root = Tray({open});
    ValidationReport report;
    EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), 0, {}, report), 0);
}

TEST_F(PackTray, AFaultyMeshIsCheckedForCollisionsOnly) {
    // Its box is not to be trusted against the tray's limits; its footprint
    // still meets the block's.
    fixtures::Mesh open = fixtures::MakePrism(kBlock, 0, 5);
    open.triangles.pop_back();
    fixtures::WriteFile(m_Dir.Path("open.stl"), fixtures::BinaryStl(open));
    Node a{"open.stl"}, b{"block.stl"};
    trayfixtures::Translate(a, -4, 10, 0);
    trayfixtures::Translate(b, 2, 12, 0);
    m_App.ApplySettings(Settings());
    auto root = Tray({a, b});
    ValidationOptions options;
    options.testMeshes = true;
    ValidationReport report;
    EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), options, {}, report),
              kValidateOpenEdges | kValidateCollision);
    std::vector<std::string> lines;
    for (const PlacementFinding& f : report.findings)
        lines.push_back(Line(f));
    EXPECT_EQ(lines, (std::vector<std::string>{"open edges open", "collision open block"}));
}

TEST_F(PackTray, TheValidatedTrayIsEstimated) {
    // The estimate from the coarse models of the check against the engine's
    // own of the same tray prepared for the build.
    Machine_Var machine = headfixtures::PlainHead();
    headfixtures::OneMgPerMm3(machine);
    fixtures::WriteFile(m_Dir.Path("cube.stl"),
                        fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, 10)));
    Node a{"cube.stl"}, b{"cube.stl"};
    trayfixtures::Translate(a, 20, 20, 0);
    trayfixtures::Translate(b, 60, 20, 0);
    EngineSettings s = Settings();
    s.log.writeLog = s.log.writeDebugLog = 0;
    m_App.ApplySettings(s);
    auto root = Tray({a, b});

    ValidationOptions options;
    options.estimate = true;
    options.machine = machine;
    ValidationReport report;
    EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), options, {}, report), 0);
    ASSERT_TRUE(report.estimate.valid);
    EXPECT_GT(report.estimate.timeS, 0);

    ASSERT_EQ(m_App.PrepareTray(m_Dir.Path("tray.vtf"), false), 1) << m_App.GetErrorText();
    CJobEstimate full(machine, m_App.Settings().record, EngineEstimateSettings(m_App, machine));
    full.trayWidth = m_App.Planes().Width();
    full.trayLines = m_App.Planes().Height();
    full.numberOfSlices = m_App.NumberOfSlices();
    const CEngineEstimateModels models(m_App);
    const JobEstimateResult build = full.Run(models.Models());
    m_App.FreeTrayResources();
    ASSERT_GT(build.materials.model[0], 0);
    EXPECT_NEAR(report.estimate.model[0], build.materials.model[0], 0.1 * build.materials.model[0]);
    EXPECT_NEAR(report.estimate.support, build.materials.support,
                0.1 * build.materials.support + 50);
    EXPECT_NEAR(report.estimate.timeS, build.timeS, 0.25 * build.timeS + 5);

    // The time limit: above the estimate passes, below it sets bit 64, none
    // never does.
    const int t = report.estimate.timeS;
    for (const auto& [limit, bits] :
         std::vector<std::pair<float, int>>{{float(t + 1), 0}, {float(t - 1), 64}, {0.0f, 0}}) {
        options.timeLimitS = limit;
        EXPECT_EQ(PlacementValidation(m_App, root.get(), m_Dir.Root(), options, {}, report), bits)
            << limit;
    }
}

TEST_F(PackTray, ThePackedTraysTimeCountsThePedestal) {
    // Layouts are compared by the time of their layers, and the build lifts
    // every model onto the pedestal, whose layers hold the models'
    // footprints. Two 10 mm cubes on a pedestal P print the layers of two
    // cubes 10 + P mm high on none: the oracle is the engine's own estimate
    // of such a tray prepared for the build. The packing's coarse models
    // time a tray lower than the full estimate, so the growth over the same
    // tray without pedestal is compared.
    Machine_Var machine = headfixtures::PlainHead();
    headfixtures::OneMgPerMm3(machine);
    auto writeCubes = [&](float height) {
        fixtures::WriteFile(m_Dir.Path("cube.stl"),
                            fixtures::BinaryStl(fixtures::MakeBox(0, 0, 0, 10, 10, height)));
        Node a{"cube.stl"}, b{"cube.stl"};
        trayfixtures::Translate(a, 20, 20, 0);
        trayfixtures::Translate(b, 60, 20, 0);
        return Tray({a, b});
    };
    auto packedTime = [&](float pedestal) {
        EngineSettings s = Settings();
        s.record.doPedestal = pedestal > 0;
        s.record.PedestThick = pedestal;
        m_App.ApplySettings(s);
        auto root = writeCubes(10);
        PackReport report;
        EXPECT_EQ(PackNodees(m_App, root.get(), m_Dir.Root(), nullptr, machine, PackOptions{}, {},
                             report),
                  1);
        EXPECT_EQ(report.placed, 2);
        return report.timeS;
    };
    auto buildTime = [&](float height) {
        m_App.ApplySettings(Settings());
        writeCubes(height);
        EXPECT_EQ(m_App.PrepareTray(m_Dir.Path("tray.vtf"), false), 1) << m_App.GetErrorText();
        CJobEstimate full(machine, m_App.Settings().record, EngineEstimateSettings(m_App, machine));
        full.trayWidth = m_App.Planes().Width();
        full.trayLines = m_App.Planes().Height();
        full.numberOfSlices = m_App.NumberOfSlices();
        const CEngineEstimateModels models(m_App);
        const double seconds = full.Run(models.Models()).timeS;
        m_App.FreeTrayResources();
        return seconds;
    };
    const double packedPlain = packedTime(0), builtPlain = buildTime(10);
    ASSERT_GT(packedPlain, 0);
    ASSERT_GT(builtPlain, 0);
    for (const float pedestal : {5.0f, 10.0f, 20.0f}) {
        const double packed = packedTime(pedestal) / packedPlain;
        const double built = buildTime(10 + pedestal) / builtPlain;
        EXPECT_GT(built, 1.3) << pedestal;
        EXPECT_NEAR(packed, built, 0.1 * built) << pedestal;
    }
}

TEST_F(PackTray, ExportsOverATrayDocument) {
    // The document's tray in the light scene graph: packed and checked in
    // place, through the engine of the process.
    const EngineSettings saved = TheApp().Settings();
    TheApp().ApplySettings(Settings());
    Node a{"block.stl"}, b{"ell.stl"};
    trayfixtures::Translate(a, 40, 40, 0);
    trayfixtures::Translate(b, 42, 41, 0);
    const std::string path = m_Dir.Path("doc.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(path, {a, b}));
    CDocument* document = OpenDocumentFile(path.c_str(), nullptr);
    ASSERT_NE(document, nullptr);
    int placed = -1;
    EXPECT_EQ(PackNodees(document, 0, 0, 1, 0, &placed), 1);
    EXPECT_EQ(placed, 2);

    VxScene* scene = GetScene(document); // the file again: the models piled up
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(PlacementValidation1(scene, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0), 2);
    EXPECT_EQ(PackNodees1(scene, 0, 1, 1, 0, &placed), 1);
    std::string status;
    scene->GetUserData("Auto Placement", "Status", status);
    EXPECT_EQ(status, "OK");
    float model[8] = {}, support = -1;
    int seconds = -1;
    EXPECT_EQ(PlacementValidation1(scene, 0, 1, 1, 0, model, &support, &seconds, 0), 0);
    EXPECT_GT(model[0], 0);
    EXPECT_GE(support, 0);
    EXPECT_GE(seconds, 0);

    EXPECT_EQ(PackNodees(nullptr, 0, 0, 0, 0, &placed), -1);
    EXPECT_EQ(placed, 0);
    EXPECT_EQ(PlacementValidation(nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0), 0);
    // The engine's settings back, without logs in the working folder.
    EngineSettings restored = saved;
    restored.log.writeLog = restored.log.writeDebugLog = 0;
    TheApp().ApplySettings(restored);
}

} // namespace

} // namespace pack_tray_test
