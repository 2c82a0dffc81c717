// The server core on fresh data folders: recovery rules, job numbers,
// history, deleting and unpacking jobs, editing across restarts, restricted
// mode and the dispatcher's messages.
#include "TestApp.h"
#include "JobDispatcher.h"

#include "LinkBridge.h"
#include "jq/JobStates.h"
#include "jq/QueueFile.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"
#include "platform/Profile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <unistd.h>

namespace test_app_test {

namespace {

namespace fs = std::filesystem;
using namespace jq;

class RecordingLog : public IServerLog {
public:
    void WriteLogStr(const std::string& line, int) override { lines.push_back(line); }
    bool Has(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Unpacks by writing a tray file into the folder; refuses packs named "bad".
class FakeScene : public ISceneFiles {
public:
    bool UnPackModel(const std::string& pack, const std::string& folder,
                     std::string& trayPath) override {
        if (pack.find("bad") != std::string::npos || !fs::exists(pack))
            return false;
        trayPath = folder + "/tray.vrntf";
        std::ofstream(trayPath) << "tray";
        return true;
    }
    bool OpenDocument(const std::string& path) override {
        opened = path;
        return props.count("Estimations/Building Time") > 0;
    }
    bool GetSceneProp(const std::string& section, const std::string& key,
                      std::string& value) override {
        auto it = props.find(section + "/" + key);
        if (it == props.end())
            return false;
        value = it->second;
        return true;
    }
    void CloseDocument() override {}
    bool PackTray(const std::string& tray, const std::string& pack) override {
        ++packs;
        std::ofstream(pack) << "packed " << tray;
        return fs::exists(tray);
    }
    bool ConvertBmpToJpg(const std::string& bmp, const std::string& jpg) override {
        ++conversions;
        std::ofstream(jpg) << "jpeg of " << bmp;
        return true;
    }
    std::map<std::string, std::string> props;
    std::string opened;
    int packs = 0;
    int conversions = 0;
};

class TestAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/varnojqtestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        fs::create_directories(m_Dir + "/Config");
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    std::unique_ptr<CTestApp> MakeApp(bool start = true,
                                      std::shared_ptr<IBuildEngine> engine = nullptr) {
        m_pLog = std::make_shared<RecordingLog>();
        m_pScene = std::make_shared<FakeScene>();
        ServerServices s = NeutralServices();
        s.log = m_pLog;
        s.scene = m_pScene;
        if (engine)
            s.engine = std::move(engine);
        auto app = std::make_unique<CTestApp>(ServerSettings::Read(m_Dir, m_Dir), s,
                                              [this] { return m_tNow; });
        std::string error;
        if (start) {
            EXPECT_TRUE(app->Start(&error)) << error;
        }
        return app;
    }
    static std::unique_ptr<myel> Job(const std::string& title, int state = kStateWaiting) {
        auto j = std::make_unique<myel>();
        j->sTitle = title;
        j->iState = state;
        j->iTime = 60; // no scene figures to read
        return j;
    }
    std::string File(const std::string& name, const std::string& text = "x") {
        const std::string path = m_Dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
        return path;
    }

    std::string m_Dir;
    int64_t m_tNow = 1700000000;
    std::shared_ptr<RecordingLog> m_pLog;
    std::shared_ptr<FakeScene> m_pScene;
};

TEST_F(TestAppTest, RecoveryRepairsEachStateAsTheRulesSay) {
    const struct {
        int stored;
        int recovered;
    } rows[] = {{kStateBuilding, kStateStopped},      {kStatePaused, kStateStopped},
                {kStatePreprocessing, kStateStopped}, {kStateStopping, kStateStopped},
                {kStatePreviewing, kStateStopped},    {kStateEstimated, kStateStopped},
                {kStateError10, kStateStopped},       {kStateSpooling, kStateWaiting},
                {kStateUnpacking, kStateWaiting},     {kStateEditing, kStateEditing},
                {kStateCompleted, kStateCompleted},   {kStateStopped, kStateStopped},
                {kStateError, kStateError},           {kStateWaiting, kStateWaiting},
                {kStateOnSchedule, kStateOnSchedule}};
    platform::profile::WriteString(m_Dir + "/VxStudio.ini", "Recovery", "Last Slice", "321");
    {
        auto app = MakeApp();
        for (const auto& row : rows)
            app->InsertJob(Job(std::string("s").append(std::to_string(row.stored)), row.stored),
                           true, false);
        ASSERT_TRUE(app->SaveState());
    }
    m_tNow += 5000;
    auto app = MakeApp();
    ASSERT_EQ(app->Queue().GetCount(), std::size(rows));
    std::size_t i = 0;
    for (const auto& job : app->Queue().Items()) {
        EXPECT_EQ(job->iState, rows[i].recovered) << "stored " << rows[i].stored;
        if (rows[i].stored == kStateBuilding || rows[i].stored == kStatePaused) {
            EXPECT_EQ(job->iCurSlice, 321);
        }
        if (rows[i].stored == kStateEditing) {
            EXPECT_EQ(job->tStat1, m_tNow); // a fresh editing time-out
        }
        ++i;
    }
    EXPECT_EQ(app->ServerError(), "Jobs Queue was recovered after failure");
    ASSERT_TRUE(app->LastFinishedJob());
    EXPECT_EQ(app->LastFinishedJob()->sTitle, "s5");
    EXPECT_TRUE(m_pLog->Has("Recovering Jobs Queue..."));
}

TEST_F(TestAppTest, KeysSurviveRestartsAndNewNumbersNeverRepeat) {
    std::set<int> numbers;
    std::map<std::string, int> keys;
    for (int round = 0; round < 3; ++round) {
        auto app = MakeApp();
        for (const auto& job : app->Queue().Items())
            EXPECT_EQ(job->iStartNumber, keys[job->sTitle]) << job->sTitle;
        for (int i = 0; i < 5; ++i) {
            const std::string title = "r" + std::to_string(round) + "j" + std::to_string(i);
            const int n = app->InsertJob(Job(title), true, false);
            ASSERT_GT(n, 0);
            EXPECT_TRUE(numbers.insert(n).second) << n;
            keys[title] = n;
            // Two jobs queued in the same second get different numbers.
        }
        app->DeleteJob(keys["r" + std::to_string(round) + "j0"], false);
        ASSERT_TRUE(app->SaveState());
    }
    // A history job queued again keeps its key.
    auto app = MakeApp();
    const int key = keys["r1j1"];
    ASSERT_TRUE(app->DeleteJob(key, true));
    EXPECT_EQ(app->History().GetHead()->iStartNumber, key);
    app->ReprintJob(key);
    ASSERT_TRUE(app->Queue().GetJobFromId(key));
    EXPECT_EQ(app->Queue().GetJobFromId(key)->iState, kStateWaiting);
    EXPECT_TRUE(app->History().IsEmpty());
}

TEST_F(TestAppTest, RepeatedKeysInAnOlderFileGetFreshNumbers) {
    // Numbers taken from the second of queueing collided in older files.
    std::vector<myel> jobs(3);
    for (int i = 0; i < 3; ++i) {
        jobs[i].sTitle = "t" + std::to_string(i);
        jobs[i].iTime = 1;
        jobs[i].iStartNumber = jobs[i].iFirstNumber = 1700000000;
    }
    ASSERT_EQ(SaveQueue((m_Dir + "/state.cfg").c_str(), {&jobs[0], &jobs[1], &jobs[2]}, ""), 1);
    auto app = MakeApp();
    std::set<int> keys;
    for (const auto& job : app->Queue().Items()) {
        EXPECT_TRUE(keys.insert(job->iStartNumber).second);
        EXPECT_EQ(app->Queue().GetJobFromId(job->iStartNumber), job.get());
    }
    EXPECT_EQ(keys.size(), 3u);
}

// The server stopped after a job went to the history and before the queue
// was saved: the job is in both files. It is that job only when the record
// is the same one (key, title, package); an older file's job that merely
// shares the key stays queued beside the history's.
TEST_F(TestAppTest, AJobMovedToTheHistoryJustBeforeAStopIsNotQueuedAgain) {
    const struct Row {
        const char* name;
        bool samePackage;
    } rows[] = {{"the same job", true}, {"another job under that key", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir + "/Config");
        const std::string package = File("in/late.vrntf");
        int key = 0;
        {
            auto app = MakeApp();
            auto job = Job("late", kStatePreprocessing);
            job->sPkgFilePath = package;
            key = app->InsertJob(std::move(job), true, false);
            ASSERT_GT(key, 0);
            ASSERT_TRUE(app->SaveState());
        }
        const std::string state = m_Dir + "/state.cfg";
        fs::copy_file(state, m_Dir + "/state.before", fs::copy_options::overwrite_existing);
        {
            auto app = MakeApp();
            ASSERT_TRUE(app->DeleteJob(key, true));
        }
        fs::copy_file(m_Dir + "/state.before", state, fs::copy_options::overwrite_existing);
        if (!row.samePackage) {
            jq::LoadResult loaded = LoadQueue(state.c_str());
            ASSERT_TRUE(loaded.queue);
            myel other = *loaded.queue->GetJobFromId(key);
            other.sPkgFilePath = File("in/other.vrntf");
            ASSERT_EQ(SaveQueue(state.c_str(), {&other}, ""), 1);
        }
        for (int run = 0; run < 2; ++run) { // the second run reads what the first kept
            auto app = MakeApp();
            ASSERT_EQ(app->History().GetCount(), 1u);
            EXPECT_EQ(app->History().GetHead()->sTitle, "late");
            EXPECT_EQ(app->History().GetHead()->sPkgFilePath, package);
            if (row.samePackage) {
                EXPECT_EQ(app->History().GetHead()->iStartNumber, key);
                EXPECT_TRUE(app->Queue().IsEmpty());
            } else {
                ASSERT_EQ(app->Queue().GetCount(), 1u);
                EXPECT_EQ(app->Queue().GetHead()->sPkgFilePath, m_Dir + "/in/other.vrntf");
            }
        }
        EXPECT_TRUE(fs::exists(package));
    }
}

TEST_F(TestAppTest, DeletingToTheHistoryStopsTheJobAndKeepsTheHistoryLimit) {
    platform::profile::WriteString(m_Dir + "/VxStudio.ini", "JobManager", "Max History Size", "2");
    auto app = MakeApp();
    std::vector<int> n;
    std::vector<std::string> packages;
    for (int i = 0; i < 3; ++i) {
        auto job = Job("h" + std::to_string(i), i == 0 ? kStateBuilding : kStateWaiting);
        packages.push_back(File("in/h" + std::to_string(i) + ".vrntf"));
        job->sPkgFilePath = packages.back();
        n.push_back(app->InsertJob(std::move(job), true, false));
    }
    for (int k : n)
        ASSERT_TRUE(app->DeleteJob(k, true));
    ASSERT_EQ(app->History().GetCount(), 2u);
    EXPECT_EQ(app->History().GetHead()->sTitle, "h2"); // newest first
    EXPECT_FALSE(app->History().GetJobFromId(n[0]));
    EXPECT_FALSE(fs::exists(packages[0])); // the oldest went with its files
    EXPECT_TRUE(fs::exists(packages[1]));
    EXPECT_TRUE(app->Queue().IsEmpty());

    auto again = MakeApp(); // the history file holds the two
    ASSERT_EQ(again->History().GetCount(), 2u);
    EXPECT_EQ(again->History().GetAt(1)->sTitle, "h1");
    EXPECT_EQ(again->History().GetJobFromId(n[1])->iState, kStateWaiting);
    ASSERT_TRUE(again->DeleteHistoryJob(n[1]));
    EXPECT_FALSE(fs::exists(packages[1]));
}

TEST_F(TestAppTest, DeletingAJobRemovesOnlyWhatBelongsToIt) {
    const std::string operatorDir = m_Dir + "/operator";
    const std::string own = File("operator/own.vrntf");
    const struct {
        const char* name;
        uint8_t flags;
        std::string package;
        std::string second;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    } rows[] = {
        {"plain job", 0, File("in/a.vrntf"), "", {m_Dir + "/in/a.vrntf"}, {}},
        {"kept package",
         kFlagKeepPackage,
         File("in/b.vrntf"),
         File("in/b.vrnzf"),
         {m_Dir + "/in/b.vrnzf"},
         {m_Dir + "/in/b.vrntf"}},
        {"own folder",
         kFlagOwnFolder,
         File("Jobs/jqn1/tray.vrntf"),
         "",
         {m_Dir + "/Jobs/jqn1"},
         {}},
        {"operator's folder", kFlagOwnFolder | kFlagKeepPackage, own, "", {}, {own, operatorDir}},
    };
    auto app = MakeApp();
    for (const auto& row : rows) {
        auto job = Job(row.name);
        job->bFlags = row.flags;
        job->sPkgFilePath = row.package;
        job->sSecondPath = row.second;
        const int n = app->InsertJob(std::move(job), true, false);
        ASSERT_TRUE(app->DeleteJob(n, false)) << row.name;
        for (const auto& p : row.gone)
            EXPECT_FALSE(fs::exists(p)) << row.name << ": " << p;
        for (const auto& p : row.kept)
            EXPECT_TRUE(fs::exists(p)) << row.name << ": " << p;
    }
}

TEST_F(TestAppTest, UnpackingMovesAPackedJobIntoAFolderOfItsOwn) {
    const struct {
        const char* name;
        uint8_t flags;
        bool packKept;
        uint8_t flagsAfter;
    } rows[] = {
        {"packed", kFlagPacked, false, kFlagOwnFolder},
        {"packed, kept", kFlagPacked | kFlagKeepPackage, true, kFlagOwnFolder | kFlagKeepPackage},
        {"edited over the link", kFlagPacked | kFlagKeepPackage | kFlagEditedByLink, false,
         kFlagOwnFolder},
    };
    auto app = MakeApp();
    for (const auto& row : rows) {
        myel job;
        job.bFlags = row.flags;
        job.iState = kStateWaiting;
        job.sPkgFilePath = File(std::string("in/") + row.name + ".vrnzf");
        const std::string pack = job.sPkgFilePath;
        ASSERT_TRUE(app->UnpackJob(job)) << row.name;
        EXPECT_EQ(job.bFlags, row.flagsAfter) << row.name;
        EXPECT_EQ(job.sSecondPath, pack);
        EXPECT_EQ(fs::path(job.sPkgFilePath).parent_path().parent_path(),
                  fs::path(m_Dir + "/Jobs"));
        EXPECT_TRUE(fs::exists(job.sPkgFilePath));
        EXPECT_EQ(fs::exists(pack), row.packKept) << row.name;
        EXPECT_EQ(job.iState, kStateWaiting);
    }
    myel bad;
    bad.bFlags = kFlagPacked;
    bad.sPkgFilePath = File("in/bad.vrnzf");
    EXPECT_FALSE(app->UnpackJob(bad));
    EXPECT_EQ(bad.iState, kStateUnpacking);
    EXPECT_TRUE(fs::exists(bad.sPkgFilePath)); // nothing of a job is lost on a failed unpack
    myel editing;
    editing.iState = kStateEditing;
    editing.bFlags = kFlagPacked;
    EXPECT_FALSE(app->UnpackJob(editing));
}

TEST_F(TestAppTest, APictureOfAJobThatCannotBeUnpackedLeavesTheJobAsItWas) {
    auto app = MakeApp();
    auto job = Job("broken");
    job->bFlags = kFlagPacked;
    job->sPkgFilePath = File("in/bad.vrnzf");
    const int n = app->InsertJob(std::move(job), true, false);
    ASSERT_TRUE(app->Queue().GetJobFromId(n));
    const int before = app->Queue().GetJobFromId(n)->iState;
    std::string path;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(app->GetPreviewImageOfJob(n, path, false));
        EXPECT_TRUE(path.empty());
        EXPECT_EQ(app->Queue().GetJobFromId(n)->iState, before) << attempt;
        EXPECT_TRUE(app->Queue().GetJobFromId(n)->bFlags & kFlagPacked);
        EXPECT_TRUE(fs::exists(m_Dir + "/in/bad.vrnzf"));
    }
}

// A client takes a job for editing: a packed job is unpacked and its tray
// handed out; the saved state is the state it had; a job already taken or
// whose package is damaged is not taken.
TEST_F(TestAppTest, TakingAJobForEditingUnpacksItOnce) {
    auto app = MakeApp();
    auto job = Job("packed", kStateStopped);
    job->bFlags = kFlagPacked;
    job->sPkgFilePath = File("in/packed.vrnzf");
    const int n = app->InsertJob(std::move(job), true, false);
    auto broken = Job("broken", kStateStopped);
    broken->bFlags = kFlagPacked;
    broken->sPkgFilePath = File("in/bad.vrnzf");
    const int b = app->InsertJob(std::move(broken), true, false);
    app->SetJobState(n, kStateStopped);
    app->SetJobState(b, kStateStopped);

    const std::string tray = app->TakeJobForEditing(n);
    ASSERT_FALSE(tray.empty());
    EXPECT_EQ(fs::path(tray).filename(), "tray.vrntf");
    EXPECT_TRUE(fs::exists(tray));
    const myel* taken = app->Queue().GetJobFromId(n);
    EXPECT_EQ(taken->iState, kStateEditing);
    EXPECT_EQ(taken->iSavedState, kStateStopped);
    EXPECT_EQ(app->TakeJobForEditing(n), "");
    EXPECT_EQ(app->Queue().GetJobFromId(n)->iSavedState, kStateStopped);

    EXPECT_EQ(app->TakeJobForEditing(b), "");
    EXPECT_EQ(app->Queue().GetJobFromId(b)->iState, kStateStopped);
    EXPECT_TRUE(fs::exists(m_Dir + "/in/bad.vrnzf"));
    EXPECT_EQ(app->TakeJobForEditing(999999), "");
}

// A discarded edit gives back a state the run loop can act on: a job caught
// on its way to the printer (nothing runs it once the edit begins) waits
// again, or holds the queue as stopped when layers of it were printed.
TEST_F(TestAppTest, ADiscardedEditNeverLeavesAJobPreparingOrBuilding) {
    const struct {
        int state, slice, back;
    } rows[] = {
        {kStateWaiting, 0, kStateWaiting},       {kStateStopped, 7, kStateStopped},
        {kStateOnSchedule, 0, kStateOnSchedule}, {kStateError, 0, kStateError},
        {kStatePreprocessing, 0, kStateWaiting}, {kStateSpooling, 0, kStateWaiting},
        {kStateBuilding, 5, kStateStopped},      {kStatePaused, 5, kStateStopped},
    };
    auto app = MakeApp();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        auto job = Job("edited", row.state);
        job->iCurSlice = row.slice;
        const int n = app->InsertJob(std::move(job), true, false);
        app->SetJobState(n, row.state);
        app->StartEditing(n);
        ASSERT_EQ(app->QueueJobState(n), kStateEditing);
        ASSERT_TRUE(app->SetJobState(n, -1));
        EXPECT_EQ(app->QueueJobState(n), row.back);
    }
}

TEST_F(TestAppTest, DiscardingAnEditAfterARestartRestoresTheSavedState) {
    int n = 0;
    {
        auto app = MakeApp();
        n = app->InsertJob(Job("edit me", kStateStopped), true, false);
        app->StartEditing(n);
        EXPECT_EQ(app->QueueJobState(n), kStateEditing);
    }
    auto app = MakeApp();
    ASSERT_EQ(app->QueueJobState(n), kStateEditing);
    ASSERT_TRUE(app->SetJobState(n, -1));
    EXPECT_EQ(app->QueueJobState(n), kStateStopped);
    EXPECT_EQ(app->QueueJobState(424242), kStateDeletedRunning);

    // Without a saved state (an older file) the job goes back to Waiting.
    fs::remove(m_Dir + "/editstate.cfg");
    app->StartEditing(n);
    app.reset();
    fs::remove(m_Dir + "/editstate.cfg");
    auto later = MakeApp();
    ASSERT_TRUE(later->SetJobState(n, -1));
    EXPECT_EQ(later->QueueJobState(n), kStateWaiting);
}

TEST_F(TestAppTest, EditsTimeOutAndConfirmationsRenumber) {
    auto app = MakeApp();
    const int a = app->InsertJob(Job("a"), true, false);
    const int b = app->InsertJob(Job("b"), true, false);
    app->StartEditing(a);
    app->StartEditing(b);
    m_tNow += 30;
    app->KeepEditAlive(b);
    m_tNow += 40; // a: 70 s without a sign of life, b: 40 s
    app->CheckEditingTimeout();
    EXPECT_EQ(app->QueueJobState(a), kStateError);
    EXPECT_EQ(app->QueueJobState(b), kStateEditing);

    auto edited = std::make_unique<CJobInfo>();
    edited->sTitle = "renamed";
    edited->sPkgFilePath = m_Dir + "/missing.vrntf";
    app->ConfirmEdit(b, std::move(edited)); // the package is missing: nothing changes
    EXPECT_EQ(app->QueueJobState(b), kStateEditing);
    edited = std::make_unique<CJobInfo>();
    edited->sPkgFilePath = File("in/edited.vrntf");
    edited->iNumSlices = 77;
    app->ConfirmEdit(b, std::move(edited));
    EXPECT_EQ(app->QueueJobState(b), kStateDeletedRunning); // a new key
    const myel* job = app->Queue().GetTail();
    EXPECT_EQ(job->sTitle, "b");
    EXPECT_EQ(job->iNumSlices, 77);
    EXPECT_EQ(job->iState, kStateWaiting);
    EXPECT_NE(job->iStartNumber, b);
    EXPECT_EQ(job->iJobNumber, job->iStartNumber);
    EXPECT_EQ(job->iFirstNumber, job->iStartNumber);
}

// "Editing Timeout" of the server's settings: seconds an edit may go without
// a sign of life; 0 or less switches the time-out off.
TEST_F(TestAppTest, TheEditingTimeOutFollowsItsSettingAndZeroSwitchesItOff) {
    const struct {
        const char* setting; // the ini line, or "" for none
        int64_t quietFor;    // seconds without a sign of life
        bool cancelled;
    } rows[] = {
        {"", 60, false},
        {"", 61, true},
        {"Editing Timeout=20\r\n", 21, true},
        {"Editing Timeout=20\r\n", 20, false},
        {"Editing Timeout=0\r\n", 1, false},
        {"Editing Timeout=0\r\n", 86400, false},
        {"Editing Timeout=-5\r\n", 86400, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.setting) + " " + std::to_string(row.quietFor));
        TearDown();
        SetUp();
        std::ofstream(m_Dir + "/VxStudio.ini") << "[JobManager]\r\n" << row.setting;
        auto app = MakeApp();
        const int key = app->InsertJob(Job("edited"), true, false);
        app->StartEditing(key);
        m_tNow += row.quietFor;
        app->JobManagerRunLoop(-1, -1);
        EXPECT_EQ(app->QueueJobState(key), row.cancelled ? kStateError : kStateEditing);
        EXPECT_EQ(m_pLog->Has("Editing of Job edited - with ID# " + std::to_string(key) +
                              " cancelled because of timeout"),
                  row.cancelled);
    }
}

TEST_F(TestAppTest, ScenePropertiesFillAJobWithoutABuildTime) {
    auto app = MakeApp();
    m_pScene->props = {
        {"Resin Type/Support", "Tintora705"},     {"Resin Type/Color", "VeroClear"},
        {"Resin Type/Resin2", "VeroBlack"},       {"Job Properties/Job Type", "3"},
        {"Estimations/Model Consumtion", "12.5"}, {"Estimations/Support Consumtion", "2"},
        {"Estimations/Building Time", "5400"}};
    auto job = Job("scene");
    job->iTime = 0;
    job->sPkgFilePath = "/trays/t.vrntf";
    const int n = app->InsertJob(std::move(job), true, false);
    const myel* got = app->Queue().GetJobFromId(n);
    EXPECT_EQ(m_pScene->opened, "/trays/t.vrntf");
    EXPECT_EQ(got->sResin, "VeroClear, VeroBlack");
    EXPECT_EQ(got->sSupport, "Tintora705");
    EXPECT_EQ(got->iMode, 3);
    EXPECT_FLOAT_EQ(got->afModelCmptn[0], 12500.0f);
    EXPECT_FLOAT_EQ(got->afModelCmptn[1], 0.0f);
    EXPECT_FLOAT_EQ(got->fSpprtCmptn, 2000.0f);
    EXPECT_EQ(got->iTime, 5400);
}

// The station's answer to which mode a tray naming a job type is built in:
// the station prints high quality and high speed, high speed by its own
// configuration; the automatic type stays itself.
class StationModes : public IBuildEngine {
public:
    bool Available() override { return false; }
    bool InBuild() override { return false; }
    int GetStatus() override { return 9; }
    std::string GetError() override { return ""; }
    int GetNumOfSlices() override { return 0; }
    float GetTrayHeight() override { return 0.0f; }
    int GetJobType() override { return 0; }
    int GetTimeTillSlice(int) override { return 0; }
    bool OpenDocumentFile(const std::string&, const std::string&) override { return false; }
    bool Build(const std::string&, int, const std::string&) override { return false; }
    bool Continue(int, const std::string&, int, int, int, const std::string&) override {
        return false;
    }
    void Stop() override {}
    void Pause() override {}
    void CancelJob() override {}
    int StationJobType(int named) override {
        asked.push_back(named);
        return named == 255 ? 1 : named == 5 ? 5 : named > 1 ? 0 : named;
    }
    std::vector<int> asked;
};

// A queued job without figures shows from its arrival the mode its build
// takes: the tray's, or the station's for a tray that names none or a mode
// the station does not print, whatever the sender said; a job that has been
// built keeps the mode it was built in, and a tray that cannot be read
// leaves the sender's.
TEST_F(TestAppTest, AJobWithoutFiguresShowsTheModeItsBuildTakes) {
    const struct Row {
        const char* name;
        const char* named; // the tray's job type; null: none
        int state;
        bool readable;
        int sent;
        int shown;
    } rows[] = {
        {"names high quality", "0", kStateSpooling, true, 1, 0},
        {"names high speed", "1", kStateWaiting, true, 0, 1},
        {"names none", nullptr, kStateSpooling, true, 0, 1},
        {"names draft", "4", kStateOnSchedule, true, 1, 0},
        {"names the automatic type", "5", kStateSpooling, true, 0, 5},
        {"stopped part way", nullptr, kStateStopped, true, 0, 0},
        {"completed", "4", kStateCompleted, true, 0, 4},
        {"unreadable", "1", kStateSpooling, false, 3, 3},
    };
    auto engine = std::make_shared<StationModes>();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto app = MakeApp(true, engine);
        // The fake scene opens a tray that holds a build time.
        if (row.readable)
            m_pScene->props = {{"Estimations/Building Time", "600"}};
        if (row.named)
            m_pScene->props["Job Properties/Job Type"] = row.named;
        auto job = Job("arrived", row.state);
        job->iTime = 0;
        job->iMode = uint8_t(row.sent);
        job->sPkgFilePath = "/trays/t.vrntf";
        const int n = app->InsertJob(std::move(job), true, false);
        ASSERT_GT(n, 0);
        EXPECT_EQ(app->Queue().GetJobFromId(n)->iMode, row.shown);
    }
    // Into the history a job keeps the mode it was built in.
    engine->asked.clear();
    auto app = MakeApp(true, engine);
    m_pScene->props = {{"Estimations/Building Time", "600"}};
    auto job = Job("done", kStateCompleted);
    job->iTime = 0;
    job->iMode = 0;
    job->sPkgFilePath = "/trays/t.vrntf";
    const int n = app->InsertJob(std::move(job), false, false);
    EXPECT_EQ(app->History().GetJobFromId(n)->iMode, 0);
    EXPECT_TRUE(engine->asked.empty());
}

TEST_F(TestAppTest, RestrictedModeRefusesASecondJobAndKeepsOneOnRecovery) {
    {
        auto app = MakeApp();
        app->InsertJob(Job("one"), true, false);
        app->InsertJob(Job("two"), true, false);
        app->SaveState();
    }
    platform::profile::WriteString(m_Dir + "/VxStudio.ini", "JobManager", "Full", "0");
    auto app = MakeApp();
    ASSERT_EQ(app->Queue().GetCount(), 1u);
    EXPECT_TRUE(m_pLog->Has("Not queued in restricted mode"));
    auto job = Job("three");
    const std::string package = File("in/three.vrntf");
    job->sPkgFilePath = package;
    // Refused with its reason: the job it holds waits to be built.
    EXPECT_EQ(app->InsertJob(std::move(job), true, false), -CTestApp::kBuildingPrevious);
    EXPECT_FALSE(fs::exists(package));
}

TEST_F(TestAppTest, ADamagedStateFileFallsBackOnItsBackup) {
    {
        auto app = MakeApp();
        app->InsertJob(Job("kept"), true, false);
        app->SaveState();
        app->InsertJob(Job("later"), true, false);
        app->SaveState();
    }
    std::ofstream(m_Dir + "/state.cfg", std::ios::trunc) << "garbage";
    auto app = MakeApp();
    ASSERT_EQ(app->Queue().GetCount(), 1u);
    EXPECT_EQ(app->Queue().GetHead()->sTitle, "kept");
    EXPECT_TRUE(fs::exists(m_Dir + "/state.cfg.damaged"));
    EXPECT_TRUE(m_pLog->Has("damaged"));
}

std::string JobBytes(const CJobInfo& job) {
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    return std::string(ar.Bytes().begin(), ar.Bytes().end());
}

TEST_F(TestAppTest, DispatcherMessages) {
    auto app = MakeApp();
    CJobDispatcher d(*app);
    CJobInfo record;
    record.sTitle = "sent";
    record.iTime = 10;
    const int64_t n = d.Handle({jqmsg::kAddJob, 0, 0, JobBytes(record)});
    ASSERT_GT(n, 0);
    EXPECT_EQ(d.Handle({jqmsg::kAddJob, 0, 0, "\xFF\xFF\x02"}), -1);
    EXPECT_EQ(d.Handle({jqmsg::kJobState, n, 0, {}}), kStateSpooling);
    d.Handle({jqmsg::kSetJobState, n, kStateWaiting, {}});
    EXPECT_EQ(d.Handle({jqmsg::kJobState, n, 0, {}}), kStateWaiting);
    EXPECT_EQ(d.Handle({jqmsg::kJobState, 999999, 0, {}}), kStateDeletedRunning);

    std::vector<int64_t> keys{n};
    for (int i = 0; i < 3; ++i) {
        record.sTitle = "q" + std::to_string(i);
        keys.push_back(d.Handle({jqmsg::kAddJob, 0, 0, JobBytes(record)}));
    }
    auto order = [&] {
        std::string s;
        for (const auto& j : app->Queue().Items())
            s += j->sTitle + " ";
        return s;
    };
    EXPECT_EQ(order(), "sent q0 q1 q2 ");
    d.Handle({jqmsg::kJobCommand, keys[3], jqmsg::kCmdUp, {}});
    EXPECT_EQ(order(), "sent q0 q2 q1 ");
    d.Handle({jqmsg::kJobCommand, keys[1], jqmsg::kCmdToEnd, {}});
    EXPECT_EQ(order(), "sent q2 q1 q0 ");
    d.Handle({jqmsg::kJobCommand, keys[2], jqmsg::kCmdDown, {}});
    EXPECT_EQ(order(), "sent q2 q0 q1 ");
    // Up from row 1 and to the head replace the head: it goes to the history.
    d.Handle({jqmsg::kJobCommand, keys[3], jqmsg::kCmdUp, {}});
    EXPECT_EQ(order(), "q2 q0 q1 ");
    EXPECT_EQ(app->History().GetHead()->sTitle, "sent");
    // Restart of a history job queues it again, Waiting.
    d.Handle({jqmsg::kJobCommand, n, jqmsg::kCmdRestart, {}});
    EXPECT_EQ(order(), "q2 q0 q1 sent ");
    // A job being edited is not deleted; another one is, into the history.
    d.Handle({jqmsg::kStartEditing, keys[1], 0, {}});
    EXPECT_EQ(d.Handle({jqmsg::kDeleteJob, keys[1], 0, {}}), 0);
    d.Handle({jqmsg::kSetJobState, keys[2], kStateWaiting, {}});
    EXPECT_EQ(d.Handle({jqmsg::kDeleteJob, keys[2], 0, {}}), 1);
    EXPECT_EQ(order(), "q2 q0 sent ");
    // Deleting for the tray application: a queue job goes to the history
    // without a question, a history job leaves the history, an edited job stays.
    EXPECT_EQ(d.Handle({jqmsg::kDeleteForTray, keys[1], 0, {}}), 0);
    EXPECT_EQ(d.Handle({jqmsg::kDeleteForTray, n, 0, {}}), 1);
    EXPECT_EQ(order(), "q2 q0 ");
    ASSERT_TRUE(app->History().GetJobFromId(int(n)));
    EXPECT_EQ(d.Handle({jqmsg::kDeleteForTray, n, 0, {}}), 1);
    EXPECT_FALSE(app->History().GetJobFromId(int(n)));
    EXPECT_EQ(d.Handle({jqmsg::kDeleteForTray, 999999, 0, {}}), 0);

    // Everything the messages did is in the queue file.
    auto reloaded = MakeApp();
    std::string s;
    for (const auto& j : reloaded->Queue().Items())
        s += j->sTitle + " ";
    EXPECT_EQ(s, "q2 q0 ");
    // Connect forgets the last server error.
    app->SetServerError("Stopped by Error: no printer");
    d.Handle({jqmsg::kConnect, 0, 0, {}});
    EXPECT_EQ(app->ServerError(), "");
    d.Handle({jqmsg::kQuit, 0, 0, {}});
    EXPECT_TRUE(d.QuitRequested());
}

TEST_F(TestAppTest, TheUpdateListNamesTheSetupFiles) {
    auto app = MakeApp();
    EXPECT_FALSE(app->WriteSetupList()); // no Setup folder: no list
    File("Setup/setup.log");
    File("Setup/VxStudio-9.2.msi");
    File("Setup/DiretX/dxsetup.exe");
    File("Setup/Other/ignored.dat");
    ASSERT_TRUE(app->WriteSetupList());
    ASSERT_TRUE(app->WriteSetupList()); // the list of before is not listed itself
    std::ifstream in(m_Dir + "/Setup/Setup.lst", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // By hand: a new class tag (0xFFFF, schema 0, "CStringList"), then the
    // 16-bit count and each name with its one-byte length, in name order of
    // the folder's entries.
    std::vector<uint8_t> expected = {0xFF, 0xFF, 0, 0, 11, 0};
    for (char c : std::string("CStringList"))
        expected.push_back(uint8_t(c));
    expected.insert(expected.end(), {2, 0});
    for (const std::string name : {"dxsetup.exe", "VxStudio-9.2.msi"}) {
        expected.push_back(uint8_t(name.size()));
        expected.insert(expected.end(), name.begin(), name.end());
    }
    std::vector<std::string> names;
    platform::archive::ArchiveReader reader(bytes);
    platform::archive::ObjectTag tag;
    ASSERT_TRUE(reader.ReadObjectOf({"CStringList", 0}, tag, false)) << reader.Error();
    ASSERT_TRUE(reader.ReadStringArray(names));
    EXPECT_EQ(names, (std::vector<std::string>{"dxsetup.exe", "VxStudio-9.2.msi"}));
    EXPECT_EQ(bytes, expected);
}

TEST_F(TestAppTest, PreviewPicturesAndPackedCopiesOfJobs) {
    auto app = MakeApp();
    CJobDispatcher dispatcher(*app);
    auto box = std::make_shared<CReplyBox>();
    dispatcher.SetReplyBox(box);
    auto ask = [&](uint32_t id, int key, std::string& path) {
        const int64_t ticket = box->NewTicket();
        const int64_t found = dispatcher.Handle({id, key, 0, std::to_string(ticket)});
        path = box->Take(ticket);
        return found;
    };
    auto plain = Job("plain");
    plain->sPkgFilePath = File("Jobs/a/plain.vtf");
    const int a = app->InsertJob(std::move(plain), true, false);
    auto packed = Job("packed");
    packed->bFlags = kFlagPacked;
    packed->sPkgFilePath = File("Jobs/b.vrnzf");
    const int b = app->InsertJob(std::move(packed), true, false);
    std::string path;

    // No picture beside the package: none.
    EXPECT_EQ(ask(jqmsg::kPreviewPath, a, path), 0);
    EXPECT_EQ(path, "");
    // A bitmap beside it: the JPEG is made once, then found.
    File("Jobs/a/plain.bmp");
    EXPECT_EQ(ask(jqmsg::kPreviewPath, a, path), 1);
    EXPECT_EQ(path, m_Dir + "/Jobs/a/plain.jpg");
    EXPECT_EQ(ask(jqmsg::kPreviewPath, a, path), 1);
    EXPECT_EQ(m_pScene->conversions, 1);
    // A history job is found too.
    ASSERT_TRUE(app->DeleteJob(a, true));
    EXPECT_EQ(ask(jqmsg::kPreviewPath, a, path), 1);
    EXPECT_EQ(ask(jqmsg::kPreviewPath, 424242, path), 0);

    // The package of a packed job is the job's own file.
    EXPECT_EQ(ask(jqmsg::kPackagePath, b, path), 1);
    EXPECT_EQ(path, m_Dir + "/Jobs/b.vrnzf");
    // A tray job is packed once into a file of its own, then that file is given.
    auto tray = Job("tray");
    tray->sPkgFilePath = File("Jobs/c/tray.vtf");
    const int c = app->InsertJob(std::move(tray), true, false);
    EXPECT_EQ(ask(jqmsg::kPackagePath, c, path), 1);
    const std::string copy = path;
    EXPECT_TRUE(
        std::regex_match(fs::path(copy).filename().string(), std::regex("jqn[0-9A-F]{1,4}\\.vzf")))
        << copy;
    EXPECT_EQ(ask(jqmsg::kPackagePath, c, path), 1);
    EXPECT_EQ(path, copy);
    EXPECT_EQ(m_pScene->packs, 1);
    EXPECT_EQ(ask(jqmsg::kPackagePath, a, path), 0); // only queued jobs
    fs::remove(copy);
}

} // namespace

// A client's review request: the job's tray for the server's window, a
// packed job unpacked first; the job keeps its state, a job that cannot be
// shown gives no tray and is left as it was.
TEST_F(TestAppTest, AReviewHandsOutTheTrayOfAQueueOrHistoryJob) {
    auto app = MakeApp();
    auto packed = Job("packed", kStateCompleted);
    packed->bFlags = kFlagPacked | kFlagKeepPackage;
    packed->sPkgFilePath = File("in/packed.vrnzf");
    const int packedKey = app->InsertJob(std::move(packed), true, false);
    auto plain = Job("plain", kStateCompleted);
    plain->sPkgFilePath = File("in/plain.vtf");
    plain->iStartNumber = plain->iJobNumber = plain->iFirstNumber =
        4242; // a history job keeps its key
    app->InsertJob(std::move(plain), false, false);
    ASSERT_TRUE(app->History().GetHead());
    const int plainKey = app->History().GetHead()->iStartNumber;
    auto bad = Job("bad", kStateStopped);
    bad->bFlags = kFlagPacked;
    bad->sPkgFilePath = File("in/bad.vrnzf");
    const int badKey = app->InsertJob(std::move(bad), true, false);
    auto editing = Job("editing", kStateEditing);
    editing->sPkgFilePath = File("in/editing.vtf");
    const int editingKey = app->InsertJob(std::move(editing), true, false);
    auto gone = Job("gone", kStateWaiting);
    gone->sPkgFilePath = m_Dir + "/in/gone.vtf";
    const int goneKey = app->InsertJob(std::move(gone), true, false);
    ASSERT_GT(packedKey, 0);
    ASSERT_GT(plainKey, 0);

    const std::string tray = app->ReviewJob(packedKey);
    const myel* job = app->Queue().GetJobFromId(packedKey);
    ASSERT_TRUE(job);
    EXPECT_EQ(tray, job->sPkgFilePath);
    EXPECT_EQ(fs::path(tray).parent_path().parent_path(), fs::path(m_Dir + "/Jobs"));
    EXPECT_TRUE(fs::is_regular_file(tray));
    EXPECT_EQ(job->iState, kStateCompleted);
    EXPECT_FALSE(job->bFlags & kFlagPacked);
    // Kept in the queue file: the next look finds the tray unpacked.
    LoadResult loaded = LoadQueue((m_Dir + "/state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    EXPECT_EQ(loaded.queue->GetJobFromId(packedKey)->sPkgFilePath, tray);
    EXPECT_EQ(app->ReviewJob(packedKey), tray);

    EXPECT_EQ(app->ReviewJob(plainKey), m_Dir + "/in/plain.vtf");
    EXPECT_EQ(app->ReviewJob(badKey), "");
    EXPECT_EQ(app->Queue().GetJobFromId(badKey)->iState, kStateStopped);
    EXPECT_TRUE(app->Queue().GetJobFromId(badKey)->bFlags & kFlagPacked);
    EXPECT_TRUE(fs::exists(m_Dir + "/in/bad.vrnzf"));
    EXPECT_EQ(app->ReviewJob(editingKey), "");
    EXPECT_EQ(app->ReviewJob(goneKey), "");
    EXPECT_EQ(app->ReviewJob(999999), "");
    EXPECT_TRUE(m_pLog->Has("Review Job packed"));
}

} // namespace test_app_test
