// The build run loop against a scripted engine: sequences of engine statuses
// and the job states, log lines, alerts and files they lead to; picking the
// next job; starts that fail; the job commands; the restart after a job.
#include "JobDispatcher.h"
#include "TestApp.h"
#include "jq/TrayLock.h"

#include "jq/JobStates.h"
#include "jq/QueueFile.h"
#include "platform/Profile.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace run_loop_test {

namespace {

namespace fs = std::filesystem;
using namespace jq;

class RecordingLog : public IServerLog {
public:
    void WriteLogStr(const std::string& line, int) override { lines.push_back(line); }
    int Count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

class RecordingAlerts : public IServerAlerts {
public:
    void PlaySounfFile(const std::string& wave) override { sounds.push_back(wave); }
    void SetDesktopAlert(const std::string& text, const std::string&, int) override {
        alerts.push_back(text);
    }
    std::vector<std::string> sounds, alerts;
};

// The operator's messages: each is recorded and takes the headless answer,
// or `answer` when one is set (an operator at a window).
class RecordingPrompts : public IServerPrompts {
public:
    int Ask(const std::string& text, int, int headless, bool* answered) override {
        asked.push_back(text);
        if (answered)
            *answered = answer != 0;
        return answer != 0 ? answer : headless;
    }
    std::vector<std::string> asked;
    int answer = 0;
};

// The engine as the run loop sees it: the test sets what it reports and reads
// what it was asked to do.
class ScriptedEngine : public IBuildEngine {
public:
    bool InBuild() override { return inBuild; }
    int GetStatus() override { return status; }
    std::string GetError() override { return error; }
    int GetNumOfSlices() override { return slices; }
    float GetTrayHeight() override { return float(slices) * thickness; }
    void SetPreview(bool slicesShown, bool section) override {
        previewFlags = {slicesShown, section};
    }
    int GetJobType() override { return -1; }
    int GetTimeTillSlice(int) override { return 0; }
    bool OpenDocumentFile(const std::string& path, const std::string&) override {
        opened = path;
        return unreadable.count(path) == 0;
    }
    bool Build(const std::string& title, int, const std::string&) override {
        built.push_back(title);
        if (onBuild)
            onBuild();
        if (refuse.count(title))
            return false;
        inBuild = true;
        status = 1;
        return true;
    }
    bool Continue(int fromSlice, const std::string& title, int, int, int,
                  const std::string&) override {
        continued.push_back({fromSlice, title});
        inBuild = true;
        status = 1;
        return true;
    }
    bool PrinterUnreachable() override { return unreachable; }
    bool PreviewRun(int, int, int) override {
        ++previewRuns;
        inBuild = true;
        status = 1;
        return true;
    }
    int GetCurrSlice() override { return currSlice; }
    int previewRuns = 0;
    int currSlice = -1; // the layer the engine is at
    // The preparation's figures; models 0: none told.
    float prepFraction = 0;
    int prepModels = 0, prepPrepared = 0;
    std::string prepStep;
    bool GetPrepStatus(float& fraction, int& models, int& prepared, std::string& step) override {
        fraction = prepFraction;
        models = prepModels;
        prepared = prepPrepared;
        step = prepStep;
        return true;
    }
    bool PrinterAnswers() override {
        ++probes;
        return answers;
    }
    void Stop() override { ++stops; }
    void Pause() override { ++pauses; }
    void CancelJob() override {
        ++cancels;
        inBuild = false;
    }
    // Descriptions of bitmap series are the ".txt" files here.
    bool IsImportBitmapsFile(const std::string& path, int& mode) override {
        mode = 3;
        return path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
    }
    bool ValidateImportBitmapsFile(const std::string& path) override {
        return path.find("invalid") == std::string::npos;
    }
    bool ImportBitmapsFile(const std::string& text, const std::string& path, int, int) override {
        imported.push_back(text + " " + path);
        inBuild = true;
        status = 1;
        return true;
    }

    int Estimate(float model[8], float& support, int& slicesOut, float& height,
                 int& jobType) override {
        ++estimates;
        const int time = unestimable.count(opened) ? 0 : estimateTime;
        for (int i = 0; i < 8; ++i)
            model[i] = i < 2 ? 1000.0f * float(i + 2) : 0.0f;
        support = 500;
        slicesOut = time > 0 ? 40 : 0;
        height = time > 0 ? 1.2f : 0;
        jobType = time > 0 ? estimatedJobType : -1;
        return time;
    }

    bool inBuild = false;
    int status = 9;
    int estimateTime = 3600;   // 0: the tray cannot be estimated
    int estimatedJobType = -1; // the mode the estimate is for; -1: not told
    int estimates = 0;
    std::string error;
    int slices = 0;
    float thickness = 0.5f; // of a layer, mm
    std::pair<bool, bool> previewFlags{false, false};
    std::set<std::string> unreadable;  // trays that do not open
    std::set<std::string> unestimable; // trays the engine cannot estimate
    std::set<std::string> refuse;      // titles whose build does not start
    std::string opened;
    std::vector<std::string> built;
    std::function<void()> onBuild; // the engine's start of a build
    std::vector<std::pair<int, std::string>> continued;
    std::vector<std::string> imported;
    int stops = 0, pauses = 0, cancels = 0;
    bool unreachable = false; // the last error: no connection to the printer
    bool answers = true;      // the printer accepts a connection
    int probes = 0;
};

// The job preview as the 3D progress uses it: what it opened and the heights
// of its sections.
class RecordingPreview : public IJobPreview {
public:
    bool Open(const std::string& tray, const std::string&) override {
        opened = tray;
        return true;
    }
    void Close() override {
        opened.clear();
        ++closes;
    }
    bool ShowSection(float height, bool completed) override {
        sections.push_back(height);
        return completed;
    }
    std::string opened;
    std::vector<float> sections;
    int closes = 0;
};

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/varnojqloopXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        fs::create_directories(m_Dir + "/Config");
        m_pLog = std::make_shared<RecordingLog>();
        m_pAlerts = std::make_shared<RecordingAlerts>();
        m_pEngine = std::make_shared<ScriptedEngine>();
        ServerServices s = NeutralServices();
        s.log = m_pLog;
        s.alerts = m_pAlerts;
        s.engine = m_pEngine;
        m_pPrompts = std::make_shared<RecordingPrompts>();
        s.prompts = m_pPrompts;
        m_pPreview = std::make_shared<RecordingPreview>();
        s.preview = m_pPreview;
        ServerSettings settings = ServerSettings::Read(m_Dir, m_Dir);
        settings.trayLockFile = m_Dir + "/Wait4VxStExits.lock";
        settings.trayLockWaitMs = 50;
        m_pApp = std::make_unique<CTestApp>(settings, s, [this] { return m_tNow; });
        std::string error;
        ASSERT_TRUE(m_pApp->Start(&error)) << error;
    }
    void TearDown() override {
        m_pApp.reset();
        fs::remove_all(m_Dir);
    }
    // A new data folder and server for the next row of a table.
    void Fresh() {
        TearDown();
        SetUp();
    }
    // A queued job with a tray file of its own; its key.
    int Queue(const std::string& title, int state = kStateWaiting, bool withFile = true) {
        auto job = std::make_unique<myel>();
        job->sTitle = title;
        job->iState = state;
        job->iTime = 60;
        job->sPkgFilePath = m_Dir + "/" + title + ".vtf";
        if (withFile)
            std::ofstream(job->sPkgFilePath) << "tray";
        return m_pApp->InsertJob(std::move(job), true, false);
    }
    myel* Job(int key) { return m_pApp->Queue().GetJobFromId(key); }
    myel* HistoryJob(int key) { return m_pApp->History().GetJobFromId(key); }
    // One engine report: the engine's own state, then the status event.
    void Report(bool inBuild, int status, int slice) {
        m_pEngine->inBuild = inBuild;
        m_pEngine->status = status;
        m_pApp->JobManagerRunLoop(status, slice);
    }
    void Tick() { m_pApp->JobManagerRunLoop(-1, -1); }
    int StoredState(int key) {
        jq::LoadResult loaded = LoadQueue((m_Dir + "/state.cfg").c_str());
        if (!loaded.queue)
            return -100;
        const myel* job = loaded.queue->GetJobFromId(key);
        return job ? job->iState : -200;
    }

    std::string m_Dir;
    int64_t m_tNow = 1700000000;
    std::shared_ptr<RecordingLog> m_pLog;
    std::shared_ptr<RecordingAlerts> m_pAlerts;
    std::shared_ptr<ScriptedEngine> m_pEngine;
    std::shared_ptr<RecordingPreview> m_pPreview;
    std::shared_ptr<RecordingPrompts> m_pPrompts;
    std::unique_ptr<CTestApp> m_pApp;
};

// Engine status sequences of one job and what each leaves behind.
TEST_F(RunLoopTest, StatusSequencesMoveTheJob) {
    struct Step {
        bool inBuild;
        int status;
        int slice;
    };
    const struct Row {
        const char* name;
        std::vector<Step> steps;
        std::string error;
        int state;          // the job's state at the end
        bool current;       // still the current job
        int curSlice;       // -1: not checked
        const char* logged; // a log line holding this, or ""
        int alerts;         // desktop alerts, the start's included
        bool inHistory;     // moved to the history (failed before printing)
        bool nextStarts;    // the job queued behind it starts on the next tick
    } rows[] = {
        {"clean",
         {{true, 1, 0}, {true, 0, 0}, {true, 0, 1}, {true, 0, 2}, {true, 5, 3}},
         "",
         kStateCompleted,
         false,
         3,
         "Completed Job clean",
         2,
         false,
         true},
        {"error in the build",
         {{true, 0, 0}, {true, 0, 4}, {true, 6, 4}, {true, 6, 4}},
         "Printer link lost",
         kStateError,
         true,
         4,
         "Stopped by Error: Printer link lost",
         2,
         false,
         false},
        {"error after the engine let go",
         {{true, 0, 0}, {false, 6, 2}},
         "Out of material",
         kStateError,
         false,
         2,
         " Stopped by Error: Out of material",
         2,
         false,
         false},
        {"error without a text",
         {{true, 0, 0}, {false, 6, 2}},
         "",
         kStateError,
         false,
         2,
         "Stopped by Error: ",
         1,
         false,
         false},
        {"stopped",
         {{true, 0, 0}, {true, 0, 7}, {true, 3, 7}, {true, 2, 7}},
         "",
         kStateStopped,
         true,
         7,
         "",
         1,
         false,
         false},
        {"no model to build",
         {{true, 1, 0}, {false, 5, 0}},
         "",
         kStateError,
         false,
         -1,
         "Job doesn't contain models for building",
         1,
         true,
         true},
        {"error before the first layer",
         {{true, 1, 0}, {false, 6, 0}},
         "Slicing failed",
         kStateError,
         false,
         -1,
         "moved to the history with its files",
         1,
         true,
         true},
        {"error in the build before the first layer",
         {{true, 1, 0}, {true, 6, 0}},
         "Slicing failed",
         kStateError,
         false,
         -1,
         "moved to the history with its files",
         1,
         true,
         true},
        {"error with a text before the first layer",
         {{true, 1, 0}, {true, 10, 0}, {false, -1, -1}},
         "Slicing failed",
         kStateError,
         false,
         -1,
         "moved to the history with its files",
         0,
         true,
         true},
        {"preview run", {{true, 7, 0}}, "", kStatePreviewing, true, -1, "", 0, false, false},
        {"no job (status 9) changes nothing",
         {{true, 9, 0}},
         "",
         kStatePreprocessing,
         true,
         -1,
         "",
         0,
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        m_pEngine->slices = 4;
        m_pEngine->error = row.error;
        const int key = Queue(row.name == std::string("clean") ? "clean" : "job");
        const int next = Queue("next");
        Tick();
        ASSERT_EQ(m_pApp->CurrentJob(), Job(key));
        EXPECT_EQ(Job(key)->iState, kStatePreprocessing);
        for (const Step& step : row.steps)
            Report(step.inBuild, step.status, step.slice);
        myel* job = row.inHistory ? HistoryJob(key) : Job(key);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->iState, row.state);
        if (row.inHistory) {
            EXPECT_FALSE(Job(key));
            EXPECT_TRUE(fs::exists(job->sPkgFilePath)); // kept for a reprint
            jq::LoadResult history = LoadQueue((m_Dir + "/history.cfg").c_str());
            ASSERT_TRUE(history.queue);
            ASSERT_TRUE(history.queue->GetJobFromId(key));
            EXPECT_EQ(history.queue->GetJobFromId(key)->iState, row.state);
        } else {
            EXPECT_EQ(StoredState(key), row.state);
        }
        EXPECT_EQ(m_pApp->CurrentJob() == job, row.current);
        if (row.curSlice >= 0) {
            EXPECT_EQ(job->iCurSlice, row.curSlice);
        }
        if (*row.logged) {
            EXPECT_GE(m_pLog->Count(row.logged), 1) << row.logged;
        }
        // A failed job carries the text of its failure for the lists.
        if (row.state == kStateError && !row.error.empty()) {
            EXPECT_NE(job->sText3.find(row.error), std::string::npos) << job->sText3;
        }
        // No sequence here gives a job up: a completed one, which the engine
        // lets go, is not logged "Canceled" after its "Completed" line.
        EXPECT_EQ(m_pLog->Count("Canceled Job"), 0);
        EXPECT_EQ(int(m_pAlerts->alerts.size()), row.alerts);
        // What the queue does next, with no call from anybody.
        if (m_pEngine->inBuild && !row.current)
            Report(false, 9, 0);
        Tick();
        EXPECT_EQ(m_pApp->CurrentJob() == Job(next), row.nextStarts);
    }
}

// The printer cannot be reached: no fault of the job. It waits, Waiting at
// the head, and starts by itself once the printer accepts a connection.
TEST_F(RunLoopTest, AJobWaitsForAPrinterThatDoesNotAnswer) {
    const int key = Queue("patient");
    const int behind = Queue("behind");
    Tick();
    ASSERT_EQ(m_pEngine->built, std::vector<std::string>{"patient"});
    m_pEngine->error = "Failed to connect to 3D Printer";
    m_pEngine->unreachable = true;
    m_pEngine->answers = false;
    Report(true, 1, 0);
    Report(false, 6, 0);
    ASSERT_TRUE(Job(key));
    EXPECT_EQ(Job(key)->iState, kStateWaiting);
    EXPECT_EQ(StoredState(key), kStateWaiting);
    EXPECT_EQ(m_pApp->Queue().GetHead(), Job(key));
    EXPECT_TRUE(m_pApp->PrinterAway());
    EXPECT_EQ(m_pApp->ServerError(), "Failed to connect to 3D Printer");
    EXPECT_EQ(m_pLog->Count("waits: the printer does not answer"), 1);
    EXPECT_TRUE(m_pAlerts->alerts.empty());
    // The job says why it waits, in the server's words; so does another
    // job brought to the head meanwhile.
    EXPECT_EQ(Job(key)->sText3, "Failed to connect to 3D Printer");
    EXPECT_EQ(Job(behind)->sText3, "");
    ASSERT_TRUE(m_pApp->MoveJob(behind, CTestApp::Move::Head));
    Tick();
    EXPECT_EQ(Job(behind)->sText3, "Failed to connect to 3D Printer");
    ASSERT_TRUE(m_pApp->MoveJob(key, CTestApp::Move::Head));
    for (int i = 0; i < 3; ++i) {
        ++m_tNow;
        Tick();
    }
    EXPECT_EQ(m_pEngine->built.size(), 1u); // nothing starts meanwhile
    EXPECT_EQ(m_pApp->CurrentJob(), nullptr);
    EXPECT_GE(m_pEngine->probes, 3); // asked on every tick
    m_pEngine->unreachable = false;
    m_pEngine->answers = true;
    Tick();
    EXPECT_EQ(m_pEngine->built, (std::vector<std::string>{"patient", "patient"}));
    EXPECT_EQ(m_pApp->CurrentJob(), Job(key));
    EXPECT_FALSE(m_pApp->PrinterAway());
    EXPECT_EQ(Job(behind)->iState, kStateWaiting);
    // The printer answers: no job waits for it any more.
    EXPECT_EQ(Job(key)->sText3, "");
    EXPECT_EQ(Job(behind)->sText3, "");
    // Once layers were sent, a lost printer is an error of the job: it
    // halts the queue, as the tray holds what was printed.
    Report(true, 0, 0);
    Report(true, 0, 3);
    m_pEngine->unreachable = true;
    Report(false, 6, 3);
    EXPECT_EQ(Job(key)->iState, kStateError);
    Tick();
    EXPECT_EQ(m_pApp->CurrentJob(), nullptr);
    EXPECT_EQ(m_pEngine->built.size(), 2u);
    // A resumed job holds earlier layers on the tray: the same.
    m_pApp->SetContinueSlice(4);
    m_pApp->RestartJob(*Job(key));
    Report(true, 1, 4);
    Report(false, 6, 4);
    EXPECT_EQ(Job(key)->iState, kStateError);
    EXPECT_FALSE(m_pApp->PrinterAway());
}

TEST_F(RunLoopTest, ACompletedJobStaysUntilTheNextHasPrintedItsFirstSlice) {
    m_pEngine->slices = 3;
    const int first = Queue("first");
    const int second = Queue("second");
    Tick();
    Report(true, 0, 0);
    Report(true, 0, 2);
    EXPECT_EQ(platform::profile::GetString(m_Dir + "/VxStudio.ini", "Recovery", "Last Slice", ""),
              "2");
    Report(true, 5, 2);
    EXPECT_EQ(Job(first)->iState, kStateCompleted);
    EXPECT_EQ(m_pApp->LastFinishedJob(), Job(first));
    // No restart follows at once: the user is told now. The machine ini
    // keeps the job's name, marked told.
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/Config/varno.ini", "Optional", "Ready Job Name", ""),
        "first");
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/Config/varno.ini", "Optional", "Ready Job Told", ""),
        "1");
    ASSERT_FALSE(m_pAlerts->alerts.empty());
    EXPECT_EQ(m_pAlerts->alerts.back(),
              std::string(40, ' ') + "\r\nJob first successfully completed");
    EXPECT_EQ(Job(first)->iNumSlices, 3);
    // A client is attached: the restart is put off, and the queue goes on by
    // itself on the next tick.
    m_pApp->SetLiveClients([] { return 1; });
    EXPECT_TRUE(m_pApp->RebootPending());
    EXPECT_FALSE(m_pApp->ExitRequested());
    Report(false, 9, 0);
    Tick();
    EXPECT_EQ(m_pApp->CurrentJob(), Job(second));
    EXPECT_EQ(Job(second)->iState, kStatePreprocessing);
    // Its first printing status clears the pending restart.
    Report(true, 0, 0);
    EXPECT_FALSE(m_pApp->RebootPending());
    EXPECT_TRUE(Job(first)); // still there: no slice printed yet
    Report(true, 0, 1);
    EXPECT_FALSE(Job(first));
    ASSERT_TRUE(m_pApp->History().GetJobFromId(first));
    EXPECT_EQ(m_pApp->History().GetJobFromId(first)->iState, kStateCompleted);
}

TEST_F(RunLoopTest, AfterAJobWithNoClientForTenSecondsTheServerRestarts) {
    // The completed job's alert: at once, or, when the server restarts at
    // once, by the next server. The machine ini keeps the last completed
    // job's name either way, marked told when it was. A name kept from an
    // earlier job and not told yet is told first; one told already is not
    // told again.
    const struct {
        int clients;
        int64_t quietFor;
        bool restart;
        const char* owed;     // a name kept from before
        const char* owedTold; // "1": that name was told already
        std::vector<std::string> alerted;
        const char* told; // the mark kept afterwards
    } rows[] = {
        {0, 11, true, "", "", {}, ""},
        {0, 10, false, "", "", {"r"}, "1"},
        {1, 60, false, "", "", {"r"}, "1"},
        {0, 10, false, "older", "", {"older", "r"}, "1"},
        {0, 11, true, "older", "", {"older"}, ""},
        {0, 10, false, "older", "1", {"r"}, "1"},
        {0, 11, true, "older", "1", {}, ""},
    };
    for (const auto& row : rows) {
        Fresh();
        const std::string machineIni = m_Dir + "/Config/varno.ini";
        platform::profile::WriteString(machineIni, "Optional", "Ready Job Name", row.owed);
        platform::profile::WriteString(machineIni, "Optional", "Ready Job Told", row.owedTold);
        int clients = row.clients;
        m_pApp->SetLiveClients([&clients] { return clients; });
        const int key = Queue("r");
        Tick();
        m_tNow += row.quietFor;
        Report(true, 0, 0);
        Report(true, 5, 1);
        EXPECT_EQ(Job(key)->iState, kStateCompleted);
        EXPECT_EQ(m_pApp->ExitRequested(), row.restart) << row.clients << " " << row.quietFor;
        EXPECT_EQ(m_pApp->RestartOnExit(), row.restart);
        EXPECT_EQ(m_pLog->Count("No clients detected - Reboot"), row.restart ? 1 : 0);
        std::vector<std::string> alerted;
        const std::string pad = std::string(40, ' ') + "\r\nJob ";
        for (const std::string& alert : m_pAlerts->alerts)
            if (alert.find(" successfully completed") != std::string::npos)
                alerted.push_back(
                    alert.substr(pad.size(), alert.find(" successfully") - pad.size()));
        EXPECT_EQ(alerted, row.alerted) << row.owed << " " << row.quietFor;
        EXPECT_EQ(platform::profile::GetString(machineIni, "Optional", "Ready Job Name", "?"), "r");
        EXPECT_EQ(platform::profile::GetString(machineIni, "Optional", "Ready Job Told", "?"),
                  row.told);
    }
}

// While the job's tray is prepared (Preprocessing, or Building before its
// first slice), its progress text and percentage follow the engine's, for
// the windows and clients; they are emptied once slices go out.
TEST_F(RunLoopTest, ThePreparationsProgressFollowsTheEngine) {
    const int key = Queue("prepared");
    Tick();
    m_pEngine->prepModels = 3;
    m_pEngine->prepPrepared = 1;
    m_pEngine->prepFraction = 0.256f;
    m_pEngine->prepStep = "Parsing STL file";
    Report(true, 1, 0);
    ASSERT_EQ(Job(key)->iState, kStatePreprocessing);
    EXPECT_EQ(Job(key)->sText3, "Preprocessing - Model 2 of 3: Parsing STL file, 25.6 %");
    EXPECT_EQ(Job(key)->bProgress, 26);
    m_pEngine->prepPrepared = 3;
    m_pEngine->prepFraction = 1.0f;
    Report(true, 0, 0); // printing, no slice out yet
    EXPECT_EQ(Job(key)->sText3, "Preprocessing - Model 3 of 3: Parsing STL file, 100.0 %");
    EXPECT_EQ(Job(key)->bProgress, 100);
    Report(true, 0, 1);
    EXPECT_EQ(Job(key)->sText3, "");
    EXPECT_EQ(Job(key)->bProgress, 0);
}

// A client's Exit (or a signal) ends the server for good even when it wanted
// to restart after a job, whichever came first; a client that agrees to the
// pending restart (SafeReboot) has it restart.
TEST_F(RunLoopTest, AStopAskedForWinsOverTheRestartAfterAJob) {
    const struct {
        const char* name;
        bool stopFirst;
        uint32_t message;
        bool restart;
    } rows[] = {
        {"exit after the job", false, jqmsg::kQuit, false},
        {"exit before the job's end", true, jqmsg::kQuit, false},
        {"restart agreed", false, jqmsg::kRestartNow, true},
    };
    for (const auto& row : rows) {
        Fresh();
        m_pApp->SetLiveClients([] { return 0; });
        CJobDispatcher dispatcher(*m_pApp);
        Queue("r");
        Tick();
        m_tNow += 11;
        Report(true, 0, 0);
        if (row.stopFirst)
            dispatcher.Handle({row.message, 0, 0, {}});
        Report(true, 5, 1); // the server wants to restart
        dispatcher.Handle({row.message, 0, 0, {}});
        EXPECT_TRUE(dispatcher.QuitRequested()) << row.name;
        EXPECT_EQ(m_pApp->RestartOnExit(), row.restart) << row.name;
    }
}

// A restart put off after a job is weighed again on every tick: it happens
// on the first idle tick with no client for the quiet time, never while a
// job is being built, and never holds the queue up.
TEST_F(RunLoopTest, APutOffRestartHappensOnceIdleAndUnheld) {
    int clients = 1;
    m_pApp->SetLiveClients([&clients] { return clients; });
    const int key = Queue("r");
    Tick();
    Report(true, 0, 0);
    Report(true, 5, 1);
    ASSERT_EQ(Job(key)->iState, kStateCompleted);
    EXPECT_TRUE(m_pApp->RebootPending());
    EXPECT_FALSE(m_pApp->ExitRequested());
    Report(false, 9, 0);
    clients = 0; // the client leaves: the quiet time starts now
    m_tNow += 5;
    Tick();
    EXPECT_FALSE(m_pApp->ExitRequested());
    m_tNow += 11;
    Tick();
    EXPECT_TRUE(m_pApp->ExitRequested());
    EXPECT_TRUE(m_pApp->RestartOnExit());
    EXPECT_EQ(m_pLog->Count("No clients detected - Reboot"), 1);

    // Quiet for long enough, but a job is being built: not now.
    Fresh();
    clients = 1;
    m_pApp->SetLiveClients([&clients] { return clients; });
    Queue("one");
    Queue("two");
    Tick();
    Report(true, 0, 0);
    Report(true, 5, 1);
    Report(false, 9, 0);
    Tick(); // "two" starts: a client called less than the quiet time ago
    ASSERT_TRUE(m_pApp->CurrentJob());
    EXPECT_EQ(m_pApp->CurrentJob()->sTitle, "two");
    clients = 0;
    Tick();
    m_tNow += 60;
    Report(true, 1, 0);
    Tick();
    EXPECT_FALSE(m_pApp->ExitRequested());
}

// A client that agrees to the pending restart (SafeReboot) has it only at an
// idle moment: never while the job behind the completed one is being
// prepared or printed, which goes on undisturbed; once that job is over the
// restart comes. The client's answer says which.
TEST_F(RunLoopTest, AClientsRestartWaitsForAnIdleMoment) {
    m_pApp->SetLiveClients([] { return 1; });
    CJobDispatcher dispatcher(*m_pApp);
    m_pEngine->slices = 2;
    Queue("done");
    const int next = Queue("next");
    Tick();
    Report(true, 0, 0);
    Report(true, 5, 1); // completed; a client holds the server
    ASSERT_TRUE(m_pApp->RebootPending());
    ASSERT_FALSE(m_pApp->ExitRequested());
    Report(false, 9, 0);
    Tick(); // the queue goes on: "next" starts
    ASSERT_EQ(m_pApp->CurrentJob(), Job(next));
    const struct {
        const char* moment;
        bool inBuild;
        int status;
        int slice;
    } busy[] = {
        {"picked", true, 1, 0},
        {"prepared", true, 1, 0},
        {"stopped between preparation and first layer", true, 2, 0},
        {"printing", true, 0, 0},
        {"printed a layer", true, 0, 1},
    };
    for (const auto& moment : busy) {
        Report(moment.inBuild, moment.status, moment.slice);
        EXPECT_EQ(dispatcher.Handle({jqmsg::kRebootPending, 0, 0, {}}), 0) << moment.moment;
        EXPECT_EQ(dispatcher.Handle({jqmsg::kRestartNow, 0, 0, {}}), 0) << moment.moment;
        EXPECT_FALSE(dispatcher.QuitRequested()) << moment.moment;
    }
    EXPECT_EQ(m_pEngine->stops, 0);
    EXPECT_EQ(m_pEngine->cancels, 1); // only the completed job let go
    Report(true, 5, 2);
    ASSERT_EQ(Job(next)->iState, kStateCompleted);
    Report(false, 9, 0);
    EXPECT_EQ(dispatcher.Handle({jqmsg::kRebootPending, 0, 0, {}}), 1);
    EXPECT_EQ(dispatcher.Handle({jqmsg::kRestartNow, 0, 0, {}}), 1);
    EXPECT_TRUE(dispatcher.QuitRequested());
    EXPECT_TRUE(m_pApp->RestartOnExit());
    EXPECT_EQ(m_pEngine->built, (std::vector<std::string>{"done", "next"}));

    // Nothing pending: a client's agreement changes nothing.
    Fresh();
    CJobDispatcher idle(*m_pApp);
    EXPECT_EQ(idle.Handle({jqmsg::kRestartNow, 0, 0, {}}), 0);
    EXPECT_FALSE(idle.QuitRequested());
}

// A job goes to the printer with its estimate. One without figures whose
// estimate could not be made before its pick (the engine still letting the
// job before go) is not started until the engine can estimate it; a tray
// the engine cannot estimate is not built but goes to the history with the
// reason; a job resumed or restarted without figures is estimated first.
TEST_F(RunLoopTest, AJobIsBuiltOnlyWithItsEstimate) {
    {
        const int key = Queue("bare");
        Job(key)->iTime = 0;
        m_pEngine->estimateTime = -1; // the engine is not free yet
        Tick();
        Tick();
        EXPECT_TRUE(m_pEngine->built.empty());
        EXPECT_EQ(Job(key)->iState, kStateWaiting);
        EXPECT_EQ(m_pApp->CurrentJob(), nullptr);
        m_pEngine->estimateTime = 3600;
        Tick();
        EXPECT_EQ(m_pEngine->built, std::vector<std::string>{"bare"});
        EXPECT_EQ(Job(key)->iTime, 3600);
        EXPECT_EQ(Job(key)->afModelCmptn[0], 2000.0f);
        EXPECT_EQ(Job(key)->fSpprtCmptn, 500.0f);
        // It keeps it through an error and its resume.
        Report(true, 0, 0);
        Report(true, 0, 3);
        Report(true, 6, 3);
        ASSERT_EQ(Job(key)->iState, kStateError);
        m_pApp->SetContinueSlice(4);
        m_pApp->RestartJob(*Job(key));
        EXPECT_EQ(m_pEngine->continued.size(), 1u);
        EXPECT_EQ(Job(key)->iTime, 3600);
        EXPECT_EQ(Job(key)->fSpprtCmptn, 500.0f);
    }

    const struct {
        const char* name;
        bool estimable;
        int continued;   // Continue calls made
        int state;       // the job's state afterwards
        int time;        // its estimated time afterwards
        const char* log; // a line the log holds
    } rows[] = {
        {"estimable", true, 1, kStatePreprocessing, 3600, "Estimated Job halted"},
        {"not estimable", false, 0, kStateError, 0,
         ": could not be estimated: Model outside the tray"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        m_pEngine->error = row.estimable ? "" : "Model outside the tray";
        const int key = Queue("halted", kStateStopped);
        Job(key)->iTime = 0;
        Job(key)->iCurSlice = 5;
        if (!row.estimable)
            m_pEngine->unestimable.insert(Job(key)->sPkgFilePath);
        m_pApp->SetContinueSlice(6);
        m_pApp->RestartJob(*Job(key));
        EXPECT_EQ(int(m_pEngine->continued.size()), row.continued);
        EXPECT_EQ(Job(key)->iState, row.state);
        EXPECT_EQ(Job(key)->iTime, row.time);
        EXPECT_EQ(m_pLog->Count(row.log), 1);
        if (row.continued)
            EXPECT_EQ(m_pEngine->continued.front().first, 6);
    }

    // Picked, but the engine cannot estimate its tray: not built.
    Fresh();
    m_pEngine->error = "Model outside the tray";
    const int key = Queue("unestimable");
    Job(key)->iTime = 0;
    m_pEngine->unestimable.insert(Job(key)->sPkgFilePath);
    const int behind = Queue("behind");
    Tick();
    EXPECT_FALSE(Job(key));
    ASSERT_TRUE(HistoryJob(key));
    EXPECT_EQ(HistoryJob(key)->iState, kStateError);
    EXPECT_EQ(HistoryJob(key)->sText3, "could not be estimated: Model outside the tray");
    EXPECT_EQ(m_pEngine->built, std::vector<std::string>{"behind"});
    EXPECT_EQ(m_pApp->CurrentJob(), Job(behind));
}

TEST_F(RunLoopTest, PickingFollowsTheListOrder) {
    // A Waiting job behind a Stopped one at the head is not started.
    const int stopped = Queue("stopped", kStateStopped);
    const int waiting = Queue("waiting");
    Tick();
    EXPECT_EQ(m_pApp->CurrentJob(), nullptr);
    EXPECT_TRUE(m_pEngine->built.empty());
    m_pApp->DeleteJob(stopped, true);
    // An On schedule job whose time has not come is passed over.
    auto later = std::make_unique<myel>();
    later->sTitle = "later";
    later->iTime = 1;
    later->iState = kStateOnSchedule;
    later->tStart = m_tNow + 100;
    later->sPkgFilePath = m_Dir + "/later.vtf";
    std::ofstream(later->sPkgFilePath) << "tray";
    const int scheduled = m_pApp->InsertJob(std::move(later), true, false);
    ASSERT_TRUE(m_pApp->MoveJob(scheduled, CTestApp::Move::Head));
    Tick();
    ASSERT_EQ(m_pApp->CurrentJob(), Job(waiting));
    EXPECT_EQ(m_pEngine->built, std::vector<std::string>{"waiting"});
    EXPECT_EQ(m_pApp->Queue().GetHead(), Job(waiting)); // moved to the head to start
    // After deleting the running job the next one waits 2 s.
    Job(scheduled)->tStart = m_tNow;
    m_pApp->DeleteJob(waiting, true);
    EXPECT_EQ(m_pEngine->cancels, 1); // the engine lets the deleted job go
    Tick();
    m_tNow += 1;
    Tick();
    EXPECT_EQ(m_pApp->CurrentJob(), nullptr);
    m_tNow += 1;
    Tick();
    EXPECT_EQ(m_pApp->CurrentJob(), Job(scheduled));
}

TEST_F(RunLoopTest, AJobThatCannotStartGoesToTheHistoryWithItsFiles) {
    const struct {
        const char* name;
        bool fileThere;
        bool opens;
        bool builds;
        const char* reason;
    } rows[] = {
        {"missing", false, true, true, "Bad Job "},
        {"unreadable", true, false, true, "Bad Job "},
        {"refused", true, true, false, "the build did not start: engine busy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        m_pEngine->error = "engine busy";
        const int bad = Queue(row.name, kStateWaiting, row.fileThere);
        const int good = Queue("good");
        const std::string package = Job(bad)->sPkgFilePath;
        if (!row.opens)
            m_pEngine->unreadable.insert(package);
        if (!row.builds)
            m_pEngine->refuse.insert(row.name);
        const int after = Queue("after");
        Tick();
        EXPECT_FALSE(Job(bad));
        EXPECT_EQ(StoredState(bad), -200);
        ASSERT_TRUE(HistoryJob(bad));
        EXPECT_EQ(HistoryJob(bad)->iState, kStateError);
        EXPECT_EQ(HistoryJob(bad)->sPkgFilePath, package);
        EXPECT_EQ(fs::exists(package), row.fileThere);
        EXPECT_GE(m_pLog->Count(row.reason), 1);
        EXPECT_NE(m_pApp->ServerError().find(row.reason), std::string::npos);
        // The next job starts in the same pass.
        EXPECT_EQ(m_pApp->CurrentJob(), Job(good));
        EXPECT_EQ(Job(good)->iState, kStatePreprocessing);
        // And the one after it once it is done.
        Report(true, 0, 0);
        Report(true, 5, 1);
        Report(false, 9, 0);
        Tick();
        EXPECT_EQ(m_pApp->CurrentJob(), Job(after));
    }
}

// Restricted mode keeps one job and no history: a job that cannot start
// stays in view, in Error.
TEST_F(RunLoopTest, InRestrictedModeAJobThatCannotStartStaysInErrorInTheQueue) {
    ServerSettings settings = ServerSettings::Read(m_Dir, m_Dir);
    settings.restricted = true;
    settings.trayLockFile = m_Dir + "/Wait4VxStExits.lock";
    ServerServices s = NeutralServices();
    s.log = m_pLog;
    s.engine = m_pEngine;
    m_pApp = std::make_unique<CTestApp>(settings, s, [this] { return m_tNow; });
    std::string error;
    ASSERT_TRUE(m_pApp->Start(&error)) << error;
    const int key = Queue("only", kStateWaiting, false);
    Tick();
    ASSERT_TRUE(Job(key));
    EXPECT_EQ(Job(key)->iState, kStateError);
    EXPECT_EQ(StoredState(key), kStateError);
    EXPECT_EQ(m_pApp->History().GetCount(), 0u);
}

TEST_F(RunLoopTest, APackedJobThatCannotBeUnpackedIsKeptWithItsPackageInTheHistory) {
    const std::string pack = m_Dir + "/Jobs/broken.vrnzf";
    fs::create_directories(m_Dir + "/Jobs");
    std::ofstream(pack) << "not a pack";
    auto job = std::make_unique<myel>();
    job->sTitle = "broken";
    job->iTime = 1;
    job->bFlags = kFlagPacked;
    job->iState = kStateWaiting;
    job->sPkgFilePath = pack;
    const int key = m_pApp->InsertJob(std::move(job), true, true);
    EXPECT_FALSE(Job(key));
    ASSERT_TRUE(HistoryJob(key));
    EXPECT_EQ(HistoryJob(key)->iState, kStateError);
    EXPECT_EQ(HistoryJob(key)->sPkgFilePath, pack);
    EXPECT_TRUE(fs::exists(pack));
    EXPECT_EQ(m_pApp->ServerError(), "Can't unpack file: " + pack);
    EXPECT_TRUE(m_pEngine->built.empty());
}

TEST_F(RunLoopTest, TheTrayLockIsWaitedForWithALimit) {
    const int fd = open((m_Dir + "/Wait4VxStExits.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0); // the tray application closes a tray
    const int key = Queue("locked");
    Tick();
    EXPECT_EQ(m_pApp->CurrentJob(), nullptr);
    EXPECT_EQ(Job(key)->iState, kStateWaiting);
    EXPECT_EQ(m_pLog->Count("Wait4VxStExits"), 1);
    close(fd);
    Tick();
    EXPECT_EQ(m_pApp->CurrentJob(), Job(key));
}

TEST_F(RunLoopTest, JobCommandsReachTheEngine) {
    CJobDispatcher dispatcher(*m_pApp);
    auto command = [&](int key, int cmd, int slice = 0) {
        dispatcher.Handle({jqmsg::kJobCommand, key, cmd | (slice << 16), {}});
    };
    const int key = Queue("cmd");
    Tick();
    Report(true, 0, 0);
    command(key, jqmsg::kCmdPause);
    EXPECT_EQ(m_pEngine->pauses, 1);
    EXPECT_EQ(m_pLog->Count("Pause requested: Job cmd"), 1);
    command(key, jqmsg::kCmdStop);
    EXPECT_EQ(m_pEngine->stops, 1);
    Report(true, 2, 5);
    EXPECT_EQ(Job(key)->iState, kStateStopped);
    EXPECT_EQ(StoredState(key), kStateStopped);
    command(key, jqmsg::kCmdPause); // only a job that builds pauses
    EXPECT_EQ(m_pEngine->pauses, 1);
    // Continue from slice 5: the engine's job is let go and built again.
    command(key, jqmsg::kCmdContinue, 5);
    ASSERT_EQ(m_pEngine->continued.size(), 1u);
    EXPECT_EQ(m_pEngine->continued[0].first, 5);
    ASSERT_TRUE(Job(key));
    EXPECT_EQ(Job(key)->iState, kStatePreprocessing);
    EXPECT_EQ(m_pLog->Count("Resumed Job cmd"), 1);
    EXPECT_EQ(m_pApp->CurrentJob(), Job(key));
    // Restart from the start renumbers the job.
    const int before = Job(key)->iStartNumber;
    command(key, jqmsg::kCmdRestart);
    ASSERT_EQ(m_pEngine->continued.size(), 2u);
    EXPECT_EQ(m_pEngine->continued[1].first, 0);
    EXPECT_EQ(m_pLog->Count("Restarted Job cmd"), 1);
    ASSERT_TRUE(m_pApp->CurrentJob());
    EXPECT_NE(m_pApp->CurrentJob()->iStartNumber, before);
}

// A client's delete (link request 1) of the job being built stops the print
// and tells the operator whose job it was; other jobs go quietly, and a job
// being prepared or edited is not deleted.
TEST_F(RunLoopTest, AClientsDeleteOfTheBuiltJobTellsTheOperator) {
    const struct {
        const char* name;
        int state; // what the job is doing when the delete comes
        int64_t deleted;
        bool told;
    } rows[] = {
        {"building", kStateBuilding, 1, true}, {"paused", kStatePaused, 1, true},
        {"waiting", kStateWaiting, 1, false},  {"preparing", kStatePreprocessing, 0, false},
        {"editing", kStateEditing, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        CJobDispatcher dispatcher(*m_pApp);
        const int first = Queue("first job");
        Job(first)->sOwner = "anna";
        const int second = Queue("second");
        Tick();
        if (row.state == kStateBuilding || row.state == kStatePaused) {
            Report(true, 0, 0);
            Report(true, 0, 4);
            if (row.state == kStatePaused)
                Report(true, 4, 4);
        }
        const int target = row.state == kStateWaiting ? second : first;
        if (row.state == kStateEditing)
            dispatcher.Handle({jqmsg::kStartEditing, target, 0, {}});
        ASSERT_EQ(Job(target)->iState, row.state);
        const int cancelsBefore = m_pEngine->cancels;

        EXPECT_EQ(dispatcher.Handle({jqmsg::kDeleteJob, target, 0, {}}), row.deleted);
        EXPECT_EQ(HistoryJob(target) != nullptr, row.deleted == 1);
        if (!row.told) {
            EXPECT_TRUE(m_pPrompts->asked.empty());
            continue;
        }
        EXPECT_EQ(HistoryJob(target)->iState, kStateStopped);
        EXPECT_GT(m_pEngine->cancels, cancelsBefore);
        EXPECT_EQ(m_pApp->CurrentJob(), nullptr);
        const std::time_t now = std::time_t(m_tNow);
        std::tm local{};
        localtime_r(&now, &local);
        char when[96] = {};
        std::strftime(when, sizeof when, "%x %H:%M", &local);
        ASSERT_EQ(m_pPrompts->asked.size(), 1u);
        EXPECT_EQ(m_pPrompts->asked[0],
                  std::string("Job first job was stopped by anna at ") + when);
    }
}

// The build engine's slice monitor closed (message 1035): the outgoing
// slices are off for the engine and in the station's settings, and the 3D
// progress stays as it was.
TEST_F(RunLoopTest, TheEnginesMonitorClosingEndsTheOutgoingSlices) {
    CJobDispatcher dispatcher(*m_pApp);
    const std::string ini = m_Dir + "/VxStudio.ini";
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "shown" : "not shown");
        dispatcher.Handle({jqmsg::kShowOutgoing, on ? 1 : 0, 0, {}});
        ASSERT_EQ(m_pApp->Preview2D(), on);
        dispatcher.Handle({jqmsg::kMonitorClosed, 0, 0, {}});
        EXPECT_FALSE(m_pApp->Preview2D());
        EXPECT_EQ(m_pEngine->previewFlags, std::make_pair(false, false));
        EXPECT_EQ(platform::profile::GetString(ini, "JobManager", "Preview2D", "?"), "0");
        EXPECT_EQ(dispatcher.Handle({jqmsg::kShowOutgoing, -1, 0, {}}), 0);
    }
}

// An exit stops the build: a job with layers on the tray is kept stopped at
// its slice, one that has sent nothing to the printer yet waits to be
// started again by the next server.
TEST_F(RunLoopTest, ExitStopsTheBuildAndKeepsTheSlice) {
    const struct {
        const char* name;
        bool built;
        int state, slice;
    } rows[] = {{"building", true, kStateStopped, 9}, {"preparing", false, kStateWaiting, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        const int key = Queue(row.name);
        Tick();
        if (row.built) {
            Report(true, 0, 0);
            Report(true, 0, 9);
        }
        m_pApp->StopForExit();
        EXPECT_EQ(m_pEngine->stops, 1);
        EXPECT_EQ(m_pEngine->cancels, 1);
        EXPECT_EQ(StoredState(key), row.state);
        EXPECT_EQ(Job(key)->iCurSlice, row.slice);
    }
}

// A client's Exit stops no print unasked: with a job printing (or paused)
// the operator is asked; Yes stops it, No keeps it printing and the server
// running; with nobody to answer the job prints on, no other job starts, and
// the server ends, for good, once it is over. A job being prepared or asked
// to stop already, or none, lets the server end at once.
TEST_F(RunLoopTest, AClientsExitAsksBeforeAPrintIsStopped) {
    const std::string question =
        "Attention!\n\rStop will abort the current printing!\nAre you sure you want to stop ?";
    const struct Row {
        const char* name;
        int reached; // 0 none, 1 preparing, 2 printing, 3 paused, 4 asked to stop
        int answer;  // the operator's; 0: nobody to ask
        int result;
        bool asked;
        bool quits; // at once
    } rows[] = {
        {"no job", 0, 0, CTestApp::kExitNow, false, true},
        {"preparing", 1, 0, CTestApp::kExitNow, false, true},
        {"printing, Yes", 2, jq::question::kAnswerYes, CTestApp::kExitNow, true, true},
        {"printing, No", 2, jq::question::kAnswerNo, CTestApp::kExitDeclined, true, false},
        {"printing, nobody to ask", 2, 0, CTestApp::kExitAfterJob, true, false},
        {"paused, nobody to ask", 3, 0, CTestApp::kExitAfterJob, true, false},
        {"asked to stop", 4, 0, CTestApp::kExitNow, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        // A client holds the server (the window, or the one that asked):
        // no restart after the job comes into it.
        m_pApp->SetLiveClients([] { return 1; });
        m_pPrompts->answer = row.answer;
        CJobDispatcher dispatcher(*m_pApp);
        const int key = row.reached > 0 ? Queue("printed") : 0;
        const int behind = Queue("behind");
        if (row.reached > 0)
            Tick();
        if (row.reached >= 2) {
            Report(true, 0, 0);
            Report(true, 0, 3);
        }
        if (row.reached == 3)
            Report(true, 4, 3);
        if (row.reached == 4)
            dispatcher.Handle({jqmsg::kJobCommand, key, jqmsg::kCmdStop, {}});
        EXPECT_EQ(dispatcher.Handle({jqmsg::kExitJobManager, 0, 0, {}}), row.result);
        EXPECT_EQ(std::count(m_pPrompts->asked.begin(), m_pPrompts->asked.end(), question),
                  row.asked ? 1 : 0);
        EXPECT_EQ(dispatcher.QuitRequested(), row.quits);
        if (row.quits) {
            EXPECT_FALSE(m_pApp->RestartOnExit());
            continue;
        }
        EXPECT_EQ(m_pEngine->stops, 0);
        // The job prints on to its end.
        Report(true, 0, 4);
        EXPECT_FALSE(dispatcher.QuitRequested());
        Report(true, 5, 5);
        Tick();
        Tick();
        EXPECT_EQ(StoredState(key), kStateCompleted);
        if (row.answer == jq::question::kAnswerNo) {
            // The server goes on: the next job starts.
            EXPECT_EQ(m_pEngine->built, (std::vector<std::string>{"printed", "behind"}));
            EXPECT_EQ(Job(behind)->iState, kStatePreprocessing);
            continue;
        }
        // It ends for good, and nothing else was started.
        EXPECT_TRUE(dispatcher.QuitRequested());
        EXPECT_FALSE(m_pApp->RestartOnExit());
        EXPECT_EQ(m_pEngine->built, std::vector<std::string>{"printed"});
        EXPECT_EQ(StoredState(behind), kStateWaiting);
        EXPECT_EQ(m_pLog->Count("The job is over: Zuz Erevevu exits as it was asked"), 1);
    }
}

TEST_F(RunLoopTest, ADirectPrintingTicketQueuesItsBitmapSeries) {
    CJobDispatcher dispatcher(*m_pApp);
    auto ticketFile = [&](const std::string& name) {
        const std::string path = m_Dir + "/" + name;
        std::ofstream(path) << "[Build]\r\nJobID=K-17\r\nNotificationMail=op@example.org\r\n";
        return path;
    };
    auto request = [&](const std::string& ticket, const std::string& id, const std::string& mail) {
        std::string text = ticket;
        text += '\0';
        text += id;
        text += '\0';
        text += mail;
        return dispatcher.Handle({jqmsg::kKelmoraRequest, 0, 0, text});
    };
    const std::string ticket = ticketFile("series.txt");
    EXPECT_EQ(request(ticket, "", "op@example.org"), -1);          // no job id
    EXPECT_EQ(request(ticket, "K-18", "op@example.org"), -1);      // another job
    EXPECT_EQ(request(ticket, "K-17", "someone@example.org"), -1); // another address
    EXPECT_EQ(request(ticketFile("invalid.txt"), "K-17", "op@example.org"), -8);
    EXPECT_EQ(request(ticketFile("not-a-series.ini"), "K-17", "op@example.org"), 0);
    EXPECT_TRUE(m_pApp->Queue().IsEmpty());
    EXPECT_EQ(m_pLog->Count("Got Kelmora request from Service: sDataFile="), 5);
    EXPECT_EQ(m_pLog->Count("Kelmora expected JobID=K-17, and MailAddress=op@example.org."), 4);

    const int64_t key = request(ticket, "K-17", "op@example.org");
    ASSERT_GT(key, 0);
    myel* job = Job(int(key));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->sTitle, "series");
    EXPECT_EQ(job->sText1, "K-17");
    EXPECT_EQ(job->sText2, "op@example.org");
    EXPECT_EQ(job->bFlags, kFlagOwnFolder | kFlagKeepPackage);
    EXPECT_EQ(job->iMode, 3);
    // Queued Waiting and started at once through the engine's series import.
    EXPECT_EQ(m_pApp->CurrentJob(), job);
    EXPECT_EQ(m_pEngine->imported, std::vector<std::string>{"K-17 " + ticket});
    EXPECT_TRUE(m_pEngine->built.empty());
    // The invalid one, the one that is no series and this one were taken up.
    EXPECT_EQ(m_pLog->Count("Kelmora request from Service going to be processed, JobId: K-17"), 3);
}

// The 3D progress follows the job being built: its tray opened in the job
// preview, a section every half millimetre and at the last layer, the flag
// kept in the ini file; it ends with the job.
TEST_F(RunLoopTest, The3dProgressFollowsTheJobBeingBuilt) {
    EXPECT_FALSE(m_pApp->SetPreview3D(true)) << "no job is being built";
    EXPECT_TRUE(m_pPreview->opened.empty());
    const int a = Queue("A");
    Tick();
    ASSERT_EQ(m_pEngine->built, std::vector<std::string>{"A"});
    // Started without the 3D progress: the preview is closed.
    EXPECT_EQ(m_pPreview->closes, 1);
    m_pEngine->slices = 20;
    m_pEngine->thickness = 0.125f; // a section every 4 layers
    Report(true, 0, 0);
    ASSERT_EQ(Job(a)->iState, kStateBuilding);
    ASSERT_TRUE(m_pApp->SetPreview3D(true));
    EXPECT_EQ(m_pPreview->opened, m_Dir + "/A.vtf");
    EXPECT_EQ(m_pEngine->previewFlags, std::make_pair(false, true));
    EXPECT_EQ(platform::profile::GetString(m_Dir + "/VxStudio.ini", "JobManager", "Preview3D", ""),
              "1");
    for (int s = 1; s < 20; ++s) {
        Report(true, 0, s);
        m_pApp->FollowSection();
    }
    // Heights of layers 0, 4, 8, 12, 16 and the last, 19.
    EXPECT_EQ(m_pPreview->sections,
              (std::vector<float>{0.125f, 0.625f, 1.125f, 1.625f, 2.125f, 2.5f}));
    EXPECT_TRUE(m_pApp->Preview3D());
    Report(true, 5, 19);
    m_pApp->FollowSection();
    EXPECT_FALSE(m_pApp->Preview3D());
    EXPECT_TRUE(m_pPreview->opened.empty());
    EXPECT_EQ(m_pPreview->closes, 2);
    EXPECT_EQ(m_pEngine->previewFlags, std::make_pair(false, false));
    // Switched off by the operator: the preview closes at once.
    Fresh();
    Queue("B");
    Tick();
    m_pEngine->slices = 20;
    Report(true, 0, 3);
    ASSERT_TRUE(m_pApp->SetPreview3D(true));
    EXPECT_EQ(m_pPreview->sections, std::vector<float>{2.0f});
    EXPECT_FALSE(m_pApp->SetPreview3D(false));
    EXPECT_EQ(m_pPreview->closes, 2); // at the start and now
    EXPECT_EQ(platform::profile::GetString(m_Dir + "/VxStudio.ini", "JobManager", "Preview3D", ""),
              "0");
}

// The engine prepares the tray of a job the operator follows in 3D under the
// tray's lock, longer than the server waits for it (a slow machine, a large
// tray): the 3D progress opens once the tray is free, not never.
TEST_F(RunLoopTest, The3dProgressOpensOnceTheStartedJobsTrayIsFree) {
    platform::profile::WriteString(m_Dir + "/VxStudio.ini", "JobManager", "Preview3D", "1");
    int fd = -1;
    // The engine holds the tray's lock from its start on. (The start itself
    // still holds the lock file it opened: the engine's is a new file of
    // that name, locked, put in its place.)
    m_pEngine->onBuild = [&] {
        const std::string lock = m_Dir + "/Wait4VxStExits.lock";
        fd = open((lock + ".engine").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(rename((lock + ".engine").c_str(), lock.c_str()), 0);
    };
    Queue("A");
    Tick();
    ASSERT_EQ(m_pEngine->built, std::vector<std::string>{"A"});
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(m_pApp->Preview3D());
    EXPECT_TRUE(m_pPreview->opened.empty());
    Tick();
    EXPECT_FALSE(m_pApp->Preview3D()) << "the tray is still locked";
    close(fd);
    Tick();
    EXPECT_TRUE(m_pApp->Preview3D());
    EXPECT_EQ(m_pPreview->opened, m_Dir + "/A.vtf");
}

// The engine reports a job Stopped between its tray's preparation and its
// first layer. The 3D progress the job started with stays through that pass
// and follows the layers after it; a stop the operator asked for as the
// preparation ended ends it.
TEST_F(RunLoopTest, The3dProgressStaysThroughTheStoppedBeforeTheFirstLayer) {
    const struct Row {
        const char* name;
        bool stopAsked;
        bool followed; // the progress shows after the Stopped
    } rows[] = {{"prepared", false, true}, {"stopped by the operator", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        platform::profile::WriteString(m_Dir + "/VxStudio.ini", "JobManager", "Preview3D", "1");
        const int a = Queue("A");
        Tick();
        ASSERT_EQ(m_pEngine->built, std::vector<std::string>{"A"});
        ASSERT_TRUE(m_pApp->Preview3D());
        m_pEngine->slices = 20;
        m_pEngine->thickness = 0.125f; // a section every 4 layers
        // Each report as the server's dispatcher hands it on.
        const auto report = [&](int status, int slice) {
            Report(true, status, slice);
            m_pApp->FollowSection();
        };
        report(1, 0);
        if (row.stopAsked)
            m_pApp->StopCurrent();
        report(2, 0);
        EXPECT_EQ(Job(a)->iState, kStateStopped);
        Tick();
        m_pApp->FollowSection();
        EXPECT_EQ(m_pApp->Preview3D(), row.followed);
        EXPECT_EQ(m_pPreview->opened, row.followed ? m_Dir + "/A.vtf" : std::string());
        EXPECT_EQ(m_pPreview->closes, row.followed ? 0 : 1);
        if (!row.followed)
            continue;
        for (int s = 0; s < 5; ++s)
            report(0, s);
        EXPECT_EQ(Job(a)->iState, kStateBuilding);
        EXPECT_TRUE(m_pApp->Preview3D());
        EXPECT_EQ(m_pPreview->sections, (std::vector<float>{0.125f, 0.625f}));
        EXPECT_EQ(m_pPreview->closes, 0);
        // A stop asked for later ends it with the job.
        m_pApp->StopCurrent();
        report(2, 4);
        EXPECT_FALSE(m_pApp->Preview3D());
        EXPECT_EQ(m_pPreview->closes, 1);
    }
}

// A preview run of the operator who follows jobs in 3D: the job's tray opens
// in the job preview with the run, the sections follow the layers the engine
// shows (the run leaves the job's own slice alone) and the preview closes at
// the run's end; without that choice nothing opens.
TEST_F(RunLoopTest, APreviewRunIsFollowedIn3dByTheOperatorsChoice) {
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "chosen" : "not chosen");
        Fresh();
        platform::profile::WriteString(m_Dir + "/VxStudio.ini", "JobManager", "Preview3D",
                                       chosen ? "1" : "0");
        const int a = Queue("A", kStateStopped);
        Job(a)->iCurSlice = 7;
        m_pEngine->slices = 20;
        m_pEngine->thickness = 0.125f; // a section every 4 layers
        m_pEngine->currSlice = 3;      // where a former job stopped
        ASSERT_EQ(m_pApp->PreviewJob(a, 0, 1, 0), 1);
        EXPECT_EQ(m_pEngine->previewRuns, 1);
        EXPECT_EQ(m_pPreview->opened, chosen ? m_Dir + "/A.vtf" : "");
        EXPECT_EQ(m_pApp->Preview3D(), chosen);
        // Being prepared: the engine's slice is not the run's yet.
        Report(true, 1, 0);
        m_pApp->FollowSection();
        EXPECT_TRUE(m_pPreview->sections.empty());
        for (const int slice : {0, 1, 4, 9, 19}) {
            m_pEngine->currSlice = slice;
            Report(true, 0, slice);
            m_pApp->FollowSection();
        }
        EXPECT_EQ(m_pPreview->sections, chosen ? (std::vector<float>{0.125f, 0.625f, 1.25f, 2.5f})
                                               : std::vector<float>{});
        EXPECT_EQ(m_pPreview->opened, chosen ? m_Dir + "/A.vtf" : "");
        // The run ends: so does its 3D progress; the job is as it was.
        const int closes = m_pPreview->closes;
        Report(true, 7, 19);
        m_pApp->FollowSection();
        EXPECT_FALSE(m_pApp->IsPreviewing());
        EXPECT_FALSE(m_pApp->Preview3D());
        EXPECT_TRUE(m_pPreview->opened.empty());
        EXPECT_EQ(m_pPreview->closes, closes + (chosen ? 1 : 0));
        EXPECT_EQ(Job(a)->iState, kStateStopped);
        EXPECT_EQ(Job(a)->iCurSlice, 7);
        EXPECT_EQ(
            platform::profile::GetString(m_Dir + "/VxStudio.ini", "JobManager", "Preview3D", ""),
            chosen ? "1" : "0");
    }
}

// A paused job followed in 3D and resumed: its progress is shown again at
// the height it stands at (a review may have taken the preview meanwhile).
TEST_F(RunLoopTest, AResumedJobShowsItsProgressAgain) {
    const int a = Queue("A");
    Tick();
    m_pEngine->slices = 20;
    m_pEngine->thickness = 0.125f;
    Report(true, 0, 5);
    ASSERT_TRUE(m_pApp->SetPreview3D(true));
    EXPECT_EQ(m_pPreview->sections, std::vector<float>{0.75f});
    Report(true, 4, 5);
    m_pApp->FollowSection();
    ASSERT_EQ(Job(a)->iState, kStatePaused);
    EXPECT_EQ(m_pPreview->sections, std::vector<float>{0.75f});
    m_pApp->RestartJob(*Job(a));
    EXPECT_EQ(m_pPreview->sections, (std::vector<float>{0.75f, 0.75f}));
    EXPECT_TRUE(m_pApp->Preview3D());
}

} // namespace

// The operator's estimate (window command 32800): the figures are stored, the
// state kept, and the job stays current so that nothing starts by itself.
TEST_F(RunLoopTest, AnEstimateStoresTheFiguresAndKeepsTheJobsState) {
    const struct Row {
        const char* name;
        int state;
        bool estimable; // the engine can estimate the tray
        int64_t result;
    } rows[] = {
        {"waiting", kStateWaiting, true, 1},      {"stopped", kStateStopped, true, 1},
        {"completed", kStateCompleted, true, 1},  {"on schedule", kStateOnSchedule, true, 1},
        {"editing", kStateEditing, true, 0},      {"stopping", kStateStopping, true, 0},
        {"no estimate", kStateWaiting, false, 0},
    };
    for (const Row& row : rows) {
        Fresh();
        CJobDispatcher d(*m_pApp);
        m_pEngine->estimateTime = row.estimable ? 3600 : 0;
        m_pEngine->error = row.estimable ? "" : "Model outside the tray";
        const int key = Queue("est", row.state);
        const int other = Queue("next", kStateWaiting);
        ASSERT_GT(key, 0);
        EXPECT_EQ(d.Handle({jqmsg::kEstimateJob, key, 0, {}}), row.result) << row.name;
        const myel* job = Job(key);
        ASSERT_TRUE(job) << row.name;
        EXPECT_EQ(job->iState, row.state) << row.name;
        if (row.result == 1) {
            EXPECT_EQ(StoredState(key), row.state) << row.name;
            EXPECT_EQ(m_pEngine->opened, job->sPkgFilePath) << row.name;
            EXPECT_EQ(job->iTime, 3600) << row.name;
            EXPECT_EQ(job->afModelCmptn[0], 2000.0f) << row.name;
            EXPECT_EQ(job->afModelCmptn[1], 3000.0f) << row.name;
            EXPECT_EQ(job->fSpprtCmptn, 500.0f) << row.name;
            EXPECT_EQ(job->iNumSlices, 40) << row.name;
            EXPECT_FLOAT_EQ(job->fHeight, 1.2f) << row.name;
            EXPECT_EQ(m_pApp->CurrentJob(), job) << row.name;
            EXPECT_EQ(m_pLog->Count("Estimated Job est"), 1) << row.name;
            // Stored in the queue file too.
            jq::LoadResult loaded = LoadQueue((m_Dir + "/state.cfg").c_str());
            ASSERT_TRUE(loaded.queue);
            EXPECT_EQ(loaded.queue->GetJobFromId(key)->iTime, 3600) << row.name;
            // The estimated job stays current: the waiting job behind it
            // does not start by itself.
            Tick();
            EXPECT_TRUE(m_pEngine->built.empty()) << row.name;
            EXPECT_EQ(Job(other)->iState, kStateWaiting) << row.name;
        } else {
            EXPECT_EQ(job->iTime, 60) << row.name;
            EXPECT_EQ(job->iNumSlices, 0) << row.name;
            EXPECT_EQ(m_pEngine->estimates, row.estimable ? 0 : 1) << row.name;
            if (!row.estimable)
                EXPECT_EQ(m_pLog->Count("could not be estimated: Model outside the tray"), 1);
        }
    }

    // A job being built is never disturbed: neither it nor another job is
    // estimated meanwhile.
    Fresh();
    CJobDispatcher d(*m_pApp);
    const int building = Queue("building");
    const int waiting = Queue("waiting");
    Tick();
    Report(true, 0, 1);
    ASSERT_EQ(Job(building)->iState, kStateBuilding);
    EXPECT_EQ(d.Handle({jqmsg::kEstimateJob, building, 0, {}}), 0);
    EXPECT_EQ(d.Handle({jqmsg::kEstimateJob, waiting, 0, {}}), 0);
    EXPECT_EQ(m_pEngine->estimates, 0);
    EXPECT_EQ(m_pEngine->cancels, 0);
    // Once it has stopped, another job's estimate lets it go.
    Report(true, 2, 3);
    ASSERT_EQ(Job(building)->iState, kStateStopped);
    EXPECT_EQ(d.Handle({jqmsg::kEstimateJob, waiting, 0, {}}), 1);
    EXPECT_EQ(m_pEngine->cancels, 1);
    EXPECT_EQ(m_pApp->CurrentJob(), Job(waiting));
    EXPECT_EQ(Job(building)->iState, kStateStopped);
    // A job that is not in the queue is refused.
    EXPECT_EQ(d.Handle({jqmsg::kEstimateJob, 999999, 0, {}}), 0);
}

// A job that arrives without figures (a tray made outside the tray
// application) gets the engine's estimate while the engine is free: before
// its own start when the queue is idle, after the job being built when one
// is; the job under way is never disturbed and the estimated job is not
// made current. A tray the engine cannot estimate is tried once and keeps
// empty figures.
TEST_F(RunLoopTest, AJobArrivingWithoutFiguresIsEstimatedWhileTheEngineIsFree) {
    auto bare = [&](const std::string& title, int state = kStateWaiting) {
        const int key = Queue(title, state);
        Job(key)->iTime = 0;
        return key;
    };

    // An idle queue: estimated in the pass that starts it.
    {
        const int key = bare("idle");
        Tick();
        EXPECT_EQ(m_pEngine->estimates, 1);
        EXPECT_EQ(Job(key)->iTime, 3600);
        EXPECT_EQ(Job(key)->afModelCmptn[0], 2000.0f);
        EXPECT_EQ(Job(key)->afModelCmptn[1], 3000.0f);
        EXPECT_EQ(Job(key)->fSpprtCmptn, 500.0f);
        EXPECT_EQ(m_pEngine->built, std::vector<std::string>{"idle"});
        EXPECT_EQ(m_pLog->Count("Estimated Job idle"), 1);
        jq::LoadResult loaded = LoadQueue((m_Dir + "/state.cfg").c_str());
        ASSERT_TRUE(loaded.queue);
        EXPECT_EQ(loaded.queue->GetJobFromId(key)->fSpprtCmptn, 500.0f);
    }

    // A job being built goes on; the newcomer waits for the engine.
    Fresh();
    {
        const int building = Queue("building");
        Tick();
        Report(true, 0, 1);
        ASSERT_EQ(Job(building)->iState, kStateBuilding);
        const int key = bare("later");
        for (int i = 0; i < 3; ++i)
            Tick();
        Report(true, 0, 2);
        EXPECT_EQ(m_pEngine->estimates, 0);
        EXPECT_EQ(m_pEngine->cancels, 0);
        EXPECT_EQ(Job(building)->iState, kStateBuilding);
        EXPECT_EQ(m_pApp->CurrentJob(), Job(building));
        EXPECT_EQ(Job(key)->iTime, 0);
        // The job ends: the next pass estimates the newcomer, then starts it.
        Report(true, 5, 40);
        Tick();
        EXPECT_EQ(m_pEngine->estimates, 1);
        EXPECT_EQ(Job(key)->iTime, 3600);
        EXPECT_EQ(m_pEngine->built, (std::vector<std::string>{"building", "later"}));
    }

    // Behind a stopped head nothing starts: the jobs are estimated one a
    // pass, keep their states and none becomes current; a tray the engine
    // cannot estimate, or that is no tray, is tried once.
    const struct Row {
        const char* name;
        bool estimable;
        bool opens;
        int time;
        const char* logged;
    } rows[] = {
        {"estimable", true, true, 3600, "Estimated Job tray"},
        {"not estimable", false, true, 0, "could not be estimated: Model outside the tray"},
        {"no tray", true, false, 0, "could not be estimated: not a tray: "},
    };
    for (const Row& row : rows) {
        Fresh();
        m_pEngine->error = row.estimable ? "" : "Model outside the tray";
        Queue("head", kStateStopped);
        const int key = bare("tray");
        if (!row.estimable)
            m_pEngine->unestimable.insert(Job(key)->sPkgFilePath);
        if (!row.opens)
            m_pEngine->unreadable.insert(Job(key)->sPkgFilePath);
        const int second = bare("second");
        for (int i = 0; i < 4; ++i)
            Tick();
        EXPECT_EQ(m_pEngine->estimates, (row.opens ? 1 : 0) + 1) << row.name;
        EXPECT_EQ(Job(key)->iTime, row.time) << row.name;
        EXPECT_EQ(Job(second)->iTime, 3600) << row.name;
        EXPECT_EQ(Job(key)->iState, kStateWaiting) << row.name;
        EXPECT_EQ(Job(second)->iState, kStateWaiting) << row.name;
        EXPECT_EQ(m_pApp->CurrentJob(), nullptr) << row.name;
        EXPECT_TRUE(m_pEngine->built.empty()) << row.name;
        EXPECT_EQ(m_pLog->Count(row.logged), 1) << row.name;
    }
}

// The daemon's estimate gives a job the printing mode it was made for (the
// one the job's build takes), in the job and in the queue file, whatever the
// sender said; an engine that does not tell the mode leaves the sender's.
// Both roads: a job arriving without figures, and the operator's estimate.
TEST_F(RunLoopTest, AnEstimatedJobTakesTheModeOfItsEstimate) {
    const struct Row {
        const char* name;
        int sent;      // the sender's mode
        int estimated; // the engine's, -1: not told
        int kept;
    } rows[] = {
        {"a sender that reads no tray", 0, 1, 1},
        {"a mode the station does not print", 4, 0, 0},
        {"the automatic type", 5, 5, 5},
        {"not told", 3, -1, 3},
    };
    for (const bool arrived : {true, false}) {
        for (const Row& row : rows) {
            Fresh();
            CJobDispatcher d(*m_pApp);
            Queue("head", kStateStopped);
            const int key = Queue("job");
            Job(key)->iMode = uint8_t(row.sent);
            m_pEngine->estimatedJobType = row.estimated;
            if (arrived) {
                Job(key)->iTime = 0;
                for (int i = 0; i < 4 && Job(key)->iTime == 0; ++i)
                    Tick();
            } else {
                EXPECT_EQ(d.Handle({jqmsg::kEstimateJob, key, 0, {}}), 1) << row.name;
            }
            ASSERT_EQ(Job(key)->iTime, 3600) << row.name;
            EXPECT_EQ(Job(key)->iMode, row.kept) << row.name << (arrived ? " arrived" : "");
            jq::LoadResult loaded = LoadQueue((m_Dir + "/state.cfg").c_str());
            ASSERT_TRUE(loaded.queue);
            EXPECT_EQ(loaded.queue->GetJobFromId(key)->iMode, row.kept) << row.name;
        }
    }
}

} // namespace run_loop_test
