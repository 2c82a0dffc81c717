// What the tray application writes of the user's files, and what it asks
// before a tray closes: a saved tray is written only when the user saves
// it, whatever the engine does with the tray meanwhile (placement, checks,
// estimates); a tray saved under a model's name writes the model; an edited
// queued job's tray asks whether its changes may go. The program VxStudio
// on a private session bus, driven through its automation object as a user
// drives it.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace studio_user_files_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace studio_test;

// The names of a folder's files (none when it does not exist).
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

// The volume admesh reads in an STL file (its own reading, its output taken
// as bytes); -1 when it says none.
double AdmeshVolume(const std::string& path) {
    const std::string command = "admesh --no-check '" + path + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return -1;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    const std::size_t at = out.find("Volume");
    const std::size_t colon = at == std::string::npos ? at : out.find(':', at);
    return colon == std::string::npos ? -1 : std::strtod(out.c_str() + colon + 1, nullptr);
}

// A window the program showed: its string id and text.
struct Shown {
    int id;
    std::string text;
};

// The program on a station of one model material whose printer nobody
// answers; the program's temporary files go to "dir/tmp".
class Studio : public Program {
public:
    explicit Studio(const std::string& dir) : Program(dir, "userfiles") {
        WriteStation(Data(), StationIni());
        KeepServerAfterJobs(m_Dir);
        fs::create_directories(Tmp());
        setenv("TMPDIR", Tmp().c_str(), 1);
    }
    ~Studio() override { unsetenv("TMPDIR"); }
    std::string Tmp() const { return m_Dir + "/tmp"; }

    Answer Command(int id) { return Ribbon("ExecuteCommand", {id, 0}); }
    int State(int id) { return Driver("CommandState", {id}).Value().toInt(); }

    // Answers the window open now with `answer`'s button (its first when
    // it has no such button); the window, or nothing when none is open.
    std::optional<Shown> AnswerPending(const std::function<QString(const Shown&)>& answer) {
        const Answer p = Driver("PendingDialog");
        const QStringList buttons = p.Value(3).toStringList();
        if (buttons.isEmpty())
            return std::nullopt;
        const Shown shown{p.Value(0).toInt(), p.Value(2).toString().toStdString()};
        QString button = answer(shown);
        if (!buttons.contains(button))
            button = buttons.front();
        Driver("AnswerDialog", {button});
        WaitFor([&] { return PendingButtons().isEmpty(); }, 10s);
        return shown;
    }
    // Answers windows until `done`; every window shown goes to `shown`.
    bool AnswerUntil(const std::function<bool()>& done,
                     const std::function<QString(const Shown&)>& answer,
                     std::vector<Shown>& shown) {
        return WaitFor(
            [&] {
                if (auto s = AnswerPending(answer))
                    shown.push_back(*s);
                return done();
            },
            300s);
    }
    // A driver call whose windows `answer` answers until it returns.
    Answer Drive(const char* method, const QList<QVariant>& args,
                 const std::function<QString(const Shown&)>& answer, std::vector<Shown>& shown) {
        return DriveWhile(
            method, args,
            [&] {
                if (auto s = AnswerPending(answer))
                    shown.push_back(*s);
            },
            300s);
    }
    // Exit through the ribbon, every window answered by `answer`; the exit
    // code, or -1 when the program still runs once the windows are done.
    int ExitAnswering(const std::function<QString(const Shown&)>& answer,
                      std::vector<Shown>& shown) {
        Command(kExitCommand);
        int code = -1;
        AnswerUntil([&] { return (code = Exit(50ms)) >= 0; }, answer, shown);
        return code;
    }
};

QString Yes(const Shown&) {
    return "Yes";
}
QString No(const Shown&) {
    return "No";
}

bool AskedToSave(const std::vector<Shown>& shown) {
    for (const Shown& s : shown)
        if (s.text.rfind("Save changes to ", 0) == 0)
            return true;
    return false;
}

// A saved tray's file stays byte for byte as saved through every step the
// engine takes with the tray (open, insertion with its automatic
// placement, placement check, estimate) and a close answered No; the
// question comes exactly when the user changed the tray, and the engine's
// copies leave nothing behind. A new tray closed without a save leaves no
// file either.
TEST(StudioUserFilesTest, ASavedTrayIsWrittenOnlyWhenTheUserSaves) {
    Studio studio(TempDir("vxuserfiles"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    trayfiles::BoxStl(dir + "/block.stl", 10, 8, 4);
    trayfiles::BoxStl(dir + "/tall.stl", 6, 6, 12);
    const std::string tray = dir + "/saved.vrntf";
    const std::string trays = studio.Data() + "/Trays";
    std::vector<Shown> shown;

    // A new tray, a model on it, closed with No: nothing in the Trays
    // folder.
    ASSERT_TRUE(studio.Start());
    const std::set<std::string> traysBefore = Names(trays);
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(dir + "/block.stl")}, 1}, Yes, shown)
                  .Value()
                  .toInt(),
              1);
    EXPECT_EQ(Names(trays), traysBefore);
    shown.clear();
    EXPECT_EQ(studio.ExitAnswering(No, shown), 0);
    EXPECT_TRUE(AskedToSave(shown));
    EXPECT_EQ(Names(trays), traysBefore);
    EXPECT_TRUE(Names(studio.Tmp()).empty());

    // The tray the user saves.
    ASSERT_TRUE(studio.Start());
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(dir + "/block.stl")}, 1}, Yes, shown)
                  .Value()
                  .toInt(),
              1);
    ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(tray)}, Yes, shown)
                    .Value()
                    .toBool());
    EXPECT_EQ(studio.ExitAnswering(No, shown), 0);
    const std::string saved = FileText(tray);
    ASSERT_FALSE(saved.empty());

    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const auto validate = [&] {
        studio.Command(40251);
        EXPECT_TRUE(studio.AnswerUntil([&] { return studio.Pane(0).startsWith("Validation "); },
                                       Yes, shown))
            << studio.Pane(0).toStdString();
    };
    const auto estimate = [&] {
        studio.Command(40255);
        EXPECT_TRUE(studio.AnswerUntil(
            [&] { return studio.Pane(0).startsWith("Build time ") && studio.State(40255) == 1; },
            Yes, shown))
            << studio.Pane(0).toStdString();
    };
    const auto insert = [&] {
        EXPECT_EQ(studio
                      .Drive("InsertFiles",
                             {QStringList{QString::fromStdString(dir + "/tall.stl")}, 1}, Yes,
                             shown)
                      .Value()
                      .toInt(),
                  1);
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        bool asked; // the close asks whether to save
    };
    const Row rows[] = {
        {"open and check", {{"validation", validate}}, false},
        {"open and estimate", {{"estimate", estimate}}, false},
        {"insert, check and estimate",
         {{"insertion", insert}, {"validation", validate}, {"estimate", estimate}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(studio.Start());
        shown.clear();
        ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, Yes, shown)
                        .Value()
                        .toBool());
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s));
        EXPECT_TRUE(FileText(tray) == saved);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.name);
            step.run();
            // (Compared whole: a difference would print two trays.)
            EXPECT_TRUE(FileText(tray) == saved);
        }
        shown.clear();
        EXPECT_EQ(studio.ExitAnswering(No, shown), 0);
        EXPECT_EQ(AskedToSave(shown), row.asked);
        EXPECT_TRUE(FileText(tray) == saved);
        EXPECT_TRUE(Names(studio.Tmp()).empty());
    }
}

// Save As under a model's name writes the model the user selected, as it
// stands on the tray (admesh reads its volume), and no tray; the tray
// keeps its own file, which the next Save writes, and its unsaved change.
// A name of no known kind is refused with message 109 and writes nothing.
TEST(StudioUserFilesTest, SaveAsAModelNameWritesTheModel) {
    Studio studio(TempDir("vxsavemodel"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    trayfiles::BoxStl(dir + "/block.stl", 10, 8, 4);
    trayfiles::BoxStl(dir + "/tall.stl", 6, 6, 12);
    const std::string tray = dir + "/models.vrntf";
    std::vector<Shown> shown;
    ASSERT_TRUE(studio.Start());
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(dir + "/block.stl"),
                                      QString::fromStdString(dir + "/tall.stl")},
                          1},
                         Yes, shown)
                  .Value()
                  .toInt(),
              2);
    ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(tray)}, Yes, shown)
                    .Value()
                    .toBool());
    const std::string savedTray = FileText(tray);
    ASSERT_FALSE(savedTray.empty());

    // A row of the tree selected alone (the row of the model whose file
    // name starts with `stem`).
    const auto selectOnly = [&](const char* stem) {
        const QStringList rows = studio.Driver("SceneTreeItems").Value().toStringList();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].split('\t').value(1).startsWith(stem))
                return studio.Driver("SelectTreeRows", {QVariant::fromValue(QList<int>{i})})
                    .Value()
                    .toBool();
        return false;
    };
    // A change only the tray's own save keeps: the tall model deleted.
    ASSERT_TRUE(selectOnly("tall"));
    ASSERT_TRUE(studio.Command(30050).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 30s))
        << studio.Pane(2).toStdString();
    ASSERT_TRUE(selectOnly("block"));

    struct Row {
        const char* name;
        const char* file;
        double volume; // -1: nothing written, 109 shown
    };
    const Row written[] = {
        {"an STL name", "block-copy.stl", 10 * 8 * 4},
        {"an upper-case STL name", "BLOCK.STL", 10 * 8 * 4},
        {"no kind of file", "block.txt", -1},
    };
    for (const Row& row : written) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + "/" + row.file;
        shown.clear();
        const bool saved =
            studio.Drive("SaveDocumentAs", {QString::fromStdString(path)}, Yes, shown)
                .Value()
                .toBool();
        if (row.volume < 0) {
            EXPECT_FALSE(saved);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].id, 109);
            EXPECT_EQ(shown[0].text, "This file format is not supported!");
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_TRUE(saved);
            EXPECT_TRUE(shown.empty()) << shown.front().text;
            EXPECT_NEAR(AdmeshVolume(path), row.volume, 0.01 * row.volume);
            EXPECT_EQ(FileText(path).find("Category"), std::string::npos);
        }
        // The tray's own file is as the tray's save left it.
        EXPECT_TRUE(FileText(tray) == savedTray);
    }

    // The tray kept its path and its change: Save writes the tray of one
    // model into the tray's file, not into a model's; nothing is asked at
    // the close then.
    const std::string model = FileText(dir + "/block-copy.stl");
    ASSERT_TRUE(studio.Command(57603).error.isEmpty()); // Save
    EXPECT_TRUE(WaitFor([&] { return FileText(tray) != savedTray; }, 30s));
    EXPECT_TRUE(FileText(dir + "/block-copy.stl") == model);
    shown.clear();
    EXPECT_EQ(studio.ExitAnswering(No, shown), 0);
    EXPECT_FALSE(AskedToSave(shown));
    // The tray saved holds the block alone.
    ASSERT_TRUE(studio.Start());
    ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, Yes, shown)
                    .Value()
                    .toBool());
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s))
        << studio.Pane(2).toStdString();
    EXPECT_EQ(studio.ExitAnswering(No, shown), 0);
}

} // namespace studio_user_files_test
