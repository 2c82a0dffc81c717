// The tray application with the station's job queue client program: the
// printer chosen there however long the user takes (the window goes on
// answering, the choice is asked once), and a queued job edited here (its
// keep-alive, the server that dropped it, the question before its tray
// closes). The program VxStudio on a private session bus, driven through
// its automation object, against a stand-in of the client program.
#include "ChildProcess.h"
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace studio_job_link_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace studio_test;

// The stand-in's printed calls, read as they come.
class Client {
public:
    explicit Client(std::vector<std::string> options) {
        options.insert(options.begin(), {FAKE_JOBROSTER, "--local"});
        m_pProcess = std::make_unique<ChildProcess>(options);
        std::string line;
        m_bReady = m_pProcess->ReadLine(line, 30s) && line == "ready";
    }
    bool Ready() const { return m_bReady; }
    // The calls printed since the last look (their method names), without
    // waiting.
    std::vector<std::string> Calls() {
        std::string line;
        while (m_pProcess->ReadLine(line, 20ms))
            m_Calls.push_back(line.substr(0, line.find('\t')));
        return m_Calls;
    }
    // Waits until `method` has been printed `times` times.
    bool Await(const std::string& method, int times, std::chrono::milliseconds limit) {
        return WaitFor([&] { return Count(method) >= times; }, limit);
    }
    int Count(const std::string& method) {
        const std::vector<std::string> calls = Calls();
        return int(std::count(calls.begin(), calls.end(), method));
    }

private:
    std::unique_ptr<ChildProcess> m_pProcess;
    std::vector<std::string> m_Calls;
    bool m_bReady = false;
};

// The program on a station of one model material; the client program's
// stand-in is the test's.
class Studio : public Program {
public:
    explicit Studio(const std::string& dir) : Program(dir, "joblink") {
        WriteStation(Data(), StationIni());
        KeepServerAfterJobs(m_Dir);
    }
    Answer Command(int id) { return Ribbon("ExecuteCommand", {id, 0}); }
    int State(int id) { return Driver("CommandState", {id}).Value().toInt(); }
    // The program with `args`, not waiting for it to own its name (it may
    // end before a look would find it).
    void Launch(std::vector<std::string> args) {
        args.insert(args.begin(),
                    {VXSTUDIO_PROGRAM, "--session", "--data", Data(), "--ini", m_Dir});
        m_pStudio = std::make_unique<ChildProcess>(args);
    }
    // A status pane's text, the call failing unless the program answers
    // within `limit`.
    std::optional<QString> PaneWithin(int pane, std::chrono::milliseconds limit) {
        const QDBusMessage reply =
            Message(kRibbon, "GetStatusPaneText", {QVariant::fromValue<short>(short(pane))},
                    int(limit.count()));
        if (reply.type() == QDBusMessage::ErrorMessage)
            return std::nullopt;
        return reply.arguments().value(0).toString();
    }
    // Answers the window open now with `button` (its first when it has
    // none such); the window's id and text, or nothing.
    std::optional<std::pair<int, std::string>> AnswerPending(const QString& button) {
        const Answer p = Driver("PendingDialog");
        const QStringList buttons = p.Value(3).toStringList();
        if (buttons.isEmpty())
            return std::nullopt;
        Driver("AnswerDialog", {buttons.contains(button) ? button : buttons.front()});
        WaitFor([&] { return PendingButtons().isEmpty(); }, 10s);
        return std::make_pair(p.Value(0).toInt(), p.Value(2).toString().toStdString());
    }
};

// Set Printer and Connect ask the client program once and wait for the
// user's choice there (the stand-in answers after several seconds): the
// window answers the bus within a second all the while, takes no input
// until the choice is made, reads the printer's mode only after it, and
// Build is then open to the tray's models.
TEST(StudioJobLinkTest, APrinterChoiceLeavesTheWindowAnswering) {
    Studio studio(TempDir("vxprinterchoice"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    trayfiles::BoxStl(dir + "/block.stl", 10, 8, 4);
    Client client({"--connected", "1000000", "--connect-after", "6000"});
    ASSERT_TRUE(client.Ready());
    ASSERT_TRUE(studio.Start());
    ASSERT_EQ(
        studio.Driver("InsertFiles", {QStringList{QString::fromStdString(dir + "/block.stl")}, 1})
            .Value()
            .toInt(),
        1);
    struct Row {
        const char* name;
        int command;
    };
    const Row rows[] = {{"Set Printer", 40443}, {"Connect", 40279}};
    int connects = client.Count("Connect");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = client.Calls().size();
        ASSERT_TRUE(studio.Command(row.command).error.isEmpty());
        ASSERT_TRUE(client.Await("Connect", connects + 1, 30s))
            << ::testing::PrintToString(client.Calls());
        // While the user chooses: every look answered within a second, the
        // window closed to input, the choice not asked again.
        int looks = 0;
        bool answered = true, disabled = true;
        while (client.Count("Connect answered") < connects + 1 && looks < 600) {
            answered = answered && studio.PaneWithin(0, 1000ms).has_value();
            const bool enabled = studio.Driver("MainWindowEnabled").Value().toBool();
            disabled = disabled && (!enabled || client.Count("Connect answered") > connects);
            ++looks;
        }
        EXPECT_TRUE(answered);
        EXPECT_TRUE(disabled);
        EXPECT_GT(looks, 1);
        EXPECT_EQ(client.Count("Connect answered"), connects + 1);
        // Then the mode, the window open again and Build on.
        EXPECT_TRUE(
            WaitFor([&] { return studio.Driver("MainWindowEnabled").Value().toBool(); }, 30s));
        EXPECT_TRUE(WaitFor([&] { return (studio.State(40100) & 0x01) == 0x01; }, 30s))
            << studio.State(40100);
        std::vector<std::string> calls = client.Calls();
        calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(before));
        const auto connect = std::find(calls.begin(), calls.end(), "Connect");
        const auto answer = std::find(calls.begin(), calls.end(), "Connect answered");
        ASSERT_NE(answer, calls.end());
        EXPECT_EQ(std::find(connect, answer, "IsDemoMode"), answer);
        EXPECT_NE(std::find(answer, calls.end(), "IsDemoMode"), calls.end());
        ++connects;
    }
    EXPECT_EQ(client.Count("Connect"), connects);
    EXPECT_EQ(studio.Quit(), 0);
}

// A queued job edited here: the client program hears at once that the edit
// goes on. When it answers that the server no longer holds the edit (the
// link to the printer up), editing ends and the program closes without
// returning the job; with the link down (the stand-in's link goes after the
// start-up's two looks) it is connected again and the edit goes on.
TEST(StudioJobLinkTest, AnEditTheServerDroppedIsNotReturned) {
    struct Row {
        const char* name;
        std::vector<std::string> client;
        bool closes;
    };
    const Row rows[] = {
        {"edit kept", {"--connected", "1000000"}, false},
        {"edit dropped", {"--connected", "1000000", "--drop-edit"}, true},
        {"link down", {"--connected", "2", "--drop-edit"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Studio studio(TempDir("vxeditdropped"));
        ASSERT_TRUE(studio.BusUp());
        const std::string dir = studio.Dir();
        trayfiles::BoxStl(dir + "/block.stl", 10, 8, 4);
        const std::string tray = dir + "/job.vrntf";
        trayfiles::TrayFile(tray, "block.stl", {{"Resin Type", "Color", "FullCure720"}});
        std::vector<std::string> options = row.client;
        options.insert(options.end(), {"--edit-path", tray});
        Client client(options);
        ASSERT_TRUE(client.Ready());
        studio.Launch({"-edit", tray, "-jobID", "7"});
        ASSERT_TRUE(client.Await("SetContEdited", 1, 60s));
        if (row.closes) {
            EXPECT_EQ(studio.Exit(60s), 0);
            EXPECT_EQ(client.Count("ConfirmEditedJob"), 0);
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return studio.Owned(); }, 60s));
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s));
        EXPECT_EQ(studio.Ribbon("GetElementText", {QVariant::fromValue<short>(1), 40100})
                      .Value()
                      .toString()
                      .toStdString(),
                  "Return to JQ");
        if (row.client.back() == "--drop-edit")
            EXPECT_TRUE(client.Await("Connect", 1, 60s));
        EXPECT_EQ(studio.Quit(), 0);
        EXPECT_EQ(client.Count("ConfirmEditedJob"), 1);
    }
}

// The close of an edited job's tray that the user changed asks message 114
// (No keeps the tray open, Yes closes it and returns the job); an edited
// tray without changes closes without a question, and so does a changed
// tray with no model left. A tray that is not a queued job's asks the save
// question, except on a station of dental cases ("InsertDXD" 1).
TEST(StudioJobLinkTest, AnEditedJobsChangesAreAskedAboutAtTheClose) {
    struct Row {
        const char* name;
        bool edit;
        bool insertDxd;
        int inserted; // models inserted before the close
        bool emptied; // every model deleted before the close
        int question; // the close's question: 114, 0 the save question, -1 none
    };
    const Row rows[] = {
        {"edited, changed", true, false, 1, false, 114},
        {"edited, unchanged", true, false, 0, false, -1},
        {"edited, emptied", true, false, 0, true, -1},
        {"not edited, changed", false, false, 1, false, 0},
        {"not edited, dental station", false, true, 1, false, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Studio studio(TempDir("vxeditclose"));
        ASSERT_TRUE(studio.BusUp());
        const std::string dir = studio.Dir();
        trayfiles::BoxStl(dir + "/block.stl", 10, 8, 4);
        trayfiles::BoxStl(dir + "/tall.stl", 6, 6, 12);
        if (row.insertDxd)
            ASSERT_TRUE(platform::profile::WriteString(studio.Data() + "/Config/varno.ini",
                                                       "Machine Settings", "InsertDXD", "1"));
        const std::string tray = dir + "/job.vrntf";
        trayfiles::TrayFile(tray, "block.stl", {{"Resin Type", "Color", "FullCure720"}});
        Client client({"--connected", "1000000", "--edit-path", tray});
        ASSERT_TRUE(client.Ready());
        ASSERT_TRUE(row.edit ? studio.Start({"-edit", tray, "-jobID", "7"}) : studio.Start({tray}));
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s))
            << studio.Pane(2).toStdString();
        for (int i = 0; i < row.inserted; ++i)
            ASSERT_EQ(studio
                          .DriveWhile(
                              "InsertFiles",
                              {QStringList{QString::fromStdString(dir + "/tall.stl")}, 1},
                              [&] { studio.AnswerPending("Yes"); }, 300s)
                          .Value()
                          .toInt(),
                      1);
        if (row.emptied) {
            ASSERT_TRUE(studio.Command(57642).error.isEmpty()); // Select All
            ASSERT_TRUE(studio.Command(40472).error.isEmpty()); // Delete
            ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 0"; }, 30s))
                << studio.Pane(2).toStdString();
        }
        const std::string saved = FileText(tray);
        studio.Command(kExitCommand);
        std::vector<std::pair<int, std::string>> shown;
        // No first: the question keeps the tray open.
        int code = -1;
        WaitFor(
            [&] {
                if (auto s = studio.AnswerPending("No"))
                    shown.push_back(*s);
                return !shown.empty() || (code = studio.Exit(50ms)) >= 0;
            },
            60s);
        if (row.question < 0) {
            EXPECT_TRUE(shown.empty()) << shown.front().second;
            EXPECT_EQ(code >= 0 ? code : studio.Exit(60s), 0);
        } else if (row.question == 0) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].second.rfind("Save changes to ", 0), 0u) << shown[0].second;
            EXPECT_EQ(studio.Exit(60s), 0); // No: closed, not saved
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].first, row.question);
            EXPECT_EQ(shown[0].second, "All changes will be lost, are you sure ?");
            // Still open; Yes then closes it.
            EXPECT_TRUE(studio.Owned());
            EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 2");
            studio.Command(kExitCommand);
            shown.clear();
            WaitFor(
                [&] {
                    if (auto s = studio.AnswerPending("Yes"))
                        shown.push_back(*s);
                    return (code = studio.Exit(50ms)) >= 0;
                },
                60s);
            EXPECT_EQ(code, 0);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].first, row.question);
        }
        // The tray's file as it was: nothing was saved.
        EXPECT_TRUE(FileText(tray) == saved);
        if (row.edit)
            EXPECT_EQ(client.Count("ConfirmEditedJob"), 1);
    }
}

// The files of `folder` holding `text`.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (FileText(entry.path().string()).find(text) != std::string::npos)
            out.push_back(entry.path().string());
    return out;
}

// However the edit of a queued job ends (its tray closed as it was, closed
// with its changes given up, another tray made in its place, the job
// returned by Build), the job goes back once and the trays that follow are
// ordinary trays: Build reads "Build", Save and Save As are on and Save
// writes the tray, and the close of a changed tray asks whether to save it.
TEST(StudioJobLinkTest, TraysAfterAnEndedEditAreOrdinaryTrays) {
    enum class End { Close, CloseChanged, NewTray, Build };
    struct Row {
        const char* name;
        End end;
    };
    const Row rows[] = {
        {"closed unchanged", End::Close},
        {"closed, its changes given up", End::CloseChanged},
        {"a new tray in its place", End::NewTray},
        {"returned by Build", End::Build},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Studio studio(TempDir("vxeditended"));
        ASSERT_TRUE(studio.BusUp());
        const std::string dir = studio.Dir();
        trayfiles::BoxStl(dir + "/block.stl", 10, 8, 4);
        trayfiles::BoxStl(dir + "/tall.stl", 6, 6, 12);
        const std::string tray = dir + "/job.vrntf";
        trayfiles::TrayFile(tray, "block.stl", {{"Resin Type", "Color", "FullCure720"}});
        Client client({"--connected", "1000000", "--edit-path", tray});
        ASSERT_TRUE(client.Ready());
        ASSERT_TRUE(studio.Start({"-edit", tray, "-jobID", "7"}));
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s))
            << studio.Pane(2).toStdString();
        const auto buildText = [&] {
            return studio.Ribbon("GetElementText", {QVariant::fromValue<short>(1), 40100})
                .Value()
                .toString()
                .toStdString();
        };
        ASSERT_EQ(buildText(), "Return to JQ");
        std::vector<std::pair<int, std::string>> shown;
        // Every window answered `button` until `done`.
        const auto answerUntil = [&](const QString& button, const std::function<bool()>& done) {
            return WaitFor(
                [&] {
                    if (auto s = studio.AnswerPending(button))
                        shown.push_back(*s);
                    return done();
                },
                300s);
        };
        const auto insert = [&](const std::string& file) {
            return studio
                .DriveWhile(
                    "InsertFiles", {QStringList{QString::fromStdString(dir + "/" + file)}, 1},
                    [&] { studio.AnswerPending("Yes"); }, 300s)
                .Value()
                .toInt();
        };
        const auto noTray = [&] {
            return studio.Driver("TrayWindowTitles").Value().toStringList().isEmpty();
        };
        if (row.end != End::Close && row.end != End::Build)
            ASSERT_EQ(insert("tall.stl"), 1);
        switch (row.end) {
        case End::Close:
        case End::CloseChanged:
            ASSERT_TRUE(studio.Command(57602).error.isEmpty());
            ASSERT_TRUE(answerUntil("Yes", noTray));
            break;
        case End::NewTray:
            ASSERT_TRUE(studio.Command(57600).error.isEmpty());
            ASSERT_TRUE(answerUntil("Yes", [&] { return studio.Pane(2) == "Models: 0"; }));
            break;
        case End::Build:
            ASSERT_TRUE(studio.Command(40100).error.isEmpty());
            ASSERT_TRUE(answerUntil("Yes", [&] {
                return noTray() && studio.Pane(0) == "Job 7 returned";
            })) << studio.Pane(0).toStdString();
            break;
        }
        // A changed tray of the job is asked about with 114, once.
        const bool changed = row.end == End::CloseChanged || row.end == End::NewTray;
        EXPECT_EQ(
            std::count_if(shown.begin(), shown.end(), [](const auto& s) { return s.first == 114; }),
            changed ? 1 : 0);
        EXPECT_TRUE(client.Await("ConfirmEditedJob", 1, 60s));
        if (row.end != End::NewTray) {
            ASSERT_TRUE(studio.Command(57600).error.isEmpty());
            ASSERT_TRUE(answerUntil("No", [&] { return studio.Pane(2) == "Models: 0"; }));
        }
        // The next tray is an ordinary one.
        EXPECT_EQ(buildText(), "Build");
        EXPECT_EQ(studio.State(57603) & 0x01, 0x01) << "Save";
        EXPECT_EQ(studio.State(57604) & 0x01, 0x01) << "Save As";
        ASSERT_EQ(insert("tall.stl"), 1);
        const std::string trays = studio.Data() + "/Trays";
        EXPECT_TRUE(FilesHolding(trays, "tall.stl").empty());
        ASSERT_TRUE(studio.Command(57603).error.isEmpty());
        EXPECT_TRUE(answerUntil("Yes", [&] { return FilesHolding(trays, "tall.stl").size() == 1; }))
            << "Save wrote the tray";
        // Changed again: its close asks whether to save it (No keeps the
        // file as saved).
        ASSERT_EQ(insert("block.stl"), 1);
        shown.clear();
        ASSERT_TRUE(studio.Command(57602).error.isEmpty());
        ASSERT_TRUE(answerUntil("No", noTray));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].second.rfind("Save changes to ", 0), 0u) << shown[0].second;
        EXPECT_TRUE(FilesHolding(trays, "block.stl").empty());
        EXPECT_EQ(client.Count("ConfirmEditedJob"), 1);
        EXPECT_EQ(studio.Quit(), 0);
    }
}

} // namespace studio_job_link_test
