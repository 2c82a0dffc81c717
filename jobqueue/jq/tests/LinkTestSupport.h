/*
 * Gives link tests an in-memory queue that answers the server's calls, and a fixture that runs a
 * real server on top of it. A test first sets the settings it needs, then calls StartServer, which
 * passes the queue and a log callback to the server. Requests travel over real sockets, the server
 * turns them into calls on FakeQueue, and the test checks the replies, the queue's contents or the
 * log. Server and test share this data across threads: jobs are guarded by the queue's mutex, log
 * lines by the fixture's. A test must not hold the queue's mutex while it waits for a request that
 * needs it.
 */
#pragma once
// The link tests' queue (kept as the daemon's main thread would keep it) and
// a fixture with a server on a free loopback port.
#include "JqTestSupport.h"

#include "jq/JobStates.h"
#include "jq/LinkClient.h"
#include "jq/LinkServer.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace linktest {

using namespace jq;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The queue as the daemon's main thread would keep it.
class FakeQueue : public ILinkQueue {
public:
    // Moves the job to the head of the history instead of destroying it. A key that is not in the
    // queue changes nothing.
    void DeleteJob(int key) override {
        std::lock_guard<std::mutex> l(m);
        if (myel* j = queue.GetJobFromId(key))
            history.AddHead(queue.Remove(j));
    }
    // Notes each command, even for an unknown key, so that tests can see what the server let
    // through. Only the move to the top changes the queue.
    void JobCommand(int key, int command, int slice) override {
        std::lock_guard<std::mutex> l(m);
        commands.push_back({key, command, slice});
        if (command == kReqMoveTop)
            if (myel* j = queue.GetJobFromId(key))
                queue.MoveToHead(j);
    }
    // Reads the record before taking the lock and returns -1 if it cannot be read. The counter
    // starts at 100 and is raised first, so the first job gets 101.
    int AddJob(const std::string& bytes) override {
        platform::archive::ArchiveReader ar(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        CJobInfo record;
        if (!record.ReadObject(ar))
            return -1;
        std::lock_guard<std::mutex> l(m);
        auto job = std::make_unique<myel>(&record);
        job->iState = kStateWaiting;
        return queue.Enqueue(std::move(job), ++next)->iJobNumber;
    }
    void SetJobState(int key, int state) override {
        std::lock_guard<std::mutex> l(m);
        if (myel* j = queue.GetJobFromId(key))
            j->iState = state;
    }
    void KeepEditAlive(int) override {}
    int JobState(int key) override {
        std::lock_guard<std::mutex> l(m);
        const myel* j = queue.GetJobFromId(key);
        // A job that is gone is reported as deleted, not as an error.
        return j ? j->iState : kStateDeletedRunning;
    }
    // Overwrites only the CJobInfo part of the queued job and sets it waiting again, which is the
    // change tests poll for. It does not check that the job was being edited; an unreadable record
    // leaves the job as it was.
    void ConfirmEdit(int key, const std::string& bytes) override {
        platform::archive::ArchiveReader ar(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        CJobInfo record;
        if (!record.ReadObject(ar))
            return;
        std::lock_guard<std::mutex> l(m);
        if (myel* j = queue.GetJobFromId(key)) {
            static_cast<CJobInfo&>(*j) = record;
            j->iState = kStateWaiting;
        }
    }
    // Takes no lock here: DeleteJob locks the mutex itself, and a std::mutex must not be locked
    // twice by one thread.
    void DeleteForTray(int key) override { DeleteJob(key); }
    std::string QueuePart() override {
        std::lock_guard<std::mutex> l(m);
        return QueuePartBytes(queue, queue.IsEmpty() ? -1 : queue.GetHead()->iJobNumber);
    }
    std::string HistoryPart() override {
        std::lock_guard<std::mutex> l(m);
        return QueuePartBytes(history, -1);
    }
    void ConnectionEnded() override { ++ended; }

    // The station: records filled with patterns the tests can recompute.
    void JobProperties(int key, CJobProperties& props) override {
        props.f1 = float(key);
        props.i4 = 3600;
        props.models.resize(2);
        props.models[1].sName = "model " + std::to_string(key);
        props.models[1].aiValues[5] = key;
    }
    std::string TrayPicture(int key) override {
        std::lock_guard<std::mutex> l(m);
        // Looks the key up first, because operator[] alone would add an empty entry for an unknown
        // key.
        return pictures.count(key) ? pictures[key] : "";
    }
    std::string JobPackage(int key) override {
        std::lock_guard<std::mutex> l(m);
        return packages.count(key) ? packages[key] : "";
    }
    // Only notes the key; the job's state stays as it is, so a test that needs the editing state
    // sets it itself.
    void StartEditing(int key) override {
        std::lock_guard<std::mutex> l(m);
        edited.push_back(key);
    }
    int MachineStatus(std::vector<uint8_t>& status) override {
        // Counts up from 1 and wraps at a byte: index 254 gives 255, index 255 gives 0.
        for (std::size_t i = 0; i < status.size(); ++i)
            status[i] = uint8_t(i + 1);
        return 1;
    }
    std::vector<uint32_t> ResinsStatus() override { return {7, 0xFFFFFFFFu, 42}; }
    // The record must come with at least 553 bytes, as the fields are written without a size
    // check. Mode 9 plays the failing case: it returns 0, though the record is filled all the
    // same.
    int MachineVar(uint8_t mode, std::vector<uint8_t>& record) override {
        record[196] = mode;
        record[552] = 0xAB;
        return mode == 9 ? 0 : 1;
    }
    int BuildOptions(CBuildOptions& options) override {
        std::lock_guard<std::mutex> l(m);
        options.pModelMaterials = std::make_unique<std::vector<std::string>>(buildModels);
        options.pSupportMaterials =
            std::make_unique<std::vector<std::string>>(std::vector<std::string>{"Tintora390"});
        options.n1 = 600;
        options.n2 = 300;
        options.b1 = 2;
        return buildIndex;
    }
    // The build options' model materials and the current one's index.
    std::vector<std::string> buildModels{"VeroClear", "VeroWhite"};
    int buildIndex = 1;
    void SetBuildResin(const std::string& material) override {
        std::lock_guard<std::mutex> l(m);
        resin = material;
    }
    int ResinParams(const std::string& text, uint8_t mode, std::vector<uint8_t>& record) override {
        if (text.empty())
            return 0;
        // The caller provides the size: at least 9576 bytes. Text of up to 552 bytes fits between
        // offset 9023 and the mode at 9575; a longer one would have a byte overwritten by the
        // mode.
        std::copy(text.begin(), text.end(), record.begin() + 9023);
        record[9575] = mode;
        return 1;
    }
    std::vector<uint8_t> TraysData() override { return {'[', 'T', ']', '\n'}; }
    bool ComplexResins(const std::vector<std::string>& bases,
                       std::vector<std::string>& out) override {
        // The test a < b lets each pair of different names through once: bases A and B give only
        // "A+B", never "B+A" or "A+A".
        for (const auto& a : bases)
            for (const auto& b : bases)
                if (a < b)
                    out.push_back(a + "+" + b);
        return true;
    }
    int ComplexResinParams(const std::vector<std::string>& bases, const std::string& name, uint8_t,
                           std::vector<uint8_t>& record) override {
        record[0] = uint8_t(bases.size());
        std::copy(name.begin(), name.end(), record.begin() + 1);
        return name.empty() ? 0 : 1;
    }

    std::mutex m;
    std::map<int, std::string> pictures, packages;
    std::vector<int> edited;
    std::string resin;
    CJobQueue queue, history;
    int next = 100;
    struct Command {
        int key, command, slice;
    };
    std::vector<Command> commands;
    // Atomic because tests poll it without taking the mutex.
    std::atomic<int> ended{0};
};

class LinkTest : public ::testing::Test {
protected:
    // Works on a copy of m_Settings, and the fields assigned here win over what the test put
    // there. The resume wait comes from m_nResumeWaitMs, so that must be set before the call.
    void StartServer(const std::string& allow = "loopback", int timeoutMs = 2000,
                     std::size_t maxConnections = 64) {
        fs::create_directories(m_Dir / "incoming");
        LinkServerSettings s = m_Settings;
        // Port 0 lets the system choose a free port; tests ask the server for the number
        // afterwards.
        s.port = 0;
        s.allow = allow;
        s.version = "9.2.11.6825";
        s.incomingFolder = m_Dir / "incoming";
        s.timeoutMs = timeoutMs;
        s.maxConnections = maxConnections;
        s.resumeWaitMs = m_nResumeWaitMs;
        s.resumeGraceMs = 500;
        m_pServer = std::make_unique<CLinkServer>(s, m_Queue, [this](const std::string& line) {
            std::lock_guard<std::mutex> l(m_LogMutex);
            m_Log.push_back(line);
        });
        ASSERT_TRUE(m_pServer->Start()) << m_pServer->Error();
    }
    std::string MakeFile(const std::string& name, std::size_t size) {
        std::vector<uint8_t> b(size);
        // The second term tells the chunks apart: byte 0 is 0, while byte 4000 is 28000 + 1, which
        // is 97 in a byte. With i * 7 alone the pattern would repeat every 256 bytes, and a chunk
        // eight places off would look the same.
        for (std::size_t i = 0; i < size; ++i)
            b[i] = uint8_t(i * 7 + i / 4000);
        jqtest::WriteBytes(m_Dir / name, b);
        return m_Dir / name;
    }
    // A raw connection for hostile peers.
    CLinkSocket Raw() {
        CLinkSocket s;
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a socket.
        EXPECT_TRUE(s.Connect("127.0.0.1", m_pServer->Port(), 2000));
        s.SetTimeout(3000);
        return s;
    }
    // Waits (at most 5 s) until `done` holds.
    template <class Pred> static bool Eventually(Pred done) {
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        // One last look after the final sleep, so a condition met during it still counts.
        return done();
    }
    // Takes the log mutex itself, so it must not be called with that mutex held.
    bool LogHas(const std::string& part) {
        std::lock_guard<std::mutex> l(m_LogMutex);
        for (const auto& line : m_Log)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    jqtest::TempDir m_Dir;
    int m_nResumeWaitMs = 1500;
    LinkServerSettings m_Settings; // what a test sets before StartServer
    FakeQueue m_Queue;
    std::unique_ptr<CLinkServer> m_pServer;
    std::mutex m_LogMutex;
    std::vector<std::string> m_Log;
};

} // namespace linktest
