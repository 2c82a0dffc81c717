/*
 * Exercises the connection to a printer at two levels: the raw socket with its time-outs and signs
 * of loss, and the link above it, which speaks the printer protocol. The socket tests use local
 * sockets whose far end the test holds itself; most link tests talk to a simulator process whose
 * arguments make it refuse, stay silent, pause, stop or drop. A job runs in a fixed order:
 * connect, ask the version where the protocol matters, send the job header, then answer each
 * request for a layer with one packet. Expected times are bounds around the configured time-outs,
 * so changing a time-out in the settings can mean changing a bound.
 */
#include "LayerSection/PrinterLink.h"
#include "LayerSection/SlicePacket.h"
#include "PrinterSimProcess.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace printer_link_test {

using namespace PrinterProtocol;

namespace {

// Keeps what the link reports, in order of arrival. The link gets a plain pointer to it, so it is
// declared before the link and outlives it. It has no lock: read it after joining a thread that
// also uses the link.
struct Recorder : IPrinterLinkEvents {
    std::vector<std::string> lines;
    std::vector<int> statuses;
    void Log(const std::string& line) override { lines.push_back(line); }
    void OnJobStatus(int status) override { statuses.push_back(status); }
};

// Times short enough for failures to show quickly, and a single attempt to connect. Tests that
// wait for a time-out to expire shorten acknowledgeMs or waitMs further.
PrinterLinkSettings FastSettings() {
    PrinterLinkSettings s;
    s.acknowledgeMs = 1500;
    s.waitMs = 3000;
    s.frameTimeoutMs = 1000;
    s.connectAttempts = 1;
    s.connectRetryDelayMs = 10;
    s.printerType = 5;
    return s;
}

// Builds the packet of a 64 by 16 pixel layer, at 8 bytes a row 128 bytes for each plane. The
// slice number moves the one marked byte of each plane, so that layers differ: slice 4 sets model
// byte 4 and support byte 12, and slice 50 wraps to support byte 22, as 150 % 128. `protocol`
// should match what the simulator was started with.
std::vector<std::uint8_t> SmallPacket(CSlicePacker& packer, int slice, int protocol = 7) {
    std::vector<std::uint8_t> model(8 * 16, 0), support(8 * 16, 0);
    model[slice % model.size()] = 0xF0;
    support[(slice * 3) % support.size()] = 0x0F;
    SliceLayer layer;
    layer.widthPx = 64;
    layer.rows = 16;
    layer.planes[0] = model.data();
    layer.planes[2] = support.data();
    SlicePacketOptions opt;
    opt.protocolVersion = protocol;
    opt.multiMaterialMachine = false; // the simulator's printer holds one material
    std::vector<std::uint8_t> frame;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(packer.Create(layer, opt, 0.03f, slice, false, frame));
    return frame;
}

// Starts a job of `slices` layers: its header, the printer's first request
// and layer 0's packet.
::testing::AssertionResult StartJob(CPrinterLink& link, int slices, int protocol = 7) {
    JobHeader h;
    h.slices = slices;
    // The header must go first, since the printer asks for layers of a job it knows. The simulator
    // needs "--first-request" for the wait below to be answered.
    if (!link.SendJobHeader(JobHeaderPayload(h), false, -1, 0))
        return ::testing::AssertionFailure() << "the job header was not sent";
    if (link.WaitForGetSliceCmd() != 1)
        return ::testing::AssertionFailure() << "the printer did not ask for the first layer";
    CSlicePacker packer;
    const std::vector<std::uint8_t> packet = SmallPacket(packer, 0, protocol);
    if (!link.SendSlicePackage(packet.data(), packet.size()))
        return ::testing::AssertionFailure() << "the first layer was not sent";
    // From here the next WaitForGetSliceCmd waits for the request for layer 1.
    return ::testing::AssertionSuccess();
}

// A failed connection does not throw: the object exists, reports itself not connected, and its
// reads and writes fail quietly. An address of 32 characters is refused with an error text.
TEST(TcpIpComm, RefusesBadAddressesAndClosedPorts) {
    TTcpIpComm longName(11, std::string(32, 'a'));
    EXPECT_FALSE(longName.IsConnected());
    EXPECT_FALSE(longName.LastError().empty());
    // A port nobody listens on (bound, then closed) refuses at once.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind lets the system pick a free one; getsockname then tells which, and
    // it must be asked before the close.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    TTcpIpComm refused(ntohs(addr.sin_port), "127.0.0.1", 1000);
    EXPECT_FALSE(refused.IsConnected());
    std::uint8_t b;
    EXPECT_EQ(refused.Read(&b, 1), 0u);
    EXPECT_FALSE(refused.Write(&b, 1));
}

TEST(TcpIpComm, ConnectGivesUpAtItsTimeOut) {
    // A listening socket whose backlog is full leaves new connections unanswered: each attempt
    // must give up after its own time-out instead of hanging.
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    listen(server, 0);
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    // Keeps the connections that succeed open, because closing them could make room in the queue
    // again. The first attempt that fails ends the loop; each one, successful or not, must return
    // within 2 s of its 300 ms time-out's start.
    std::vector<std::unique_ptr<TTcpIpComm>> fillers;
    for (int i = 0; i < 8; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto c = std::make_unique<TTcpIpComm>(ntohs(addr.sin_port), "127.0.0.1", 300);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << i;
        if (!c->IsConnected())
            break;
        fillers.push_back(std::move(c));
    }
    close(server);
}

// The 16 MiB block is far larger than a local socket's buffer, so the write stalls part-way and
// the 200 ms time-out ends it. The link then counts as lost, for the peer may hold a part of the
// block.
TEST(TcpIpComm, WriteToAPeerThatReadsNothingGivesUp) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The adopted end belongs to `comm` from here on, so the test closes just the other one.
    auto comm = TTcpIpComm::Adopt(fds[0], "pair");
    std::vector<std::uint8_t> big(16 << 20, 0x5A);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(comm->Write(big.data(), big.size(), 200));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(comm->IsLinkLost());
    EXPECT_FALSE(comm->IsConnected());
    close(fds[1]);
}

// ReadByte gives -1 both when nothing has arrived and when the peer is gone; IsConnected tells the
// two apart.
TEST(TcpIpComm, PeerThatClosesDropsTheLinkOnTheNextRead) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto comm = TTcpIpComm::Adopt(fds[0], "pair");
    std::uint8_t b = 0;
    EXPECT_EQ(comm->Read(&b, 0), 0u); // nothing asked: the socket is not touched
    EXPECT_EQ(comm->ReadByte(), -1);  // nothing arrived yet
    EXPECT_TRUE(comm->IsConnected());
    ASSERT_EQ(write(fds[1], "\x06", 1), 1);
    close(fds[1]);
    // The byte sent before the close is still delivered. The end of the connection shows on the
    // read after it, and that read drops the link.
    EXPECT_EQ(comm->ReadByte(), 6);
    EXPECT_EQ(comm->ReadByte(), -1);
    EXPECT_FALSE(comm->IsConnected());
    EXPECT_TRUE(comm->IsLinkLost());
}

// A printer end on loopback TCP: the host's link (connected through its own constructor) and
// the accepted socket of the printer's side.
struct LoopbackPair {
    // Null when the listening socket could not be set up, in which case `printer` stays -1. The
    // caller must check both, and closes `printer` itself.
    std::unique_ptr<TTcpIpComm> host;
    int printer = -1;
};

LoopbackPair ConnectLoopback() {
    LoopbackPair pair;
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(server, 1) != 0) {
        close(server);
        return pair;
    }
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    // One thread is enough: the system completes the connection from the listening queue before
    // accept is called.
    pair.host = std::make_unique<TTcpIpComm>(ntohs(addr.sin_port), "127.0.0.1", 2000);
    pair.printer = accept(server, nullptr, nullptr);
    // Closing the listening socket leaves the accepted one open.
    close(server);
    return pair;
}

// Each kind of loss has its own lines. An orderly close is logged with code -1, a reset with
// 10054, the Windows number for a connection reset by the peer, and a failed write with neither.
// No row may show the line of a deliberate close, although Drop is called at the end.
TEST(PrinterLink, ALostConnectionIsToldInTheBuildLog) {
    enum class Loss { PeerCloses, PeerResets, WriteToClosedPeer };
    struct Row {
        const char* name;
        Loss loss;
        std::vector<std::string> lines; // in this order
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows = {
        {"the printer closes the connection",
         Loss::PeerCloses,
         {"rcv(0): The connection was closed by Embedded ?",
          "the error code for the last Windows Sockets API routine -1"},
         {"Connection error: Connection was rejected by other side.",
          "Close Socket with Embedded..."}},
        {"the printer resets the connection",
         Loss::PeerResets,
         {"rcv(0): The connection was closed by Embedded ?",
          "the error code for the last Windows Sockets API routine 10054",
          "Connection error: Connection was rejected by other side."},
         {"Close Socket with Embedded..."}},
        {"a command to a printer that is gone",
         Loss::WriteToClosedPeer,
         {"TcpIp Error while Sending buffer"},
         {"rcv(0): The connection was closed by Embedded ?", "Close Socket with Embedded..."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder events;
        CPrinterLink link(FastSettings(), &events);
        int printer = -1;
        // A write to a local socket pair fails at once when the other end is closed, whereas on
        // TCP the first write after a close can still succeed. The reset in turn needs TCP, so the
        // other rows use loopback.
        if (row.loss == Loss::WriteToClosedPeer) {
            int fds[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            link.Attach(TTcpIpComm::Adopt(fds[0], "pair"));
            printer = fds[1];
        } else {
            LoopbackPair pair = ConnectLoopback();
            ASSERT_TRUE(pair.host && pair.host->IsConnected());
            ASSERT_GE(pair.printer, 0);
            link.Attach(std::move(pair.host));
            printer = pair.printer;
        }
        if (row.loss == Loss::PeerResets) {
            // A zero linger time makes the close a reset instead of an orderly end.
            linger hard{1, 0};
            ASSERT_EQ(setsockopt(printer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        }
        close(printer);
        if (row.loss == Loss::WriteToClosedPeer) {
            EXPECT_FALSE(link.SendControlPackage('A'));
        } else {
            std::uint8_t rc = 0;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The close may take a moment to arrive, so the link is polled until it notices, for
            // at most 10 s.
            while (link.IsConnected() && std::chrono::steady_clock::now() < deadline) {
                link.RcvCommand(rc);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        EXPECT_FALSE(link.IsConnected());
        link.Drop();
        std::size_t at = 0;
        for (const std::string& line : row.lines) {
            // Each search starts just after the last match, which enforces the order but allows
            // other lines between: a match at index 3 makes the next search begin at 4.
            auto it =
                std::find(events.lines.begin() + std::ptrdiff_t(at), events.lines.end(), line);
            ASSERT_NE(it, events.lines.end()) << line;
            at = std::size_t(it - events.lines.begin()) + 1;
        }
        for (const std::string& line : row.absent)
            EXPECT_EQ(std::find(events.lines.begin(), events.lines.end(), line), events.lines.end())
                << line;
    }
}

// Asks the printer for everything the link keeps in its State, and checks both the values and
// their lines in the log.
TEST(PrinterLink, ConnectQueriesAndBackup) {
    PrinterSimProcess sim({"--protocol", "6", "--machine-type", "5"});
    ASSERT_GT(sim.Port(), 0);
    Recorder events;
    PrinterLinkSettings s = FastSettings();
    // The process number in the name keeps test runs at the same time apart; the folder is emptied
    // first in case an earlier process had the same number.
    auto folder =
        std::filesystem::temp_directory_path() / ("link_backup_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    s.backupFolder = folder.string();
    CPrinterLink link(s, &events);
    ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
    // The link assumes protocol 3 until QueryVersion brings the printer's own, here 6.
    EXPECT_EQ(link.State().protocolVersion, 3);
    ASSERT_TRUE(link.QueryVersion());
    EXPECT_EQ(link.State().protocolVersion, 6);
    EXPECT_EQ(link.State().version->machineType, 5);
    ASSERT_TRUE(link.QueryPrinterData(ModeNumber(0)));
    EXPECT_EQ(link.State().printerData->modelMaterial.value_or(""), "FullCure720");
    ASSERT_TRUE(link.QueryMaterialData(1, {"FullCure720"}));
    EXPECT_EQ(link.State().materialData->atLeastDelayTimeBetweenLayers.value_or(0), 5);
    ASSERT_TRUE(link.ReadPrinterStatus(true));
    EXPECT_FLOAT_EQ(link.State().modelWeightMg, 3e6f);
    CMachineStatus status = MachineStatusOf(link.State());
    // The link's state holds milligrams and the machine status grams: 3,000,000 mg become 3000.
    std::uint32_t modelGrams = status.modelWeight;
    EXPECT_EQ(modelGrams, 3000u);
    // What the printer told of itself, in the build log: the simulator's head, pass and axis
    // values and its materials.
    auto logged = [&](const std::string& part) {
        // A part must lie within a single logged entry, so the parts with line breaks also prove
        // that those lines were logged together.
        return std::any_of(events.lines.begin(), events.lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    for (const char* part :
         {"PrinterData received at ",
          ":\r\n         PassMaskUsed = 1; YScanMode = 0; YInterlace = 2;\r\n",
          "         ScatterNozzles = 96; MaxScatter = 96;\r\n",
          "Purge periods: Long = 3600; Short = 1200; Extra = 7200; Wipe = 900; FireAll = 1800;",
          "         Model Liquid: FullCure720\r\n         Support Liquid: FullCure705\r\n"
          "         X Velocity 500.000000\r\n         Y Steps per pixel 1.000000",
          "CMD_RESIN_DATA received with AtLeastDelayTimeBetweenLayers=5\r\n"})
        EXPECT_TRUE(logged(part)) << part;
    // This only asks for the file. It is received and stored while WaitForReply handles the
    // printer's 'S', so the folder is checked after that.
    ASSERT_TRUE(link.RequestBackupFile());
    ASSERT_TRUE(link.WaitForReply('S', 1500));
    EXPECT_EQ(std::filesystem::file_size(folder / "EMBEDED_CFG.zip"), 22u);
    for (auto& e : std::filesystem::directory_iterator(folder)) // no temporary file left behind
        EXPECT_EQ(e.path().filename(), "EMBEDED_CFG.zip");
    std::filesystem::remove_all(folder);
}

// Five layers are numbered 0 to 4, and so the printer's last slice is 4 while the simulator's
// summary counts 5. The job's end also closes the connection.
TEST(PrinterLink, WholeJobThroughTheSimulator) {
    auto out = std::filesystem::temp_directory_path() / ("link_job_" + std::to_string(getpid()));
    std::filesystem::remove_all(out);
    PrinterSimProcess sim({"--first-request", "--out", out.string()});
    ASSERT_GT(sim.Port(), 0);
    CPrinterLink link(FastSettings());
    ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
    ASSERT_TRUE(link.QueryVersion());
    JobHeader h;
    h.jobName = "cube";
    h.slices = 5;
    ASSERT_TRUE(link.SendJobHeader(JobHeaderPayload(h), false, -1, 0));
    CSlicePacker packer;
    for (int slice = 0; slice < 5; ++slice) {
        // Every packet answers a request: the wait must return 1 before the next layer may go out.
        ASSERT_EQ(link.WaitForGetSliceCmd(), 1) << slice;
        std::vector<std::uint8_t> packet = SmallPacket(packer, slice);
        ASSERT_TRUE(link.SendSlicePackage(packet.data(), packet.size())) << slice;
        EXPECT_EQ(link.GetLastSentSlice(), slice);
    }
    ASSERT_TRUE(link.SendControlPackage('P'));
    EXPECT_TRUE(link.WaitForJobEnd());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.State().printerStopSlice, 4);
    std::string summary;
    // The simulator is a separate process whose output can come later than the end of the link, so
    // its line is waited for.
    ASSERT_TRUE(sim.WaitForLine("job end", &summary));
    EXPECT_NE(summary.find("slices 5"), std::string::npos) << summary;
    EXPECT_TRUE(std::filesystem::exists(out / "layer_00004_plane_1.bmp"));
    std::filesystem::remove_all(out);
}

TEST(PrinterLink, LinkPassesBetweenThreadsByOwnership) {
    PrinterSimProcess sim({"--first-request"});
    auto link = std::make_unique<CPrinterLink>(FastSettings());
    ASSERT_TRUE(link->Connect("127.0.0.1", sim.Port()));
    ASSERT_TRUE(link->QueryVersion());
    JobHeader h;
    h.slices = 2;
    ASSERT_TRUE(link->SendJobHeader(JobHeaderPayload(h), false, -1, 0));
    // The link is moved into the thread, which leaves `link` null here. The lambda is mutable
    // because the link's methods change it, and the simulator outlives the thread since that is
    // joined first.
    std::thread build([l = std::move(link)]() mutable {
        CSlicePacker packer;
        for (int slice = 0; slice < 2; ++slice) {
            EXPECT_EQ(l->WaitForGetSliceCmd(), 1);
            auto packet = SmallPacket(packer, slice);
            EXPECT_TRUE(l->SendSlicePackage(packet.data(), packet.size()));
        }
        EXPECT_TRUE(l->SendControlPackage('P'));
        EXPECT_TRUE(l->WaitForJobEnd());
    });
    build.join();
}

// A refused layer is sent again while tries remain: one refusal passes with two tries and fails
// with one. An acknowledgement 200 ms late is within the 700 ms allowed. Silence ends as
// kLinkErrorAckTimeout, a wrong byte as kLinkErrorConnection.
TEST(PrinterLink, NakAndSilenceFollowTheResendRules) {
    struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        int maxTry;
        bool sliceOk;
        int error;
    } rows[] = {
        {"nak_once_resent", {"--nak-slice", "0"}, 2, true, 0},
        {"nak_once_one_try", {"--nak-slice", "0"}, 1, false, kLinkErrorConnection},
        {"slow_acknowledgement", {"--ack-delay-ms", "200"}, 1, true, 0},
        {"no_acknowledgement", {"--silent"}, 3, false, kLinkErrorAckTimeout},
        {"wrong_byte", {"--garbage"}, 1, false, kLinkErrorConnection},
    };
    for (const Row& row : rows) {
        PrinterSimProcess sim(row.simArgs);
        Recorder events;
        PrinterLinkSettings s = FastSettings();
        s.maxTry = row.maxTry;
        s.acknowledgeMs = 700;
        CPrinterLink link(s, &events);
        ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port())) << row.name;
        CSlicePacker packer;
        auto packet = SmallPacket(packer, 0);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(link.SendSlicePackage(packet.data(), packet.size()), row.sliceOk) << row.name;
        // Leaves room for the silent row: three waits of 700 ms are 2.1 s.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << row.name;
        EXPECT_EQ(link.GetError(), row.error) << row.name;
        if (!row.sliceOk) {
            // A layer that fails for good also stops the job: the stop request is set and the last
            // status reported is 6.
            EXPECT_TRUE(link.IsStopRequested()) << row.name;
            EXPECT_EQ(events.statuses.back(), 6) << row.name;
        }
    }
}

TEST(PrinterLink, ControlCommandsRetryOnSilenceUpToMaxTry) {
    PrinterSimProcess sim({"--silent"});
    PrinterLinkSettings s = FastSettings();
    s.acknowledgeMs = 200;
    s.maxTry = 3;
    CPrinterLink link(s);
    ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(link.SendControlPackage('E'));
    auto took = std::chrono::steady_clock::now() - t0;
    // Three waits of 200 ms make 600 ms. The bound leaves some slack, yet two tries, at 400 ms,
    // would not reach it.
    EXPECT_GE(took, std::chrono::milliseconds(550)); // three writes, each waited for
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(PrinterLink, LostLinkAndPrinterStop) {
    {
        PrinterSimProcess sim({"--first-request", "--drop-after", "1"});
        CPrinterLink link(FastSettings());
        ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
        ASSERT_TRUE(StartJob(link, 3));
        // The simulator drops the connection after one layer. The wait returns 0, as it does for a
        // stop or a time-out, and IsConnected tells that the link is gone.
        EXPECT_EQ(link.WaitForGetSliceCmd(), 0);
        EXPECT_FALSE(link.IsConnected());
    }
    {
        PrinterSimProcess sim({"--first-request", "--stop-after", "2", "--protocol", "6"});
        CPrinterLink link(FastSettings());
        ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
        // Needed for the stop below: the link has to know that the printer speaks protocol 6 to
        // treat its stop as the end of the job.
        ASSERT_TRUE(link.QueryVersion());
        JobHeader h;
        h.slices = 9;
        ASSERT_TRUE(link.SendJobHeader(JobHeaderPayload(h), false, -1, 0));
        CSlicePacker packer;
        int sent = 0;
        while (link.WaitForGetSliceCmd() == 1) {
            auto packet = SmallPacket(packer, sent, 6);
            ASSERT_TRUE(link.SendSlicePackage(packet.data(), packet.size()));
            ++sent;
        }
        // Layers 0 and 1 went out before the stop, which is why the count is 2 and the last slice
        // 1.
        EXPECT_EQ(sent, 2);
        EXPECT_TRUE(link.State().bPrinterStopped);
        EXPECT_EQ(link.State().stopReason, 7);
        EXPECT_EQ(link.State().printerStopSlice, 1);
        EXPECT_TRUE(link.IsStopRequested()); // protocol 6 and above
        EXPECT_FALSE(link.IsConnected());
    }
}

TEST(PrinterLink, OlderPrintersReportAStopAndGoOn) {
    // Protocol 5: the stop is recorded but the job is not over and the link stays.
    PrinterSimProcess sim({"--first-request", "--stop-after", "1", "--protocol", "5"});
    PrinterLinkSettings s = FastSettings();
    // The wait below has to run out, as the printer asks for nothing more, so it is kept short.
    s.waitMs = 400;
    CPrinterLink link(s);
    ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
    ASSERT_TRUE(link.QueryVersion());
    ASSERT_TRUE(StartJob(link, 4, 5));
    EXPECT_EQ(link.WaitForGetSliceCmd(), 0); // no further request: the wait times out
    EXPECT_TRUE(link.State().bPrinterStopped);
    EXPECT_FALSE(link.State().bJobEnd);
    EXPECT_FALSE(link.IsStopRequested());
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(MachineStatusOf(link.State()).modelTankState, 0); // no status asked yet
}

// A wrong length gives up the connection at once, since a byte stream has no other mark of where
// the next reply begins.
TEST(PrinterLink, ReplyWithAWrongLengthDropsTheLink) {
    PrinterSimProcess sim({"--bad-length"});
    Recorder events;
    CPrinterLink link(FastSettings(), &events);
    ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
    EXPECT_FALSE(link.ReadPrinterStatus(false));
    EXPECT_EQ(link.GetError(), kLinkErrorConnection);
    EXPECT_FALSE(link.IsConnected());
}

// The pause is requested from this thread and lifted from another while WaitForGetSliceCmd runs.
// That wait must outlast the pause and still return 1 for the next layer. The statuses are read
// after the join.
TEST(PrinterLink, PauseAndResumeDuringTheSliceWait) {
    PrinterSimProcess sim({"--first-request", "--pause-after", "1", "--pause-ms", "400"});
    Recorder events;
    CPrinterLink link(FastSettings(), &events);
    ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
    ASSERT_TRUE(StartJob(link, 2));
    link.RequestPause(true);
    std::thread resume([&] {
        // The simulator answers the pause only after its own 400 ms wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        link.RequestPause(false);
    });
    EXPECT_EQ(link.WaitForGetSliceCmd(), 1);
    resume.join();
    ASSERT_GE(events.statuses.size(), 2u);
    EXPECT_EQ(events.statuses[0], 4);
    EXPECT_EQ(events.statuses[1], 0);
    // The simulator answers after 400 ms and the resume comes at 1600, so the pause lasts about
    // 1.2 s, which is at least one whole second.
    EXPECT_GE(link.GetPausedSeconds(), 1);
}

// The stop comes from another thread after 200 ms. The 2 s bound lies below the 3 s of waitMs and
// the simulator's 5 s pause, so neither of those can pass for the stop.
TEST(PrinterLink, StopRequestEndsTheWaits) {
    PrinterSimProcess sim({"--first-request", "--pause-after", "1", "--pause-ms", "5000"});
    CPrinterLink link(FastSettings());
    ASSERT_TRUE(link.Connect("127.0.0.1", sim.Port()));
    ASSERT_TRUE(StartJob(link, 3));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        link.RequestStop();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.WaitForGetSliceCmd(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    stopper.join();
}

// There is no Connect here. Off-line, the wait for a request returns 1 as if the printer had
// asked, so a job's loop can run to its end without a printer.
TEST(PrinterLink, OfflineSendsNothingAndSucceeds) {
    CPrinterLink link(FastSettings());
    link.SetOffline(true);
    EXPECT_TRUE(link.SendControlPackage('I'));
    std::uint8_t b = 0;
    EXPECT_TRUE(link.SendSlicePackage(&b, 1));
    EXPECT_EQ(link.WaitForGetSliceCmd(), 1);
    EXPECT_TRUE(link.WaitForJobEnd());
}

} // namespace

} // namespace printer_link_test
