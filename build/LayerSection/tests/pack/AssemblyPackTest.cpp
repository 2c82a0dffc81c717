// An assembly is packed as one model: its parts move together, keep their
// places in it and stand on the floor with its lowest part. Checked from the
// meshes' own outlines under the nodes' new matrices.
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "PackOutlines.h"
#include "TrayFixtures.h"
#include "pack/PackTray.h"
#include "pack/PlacementValidation.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace assembly_pack_test {

namespace {

using packoutlines::Inside;
using packoutlines::kBlock;
using packoutlines::kL;
using packoutlines::Placed;
using packoutlines::Polygon;

// The tray `root` of `dir` validated by an engine of the tests' record.
int Validate(const fixtures::TempDir& dir, QxNode_* root, ValidationReport& report) {
    CLayerSectionApp app;
    EngineSettings s;
    s.record = trayfixtures::Record();
    s.threads = 2;
    s.log.folder = dir.Root();
    app.ApplySettings(s);
    return PlacementValidation(app, root, dir.Root(), 0, {}, report);
}

TEST(AssemblyPack, AnAssemblyMovesAsOneAndKeepsItsPartsInPlace) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"),
                        fixtures::BinaryStl(fixtures::MakePrism(kBlock, 0, 5)));
    fixtures::WriteFile(dir.Path("ell.stl"), fixtures::BinaryStl(fixtures::MakePrism(kL, 0, 7)));
    // The assembly: the L stands on the block, moved by (6, 4); the whole
    // lifted 3 mm. Four blocks on the same spot.
    const std::string path = dir.Path("tray.vtf");
    {
        auto root = std::make_unique<QxNode_>();
        root->SetPropertyFileName(path.c_str());
        QxNode_* assembly = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        assembly->SetPropertyUserData("VxAssembly", "1");
        QxMatrix m;
        m.Cell(3, 0) = 20;
        m.Cell(3, 1) = 15;
        m.Cell(3, 2) = 3;
        assembly->InsertFile(dir.Path("block.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        m.Cell(3, 0) = 26;
        m.Cell(3, 1) = 19;
        m.Cell(3, 2) = 8;
        assembly->InsertFile(dir.Path("ell.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        for (int i = 0; i < 4; ++i) {
            QxMatrix b;
            b.Cell(3, 0) = 20;
            b.Cell(3, 1) = 15;
            root->InsertFile(dir.Path("block.stl").c_str(), &b, nullptr, QxNode_::kAfterLast);
        }
        QWriteVTF writer(nullptr);
        ASSERT_EQ(writer.WriteFile(path.c_str(), 0, root.get()), 0);
    }
    QReadVTF reader(nullptr);
    unsigned flags = 0;
    std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
    ASSERT_TRUE(root);

    CLayerSectionApp app;
    EngineSettings s;
    s.record = trayfixtures::Record();
    s.threads = 2;
    s.log.folder = dir.Root();
    const float tray[6] = {0, 60, 0, 40, 0, 50};
    std::copy(std::begin(tray), std::end(tray), s.trayBox);
    app.ApplySettings(s);
    PackOptions options;
    options.mayTurn = true;
    options.spacing = 1;
    PackReport report;
    EXPECT_EQ(PackNodees(app, root.get(), dir.Root(), nullptr, Machine_Var{}, options, {}, report),
              1)
        << app.GetErrorText();
    EXPECT_EQ(report.placed, 5);
    EXPECT_EQ(report.unplaced, 0);

    // Units: the assembly's two parts are one owner of the tray's area.
    std::vector<std::vector<Polygon>> units;
    QxNode_* assembly = root->GetFirstChild();
    ASSERT_TRUE(assembly && assembly->GetFirstChild() && assembly->GetFirstChild()->GetNextNode());
    QxMatrix part[2];
    assembly->GetFirstChild()->GetPropertyMatrix(part[0]);
    assembly->GetFirstChild()->GetNextNode()->GetPropertyMatrix(part[1]);
    QxMatrix group;
    assembly->GetPropertyMatrix(group);
    part[0].Mult(group);
    part[1].Mult(group);
    // Not turned, the L still 6 and 4 mm from the block's corner and 5 mm
    // above it, the block on the floor.
    for (const QxMatrix& m : part) {
        EXPECT_EQ(m.Cell(0, 0), 1);
        EXPECT_EQ(m.Cell(1, 1), 1);
    }
    EXPECT_NEAR(part[1].Cell(3, 0) - part[0].Cell(3, 0), 6, 1e-4);
    EXPECT_NEAR(part[1].Cell(3, 1) - part[0].Cell(3, 1), 4, 1e-4);
    EXPECT_NEAR(part[0].Cell(3, 2), 0, 1e-4);
    EXPECT_NEAR(part[1].Cell(3, 2), 5, 1e-4);
    units.push_back({Placed(kBlock, part[0]), Placed(kL, part[1])});
    for (QxNode_* n = assembly->GetNextNode(); n; n = n->GetNextNode()) {
        QxMatrix m;
        n->GetPropertyMatrix(m);
        units.push_back({Placed(kBlock, m)});
    }
    ASSERT_EQ(units.size(), 5u);
    // Inside the tray, and no point of the tray in two units.
    for (const auto& unit : units)
        for (const Polygon& poly : unit)
            for (const auto& p : poly) {
                EXPECT_GE(p[0], tray[0] - 1e-3);
                EXPECT_LE(p[0], tray[1] + 1e-3);
                EXPECT_GE(p[1], tray[2] - 1e-3);
                EXPECT_LE(p[1], tray[3] + 1e-3);
            }
    const double step = 0.1;
    for (double y = tray[2] + step / 2; y < tray[3]; y += step)
        for (double x = tray[0] + step / 2; x < tray[1]; x += step) {
            int owner = -1;
            for (std::size_t u = 0; u < units.size(); ++u)
                for (const Polygon& poly : units[u])
                    if (Inside(poly, x, y) && owner != int(u)) {
                        ASSERT_EQ(owner, -1)
                            << "units " << owner << " and " << u << " meet at " << x << ", " << y;
                        owner = int(u);
                    }
        }
}

// The parts of an assembly meet each other: no collision between them, but
// the same models standing apart from any assembly collide.
TEST(AssemblyPack, PartsOfOneAssemblyDoNotCollideWithEachOther) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"),
                        fixtures::BinaryStl(fixtures::MakePrism(kBlock, 0, 5)));
    fixtures::WriteFile(dir.Path("ell.stl"), fixtures::BinaryStl(fixtures::MakePrism(kL, 0, 7)));
    for (const bool assembled : {true, false}) {
        SCOPED_TRACE(assembled ? "an assembly" : "two models");
        auto root = std::make_unique<QxNode_>();
        root->SetPropertyFileName(dir.Path("tray.vtf").c_str());
        QxNode_* parent = root.get();
        if (assembled) {
            parent = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
            parent->SetPropertyUserData("VxAssembly", "1");
        }
        QxMatrix m;
        m.Cell(3, 0) = 20;
        m.Cell(3, 1) = 15;
        parent->InsertFile(dir.Path("block.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        m.Cell(3, 0) = 26;
        m.Cell(3, 1) = 19;
        m.Cell(3, 2) = 5;
        parent->InsertFile(dir.Path("ell.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        ValidationReport report;
        const int result = Validate(dir, root.get(), report);
        int collisions = 0;
        for (const PlacementFinding& f : report.findings)
            collisions += f.kind == PlacementFinding::kCollision ? 1 : 0;
        EXPECT_EQ(collisions, assembled ? 0 : 1);
        EXPECT_EQ((result & kValidateCollision) != 0, !assembled) << result;
    }
}

// A part outside the tray puts its whole assembly outside: the assembly is
// marked once and none of its parts is tested for collisions, not even the
// part inside that stands on another model.
TEST(AssemblyPack, APartOutsideTheTrayPutsItsAssemblyOutside) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"),
                        fixtures::BinaryStl(fixtures::MakePrism(kBlock, 0, 5)));
    fixtures::WriteFile(dir.Path("ell.stl"), fixtures::BinaryStl(fixtures::MakePrism(kL, 0, 7)));
    for (const bool other : {true, false}) {
        SCOPED_TRACE(other ? "with a model on the part inside" : "the assembly alone");
        auto root = std::make_unique<QxNode_>();
        root->SetPropertyFileName(dir.Path("tray.vtf").c_str());
        QxNode_* assembly = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        assembly->SetPropertyUserData("VxAssembly", "1");
        QxMatrix m;
        m.Cell(3, 0) = 20;
        m.Cell(3, 1) = 15;
        QxNode_* inside =
            assembly->InsertFile(dir.Path("block.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        // The L reaches 12 mm beyond the tray's 254 mm.
        m.Cell(3, 0) = 250;
        QxNode_* beyond =
            assembly->InsertFile(dir.Path("ell.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        if (other) {
            m.Cell(3, 0) = 24;
            m.Cell(3, 1) = 17;
            root->InsertFile(dir.Path("block.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        }
        ValidationReport report;
        const int result = Validate(dir, root.get(), report);
        ASSERT_EQ(report.findings.size(), 1u);
        EXPECT_EQ(report.findings[0].kind, PlacementFinding::kOutside);
        EXPECT_EQ(report.findings[0].a, "Assembly");
        std::string mark;
        assembly->GetPropertyUserData("Outside Build Tray", mark);
        EXPECT_EQ(mark, "1");
        // Each part carries the finding in its status.
        for (const QxNode_* part : {inside, beyond}) {
            std::string status;
            part->GetPropertyUserData("Validate Status", status);
            EXPECT_EQ(status, std::to_string(kValidateOutside));
        }
        // Nothing left to test for collisions without the other model.
        EXPECT_EQ(result, other ? kValidateOutside : kValidateOutside | kValidateNothingTested);
        EXPECT_EQ(report.tested, other ? 1 : 0);
    }
}

} // namespace

} // namespace assembly_pack_test
