// The shipped daemon's queue as an operator relies on it, under a private
// session bus and with the printer simulator: queued jobs print one after
// the other with nobody calling, a job that cannot be built does not stop
// the ones behind it, and a printer switched on late is waited for.
#include "ChildProcess.h"
#include "SessionBus.h"
#include "StationIni.h"
#include "TrayFiles.h"

#include "jq/JobStates.h"
#include "jq/LinkClient.h"
#include "jq/QueueFile.h"
#include "platform/ArchiveWriter.h"

#include "VxBuildProperies/ReportInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace queue_flow_test {

namespace queueflowtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tray of one box 10 x 8 x `height` mm: NAME.vtf in `folder`.
std::string WriteBoxTray(const std::string& folder, const std::string& name, float height) {
    trayfiles::BoxStl(folder + "/" + name + ".stl", 10, 8, height);
    const std::string path = folder + "/" + name + ".vtf";
    trayfiles::TrayFile(path, name + ".stl");
    return path;
}

// The station's printer at `port` on loopback (machine type 12, as the
// simulator's), without a pedestal.
void WriteStationConfig(const std::string& data, int port) {
    fs::create_directories(data + "/Config");
    std::ofstream(data + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << port
        << "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=12\r\n";
    // The station is set up for the simulator's printer model, so its first
    // connection keeps this machine ini.
    std::ofstream(data + "/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";
}

myel WaitingJob(const std::string& title, int key, const std::string& package) {
    myel job;
    job.sTitle = title;
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = key;
    job.sPkgFilePath = package;
    return job;
}

// A loopback port nobody listens on (for a printer started later).
// A loopback port held bound (not listening) until released: a connection to
// it is refused, as to a printer that is off, and no other test's printer
// (bound to any free port) can take it meanwhile. The programs the test starts
// do not inherit it.
class ReservedPort {
public:
    ReservedPort() : m_Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_Fd >= 0 && bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_Port = ntohs(addr.sin_port);
    }
    ~ReservedPort() { Release(); }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    int Port() const { return m_Port; }
    // The port is free for the printer that is to take it.
    void Release() {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }

private:
    int m_Fd;
    int m_Port = -1;
};

class QueueFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/varnojqflowXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        m_Data = m_Dir + "/data";
        fs::create_directories(m_Data);
        KeepServerAfterJobs(m_Dir + "/ini");
        ASSERT_TRUE(m_Bus.Up());
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // The printer simulator on `port` (0: a free one); its port.
    int StartPrinter(int port = 0) {
        m_pPrinter = std::make_unique<ChildProcess>(
            std::vector<std::string>{PRINTER_SIM, "--port", std::to_string(port)});
        std::string line;
        if (!m_pPrinter->ReadLine(line, 10s) || line.rfind("port ", 0) != 0)
            return -1;
        return std::atoi(line.c_str() + 5);
    }
    // Jobs ended on the printer, counted until `count` or no line comes for 30 s.
    int WaitJobEnds(int count) {
        std::string line;
        while (m_nEnds < count && m_pPrinter->ReadLine(line, 30s))
            m_nEnds += line.rfind("job end", 0) == 0;
        return m_nEnds;
    }
    // The printer simulator with these options as the station's printer.
    void StartStationPrinter(const std::vector<std::string>& options) {
        std::vector<std::string> args{PRINTER_SIM, "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        m_pPrinter = std::make_unique<ChildProcess>(args);
        std::string line;
        ASSERT_TRUE(m_pPrinter->ReadLine(line, 10s));
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        WriteStationConfig(m_Data, std::atoi(line.c_str() + 5));
    }
    // The daemon, started and ready on the session bus; the link's port.
    int StartServer() {
        m_pServer = std::make_unique<ChildProcess>(
            std::vector<std::string>{VARNOJQ_PROGRAM, "--foreground", "--data", m_Data, "--ini",
                                     m_Dir + "/ini", "--link-port", "0"});
        std::string line;
        int port = -1;
        bool bus = false;
        while (m_pServer->ReadLine(line, 10s)) {
            if (line.rfind("link port ", 0) == 0)
                port = std::atoi(line.c_str() + 10);
            bus = bus || line == "bus session";
            if (line == "ready")
                return bus ? port : -1;
        }
        return -1;
    }
    void StopServer() {
        m_pServer->Signal(SIGTERM);
        EXPECT_EQ(m_pServer->Wait(10s), 0);
    }
    // The stored state of a job of the queue (or, `history`, of the history)
    // once it has reached `state`; false when it does not within 20 s.
    bool WaitStored(int key, int state, bool history = false) {
        return WaitStoredWhere(
            key, [state](const myel& job) { return job.iState == state; }, history);
    }
    // Likewise, once the stored job satisfies `holds`.
    bool WaitStoredWhere(int key, const std::function<bool(const myel&)>& holds,
                         bool history = false) {
        const std::string file = m_Data + (history ? "/history.cfg" : "/state.cfg");
        for (int i = 0; i < 400; ++i) {
            jq::LoadResult loaded = LoadQueue(file.c_str());
            const myel* job = loaded.queue ? loaded.queue->GetJobFromId(key) : nullptr;
            if (job && holds(*job))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The stored job of the queue; an empty one when there is none.
    myel Stored(int key) {
        jq::LoadResult loaded = LoadQueue((m_Data + "/state.cfg").c_str());
        const myel* job = loaded.queue ? loaded.queue->GetJobFromId(key) : nullptr;
        return job ? *job : myel();
    }
    // The server's log holds `text`, within 20 s.
    bool WaitLogged(const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            std::ifstream log(m_Data + "/Log/VarnoJQ.log");
            const std::string all((std::istreambuf_iterator<char>(log)), {});
            if (all.find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    SessionBus m_Bus;
    std::string m_Dir, m_Data;
    std::unique_ptr<ChildProcess> m_pPrinter, m_pServer;
    int m_nEnds = 0;
};

// Once a client has called over the bus, the first job's end comes well
// within the quiet time of the restart after a job: the second job still
// prints, with no call in between.
TEST_F(QueueFlowTest, TwoQueuedJobsPrintBackToBackWithNoCallBetween) {
    const int printer = StartPrinter();
    ASSERT_GT(printer, 0);
    WriteStationConfig(m_Data, printer);
    myel first = WaitingJob("tray0", 100, WriteBoxTray(m_Dir, "tray0", 0.15f));
    myel second = WaitingJob("tray1", 101, WriteBoxTray(m_Dir, "tray1", 0.3f));
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&first, &second}, ""), 1);
    const int link = StartServer();
    ASSERT_GT(link, 0);
    ASSERT_EQ(std::system("gdbus call --session -d org.varno.VarnoJQ -o /JobRoster -m "
                          "org.varno.IJobRoster.IsBusy > /dev/null"),
              0);
    EXPECT_EQ(WaitJobEnds(2), 2);
    EXPECT_TRUE(WaitStored(101, jq::kStateCompleted));
    EXPECT_TRUE(WaitStored(100, jq::kStateCompleted, true)); // in the history
    // The printer weighed its cartridges at the jobs' start (the simulator's
    // 3000 g and 2500 g): clients read them as the printer's status and the
    // material status, three words a tank with the waste container last.
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", link)) << client.GetConnectionError();
    std::vector<uint8_t> status;
    EXPECT_EQ(client.GetServerMachineStatus(status), 1);
    ASSERT_EQ(status.size(), 41u);
    auto u32 = [&](std::size_t at) {
        return uint32_t(status[at]) | uint32_t(status[at + 1]) << 8 |
               uint32_t(status[at + 2]) << 16 | uint32_t(status[at + 3]) << 24;
    };
    EXPECT_EQ(status[26], 1);
    EXPECT_EQ(u32(27), 3000u);
    EXPECT_EQ(u32(32), 2500u);
    std::vector<uint32_t> words;
    ASSERT_TRUE(client.GetResinsStatus(words));
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[1], 3000u);
    EXPECT_EQ(words[4], 2500u);
    StopServer();
    jq::LoadResult loaded = LoadQueue((m_Data + "/state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    ASSERT_EQ(loaded.queue->GetCount(), 1u);
    EXPECT_EQ(loaded.queue->GetHead()->sTitle, "tray1");
}

// A job whose package cannot be read goes to the history, failed, with its
// package; the good job behind it prints.
TEST_F(QueueFlowTest, ABadJobThenAGoodOneThePrinterGetsTheGoodOne) {
    const int printer = StartPrinter();
    ASSERT_GT(printer, 0);
    WriteStationConfig(m_Data, printer);
    const std::string badPackage = m_Dir + "/bad.vtf";
    std::ofstream(badPackage) << "this is no tray\r\n";
    myel bad = WaitingJob("bad", 300, badPackage);
    myel good = WaitingJob("good", 301, WriteBoxTray(m_Dir, "good", 0.15f));
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&bad, &good}, ""), 1);
    ASSERT_GT(StartServer(), 0);
    EXPECT_EQ(WaitJobEnds(1), 1);
    EXPECT_TRUE(WaitStored(301, jq::kStateCompleted));
    EXPECT_TRUE(WaitStored(300, jq::kStateError, true));
    EXPECT_TRUE(fs::exists(badPackage));
    StopServer();
}

// The printer is switched on after the daemon has started: the job waits,
// Waiting, and prints once the printer answers.
TEST_F(QueueFlowTest, APrinterStartedLateGetsTheWaitingJob) {
    ReservedPort reserved;
    const int port = reserved.Port();
    ASSERT_GT(port, 0);
    WriteStationConfig(m_Data, port);
    myel job = WaitingJob("patient", 400, WriteBoxTray(m_Dir, "patient", 0.15f));
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&job}, ""), 1);
    ASSERT_GT(StartServer(), 0);
    ASSERT_TRUE(WaitLogged("waits: the printer does not answer"));
    EXPECT_TRUE(WaitStored(400, jq::kStateWaiting));
    reserved.Release();
    ASSERT_EQ(StartPrinter(port), port);
    EXPECT_EQ(WaitJobEnds(1), 1);
    EXPECT_TRUE(WaitStored(400, jq::kStateCompleted));
    EXPECT_TRUE(WaitLogged("The printer answers again"));
    StopServer();
}

// The operator stops the server with JobRoster the moment a job has ended,
// while the server restarts itself after that job (no client held it): the
// exit wins, whether it reaches the server before, during or after that
// restart, and the server ends for good.
TEST_F(QueueFlowTest, AnExitRightAfterAJobEndsStopsTheServerForGood) {
    fs::create_directories(m_Dir + "/ini");
    std::ofstream(m_Dir + "/ini/VxStudio.ini") << "[JobManager]\r\nRestart Quiet Time=0\r\n";
    ASSERT_NO_FATAL_FAILURE(StartStationPrinter({}));
    myel job = WaitingJob("last", 700, WriteBoxTray(m_Dir, "last", 0.15f));
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&job}, ""), 1);
    ASSERT_GT(StartServer(), 0);
    ASSERT_EQ(WaitJobEnds(1), 1);
    ChildProcess roster({JOBROSTER_PROGRAM, "--session", "exit"});
    const std::vector<std::string> said = roster.ReadAll(30s);
    EXPECT_EQ(roster.Wait(30s), 0);
    // Reaching the server between its two runs, the tool waits for the
    // second one and says so first.
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "the job queue server is stopping");
    for (std::size_t i = 0; i + 1 < said.size(); ++i)
        EXPECT_EQ(said[i], "the job queue server is away; waiting for it to come back");
    EXPECT_EQ(m_pServer->Wait(30s), 0);
    EXPECT_TRUE(WaitStored(700, jq::kStateCompleted));
}

// The printer holds another model material than the station: once the
// station has taken it over, every queued job of job type 5 behind the one
// being built takes its figures from its tray's estimates for the mode the
// build policy gives on that material (DJ high speed when it holds one
// material or more, high speed when none); other jobs keep theirs.
TEST_F(QueueFlowTest, JobsOfThePolicyTypeAreEstimatedAgainForThePrintersMaterials) {
    ASSERT_NO_FATAL_FAILURE(StartStationPrinter({"--materials", "VeroCyan"}));
    const struct {
        const char* name;
        int mode;
        std::vector<trayfiles::SceneProp> materials;
        int time; // the build time stored afterwards
        float model, support;
    } rows[] = {
        {"the printer's material",
         5,
         {{"Resin Type", "Color", "VeroCyan"}, {"Build Policy", "Allow DJ HS", "1"}},
         333,
         3500,
         4500},
        {"two materials",
         5,
         {{"Resin Type", "Color", "VeroCyan"}, {"Resin Type", "Resin2", "VeroMagenta"}},
         333,
         3500,
         4500},
        {"no material", 5, {}, 111, 1500, 2500},
        {"another job type", 1, {{"Resin Type", "Color", "VeroCyan"}}, 10, 7000, 8000},
    };
    myel first = WaitingJob("first", 800, WriteBoxTray(m_Dir, "first", 0.15f));
    std::vector<myel> behind;
    int key = 801;
    for (const auto& row : rows) {
        std::vector<trayfiles::SceneProp> props = row.materials;
        props.insert(props.end(), {{"Estimations HS", "Model Consumtion", "1.5"},
                                   {"Estimations HS", "Support Consumtion", "2.5"},
                                   {"Estimations HS", "Building Time", "111"},
                                   {"Estimations HS_DJ", "Model Consumtion", "3.5"},
                                   {"Estimations HS_DJ", "Support Consumtion", "4.5"},
                                   {"Estimations HS_DJ", "Building Time", "333"}});
        const std::string tray = m_Dir + "/job" + std::to_string(key) + ".vtf";
        trayfiles::TrayFile(tray, "first.stl", props);
        myel job = WaitingJob(row.name, key++, tray);
        // Not built in this test: on schedule tomorrow.
        job.iState = jq::kStateOnSchedule;
        job.tStart = std::time(nullptr) + 86400;
        job.iMode = uint8_t(row.mode);
        job.afModelCmptn[0] = 7000;
        job.fSpprtCmptn = 8000;
        behind.push_back(job);
    }
    std::vector<const myel*> queue{&first};
    for (const myel& job : behind)
        queue.push_back(&job);
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), queue, ""), 1);
    ASSERT_GT(StartServer(), 0);
    EXPECT_EQ(WaitJobEnds(1), 1);
    ASSERT_TRUE(WaitLogged("The printer holds other materials"));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const myel job = Stored(behind[i].iStartNumber);
        EXPECT_EQ(job.iTime, rows[i].time) << rows[i].name;
        EXPECT_FLOAT_EQ(job.afModelCmptn[0], rows[i].model) << rows[i].name;
        EXPECT_FLOAT_EQ(job.fSpprtCmptn, rows[i].support) << rows[i].name;
    }
    StopServer();
}

// What a bus call answers (gdbus's text, e.g. "(1,)").
std::string RosterAnswer(const std::string& method) {
    const std::string command = "gdbus call --session -d org.varno.VarnoJQ -o /JobRoster -m "
                                "org.varno.IJobRoster." +
                                method + " 2>/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return {};
    std::string out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The second word of the queue image over the bus (GetJobQueue), asked on
// a connection of the test's own: the engine's seconds from the job's start
// to its current slice; -1 when the answer cannot be read. (A gdbus process
// a question cost more than the daemon's answer.)
int64_t QueueImageTimeWord(QDBusConnection& bus) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.VarnoJQ", "/JobRoster",
                                                       "org.varno.IJobRoster", "GetJobQueue");
    call.setArguments({QVariant::fromValue(short(0))});
    const QDBusMessage reply = bus.call(call, QDBus::Block, 25000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    const QByteArray bytes = reply.arguments()[0].toByteArray();
    if (bytes.size() < 8)
        return -1;
    const auto at = [&](int i) { return uint32_t(uint8_t(bytes[i])); };
    return int32_t(at(4) | at(5) << 8 | at(6) << 16 | at(7) << 24);
}

// While a job is built, the queue image's time word grows with the slices
// sent, so the remaining time (the job's build time less the word) falls;
// link clients read the progress and the finish time as the server's status.
TEST_F(QueueFlowTest, TheTimeWordAndTheStatusTextFollowTheBuild) {
    ASSERT_NO_FATAL_FAILURE(StartStationPrinter({"--ack-delay-ms", "40"}));
    myel job = WaitingJob("tall", 500, WriteBoxTray(m_Dir, "tall", 3.0f));
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&job}, ""), 1);
    const int link = StartServer();
    ASSERT_GT(link, 0);
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", link)) << client.GetConnectionError();
    ASSERT_TRUE(WaitStored(500, jq::kStateBuilding));
    const QString connection = "queueflowtest";
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(m_Bus.Address()), connection);
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{connection};
    ASSERT_TRUE(bus.isConnected());
    std::vector<int64_t> remaining;
    std::vector<std::string> statuses;
    // What the job's record tells the link's clients: its slice, and the
    // time left that the job views count the finish from.
    struct Told {
        int slice, slices, left, time;
    };
    std::vector<Told> told;
    for (int i = 0; i < 600; ++i) {
        std::string error, status;
        int32_t time = 0;
        jq::QueuePart queue, history;
        ASSERT_TRUE(client.GetInfo(error, time, status, queue, history));
        const myel* head = queue.jobs ? queue.jobs->GetHead() : nullptr;
        if (!head || head->iState != jq::kStateBuilding)
            break;
        if (head->iCurSlice > 0 && head->iNumSlices > 0)
            told.push_back({head->iCurSlice, head->iNumSlices, head->iSpare, head->iTime});
        const int64_t word = QueueImageTimeWord(bus);
        ASSERT_GE(word, 0);
        if (head->iTime > 0 && word > 0)
            remaining.push_back(head->iTime - word);
        if (!status.empty())
            statuses.push_back(status);
        // Spread over the build, as the slices go out.
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GE(remaining.size(), 2u);
    EXPECT_TRUE(std::is_sorted(remaining.rbegin(), remaining.rend()));
    EXPECT_LT(remaining.back(), remaining.front());
    // The record's time left falls with every slice printed, and runs out
    // with the last one: a box has the same layer all the way up, so past
    // the first hundred slices (over which the engine books the heads'
    // heating) what is left is a time a slice for each slice to come.
    ASSERT_GE(told.size(), 2u);
    EXPECT_LT(told.front().left, told.front().time);
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LE(told[i].left, told[i - 1].left) << "slice " << told[i].slice;
        if (told[i].slice > told[i - 1].slice)
            EXPECT_LT(told[i].left, told[i - 1].left) << "slice " << told[i].slice;
    }
    std::vector<Told> late;
    for (const Told& t : told)
        if (t.slice > 100)
            late.push_back(t);
    ASSERT_GE(late.size(), 2u) << told.back().slice << " of " << told.back().slices;
    ASSERT_GT(late.back().slice, late.front().slice);
    const double perSlice = double(late.front().left - late.back().left) /
                            double(late.back().slice - late.front().slice);
    EXPECT_GT(perSlice, 0.0);
    for (const Told& t : late)
        EXPECT_NEAR(double(t.left), perSlice * double(t.slices - t.slice), 0.05 * t.left + 3)
            << "slice " << t.slice << " of " << t.slices << ", " << perSlice << " s a slice";
    ASSERT_FALSE(statuses.empty());
    for (const std::string& status : statuses) {
        EXPECT_NE(status.find(" % built Job Finish: "), std::string::npos) << status;
        EXPECT_NE(status.find(" at "), std::string::npos) << status;
    }
    EXPECT_EQ(WaitJobEnds(1), 1);
    // Once nothing is built, the status says nothing.
    ASSERT_TRUE(WaitStored(500, jq::kStateCompleted));
    std::string error, status = "?";
    int32_t time = 0;
    jq::QueuePart queue, history;
    ASSERT_TRUE(client.GetInfo(error, time, status, queue, history));
    EXPECT_EQ(status, "");
    StopServer();
}

// A job that failed after layers were printed stays at the head, its tray
// kept for the operator: the printer is not busy for that, and whether it
// is connected is the printer's own answer, not the kept tray's.
TEST_F(QueueFlowTest, AfterAJobFailedMidwayBusyAndConnectedFollowThePrinter) {
    ASSERT_NO_FATAL_FAILURE(StartStationPrinter({"--drop-after", "2"}));
    myel job = WaitingJob("halted", 900, WriteBoxTray(m_Dir, "halted", 1.5f));
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&job}, ""), 1);
    ASSERT_GT(StartServer(), 0);
    ASSERT_TRUE(WaitStored(900, jq::kStateError));
    EXPECT_EQ(RosterAnswer("IsBusy"), "(0,)");
    EXPECT_EQ(RosterAnswer("GetConnectionStatus"), "(1,)"); // the simulator listens again
    m_pPrinter.reset();                                     // switched off
    EXPECT_EQ(RosterAnswer("GetConnectionStatus"), "(0,)");
    EXPECT_EQ(RosterAnswer("IsBusy"), "(0,)");
    EXPECT_TRUE(WaitStored(900, jq::kStateError)); // still held for the operator
    StopServer();
}

// The daemon plays the station's sounds from the data folder's "Sounds"
// through the desktop's player: a job's start, and an error that stops it.
TEST_F(QueueFlowTest, TheDaemonPlaysTheStationsSounds) {
    // The player: a script that writes down the file it was given.
    const std::string played = m_Dir + "/played.txt";
    const std::string player = m_Dir + "/player.sh";
    std::ofstream(player) << "#!/bin/sh\necho \"$1\" >> '" << played << "'\n";
    fs::permissions(player, fs::perms::owner_all);
    setenv("VARNO_SOUND_PLAYER", player.c_str(), 1);
    // The station's report settings: sound alerts on, played as sound files
    // (this machine may have no sound card, which would mean the speaker).
    CReportInfo report;
    report.DoSoundAlert = 1;
    report.SoundDevice = 0;
    platform::archive::ArchiveWriter ar;
    report.Store(ar);
    fs::create_directories(m_Data + "/Config");
    std::ofstream(m_Data + "/Config/rcp.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ar.Bytes().data()), std::streamsize(ar.Size()));
    fs::create_directories(m_Data + "/Sounds");
    for (const char* name :
         {"JQ_Print Started.WAV", "JQ Communicatio.WAV", "JQ_General EMB problem.WAV"})
        std::ofstream(m_Data + "/Sounds/" + name) << "RIFF";
    // The printer drops the link after two slices: the job stops by an error.
    ASSERT_NO_FATAL_FAILURE(StartStationPrinter({"--drop-after", "2"}));
    myel job = WaitingJob("noisy", 600, WriteBoxTray(m_Dir, "noisy", 1.5f));
    ASSERT_EQ(SaveQueue((m_Data + "/state.cfg").c_str(), {&job}, ""), 1);
    ASSERT_GT(StartServer(), 0);
    auto playedLines = [&] {
        std::vector<std::string> lines;
        std::ifstream in(played);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    };
    bool started = false, error = false;
    for (int i = 0; i < 400 && !(started && error); ++i) {
        for (const std::string& l : playedLines()) {
            started = started || l == m_Data + "/Sounds/JQ_Print Started.WAV";
            error = error || l == m_Data + "/Sounds/JQ Communicatio.WAV" ||
                    l == m_Data + "/Sounds/JQ_General EMB problem.WAV";
        }
        std::this_thread::sleep_for(50ms);
    }
    unsetenv("VARNO_SOUND_PLAYER");
    EXPECT_TRUE(started);
    EXPECT_TRUE(error);
    EXPECT_TRUE(WaitStored(600, jq::kStateError)); // printed layers: it stays for the operator
    StopServer();
}

} // namespace queueflowtest

} // namespace queue_flow_test
