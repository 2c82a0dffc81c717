// What the tray application does with the user's saved work when an open,
// a model on the command line or a build goes its way or fails: the program
// VxStudio started on a private session bus and driven through its
// automation object, as a user drives it, with the job queue server where a
// build needs one.
#include "SlcWriter.h"
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace studio_tray_keeping_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

// The file's MD5, hex; empty when it cannot be read.
std::string Md5(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// The names in a folder.
// The folder's files, without the settings writer's files in flight
// (".ini.XXXXXX", renamed over the settings a moment later): the running
// program may be saving its settings while the test looks. The user's
// settings file (the recent files, noted at the window's next update after
// a save) is the program's, no file made beside the user's.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if ((name.size() == 11 && name.rfind(".ini.", 0) == 0) || name == "QrUserData.ini")
            continue;
        names.insert(std::move(name));
    }
    return names;
}

// A window the program showed while a call ran: its string id and text.
struct Shown {
    int id;
    std::string text;
};

// A reply's values, or the error's name.
using Reply = Answer;

// The program on a private session bus, with a station of one model
// material whose printer listens on `printerPort`.
class Studio : public Program {
public:
    explicit Studio(const std::string& dir, int printerPort = 1) : Program(dir, "keeping") {
        WriteStation(Data(), StationIni(printerPort));
        KeepServerAfterJobs(m_Dir);
    }

    // The same with the program's trace (VARNO_DEBUG) written to `trace`.
    bool StartTraced(const std::string& trace) {
        setenv("VARNO_DEBUG", "1", 1);
        m_pStudio = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>'" + trace + "'", VXSTUDIO_PROGRAM, "--session",
            "--data", Data(), "--ini", m_Dir});
        unsetenv("VARNO_DEBUG");
        return WaitFor([this] { return Owned(); }, 60s);
    }
    Reply Command(int id) { return Call(kRibbon, "ExecuteCommand", {id, 0}); }
    int Category() { return Call(kRibbon, "GetActiveCategory").Value().toInt(); }
    QString BuildText() {
        return Call(kRibbon, "GetElementText", {QVariant::fromValue<short>(1), 40100})
            .Value()
            .toString();
    }

    // Answers the modal window open now with the button `answer` names for
    // it; the window, or nothing when none is open.
    std::optional<Shown> AnswerPending(const std::function<QString(const Shown&)>& answer) {
        const Reply p = Call(kDriver, "PendingDialog");
        const QStringList buttons = p.Value(3).toStringList();
        if (buttons.isEmpty())
            return std::nullopt;
        const Shown shown{p.Value(0).toInt(), p.Value(2).toString().toStdString()};
        QString button = answer(shown);
        // Yes and No of a box that asks with OK and Cancel (Yes the Save of
        // the file dialog, its proposed name kept).
        if (button == "Yes" && !buttons.contains(button))
            button = YesButton(buttons);
        if (button == "No" && !buttons.contains(button))
            button = "Cancel";
        if (!buttons.contains(button))
            button = buttons.front();
        Call(kDriver, "AnswerDialog", {button});
        WaitFor([&] { return Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty(); },
                10s);
        return shown;
    }

    // A driver call whose windows are answered by `answer` until it returns.
    Reply Drive(const char* method, const QList<QVariant>& args,
                const std::function<QString(const Shown&)>& answer, std::vector<Shown>* shown) {
        return DriveWhile(
            method, args,
            [&] {
                if (auto s = AnswerPending(answer); s && shown)
                    shown->push_back(*s);
            },
            600s);
    }

    // Answers windows until `done`.
    bool AnswerUntil(const std::function<bool()>& done,
                     const std::function<QString(const Shown&)>& answer, std::vector<Shown>* shown,
                     std::chrono::milliseconds limit) {
        return WaitFor(
            [&] {
                if (auto s = AnswerPending(answer); s && shown)
                    shown->push_back(*s);
                return done();
            },
            limit);
    }

    // Exit through the ribbon, a changed tray not saved; the exit code.
    int Quit() {
        Command(57665);
        int code = -1;
        AnswerUntil([&] { return (code = Exit(50ms)) >= 0; },
                    [](const Shown&) { return QString("No"); }, nullptr, 30s);
        return code;
    }
};

QString Yes(const Shown&) {
    return "Yes";
}

std::vector<int> Ids(const std::vector<Shown>& shown) {
    std::vector<int> ids;
    for (const Shown& s : shown)
        ids.push_back(s.id);
    return ids;
}

bool Has(const std::vector<Shown>& shown, int id) {
    return std::any_of(shown.begin(), shown.end(), [id](const Shown& s) { return s.id == id; });
}

// --- opens that fail keep what is open and leave no file behind ---

// A model on the command line that cannot be read leaves no tray beside it
// and the tray the user saved there byte for byte. (The program then ends:
// there is nothing it was asked to show.)
TEST(StudioTrayKeepingTest, ModelsOnTheCommandLineNeverReplaceASavedTray) {
    Studio studio(TempDir("vxkeepcmd"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    for (const char* name : {"a", "b", "block"})
        trayfiles::BoxStl(dir + "/" + name + ".stl", 10, 8, 4);
    std::ofstream(dir + "/garbage.stl") << "solid nothing\nthis is no facet\n\x01\x02\x03";
    std::ofstream(dir + "/empty.stl");

    // The user's tray of three models, saved beside block.stl.
    ASSERT_TRUE(studio.Start());
    std::vector<Shown> shown;
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(dir + "/a.stl"),
                                      QString::fromStdString(dir + "/b.stl"),
                                      QString::fromStdString(dir + "/block.stl")},
                          1},
                         Yes, &shown)
                  .Value()
                  .toInt(),
              3);
    const std::string tray = dir + "/block.vrntf";
    ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(tray)}, Yes, &shown)
                    .Value()
                    .toBool());
    const std::string saved = Md5(tray);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(studio.Quit(), 0);

    struct Row {
        const char* name;
        const char* model;
        const char* answer;       // to every window
        std::vector<int> windows; // the windows' ids in order (0: a report)
        const char* trayLeft;     // the tray file beside the model afterwards, or null
    };
    const Row rows[] = {
        {"garbage model", "garbage.stl", "OK", {0}, nullptr},
        {"empty model", "empty.stl", "OK", {0}, nullptr},
    };
    const std::set<std::string> before = Names(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(studio.Start({dir + "/" + row.model}));
        std::vector<Shown> windows;
        int code = -1;
        studio.AnswerUntil([&] { return (code = studio.Exit(50ms)) >= 0; },
                           [&](const Shown&) { return QString(row.answer); }, &windows, 60s);
        // Nothing to show: the start failed.
        EXPECT_EQ(code, 1);
        EXPECT_EQ(Ids(windows), row.windows);
        if (row.windows == std::vector<int>{0} && !windows.empty())
            EXPECT_NE(windows[0].text.find(row.model), std::string::npos) << windows[0].text;
        EXPECT_EQ(Md5(tray), saved) << "the saved tray is unchanged";
        // No tray made for the model, none half-made beside it.
        EXPECT_EQ(Names(dir), before);
    }
}

// Opens of files that are no tray while a tray is open: the tray stays open
// as it was (also after its save question was answered No), the Trays
// folder gets no new tray; a tray whose model file is gone opens and names
// the file at once.
TEST(StudioTrayKeepingTest, FailedOpensKeepTheOpenTray) {
    Studio studio(TempDir("vxkeepopen"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    for (const char* name : {"a", "b", "c"})
        trayfiles::BoxStl(dir + "/" + name + ".stl", 10, 8, 4);
    std::ofstream(dir + "/garbage.vrntf") << "QXS\nthis is not a tray\n\x01\x02";
    std::ofstream(dir + "/empty.vrntf");
    std::ofstream(dir + "/badmodel.stl") << "solid nothing\nno facet\n";
    trayfiles::TrayFile(dir + "/lost.vrntf", "gone.stl");

    ASSERT_TRUE(studio.Start());
    const std::string trays = studio.Data() + "/Trays";
    std::vector<Shown> shown;
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(dir + "/a.stl"),
                                      QString::fromStdString(dir + "/b.stl")},
                          1},
                         Yes, &shown)
                  .Value()
                  .toInt(),
              2);
    const std::string first = dir + "/first.vrntf";
    ASSERT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(first)}, Yes, &shown)
                    .Value()
                    .toBool());
    const std::set<std::string> traysBefore = Names(trays);
    const std::set<std::string> dirBefore = Names(dir);

    struct Row {
        const char* name;
        const char* file;
        bool changeFirst;         // a model inserted first: the save question comes
        std::vector<int> windows; // ids in order (0: a report, -1: the save question)
        const char* models;       // the models pane afterwards
    };
    const Row rows[] = {
        {"missing tray", "missing.vrntf", false, {0}, "Models: 2"},
        {"empty tray", "empty.vrntf", false, {0}, "Models: 2"},
        {"garbage tray", "garbage.vrntf", false, {0}, "Models: 2"},
        {"garbage model", "badmodel.stl", false, {0}, "Models: 2"},
        {"missing tray after save question No", "missing.vrntf", true, {-1, 0}, "Models: 3"},
        {"garbage tray after save question No", "garbage.vrntf", true, {-1, 0}, "Models: 3"},
    };
    int saveQuestions = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.changeFirst && studio.Pane(2) == "Models: 2")
            ASSERT_EQ(studio
                          .Drive("InsertFiles",
                                 {QStringList{QString::fromStdString(dir + "/c.stl")}, 1}, Yes,
                                 &shown)
                          .Value()
                          .toInt(),
                      1);
        std::vector<Shown> windows;
        const std::string path = dir + "/" + row.file;
        EXPECT_FALSE(studio
                         .Drive(
                             "OpenDocumentFile", {QString::fromStdString(path)},
                             [](const Shown&) { return QString("No"); }, &windows)
                         .Value()
                         .toBool());
        std::vector<int> ids = Ids(windows);
        // The save question comes first.
        if (row.windows.front() == -1 && !ids.empty() &&
            windows.front().text.rfind("Save changes to ", 0) == 0) {
            ++saveQuestions;
            ids.front() = -1;
        }
        EXPECT_EQ(ids, row.windows);
        if (!windows.empty())
            EXPECT_NE(windows.back().text.find(row.file), std::string::npos) << windows.back().text;
        EXPECT_EQ(studio.Pane(2).toStdString(), row.models) << "the tray open before stays";
        EXPECT_EQ(Names(trays), traysBefore) << "no new tray";
        EXPECT_EQ(Names(dir), dirBefore) << "nothing made beside the file";
    }
    EXPECT_EQ(saveQuestions, 2);

    // The tray still answers: it is saved as it is now.
    EXPECT_TRUE(
        studio.Drive("SaveDocumentAs", {QString::fromStdString(dir + "/kept.vrntf")}, Yes, &shown)
            .Value()
            .toBool());

    // Under a model's name (its own model's among them) the model is
    // written, no tray; under a name of no kind the save is refused with
    // 109 and the file stays.
    struct SaveRow {
        const char* name;
        const char* file;
        bool model; // a model written
    };
    for (const SaveRow& row : {SaveRow{"the model's own name", "a.stl", true},
                               SaveRow{"a model's new name", "new.stl", true},
                               SaveRow{"no tray extension", "tray.txt", false}}) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + "/" + row.file;
        const std::string md5 = Md5(path);
        std::vector<Shown> windows;
        EXPECT_EQ(studio.Drive("SaveDocumentAs", {QString::fromStdString(path)}, Yes, &windows)
                      .Value()
                      .toBool(),
                  row.model);
        if (row.model) {
            EXPECT_TRUE(windows.empty()) << windows.front().text;
            const std::string bytes = FileText(path);
            EXPECT_GT(bytes.size(), 84u);
            EXPECT_NE(bytes.rfind("QuintrelV", 0), 0u) << "no tray";
            continue;
        }
        EXPECT_EQ(Ids(windows), std::vector<int>{109});
        if (!windows.empty())
            EXPECT_EQ(windows[0].text, "This file format is not supported!");
        EXPECT_EQ(Md5(path), md5);
    }
    // A station set up for dental cases: Save is refused with 61191, the
    // file as it was.
    {
        const std::string machine = studio.Data() + "/Config/varno.ini";
        std::ifstream in(machine, std::ios::binary);
        std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string section = "[Machine Settings]\r\n";
        ini.insert(ini.find(section) + section.size(), "InsertDXD=1\r\n");
        std::ofstream(machine, std::ios::binary) << ini;
        ASSERT_EQ(studio
                      .Drive("InsertFiles",
                             {QStringList{QString::fromStdString(dir + "/c.stl")}, 1}, Yes, &shown)
                      .Value()
                      .toInt(),
                  1);
        const std::string kept = dir + "/kept.vrntf";
        const std::string md5 = Md5(kept);
        studio.Command(57603);
        std::vector<Shown> windows;
        EXPECT_TRUE(studio.AnswerUntil([&] { return !windows.empty(); }, Yes, &windows, 30s));
        EXPECT_EQ(Ids(windows), std::vector<int>{61191});
        if (!windows.empty())
            EXPECT_EQ(windows[0].text, "You do not have the permission to save this file(s)");
        EXPECT_EQ(Md5(kept), md5);
    }

    // A tray whose model file is gone opens, naming that file at once (the
    // changed tray goes without the save question on the dental station).
    std::vector<Shown> windows;
    EXPECT_TRUE(studio
                    .Drive(
                        "OpenDocumentFile", {QString::fromStdString(dir + "/lost.vrntf")},
                        [](const Shown&) { return QString("No"); }, &windows)
                    .Value()
                    .toBool());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_NE(windows[0].text.find(dir + "/gone.stl"), std::string::npos) << windows[0].text;
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
    EXPECT_EQ(studio.Quit(), 0);
}

// A tray of two model materials on a station of one: the station's lack
// is told at open with the reconciliation's questions, and the answers
// decide: the station's material (108 Yes), the tray's first alone once the
// user agrees to drop the other (108 No, 61473 Yes), or no open at all
// (61473 No, then 107), the tray open before staying.
TEST(StudioTrayKeepingTest, MaterialsTheStationLacksAreAskedAtOpen) {
    Studio studio(TempDir("vxkeepmat"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    trayfiles::BoxStl(dir + "/a.stl", 10, 8, 4);
    std::ofstream(dir + "/VxStudio.ini", std::ios::app) << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.Start());
    struct Row {
        const char* name;
        std::vector<const char*> answers; // in order
        std::vector<int> windows;
        bool opened;
    };
    // In single-material mode the station's material first, then the tray's
    // first alone; in multi-material mode the materials past the station's
    // slots alone.
    const Row single[] = {
        {"the station's material", {"Yes"}, {108}, true},
        {"the tray's first alone", {"No", "Yes"}, {108, 61473}, true},
        {"not opened", {"No", "No", "OK"}, {108, 61473, 107}, false},
    };
    const Row multi[] = {
        {"multi: the slots' materials", {"Yes"}, {61473}, true},
        {"multi: not opened", {"No", "OK"}, {61473, 107}, false},
    };
    int n = 0;
    const auto check = [&](const Row& row) {
        SCOPED_TRACE(row.name);
        // Written anew each time: an open takes the station's answer into
        // the tray.
        const std::string tray = dir + "/two" + std::to_string(++n) + ".vrntf";
        trayfiles::TrayFile(tray, "a.stl",
                            {{"Resin Type", "Color", "FullCure720"},
                             {"Resin Type", "Resin2", "VeroCyan"},
                             {"Resin Type", "Support", "FullCure705"}});
        const QString before = studio.Pane(2);
        std::vector<Shown> windows;
        std::size_t next = 0;
        const bool opened =
            studio
                .Drive(
                    "OpenDocumentFile", {QString::fromStdString(tray)},
                    [&](const Shown&) {
                        return QString(next < row.answers.size() ? row.answers[next++] : "OK");
                    },
                    &windows)
                .Value()
                .toBool();
        EXPECT_EQ(opened, row.opened);
        EXPECT_EQ(Ids(windows), row.windows);
        // The reconciliation's question names both of the tray's materials.
        if (!windows.empty() && windows[0].id == 108)
            EXPECT_NE(windows[0].text.find(", "), std::string::npos) << windows[0].text;
        EXPECT_EQ(studio.Pane(2), opened ? QString("Models: 1") : before);
    };
    for (const Row& row : single)
        check(row);
    EXPECT_EQ(studio.Quit(), 0);
    // The station set up for several materials: multi-material mode.
    ASSERT_TRUE(platform::profile::WriteString(dir + "/VxStudio.ini", "Config",
                                               "Multi Material Mode", "1"));
    ASSERT_TRUE(studio.Start());
    for (const Row& row : multi)
        check(row);
    EXPECT_EQ(studio.Quit(), 0);
}

// A tray of this printer whose first model material or support is not the
// one loaded (one model material at a time): the open asks whether to build
// it with the loaded ones (108 the model material, 167 the support, 168
// both; without regard to case). Yes takes the station's, No keeps the
// tray's, as the saved tray says; a tray of the loaded materials opens
// without a word.
TEST(StudioTrayKeepingTest, AnotherLoadedMaterialIsAskedAboutAtOpen) {
    Studio studio(TempDir("vxkeepother"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    trayfiles::BoxStl(dir + "/a.stl", 10, 8, 4);
    std::ofstream(dir + "/VxStudio.ini", std::ios::app) << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.Start());
    struct Row {
        const char* name;
        const char* color;
        const char* support;
        const char* version; // the tray's "Machine Version"; null: none
        const char* answer;
        int window; // 0: none
        const char* text;
        const char* savedColor;
        const char* savedSupport;
    };
    const Row rows[] = {
        {"model material, the station's taken", "VeroCyan", "FullCure705", nullptr, "Yes", 108,
         "This tray was prepared for building with \r\nModel Material VeroCyan, while current "
         "Material is FullCure720.\r\nDo you want to build this tray using current Material?",
         "FullCure720", "FullCure705"},
        {"model material kept", "VeroCyan", "FullCure705", "12", "No", 108, nullptr, "VeroCyan",
         "FullCure705"},
        {"support, the station's taken", "FullCure720", "FullCure706", nullptr, "Yes", 167,
         "This tray was prepared for building with \r\nSupport Material FullCure706, while current "
         "Material is FullCure705.\r\nDo you want to build this tray using current Material?",
         "FullCure720", "FullCure705"},
        {"both kept", "VeroCyan", "FullCure706", nullptr, "No", 168,
         "This tray was prepared for building with \r\nModel Material VeroCyan and Support "
         "Material FullCure706, while current Model Material is FullCure720 and Support Material "
         "is FullCure705.\r\nDo you want to build this tray using current Materials?",
         "VeroCyan", "FullCure706"},
        {"the loaded ones", "FullCure720", "FullCure705", "12", "Yes", 0, nullptr, "FullCure720",
         "FullCure705"},
        {"the loaded ones in other case", "fullcure720", "FULLCURE705", nullptr, "Yes", 0, nullptr,
         "fullcure720", "FULLCURE705"},
    };
    // A key's value in a saved tray's text.
    const auto key = [](const std::string& text, const std::string& name) {
        const std::string mark = "Category Resin Type\r\nName " + name + "\r\nValue ";
        const std::size_t at = text.find(mark);
        return at == std::string::npos
                   ? std::string()
                   : text.substr(at + mark.size(),
                                 text.find("\r\n", at + mark.size()) - at - mark.size());
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string tray = dir + "/other" + std::to_string(++n) + ".vrntf";
        std::vector<trayfiles::SceneProp> props = {{"Resin Type", "Color", row.color},
                                                   {"Resin Type", "Support", row.support}};
        if (row.version)
            props.push_back({"Tray", "Machine Version", row.version});
        trayfiles::TrayFile(tray, "a.stl", props);
        std::vector<Shown> windows;
        EXPECT_TRUE(studio
                        .Drive(
                            "OpenDocumentFile", {QString::fromStdString(tray)},
                            [&](const Shown&) { return QString(row.answer); }, &windows)
                        .Value()
                        .toBool());
        EXPECT_EQ(Ids(windows), row.window ? std::vector<int>{row.window} : std::vector<int>{});
        if (row.text && !windows.empty())
            EXPECT_EQ(windows[0].text, row.text);
        EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");
        const std::string saved = dir + "/saved" + std::to_string(n) + ".vrntf";
        ASSERT_TRUE(studio
                        .Drive(
                            "SaveDocumentAs", {QString::fromStdString(saved)},
                            [](const Shown&) { return QString("OK"); }, nullptr)
                        .Value()
                        .toBool());
        const std::string text = FileText(saved);
        EXPECT_EQ(key(text, "Color"), row.savedColor);
        EXPECT_EQ(key(text, "Support"), row.savedSupport);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The memory check before a model is read: a model whose estimated need
// exceeds the free memory is read only when the user agrees (message 5).
TEST(StudioTrayKeepingTest, ModelsPastTheMemoryLimitAreReadOnlyWhenAgreed) {
    Studio studio(TempDir("vxkeepmem"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    trayfiles::BoxStl(dir + "/a.stl", 10, 8, 4);
    // A need far above any machine's free memory: 1e12 KB for every model.
    std::ofstream(dir + "/VxStudio.ini", std::ios::app)
        << "[LoadModelCheckMemory]\r\nCheck=1\r\nSizeThershold=1000000000000\r\n";
    ASSERT_TRUE(studio.Start());
    struct Row {
        const char* answer;
        int inserted;
    };
    for (const Row& row : {Row{"No", 0}, Row{"Yes", 1}}) {
        SCOPED_TRACE(row.answer);
        std::vector<Shown> windows;
        const int inserted =
            studio
                .Drive(
                    "InsertFiles", {QStringList{QString::fromStdString(dir + "/a.stl")}, 1},
                    [&](const Shown& s) { return QString(s.id == 5 ? row.answer : "OK"); },
                    &windows)
                .Value()
                .toInt();
        EXPECT_EQ(inserted, row.inserted);
        ASSERT_FALSE(windows.empty());
        EXPECT_EQ(windows.front().id, 5);
        EXPECT_EQ(windows.front().text, "Estimated needed memory exceeds the available "
                                        "memory.\nWould you like to continue loading?");
    }
    // The tray loaded past the warning is checked and placed, not estimated
    // (the estimate, the time estimate and the assembly map are off).
    const auto state = [&](int id) {
        return studio.Call(kDriver, "CommandState", {id}).Value().toInt();
    };
    EXPECT_TRUE(WaitFor([&] { return (state(40251) & 1) == 1; }, 30s)) << state(40251);
    for (int id : {40275, 40255, 40277})
        EXPECT_EQ(state(id) & 1, 0) << id;
    EXPECT_EQ(studio.Quit(), 0);
}

// --- the build, the placement mark, SLC turns and the edit's command line ---

// Transform (30408) of the selected models with `fields` typed into its
// fields (move X, Y, Z, turn X, Y, Z); the windows that followed.
std::vector<Shown> Transform(Studio& studio, const std::vector<const char*>& fields) {
    studio.Command(57642); // Select All
    EXPECT_TRUE(WaitFor(
        [&] { return (studio.Call(kDriver, "CommandState", {30408}).Value().toInt() & 1) == 1; },
        30s));
    studio.Command(30408);
    EXPECT_TRUE(WaitFor(
        [&] { return !studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty(); },
        30s));
    for (int i = 0; i < int(fields.size()); ++i)
        EXPECT_TRUE(studio.Call(kDriver, "TypeInDialogField", {i, QString(fields[std::size_t(i)])})
                        .Value()
                        .toBool());
    std::vector<Shown> shown;
    studio.AnswerPending([](const Shown&) { return QString("OK"); });
    // Any window the change brought (a refusal says so once the dialog has
    // closed).
    const auto end = std::chrono::steady_clock::now() + 2s;
    studio.AnswerUntil([&] { return std::chrono::steady_clock::now() > end; },
                       [](const Shown&) { return QString("OK"); }, &shown, 10s);
    return shown;
}

// Automatic Placement to its end, the windows it brings answered Yes. The
// engine is held before its first model until the work is seen under way,
// then let go; the placement is over when the work is. The message pane is
// not waited on: a job queued before may write its waiting reason there at
// any moment, over the placement's word.
bool PlaceAutomatically(Studio& studio, std::vector<Shown>* shown) {
    const auto progress = [&] { return studio.Call(kDriver, "ProgressPercent").Value().toInt(); };
    const auto enabled = [&] {
        return (studio.Call(kDriver, "CommandState", {40252}).Value().toInt() & 1) == 1;
    };
    studio.Call(kDriver, "HoldPreparation", {0});
    studio.Command(40252);
    const bool begun = studio.AnswerUntil([&] { return progress() >= 0; }, Yes, shown, 120s);
    studio.Call(kDriver, "HoldPreparation", {-1});
    return begun &&
           studio.AnswerUntil([&] { return progress() < 0 && enabled(); }, Yes, shown, 300s);
}

TEST(StudioTrayKeepingTest, BuildClosesTheTrayAndMovesDropThePlacementMark) {
    const std::string dir = TempDir("vxkeepbuild");
    // Port 1 answers nobody: the jobs wait in the queue.
    Studio studio(dir, 1);
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(dir + "/plate.stl", 10, 8, 2);
    {
        // Five layers of a 10 x 10 square with a 2 x 2 hole.
        slcfixture::File slc;
        for (int i = 0; i < 5; ++i)
            slc.layers.push_back(
                {0.1f * float(i),
                 {slcfixture::Rectangle(0, 0, 10, 10), slcfixture::Rectangle(4, 4, 6, 6, true)}});
        std::ofstream(dir + "/layers.slc", std::ios::binary) << slcfixture::Bytes(slc);
    }

    // Each row: a new tray with the plate placed automatically, perhaps
    // moved, then Build. The mark of the placement holds only while no
    // model moved: a moved model brings question 104 back, whose No keeps
    // the tray open. A build that went to the queue closes the tray and
    // shows the job manager.
    struct Row {
        const char* name;
        bool move;
        bool insert; // another model inserted after the placement
        bool asked104;
        bool closed;
    };
    const Row rows[] = {
        {"placed, not moved", false, false, false, true},
        {"placed, then moved", true, false, true, false},
        {"placed, then another model inserted", false, true, true, false},
    };
    int job = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.name != rows[0].name) {
            // The tray left open by the row before is not saved.
            studio.Command(57600);
            std::vector<Shown> asked;
            ASSERT_TRUE(studio.AnswerUntil([&] { return studio.Pane(2) == "Models: 0"; },
                                           [](const Shown&) { return QString("No"); }, &asked, 60s))
                << studio.Pane(2).toStdString();
        }
        std::vector<Shown> shown;
        ASSERT_EQ(studio
                      .Drive("InsertFiles",
                             {QStringList{QString::fromStdString(dir + "/plate.stl")}, 1}, Yes,
                             &shown)
                      .Value()
                      .toInt(),
                  1);
        ASSERT_TRUE(PlaceAutomatically(studio, &shown)) << studio.Pane(0).toStdString();
        if (row.move)
            EXPECT_TRUE(Transform(studio, {"5", "0", "0", "0", "0", "0"}).empty());
        if (row.insert)
            ASSERT_EQ(studio
                          .Drive("InsertFiles",
                                 {QStringList{QString::fromStdString(dir + "/plate.stl")}, 1}, Yes,
                                 &shown)
                          .Value()
                          .toInt(),
                      1);
        shown.clear();
        studio.Command(40100);
        const auto answer = [](const Shown& s) { return QString(s.id == 104 ? "No" : "Yes"); };
        ASSERT_TRUE(
            studio.AnswerUntil([&] { return studio.Pane(0).startsWith("Job ") || Has(shown, 104); },
                               answer, &shown, 300s))
            << studio.Pane(0).toStdString();
        EXPECT_EQ(Has(shown, 104), row.asked104);
        if (row.closed) {
            const QString sent = studio.Pane(0);
            job = sent.section(' ', 1, 1).toInt();
            EXPECT_GT(job, 0) << sent.toStdString();
            // The tray's window closed; the job manager's category shows.
            EXPECT_TRUE(WaitFor([&] { return studio.Pane(2).isEmpty(); }, 30s))
                << studio.Pane(2).toStdString();
            EXPECT_EQ(studio.Category(), 3);
        } else {
            WaitFor(
                [&] {
                    return studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty();
                },
                10s);
            EXPECT_EQ(studio.Pane(2).toStdString(), row.insert ? "Models: 2" : "Models: 1");
            EXPECT_NE(studio.Category(), 3) << "the tray's categories stay";
        }
    }

    // An SLC model keeps its layers' axes: a turn is refused with 61458, a
    // move is allowed. (The model comes in a tray of its own.)
    const std::string slcTray = dir + "/layers.vrntf";
    trayfiles::TrayFile(slcTray, "layers.slc");
    std::vector<Shown> shown;
    EXPECT_TRUE(studio
                    .Drive(
                        "OpenDocumentFile", {QString::fromStdString(slcTray)},
                        [](const Shown&) { return QString("No"); }, &shown)
                    .Value()
                    .toBool());
    // (The tray moved by the last row's transform is not saved: its save
    // question is answered No.)
    std::erase_if(shown, [](const Shown& s) { return s.text.rfind("Save changes to ", 0) == 0; });
    EXPECT_TRUE(shown.empty()) << shown.front().text;
    ASSERT_EQ(studio.Pane(2).toStdString(), "Models: 1");
    struct TurnRow {
        const char* name;
        std::vector<const char*> fields;
        std::vector<int> windows;
    };
    const TurnRow turns[] = {
        {"turn about Z", {"0", "0", "0", "0", "0", "30"}, {61458}},
        {"turn about X", {"0", "0", "0", "15", "0", "0"}, {61458}},
        {"move", {"3", "0", "0", "0", "0", "0"}, {}},
    };
    for (const TurnRow& row : turns) {
        SCOPED_TRACE(row.name);
        const std::vector<Shown> windows = Transform(studio, row.fields);
        EXPECT_EQ(Ids(windows), row.windows);
        if (!windows.empty())
            EXPECT_EQ(windows[0].text, "Can't rotate this model");
    }
    EXPECT_EQ(studio.Quit(), 0);
    ASSERT_GT(job, 0);

    // The job queue programs start the program on the job's tray; "-jobID"
    // takes the word after it wherever it stands. Closing the edited tray
    // without a build gives the job back for the next row. A queued job's
    // tray taken for editing stays out of the recent files; the same file
    // opened as a tray heads them.
    const std::string tray = studio.Data() + "/Trays/Tray1.vrntf";
    const std::string id = std::to_string(job);
    const std::string settings = dir + "/QrUserData.ini";
    auto recent = [&] {
        std::vector<std::string> files;
        for (const std::string& key : platform::profile::GetKeys(settings, "Recent File List"))
            files.push_back(
                platform::profile::GetString(settings, "Recent File List", key, "", 4096));
        return files;
    };
    struct EditRow {
        const char* name;
        std::vector<std::string> args;
        const char* build; // the Build element's text
        bool listed;       // the tray among the recent files after
    };
    const EditRow edits[] = {
        {"file first", {"-edit", tray, "-jobID", id}, "Return to JQ", false},
        {"number before the file", {"-edit", "-jobID", id, tray}, "Return to JQ", false},
        {"number first", {"-jobID", id, "-edit", tray}, "Return to JQ", false},
        {"no number", {"-edit", tray, "-jobID"}, "Build", true},
    };
    for (const EditRow& row : edits) {
        SCOPED_TRACE(row.name);
        // The recent files as a run that never opened the tray left them.
        ASSERT_TRUE(platform::profile::EditFile(settings, [](std::string& text) {
            for (int n = 1; n <= 16; ++n)
                platform::profile::RemoveValue(text, "Recent File List",
                                               "File" + std::to_string(n));
            return true;
        }));
        ASSERT_TRUE(studio.Start(row.args));
        EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s))
            << studio.Pane(2).toStdString();
        EXPECT_EQ(studio.BuildText().toStdString(), row.build);
        EXPECT_EQ(studio.Quit(), 0);
        const std::vector<std::string> files = recent();
        EXPECT_EQ(std::count(files.begin(), files.end(), tray), row.listed ? 1 : 0)
            << ::testing::PrintToString(files);
    }
}

// --- a tray without a file of its own ---

// The named controls of the modal window open now and their values.
std::map<std::string, std::string> Controls(Studio& studio) {
    std::map<std::string, std::string> out;
    for (const QString& row : studio.Call(kDriver, "DialogControls").Value().toStringList()) {
        const QStringList parts = row.split('\t');
        if (parts.size() == 3)
            out[parts[0].toStdString()] = parts[1].toStdString();
    }
    return out;
}

// The tray files in a folder.
std::set<std::string> Trays(const std::string& folder) {
    std::set<std::string> trays;
    for (const std::string& name : Names(folder))
        if (fs::path(name).extension() == ".vrntf")
            trays.insert(name);
    return trays;
}

// A new tray, and a model opened as a tray, have no file until the user
// names one: nothing is written at open (a tray the user saved beside the
// model stays as it was), Build asks no overwrite question but has the user
// name the file in the save dialog (the data folder's "Trays", or the
// model's folder, offered); cancelled, nothing is built or written.
TEST(StudioTrayKeepingTest, ATrayWithoutAFileIsNamedByTheUserAtBuild) {
    const std::string dir = TempDir("vxkeepunnamed");
    // Port 1 answers nobody: the jobs wait in the queue.
    Studio studio(dir, 1);
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    trayfiles::BoxStl(dir + "/block.stl", 10, 8, 2);
    trayfiles::TrayFile(dir + "/block.vrntf", "block.stl");
    const std::string saved = Md5(dir + "/block.vrntf");
    ASSERT_FALSE(saved.empty());

    struct Row {
        const char* name;
        std::vector<std::string> args; // the program's command line
        std::string offered;           // the file the save dialog offers
        std::string chosen;            // the name the user gives
    };
    const Row rows[] = {
        {"new tray", {}, studio.Data() + "/Trays/Tray1.vrntf", dir + "/named.vrntf"},
        {"model opened", {dir + "/block.stl"}, dir + "/block.vrntf", dir + "/chosen.vrntf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::set<std::string> traysBefore = Trays(dir);
        std::vector<Shown> shown;
        ASSERT_TRUE(studio.Start(row.args));
        if (row.args.empty())
            ASSERT_EQ(studio
                          .Drive("InsertFiles",
                                 {QStringList{QString::fromStdString(dir + "/block.stl")}, 1}, Yes,
                                 &shown)
                          .Value()
                          .toInt(),
                      1);
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s))
            << studio.Pane(2).toStdString();
        EXPECT_TRUE(studio.Call(kDriver, "PendingDialog").Value(3).toStringList().isEmpty())
            << "no question at open";
        EXPECT_EQ(Trays(dir), traysBefore) << "nothing written at open";
        EXPECT_FALSE(fs::exists(studio.Data() + "/Trays/Tray1.vrntf"));

        // Build twice: the save dialog cancelled, then the tray named.
        for (const bool name : {false, true}) {
            SCOPED_TRACE(name ? "named" : "cancelled");
            shown.clear();
            studio.Command(40100);
            // Every other window answered Yes until the save dialog shows.
            Answer dialog;
            ASSERT_TRUE(WaitFor(
                [&] {
                    const Answer p = studio.Call(kDriver, "PendingDialog");
                    if (p.Value(3).toStringList().isEmpty())
                        return false;
                    if (p.Value(1).toString() == "Save As") {
                        dialog = p;
                        return true;
                    }
                    if (auto s = studio.AnswerPending(Yes))
                        shown.push_back(*s);
                    return false;
                },
                300s))
                << studio.Pane(0).toStdString();
            EXPECT_FALSE(Has(shown, 110)) << "nothing to overwrite";
            std::map<std::string, std::string> controls = Controls(studio);
            EXPECT_EQ(controls["fileNameEdit"], fs::path(row.offered).filename().string());
            EXPECT_EQ(fs::path(controls["lookInCombo"]), fs::path(row.offered).parent_path());
            if (!name) {
                EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {"Cancel"}).Value().toBool());
                EXPECT_TRUE(WaitFor(
                    [&] {
                        return studio.Call(kDriver, "PendingDialog")
                                   .Value(3)
                                   .toStringList()
                                   .isEmpty() &&
                               studio.Pane(2) == "Models: 1";
                    },
                    30s));
                EXPECT_FALSE(studio.Pane(0).startsWith("Job ")) << "nothing sent";
                EXPECT_EQ(Trays(dir), traysBefore) << "nothing written";
                EXPECT_FALSE(fs::exists(studio.Data() + "/Trays/Tray1.vrntf"));
                continue;
            }
            EXPECT_TRUE(studio
                            .Call(kDriver, "TypeInDialog",
                                  {QString::fromStdString("fileNameEdit=" + row.chosen)})
                            .Value()
                            .toBool());
            EXPECT_TRUE(studio.Call(kDriver, "AnswerDialog", {"Save"}).Value().toBool());
            ASSERT_TRUE(studio.AnswerUntil([&] { return studio.Pane(0).startsWith("Job "); }, Yes,
                                           &shown, 300s))
                << studio.Pane(0).toStdString();
            EXPECT_FALSE(Has(shown, 110));
            // The job is the named tray's; its window closed.
            EXPECT_TRUE(fs::exists(row.chosen));
            EXPECT_TRUE(WaitFor([&] { return studio.Pane(2).isEmpty(); }, 30s))
                << studio.Pane(2).toStdString();
        }
        EXPECT_EQ(Md5(dir + "/block.vrntf"), saved) << "the user's tray is unchanged";
        EXPECT_FALSE(fs::exists(studio.Data() + "/Trays/Tray1.vrntf"));
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// --- the engine's estimated tray follows a deleted model ---

// A tray of three blocks in a row (x of each), written as the program saves
// trays.
void RowTray(const std::string& path, const std::vector<std::pair<std::string, int>>& models) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n"
      << "Att2 V01.00 Id 2 Parent 1 Size 3\r\nCategory Resin Type\r\nName Color\r\nValue "
         "FullCure720\r\n";
    int id = 3;
    for (const auto& [file, x] : models)
        f << "Extb V01.01 Id " << id++ << " Parent 1 Size 12\r\nFile " << file
          << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
             "Transform\r\n1 0 0 "
          << x << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n";
    f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
}

// Models deleted one after another from an estimated tray: each next
// estimate gives the figures of the tray as it stands, those that tray_tool
// estimates of the tray saved then (the engine keeps the estimated tray and
// follows each deletion; a deletion its preparation would not survive
// prepares it again).
TEST(StudioTrayKeepingTest, ModelsDeletedAfterAnEstimateLeaveTheSmallerTraysFigures) {
    const std::string dir = TempDir("vxkeepdelete");
    Studio studio(dir, 1);
    // A one-material station: the estimate is the tray's own type's.
    std::ofstream(dir + "/VxStudio.ini", std::ios::app) << "[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.StartServer());
    // The engine traces every tray it prepares with the station's machine
    // record ("Layer time scale: ..."): the preparations counted.
    const std::string trace = dir + "/trace.txt";
    ASSERT_TRUE(studio.StartTraced(trace));
    const auto preparations = [&] {
        std::ifstream in(trace);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("Layer time scale:") != std::string::npos;
        return n;
    };
    trayfiles::BoxStl(dir + "/left.stl", 10, 10, 10);
    trayfiles::BoxStl(dir + "/middle.stl", 6, 6, 4);
    trayfiles::BoxStl(dir + "/right.stl", 12, 8, 6);
    const std::string tray = dir + "/row.vrntf";
    RowTray(tray, {{"left.stl", 20}, {"middle.stl", 40}, {"right.stl", 60}});
    std::vector<Shown> shown;
    ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, Yes, &shown)
                    .Value()
                    .toBool());
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 3"; }, 60s));

    // The figures of an estimate as the status line shows them ("Build
    // time H:MM  Model X g  Support Y g"), and tray_tool's of the tray as it
    // was estimated.
    struct Figures {
        int minutes = -1;
        double model = -1;
    };
    const auto toolEstimate = [&](const std::string& file) {
        Figures f;
        ChildProcess process({TRAY_TOOL_PROGRAM, "estimate", file, "--data", studio.Data(), "--ini",
                              dir, "--session"});
        for (const std::string& l : process.ReadAll(120s)) {
            if (l.rfind("time_s=", 0) == 0)
                f.minutes = (std::atoi(l.c_str() + 7) + 59) / 60;
            if (l.rfind("model_g=", 0) == 0)
                f.model = std::atof(l.c_str() + 8);
        }
        EXPECT_EQ(process.Wait(30s), 0);
        return f;
    };
    int saves = 0;
    std::string saved;
    const auto estimate = [&](const QString& before, Figures& tool) {
        studio.Command(40275);
        EXPECT_TRUE(studio.AnswerUntil(
            [&] {
                const QString pane = studio.Pane(0);
                return pane.startsWith("Build time ") && pane != before;
            },
            Yes, &shown, 300s))
            << studio.Pane(0).toStdString();
        const QStringList words = studio.Pane(0).split(' ', Qt::SkipEmptyParts);
        Figures shownFigures;
        if (words.size() >= 5) {
            const QStringList hm = words[2].split(':');
            shownFigures.minutes = hm.value(0).toInt() * 60 + hm.value(1).toInt();
            shownFigures.model = words[4].toDouble();
        }
        // The tray as the engine estimated it, as the user saves it now
        // (under a name of its own for tray_tool; the engine keeps its
        // tray).
        saved = dir + "/saved" + std::to_string(++saves) + ".vrntf";
        EXPECT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}, Yes, &shown)
                        .Value()
                        .toBool());
        tool = toolEstimate(saved);
        return shownFigures;
    };
    Figures tool;
    const Figures whole = estimate({}, tool);
    EXPECT_EQ(whole.minutes, tool.minutes);
    EXPECT_NEAR(whole.model, tool.model, 0.11);
    QString before = studio.Pane(0);
    double last = whole.model;
    // The middle block lies inside the box the others fill: the engine keeps
    // the other two as it prepared them and estimates them without preparing
    // them again. The left block makes the box narrower: the tray is
    // prepared again.
    EXPECT_EQ(preparations(), 1);
    for (const char* name : {"middle", "left"}) {
        SCOPED_TRACE(name);
        const bool kept = std::string(name) == "middle";
        QList<int> rows;
        const QStringList items = studio.Call(kDriver, "SceneTreeItems").Value().toStringList();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].split('\t').value(1).toStdString() == name)
                rows << i;
        ASSERT_EQ(rows.size(), 1) << items.join("\n").toStdString();
        ASSERT_TRUE(
            studio.Call(kDriver, "SelectTreeRows", {QVariant::fromValue(rows)}).Value().toBool());
        studio.Command(40472);
        const int models = std::string(name) == "middle" ? 2 : 1;
        ASSERT_TRUE(WaitFor(
            [&] { return studio.Pane(2).toStdString() == "Models: " + std::to_string(models); },
            30s))
            << studio.Pane(2).toStdString();
        const Figures figures = estimate(before, tool);
        EXPECT_EQ(preparations(), kept ? 1 : 2);
        EXPECT_EQ(figures.minutes, tool.minutes);
        // (Either's one decimal of grams may round the other way.)
        EXPECT_NEAR(figures.model, tool.model, 0.11);
        EXPECT_LT(figures.model, last);
        last = figures.model;
        before = studio.Pane(0);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// What the user saves, and what the engine reads (the tray saved before a
// placement), does not depend on what is selected: the selection shows
// itself with frames and colours that only the views draw. The tray of six
// inserted models saved with all of them selected (as the insert leaves
// them), with none, with one and after Select All is one file byte for
// byte; the tray an automatic placement leaves (the engine's reading
// written back), once saved, is the same whether the models were selected
// or not when it started, and differs from the tray before it (the models
// moved).
TEST(StudioTrayKeepingTest, ASavedTrayIsTheSameWhateverIsSelected) {
    Studio studio(TempDir("vxkeepselect"));
    ASSERT_TRUE(studio.BusUp());
    const std::string dir = studio.Dir();
    trayfiles::BoxStl(dir + "/block.stl", 10, 8, 4);
    trayfiles::BoxStl(dir + "/tall.stl", 6, 6, 12);
    ASSERT_TRUE(studio.Start());
    std::vector<Shown> shown;
    ASSERT_EQ(studio
                  .Drive("InsertFiles",
                         {QStringList{QString::fromStdString(dir + "/block.stl"),
                                      QString::fromStdString(dir + "/tall.stl")},
                          3},
                         Yes, &shown)
                  .Value()
                  .toInt(),
              6);
    // The scene tree's rows of models (a file's title) and how many rows
    // are selected.
    const auto treeRows = [&] {
        return studio.Call(kDriver, "SceneTreeItems").Value().toStringList();
    };
    const auto selectedRows = [&] {
        int n = 0;
        for (const QString& row : treeRows())
            n += row.endsWith('S');
        return n;
    };
    const auto modelRows = [&] {
        QList<int> rows;
        const QStringList items = treeRows();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].split('\t').value(1).startsWith("block") ||
                items[i].split('\t').value(1).startsWith("tall"))
                rows << i;
        return rows;
    };
    const auto selectRows = [&](const QList<int>& rows) {
        return studio.Call(kDriver, "SelectTreeRows", {QVariant::fromValue(rows)}).Value().toBool();
    };
    ASSERT_EQ(modelRows().size(), 6) << treeRows().join("\n").toStdString();
    const std::string tray = dir + "/selection.vrntf";
    const auto save = [&] {
        EXPECT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(tray)}, Yes, &shown)
                        .Value()
                        .toBool());
        return FileText(tray);
    };
    ASSERT_EQ(selectedRows(), 6);
    const std::string inserted = save();
    ASSERT_FALSE(inserted.empty());
    EXPECT_EQ(inserted.find("Draw Select"), std::string::npos);

    struct Row {
        const char* name;
        std::function<bool()> select;
        int selected; // rows of the tree selected afterwards
    };
    const Row rows[] = {
        {"none selected", [&] { return selectRows({}); }, 0},
        {"one selected", [&] { return selectRows({modelRows().front()}); }, 1},
        {"Select All", [&] { return studio.Command(57642).error.isEmpty(); }, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.select());
        EXPECT_TRUE(WaitFor([&] { return selectedRows() == row.selected; }, 10s));
        // (Compared whole: a difference would print two trays.)
        EXPECT_TRUE(save() == inserted);
    }

    EXPECT_EQ(studio.Quit(), 0);

    // The placement from the saved tray, opened in a program of its own
    // each time (a drawing names its model by an identifier that counts the
    // trays opened).
    std::vector<std::string> placed;
    for (const Row& row : {rows[2], rows[0]}) {
        SCOPED_TRACE(std::string("placed with ") + row.name);
        std::ofstream(tray, std::ios::binary | std::ios::trunc) << inserted;
        ASSERT_TRUE(studio.Start());
        ASSERT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}, Yes, &shown)
                        .Value()
                        .toBool());
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 6"; }, 60s));
        ASSERT_TRUE(row.select());
        ASSERT_TRUE(WaitFor([&] { return selectedRows() == row.selected; }, 10s))
            << treeRows().join("\n").toStdString();
        studio.Command(40252);
        ASSERT_TRUE(studio.AnswerUntil([&] { return studio.Pane(0) == "Placeement succeeded"; },
                                       Yes, &shown, 300s))
            << studio.Pane(0).toStdString();
        EXPECT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(tray)}, Yes, &shown)
                        .Value()
                        .toBool());
        placed.push_back(FileText(tray));
        EXPECT_EQ(placed.back().find("Draw Select"), std::string::npos);
        EXPECT_EQ(studio.Quit(), 0);
    }
    EXPECT_TRUE(placed[0] == placed[1]);
    EXPECT_TRUE(placed[0] != inserted);
}

} // namespace studio_tray_keeping_test
