// The client daemon as a caller meets it: started on a private session bus,
// driven through its automation object, handing jobs to a real job queue
// server on loopback that builds them to the printer simulator.
#include "ChildProcess.h"
#include "LinkCutter.h"
#include "ServerOnLoopback.h"
#include "SessionBus.h"
#include "StationIni.h"
#include "TrayFiles.h"

#include "jq/JobProperties.h"
#include "jq/JobStates.h"
#include "jq/QueueFile.h"
#include "jq/QueueImage.h"
#include "jq/StationRecords.h"
#include "platform/ArchiveReader.h"
#include "platform/Profile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace local_jq_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A line that starts with `prefix`, skipping others; empty when none comes.
std::string WaitFor(ChildProcess& p, const std::string& prefix,
                    std::chrono::milliseconds wait = 60s) {
    std::string line;
    while (p.ReadLine(line, wait))
        if (line.rfind(prefix, 0) == 0)
            return line;
    return {};
}

// One call of gdbus on the private bus; its output line ("" when none).
std::string Call(const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        "/usr/bin/gdbus", "call", "--session", "-d", "org.varno.LocalJQ", "-o",
        "/LoclJQn",       "-t",   "120",       "-m"};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess gdbus(all);
    std::string line;
    gdbus.ReadLine(line, 130s);
    gdbus.Wait(10s);
    return line;
}

// The queue image's jobs (numbers and titles), as GetQueueForVX reads it.
std::vector<std::pair<int, std::string>> ImageJobs(const std::string& gdbusBytes) {
    // gdbus prints "(b'...',)" or "([byte 0x.., ...],)": take the numbers.
    std::vector<uint8_t> bytes;
    for (std::size_t at = gdbusBytes.find("0x"); at != std::string::npos;
         at = gdbusBytes.find("0x", at + 2))
        bytes.push_back(uint8_t(std::stoi(gdbusBytes.substr(at + 2, 2), nullptr, 16)));
    std::vector<std::pair<int, std::string>> jobs;
    int32_t value = 0;
    std::unique_ptr<CJobQueue> queue(GetQueueForVX(bytes, &value));
    if (queue)
        for (const auto& job : queue->Items())
            jobs.emplace_back(job->iJobNumber, job->sTitle);
    return jobs;
}

// Calls on the client's object over the test's own bus, with Qt's types.
class BusCaller {
public:
    explicit BusCaller(const std::string& address)
        : m_Name(QString("test%1").arg(++Counter())),
          m_Bus(QDBusConnection::connectToBus(QString::fromStdString(address), m_Name)) {}
    ~BusCaller() { QDBusConnection::disconnectFromBus(m_Name); }
    // A method of ILoclJQn, or "INTERFACE.METHOD".
    QDBusMessage Call(const QString& method, const QList<QVariant>& args = {}) {
        const qsizetype dot = method.lastIndexOf('.');
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.varno.LocalJQ", "/LoclJQn",
            dot < 0 ? QString("org.varno.ILoclJQn") : method.left(dot), method.mid(dot + 1));
        call.setArguments(args);
        return m_Bus.call(call, QDBus::Block, 120000);
    }
    QByteArray Bytes(const QString& method, const QList<QVariant>& args = {}) {
        const QDBusMessage reply = Call(method, args);
        return reply.arguments().isEmpty() ? QByteArray() : reply.arguments()[0].toByteArray();
    }
    std::string Property(const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.varno.LocalJQ", "/LoclJQn", "org.freedesktop.DBus.Properties", "Get");
        call.setArguments({"org.varno.ILoclJQn", name});
        const QDBusMessage reply = m_Bus.call(call, QDBus::Block, 120000);
        return reply.arguments().isEmpty() ? std::string()
                                           : qvariant_cast<QDBusVariant>(reply.arguments()[0])
                                                 .variant()
                                                 .toString()
                                                 .toStdString();
    }
    int Int(const QString& method, const QList<QVariant>& args = {}) {
        const QDBusMessage reply = Call(method, args);
        return reply.arguments().isEmpty() ? -99 : reply.arguments()[0].toInt();
    }

private:
    static int& Counter() {
        static int n = 0;
        return n;
    }
    QString m_Name;
    QDBusConnection m_Bus;
};

// A path answered as bytes: the text up to its terminating zero byte.
std::string PathOf(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.back() != '\0')
        return {};
    return std::string(bytes.constData());
}

// Why a job waits on a station without a printer.
constexpr const char* kHeldNoPrinter =
    "No printer is chosen: the job is kept and sent once a printer is chosen (Set Printer...)";

// The lines of the client's log (DATA/Log/LocalJQ.log) without their date.
std::vector<std::string> LogLines(const std::string& data) {
    std::ifstream in(data + "/Log/LocalJQ.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        // "DD/MM/YYYY HH:MM:SS text"
        lines.push_back(line.size() > 20 ? line.substr(20) : std::string());
    return lines;
}

std::string CClientLogin() {
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

class LocalJQTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/localjqXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        ASSERT_TRUE(m_Bus.Up());
    }
    void TearDown() override {
        // The server and printer end before their folder goes: a server
        // still saving its queue would write into a folder being removed.
        m_pServer.reset();
        m_pPrinter.reset();
        fs::remove_all(m_Dir);
    }

    // The printer simulator and a server building to it (without a
    // printer: to an address where none answers, so jobs wait); the
    // server's link port.
    int StartServer(bool printer = true, const std::string& printerPort = "1") {
        m_sPrinterPort = printerPort;
        if (printer) {
            m_sPrinterPort = StartPrinterSim(m_pPrinter, PRINTER_SIM, m_Dir);
            if (m_sPrinterPort.empty())
                return -1;
        }
        WriteServerStation(m_Dir, m_sPrinterPort);
        return RestartServer(0);
    }
    // (Re)starts the server on `port` (0: a free one).
    int RestartServer(int port) { return StartLinkServer(m_pServer, VARNOJQ_PROGRAM, m_Dir, port); }
    std::unique_ptr<ChildProcess> StartClient(int port) {
        auto client = std::make_unique<ChildProcess>(std::vector<std::string>{
            LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client", "--ini",
            m_Dir + "/clientini", "--server", "127.0.0.1:" + std::to_string(port)});
        std::string line;
        if (!client->ReadLine(line, 20s) || line != "ready")
            return nullptr;
        return client;
    }
    std::string Tray(const std::string& name, float height) {
        trayfiles::BoxStl(m_Dir + "/" + name + ".stl", 10, 8, height);
        const std::string path = m_Dir + "/" + name + ".vtf";
        trayfiles::TrayFile(path, name + ".stl");
        return path;
    }
    static std::vector<std::string> AddJobArgs(const std::string& path, const std::string& title) {
        return {"org.varno.ILoclJQn.AddJob",
                path,
                title,
                "1500",
                "0",
                "0",
                "700",
                "60",
                "0.15",
                "5",
                "0",
                "",
                ""};
    }
    jq::LoadResult ServerQueue() { return LoadQueue((m_Dir + "/server/state.cfg").c_str()); }

    std::string m_Dir;
    SessionBus m_Bus;
    std::unique_ptr<ChildProcess> m_pPrinter;
    std::unique_ptr<ChildProcess> m_pServer;
    std::string m_sPrinterPort;
};

// A tray handed to the client is packed, sent, queued under the number the
// call answers, and printed; the caller's tray is left as it was.
TEST_F(LocalJQTest, ATraySubmittedThroughTheClientIsPrinted) {
    const int port = StartServer();
    ASSERT_GT(port, 0);
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    EXPECT_EQ(WaitFor(*client, "link up"),
              "link up 127.0.0.1 " + std::to_string(port) + " 9.2.11.6825");
    const std::string tray = Tray("printed", 0.15f);
    const auto before = fs::file_size(tray);
    const std::string answer = Call(AddJobArgs(tray, "first"));
    ASSERT_EQ(answer.rfind("(", 0), 0u) << answer;
    const int number = std::atoi(answer.c_str() + 1);
    EXPECT_GT(number, 0) << answer;
    EXPECT_EQ(WaitFor(*client, "sent"), "sent " + std::to_string(number) + " first");
    EXPECT_EQ(fs::file_size(tray), before);
    // The outbox holds nothing once the server has the job.
    EXPECT_TRUE(fs::is_empty(m_Dir + "/client/Outbox"));
    // The queue the client mirrors lists it under that number.
    const auto jobs = ImageJobs(Call({"org.varno.ILoclJQn.GetJobQueue", "0"}));
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs[0], std::make_pair(number, std::string("first")));
    // The server prints it to the printer.
    bool completed = false;
    for (int i = 0; i < 600 && !completed; ++i) {
        const jq::LoadResult loaded = ServerQueue();
        if (loaded.queue)
            for (const auto& job : loaded.queue->Items())
                completed =
                    completed || (job->iJobNumber == number && job->iState == jq::kStateCompleted);
        if (!completed)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(completed);
    // Its layers reached the printer.
    EXPECT_FALSE(fs::is_empty(m_Dir + "/printed"));
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

// A job submitted while the server is down is held (the call answers 0),
// kept across a restart of the client, and sent once the server is back:
// it lands on the server exactly once.
TEST_F(LocalJQTest, AJobHeldWhileTheServerIsDownGoesOutOnceItIsBack) {
    const int port = StartServer();
    ASSERT_GT(port, 0);
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    const std::string tray = Tray("held", 0.15f);
    {
        auto client = StartClient(port);
        ASSERT_TRUE(client);
        EXPECT_EQ(Call(AddJobArgs(tray, "kept")), "(0,)");
        EXPECT_EQ(WaitFor(*client, "held"), "held kept");
        EXPECT_EQ(Call({"org.varno.ILoclJQn.IsConnected"}), "(0,)");
        client->Signal(SIGINT);
        EXPECT_EQ(client->Wait(10s), 0);
    }
    EXPECT_TRUE(fs::exists(tray));
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    ASSERT_EQ(RestartServer(port), port);
    const std::string sent = WaitFor(*client, "sent");
    ASSERT_EQ(sent.rfind("sent ", 0), 0u);
    const int number = std::atoi(sent.c_str() + 5);
    EXPECT_EQ(sent, "sent " + std::to_string(number) + " kept");
    EXPECT_TRUE(fs::is_empty(m_Dir + "/client/Outbox"));
    // Once only, under that number, with the client's own figures.
    int found = 0;
    const jq::LoadResult loaded = ServerQueue();
    ASSERT_TRUE(loaded.queue);
    for (const auto& job : loaded.queue->Items())
        if (job->sTitle == "kept") {
            ++found;
            EXPECT_EQ(job->iJobNumber, number);
            EXPECT_EQ(job->iTime, 60);
            EXPECT_FLOAT_EQ(job->afModelCmptn[0], 1500);
        }
    EXPECT_EQ(found, 1);
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

// The link cut during an upload at many points (in the version exchange,
// in the record, inside the package, after the package before the queue
// came back, in the queue's bytes): every job lands on the server exactly
// once, under the number the call answered or the "sent" line gave, also
// when the client is killed while it holds one and started again.
TEST_F(LocalJQTest, AnUploadCutAnywhereLandsExactlyOnce) {
    const int serverPort = StartServer();
    ASSERT_GT(serverPort, 0);
    LinkCutter cutter(serverPort);
    ASSERT_GT(cutter.Port(), 0);
    auto client = StartClient(cutter.Port());
    ASSERT_TRUE(client);
    ASSERT_FALSE(WaitFor(*client, "link up").empty());
    // The client's own connection must end for the cut to apply to the
    // next one: a server restart drops it.
    struct Cut {
        long up, down;
    };
    // A package of five whole chunks and a bit (4000 bytes a chunk).
    const std::size_t packageBytes = 20500;
    const std::vector<Cut> cuts = {
        {0, -1},  {1, -1},  {60, -1}, {300, -1}, {4100, -1}, {12000, -1}, {20000, -1}, {-1, 0},
        {-1, 10}, {-1, 21}, {-1, 22}, {-1, 24},  {-1, 26},   {-1, 40},    {-1, 80},    {-1, 200}};
    std::map<std::string, int> answered;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string title = "cut" + std::to_string(i);
        const std::string package = m_Dir + "/" + title + ".vrnzf";
        std::ofstream(package, std::ios::binary) << std::string(packageBytes, char('a' + i));
        // A fresh connection, cut where the case says.
        ASSERT_EQ(RestartServer(serverPort), serverPort);
        cutter.Arm(cuts[i].up, cuts[i].down);
        const std::string answer = Call(AddJobArgs(package, title));
        ASSERT_EQ(answer.rfind("(", 0), 0u) << answer;
        answered[title] = std::atoi(answer.c_str() + 1);
        EXPECT_GE(answered[title], 0) << answer;
        cutter.Disarm();
    }
    // One more held job, and the client killed while it holds it.
    ASSERT_EQ(RestartServer(serverPort), serverPort);
    cutter.Arm(300, -1);
    const std::string last = m_Dir + "/killed.vrnzf";
    std::ofstream(last, std::ios::binary) << std::string(packageBytes, 'k');
    answered["killed"] = std::atoi(Call(AddJobArgs(last, "killed")).c_str() + 1);
    cutter.Disarm();
    std::map<std::string, int> sent;
    auto take = [&sent](const std::string& line) {
        if (line.rfind("sent ", 0) == 0)
            sent[line.substr(line.find(' ', 5) + 1)] = std::atoi(line.c_str() + 5);
    };
    client->Signal(SIGKILL);
    client->Wait(10s);
    // What it printed before it died is still in the pipe.
    for (const std::string& line : client->ReadAll(10s))
        take(line);
    client = StartClient(cutter.Port());
    ASSERT_TRUE(client);
    // Everything held goes out within a few polls: the outbox empties. A
    // job's "sent" line follows its leaving the outbox, so the lines still
    // on the way are read once the client has ended.
    const auto until = std::chrono::steady_clock::now() + 30s;
    std::string line;
    while (!fs::is_empty(m_Dir + "/client/Outbox") && std::chrono::steady_clock::now() < until)
        if (client->ReadLine(line, 200ms))
            take(line);
    EXPECT_TRUE(fs::is_empty(m_Dir + "/client/Outbox"));
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
    for (const std::string& rest : client->ReadAll(10s))
        take(rest);
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    // The server tries the jobs (their packages are no trays) and moves
    // them to its history: both lists count.
    std::map<std::string, std::vector<int>> landed;
    for (const char* file : {"/server/state.cfg", "/server/history.cfg"}) {
        const jq::LoadResult loaded = LoadQueue((m_Dir + file).c_str());
        if (loaded.queue)
            for (const auto& job : loaded.queue->Items())
                landed[job->sTitle].push_back(job->iJobNumber);
    }
    ASSERT_EQ(landed.size(), answered.size());
    int unannounced = 0;
    for (const auto& [title, answer] : answered) {
        SCOPED_TRACE(title);
        ASSERT_EQ(landed[title].size(), 1u);
        if (answer == 0 && !sent.count(title)) {
            // Delivered by the killed client after it took the job from its
            // outbox and before it could say so.
            ++unannounced;
            continue;
        }
        // A job answered at once has that number; a held one (0) the number
        // its "sent" line gave.
        EXPECT_EQ(landed[title][0], answer > 0 ? answer : sent[title]);
        if (answer > 0 && sent.count(title)) {
            EXPECT_EQ(sent[title], answer);
        }
    }
    // The client delivers one job at a time, so the kill silenced one at most.
    EXPECT_LE(unannounced, 1);
}

// Two jobs taken for editing, each unpacked into an edit folder of its
// own; the keep-alive reaches the server; an edit confirmed without its file
// is given back and removes only its own folder; an edit confirmed with its
// file goes back with the new figures; a job no longer being edited is
// refused.
TEST_F(LocalJQTest, EditedJobsComeBackAndOnlyTheirOwnEditFolderGoes) {
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    BusCaller bus(m_Bus.Address());
    const int a = bus.Int("AddJob", {QString::fromStdString(Tray("a", 0.15f)), "a", 1.0, 0.0, 0.0,
                                     1.0, 60, 0.15, 5, 0, "", ""});
    const int b = bus.Int("AddJob", {QString::fromStdString(Tray("b", 0.15f)), "b", 1.0, 0.0, 0.0,
                                     1.0, 60, 0.15, 5, 0, "", ""});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const std::string trayA = PathOf(bus.Bytes("GetEditCommand", {a}));
    const std::string trayB = PathOf(bus.Bytes("GetEditCommand", {b}));
    ASSERT_FALSE(trayA.empty());
    ASSERT_FALSE(trayB.empty());
    EXPECT_TRUE(fs::exists(trayA));
    EXPECT_TRUE(fs::exists(trayB));
    const std::string edit = m_Dir + "/client/Edit/";
    EXPECT_EQ(trayA.rfind(edit, 0), 0u) << trayA;
    const fs::path folderA = fs::path(trayA).parent_path();
    const fs::path folderB = fs::path(trayB).parent_path();
    EXPECT_NE(folderA, folderB);
    auto state = [&](int id) {
        int32_t value = 0;
        const QByteArray image = bus.Bytes("GetJobQueue", {QVariant::fromValue(short(0))});
        std::unique_ptr<CJobQueue> queue(
            GetQueueForVX(std::vector<uint8_t>(image.begin(), image.end()), &value));
        const myel* job = queue ? queue->GetJobFromId(id) : nullptr;
        return job ? job->iState : -1;
    };
    EXPECT_EQ(state(a), jq::kStateEditing);
    EXPECT_EQ(state(b), jq::kStateEditing);
    EXPECT_EQ(bus.Int("SetContEdited", {a}), 1);
    // b without its file: given back, its folder gone, a's folder whole.
    EXPECT_EQ(bus.Int("ConfirmEditedJob", {b, QString::fromStdString(m_Dir + "/none.vrnzf"), 1.0,
                                           0.0, 0.0, 1.0, 60, 0.15, 5, 0, "", ""}),
              0);
    EXPECT_FALSE(fs::exists(folderB));
    EXPECT_TRUE(fs::exists(trayA));
    // Given back to the queue (Waiting, and the run loop may take it up at once).
    EXPECT_NE(state(b), jq::kStateEditing);
    EXPECT_NE(state(b), -1);
    // a with its file and new figures.
    const std::string edited = m_Dir + "/edited.vrnzf";
    std::ofstream(edited, std::ios::binary) << std::string(9000, 'e');
    EXPECT_EQ(bus.Int("ConfirmEditedJob", {a, QString::fromStdString(edited), 2.0, 0.0, 0.0, 3.0,
                                           99, 0.3, 10, 0, "", ""}),
              1);
    EXPECT_FALSE(fs::exists(folderA));
    EXPECT_NE(state(a), jq::kStateEditing);
    EXPECT_EQ(bus.Int("ConfirmEditedJob", {a, QString::fromStdString(edited), 2.0, 0.0, 0.0, 3.0,
                                           99, 0.3, 10, 0, "", ""}),
              0);
    EXPECT_EQ(bus.Int("SetContEdited", {a}), 0);
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    // The server queues the edited job again under a new number; it may
    // have tried it already (no printer answers) and moved it to its history.
    const myel* job = nullptr;
    std::vector<jq::LoadResult> lists;
    for (const char* file : {"/server/state.cfg", "/server/history.cfg"})
        lists.push_back(LoadQueue((m_Dir + file).c_str()));
    for (const jq::LoadResult& loaded : lists)
        if (loaded.queue)
            for (const auto& j : loaded.queue->Items())
                if (j->sTitle == "a")
                    job = j.get();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->iTime, 99);
    EXPECT_EQ(job->iNumSlices, 10);
}

// The records the automation object hands out have the sizes callers read
// them with; an empty list is eight bytes; a missing argument is an error.
TEST_F(LocalJQTest, RecordsHaveTheirSizes) {
    const int port = StartServer();
    ASSERT_GT(port, 0);
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    BusCaller bus(m_Bus.Address());
    EXPECT_EQ(bus.Bytes("GetJobQueue", {QVariant::fromValue(short(0))}), QByteArray(8, '\0'));
    EXPECT_EQ(bus.Bytes("GetJobQueue", {QVariant::fromValue(short(1))}), QByteArray(8, '\0'));
    EXPECT_EQ(bus.Bytes("MashineVar", {QVariant::fromValue(short(0))}).size(), 553);
    const QDBusMessage bad = bus.Call(
        "GetComplexResinParams", {QStringList(), QString("mix"), QVariant::fromValue(short(0)), 0});
    EXPECT_EQ(bad.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(bad.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
    const QByteArray status = bus.Bytes("GetResinsStatus");
    EXPECT_EQ(status.size() % 12, 0);
    EXPECT_EQ(bus.Int("IsConnected"), 1);
    EXPECT_EQ(bus.Int("IsDemoMode"), 0);
    EXPECT_EQ(bus.Int("GetCommand", {QVariant::fromValue(uchar(99)), 1, 0}), 1);
    // The window's interface: the printer's status record and the link.
    EXPECT_EQ(bus.Bytes("org.varno.ILoclJQnWindow.MachineStatus").size(), 41);
    const QDBusMessage state = bus.Call("org.varno.ILoclJQnWindow.LinkState");
    ASSERT_EQ(state.arguments().size(), 7);
    EXPECT_EQ(state.arguments()[0].toInt(), 1);
    EXPECT_EQ(state.arguments()[1].toString().toStdString(), "127.0.0.1:" + std::to_string(port));
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

// A station with no printer (the no-printer mode, or a fresh station whose
// server is not chosen yet) answers job commands itself and sends nothing:
// no link error reaches the caller, a negative job id is refused, and the
// station's own machine record, build options and trays stand for the
// printer's.
TEST_F(LocalJQTest, AStationWithNoPrinterAnswersItself) {
    struct Station {
        const char* name;
        std::vector<std::string> server; // extra arguments
    };
    const std::vector<Station> stations = {{"no-printer mode", {"--server", "Unknown"}},
                                           {"fresh station", {}}};
    struct Row {
        const char* method;
        QList<QVariant> args;
        int answer;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"DeleteJob", {1}, 0, ""},
        {"DeleteJob", {-1}, 0, "Bad ID"},
        {"GetCommand", {QVariant::fromValue(uchar(4)), 1, 0}, 0, ""},
        {"GetCommand", {QVariant::fromValue(uchar(4)), -3, 0}, 0, "Bad ID"},
        {"GetCommand", {QVariant::fromValue(uchar(6)), 2, 10}, 0, ""},
        {"GetCommand", {QVariant::fromValue(uchar(1)), -1, 0}, 0, "Bad ID"},
        {"GetCommand", {QVariant::fromValue(uchar(99)), 1, 0}, 0, ""},
        {"SetContEdited", {1}, 0, ""},
        {"SetContEdited", {-2}, 0, "Bad ID"},
        {"DeleteJob", {7}, 0, ""},
    };
    for (const Station& station : stations) {
        SCOPED_TRACE(station.name);
        const std::string data = m_Dir + "/" + station.name;
        fs::create_directories(data);
        const std::string trays = "[Trays]\r\nCount=1\r\nTray1=station tray\r\n";
        std::ofstream(data + "/trays.cfg", std::ios::binary) << trays;
        std::vector<std::string> args = {LOCALJQ_PROGRAM, "--foreground", "--data", data,
                                         "--ini",         data + "/ini"};
        args.insert(args.end(), station.server.begin(), station.server.end());
        ChildProcess client(args);
        std::string line;
        ASSERT_TRUE(client.ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        BusCaller bus(m_Bus.Address());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE("row " + std::to_string(i) + " " + row.method);
            const QDBusMessage reply = bus.Call(row.method, row.args);
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
            EXPECT_EQ(reply.arguments().value(0).toInt(), row.answer);
            EXPECT_EQ(bus.Property("Error"), row.error);
        }
        // The station's own records, as its properties library holds them.
        EXPECT_EQ(bus.Bytes("MashineVar", {QVariant::fromValue(short(0))}).size(), 553);
        EXPECT_FALSE(bus.Bytes("GetBuildOptions").isEmpty());
        std::ifstream in(data + "/trays.cfg", std::ios::binary);
        const std::string onDisk((std::istreambuf_iterator<char>(in)), {});
        EXPECT_FALSE(onDisk.empty());
        EXPECT_EQ(bus.Bytes("GetTraysData").toStdString(), onDisk);
        // No link was tried for any of it.
        client.Signal(SIGTERM);
        EXPECT_EQ(client.Wait(10s), 0);
        for (const std::string& l : client.ReadAll(100ms))
            EXPECT_EQ(l.rfind("link ", 0), std::string::npos) << l;
    }
}

// The activation file as shipped starts the client when a program calls it
// on a bus that knows the file (its program and folders made the test's);
// Exit stops it.
TEST_F(LocalJQTest, TheBusStartsTheClientFromItsActivationFile) {
    const std::string services = m_Dir + "/services";
    fs::create_directories(services);
    std::ifstream in(std::string(VARNO_SOURCE_DIR) +
                     "/jobqueue/LocalJQ/dbus/org.varno.LocalJQ.service");
    std::string text, line;
    bool named = false;
    while (std::getline(in, line)) {
        named = named || line == "Name=org.varno.LocalJQ";
        if (line.rfind("Exec=", 0) == 0)
            line = "Exec=" + std::string(LOCALJQ_PROGRAM) + " --foreground --data " + m_Dir +
                   "/client --ini " + m_Dir + "/clientini --server Unknown";
        if (line.rfind("SystemdService=", 0) != 0)
            text += line + "\n";
    }
    EXPECT_TRUE(named);
    std::ofstream(services + "/org.varno.LocalJQ.service") << text;
    // The job preview service, which the client readies at start-up.
    const bool preview = fs::exists(SCENE3D_SERVER_PROGRAM);
    if (preview) {
        std::ifstream built(SCENE3D_SERVICE_FILE);
        std::ofstream out(services + "/org.varno.Scene3dServer.service");
        while (std::getline(built, line))
            out << (line.rfind("Exec=", 0) == 0 ? "Exec=" + std::string(SCENE3D_SERVER_PROGRAM)
                                                : line)
                << "\n";
    }
    std::ofstream(m_Dir + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<servicedir>"
        << services
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
           "</busconfig>\n";
    ChildProcess daemon({"/usr/bin/dbus-daemon", "--config-file=" + m_Dir + "/bus.conf", "--nofork",
                         "--print-address=1"});
    std::string address;
    ASSERT_TRUE(daemon.ReadLine(address, 10s));
    BusCaller bus(address);
    // The no-printer mode answers without a server.
    EXPECT_EQ(bus.Int("IsDemoMode"), 1);
    // The station's containers: its model and support cartridges, full, and
    // its waste container last.
    const QByteArray containers = bus.Bytes("GetResinsStatus");
    ASSERT_EQ(containers.size(), 3 * 12);
    for (int c = 0; c < 3; ++c) {
        uint32_t capacity = 0, amount = 1;
        std::memcpy(&capacity, containers.constData() + 12 * c, 4);
        std::memcpy(&amount, containers.constData() + 12 * c + 4, 4);
        EXPECT_GT(capacity, 0u) << c;
        EXPECT_EQ(amount, 0u) << c;
    }
    EXPECT_EQ(
        platform::profile::GetString(m_Dir + "/client/Config/varno.ini", "Port", "IP_ADDRESS", ""),
        "UNKNOWN");
    // Nobody can be asked for a printer (no window program on this bus):
    // the job is kept for the printer still to be chosen, and the caller
    // told why.
    EXPECT_EQ(bus.Int("AddJob", {QString::fromStdString(Tray("demo", 0.15f)), "", 1.0, 0.0, 0.0,
                                 1.0, 60, 0.15, 5, 0, "", ""}),
              0);
    EXPECT_EQ(bus.Property("Error"), kHeldNoPrinter);
    if (preview) {
        // The preview service was started by the client's start-up.
        QDBusMessage owner =
            QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", "NameHasOwner");
        owner << QString("org.varno.Scene3dServer");
        QDBusConnection watch =
            QDBusConnection::connectToBus(QString::fromStdString(address), "owner");
        bool owned = false;
        for (int i = 0; i < 400 && !owned; ++i) {
            const QDBusMessage reply = watch.call(owner);
            owned = !reply.arguments().isEmpty() && reply.arguments()[0].toBool();
            if (!owned)
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(owned);
        watch.call(QDBusMessage::createMethodCall("org.varno.Scene3dServer", "/TrdViewCom",
                                                  "org.varno.ITrdViewCom", "Exit"));
        QDBusConnection::disconnectFromBus("owner");
    }
    bus.Call("Exit");
    // The client ends: its per-user lock is free again.
    const int fd = ::open((m_Dir + "/client/LocalJQ.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool freed = false;
    for (int i = 0; i < 1000 && !freed; ++i) {
        freed = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!freed)
            std::this_thread::sleep_for(10ms);
    }
    ::close(fd);
    EXPECT_TRUE(freed);
}

// The history the client shows holds the user's own finished jobs only
// (owners compared without case), in the server's order.
TEST_F(LocalJQTest, TheHistoryHoldsTheUsersOwnJobsOnly) {
    fs::create_directories(m_Dir + "/server");
    std::string login = CClientLogin();
    for (char& c : login)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::vector<myel> jobs(3);
    const char* owners[] = {"someone", login.c_str(), "other"};
    std::vector<const myel*> pointers;
    for (int i = 0; i < 3; ++i) {
        jobs[i].sTitle = "h" + std::to_string(i);
        jobs[i].sOwner = owners[i];
        jobs[i].iState = jq::kStateCompleted;
        jobs[i].iStartNumber = jobs[i].iJobNumber = jobs[i].iFirstNumber = 100 + i;
        pointers.push_back(&jobs[i]);
    }
    ASSERT_EQ(SaveQueue((m_Dir + "/server/history.cfg").c_str(), pointers, ""), 1);
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    BusCaller bus(m_Bus.Address());
    // A call the main thread answers comes after the start-up's poll.
    EXPECT_EQ(bus.Int("IsConnected"), 1);
    const QByteArray image = bus.Bytes("GetJobQueue", {QVariant::fromValue(short(1))});
    int32_t value = 0;
    std::unique_ptr<CJobQueue> history(
        GetQueueForVX(std::vector<uint8_t>(image.begin(), image.end()), &value));
    ASSERT_TRUE(history);
    ASSERT_EQ(history->GetCount(), 1u);
    EXPECT_EQ(history->GetHead()->sTitle, "h1");
    EXPECT_EQ(history->GetHead()->iJobNumber, 101);
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

// The server comes from the ini ([JobManager] ServerIP, trimmed, and Link
// Port) unless --server names one for the run; a switch without its value
// or a port out of range ends the program with 2 before anything starts.
TEST_F(LocalJQTest, TheServerComesFromTheIniOrTheCommandLine) {
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    fs::create_directories(m_Dir + "/clientini");
    std::ofstream(m_Dir + "/clientini/VxStudio.ini")
        << "[JobManager]\r\nServerIP=  127.0.0.1  \r\nLink Port=" << port << "\r\n";
    const std::vector<std::string> base = {LOCALJQ_PROGRAM,   "--foreground", "--data",
                                           m_Dir + "/client", "--ini",        m_Dir + "/clientini"};
    {
        ChildProcess client(base);
        EXPECT_EQ(WaitFor(client, "link up", 20s),
                  "link up 127.0.0.1 " + std::to_string(port) + " 9.2.11.6825");
        client.Signal(SIGTERM);
        EXPECT_EQ(client.Wait(10s), 0);
    }
    struct Case {
        std::vector<std::string> extra;
        int code;
    };
    const std::vector<Case> refused = {{{"--server"}, 2},
                                       {{"--server", "host:0"}, 2},
                                       {{"--server", "host:65536"}, 2},
                                       {{"--server", "host:12x"}, 2},
                                       {{"--data"}, 2}};
    for (const Case& c : refused) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ChildProcess client(args);
        EXPECT_EQ(client.Wait(10s), c.code) << c.extra.back();
    }
    ChildProcess registration({LOCALJQ_PROGRAM, "/RegServer"});
    EXPECT_EQ(registration.Wait(10s), 0);
}

// Files the client cannot send are refused before anything is stored, and
// the caller's file stays; a second client of the same user does not start.
TEST_F(LocalJQTest, OtherFilesAreRefusedAndKept) {
    auto client = StartClient(1);
    ASSERT_TRUE(client);
    const std::string stl = m_Dir + "/model.stl";
    trayfiles::BoxStl(stl, 1, 1, 1);
    EXPECT_EQ(Call(AddJobArgs(stl, "")), "(-1,)");
    EXPECT_EQ(Call({"org.freedesktop.DBus.Properties.Get", "org.varno.ILoclJQn", "Error"}),
              "(<'Bad format'>,)");
    EXPECT_TRUE(fs::exists(stl));
    EXPECT_EQ(Call(AddJobArgs(m_Dir + "/missing.vrnzf", "")), "(-1,)");
    EXPECT_FALSE(fs::exists(m_Dir + "/client/Outbox") && !fs::is_empty(m_Dir + "/client/Outbox"));
    // One client a user: a second one says so and ends with 3.
    ChildProcess second({LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client", "--ini",
                         m_Dir + "/clientini", "--server", "127.0.0.1:1"});
    EXPECT_EQ(second.Wait(10s), 3);
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

} // namespace

// A port on loopback where nothing listens (taken and given back).
int UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// While its server is away the client knocks at the server's port on a
// thread of its own and answers its callers meanwhile; a printer chosen
// while it knocks is tried at once; a server that goes and comes back on
// its port is found again; the client stops cleanly while it knocks.
TEST_F(LocalJQTest, AnAbsentServerIsKnockedAtAndAnotherCanBeChosen) {
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    const int away = UnusedPort();
    ASSERT_GT(away, 0);
    auto client = StartClient(away);
    ASSERT_TRUE(client);
    // The server that never answered is told, with the reason.
    const std::string down = WaitFor(*client, "link down");
    EXPECT_GT(down.size(), std::string("link down ").size()) << down;
    EXPECT_EQ(down.rfind("link down ", 0), 0u) << down;
    EXPECT_EQ(Call({"org.varno.ILoclJQn.IsConnected"}), "(0,)");
    // Not an address (a bad port, a second line for the settings file):
    // nothing changes.
    for (const char* bad : {"127.0.0.1:0", "host\n[JobManager]\nShow All=1", "a b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Call({"org.varno.ILoclJQnWindow.SetPrinter", bad}), "(-1,)");
    }
    EXPECT_FALSE(fs::exists(m_Dir + "/clientini/VxStudio.ini"));
    EXPECT_EQ(Call({"org.varno.ILoclJQnWindow.SetPrinter", "127.0.0.1:" + std::to_string(port)}),
              "(1,)");
    EXPECT_EQ(WaitFor(*client, "link up"),
              "link up 127.0.0.1 " + std::to_string(port) + " 9.2.11.6825");
    EXPECT_EQ(platform::profile::GetString(m_Dir + "/clientini/VxStudio.ini", "JobManager",
                                           "ServerIP", ""),
              "127.0.0.1");

    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    EXPECT_EQ(WaitFor(*client, "link down").rfind("link down", 0), 0u);
    EXPECT_EQ(Call({"org.varno.ILoclJQn.IsConnected"}), "(0,)");
    ASSERT_EQ(RestartServer(port), port);
    EXPECT_EQ(WaitFor(*client, "link up"),
              "link up 127.0.0.1 " + std::to_string(port) + " 9.2.11.6825");

    // Away again, and stopped while knocking.
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    EXPECT_EQ(WaitFor(*client, "link down").rfind("link down", 0), 0u);
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

// The printer type a machine record (553 bytes) names; -1 for other bytes.
int PrinterTypeOf(const QByteArray& record) {
    constexpr int kPrinterType = 220; // Machine_Var.PrinterType
    if (record.size() != 553)
        return -1;
    int32_t type = 0;
    std::memcpy(&type, record.constData() + kPrinterType, sizeof type);
    return type;
}

// The printer's machine record is read from the server at start-up and kept
// as the workstation's: the automation object answers the printer's type
// while the server answers, the printer's last record once it is away, and
// a client without a printer answers the station's own records (machine,
// build options, material) without a server.
TEST_F(LocalJQTest, TheClientTakesThePrintersMachineRecord) {
    // The server's station is of the printer's type 15.
    m_sPrinterPort = StartPrinterSim(m_pPrinter, PRINTER_SIM, m_Dir, {"--machine-type", "15"});
    ASSERT_FALSE(m_sPrinterPort.empty());
    WriteServerStation(m_Dir, m_sPrinterPort);
    platform::profile::WriteString(m_Dir + "/server/Config/varno.ini", "Machine Settings",
                                   "Machine Type", "15");
    const int port = RestartServer(0);
    ASSERT_GT(port, 0);
    // The workstation's own station is of type 12.
    fs::create_directories(m_Dir + "/client/Config");
    std::ofstream(m_Dir + "/client/Config/varno.ini")
        << "[Machine Settings]\r\nMachine Type=12\r\n";

    BusCaller bus(m_Bus.Address());
    {
        // Without a printer: the station's own records.
        auto demo = std::make_unique<ChildProcess>(
            std::vector<std::string>{LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client",
                                     "--ini", m_Dir + "/clientini", "--server", "Unknown"});
        std::string line;
        ASSERT_TRUE(demo->ReadLine(line, 20s));
        ASSERT_EQ(line, "ready");
        EXPECT_EQ(PrinterTypeOf(bus.Bytes("MashineVar", {QVariant::fromValue(short(0))})), 12);
        EXPECT_FALSE(bus.Bytes("GetBuildOptions").isEmpty());
        EXPECT_EQ(bus.Bytes("GetResinParams",
                            {QString("FullCure720"), QString(""), QVariant::fromValue(short(0))})
                      .size(),
                  9576);
        demo->Signal(SIGTERM);
        EXPECT_EQ(demo->Wait(10s), 0);
    }
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    // Taken at start-up, before any caller asked.
    const std::string machine = WaitFor(*client, "machine ");
    EXPECT_EQ(machine.substr(0, 11), "machine 15 ");
    EXPECT_EQ(PrinterTypeOf(bus.Bytes("MashineVar", {QVariant::fromValue(short(0))})), 15);
    // The window program's title takes the printer's model from the link state.
    const QDBusMessage state = bus.Call("org.varno.ILoclJQnWindow.LinkState");
    ASSERT_EQ(state.arguments().size(), 7);
    EXPECT_EQ(state.arguments()[3].toString().toStdString(), machine.substr(11));
    // And its machine type, which the printer's choice offers.
    EXPECT_EQ(state.arguments()[5].toInt(), 15);
    // The server goes: the printer's last record stands, with no error;
    // the user is told (the window's ShowError).
    ChildProcess monitor({"/usr/bin/gdbus", "monitor", "--session", "--dest", "org.varno.LocalJQ",
                          "--object-path", "/LoclJQn"});
    std::string line;
    while (line.find(" is owned by ") == std::string::npos)
        ASSERT_TRUE(monitor.ReadLine(line, 10s));
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    EXPECT_EQ(PrinterTypeOf(bus.Bytes("MashineVar", {QVariant::fromValue(short(0))})), 15);
    EXPECT_EQ(bus.Property("Error"), "");
    bool told = false;
    while (!told && monitor.ReadLine(line, 10s))
        told = line.find("ShowError ('Can\\'t receive data from machine. Previous or default "
                         "settings will be used.',)") != std::string::npos ||
               line.find("ShowError (\"Can't receive data from machine. Previous or default "
                         "settings will be used.\",)") != std::string::npos;
    EXPECT_TRUE(told) << line;
    // The client's log keeps it, for a user with no window program running.
    EXPECT_EQ(WaitFor(*client, "message Can't"),
              "message Can't receive data from machine. Previous or default settings will be "
              "used.");
    bus.Call("Refresh");
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

// The station is set up for its printer: a machine type chosen for it is
// applied as the client starts, before the printer is asked; after a
// printer is chosen the station takes that printer's type.
TEST_F(LocalJQTest, TheStationFollowsThePrinterChosenForIt) {
    m_sPrinterPort = StartPrinterSim(m_pPrinter, PRINTER_SIM, m_Dir, {"--machine-type", "15"});
    ASSERT_FALSE(m_sPrinterPort.empty());
    WriteServerStation(m_Dir, m_sPrinterPort);
    platform::profile::WriteString(m_Dir + "/server/Config/varno.ini", "Machine Settings",
                                   "Machine Type", "15");
    const int port = RestartServer(0);
    ASSERT_GT(port, 0);
    const std::string station = m_Dir + "/client/Config/varno.ini";
    fs::create_directories(m_Dir + "/client/Config");
    // The workstation has both models installed (their files name them).
    std::ofstream(m_Dir + "/client/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";
    std::ofstream(m_Dir + "/client/Config/Varno Dovina14.default")
        << "[Machine Settings]\r\nMachine Type=15\r\n";
    std::ofstream(station) << "[Machine Settings]\r\nMachine Type=10\r\nChosen Machine Type=12\r\n";
    const auto type = [&] {
        return platform::profile::GetString(station, "Machine Settings", "Machine Type", "");
    };
    BusCaller bus(m_Bus.Address());
    ChildProcess client({LOCALJQ_PROGRAM, "--foreground", "--data", m_Dir + "/client", "--ini",
                         m_Dir + "/clientini", "--server", "Unknown"});
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    EXPECT_EQ(type(), "12");
    EXPECT_EQ(platform::profile::GetString(station, "Machine Settings", "Chosen Machine Type", "-"),
              "-");
    EXPECT_EQ(bus.Int("org.varno.ILoclJQnWindow.SetPrinter",
                      {QString::fromStdString("127.0.0.1:" + std::to_string(port))}),
              1);
    EXPECT_EQ(type(), "15");
    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(10s), 0);
}

// A job's tray as the server reads it reaches the window program: the
// models' records with their names, the figures of the job.
TEST_F(LocalJQTest, AJobsTrayPropertiesComeFromTheServer) {
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    BusCaller bus(m_Bus.Address());
    const int number = bus.Int("AddJob", {QString::fromStdString(Tray("plate", 1.5f)), "plate",
                                          1500.0, 0.0, 0.0, 700.0, 60, 1.5, 10, 0, "", ""});
    ASSERT_GT(number, 0);
    const QByteArray bytes = bus.Bytes("org.varno.ILoclJQnWindow.JobProperties", {number});
    CJobProperties props;
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    ASSERT_TRUE(props.ReadObject(ar)) << bytes.size();
    ASSERT_EQ(props.models.size(), 1u);
    EXPECT_NE(props.models[0].sName.find("plate"), std::string::npos) << props.models[0].sName;
    EXPECT_FLOAT_EQ(props.f1, 1500.0f);
    // No such job: a tray without models.
    const QByteArray none = bus.Bytes("org.varno.ILoclJQnWindow.JobProperties", {number + 100});
    CJobProperties empty;
    platform::archive::ArchiveReader noneReader(
        std::span(reinterpret_cast<const uint8_t*>(none.constData()), std::size_t(none.size())));
    EXPECT_TRUE(none.isEmpty() || (empty.ReadObject(noneReader) && empty.models.empty()));
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

} // namespace local_jq_test

namespace local_jq_test {

namespace {

// A station whose printer nobody could choose (no window program on the
// bus) keeps the job handed to it and says why; once a printer is chosen
// the job goes there. The client's log holds its requests' lines: the
// machine record read, the change of server, a tray picture asked for, a
// job command and the poll that failed with the server away.
TEST_F(LocalJQTest, WithoutAWindowAJobWaitsForThePrinterAndTheLogTellsTheRequests) {
    const int port = StartServer();
    ASSERT_GT(port, 0);
    const std::string data = m_Dir + "/client";
    ChildProcess client(
        {LOCALJQ_PROGRAM, "--foreground", "--data", data, "--ini", m_Dir + "/clientini"});
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    BusCaller bus(m_Bus.Address());
    EXPECT_EQ(bus.Int("AddJob", {QString::fromStdString(Tray("waits", 0.15f)), "", 1.0, 0.0, 0.0,
                                 1.0, 60, 0.15, 5, 0, "", ""}),
              0);
    EXPECT_EQ(bus.Property("Error"), kHeldNoPrinter);
    EXPECT_EQ(WaitFor(client, "held "), "held waits");
    EXPECT_EQ(bus.Int("org.varno.ILoclJQnWindow.SetPrinter",
                      {QString::fromStdString("127.0.0.1:" + std::to_string(port))}),
              1);
    const std::string sent = WaitFor(client, "sent ");
    ASSERT_EQ(sent.rfind("sent ", 0), 0u) << sent;
    const int number = std::atoi(sent.c_str() + 5);
    EXPECT_EQ(sent, "sent " + std::to_string(number) + " waits");
    const jq::LoadResult queued = ServerQueue();
    ASSERT_TRUE(queued.queue);
    ASSERT_EQ(queued.queue->GetCount(), 1u);
    EXPECT_EQ(queued.queue->GetHead()->iJobNumber, number);
    bus.Bytes("org.varno.ILoclJQnWindow.TrayPicture", {number});
    // The server goes: the next job command and the next poll fail.
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    bus.Int("org.varno.ILoclJQnWindow.JobCommand", {QVariant::fromValue(uchar(7)), number, -1});
    EXPECT_FALSE(WaitFor(client, "link down").empty());
    struct Row {
        const char* line; // the start of a line of the log
    };
    const std::vector<Row> rows = {
        {"The printer choice cannot be shown ("},
        {"AddJob waits: No printer is chosen"},
        {"Connecting to different server (On3dprinterSetprintertype)"},
        {"GetEmbededParams ..."},
        {"GetEmbededParams: ok"},
        {"Viewjob ..."},
        {"Error in SendCmnd: "},
        {"GetJQStatus:: GetConnectionError"},
        {"Exception in GetJQStatus: "},
    };
    auto logged = [&](const Row& row) {
        const auto lines = LogLines(data);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(row.line, 0) == 0; });
    };
    // The poll comes every 4 s.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!logged(rows.back()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    for (const Row& row : rows)
        EXPECT_TRUE(logged(row)) << row.line << "\n" << ::testing::PrintToString(LogLines(data));
    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(10s), 0);
}

} // namespace

} // namespace local_jq_test

namespace local_jq_test {

namespace {

// Without a window program the client's alerts go to the desktop's
// notification service once the station switches them on: the broken link
// stays until the link is back, then it is taken away and the return shown
// for 5 s.
TEST_F(LocalJQTest, WithoutAWindowTheBrokenLinkAlertStaysUntilTheLinkIsBack) {
    ChildProcess service({NOTIFICATION_SERVICE, "120"});
    std::string line;
    ASSERT_TRUE(service.ReadLine(line, 10s));
    ASSERT_EQ(line, "ready");
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    fs::create_directories(m_Dir + "/clientini");
    std::ofstream(m_Dir + "/clientini/VxStudio.ini") << "[View]\r\nDesktopAlert=1\r\n";
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    ASSERT_FALSE(WaitFor(*client, "link up").empty());
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    const std::string prefix = "Notify\tLocalJQ\t";
    ASSERT_TRUE(service.ReadLine(line, 60s));
    EXPECT_EQ(line, prefix + "dialog-error\tLocalJQ\tConnection with server has been broken\t0");
    // It stays while the server stays away: nothing more comes.
    EXPECT_FALSE(service.ReadLine(line, 6s)) << line;
    ASSERT_EQ(RestartServer(port), port);
    ASSERT_FALSE(WaitFor(*client, "link up").empty());
    ASSERT_TRUE(service.ReadLine(line, 30s));
    EXPECT_EQ(line, "CloseNotification\t1");
    ASSERT_TRUE(service.ReadLine(line, 30s));
    EXPECT_EQ(line,
              prefix +
                  "dialog-information\tLocalJQ\tConnection with server has been established\t5000");
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

} // namespace

} // namespace local_jq_test

namespace local_jq_test {

namespace {

// Whether the client's log holds a line that starts with `start`, waited
// for (the log is written by the client's own thread).
bool Logged(const std::string& data, const std::string& start) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto lines = LogLines(data);
        if (std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.rfind(start, 0) == 0; }))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

// The edit, preview and material requests leave their lines in the
// client's log: the keep-alive of a job the server does not hold or no
// longer edits, the materials read, and, with the server gone, each
// request's failure with its text.
TEST_F(LocalJQTest, TheLogTellsTheEditAndMaterialRequestsAndTheirFailures) {
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    auto client = StartClient(port);
    ASSERT_TRUE(client);
    const std::string data = m_Dir + "/client";
    BusCaller bus(m_Bus.Address());
    const int a = bus.Int("AddJob", {QString::fromStdString(Tray("a", 0.15f)), "a", 1.0, 0.0, 0.0,
                                     1.0, 60, 0.15, 5, 0, "", ""});
    ASSERT_GT(a, 0);
    // Not being edited: the keep-alive is refused and says why.
    EXPECT_EQ(bus.Int("SetContEdited", {a + 1000}), 0);
    EXPECT_TRUE(Logged(data, "SendEditingCont: job doesn't exist"));
    EXPECT_EQ(bus.Int("SetContEdited", {a}), 0);
    EXPECT_TRUE(Logged(data, "Job found with non-editing Status = "));
    bus.Bytes("GetTraysData");
    bus.Bytes("GetResinsStatus");
    EXPECT_TRUE(Logged(data, "GetResinsStatus: success"));
    // The job taken for editing, then the server goes.
    ASSERT_FALSE(PathOf(bus.Bytes("GetEditCommand", {a})).empty());
    m_pServer->Signal(SIGTERM);
    ASSERT_EQ(m_pServer->Wait(10s), 0);
    const std::string bases = jq::StringArrayBytes({"FullCure720"});
    struct Row {
        const char* member;   // the call, on org.varno.ILoclJQn unless named
        QList<QVariant> args; // its arguments
        const char* line;     // the start of the line it leaves
    };
    const std::vector<Row> rows = {
        {"GetBuildOptions", {}, "Error in OnGetBuildOptns"},
        {"GetResinParams",
         {QString("FullCure720"), QString(""), QVariant::fromValue(short(0))},
         "Error in GetResingParams"},
        {"GetComplexResinList",
         {QByteArray(bases.data(), qsizetype(bases.size()))},
         "Error in OnGetComplexResins"},
        {"GetComplexResinParams",
         {QStringList{"FullCure720"}, QString("mix"), QVariant::fromValue(short(0)), 0},
         "Error in OnGetComplexResinParams"},
        {"GetTraysData", {}, "Error in GetClntTraysData"},
        {"GetResinsStatus", {}, "Error in GetResinsStatus"},
        {"GetPreviewCommand", {a}, "Error in GetTrayBmp"},
        {"GetEditCommand", {a}, "Error in OnJobEdit"},
        {"ConfirmEditedJob",
         {a, QString::fromStdString(m_Dir + "/a.vtf"), 1.0, 0.0, 0.0, 1.0, 60, 0.15, 5, 0, "", ""},
         "Error in ConfirmEditedJob"},
        {"org.varno.ILoclJQnWindow.MachineStatus", {}, "Error in OnFileProperties"},
    };
    for (const Row& row : rows) {
        const QDBusMessage answer = bus.Call(row.member, row.args);
        EXPECT_NE(answer.type(), QDBusMessage::ErrorMessage)
            << row.member << ": " << answer.errorMessage().toStdString();
        // The failure's line tells why.
        EXPECT_TRUE(Logged(data, std::string(row.line) + ": "))
            << row.member << "\n"
            << ::testing::PrintToString(LogLines(data));
    }
    client->Signal(SIGTERM);
    EXPECT_EQ(client->Wait(10s), 0);
}

} // namespace

} // namespace local_jq_test
