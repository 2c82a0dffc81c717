// The daemon as a process: start-up and "ready", one server per data folder,
// a clean stop on SIGTERM and SIGINT, and queued jobs that survive a SIGKILL at
// any instant.
#include "ChildProcess.h"
#include "SessionBus.h"
#include "StationIni.h"
#include "TrayFiles.h"

#include "TestApp.h"
#include "_QxScene/QxScene_.h"
#include "jq/JobProperties.h"
#include "jq/JobStates.h"
#include "jq/LinkClient.h"
#include "jq/LinkRequests.h"
#include "jq/QueueFile.h"
#include "platform/Profile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace daemon_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tray of one box 10 x 8 x `height` mm named NAME.stl: NAME.vtf in `folder`.
std::string WriteTray(const std::string& folder, const std::string& name, float height) {
    trayfiles::BoxStl(folder + "/" + name + ".stl", 10, 8, height);
    const std::string path = folder + "/" + name + ".vtf";
    trayfiles::TrayFile(path, name + ".stl");
    return path;
}

// The station's configuration: the printer simulator's address, and no
// pedestal (a fresh station builds a 1 mm one, which would multiply the few
// layers of the test trays).
void WriteStation(const std::string& data, const std::string& port) {
    std::ofstream(data + "/Config/varno.ini")
        << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << port
        << "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=12\r\n";
    // The configuration of the simulator's printer model (machine type 12):
    // a station connects only to printers it has one for, and one already set
    // up for that type keeps its own machine ini at the first connection.
    std::ofstream(data + "/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\n";
}

// The slices the printer received for each of `jobs` jobs, by title:
// "job 'TITLE' ..." opens a job at the printer, "job end: slices N, ..."
// closes it. Fewer titles when the printer falls silent for a minute.
std::map<std::string, int> SlicesPrintedByJob(ChildProcess& printer, std::size_t jobs) {
    std::map<std::string, int> slicesOf;
    std::string line, current;
    while (slicesOf.size() < jobs && printer.ReadLine(line, 60s)) {
        if (line.rfind("job '", 0) == 0)
            current = line.substr(5, line.find('\'', 5) - 5);
        else if (line.rfind("job end: slices ", 0) == 0)
            slicesOf[current] = std::atoi(line.c_str() + 16);
    }
    return slicesOf;
}

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/varnojqdXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        KeepServerAfterJobs(m_Dir + "/ini");
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    std::vector<std::string> Args() const {
        return {VARNOJQ_PROGRAM, "--foreground", "--data",      m_Dir + "/data",
                "--ini",         m_Dir + "/ini", "--link-port", "0"};
    }
    // Reads the start-up lines: true at "ready", with the link's port.
    static bool WaitReady(ChildProcess& server, int& port) {
        std::string line;
        port = -1;
        while (server.ReadLine(line, 10s)) {
            if (line.rfind("link port ", 0) == 0)
                port = std::atoi(line.c_str() + 10);
            if (line == "ready")
                return true;
        }
        return false;
    }
    // The printer simulator's first line names its port: the station's data
    // folder is set up to print there. False when the simulator did not start.
    bool PrintingStation(ChildProcess& printer, std::string& data) const {
        std::string line;
        if (!printer.ReadLine(line, 10s) || line.rfind("port ", 0) != 0)
            return false;
        data = m_Dir + "/data";
        fs::create_directories(data + "/Config");
        WriteStation(data, line.substr(5));
        return true;
    }
    std::string m_Dir;
};

TEST_F(DaemonTest, StartsOncePerDataFolderAndStopsCleanlyOnEachSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        ChildProcess server(Args());
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        EXPECT_GT(port, 0);

        ChildProcess second(Args());
        EXPECT_EQ(second.Wait(10s), 3);

        const auto start = std::chrono::steady_clock::now();
        server.Signal(sig);
        EXPECT_EQ(server.Wait(10s), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_TRUE(fs::exists(m_Dir + "/data/state.cfg"));
    }
    // Once stopped, the data folder is free again.
    ChildProcess again(Args());
    int port = -1;
    EXPECT_TRUE(WaitReady(again, port));
}

// The server runs above the desktop's programs: raised at its start when it
// may (a privileged service), else it says in its log why not. Every thread
// of it runs at that priority, the ones it starts later too.
TEST_F(DaemonTest, TheServerRunsAtARaisedPriority) {
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    // The nice value of each of its threads, from the system's own record.
    std::vector<int> nices;
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(server.Pid()) + "/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The fields after the command's closing parenthesis: state is the
        // third field of the record, nice the nineteenth.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {
        }
        nices.push_back(std::atoi(field.c_str()));
    }
    ASSERT_GT(nices.size(), 1u);
    std::ifstream in(m_Dir + "/data/Log/VarnoJQ.log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    // Asking for a nice value below 0 needs the privilege of a system service.
    const bool privileged = setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) - 1) == 0;
    if (privileged) {
        setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + 1);
        for (int nice : nices)
            EXPECT_EQ(nice, -10);
        EXPECT_EQ(log.find("Can't raise the priority"), std::string::npos);
    } else {
        EXPECT_NE(log.find("Can't raise the priority of the server: "), std::string::npos);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

// A client's job properties (link request 8) carry the job's figures, its
// tray's models with their build boxes (around the box written to the
// tray: 10 x 8 x 2 mm moved by 10, 10) and the tray's extents and height.
TEST_F(DaemonTest, JobPropertiesListTheTraysModels) {
    const std::string data = m_Dir + "/data";
    fs::create_directories(data + "/Config");
    WriteStation(data, "1"); // no printer answers there
    myel job;
    job.sTitle = "described";
    job.sPkgFilePath = WriteTray(m_Dir, "described", 2);
    job.iState = jq::kStateStopped; // waits for the operator: not built
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 310;
    job.iTime = 321;
    job.afModelCmptn[0] = 1500;
    job.fSpprtCmptn = 700;
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    std::unique_ptr<CJobProperties> props = client.ReadJobProperties(310);
    ASSERT_TRUE(props) << client.GetConnectionError();
    EXPECT_FLOAT_EQ(props->f1, 1500);
    EXPECT_FLOAT_EQ(props->f3, 700);
    EXPECT_EQ(props->i4, 321);
    ASSERT_EQ(props->models.size(), 1u);
    EXPECT_EQ(props->models[0].sName, "described.stl");
    float box[6]; // max Y, min Y, max Z, min Z, max X, min X
    std::memcpy(box, props->models[0].aiValues, sizeof box);
    // The build box holds the model (with the margin the build adds
    // around it) and is as high as the model.
    EXPECT_LE(box[5], 10.0f);
    EXPECT_GE(box[4], 20.0f);
    EXPECT_LE(box[1], 10.0f);
    EXPECT_GE(box[0], 18.0f);
    EXPECT_NEAR(box[2] - box[3], 2.0f, 0.01f);
    // One model: the tray's extents are its box's.
    EXPECT_FLOAT_EQ(props->f5, box[4] - box[5]);
    EXPECT_FLOAT_EQ(props->f6, box[0] - box[1]);
    EXPECT_FLOAT_EQ(props->f7, box[2]);
    // A job the server does not have: the figures are empty.
    props = client.ReadJobProperties(999);
    ASSERT_TRUE(props);
    EXPECT_TRUE(props->models.empty());
    EXPECT_EQ(props->i4, 0);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

// A printer model chosen for the station is taken at start-up (the station's
// configuration becomes that model's, once), but not by a server started
// only to show the job that completed.
TEST_F(DaemonTest, TheChosenPrinterModelIsTakenAtStartUp) {
    for (bool showCompleted : {true, false}) {
        SCOPED_TRACE(showCompleted ? "show_Completed" : "plain");
        fs::remove_all(m_Dir + "/data");
        fs::create_directories(m_Dir + "/data/Config");
        const std::string ini = m_Dir + "/data/Config/varno.ini";
        std::ofstream(ini) << "[Machine Settings]\r\nMachine Type=2\r\nChosen Machine Type=12\r\n";
        std::ofstream(m_Dir + "/data/Config/Varno VESK 415.default")
            << "[Machine Settings]\r\nMachine Type=12\r\n";
        std::vector<std::string> args = Args();
        if (showCompleted)
            args.push_back("-show_Completed");
        ChildProcess server(args);
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(10s), 0);
        EXPECT_EQ(platform::profile::GetString(ini, "Machine Settings", "Machine Type", ""),
                  showCompleted ? "2" : "12");
        EXPECT_EQ(platform::profile::GetString(ini, "Machine Settings", "Chosen Machine Type", "x"),
                  showCompleted ? "12" : "x");
    }
}

// A job handed over the link is queued, kept across a restart under its key,
// and its package lies in the server's job folder.
TEST_F(DaemonTest, AJobSentOverTheLinkIsQueuedAndKept) {
    int key = 0;
    {
        ChildProcess server(Args());
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        jq::CLinkClient client("9.2.11.6825", "8.41");
        ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
        const std::string package = m_Dir + "/tray.vrnzf";
        std::ofstream(package, std::ios::binary) << std::string(10000, 'p');
        CJobInfo job;
        job.sTitle = "over the link";
        job.bFlags = jq::kFlagPacked;
        job.iTime = 100;
        jq::QueuePart queue;
        ASSERT_TRUE(client.AddJob(job, package, queue)) << client.GetConnectionError();
        ASSERT_TRUE(queue.jobs);
        ASSERT_EQ(queue.jobs->GetCount(), 1u);
        EXPECT_EQ(queue.jobs->GetHead()->iState, jq::kStateWaiting);
        key = queue.jobs->GetHead()->iJobNumber; // an element read back carries its key there
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(10s), 0);
    }
    jq::LoadResult loaded = LoadQueue((m_Dir + "/data/state.cfg").c_str());
    ASSERT_TRUE(loaded.queue) << loaded.error;
    ASSERT_EQ(loaded.queue->GetCount(), 1u);
    const myel* job = loaded.queue->GetHead();
    EXPECT_EQ(job->iJobNumber, key); // the stored key
    EXPECT_EQ(job->sTitle, "over the link");
    EXPECT_EQ(fs::path(job->sPkgFilePath).parent_path(), fs::path(m_Dir + "/data/Jobs"));
    EXPECT_EQ(fs::file_size(job->sPkgFilePath), 10000u);
}

// A client that lost the answer to a submission sends it again under the
// name it gave it: the server answers with the job it holds and keeps one
// package; jobs without such a name are queued as often as they come.
TEST_F(DaemonTest, AJobSubmittedAgainUnderItsNameIsTheOneTheServerHolds) {
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    const std::string package = m_Dir + "/tray.vrnzf";
    auto send = [&](const std::string& name) {
        std::ofstream(package, std::ios::binary) << std::string(7777, 's');
        CJobInfo job;
        job.sTitle = "named";
        job.sOwner = "someone";
        job.sText2 = name;
        job.bFlags = jq::kFlagPacked;
        job.iTime = 100;
        jq::QueuePart queue;
        EXPECT_TRUE(client.AddJob(job, package, queue)) << client.GetConnectionError();
        std::vector<int> keys;
        if (queue.jobs)
            for (const auto& j : queue.jobs->Items())
                keys.push_back(j->iJobNumber);
        return keys;
    };
    const std::string name = "LocalJQ:0123456789abcdef0123456789abcdef";
    const std::vector<int> first = send(name);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(send(name), first);
    // Another name, and texts that are no such name, each make a job.
    EXPECT_EQ(send("LocalJQ:ffffffffffffffffffffffffffffffff").size(), 2u);
    EXPECT_EQ(send("a note").size(), 3u);
    EXPECT_EQ(send("a note").size(), 4u);
    EXPECT_EQ(send("LocalJQ:0123456789ABCDEF0123456789ABCDEF").size(), 5u);
    std::size_t packages = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_Dir + "/data"))
        if (entry.is_regular_file() && entry.file_size() == 7777)
            ++packages;
    EXPECT_EQ(packages, 5u);
}

// The requests past the queue's own, answered by the daemon from its jobs,
// the station's material files and its update folder.
TEST_F(DaemonTest, JobFilesMaterialsAndUpdatesAreServedOverTheLink) {
    const std::string data = m_Dir + "/data";
    fs::create_directories(data + "/Setup/DiretX");
    fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/config/Config", data + "/Config",
             fs::copy_options::recursive);
    std::ofstream(data + "/trays.cfg", std::ios::binary) << "[Trays]\nCount=0\n";
    std::ofstream(data + "/Setup/setup.exe", std::ios::binary) << "installer";
    std::ofstream(data + "/Setup/DiretX/d3d.dll", std::ios::binary) << "library";
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();

    const std::string package = m_Dir + "/tray.vrnzf";
    std::ofstream(package, std::ios::binary) << std::string(9000, 'q');
    CJobInfo job;
    job.sTitle = "to edit";
    job.bFlags = jq::kFlagPacked;
    job.iTime = 4321;
    job.afModelCmptn[0] = 12.5f;
    jq::QueuePart queue;
    ASSERT_TRUE(client.AddJob(job, package, queue)) << client.GetConnectionError();
    const int32_t key = queue.jobs->GetHead()->iJobNumber;

    // The package is no packed tray: no picture (and the link stays in step).
    std::vector<uint8_t> picture;
    EXPECT_FALSE(client.ReadTrayBmp(key, picture));
    auto props = client.ReadJobProperties(key);
    ASSERT_TRUE(props) << client.GetConnectionError();
    EXPECT_EQ(props->i4, 4321);
    EXPECT_EQ(props->f1, 12.5f);
    std::string viewed, edited, error, status;
    int32_t time = 0;
    jq::QueuePart history;
    ASSERT_TRUE(client.ViewJob(key, viewed)) << client.GetConnectionError();
    EXPECT_EQ(fs::file_size(viewed), 9000u);
    fs::remove(viewed);
    ASSERT_TRUE(client.RequestEditJob(key, edited)) << client.GetConnectionError();
    fs::remove(edited);
    ASSERT_TRUE(client.GetInfo(error, time, status, queue, history));
    EXPECT_EQ(queue.jobs->GetHead()->iState, jq::kStateEditing);

    std::vector<uint8_t> trays;
    ASSERT_TRUE(client.GetTraysData(trays));
    EXPECT_EQ(std::string(trays.begin(), trays.end()), "[Trays]\nCount=0\n");
    CBuildOptions options;
    int32_t current = 0;
    ASSERT_TRUE(client.ReadBuildOptions(options, current)) << client.GetConnectionError();
    ASSERT_TRUE(options.pModelMaterials);
    ASSERT_FALSE(options.pModelMaterials->empty());
    std::vector<uint8_t> record;
    EXPECT_EQ(client.GetResingParams(options.pModelMaterials->front(), 0, record), 1);
    EXPECT_EQ(record.size(), jq::kMainMashineVarBytes);
    // A name that is not one of the machine's materials changes nothing.
    const std::string ini = data + "/Config/varno.ini";
    std::ifstream before(ini);
    const std::string iniBefore((std::istreambuf_iterator<char>(before)), {});
    CBuildOptions hostile;
    hostile.pModelMaterials = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"x\n[Machine Settings]\nMachine Type=9"});
    ASSERT_TRUE(client.SendBuildOptions(hostile));
    std::ifstream after(ini);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), iniBefore);
    std::vector<uint8_t> machineStatus;
    // No printer has reported: nothing is known of it.
    EXPECT_EQ(client.GetServerMachineStatus(machineStatus), -1);
    // Its tanks are told without contents: nothing the printer weighed.
    std::vector<uint32_t> words;
    EXPECT_TRUE(client.GetResinsStatus(words));
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[7], 0u);

    const std::string target = m_Dir + "/updates";
    fs::create_directories(target);
    ASSERT_TRUE(client.GetUpdatedInstallation(target)) << client.GetConnectionError();
    EXPECT_TRUE(fs::exists(target + "/setup.exe"));
    EXPECT_TRUE(fs::exists(target + "/DiretX/d3d.dll"));
}

#ifdef DJPEG_PROGRAM
// A tray's bitmap beside its package becomes the JPEG picture clients get:
// made once, the size and colours of the bitmap, read back by djpeg.
TEST_F(DaemonTest, ATrayPictureIsMadeFromItsBitmap) {
    const std::string data = m_Dir + "/data";
    // 24-bit bitmap, 32 x 16, bottom row first: the top half red, the
    // bottom half blue, laid out by hand.
    std::string bmp(54 + 32 * 16 * 3, '\0');
    auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + std::size_t(i)] = char(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, uint32_t(bmp.size()));
    put(10, 54);
    put(14, 40);
    put(18, 32);
    put(22, 16);
    put(26, 1 | 24 << 16); // one plane, 24 bits
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 32; ++x) {
            char* p = &bmp[54 + std::size_t(row * 32 + x) * 3]; // blue, green, red
            p[0] = char(row < 8 ? 200 : 0);
            p[2] = char(row < 8 ? 0 : 220);
        }
    std::ofstream(m_Dir + "/pictured.bmp", std::ios::binary) << bmp;
    myel job;
    job.sTitle = "pictured";
    job.iState = jq::kStateStopped;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 300;
    job.sPkgFilePath = WriteTray(m_Dir, "pictured", 1);
    fs::create_directories(data);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);

    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    std::vector<uint8_t> picture;
    ASSERT_TRUE(client.ReadTrayBmp(300, picture)) << client.GetConnectionError();
    ASSERT_TRUE(fs::exists(m_Dir + "/pictured.jpg"));
    EXPECT_EQ(picture.size(), fs::file_size(m_Dir + "/pictured.jpg"));
    const auto made = fs::last_write_time(m_Dir + "/pictured.jpg");
    ASSERT_TRUE(client.ReadTrayBmp(300, picture));
    EXPECT_EQ(fs::last_write_time(m_Dir + "/pictured.jpg"), made); // made once

    const std::string ppm = m_Dir + "/back.ppm";
    ASSERT_EQ(std::system((std::string(DJPEG_PROGRAM) + " -pnm -outfile " + ppm + " " + m_Dir +
                           "/pictured.jpg")
                              .c_str()),
              0);
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    EXPECT_EQ(magic, "P6");
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 16);
    std::vector<uint8_t> rgb(std::size_t(w * h * 3));
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    auto near = [](int got, int want) { return std::abs(got - want) <= 16; };
    const uint8_t* top = &rgb[(4 * 32 + 16) * 3];
    const uint8_t* bottom = &rgb[(12 * 32 + 16) * 3];
    EXPECT_TRUE(near(top[0], 220) && near(top[1], 0) && near(top[2], 0))
        << int(top[0]) << " " << int(top[1]) << " " << int(top[2]);
    EXPECT_TRUE(near(bottom[0], 0) && near(bottom[1], 0) && near(bottom[2], 200))
        << int(bottom[0]) << " " << int(bottom[1]) << " " << int(bottom[2]);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}
#endif

TEST_F(DaemonTest, ASwitchWithoutItsFolderIsRefused) {
    ChildProcess server({VARNOJQ_PROGRAM, "--foreground", "--data"});
    EXPECT_EQ(server.Wait(10s), 2);
    ChildProcess reg({VARNOJQ_PROGRAM, "/RegServer"});
    EXPECT_EQ(reg.Wait(10s), 0);
}

// Queues jobs in a child that is killed at random instants; after each kill
// the next child recovers the queue. Every acknowledged job is in the queue
// exactly once, all keys are unique, jobs that were building come back
// stopped, and a job unpacked for its picture names a tray or package that
// exists.
TEST_F(DaemonTest, NoAcknowledgedJobIsLostOrDuplicatedWhenKilledAtAnyInstant) {
    const std::string data = m_Dir + "/data";
    fs::create_directories(data);
    std::mt19937 random(12345);
    std::map<std::string, int> acked; // title -> key
    const int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        ChildProcess churn(
            {VARNOJQ_CHURN, data, std::string("r").append(std::to_string(round)), "200"});
        std::string line;
        ASSERT_TRUE(churn.ReadLine(line, 20s)) << "round " << round;
        ASSERT_EQ(line, "started");
        // Killed after a few acknowledged jobs (however fast the disk is),
        // then a little later, at no particular instant.
        std::vector<std::string> lines;
        const std::size_t acks = random() % 4;
        while (lines.size() < acks && churn.ReadLine(line, 20s))
            lines.push_back(line);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        churn.Signal(SIGKILL);
        churn.Wait(10s);
        for (const std::string& l : churn.ReadAll(100ms))
            lines.push_back(l);
        for (const std::string& l : lines) {
            std::istringstream in(l);
            std::string word, title;
            int key = 0;
            if (in >> word >> title >> key && word == "acked")
                acked[title] = key;
        }
    }
    // The last start-up recovers what the last kill left.
    ServerServices services = NeutralServices();
    CTestApp app(ServerSettings::Read(data, data), services);
    std::string error;
    ASSERT_TRUE(app.Start(&error)) << error;
    std::map<std::string, int> present;
    std::set<int> keys;
    int unpacked = 0;
    for (const auto& job : app.Queue().Items()) {
        EXPECT_EQ(present.count(job->sTitle), 0u) << "twice: " << job->sTitle;
        present[job->sTitle] = job->iStartNumber;
        EXPECT_TRUE(keys.insert(job->iStartNumber).second) << "key twice: " << job->iStartNumber;
        EXPECT_NE(job->iState, jq::kStateBuilding) << job->sTitle;
        if (!job->sPkgFilePath.empty())
            EXPECT_TRUE(fs::is_regular_file(job->sPkgFilePath))
                << job->sTitle << " names " << job->sPkgFilePath;
        unpacked += (job->bFlags & jq::kFlagOwnFolder) ? 1 : 0;
    }
    EXPECT_GT(unpacked, 0);
    EXPECT_GT(acked.size(), 0u);
    for (const auto& [title, key] : acked) {
        ASSERT_EQ(present.count(title), 1u) << "lost: " << title;
        EXPECT_EQ(present[title], key) << title;
    }
}

// With no client holding it, the server restarts itself after a completed
// job (here without the quiet period): a foreground run starts again in its
// own process, finds the job completed and is ready again. It starts again
// with "show_Completed": the completed job stays in view also in restricted
// mode, which otherwise keeps no completed job.
TEST_F(DaemonTest, TheServerStartsAgainAfterACompletedJob) {
    for (const char* mode : {"", "Full=0\r\n"}) {
        SCOPED_TRACE(*mode ? "restricted" : "full");
        TearDown();
        SetUp();
        ChildProcess printer({PRINTER_SIM, "--port", "0"});
        std::string line;
        ASSERT_TRUE(printer.ReadLine(line, 10s));
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        const std::string data = m_Dir + "/data";
        fs::create_directories(data + "/Config");
        fs::create_directories(m_Dir + "/ini");
        WriteStation(data, line.substr(5));
        std::ofstream(m_Dir + "/ini/VxStudio.ini") << "[JobManager]\r\nRestart Quiet Time=0\r\n"
                                                   << mode;
        myel job;
        job.sTitle = "once";
        job.iState = jq::kStateWaiting;
        job.iTime = 10;
        job.iStartNumber = job.iJobNumber = job.iFirstNumber = 200;
        job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 0.15f);
        ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);

        ChildProcess server(Args());
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        // The same process announces itself a second time.
        ASSERT_TRUE(WaitReady(server, port));
        jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
        ASSERT_TRUE(loaded.queue);
        ASSERT_EQ(loaded.queue->GetCount(), 1u);
        EXPECT_EQ(loaded.queue->GetHead()->iState, jq::kStateCompleted);
        std::ifstream log(data + "/Log/VarnoJQ.log");
        const std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(text.find("No clients detected - Reboot"), std::string::npos);
        EXPECT_NE(text.find("Zuz Erevevu restarts"), std::string::npos);
        // A stop now is a stop, not a restart.
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(10s), 0);
    }
}

// The operator's "show_Completed" start leaves the printer's model as the
// station has it; the server's own start after a job checks it as every
// start does: a model chosen for the station meanwhile is taken then.
TEST_F(DaemonTest, TheRestartAfterAJobChecksThePrintersModel) {
    ChildProcess printer({PRINTER_SIM, "--port", "0"});
    std::string data;
    ASSERT_TRUE(PrintingStation(printer, data));
    const std::string ini = data + "/Config/varno.ini";
    platform::profile::WriteString(ini, "Machine Settings", "Chosen Machine Type", "12");
    std::ofstream(m_Dir + "/ini/VxStudio.ini") << "[JobManager]\r\nRestart Quiet Time=0\r\n";
    myel job;
    job.sTitle = "checked";
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 210;
    job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 0.15f);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);

    std::vector<std::string> args = Args();
    args.push_back("-show_Completed");
    ChildProcess server(args);
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    EXPECT_EQ(platform::profile::GetString(ini, "Machine Settings", "Chosen Machine Type", "x"),
              "12");
    // The job completes and the server starts again.
    ASSERT_TRUE(WaitReady(server, port));
    EXPECT_EQ(platform::profile::GetString(ini, "Machine Settings", "Chosen Machine Type", "x"),
              "x");
    std::ifstream log(data + "/Log/VarnoJQ.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Zuz Erevevu restarts"), std::string::npos);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

// Restricted mode holds the completed job at the head of a server started
// to show it, and a job that came after it and was not picked before the
// server started again: that job stays in the queue and its file. (No
// printer is set up: nothing is built.)
TEST_F(DaemonTest, RestrictedModeKeepsTheJobBehindTheCompletedOne) {
    for (const char* start : {"--restarted", "-show_Completed"}) {
        SCOPED_TRACE(start);
        TearDown();
        SetUp();
        const std::string data = m_Dir + "/data";
        fs::create_directories(data);
        std::ofstream(m_Dir + "/ini/VxStudio.ini")
            << "[JobManager]\r\nFull=0\r\nRestart Quiet Time=600\r\n";
        myel done, next;
        done.sTitle = "done";
        done.iState = jq::kStateCompleted;
        done.iStartNumber = done.iJobNumber = done.iFirstNumber = 220;
        next.sTitle = "next";
        next.iState = jq::kStateWaiting;
        next.iStartNumber = next.iJobNumber = next.iFirstNumber = 221;
        for (myel* job : {&done, &next}) {
            job->iTime = 10;
            job->sPkgFilePath = WriteTray(m_Dir, job->sTitle, 0.15f);
        }
        ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&done, &next}, ""), 1);
        std::vector<std::string> args = Args();
        args.push_back(start);
        ChildProcess server(args);
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(10s), 0);
        jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
        ASSERT_TRUE(loaded.queue);
        std::vector<std::string> jobs;
        for (const auto& job : loaded.queue->Items())
            jobs.push_back(job->sTitle + ":" + std::to_string(job->iState));
        EXPECT_EQ(jobs, (std::vector<std::string>{"done:5", "next:12"}));
        std::ifstream log(data + "/Log/VarnoJQ.log");
        const std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_EQ(text.find("Not queued in restricted mode"), std::string::npos) << text;
        // The operator keeps it (with nobody to ask: the answer that loses nothing).
        EXPECT_NE(text.find("Spooler ( next )!"), std::string::npos) << text;
    }
}

// After a completed job the server wants to restart, and a client holds it
// (its quiet time has not passed). The queue goes on meanwhile with the job
// waiting behind, which came without figures and is built with the engine's
// estimate. A client that agrees to the restart (SafeReboot) while that job
// is being prepared or printed is told no: the job is neither stopped nor
// sent to the printer again. Once the queue is idle, its agreement restarts
// the server.
TEST_F(DaemonTest, TheRestartAfterAJobWaitsForAnIdleMoment) {
    SessionBus bus;
    ASSERT_TRUE(bus.Up());
    // Every answer of the printer comes late: the next job's preparation
    // (the printer's data, its status, the job header) takes a while.
    ChildProcess printer({PRINTER_SIM, "--port", "0", "--ack-delay-ms", "150"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    myel first, second;
    first.sTitle = "first";
    first.iTime = 10;
    first.iStartNumber = first.iJobNumber = first.iFirstNumber = 300;
    second.sTitle = "second"; // no figures
    second.iStartNumber = second.iJobNumber = second.iFirstNumber = 301;
    for (myel* job : {&first, &second}) {
        job->iState = jq::kStateWaiting;
        job->sPkgFilePath = WriteTray(m_Dir, job->sTitle, 0.15f);
    }
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&first, &second}, ""), 1);
    auto stored = [&](int key) -> myel {
        jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
        const myel* job = loaded.queue ? loaded.queue->GetJobFromId(key) : nullptr;
        if (!job) {
            myel none;
            none.iState = -1;
            return none;
        }
        return *job;
    };
    auto safeReboot = [] {
        ChildProcess call({"/usr/bin/gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o",
                           "/JobRoster", "-m", "org.varno.IJobRoster.SafeReboot"});
        std::string answer;
        call.ReadLine(answer, 30s);
        call.Wait(10s);
        return answer;
    };

    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    // The first job completes; the second is picked and prepared.
    bool asked = false;
    for (int i = 0; i < 6000 && !asked; ++i) {
        const myel next = stored(301);
        if (next.iState == jq::kStatePreprocessing ||
            (next.iState == jq::kStateStopped && next.iCurSlice == 0)) {
            EXPECT_EQ(safeReboot(), "(0,)") << "while the next job is prepared";
            asked = true;
        } else if (next.iState == jq::kStateBuilding || next.iState == jq::kStateCompleted) {
            break; // (a slow machine let the moment pass)
        } else {
            std::this_thread::sleep_for(10ms);
        }
    }
    // While it prints, too.
    for (int i = 0; i < 6000 && stored(301).iState != jq::kStateBuilding &&
                    stored(301).iState != jq::kStateCompleted;
         ++i)
        std::this_thread::sleep_for(10ms);
    if (stored(301).iState == jq::kStateBuilding)
        EXPECT_EQ(safeReboot(), "(0,)") << "while the next job prints";
    for (int i = 0; i < 6000 && stored(301).iState != jq::kStateCompleted; ++i)
        std::this_thread::sleep_for(10ms);
    const myel built = stored(301);
    ASSERT_EQ(built.iState, jq::kStateCompleted);
    // Built with the engine's estimate.
    EXPECT_GT(built.iTime, 0);
    EXPECT_GT(built.afModelCmptn[0], 0.0f);
    EXPECT_GT(built.fSpprtCmptn, 0.0f);
    // The same server built both jobs: it announced itself once.
    std::ifstream log(data + "/Log/VarnoJQ.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(text.find("Exit Zuz Erevevu"), std::string::npos);
    EXPECT_NE(text.find("Estimated Job second"), std::string::npos);

    // Idle now: the client's agreement restarts it.
    EXPECT_EQ(safeReboot(), "(1,)");
    ASSERT_TRUE(WaitReady(server, port));
    log = std::ifstream(data + "/Log/VarnoJQ.log");
    text.assign(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(text.find("Zuz Erevevu restarts"), std::string::npos);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);

    // The printer had each job once, to its end, and no stop.
    int headers = 0, ends = 0, stops = 0;
    for (const std::string& said : printer.ReadAll(2s)) {
        headers += said.rfind("job '", 0) == 0;
        ends += said.rfind("job end:", 0) == 0;
        stops += said.rfind("job stopped", 0) == 0;
    }
    EXPECT_EQ(headers, 2);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(stops, 0);
}

// A job queued with a job type of its own is built in the type the engine
// prepares it for, and the queue takes that type from the engine: the one
// whose printer data the engine asked the printer for (mode number = the
// type plus one).
TEST_F(DaemonTest, AJobTakesTheJobTypeTheEngineBuildsItIn) {
    ChildProcess printer({PRINTER_SIM, "--port", "0"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    myel job;
    job.sTitle = "typed";
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iMode = 5; // the type the printer's materials decide
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 9;
    job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 0.15f);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    int asked = -1;
    bool ended = false;
    while (!ended && printer.ReadLine(line, 60s)) {
        if (line.rfind("printer data: mode ", 0) == 0)
            asked = std::atoi(line.c_str() + 19);
        ended = line.rfind("job end:", 0) == 0;
    }
    ASSERT_TRUE(ended);
    ASSERT_GT(asked, 0);
    ASSERT_NE(asked - 1, 5);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
    jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    ASSERT_EQ(loaded.queue->GetCount(), 1u);
    EXPECT_EQ(int(loaded.queue->GetHead()->iMode), asked - 1);
}

// A packed job whose tray has a long name (120 letters of two bytes each in
// UTF-8, near the 255 bytes a file name may have) is unpacked into a folder
// of its own and built to the printer, although the unpacked tray's path is
// longer than the 260 characters of a Windows path: the printer gets as many
// layers as for the same tray under a short name.
TEST_F(DaemonTest, APackedTrayWithALongNameIsUnpackedAndBuilt) {
    ChildProcess printer({PRINTER_SIM, "--port", "0"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    std::string longName;
    for (int i = 0; i < 120; ++i)
        longName += "\xd7\x9e"; // the Hebrew letter mem
    const struct {
        const char* title;
        std::string trayName;
        int32_t key;
    } rows[] = {{"short name", "short", 11}, {"long name", longName, 12}};
    std::vector<myel> jobs(std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string tray = WriteTray(m_Dir, rows[i].trayName, 0.15f);
        const std::string package = m_Dir + "/" + std::to_string(rows[i].key) + ".vrnzf";
        QxScene_ scene;
        ASSERT_EQ(scene.OpenModelFile(tray.c_str()), QxErrorNone) << scene.GetLastError();
        ASSERT_EQ(scene.PackModel(package.c_str()), QxErrorNone) << scene.GetLastError();
        scene.CloseModelFile();
        jobs[i].sTitle = rows[i].title;
        jobs[i].iState = jq::kStateWaiting;
        jobs[i].iTime = 10;
        jobs[i].bFlags = jq::kFlagPacked;
        jobs[i].iStartNumber = jobs[i].iJobNumber = jobs[i].iFirstNumber = rows[i].key;
        jobs[i].sPkgFilePath = package;
    }
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&jobs[0], &jobs[1]}, ""), 1);
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    std::map<std::string, int> slicesOf = SlicesPrintedByJob(printer, std::size(rows));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
    ASSERT_EQ(slicesOf.count("short name"), 1u) << "the short-named tray was not built";
    ASSERT_EQ(slicesOf.count("long name"), 1u) << "the long-named tray was not built";
    EXPECT_GT(slicesOf["short name"], 0);
    EXPECT_EQ(slicesOf["long name"], slicesOf["short name"]);
    // The record names the unpacked tray in a folder of its own.
    jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    std::string unpacked;
    for (const auto& job : loaded.queue->Items())
        if (job->sTitle == "long name")
            unpacked = job->sPkgFilePath;
    jq::LoadResult history = LoadQueue((data + "/history.cfg").c_str());
    if (unpacked.empty() && history.queue)
        for (const auto& job : history.queue->Items())
            if (job->sTitle == "long name")
                unpacked = job->sPkgFilePath;
    EXPECT_EQ(fs::path(unpacked).filename(), longName + ".vtf");
    EXPECT_EQ(fs::path(unpacked).parent_path().parent_path(), fs::path(data + "/Jobs"));
    EXPECT_GT(unpacked.size(), 260u);
    EXPECT_TRUE(fs::is_regular_file(unpacked));
}

// A job stopped from a client keeps the slice it reached and continues from
// there; a server killed while a job prints brings it back stopped at the
// last slice it reported.
TEST_F(DaemonTest, StoppedAndKilledJobsComeBackAtTheirSlice) {
    ChildProcess printer({PRINTER_SIM, "--port", "0", "--ack-delay-ms", "40"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    myel job;
    job.sTitle = "tall";
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 7;
    job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 1.5f);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);
    auto stored = [&]() -> std::pair<int, int> {
        jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
        if (!loaded.queue || loaded.queue->IsEmpty())
            return {-1, -1};
        return {loaded.queue->GetHead()->iState, loaded.queue->GetHead()->iCurSlice};
    };
    auto waitFor = [&](int state) {
        for (int i = 0; i < 200; ++i) {
            if (stored().first == state)
                return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    };
    {
        ChildProcess server(Args());
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        ASSERT_TRUE(waitFor(jq::kStateBuilding));
        // A few layers printed, then stopped from a client.
        auto lastSlice = [&] {
            return std::atoi(platform::profile::GetString(m_Dir + "/ini/VxStudio.ini", "Recovery",
                                                          "Last Slice", "-1")
                                 .c_str());
        };
        for (int i = 0; i < 400 && lastSlice() < 3; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(lastSlice(), 3);
        jq::CLinkClient client("9.2.11.6825", "8.41");
        ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
        jq::QueuePart queue;
        ASSERT_TRUE(client.JobCommand(4, 7, 0, queue)) << client.GetConnectionError();
        ASSERT_TRUE(waitFor(jq::kStateStopped));
        // The slice the engine tells for a stop is the printer's last
        // printed layer: at least the one reported before the stop.
        const int reached = stored().second;
        EXPECT_GE(reached, 3);
        // Continued from the next slice: it prints again.
        ASSERT_TRUE(client.JobCommand(6, 7, reached + 1, queue)) << client.GetConnectionError();
        ASSERT_TRUE(waitFor(jq::kStateBuilding));
        // Killed while it prints.
        for (int i = 0; i < 400 && lastSlice() <= reached + 2; ++i)
            std::this_thread::sleep_for(10ms);
        server.Signal(SIGKILL);
        server.Wait(10s);
    }
    const int lastSlice = std::atoi(
        platform::profile::GetString(m_Dir + "/ini/VxStudio.ini", "Recovery", "Last Slice", "-1")
            .c_str());
    EXPECT_GT(lastSlice, 0);
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
    jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
    ASSERT_TRUE(loaded.queue);
    ASSERT_EQ(loaded.queue->GetCount(), 1u);
    EXPECT_EQ(loaded.queue->GetHead()->iState, jq::kStateStopped);
    EXPECT_EQ(loaded.queue->GetHead()->iCurSlice, lastSlice);
}

// A job stopped, resumed, stopped again, left over a restart of the server
// (its numbers then come from the counter's next block) and printed again
// from its beginning is one job to whoever reads the log: every line names
// it with the number it arrived with.
TEST_F(DaemonTest, AJobKeepsOneNumberInTheLogThroughStopsResumesAndRestarts) {
    ChildProcess printer({PRINTER_SIM, "--port", "0", "--ack-delay-ms", "40"});
    std::string data;
    ASSERT_TRUE(PrintingStation(printer, data));
    myel job;
    job.sTitle = "renewed";
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 7;
    job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 1.5f);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);
    // The head as the queue file keeps it: state, slice and key.
    auto head = [&]() -> std::optional<myel> {
        jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
        if (!loaded.queue || loaded.queue->IsEmpty())
            return std::nullopt;
        return *loaded.queue->GetHead();
    };
    auto waitFor = [&](int state) {
        for (int i = 0; i < 800; ++i) {
            if (const auto h = head(); h && h->iState == state)
                return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    };
    auto lastSlice = [&] {
        return std::atoi(platform::profile::GetString(m_Dir + "/ini/VxStudio.ini", "Recovery",
                                                      "Last Slice", "-1")
                             .c_str());
    };
    auto printSome = [&](int beyond) {
        for (int i = 0; i < 800 && lastSlice() < beyond; ++i)
            std::this_thread::sleep_for(10ms);
        return lastSlice() >= beyond;
    };
    // The job's key as the lists know it (a restart from the beginning
    // renews it); the queue file keeps it first.
    auto key = [&] { return head() ? head()->iJobNumber : -1; };
    {
        ChildProcess server(Args());
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        ASSERT_TRUE(waitFor(jq::kStateBuilding));
        ASSERT_TRUE(printSome(3));
        jq::CLinkClient client("9.2.11.6825", "8.41");
        ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
        jq::QueuePart queue;
        ASSERT_TRUE(client.JobCommand(4, key(), 0, queue)) << client.GetConnectionError();
        ASSERT_TRUE(waitFor(jq::kStateStopped));
        const int reached = head()->iCurSlice;
        ASSERT_TRUE(client.JobCommand(6, key(), reached + 1, queue)) << client.GetConnectionError();
        ASSERT_TRUE(waitFor(jq::kStateBuilding));
        ASSERT_TRUE(printSome(reached + 3));
        ASSERT_TRUE(client.JobCommand(4, key(), 0, queue)) << client.GetConnectionError();
        ASSERT_TRUE(waitFor(jq::kStateStopped));
        server.Signal(SIGTERM);
        ASSERT_EQ(server.Wait(10s), 0);
    }
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    jq::QueuePart queue;
    ASSERT_TRUE(client.JobCommand(5, key(), 0, queue)) << client.GetConnectionError();
    ASSERT_TRUE(waitFor(jq::kStateCompleted));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);

    std::ifstream in(data + "/Log/VarnoJQ.log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    // Every mention of the job, by the number that follows its name.
    const std::string named = "Job renewed - with ID# ";
    std::set<std::string> numbers;
    for (std::size_t at = log.find(named); at != std::string::npos; at = log.find(named, at + 1)) {
        const std::size_t from = at + named.size();
        numbers.insert(log.substr(from, log.find_first_not_of("0123456789", from) - from));
    }
    EXPECT_EQ(numbers, std::set<std::string>{"7"}) << log;
    for (const char* line : {"Resumed ", "Restarted ", "Completed "})
        EXPECT_NE(log.find(line + named + "7"), std::string::npos) << line << "\n" << log;
}

// The server's alerts reach the desktop's notification service (a stand-in on
// a private session bus) once the station switches them on: the job the
// previous run completed (unless that run told of it already), then the
// start of the next job built to the printer, each shown for 5 s and titled
// by the program.
TEST_F(DaemonTest, AlertsReachTheDesktopNotificationService) {
    ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
    std::string address;
    ASSERT_TRUE(bus.ReadLine(address, 10s));
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    struct BusReset {
        ~BusReset() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    } busReset;
    ChildProcess service({NOTIFICATION_SERVICE, "60"});
    std::string line;
    ASSERT_TRUE(service.ReadLine(line, 10s));
    ASSERT_EQ(line, "ready");

    ChildProcess printer({PRINTER_SIM, "--port", "0"});
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    const std::string port = line.substr(5);
    // The name kept by the server before: told at the start, unless that
    // server had told it already.
    for (const char* told : {"", "1"}) {
        SCOPED_TRACE(std::string("told ") + told);
        const std::string data = m_Dir + "/data";
        fs::remove_all(data);
        fs::create_directories(data + "/Config");
        fs::create_directories(m_Dir + "/ini");
        WriteStation(data, port);
        platform::profile::WriteString(data + "/Config/varno.ini", "Optional", "Ready Job Name",
                                       "tray9");
        platform::profile::WriteString(data + "/Config/varno.ini", "Optional", "Ready Job Told",
                                       told);
        std::ofstream(m_Dir + "/ini/VxStudio.ini") << "[View]\r\nDesktopAlert=1\r\n";
        myel job;
        job.sTitle = "alerted";
        job.iState = jq::kStateWaiting;
        job.iTime = 10;
        job.iStartNumber = job.iJobNumber = job.iFirstNumber = 400;
        job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 0.15f);
        ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);

        ChildProcess server(Args());
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        const std::string prefix = "Notify\tVarnoJQ\tdialog-information\tVarnoJQ\t";
        // (The server before may have told of its own job since.)
        std::vector<std::string> alerts;
        while (service.ReadLine(line, 20s)) {
            alerts.push_back(line);
            if (line == prefix + "Job alerted started\t5000")
                break;
        }
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back(), prefix + "Job alerted started\t5000");
        EXPECT_EQ(std::count(alerts.begin(), alerts.end(),
                             prefix + "Job tray9 successfully completed\t5000"),
                  *told ? 0 : 1)
            << ::testing::PrintToString(alerts);
        // The completed job's name is shown once only (the key may hold the
        // job completed since).
        EXPECT_NE(platform::profile::GetString(data + "/Config/varno.ini", "Optional",
                                               "Ready Job Name", "x"),
                  "tray9");
        // The automation object, whose thread runs the process's Qt event loop,
        // still answers on the bus after alerts went out from the main thread
        // (it is up once the server is ready).
        ChildProcess gdbus({"/usr/bin/gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o",
                            "/JobRoster", "-m", "org.freedesktop.DBus.Properties.Get",
                            "org.varno.IJobRoster", "LiveObjects"});
        ASSERT_TRUE(gdbus.ReadLine(line, 20s));
        EXPECT_EQ(line, "(<0>,)");
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(10s), 0);
    }
}

// The grams a job still needs, as the automation object's material figures
// tell them: the "required known" word and the model and support grams
// (words 2 to 4 of the eight), or nullopt when the call failed.
std::optional<std::array<uint32_t, 3>> RequiredGrams() {
    ChildProcess gdbus({"/usr/bin/gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o",
                        "/JobRoster", "-m", "org.varno.IJobRosterServer.GetMaterialFigures"});
    std::string reply, line;
    while (gdbus.ReadLine(line, 20s))
        reply += line;
    // gdbus writes a byte array as "[byte 0x01, 0x00, ...]".
    std::vector<uint8_t> bytes;
    for (std::size_t at = reply.find("0x"); at != std::string::npos; at = reply.find("0x", at + 2))
        bytes.push_back(uint8_t(std::strtoul(reply.c_str() + at, nullptr, 16)));
    if (bytes.size() != 32)
        return std::nullopt;
    auto word = [&](std::size_t i) {
        return uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
               uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24;
    };
    return std::array<uint32_t, 3>{word(2), word(3), word(4)};
}

// The server builds in build mode: while its job prints, every status the
// engine tells carries the material the job still needs, so clients know it
// from the job's start, before the printer has taken a layer (here it never
// acknowledges the first one, and does not weigh its tanks).
TEST_F(DaemonTest, APrintingJobsNeedsAreKnownBeforeItsFirstLayer) {
    ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
    std::string address;
    ASSERT_TRUE(bus.ReadLine(address, 10s));
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    struct BusReset {
        ~BusReset() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    } busReset;
    ChildProcess printer({PRINTER_SIM, "--port", "0", "--no-weighing", "--lose-ack", "0"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    myel job;
    job.sTitle = "needy";
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 600;
    job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 20.0f);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);

    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    bool lost = false;
    while (!lost && printer.ReadLine(line, 60s))
        lost = line == "acknowledgement of layer 0 lost";
    ASSERT_TRUE(lost);
    // The engine waits for that acknowledgement until its time-out; the
    // figures are there meanwhile.
    std::optional<std::array<uint32_t, 3>> required;
    for (int i = 0; i < 200; ++i) {
        required = RequiredGrams();
        if (required && (*required)[0] == 1)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(required);
    EXPECT_EQ((*required)[0], 1u);
    // A 10 x 8 x 20 mm box: about 2 g of model material.
    EXPECT_GT((*required)[1], 0u);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(30s), 0);
}

// Clients read the printer's own status record and its tanks, while a job
// prints (the job's link answers) and after it (the engine asks the printer
// itself): the printer's own status value passes through untouched, the
// tanks are as the printer weighs them, and the material status puts the
// station's full weights beside them, the waste container last with the room
// left in it.
TEST_F(DaemonTest, PrinterAndMaterialStatusComeFromThePrinter) {
    ChildProcess printer({PRINTER_SIM, "--port", "0", "--tanks", "2800,2400,300", "--status-value",
                          "4242", "--ack-delay-ms", "40"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    const std::string machineIni = data + "/Config/varno.ini";
    platform::profile::WriteString(machineIni, "Machine Settings", "Full Catriedge Weight", "3600");
    platform::profile::WriteString(machineIni, "Machine Settings", "Full Waste Weight", "9000");
    myel job;
    job.sTitle = "weighed";
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 500;
    job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 1.5f);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);
    auto state = [&] {
        jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
        return loaded.queue && !loaded.queue->IsEmpty() ? loaded.queue->GetHead()->iState : -1;
    };

    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    auto checkStatus = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<uint8_t> status;
        ASSERT_EQ(client.GetServerMachineStatus(status), 1);
        ASSERT_EQ(status.size(), 41u);
        auto u32 = [&](std::size_t at) {
            return uint32_t(status[at]) | uint32_t(status[at + 1]) << 8 |
                   uint32_t(status[at + 2]) << 16 | uint32_t(status[at + 3]) << 24;
        };
        EXPECT_EQ(u32(6), 4242u);
        EXPECT_EQ(status[26], 1);
        EXPECT_EQ(u32(27), 2800u);
        EXPECT_EQ(status[31], 1);
        EXPECT_EQ(u32(32), 2400u);
        EXPECT_EQ(status[36], 1);
        EXPECT_EQ(u32(37), 300u);
        std::vector<uint32_t> words;
        ASSERT_TRUE(client.GetResinsStatus(words));
        ASSERT_EQ(words.size(), 9u);
        EXPECT_EQ(words[0], 3600u);
        EXPECT_EQ(words[1], 2800u);
        EXPECT_EQ(words[3], 3600u);
        EXPECT_EQ(words[4], 2400u);
        EXPECT_EQ(words[6], 9000u);
        EXPECT_EQ(words[7], 9000u - 300u);
        EXPECT_EQ(words[8], 0u);
    };
    for (int i = 0; i < 400 && state() != jq::kStateBuilding; ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_EQ(state(), jq::kStateBuilding);
    checkStatus("while the job prints");
    int ends = 0;
    while (ends < 1 && printer.ReadLine(line, 30s))
        ends += line.rfind("job end", 0) == 0;
    ASSERT_EQ(ends, 1);
    for (int i = 0; i < 400 && state() != jq::kStateCompleted; ++i)
        std::this_thread::sleep_for(25ms);
    checkStatus("after the job");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

// The operator chooses another printer (the server's window changes the
// station's configuration and asks the server to refresh): the status clients
// read comes from the printer now chosen, not from the link to the former
// one nor from the status it gave a moment ago.
TEST_F(DaemonTest, ARefreshTakesThePrinterNowConfigured) {
    SessionBus bus;
    ASSERT_TRUE(bus.Up());
    auto simulator = [&](const char* value, std::string& port) {
        auto sim = std::make_unique<ChildProcess>(
            std::vector<std::string>{PRINTER_SIM, "--port", "0", "--status-value", value});
        std::string line;
        EXPECT_TRUE(sim->ReadLine(line, 10s));
        EXPECT_EQ(line.rfind("port ", 0), 0u) << line;
        port = line.size() > 5 ? line.substr(5) : "";
        return sim;
    };
    std::string first, second;
    const auto a = simulator("1111", first);
    const auto b = simulator("2222", second);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::string data = m_Dir + "/data";
    fs::create_directories(data + "/Config");
    WriteStation(data, first);

    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    auto statusValue = [&] {
        std::vector<uint8_t> status;
        EXPECT_EQ(client.GetServerMachineStatus(status), 1);
        if (status.size() != 41)
            return 0u;
        return uint32_t(status[6]) | uint32_t(status[7]) << 8 | uint32_t(status[8]) << 16 |
               uint32_t(status[9]) << 24;
    };
    EXPECT_EQ(statusValue(), 1111u);

    platform::profile::WriteString(data + "/Config/varno.ini", "Port", "IP_PORT", second);
    ChildProcess refresh({"/usr/bin/gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o",
                          "/JobRoster", "-m", "org.varno.IJobRoster.Refresh"});
    std::string line;
    ASSERT_TRUE(refresh.ReadLine(line, 20s));
    EXPECT_EQ(line, "()");
    // The refresh reaches the server's main thread before the client's next
    // question does.
    EXPECT_EQ(statusValue(), 2222u);
    EXPECT_EQ(statusValue(), 2222u);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

// A client's request for the machine parameters is answered with the
// printer's: the layers and resolution the simulator reports, and its
// machine type, where the station's ini has other values. A printer that is
// gone gives no parameters.
TEST_F(DaemonTest, MachineParametersForClientsComeFromThePrinter) {
    auto printer = std::make_unique<ChildProcess>(std::vector<std::string>{
        PRINTER_SIM, "--port", "0", "--layer-um", "21,33", "--resolution", "1200,300"});
    std::string line;
    ASSERT_TRUE(printer->ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    const std::string data = m_Dir + "/data";
    fs::create_directories(data + "/Config");
    WriteStation(data, line.substr(5));

    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    auto f32 = [](const std::vector<uint8_t>& r, std::size_t at) {
        float v = 0;
        std::memcpy(&v, r.data() + at, sizeof v);
        return v;
    };
    std::vector<uint8_t> record;
    ASSERT_TRUE(client.GetEmbededParams(0, record)) << client.GetConnectionError();
    ASSERT_EQ(record.size(), jq::kMachineVarBytes);
    EXPECT_EQ(f32(record, 204), 33.0f) << "AverageLayer[1]";
    EXPECT_EQ(f32(record, 208), 1200.0f) << "ModelResolutionX";
    int32_t type = 0;
    std::memcpy(&type, record.data() + 220, sizeof type);
    EXPECT_EQ(type, 12) << "PrinterType";

    printer->Signal(SIGTERM);
    printer->Wait(10s);
    printer.reset();
    EXPECT_FALSE(client.GetEmbededParams(0, record));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

// The build options a client reads over the link name the current model
// material by its place in the model list, whatever the support listing
// holds; with no model listing no place is named.
TEST_F(DaemonTest, BuildOptionsNameTheCurrentMaterialWithoutASupportListing) {
    const std::string data = m_Dir + "/data";
    fs::create_directories(data);
    fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/config/Config", data + "/Config",
             fs::copy_options::recursive);
    std::ofstream(data + "/trays.cfg", std::ios::binary) << "[Trays]\nCount=0\n";
    fs::remove_all(data + "/Config/Alpha/Support");
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    jq::CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
    const struct {
        const char* what;
        const char* removed;
        std::size_t models;
    } rows[] = {{"no support listing", nullptr, 2}, {"no model listing either", "Alpha", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.removed)
            fs::remove_all(data + "/Config/" + row.removed);
        CBuildOptions options;
        int32_t current = -2;
        ASSERT_TRUE(client.ReadBuildOptions(options, current)) << client.GetConnectionError();
        ASSERT_TRUE(options.pModelMaterials && options.pSupportMaterials);
        const std::vector<std::string>& models = *options.pModelMaterials;
        ASSERT_EQ(models.size(), row.models);
        const auto at = std::find(models.begin(), models.end(), "VeroClear");
        EXPECT_EQ(current, at == models.end() ? -1 : int32_t(at - models.begin()));
        EXPECT_EQ(*options.pSupportMaterials, std::vector<std::string>{"Tintora390"});
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
}

} // namespace

} // namespace daemon_test

namespace daemon_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The lines of a data collection file, each split at its commas.
std::vector<std::vector<std::string>> RecordFields(const std::string& path) {
    std::vector<std::vector<std::string>> records;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, ',');)
            fields.push_back(field);
        records.push_back(std::move(fields));
    }
    return records;
}

} // namespace

// A job the printer stops in its build, on a station as installed (which
// lets the operator see the server's questions): the job's error record
// goes to the station's data collection with the error text, and the
// machine's memory figures to the debug log, as for any job the server
// builds. The models of the job's records carry the job's first material
// when the tray gives them none.
TEST_F(DaemonTest, AJobThePrinterStopsKeepsItsErrorRecord) {
    const std::string shipped = std::string(VARNO_SOURCE_DIR) + "/testdata/config/Config/varno.ini";
    ASSERT_EQ(platform::profile::GetString(shipped, "Optional", "No Show Message", "0"), "0");
    ChildProcess printer(
        {PRINTER_SIM, "--port", "0", "--stop-after", "3", "--materials", "VeroPrinted"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    myel job;
    job.sTitle = "stopped";
    job.iState = jq::kStateWaiting;
    job.iTime = 10;
    job.iStartNumber = job.iJobNumber = job.iFirstNumber = 700;
    job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 1.5f);
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);
    auto state = [&] {
        jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
        return loaded.queue && !loaded.queue->IsEmpty() ? loaded.queue->GetHead()->iState : -1;
    };
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    for (int i = 0; i < 2400 && state() != jq::kStateError; ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_EQ(state(), jq::kStateError);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(30s), 0);

    const std::string logs = data + "/Log/";
    const auto errors = RecordFields(logs + "VarnoErrorDataCollection.txt");
    ASSERT_EQ(errors.size(), 2u) << ReadText(logs + "VarnoErrorDataCollection.txt");
    ASSERT_GE(errors[1].size(), 11u);
    EXPECT_EQ(errors[1][0], "700");
    EXPECT_EQ(errors[1][7], "5");
    EXPECT_FALSE(errors[1][8].empty());
    const std::string debug = ReadText(logs + "Varno_debug.log");
    EXPECT_NE(debug.find("percent of memory is in use."), std::string::npos);
    EXPECT_NE(debug.find("free Kbytes of physical memory."), std::string::npos);
    // The model of the tray, which names no material of its own.
    const auto models = RecordFields(logs + "VarnoModelDataCollection.txt");
    ASSERT_EQ(models.size(), 2u);
    ASSERT_GE(models[1].size(), 16u);
    EXPECT_EQ(models[1][9], "stopped");
    EXPECT_EQ(models[1][15], "VeroPrinted");
}

// A packed job is built from the model files it was queued with: a model
// edited at its first place after the job was queued (the tray names it by
// that absolute path) does not change what the printer gets. The edited
// job has as many layers as the same tray left alone, not as many as a
// tray queued with the edited model.
TEST_F(DaemonTest, AQueuedJobPrintsTheModelsItWasQueuedWith) {
    ChildProcess printer({PRINTER_SIM, "--port", "0"});
    std::string line, data;
    ASSERT_TRUE(PrintingStation(printer, data));
    const struct {
        const char* title;
        float queuedMm;
        float editedMm; // 0: left alone
        int32_t key;
    } rows[] = {{"left alone", 0.3f, 0, 21},
                {"edited after queueing", 0.3f, 0.9f, 22},
                {"queued as edited", 0.9f, 0, 23}};
    std::vector<myel> jobs(std::size(rows));
    fs::create_directories(m_Dir + "/models");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string model = m_Dir + "/models/" + std::to_string(rows[i].key) + ".stl";
        trayfiles::BoxStl(model, 10, 8, rows[i].queuedMm);
        const std::string tray = m_Dir + "/" + std::to_string(rows[i].key) + ".vtf";
        trayfiles::TrayFile(tray, model);
        const std::string package = m_Dir + "/" + std::to_string(rows[i].key) + ".vrnzf";
        QxScene_ scene;
        ASSERT_EQ(scene.OpenModelFile(tray.c_str()), QxErrorNone) << scene.GetLastError();
        ASSERT_EQ(scene.PackModel(package.c_str()), QxErrorNone) << scene.GetLastError();
        scene.CloseModelFile();
        if (rows[i].editedMm > 0)
            trayfiles::BoxStl(model, 10, 8, rows[i].editedMm);
        jobs[i].sTitle = rows[i].title;
        jobs[i].iState = jq::kStateWaiting;
        jobs[i].iTime = 10;
        jobs[i].bFlags = jq::kFlagPacked;
        jobs[i].iStartNumber = jobs[i].iJobNumber = jobs[i].iFirstNumber = rows[i].key;
        jobs[i].sPkgFilePath = package;
    }
    ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&jobs[0], &jobs[1], &jobs[2]}, ""), 1);
    ChildProcess server(Args());
    int port = -1;
    ASSERT_TRUE(WaitReady(server, port));
    std::map<std::string, int> slicesOf = SlicesPrintedByJob(printer, std::size(rows));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(10s), 0);
    for (const auto& row : rows)
        ASSERT_EQ(slicesOf.count(row.title), 1u) << row.title << " was not built";
    EXPECT_GT(slicesOf["queued as edited"], slicesOf["left alone"]);
    EXPECT_EQ(slicesOf["edited after queueing"], slicesOf["left alone"]);
}

// The printer took a layer whose acknowledgement never came: the job fails
// when the wait for it (the station's own) ends, and the resume an operator
// is offered (the layer after the job's slice) sends every layer to the
// printer once, none twice and none skipped; also when the printer stopped
// the job before and it was continued.
TEST_F(DaemonTest, AResumeAfterALostAcknowledgementSendsEveryLayerOnce) {
    const struct {
        const char* what;
        std::vector<std::string> printerArgs;
    } rows[] = {
        {"a fresh job", {"--lose-ack", "4"}},
        {"a job the printer stopped and that continued",
         {"--lose-ack", "226", "--stop-after", "133"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        std::vector<std::string> args = {PRINTER_SIM, "--port", "0", "--packet-info"};
        args.insert(args.end(), row.printerArgs.begin(), row.printerArgs.end());
        ChildProcess printer(args);
        std::string line, data;
        ASSERT_TRUE(PrintingStation(printer, data));
        myel job;
        job.sTitle = "resumed";
        job.iState = jq::kStateWaiting;
        job.iTime = 10;
        job.iStartNumber = job.iJobNumber = job.iFirstNumber = 800;
        job.sPkgFilePath = WriteTray(m_Dir, job.sTitle, 4.5f);
        ASSERT_EQ(SaveQueue((data + "/state.cfg").c_str(), {&job}, ""), 1);
        auto stored = [&]() -> myel {
            jq::LoadResult loaded = LoadQueue((data + "/state.cfg").c_str());
            if (!loaded.queue || loaded.queue->IsEmpty()) {
                myel none;
                none.iState = -1;
                return none;
            }
            return *loaded.queue->GetHead();
        };
        ChildProcess server(Args());
        int port = -1;
        ASSERT_TRUE(WaitReady(server, port));
        jq::CLinkClient client("9.2.11.6825", "8.41");
        ASSERT_TRUE(client.Connect("127.0.0.1", port)) << client.GetConnectionError();
        std::vector<int> layers;
        std::vector<std::string> lines;
        int highest = -1;
        bool completed = false;
        for (int run = 0; run < 4 && !completed; ++run) {
            // Until the job ends, one way or the other.
            myel now = stored();
            for (int i = 0; i < 4000; ++i) {
                now = stored();
                if (now.iState == jq::kStateError || now.iState == jq::kStateCompleted)
                    break;
                std::this_thread::sleep_for(25ms);
            }
            for (const std::string& l : printer.ReadAll(500ms)) {
                lines.push_back(l);
                if (l.rfind("packet ", 0) == 0)
                    layers.push_back(std::atoi(l.c_str() + 7));
            }
            highest = now.iNumSlices - 1;
            completed = now.iState == jq::kStateCompleted;
            if (completed)
                break;
            ASSERT_EQ(now.iState, jq::kStateError);
            // The resume the server's window offers.
            const int from = now.iCurSlice > 0 ? now.iCurSlice + 1 : now.iContSlice;
            jq::QueuePart queue;
            ASSERT_TRUE(client.JobCommand(6, 800, from, queue)) << client.GetConnectionError();
            for (int i = 0; i < 400 && stored().iState == now.iState; ++i)
                std::this_thread::sleep_for(25ms);
        }
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(30s), 0);
        ASSERT_TRUE(completed) << ::testing::PrintToString(lines);
        std::vector<int> sorted = layers;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expected;
        for (int layer = 0; layer <= highest; ++layer)
            expected.push_back(layer);
        EXPECT_EQ(sorted, expected) << ::testing::PrintToString(lines);
    }
}

} // namespace daemon_test
