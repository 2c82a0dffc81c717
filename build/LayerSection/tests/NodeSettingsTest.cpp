// A model's own settings in the tray file (its node's build style, locking,
// hollowing and coats, its assembly's grid style, its material's coating
// section) reach the record it is sliced with.
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace node_settings_test {

namespace {

class NodeSettings : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    }

    QxNode_* Block(QxNode_* parent, float x, float y, const char* material = nullptr) {
        QxMatrix m;
        m.m_fCells[12] = x;
        m.m_fCells[13] = y;
        QxNode_* f =
            parent->InsertFile(m_Dir.Path("block.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        if (material)
            f->SetPropertyUserData("VxMaterial", material);
        return f;
    }

    EngineSettings Settings() {
        EngineSettings s;
        s.record = trayfixtures::Record(0.1f);
        s.record.Style = 0;
        s.record.Grid_style = 0;
        s.record.bLockOrientation = 0;
        s.threads = 2;
        s.log.folder = m_Dir.Root();
        const float box[6] = {0, 100, 0, 80, 0, 50};
        std::copy(std::begin(box), std::end(box), s.trayBox);
        return s;
    }

    fixtures::TempDir m_Dir;
};

TEST_F(NodeSettings, TheNodesAndTheirMaterialsSettingsReachTheModelsRecords) {
    auto root = std::make_unique<QxNode_>();
    const std::string path = m_Dir.Path("settings.vtf");
    root->SetPropertyFileName(path.c_str());
    // Plain: the record as it is.
    Block(root.get(), 5, 5);
    // Its own style, locking, hollowing and one coat of its own thickness.
    QxNode_* own = Block(root.get(), 25, 5);
    own->SetPropertyUserData("Build Style", "2");
    own->SetPropertyUserData("Lock Orientation", "1");
    own->SetPropertyUserData("Do Hollow", "1");
    own->SetPropertyUserData(" Hollow Thickness", "1.5");
    own->SetPropertyUserData("Do Coating", "1");
    own->SetPropertyUserData("Coating Material", "Tango");
    own->SetPropertyUserData("Coating Thickness", "0.4");
    // A part of an assembly: the assembly's grid style, not its own; its
    // material's section coats it (material, thicknesses) over the node's.
    QxNode_* assembly = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    assembly->SetPropertyUserData("VxAssembly", "1");
    assembly->SetPropertyUserData("Grid Style", "2");
    QxNode_* part = Block(assembly, 45, 5, "Vero");
    part->SetPropertyUserData("Grid Style", "1");
    part->SetPropertyUserData("Coating Material", "Tango");
    Block(assembly, 45, 20, "Vero");
    QiProfile attributes;
    attributes.Set("Vero", "Do Coating", "1");
    attributes.Set("Vero", "Coating Material", "Agilus");
    attributes.Set("Vero", "Coating Thickness", "0.3, 0.2");
    QWriteVTF writer(&attributes);
    ASSERT_EQ(writer.WriteFile(path.c_str(), 0, root.get()), 0);

    CLayerSectionApp app;
    EngineSettings settings = Settings();
    settings.materials = {"Vero"};
    app.ApplySettings(settings);
    ASSERT_EQ(app.PrepareTray(path, true), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 4u);

    struct Row {
        int style, grid, locked, hollow;
        float shield;
        int coats;
        float thick[3];
        const char* coat;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0.0f, 0, {0, 0, 0}, ""},
        {2, 0, 1, 1, 1.5f, 1, {0.4f, 0.4f, 0.4f}, "Tango"},
        {0, 2, 0, 0, 0.0f, 1, {0.3f, 0.2f, 0.3f}, "Agilus"},
        {0, 2, 0, 0, 0.0f, 1, {0.3f, 0.2f, 0.3f}, "Agilus"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const MainFrame_Var& r = app.Models()[i]->Record();
        const Row& e = rows[i];
        EXPECT_EQ(int(r.Style), e.style) << "model " << i;
        EXPECT_EQ(int(r.Grid_style), e.grid) << "model " << i;
        EXPECT_EQ(int(r.bLockOrientation), e.locked) << "model " << i;
        EXPECT_EQ(int(r.doHollow), e.hollow) << "model " << i;
        EXPECT_FLOAT_EQ(float(r.shieldThick), e.shield) << "model " << i;
        EXPECT_EQ(int(r.iCoating), e.coats) << "model " << i;
        for (int v = 0; v < 3 && e.coats > 0; ++v)
            EXPECT_FLOAT_EQ(float(r.coatPhaseThick[0][v]), e.thick[v]) << "model " << i;
        EXPECT_EQ(app.Models()[i]->Source().coats[0], e.coat) << "model " << i;
    }
    // Both parts take one style and one set of coats: they are still sliced
    // alike (no twins inside an assembly, but one record).
    EXPECT_TRUE(IsSameSliceParams(app.Models()[2]->Record(), app.Models()[3]->Record()));
}

} // namespace

} // namespace node_settings_test
