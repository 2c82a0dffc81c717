// A station whose printer holds two model materials: a job of its second
// loaded material, from the tray to the printer simulator.
#include "ChildProcess.h"
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include "jq/Myel.h"
#include "jq/QueueFile.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace studio_second_slot_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace studio_test;

int UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

QVariant S(int v) {
    return QVariant::fromValue<short>(short(v));
}

// The cells of the job manager's rows of `list` titled `title`.
QStringList Row(const QStringList& texts, const char* list, const QString& title) {
    for (const QString& t : texts) {
        const QStringList cells = t.split('\t');
        if (cells.size() > 6 && cells[0] == list && cells[1] == title)
            return cells;
    }
    return {};
}

QString Panel(const QStringList& texts, int id) {
    for (const QString& t : texts)
        if (t.section('\t', 0, 0) == QString::number(id))
            return t.section('\t', 1);
    return {};
}

// The record the job queue server keeps of the job titled `title`, from its
// queue or its history file; none when it keeps none.
std::optional<myel> ServerRecord(const std::string& data, const std::string& title) {
    for (const char* file : {"/state.cfg", "/history.cfg"}) {
        const jq::LoadResult loaded = LoadQueue((data + file).c_str());
        if (loaded.queue)
            for (const auto& job : loaded.queue->Items())
                if (job->sTitle == title)
                    return myel(*job);
    }
    return std::nullopt;
}

// Whole grams of a used amount as the job views show it: at least 1 once
// anything was used.
QString UsedGrams(float grams) {
    return QString::number(grams > 0 ? std::max(1, int(grams + 0.5f)) : 0);
}

// A printer of two model slots (machine type 14 of the properties
// library's own table) loaded with VeroClear and VeroCyan, the simulator
// weighing the first slot's tank 3000 g and the support's 2500 g (it
// reports no tank of the second slot). A tray
// whose one model is of the second material, VeroCyan, is built: the tray
// goes as a job of VeroCyan alone, and the job keeps naming that material
// once the printer has printed it (the job manager's row and the head job's
// panel), its estimate one figure, VeroCyan's. The side pane's tanks show
// each weight under its own material's name: VeroCyan, of no tank
// reported, none. One material is one figure everywhere: the printer lays
// it in one plane, the server's record books what the job used in its one
// slot, and the job manager's row and the side pane's consumption panel
// show that figure; while it prints, what it still requires of its
// material and of the support is its estimate less what the printer's
// records tell of the same material.
TEST(StudioSecondSlotTest, AJobOfTheSecondLoadedMaterialIsThatMaterialEverywhere) {
    TempProgram studio("vxsecondslot", "secondslot");
    ASSERT_TRUE(studio.BusUp());
    const int port = UnusedPort();
    fs::create_directories(studio.Data() + "/Config");
    std::ofstream(studio.Data() + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << port
        << "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=14\r\n"
           "[Resin Type]\r\nColor=VeroClear\r\nResin2=VeroCyan\r\nSupport=Tintora390\r\n";
    std::ofstream(studio.Data() + "/Config/Varno Mixora40.default")
        << "[Machine Settings]\r\nMachine Type=14\r\n";
    for (const char* known : {"VeroClear", "VeroCyan"})
        std::ofstream(studio.Data() + "/Config/" + std::string(known) + ".vmt");
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[JobManager]\r\nRestart Quiet Time=600\r\n[Config]\r\nMulti Material Mode=1\r\n";
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 10, 8, 2);
    const std::string tray = studio.Dir() + "/cyan.vrntf";
    trayfiles::TrayFile(tray, "b.stl",
                        {{"Resin Type", "Color", "VeroClear"},
                         {"Resin Type", "Resin2", "VeroCyan"},
                         {"Resin Type", "Support", "Tintora390"},
                         {"Job Properties", "Job Type", "1"}});
    {
        // Its model of VeroCyan.
        std::string text = FileText(tray);
        const std::size_t end = text.find("END  V01.00 Id ");
        ASSERT_NE(end, std::string::npos);
        const int id = std::atoi(text.c_str() + end + 15) - 1;
        text = text.substr(0, end) + "Attr V01.00 Id " + std::to_string(id + 1) + " Parent " +
               std::to_string(id) +
               " Size 2\r\nName VxMaterial\r\nValue VeroCyan\r\nEND  V01.00 Id " +
               std::to_string(id + 2) + " Parent 0 Size 0\r\n";
        std::ofstream(tray, std::ios::binary) << text;
    }
    ChildProcess printer({PRINTER_SIM_PROGRAM, "--port", std::to_string(port), "--machine-type",
                          "14", "--materials", "VeroClear,VeroCyan", "--support", "Tintora390",
                          "--tanks", "3000,2500,500", "--hold-after", "5"});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    // Every question answered Yes (OK): the job type's box, the placement
    // not run, the tray overwritten.
    const auto answer = [&] {
        const QStringList buttons = studio.PendingButtons();
        if (!buttons.isEmpty())
            studio.Driver("AnswerDialog", {buttons.contains("Yes")  ? "Yes"
                                           : buttons.contains("OK") ? "OK"
                                                                    : buttons.front()});
    };
    studio.DriveWhile("OpenDocumentFile", {QString::fromStdString(tray)}, answer, 120s);
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s));
    studio.Ribbon("ExecuteCommand", {40100, 1});
    ASSERT_TRUE(WaitFor(
        [&] {
            answer();
            return studio.Pane(0).startsWith("Job ");
        },
        300s))
        << studio.Pane(0).toStdString();
    // The tray went as a job of its model's material.
    const std::string saved = FileText(tray);
    EXPECT_NE(saved.find("Category Resin Type\r\nName Color\r\nValue VeroCyan\r\n"),
              std::string::npos);
    bool held = false;
    while (!held && printer.ReadLine(line, 180s))
        held = line.rfind("held after slice", 0) == 0;
    ASSERT_TRUE(held);
    studio.Ribbon("SetActiveCategory", {S(3)});
    QStringList texts;
    // The job printing at the head: its estimate, less what the printer's
    // records tell of the job's material and of the support, is what it
    // still requires (the engine's own estimate of the printing job: at
    // most the gram that the two roundings apart make).
    ASSERT_TRUE(WaitFor(
        [&] {
            texts = studio.Driver("JobManagerTexts").Value().toStringList();
            const QStringList cells = Row(texts, "queue", "cyan");
            return !cells.isEmpty() && cells[2].startsWith("Building") &&
                   !Panel(texts, 280).isEmpty() && Panel(texts, 286).toInt() <= 1 &&
                   Panel(texts, 288).toInt() <= 1;
        },
        60s))
        << texts.join('\n').toStdString();
    EXPECT_EQ(Panel(texts, 287).toStdString(), "");
    ASSERT_TRUE(printer.WriteLine(""));
    bool printed = false;
    while (!printed && printer.ReadLine(line, 180s))
        printed = line.rfind("slices: ", 0) == 0;
    ASSERT_TRUE(printed);
    // The printer's own count: the pixels of the model material, of the
    // support and of any further model material it laid.
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("plane pixels: ", 0), 0u) << line;
    const QStringList pixels = QString::fromStdString(line.substr(14)).split(',');
    ASSERT_GE(pixels.size(), 2) << line;
    EXPECT_GT(pixels[0].toLongLong(), 0) << line;
    for (int k = 2; k < pixels.size(); ++k)
        EXPECT_EQ(pixels[k].toLongLong(), 0) << line;
    ASSERT_TRUE(WaitFor(
        [&] {
            texts = studio.Driver("JobManagerTexts").Value().toStringList();
            QStringList cells = Row(texts, "queue", "cyan");
            if (cells.isEmpty())
                cells = Row(texts, "history", "cyan");
            return !cells.isEmpty() && cells[2] == "Completed";
        },
        60s))
        << texts.join('\n').toStdString();
    QStringList cells = Row(texts, "queue", "cyan");
    if (cells.isEmpty())
        cells = Row(texts, "history", "cyan");
    // The support, then the job's one model material; one figure of model
    // consumption.
    EXPECT_EQ(cells.back().toStdString(), "Tintora390, VeroCyan");
    EXPECT_FALSE(cells[5].contains(',')) << cells[5].toStdString();
    EXPECT_EQ(Panel(texts, 278).toStdString(), "VeroCyan");
    EXPECT_EQ(Panel(texts, 279).toStdString(), "");
    EXPECT_EQ(Panel(texts, 281).toStdString(), "");
    // The server's record: the job's one material in its first slot, the
    // estimate and what it used, none in any other; what it used is about
    // what was estimated for it.
    const std::optional<myel> record = ServerRecord(studio.Data(), "cyan");
    ASSERT_TRUE(record);
    EXPECT_GT(record->afModelCmptn[0], 0);
    EXPECT_GT(record->afActModelCmptn[0], 0);
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(record->afModelCmptn[i], 0) << i;
        EXPECT_EQ(record->afActModelCmptn[i], 0) << i;
    }
    const double estimated = record->afModelCmptn[0] / 1000.0;
    EXPECT_NEAR(record->afActModelCmptn[0], estimated, std::max(1.0, 0.1 * estimated));
    // That one figure in the job's row and in the side pane's panel.
    const QString used = UsedGrams(record->afActModelCmptn[0]);
    EXPECT_EQ(cells[5].toStdString(), (used + " g.").toStdString());
    EXPECT_EQ(Panel(texts, 283).toStdString(), used.toStdString());
    EXPECT_EQ(Panel(texts, 284).toStdString(), "");
    // The tanks, each under its material's name: the support's first, then
    // the station's materials, its current one last.
    const struct {
        int item;
        const char* name;
        double grams;
    } tanks[] = {{103, "Tintora390", 2500}, {104, "VeroCyan", 0}, {105, "VeroClear", 3000}};
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& t : tanks)
                if (studio.Ribbon("GetJobViewValue", {S(t.item)}).Value().toDouble() != t.grams)
                    return false;
            return true;
        },
        60s));
    for (const auto& t : tanks) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(studio.Ribbon("GetJobViewText", {S(t.item)}).Value().toString().toStdString(),
                  t.name);
        EXPECT_EQ(studio.Ribbon("GetJobViewValue", {S(t.item)}).Value().toDouble(), t.grams);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The estimate panel's first edit is labelled after the tray's materials:
// the second one's name on a tray of two, the only one's with a colon on a
// tray whose both slots hold one material.
TEST(StudioSecondSlotTest, EstimateLabelNamesTheTraysMaterials) {
    TempProgram studio("vxsecondlabel", "secondlabel");
    ASSERT_TRUE(studio.BusUp());
    fs::create_directories(studio.Data() + "/Config");
    std::ofstream(studio.Data() + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\nDo "
           "Pedestal=0\r\n[Machine Settings]\r\nMachine Type=14\r\n"
           "[Resin Type]\r\nColor=VeroClear\r\nResin2=VeroCyan\r\nSupport=Tintora390\r\n";
    std::ofstream(studio.Data() + "/Config/Varno Mixora40.default")
        << "[Machine Settings]\r\nMachine Type=14\r\n";
    for (const char* known : {"VeroClear", "VeroCyan"})
        std::ofstream(studio.Data() + "/Config/" + std::string(known) + ".vmt");
    // Its printer holds two materials without mixing them (its model's kind
    // is 0): the station is not in multi-material mode, whose ribbon has no
    // estimate panel.
    std::ofstream(studio.Data() + "/Config/Names.ini")
        << "[Machine Types]\r\nLast Type=14\r\nType14=Duo40\r\n"
           "[Duo40]\r\nMachine Type=0\r\nNumber of Materials=2\r\n";
    std::ofstream(studio.Dir() + "/VxStudio.ini") << "[Quintrel]\r\nMultiMaterial=0\r\n";
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 10, 8, 2);
    ASSERT_TRUE(studio.Start());
    const auto answer = [&] {
        const QStringList buttons = studio.PendingButtons();
        if (!buttons.isEmpty())
            studio.Driver("AnswerDialog", {buttons.contains("Yes")  ? "Yes"
                                           : buttons.contains("OK") ? "OK"
                                                                    : buttons.front()});
    };
    const struct {
        const char* tray;
        const char* second;
        const char* label;
    } rows[] = {
        {"two", "VeroCyan", "VeroCyan"},
        {"one", "VeroClear", "VeroClear:"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tray);
        const std::string tray = studio.Dir() + "/" + row.tray + ".vrntf";
        trayfiles::TrayFile(tray, "b.stl",
                            {{"Resin Type", "Color", "VeroClear"},
                             {"Resin Type", "Resin2", row.second},
                             {"Resin Type", "Support", "Tintora390"}});
        studio.DriveWhile("OpenDocumentFile", {QString::fromStdString(tray)}, answer, 120s);
        QString label;
        EXPECT_TRUE(WaitFor(
            [&] {
                studio.Ribbon("GetElementState", {S(-1), 40000});
                label = studio.Ribbon("GetElementLabels", {S(1), 40000}).Value().toString();
                return label == row.label;
            },
            30s))
            << label.toStdString();
    }
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_second_slot_test
