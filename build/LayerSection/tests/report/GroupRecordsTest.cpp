// The model lines and model descriptions of twins and of the parts of an
// assembly.
#include "EngineFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"
#include "report/DataCollection.h"
#include "report/JobRecords.h"

#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace group_records_test {

namespace {

TEST(GroupRecords, TwinsCountTheirCopiesAndPartsAreShellsOfTheirAssembly) {
    fixtures::TempDir dir;
    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    fixtures::WriteFile(dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    // Three copies of the block (one left out of the build) and an
    // assembly of a block and an arch.
    auto root = std::make_unique<QxNode_>();
    const std::string tray = dir.Path("tray.vtf");
    root->SetPropertyFileName(tray.c_str());
    const auto file = [&](QxNode_* parent, const char* name, float x, float y) {
        QxMatrix m;
        m.m_fCells[12] = x;
        m.m_fCells[13] = y;
        return parent->InsertFile(dir.Path(name).c_str(), &m, nullptr, QxNode_::kAfterLast);
    };
    file(root.get(), "block.stl", 5, 5);
    file(root.get(), "block.stl", 25, 5);
    file(root.get(), "block.stl", 45, 5)->SetPropertyUserData("Exclude from Build", "1");
    QxNode_* assembly = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
    assembly->SetPropertyUserData("VxAssembly", "1");
    file(assembly, "block.stl", 5, 40)->SetPropertyUserData("VxMaterial", "Zeta");
    file(assembly, "arch.stl", 10, 40)->SetPropertyUserData("VxMaterial", "Alpha");
    QWriteVTF writer(nullptr);
    ASSERT_EQ(writer.WriteFile(tray.c_str(), 0, root.get()), 0);

    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings = enginefixtures::HalfMmLayers(dir.Root());
    settings.mixingMachine = true;
    const float box[6] = {0, 100, 0, 80, 0, 50};
    std::copy(std::begin(box), std::end(box), settings.trayBox);
    app.ApplySettings(settings);
    ASSERT_EQ(app.PrepareTray(tray, false), 1) << app.GetErrorText();
    ASSERT_EQ(app.Models().size(), 4u);
    // Node ids are those of the tray as read.
    ASSERT_EQ(app.Assemblies().size(), 1u);
    const std::string assemblyId = app.Assemblies()[0].id;

    DataCollectionState state;
    AddModelRecords(app, state);
    ASSERT_EQ(state.models.size(), 4u);
    const int clones[4] = {2, 2, 1, 1};
    const char* names[4] = {"block", "block", "block", "arch"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(state.models[i].clones, clones[i]) << i;
        EXPECT_EQ(state.models[i].name, names[i]) << i;
        EXPECT_EQ(state.models[i].nodeId, app.Models()[i]->Source().nodeId) << i;
    }
    // The twin's place is its own.
    EXPECT_GT(state.models[1].left, state.models[0].left);

    for (const auto& model : app.Models())
        LogModelDescription(app, *model);
    app.FreeTrayResources();
    const std::string logPath = CBuildLog::LogPath(settings.log);
    const std::string log = fixtures::ReadFile(logPath),
                      debug = fixtures::ReadFile(CBuildLog::DebugLogPath(logPath));
    EXPECT_NE(log.find("Model: block"), std::string::npos) << log;
    EXPECT_NE(log.find("Shell of: " + assemblyId + ": block"), std::string::npos) << log;
    EXPECT_NE(log.find("Shell of: " + assemblyId + ": arch"), std::string::npos) << log;
    // Both parts take the master's scale: the first part's material, as
    // neither material has a record of its own.
    EXPECT_NE(debug.find("Assembly scale is X=1.000000, Y=1.000000 according to Zeta "
                         "(Automatically Set)"),
              std::string::npos)
        << debug;
    EXPECT_EQ(log.find("Assembly scale"), std::string::npos) << "a debug log line";
}

} // namespace

} // namespace group_records_test
