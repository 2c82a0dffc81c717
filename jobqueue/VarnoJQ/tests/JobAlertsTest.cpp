// What the operator is told of each job by the shipped daemon, under a
// private session bus with the printer simulator and a stand-in for the
// desktop's notification service: jobs built back to back each get their
// start and completion alerts, the log says how each ended, and a job whose
// edit the tray application drops goes to the history as Canceled.
#include "ChildProcess.h"
#include "SessionBus.h"
#include "TrayFiles.h"

#include "jq/JobStates.h"
#include "jq/QueueFile.h"
#include "platform/Profile.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace job_alerts_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string BoxTray(const std::string& folder, const std::string& name, float height) {
    trayfiles::BoxStl(folder + "/" + name + ".stl", 10, 8, height);
    const std::string path = folder + "/" + name + ".vtf";
    trayfiles::TrayFile(path, name + ".stl");
    return path;
}

myel QueuedJob(const std::string& title, int key, const std::string& package, int state) {
    myel job;
    job.sTitle = title;
    job.iState = state;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = key;
    job.sPkgFilePath = package;
    return job;
}

// A bus call's answer as gdbus prints it.
std::string Call(const std::string& method) {
    const std::string command = "gdbus call --session -d org.varno.VarnoJQ -o /JobRoster -m "
                                "org.varno.IJobRoster." +
                                method + " 2>/dev/null";
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

class JobAlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/varnojqalertsXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        m_Data = m_Dir + "/data";
        fs::create_directories(m_Data + "/Config");
        fs::create_directories(m_Dir + "/ini");
        // Alerts on; no restart after a job while the test looks on.
        std::ofstream(m_Dir + "/ini/VxStudio.ini")
            << "[JobManager]\r\nRestart Quiet Time=600\r\n[View]\r\nDesktopAlert=1\r\n";
        ASSERT_TRUE(m_Bus.Up());
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    std::string Log() const {
        std::ifstream log(m_Data + "/Log/VarnoJQ.log");
        return std::string((std::istreambuf_iterator<char>(log)), {});
    }
    // The stored job of the history once `holds`; false after 20 s.
    bool WaitHistoryState(int key, int state) {
        for (int i = 0; i < 400; ++i) {
            jq::LoadResult loaded = LoadQueue((m_Data + "/history.cfg").c_str());
            const myel* job = loaded.queue ? loaded.queue->GetJobFromId(key) : nullptr;
            if (job && job->iState == state)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    SessionBus m_Bus;
    std::string m_Dir, m_Data;
};

TEST_F(JobAlertsTest, EveryJobIsToldAndAnEditDroppedIsCanceled) {
    ChildProcess service({NOTIFICATION_SERVICE, "120"});
    std::string line;
    ASSERT_TRUE(service.ReadLine(line, 10s));
    ASSERT_EQ(line, "ready");
    ChildProcess printer({PRINTER_SIM, "--port", "0"});
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    std::ofstream(m_Data + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << line.substr(5)
        << "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=12\r\n";
    std::ofstream(m_Data + "/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";

    myel first = QueuedJob("tray0", 100, BoxTray(m_Dir, "tray0", 0.15f), jq::kStateWaiting);
    myel second = QueuedJob("tray1", 101, BoxTray(m_Dir, "tray1", 0.3f), jq::kStateWaiting);
    // Not built here (on schedule tomorrow): taken for editing, then dropped.
    myel edited = QueuedJob("edited", 102, BoxTray(m_Dir, "edited", 0.15f), jq::kStateOnSchedule);
    edited.tStart = std::time(nullptr) + 86400;
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&first, &second, &edited}, ""), 1);

    ChildProcess server({VARNOJQ_PROGRAM, "--foreground", "--data", m_Data, "--ini", m_Dir + "/ini",
                         "--link-port", "0"});
    bool ready = false;
    while (!ready && server.ReadLine(line, 10s))
        ready = line == "ready";
    ASSERT_TRUE(ready);

    // The alerts as the desktop got them, each counted, until both jobs
    // have been told complete (or nothing comes for 30 s).
    const std::string prefix = "Notify\tVarnoJQ\tdialog-information\tVarnoJQ\t";
    std::map<std::string, int> told;
    std::vector<std::string> order;
    const auto completed = [&](const char* title) {
        return told[prefix + "Job " + title + " successfully completed\t5000"];
    };
    while ((completed("tray0") == 0 || completed("tray1") == 0) && service.ReadLine(line, 30s)) {
        ++told[line];
        order.push_back(line);
    }
    const struct {
        const char* alert;
        int times;
    } rows[] = {
        {"Job tray0 started\t5000", 1},
        {"Job tray0 successfully completed\t5000", 1},
        {"Job tray1 started\t5000", 1},
        {"Job tray1 successfully completed\t5000", 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(told[prefix + row.alert], row.times) << row.alert;
    // Each job's completion is told before the next one starts.
    const auto at = [&](const char* alert) {
        return std::find(order.begin(), order.end(), prefix + alert) - order.begin();
    };
    EXPECT_LT(at("Job tray0 successfully completed\t5000"), at("Job tray1 started\t5000"));

    // The log says how each job ended, and nothing that reads otherwise: a
    // completed job is not also "Canceled".
    const std::string log = Log();
    for (const char* job : {"Job tray0 - with ID# 100", "Job tray1 - with ID# 101"}) {
        EXPECT_NE(log.find(std::string("Completed ") + job), std::string::npos) << job;
        EXPECT_EQ(log.find(std::string("Canceled ") + job), std::string::npos) << job;
    }
    // The machine ini keeps the last completed job's name, marked told: a
    // server started next does not tell it again.
    const std::string machineIni = m_Data + "/Config/varno.ini";
    EXPECT_EQ(platform::profile::GetString(machineIni, "Optional", "Ready Job Name", ""), "tray1");
    EXPECT_EQ(platform::profile::GetString(machineIni, "Optional", "Ready Job Told", ""), "1");

    // The tray application takes the third job for editing, then drops it.
    const std::string taken = Call("GetEditCommand 102");
    EXPECT_NE(taken.find("edited.vtf"), std::string::npos) << taken;
    EXPECT_EQ(Call("CancelEditedJob 102"), "(1,)");
    EXPECT_TRUE(WaitHistoryState(102, jq::kStateCanceled));
    EXPECT_STREQ(jq::StateText(jq::kStateCanceled), "Canceled");
    EXPECT_NE(Log().find("Editing of Job edited - with ID# 102 canceled"), std::string::npos);
    // Dropped once: a second cancel finds no job being edited.
    EXPECT_EQ(Call("CancelEditedJob 102"), "(0,)");

    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

} // namespace

} // namespace job_alerts_test
