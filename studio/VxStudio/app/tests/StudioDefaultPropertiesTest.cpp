// Default Properties (40426): the dialog edits the printer's default
// parameters as the job queue server gives them, and the tray's first
// material is applied again afterwards. The program on a private session
// bus with a stand-in of the workstation's job queue client program.
#include "ChildProcess.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/SceneExports.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace studio_default_properties_test {

using namespace std::chrono_literals;
using namespace studio_test;

// The lines the stand-in printed (one a call, its arguments after tabs)
// within `wait`.
std::vector<std::vector<std::string>> Calls(ChildProcess& stand, std::chrono::milliseconds wait) {
    std::vector<std::vector<std::string>> calls;
    std::string line;
    while (stand.ReadLine(line, wait)) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, '\t');)
            fields.push_back(f);
        calls.push_back(fields);
    }
    return calls;
}

// The value the modal window's control `name` shows ("NAME\tVALUE\tS" rows of
// DialogControls); empty without it.
std::string Control(Program& studio, const QString& name) {
    for (const QString& row : studio.Driver("DialogControls").Value().toStringList())
        if (row.section('\t', 0, 0) == name)
            return row.section('\t', 1, 1).toStdString();
    return {};
}

// A station of one model material whose own grid style is the first; the
// grid style is no follower of the support here, so that only the
// command's last step asks for the tray material's records again.
void WriteOwnStation(const std::string& data) {
    std::filesystem::create_directories(data + "/Config");
    std::ofstream(data + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\nDo Pedestal=0\r\n"
           "Grid Style=0\r\n[Grid]\r\nUse Support Grid Style=0\r\n[Machine Settings]\r\n"
           "Machine Type=12\r\n[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n";
    std::ofstream(data + "/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";
}

// The printer's records as its server gives them: grid style `grid`.
void WritePrinterRecords(const std::string& path, int grid) {
    MainFrame_Var frame;
    frame.Grid_style = grid;
    Machine_Var machine;
    machine.PrinterType = 12;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&frame), sizeof frame);
    out.write(reinterpret_cast<const char*>(&machine), sizeof machine);
}

// Through the workstation's client program, the dialog shows the printer's
// grid style (the third), not the station's own (the first); its OK has the
// tray's first material's records asked for again. Without any job queue
// server the command says it cannot reach one and shows no dialog.
TEST(StudioDefaultPropertiesTest, TheDialogEditsThePrintersDefaults) {
    const struct {
        const char* name;
        bool server;
    } rows[] = {{"the printer's server reached", true}, {"no job queue server", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempProgram studio("vxdefaultprops", "defaultprops");
        ASSERT_TRUE(studio.BusUp());
        WriteOwnStation(studio.Data());
        // One material at a time: the defaults of any mode, and the first
        // material applied again in it.
        std::ofstream(studio.Dir() + "/VxStudio.ini")
            << "[JobManager]\r\nUseLocal=1\r\n[Quintrel]\r\nMultiMaterial=0\r\n[Config]\r\n"
               "Multi Material Mode=0\r\n";
        const std::string records = studio.Dir() + "/records.bin";
        WritePrinterRecords(records, 2);
        std::unique_ptr<ChildProcess> local;
        if (row.server) {
            local = std::make_unique<ChildProcess>(
                std::vector<std::string>{FAKE_JOBROSTER, "--local", "--resin", records});
            std::string line;
            ASSERT_TRUE(local->ReadLine(line, 30s) && line == "ready");
        }
        ASSERT_TRUE(studio.Start());
        trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
        ASSERT_EQ(studio
                      .Driver("InsertFiles",
                              {QStringList{QString::fromStdString(studio.Dir() + "/a.stl")}, 1})
                      .Value()
                      .toInt(),
                  1);
        if (local)
            Calls(*local, 500ms);
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40426, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor([&] { return !studio.PendingButtons().isEmpty(); }, 30s));
        const Answer first = studio.Driver("PendingDialog");
        if (!row.server) {
            // "Can't connect to Zuz Erevevu", and nothing after it.
            EXPECT_EQ(first.Value(0).toInt(), 360);
            studio.Driver("AnswerDialog", {first.Value(3).toStringList().front()});
            ASSERT_TRUE(WaitFor([&] { return studio.PendingButtons().isEmpty(); }, 30s));
            EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
            EXPECT_TRUE(studio.PendingButtons().isEmpty());
            EXPECT_EQ(studio.Quit(), 0);
            continue;
        }
        char printerGrid[64] = {}, ownGrid[64] = {};
        GetGridQrName(2, printerGrid, int(sizeof printerGrid));
        GetGridQrName(0, ownGrid, int(sizeof ownGrid));
        ASSERT_STRNE(printerGrid, ownGrid);
        EXPECT_EQ(Control(studio, "GridStyle"), printerGrid);
        // The dialog came from what the client program gave for the
        // printer's defaults: no material named.
        const auto before = Calls(*local, 200ms);
        bool askedDefaults = false;
        for (const auto& c : before)
            askedDefaults =
                askedDefaults || (c.size() > 1 && c[0] == "GetResinParams" && c[1].empty());
        EXPECT_TRUE(askedDefaults);
        studio.Driver("AnswerDialog", {QString("OK")});
        ASSERT_TRUE(WaitFor([&] { return studio.PendingButtons().isEmpty(); }, 30s));
        EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
        bool reapplied = false;
        for (const auto& c : Calls(*local, 1000ms))
            reapplied =
                reapplied || (c.size() > 1 && c[0] == "GetResinParams" && c[1] == "FullCure720");
        EXPECT_TRUE(reapplied) << "the first material's records asked for again";
        EXPECT_EQ(studio.Quit(), 0);
    }
}

} // namespace studio_default_properties_test
