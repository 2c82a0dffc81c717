// Both ends of the job queue link on loopback: versions, job uploads of
// every chunk boundary, queue listings, and hostile peers.
#include "LinkTestSupport.h"

#include <functional>

namespace link_test {

namespace {

using namespace linktest;

// A version is compared part by part as numbers, so "8.10" beats "8.5" because 10 is more than 5,
// where a text comparison would say the opposite. A missing part counts as zero: "8.41.0" equals
// "8.41", while "8.41.1" is newer.
TEST(LinkRules, VersionsCompareAsNumbersPartByPart) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } rows[] = {{"8.10", "8.5", 1},  {"8.5", "8.10", -1},   {"9.2.11.6825", "8.41", 1},
                {"8.4", "8.41", -1}, {"8.41.0", "8.41", 0}, {"10.0", "9.99", 1},
                {"", "0", 0},        {"8.41.1", "8.41", 1}};
    for (const auto& r : rows)
        EXPECT_EQ(CompareVersions(r.a, r.b), r.expected) << r.a << " vs " << r.b;
    // The reply has a fixed width of 20 bytes: 11 characters here and 9 zeros to fill up. A text
    // that is too long is cut to 19 characters, so byte 18 is still a "7" and byte 19 is the
    // terminator.
    EXPECT_EQ(VersionReply("9.2.11.6825"), std::string("9.2.11.6825") + std::string(9, '\0'));
    EXPECT_EQ(VersionReply(std::string(30, '7')).substr(18), std::string("7") + '\0');
}

// Sender and receiver both work out from length and chunk number which chunks get a confirming
// byte. If they disagreed on one chunk, one side would wait for a byte that never comes or take it
// for the next answer.
TEST(LinkRules, ShortAndEveryNthFullChunkAreConfirmed) {
    // (length, chunks that the receiver confirms)
    const struct {
        int64_t length;
        // The two longest rows leave this list empty because the loop computes their expectation;
        // it does not mean that nothing is confirmed.
        std::vector<int64_t> confirmed;
    } rows[] = {{1, {1}},        {3999, {1}},     {4000, {}},   {8000, {2}},  {12000, {2}},
                {12001, {2, 4}}, {16000, {2, 4}}, {800000, {}}, {1200000, {}}};
    for (const auto& r : rows) {
        std::vector<int64_t> got;
        // Rounds up, so a rest counts as a chunk: 12001 bytes give (12001 + 3999) / 4000 = 4
        // chunks, the last of one byte. 12000 bytes give 3, and the third is neither short nor a
        // second one, so it stays unconfirmed.
        const int64_t chunks = (r.length + kLinkChunk - 1) / kLinkChunk;
        for (int64_t i = 1; i <= chunks; ++i)
            if (ChunkIsConfirmed(r.length, i))
                got.push_back(i);
        if (r.length >= 800000) {
            // N = length / 400000: every N-th chunk.
            const int64_t n = r.length / 400000;
            // For 1200000 bytes there are 300 chunks and N is 3, which makes 100 confirmations,
            // the last for chunk 300. Both lengths end on a full chunk, so no short one adds to
            // the count.
            EXPECT_EQ(got.size(), std::size_t(chunks / n)) << r.length;
            EXPECT_EQ(got.back(), chunks / n * n);
        } else {
            EXPECT_EQ(got, r.confirmed) << r.length;
        }
    }
}

TEST(LinkRules, AllowListOfAddressesAndNetworks) {
    CPeerAllowList list;
    std::string error;
    // Commas, blanks and semicolons all separate entries, and one list may mix single addresses,
    // IPv4 and IPv6 networks and the word for loopback.
    ASSERT_TRUE(list.Parse("loopback, 10.1.0.0/16 192.168.5.7; fd00::/8", error)) << error;
    const struct {
        const char* peer;
        bool allowed;
    } rows[] = {{"127.0.0.1", true},       {"127.9.9.9", true},       {"::1", true},
                {"10.1.200.3", true},      {"10.2.0.1", false},       {"192.168.5.7", true},
                {"192.168.5.8", false},    {"fd12::1", true},         {"fe80::1", false},
                {"::ffff:10.1.0.9", true}, {"::ffff:8.8.8.8", false}, {"nonsense", false}};
    for (const auto& r : rows)
        EXPECT_EQ(list.Allows(r.peer), r.allowed) << r.peer;
    // An IPv4 prefix has at most 32 bits, and host names are not looked up, so both texts fail to
    // parse.
    EXPECT_FALSE(list.Parse("10.0.0.0/33", error));
    EXPECT_FALSE(list.Parse("example.com", error));
    EXPECT_TRUE(list.Parse("", error));
    // Loopback was allowed by the first Parse and is refused now, so entries do not pile up from
    // one Parse to the next.
    EXPECT_FALSE(list.Allows("127.0.0.1"));
}

TEST_F(LinkTest, VersionExchangeAcceptsNewerServersAndRefusesOlderOnes) {
    StartServer();
    // The first argument is the client's own version, the second the oldest server version it
    // accepts. The server of the fixture reports 9.2.11.6825.
    CLinkClient same("9.2.11.6825", "8.41");
    ASSERT_TRUE(same.Connect("127.0.0.1", m_pServer->Port())) << same.GetConnectionError();
    EXPECT_EQ(same.ServerVersion(), "9.2.11.6825");
    CLinkClient newerClient("9.3", "8.41"); // a newer client with an older server it supports
    EXPECT_TRUE(newerClient.Connect("127.0.0.1", m_pServer->Port()));
    EXPECT_FALSE(newerClient.IsWrongVer());
    CLinkClient strict("10.0", "9.10"); // 9.2 is older than 9.10
    EXPECT_FALSE(strict.Connect("127.0.0.1", m_pServer->Port()));
    EXPECT_TRUE(strict.IsWrongVer());
    // The version limit is as low as can be and the port is live, so only the address can make
    // this Connect fail.
    CLinkClient none("1", "1");
    EXPECT_FALSE(none.Connect("UNKNOWN", m_pServer->Port()));
}

TEST_F(LinkTest, JobsOfEveryChunkBoundaryArriveWhole) {
    StartServer();
    CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", m_pServer->Port()));
    // The sizes cover a lone short chunk, exact multiples and a rest after full chunks. 1203000
    // bytes make 300 full chunks and one of 3000 bytes, with every third chunk confirmed. All
    // eight go over one connection, so a confirmation too many or too few would also upset the job
    // after it.
    const std::size_t sizes[] = {1, 3999, 4000, 8000, 12000, 12001, 800000, 1203000};
    int i = 0;
    for (std::size_t size : sizes) {
        const std::string file = MakeFile("pkg" + std::to_string(i), size);
        CJobInfo job;
        job.sTitle = "job" + std::to_string(i);
        job.bFlags = i % 2 ? 0x0F : 0x00; // a client may only say "packed"
        QueuePart queue;
        ASSERT_TRUE(client.AddJob(job, file, queue)) << size << ": " << client.GetConnectionError();
        ASSERT_TRUE(queue.jobs);
        // AddJob fills the queue part from the server's answer, so the new job must already be
        // listed at the tail when the call returns.
        ASSERT_EQ(queue.jobs->GetCount(), std::size_t(i + 1));
        const myel* got = queue.jobs->GetTail();
        EXPECT_EQ(got->sTitle, job.sTitle);
        // Of the bits 0x0F sent for odd jobs only the packed flag survives, and that flag also
        // selects the extension of the stored file.
        EXPECT_EQ(got->bFlags, i % 2 ? kFlagPacked : 0) << size;
        EXPECT_EQ(fs::path(got->sPkgFilePath).extension(), i % 2 ? ".vrnzf" : ".vrntf");
        EXPECT_EQ(fs::path(got->sPkgFilePath).parent_path(), fs::path(m_Dir / "incoming"));
        EXPECT_EQ(jqtest::ReadBytes(got->sPkgFilePath), jqtest::ReadBytes(file)) << size;
        ++i;
    }
}

TEST_F(LinkTest, InfoCommandsAndDeletesGoThroughTheQueue) {
    StartServer();
    m_pServer->SetSrvrError("Jobs Queue was recovered after failure", 1234);
    m_pServer->SetSrvrStatus("");
    CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", m_pServer->Port()));
    QueuePart q;
    for (int i = 0; i < 3; ++i) {
        CJobInfo job;
        job.sTitle = "t" + std::to_string(i);
        ASSERT_TRUE(client.AddJob(job, MakeFile("f" + std::to_string(i), 10), q));
    }
    // FakeQueue numbers jobs from 101, so the three jobs are 101, 102 and 103, and the last one is
    // 103.
    const int32_t last = q.jobs->GetTail()->iJobNumber;
    ASSERT_TRUE(client.JobCommand(kReqMoveTop, last, 0, q));
    EXPECT_EQ(q.jobs->GetHead()->iJobNumber, last);
    // The number sent along with the queue is that of its head, so it follows the move to the top.
    EXPECT_EQ(q.number, last);
    ASSERT_TRUE(client.DeleteJob(last));
    // A slice beyond 16 bits is refused before it is sent.
    EXPECT_FALSE(client.JobCommand(kReqContJob, last, 70000, q));

    std::string error, status;
    int32_t time = 0;
    QueuePart queue, history;
    ASSERT_TRUE(client.GetInfo(error, time, status, queue, history)) << client.GetConnectionError();
    EXPECT_EQ(error, "Jobs Queue was recovered after failure");
    EXPECT_EQ(time, 1234);
    EXPECT_EQ(status, "");
    // The deleted job has left the queue and stands in the history with its title. The history
    // carries -1 in place of a job number.
    EXPECT_EQ(queue.jobs->GetCount(), 2u);
    ASSERT_EQ(history.jobs->GetCount(), 1u);
    EXPECT_EQ(history.jobs->GetHead()->sTitle, "t2");
    EXPECT_EQ(history.number, -1);
}

TEST_F(LinkTest, HostilePeersAreClosedWithNothingChanged) {
    // The server gives up on a silent peer after 500 ms. The rows that stop halfway depend on
    // this, since their missing bytes never come.
    StartServer("loopback", 500);
    auto archive = [](const CJobInfo& job) {
        platform::archive::ArchiveWriter ar;
        job.WriteObject(ar);
        return std::string(ar.Bytes().begin(), ar.Bytes().end());
    };
    CJobInfo good;
    good.sTitle = "hostile";
    const std::string record = archive(good);
    const struct {
        const char* name;
        // The rows with zero bytes pass an explicit length, because a std::string built from a
        // plain literal would stop at the first zero. The literals are split before "CJobInfo" and
        // "Foo" because C and F are hex digits and would be read as part of the escape before
        // them. File lengths are little-endian: A0 0F 00 00 is 4000, of which only three bytes
        // follow, and 00 00 00 80 is the lowest negative int32.
        std::string bytes;
        bool expectAck; // the server takes the record and asks for the file
    } rows[] = {
        {"text of 4 GiB in the record",
         std::string("\x18\xFF\xFF\x02\x00\x08\x00"
                     "CJobInfo"
                     "\xFF\xFF\xFF\xFE\xFF\xFF\xFF",
                     23),
         false},
        {"foreign class",
         std::string("\x18\xFF\xFF\x00\x00\x03\x00"
                     "Foo",
                     10),
         false},
        {"empty file", "\x18" + record + std::string("\0\0\0\0", 4), true},
        {"negative length", "\x18" + record + std::string("\0\0\0\x80", 4), true},
        {"stops mid-chunk", "\x18" + record + std::string("\xA0\x0F\0\0", 4) + "abc", true},
        {"record cut short", "\x18" + record.substr(0, 20), false},
    };
    for (const auto& row : rows) {
        CLinkSocket s = Raw();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(s.SendAll(row.bytes.data(), row.bytes.size()));
        uint8_t b = 0;
        // A record that could be read is answered with 1 before the file length is looked at, so
        // this byte must be taken first or it would pass for an answer to the bad length.
        if (row.expectAck) {
            ASSERT_TRUE(s.RecvU8(b)) << row.name;
            EXPECT_EQ(b, 1) << row.name;
        }
        // The server closes the connection: nothing more comes, and soon.
        EXPECT_FALSE(s.RecvU8(b)) << row.name;
        // RecvU8 also fails when the test's own 3000 ms timeout runs out; PeerClosed tells a real
        // close from that. The limit of 2500 ms below lies between the server's 500 ms and that
        // timeout.
        EXPECT_TRUE(s.PeerClosed()) << row.name << ": " << s.Error();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << row.name;
    }
    std::lock_guard<std::mutex> l(m_Queue.m);
    EXPECT_TRUE(m_Queue.queue.IsEmpty());
    EXPECT_TRUE(Eventually([&] { return fs::is_empty(m_Dir / "incoming"); }));
}

TEST_F(LinkTest, UnknownBytesArePassedOverAndOversizedSlicesRefused) {
    StartServer();
    // A raw socket is needed because the client itself refuses a slice beyond 16 bits, so the
    // server's own check would never be reached through it.
    CLinkSocket s = Raw();
    const std::string bytes("\x28\x19\x14", 3); // 40, a resume without a transfer, version
    ASSERT_TRUE(s.SendAll(bytes.data(), bytes.size()));
    char version[20];
    // The first 20 bytes to arrive must be the version text, which shows that the two bytes before
    // the request were answered with nothing.
    ASSERT_TRUE(s.RecvExact(version, 20));
    EXPECT_STREQ(version, "9.2.11.6825");
    // CONT_JOB with a slice beyond 16 bits: refused, the queue comes back.
    const std::string cont("\x06\x05\0\0\0\x70\x11\x01\0", 9);
    // After the command byte come job 5 and the slice, both little-endian: 70 11 01 00 is 0x11170,
    // or 70000, above the 16-bit limit of 65535.
    ASSERT_TRUE(s.SendAll(cont.data(), cont.size()));
    int32_t count = -1;
    ASSERT_TRUE(s.RecvI32(count));
    EXPECT_EQ(count, 0);
    int32_t number = 0;
    ASSERT_TRUE(s.RecvI32(number));
    std::lock_guard<std::mutex> l(m_Queue.m);
    // FakeQueue records every command it is given, so an empty list proves that the server stopped
    // this one itself.
    EXPECT_TRUE(m_Queue.commands.empty());
}

TEST_F(LinkTest, PeersOutsideTheAllowListAreClosedBeforeAnyRequest) {
    StartServer("10.0.0.0/8");
    CLinkClient client("9.2.11.6825", "8.41");
    // Connect includes the version exchange, so it fails when the server closes the connection
    // unserved, even if the TCP connection came about.
    EXPECT_FALSE(client.Connect("127.0.0.1", m_pServer->Port()));
    // The log line is written on the server's side and may come after the client has already
    // failed, hence the wait of up to 500 ms.
    for (int i = 0; i < 50 && !LogHas("Refused"); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(LogHas("Refused a job queue link connection from 127.0.0.1"));
}

TEST_F(LinkTest, AnIndependentClientUploadsResumesListsAndIsClosedOnAHostileRecord) {
    StartServer();
    m_pServer->SetSrvrError("Jobs Queue was recovered after failure", 77);
    // The environment variable wins over the source path compiled into the test, so the script is
    // also found when the tree has moved.
    const char* src = std::getenv("VARNO_SOURCE_DIR");
    const std::string script =
        std::string(src ? src : VARNO_SOURCE_DIR) + "/jobqueue/jq/tests/link_client.py";
    const std::string out = m_Dir / "client.out";
    // One run of the client (its start is the slow part): uploads at
    // chunk boundaries, one cut at half and resumed, the queue and history,
    // and a hostile record.
    const std::vector<std::size_t> sizes = {4000u * 3, 4001u, 900000u, 1203000u, 1u, 3999u, 4000u};
    std::string args = std::to_string(m_pServer->Port());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string file = MakeFile("py" + std::to_string(i) + ".vrnzf", sizes[i]);
        // Only file 3, the one of 1203000 bytes, is sent with the resume word; the other six are
        // plain uploads.
        args += std::string(i == 3 ? " resume '" : " upload '") + file + "' 'py" +
                std::to_string(i) + "'";
    }
    args += " info hostile";
    const int rc =
        std::system(("python3 '" + script + "' " + args + " >'" + out + "' 2>&1").c_str());
    const auto text = jqtest::ReadBytes(out);
    const std::string t(text.begin(), text.end());
    // The script's output and its errors both go to the file, so a failed run shows its whole text
    // here.
    ASSERT_EQ(rc, 0) << t;
    EXPECT_NE(t.find("version 9.2.11.6825"), std::string::npos) << t;
    EXPECT_NE(t.find("job py0 1"), std::string::npos) << t;
    EXPECT_NE(t.find("resumed at "), std::string::npos) << t;
    EXPECT_NE(t.find("error 'Jobs Queue was recovered after failure' 77 status ''"),
              std::string::npos)
        << t;
    // The blank after the 7 keeps a count such as 70 from matching.
    EXPECT_NE(t.find("queue 7 "), std::string::npos) << t;
    EXPECT_NE(t.find("py0,py1,py2,py3,py4,py5,py6"), std::string::npos) << t;
    EXPECT_NE(t.find("history 0 -1"), std::string::npos) << t;
    EXPECT_NE(t.find("closed"), std::string::npos) << t;
    std::lock_guard<std::mutex> l(m_Queue.m);
    ASSERT_EQ(m_Queue.queue.GetCount(), 7u);
    std::size_t i = 0;
    // The queue keeps the order of the uploads, so a running index finds the source of each stored
    // file. EXPECT_EQ evaluates its arguments once, so the index moves by one per job.
    for (const auto& job : m_Queue.queue.Items())
        EXPECT_EQ(jqtest::ReadBytes(job->sPkgFilePath),
                  jqtest::ReadBytes(m_Dir / ("py" + std::to_string(i++) + ".vrnzf")));
}

// Requests on a link that is not open send nothing and say so: the error
// names the request and that the connection is closed, never the request's
// name alone.
TEST(LinkClosed, RequestsSayTheConnectionIsClosed) {
    // Connect is never called, so each request below meets a link that was not open at any time.
    CLinkClient client("9.2.11.6825", "8.41");
    QueuePart q;
    const struct {
        const char* request;
        std::function<bool()> send;
    } rows[] = {
        {"DEL_JOB", [&] { return client.DeleteJob(1); }},
        {"DSCRD_EDIT_JOB", [&] { return client.DiscardEdit(1); }},
        {"CNT_EDITING", [&] { return client.SendEditingCont(1); }},
        {"job command", [&] { return client.JobCommand(kReqStopJob, 1, 0, q); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        EXPECT_FALSE(row.send());
        const std::string error = client.GetConnectionError();
        EXPECT_NE(error, row.request);
        EXPECT_NE(error.find("Connection is closed"), std::string::npos) << error;
    }
}

TEST_F(LinkTest, AnEditedJobComesBackOnlyWhileItIsBeingEdited) {
    StartServer();
    CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", m_pServer->Port()));
    QueuePart q;
    CJobInfo job;
    job.sTitle = "edit";
    ASSERT_TRUE(client.AddJob(job, MakeFile("orig", 100), q));
    const int32_t key = q.jobs->GetHead()->iJobNumber;
    CJobInfo edited;
    edited.sTitle = "edit";
    edited.iNumSlices = 321;
    edited.bFlags = 0xFF; // only "packed" counts; "came back over the link" is the server's
    // FakeQueue puts a new job into the waiting state, so the server has to turn this edit down.
    EXPECT_FALSE(client.ConfirmEditedJob(key, edited, MakeFile("edited", 5000)));
    EXPECT_EQ(client.GetConnectionError(), "the job is not being edited");
    {
        // The state is set by hand, since FakeQueue only notes a request to start editing. The
        // lock must be gone before ConfirmEditedJob, because the server asks the queue for the
        // job's state under the same mutex.
        std::lock_guard<std::mutex> l(m_Queue.m);
        m_Queue.queue.GetJobFromId(key)->iState = kStateEditing;
    }
    ASSERT_TRUE(client.ConfirmEditedJob(key, edited, MakeFile("edited", 5000)))
        << client.GetConnectionError();
    // No reply follows the file: the server takes the job over afterwards.
    for (int i = 0; i < 300; ++i) {
        {
            // The lock is released before each sleep; held throughout, it would keep ConfirmEdit
            // from ever storing the result. The wait ends after about 3 s at the latest, and the
            // checks below then show what is missing.
            std::lock_guard<std::mutex> l(m_Queue.m);
            if (m_Queue.queue.GetJobFromId(key)->iState == kStateWaiting)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard<std::mutex> l(m_Queue.m);
    const myel* got = m_Queue.queue.GetJobFromId(key);
    EXPECT_EQ(got->iNumSlices, 321);
    // Of the 0xFF sent, the packed bit is kept, and the server adds its own mark for an edit that
    // came over the link. An edited packed job is stored as .vzf, unlike a new one.
    EXPECT_EQ(got->bFlags, kFlagPacked | kFlagEditedByLink);
    EXPECT_EQ(fs::path(got->sPkgFilePath).extension(), ".vzf");
    EXPECT_EQ(fs::file_size(got->sPkgFilePath), 5000u);
}

TEST_F(LinkTest, ConnectionsBeyondTheLimitAreRefusedAndEndedOnesMakeRoom) {
    StartServer("loopback", 5000, 2);
    // A full exchange proves that the server serves the connection; a successful connect alone
    // would not, as the system completes it before the server accepts.
    auto version = [](CLinkSocket& s) {
        char reply[20];
        return s.SendU8(kReqGetVersion) && s.RecvExact(reply, sizeof reply);
    };
    // Many short connections one after another: each ends and makes room.
    for (int i = 0; i < 10; ++i) {
        {
            CLinkSocket s = Raw();
            ASSERT_TRUE(version(s)) << i;
        }
        // Closing the socket does not free the place at once: the server first has to notice.
        // Waiting for the count of ended connections keeps the next round from running into the
        // limit of 2.
        for (int k = 0; k < 200 && m_Queue.ended < i + 1; ++k)
            std::this_thread::sleep_for(10ms);
    }
    CLinkSocket a = Raw(), b = Raw();
    ASSERT_TRUE(version(a));
    ASSERT_TRUE(version(b));
    CLinkSocket c = Raw(); // a third at once is closed unserved
    uint8_t byte = 0;
    // The result is ignored because the server may have closed the connection already; the failed
    // read below is what counts.
    c.SendU8(kReqGetVersion);
    EXPECT_FALSE(c.RecvU8(byte));
    EXPECT_TRUE(LogHas("too many connections"));
    a.Close();
    // Ten connections ended in the loop above, so the end of this one brings the count to 11. The
    // next connection then takes its place while the other is still open.
    for (int i = 0; i < 100 && m_Queue.ended < 11; ++i)
        std::this_thread::sleep_for(10ms);
    CLinkSocket d = Raw();
    EXPECT_TRUE(version(d));
}

} // namespace

} // namespace link_test
