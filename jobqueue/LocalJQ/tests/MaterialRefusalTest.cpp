// A workstation's job the printer cannot print with the materials it holds:
// the server refuses it over the link before its package travels, and the
// client's caller hears the server's reason (-410) as a caller on the
// server's own machine does; the job is not kept to be sent again. A job the
// server's queue refuses after its package arrived is a refusal too, while a
// job for a server that cannot be reached is held for later.
#include "ChildProcess.h"
#include "LinkTestSupport.h"
#include "ServerOnLoopback.h"
#include "SessionBus.h"
#include "TrayFiles.h"

#include "jq/QueueFile.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace material_refusal_test {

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

// AddJob on the client's object through gdbus on the private bus: its answer.
int AddJob(const std::string& tray, const std::string& title, const std::string& resin) {
    ChildProcess gdbus({"/usr/bin/gdbus",
                        "call",
                        "--session",
                        "-d",
                        "org.varno.LocalJQ",
                        "-o",
                        "/LoclJQn",
                        "-t",
                        "120",
                        "-m",
                        "org.varno.ILoclJQn.AddJob",
                        tray,
                        title,
                        "1500",
                        "0",
                        "0",
                        "700",
                        "60",
                        "0.15",
                        "5",
                        "0",
                        resin,
                        ""});
    std::string line;
    gdbus.ReadLine(line, 130s);
    gdbus.Wait(10s);
    return line.rfind("(", 0) == 0 ? std::atoi(line.c_str() + 1) : -9999;
}

TEST(MaterialRefusal, TheServersReasonReachesTheWorkstationsCaller) {
    char dir[] = "/tmp/localjqmatXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    SessionBus bus;
    ASSERT_TRUE(bus.Up());
    std::unique_ptr<ChildProcess> printer, server;
    const std::string printerPort =
        StartPrinterSim(printer, PRINTER_SIM, root, {"--materials", "VeroCyan"});
    ASSERT_FALSE(printerPort.empty());
    WriteServerStation(root, printerPort);
    const int port = StartLinkServer(server, VARNOJQ_PROGRAM, root, 0);
    ASSERT_GT(port, 0);
    ChildProcess client({LOCALJQ_PROGRAM, "--foreground", "--data", root + "/client", "--ini",
                         root + "/clientini", "--server", "127.0.0.1:" + std::to_string(port)});
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    ASSERT_FALSE(WaitFor(client, "link up").empty());

    const struct Row {
        const char* title;
        const char* resin;
        bool queued; // else refused with -410
    } rows[] = {
        {"other", "FullCure720", false},
        {"held", "VeroCyan", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        trayfiles::BoxStl(root + "/" + row.title + ".stl", 10, 8, 0.15f);
        const std::string tray = root + "/" + row.title + ".vtf";
        trayfiles::TrayFile(tray, std::string(row.title) + ".stl");
        const int answer = AddJob(tray, row.title, row.resin);
        if (row.queued) {
            EXPECT_GT(answer, 0);
            EXPECT_EQ(WaitFor(client, "sent"), "sent " + std::to_string(answer) + " " + row.title);
        } else {
            EXPECT_EQ(answer, -410);
            EXPECT_EQ(WaitFor(client, "refused"), std::string("refused 410 ") + row.title);
        }
        // Nothing stays in the outbox to be sent again.
        EXPECT_TRUE(fs::is_empty(root + "/client/Outbox"));
    }
    // The server never added the refused job (its log tells every job it adds).
    const jq::LoadResult loaded = LoadQueue((root + "/server/state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    for (const auto& job : loaded.queue->Items())
        EXPECT_NE(job->sTitle, "other");
    std::ifstream logFile(root + "/server/Log/VarnoJQ.log");
    const std::string log((std::istreambuf_iterator<char>(logFile)), {});
    EXPECT_NE(log.find("Added Job held"), std::string::npos) << log;
    EXPECT_EQ(log.find("Added Job other"), std::string::npos) << log;

    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(10s), 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(30s), 0);
    printer->Signal(SIGTERM);
    printer->Wait(10s);
    fs::remove_all(root);
}

// The queue behind a link server that refuses the jobs titled "refused" once
// their package has arrived and answers those titled "slow" too late (they
// are queued a moment later); it counts the jobs it was asked to add.
class RefusingQueue : public linktest::FakeQueue {
public:
    int AddJob(const std::string& bytes) override {
        platform::archive::ArchiveReader ar(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        CJobInfo record;
        ++asked;
        if (!record.ReadObject(ar))
            return -1;
        if (record.sTitle == "refused")
            return -1;
        if (record.sTitle != "slow")
            return FakeQueue::AddJob(bytes);
        // The server's main loop is busy: the link hears nothing in time,
        // and the job is queued a moment later.
        late = std::thread([this, bytes] {
            std::this_thread::sleep_for(500ms);
            FakeQueue::AddJob(bytes);
        });
        return 0;
    }
    ~RefusingQueue() override {
        if (late.joinable())
            late.join();
    }
    std::thread late;
    std::atomic<int> asked{0};
};

// A job the server's queue refuses after its package arrived: the link tells
// no reason, and the caller hears the plain refusal; it is not kept to be
// sent again. A server that cannot be reached refuses nothing: the job is
// held for later.
TEST(ServerRefusal, AJobTheServerDidNotQueueIsRefusedAndAnUnreachableOneHeld) {
    char dir[] = "/tmp/localjqrefXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    SessionBus bus;
    ASSERT_TRUE(bus.Up());
    RefusingQueue queue;
    jq::LinkServerSettings settings;
    settings.port = 0;
    settings.version = "9.2.11.6825";
    settings.incomingFolder = root + "/incoming";
    fs::create_directories(settings.incomingFolder);
    auto server = std::make_unique<jq::CLinkServer>(settings, queue, [](const std::string&) {});
    ASSERT_TRUE(server->Start()) << server->Error();
    ChildProcess client({LOCALJQ_PROGRAM, "--foreground", "--data", root + "/client", "--ini",
                         root + "/clientini", "--server",
                         "127.0.0.1:" + std::to_string(server->Port())});
    std::string line;
    ASSERT_TRUE(client.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    ASSERT_FALSE(WaitFor(client, "link up").empty());

    enum class Ends { Queued, Refused, Held, HeldThenSent };
    const struct Row {
        const char* title;
        bool serverUp;
        Ends ends;
        int asked; // the jobs the server's queue was asked to add so far
    } rows[] = {
        {"kept", true, Ends::Queued, 1},
        {"refused", true, Ends::Refused, 2},
        {"slow", true, Ends::HeldThenSent, 3},
        {"later", false, Ends::Held, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        if (!row.serverUp && server) {
            server->Stop();
            server.reset();
        }
        trayfiles::BoxStl(root + "/" + row.title + ".stl", 10, 8, 0.15f);
        const std::string tray = root + "/" + row.title + ".vtf";
        trayfiles::TrayFile(tray, std::string(row.title) + ".stl");
        const int answer = AddJob(tray, row.title, "VeroCyan");
        switch (row.ends) {
        case Ends::Queued:
            EXPECT_GT(answer, 0);
            EXPECT_EQ(WaitFor(client, "sent"), "sent " + std::to_string(answer) + " " + row.title);
            EXPECT_TRUE(fs::is_empty(root + "/client/Outbox"));
            break;
        case Ends::Refused:
            EXPECT_EQ(answer, -1);
            EXPECT_EQ(WaitFor(client, "refused"), std::string("refused 1 ") + row.title);
            // Not kept to be sent again.
            EXPECT_TRUE(fs::is_empty(root + "/client/Outbox"));
            break;
        case Ends::HeldThenSent: {
            // Held while the server's answer is unknown; the server's next
            // lists show it queued, under the number the server gave it.
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(WaitFor(client, "held"), std::string("held ") + row.title);
            const std::string sent = WaitFor(client, "sent");
            if (queue.late.joinable())
                queue.late.join();
            int number = 0;
            {
                std::lock_guard<std::mutex> l(queue.m);
                for (const auto& job : queue.queue.Items())
                    if (job->sTitle == row.title)
                        number = job->iJobNumber;
            }
            EXPECT_GT(number, 0);
            EXPECT_EQ(sent, "sent " + std::to_string(number) + " " + row.title);
            EXPECT_TRUE(fs::is_empty(root + "/client/Outbox"));
            break;
        }
        case Ends::Held:
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(WaitFor(client, "held"), std::string("held ") + row.title);
            // Kept to go out when the server is back.
            EXPECT_FALSE(fs::is_empty(root + "/client/Outbox"));
            break;
        }
        // The refusal came after the package: only then is the queue asked.
        EXPECT_EQ(queue.asked.load(), row.asked);
    }

    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(10s), 0);
    fs::remove_all(root);
}

} // namespace

} // namespace material_refusal_test
