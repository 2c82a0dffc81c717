// The requests of job properties, pictures and packages, the station's
// materials and printer, and updates, both ends on loopback; hostile lengths
// and counts; update lists that name files outside their folder.
#include "LinkTestSupport.h"

#include "jq/LinkRequests.h"

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace link_requests_test {

namespace {

using namespace linktest;

// Starts a server and connects one client before each test. As a member of the derived class,
// m_Client is destroyed before the members of LinkTest.
class LinkRequestsTest : public LinkTest {
protected:
    void SetUp() override {
        // No test here waits for the server to give up on a silent client:
        // a long time-out keeps a link that a busy machine slows alive.
        StartServer("loopback", 10000);
        m_Client.SetResumeDelay(50);
        // A fatal failure here makes gtest skip the test body, so the tests can take a connected
        // client for granted.
        ASSERT_TRUE(m_Client.Connect("127.0.0.1", m_pServer->Port()));
    }
    // The link still answers in step after a request.
    void ExpectInStep() {
        // The values are not looked at; what counts is that a whole reply can be read. Bytes left
        // over from an earlier reply, or read too far, would be taken for the start of this one.
        std::string error, status;
        int32_t time = 0;
        QueuePart queue, history;
        EXPECT_TRUE(m_Client.GetInfo(error, time, status, queue, history))
            << m_Client.GetConnectionError();
    }
    CLinkClient m_Client{"9.2.11.6825", "8.41"};
};

// Job 5 has both files and job 6 has neither, so each kind of outcome runs over the same link, one
// after the other. A refused request must leave the link usable for the next row.
TEST_F(LinkRequestsTest, PicturesAndPackagesAreTheJobsOwnFiles) {
    const std::string picture = MakeFile("tray.jpg", 12345);
    const std::string package = MakeFile("tray.vzf", 800000);
    {
        // The braces release the mutex before the request goes out, which leaves the server's side
        // free to take it while it answers.
        std::lock_guard<std::mutex> l(m_Queue.m);
        m_Queue.pictures[5] = picture;
        m_Queue.packages[5] = package;
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(m_Client.ReadTrayBmp(5, bytes)) << m_Client.GetConnectionError();
    EXPECT_EQ(bytes, jqtest::ReadBytes(picture));

    const struct {
        const char* name;
        uint8_t request;
        int32_t key;
        // A row with "" binds this reference to a temporary. Brace initialisation of an aggregate
        // keeps that temporary alive as long as the array; with a constructor in the struct it
        // would dangle.
        const std::string& expected; // empty: no file for the job
        bool takesForEditing;
    } rows[] = {
        {"view picture", kReqGetTrayBmp, 5, picture, false},
        {"edit", kReqEditJob, 5, package, true},
        {"view package", kReqViewJob, 5, package, false},
        {"picture of a job without one", kReqGetTrayBmp, 6, "", false},
        {"edit of a job without a package", kReqEditJob, 6, "", false},
    };
    for (const auto& row : rows) {
        {
            std::lock_guard<std::mutex> l(m_Queue.m);
            // Cleared for each row, so the check at the end of the loop sees this row's edits and
            // not those of an earlier one.
            m_Queue.edited.clear();
        }
        std::string path; // a temporary file of the client's
        // The request code picks the client method: the picture comes through RequestViewJob, and
        // the package to look at through ViewJob.
        const bool ok = row.request == kReqGetTrayBmp ? m_Client.RequestViewJob(row.key, path)
                        : row.request == kReqEditJob  ? m_Client.RequestEditJob(row.key, path)
                                                      : m_Client.ViewJob(row.key, path);
        ASSERT_EQ(ok, !row.expected.empty()) << row.name << ": " << m_Client.GetConnectionError();
        if (ok) {
            EXPECT_EQ(jqtest::ReadBytes(path), jqtest::ReadBytes(row.expected)) << row.name;
            // rfind with position 0 matches at the start or not at all, so this tests for the
            // prefix "jqn".
            EXPECT_EQ(fs::path(path).filename().string().rfind("jqn", 0), 0u) << path;
            // The client leaves the temporary file to its caller, so the test has to remove it.
            fs::remove(path);
        } else {
            EXPECT_TRUE(path.empty()) << row.name;
        }
        std::lock_guard<std::mutex> l(m_Queue.m);
        // Fetching a package to edit marks the job as edited; looking at the same package or at
        // the picture must not.
        EXPECT_EQ(m_Queue.edited, row.takesForEditing ? std::vector<int>{5} : std::vector<int>{})
            << row.name;
    }
    ExpectInStep();
}

// Breaks the link from inside the progress callback and expects the same call to reconnect and
// finish, with the file equal byte for byte.
TEST_F(LinkRequestsTest, APackageCutOnItsWayToTheClientResumes) {
    const std::string package = MakeFile("tray.vzf", 1203000);
    {
        std::lock_guard<std::mutex> l(m_Queue.m);
        m_Queue.packages[8] = package;
    }
    bool cut = false;
    auto progress = [&](double done) {
        // The flag limits the break to one. Without it, later reports of 0.5 or more would shut
        // the resumed link as well.
        if (!cut && done >= 0.5) {
            // shutdown ends the traffic both ways but keeps the descriptor open, so the client's
            // socket still owns it and closes it itself.
            cut = true;
            ::shutdown(m_Client.Socket().Fd(), SHUT_RDWR);
        }
        return true;
    };
    // The target is named beforehand here, while the table test above passes an empty path and
    // gets a temporary file.
    std::string path = m_Dir / "edited.vzf";
    ASSERT_TRUE(m_Client.RequestEditJob(8, path, progress)) << m_Client.GetConnectionError();
    EXPECT_TRUE(cut);
    EXPECT_EQ(jqtest::ReadBytes(path), jqtest::ReadBytes(package));
    // Polls, taking the mutex anew for each look, so the server's side can get it in between. The
    // list must equal {8}: a resumed transfer that entered the job twice would fail.
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(m_Queue.m);
        return m_Queue.edited == std::vector<int>{8};
    }));
    ExpectInStep();
}

// Asks for each record in turn over one link and compares values at fixed places. Many answers
// carry the number or name asked for, such as 77 or "VeroClear,Tintora390", so a reply to some
// other request would show.
TEST_F(LinkRequestsTest, StationRecordsTravelWholeAndRaw) {
    auto props = m_Client.ReadJobProperties(77);
    ASSERT_TRUE(props) << m_Client.GetConnectionError();
    EXPECT_EQ(props->f1, 77.0f);
    EXPECT_EQ(props->i4, 3600);
    ASSERT_EQ(props->models.size(), 2u);
    EXPECT_EQ(props->models[1].sName, "model 77");
    EXPECT_EQ(props->models[1].aiValues[5], 77);

    std::vector<uint8_t> record;
    ASSERT_TRUE(m_Client.GetEmbededParams(3, record));
    // The sizes are asserted before bytes are picked by index, since a short record would
    // otherwise be read past its end.
    ASSERT_EQ(record.size(), kMachineVarBytes);
    EXPECT_EQ(record[196], 3);
    EXPECT_EQ(record[552], 0xAB);
    EXPECT_FALSE(m_Client.GetEmbededParams(9, record)); // the record still comes, in step

    CBuildOptions options;
    int32_t result = 0;
    ASSERT_TRUE(m_Client.ReadBuildOptions(options, result)) << m_Client.GetConnectionError();
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(options.pModelMaterials);
    EXPECT_EQ(*options.pModelMaterials, (std::vector<std::string>{"VeroClear", "VeroWhite"}));
    EXPECT_EQ(options.n1, 600);
    EXPECT_EQ(options.b1, 2);
    // Changes one name in the options just received and sends the object back, so this covers both
    // directions of the same record.
    options.pModelMaterials->front() = "VeroBlue";
    ASSERT_TRUE(m_Client.SendBuildOptions(options));
    {
        std::lock_guard<std::mutex> l(m_Queue.m);
        EXPECT_EQ(m_Queue.resin, "VeroBlue");
    }

    EXPECT_EQ(m_Client.GetResingParams("VeroClear,Tintora390", 1, record), 1);
    ASSERT_EQ(record.size(), kMainMashineVarBytes);
    // The text is 20 characters long, hence the range from 9023 up to 9043.
    EXPECT_EQ(std::string(record.begin() + 9023, record.begin() + 9043), "VeroClear,Tintora390");
    EXPECT_EQ(record[kFrameModeByte], 1); // the server's record starts in its default state
    EXPECT_EQ(record[6058], 255);
    EXPECT_EQ(record[6059], 100);
    EXPECT_EQ(record[9575], 1);
    EXPECT_EQ(m_Client.GetResingParams("", 0, record), 0); // no record follows a 0

    std::vector<uint8_t> trays;
    ASSERT_TRUE(m_Client.GetTraysData(trays));
    EXPECT_EQ(std::string(trays.begin(), trays.end()), "[T]\n");

    std::vector<uint8_t> status;
    EXPECT_EQ(m_Client.GetServerMachineStatus(status), 1);
    ASSERT_EQ(status.size(), kMachineStatusBytes);
    EXPECT_EQ(status[40], 41);

    std::vector<std::string> mixes;
    ASSERT_TRUE(m_Client.ReadComplexResins({"A", "B", "C"}, mixes));
    EXPECT_EQ(mixes, (std::vector<std::string>{"A+B", "A+C", "B+C"}));
    ASSERT_TRUE(m_Client.ReadComplexResinParams({"A", "B"}, "A+B", 1, record));
    ASSERT_EQ(record.size(), kMainFrameVarBytes);
    EXPECT_EQ(record[0], 2);
    EXPECT_EQ(std::string(record.begin() + 1, record.begin() + 4), "A+B");
    // A false result still fills the record, as the next check reads from it; the call after that
    // would fail if those bytes had stayed in the stream.
    EXPECT_FALSE(m_Client.ReadComplexResinParams({}, "", 1, record)); // 9023 bytes all the same
    EXPECT_EQ(record[6059], 100);

    std::vector<uint32_t> words;
    ASSERT_TRUE(m_Client.GetResinsStatus(words));
    // The middle word has all 32 bits set, which shows that the words are neither cut short nor
    // treated as signed.
    EXPECT_EQ(words, (std::vector<uint32_t>{7, 0xFFFFFFFFu, 42}));

    ASSERT_TRUE(m_Client.DiscardEdit(3));
    ASSERT_TRUE(m_Client.SendEditingCont(3));
    ExpectInStep();
}

// Sends raw bytes that the client class would not produce and expects the server to hang up
// because of the number it reads, without waiting for the data that number announces.
TEST_F(LinkRequestsTest, HostileLengthsAndCountsEndTheConnectionAtOnce) {
    // Copies the four bytes in the machine's own order. The explicit size 4 keeps the zero bytes:
    // on a little-endian machine 1 << 30 is 00 00 00 40.
    auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    // A CStringArray of build options claiming 2^31 names in a few bytes.
    const std::string hugeArray = std::string("\x0B\xFF\xFF\x00\x00\x0D\x00", 7) + "CBuildOptions" +
                                  std::string("\xFF\xFF\x00\x00\x0C\x00", 6) + "CStringArray" +
                                  std::string("\xFF\xFF\x00\x00\x00\x80", 6);
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"material text of 1 GiB", "\x11" + i32(1 << 30)},
        {"negative material text", "\x11" + i32(-5)},
        {"2^31-1 base materials", "\x15" + i32(INT32_MAX)},
        {"base material name of 2 GiB", "\x15" + i32(1) + i32(INT32_MAX)},
        {"composite name too long", "\x16" + i32(0) + i32(1 << 20)},
        {"build options with a huge count", hugeArray},
        {"build options without a material",
         std::string("\x0B\xFF\xFF\x00\x00\x0D\x00", 7) + "CBuildOptions" +
             std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00", 9)},
    };
    for (const auto& row : rows) {
        // A connection for each row, since the server is expected to end it.
        CLinkSocket s = Raw();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(s.SendAll(row.bytes.data(), row.bytes.size()));
        uint8_t b = 0;
        EXPECT_FALSE(s.RecvU8(b)) << row.name;
        // Tells a close by the server from a read that failed for another reason, such as a
        // time-out.
        EXPECT_TRUE(s.PeerClosed()) << row.name << ": " << s.Error();
        // The time-out set in SetUp is long, so a server that merely gave up waiting would miss
        // this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << row.name;
    }
    std::lock_guard<std::mutex> l(m_Queue.m);
    // Accepted build options would have set the resin, as the test of the station's records shows,
    // so an empty one means that no row got that far.
    EXPECT_TRUE(m_Queue.resin.empty());
}

// Reads the same records with a client written in Python. A mistake shared by the C++ client and
// server would pass the other tests, but not this one.
TEST_F(LinkRequestsTest, AnIndependentClientReadsTheStationsRecordsAndAPicture) {
    const std::string picture = MakeFile("tray.jpg", 16001);
    {
        std::lock_guard<std::mutex> l(m_Queue.m);
        m_Queue.pictures[4] = picture;
    }
    const char* src = std::getenv("VARNO_SOURCE_DIR");
    const std::string script =
        std::string(src ? src : VARNO_SOURCE_DIR) + "/jobqueue/jq/tests/link_client.py";
    const std::string out = m_Dir / "client.out";
    const std::string args = std::to_string(m_pServer->Port()) +
                             " picture 4 props 31 resin VeroClear,Tintora390 1 complex A,B"
                             " status words trays";
    // The call blocks this thread until the script ends, while the server goes on answering in
    // this process. Both output streams go to the file, so a failure can print them.
    const int rc =
        std::system(("python3 '" + script + "' " + args + " >'" + out + "' 2>&1").c_str());
    const auto text = jqtest::ReadBytes(out);
    const std::string t(text.begin(), text.end());
    ASSERT_EQ(rc, 0) << t;
    const auto bytes = jqtest::ReadBytes(picture);
    // The picture's sum, by an outside tool.
    const std::string sumOut = m_Dir / "sum.out";
    ASSERT_EQ(std::system(("sha256sum '" + picture + "' >'" + sumOut + "'").c_str()), 0);
    const auto sum = jqtest::ReadBytes(sumOut);
    // sha256sum begins its line with the digest, 64 hex digits for 256 bits; the file name after
    // it is cut off.
    const std::string expected = "picture 12 4 16001 " + std::string(sum.begin(), sum.begin() + 64);
    for (const std::string& line :
         {expected, std::string("props 2 31.0 3600 ,model 31 31 255 100"),
          std::string("resin 1 9576 VeroClear,Tintora390 1"), std::string("complex A+B"),
          std::string("status 1 1 41"), std::string("words 7,4294967295,42"),
          std::string("trays b'[T]\\n'")})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
}

// The sub-folder follows from the bare name and depends on case: setup.exe stays at the top,
// Setup.exe goes to DiretX. A backslash is refused as well, although Linux allows it in file
// names.
TEST(LinkUpdates, ListedNamesArePlainFileNamesAndProgramsGoToTheirSubFolder) {
    const struct {
        const char* name;
        bool plain;
        const char* sub;
    } rows[] = {{"setup.exe", true, ""},
                {"Setup.exe", true, "DiretX"},
                {"dxsetup.exe", true, "DiretX"},
                {"d3dx.dll", true, "DiretX"},
                {"data.cab", true, "DiretX"},
                {"notes.txt", true, ""},
                {"../evil", false, ""},
                {"a/b", false, ""},
                {"a\\b", false, ""},
                {"..", false, ""},
                {"", false, ""},
                {"x\ny", false, ""}};
    for (const auto& r : rows) {
        EXPECT_EQ(IsPlainFileName(r.name), r.plain) << r.name;
        // UpdateSubFolder is asked about plain names alone; the empty sub in the refused rows is a
        // filler that nothing reads.
        if (r.plain) {
            EXPECT_EQ(UpdateSubFolder(r.name), r.sub) << r.name;
        }
    }
}

// Built on LinkTest and not on LinkRequestsTest, whose SetUp would start the server before the
// update folder is set.
TEST_F(LinkTest, UpdatesArriveInTheirFoldersAndOnlyListedFilesGoOut) {
    const std::string setup = m_Dir / "Setup";
    fs::create_directories(setup + "/DiretX");
    jqtest::WriteText(setup + "/setup.exe", "installer");
    jqtest::WriteText(setup + "/readme.txt", "read me");
    jqtest::WriteText(setup + "/setup.log", "not listed");
    // Differs from the installer above by case alone, so the test needs a file system that tells
    // the two apart.
    jqtest::WriteText(setup + "/DiretX/Setup.exe", "second");
    jqtest::WriteText(setup + "/DiretX/d3d.dll", "library");
    std::string error;
    ASSERT_TRUE(WriteSetupList(setup, error)) << error;
    std::vector<std::string> names;
    ASSERT_TRUE(ParseSetupList(jqtest::ReadBytes(setup + "/Setup.lst"), names, error));
    // The list holds bare names, those of the top folder before those of DiretX. The receiver has
    // to work out the sub-folder from the name.
    EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "setup.exe", "Setup.exe", "d3d.dll"}));

    // Has to be set before StartServer, so that the server starts with it.
    m_Settings.updateFolder = setup;
    StartServer();
    CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", m_pServer->Port()));
    const std::string target = m_Dir / "target";
    // Only the target itself is made; the DiretX folder in it is left to the client.
    fs::create_directories(target);
    ASSERT_TRUE(client.GetUpdatedInstallation(target)) << client.GetConnectionError();
    EXPECT_EQ(jqtest::ReadBytes(target + "/setup.exe"), jqtest::ReadBytes(setup + "/setup.exe"));
    EXPECT_EQ(jqtest::ReadBytes(target + "/DiretX/Setup.exe"),
              jqtest::ReadBytes(setup + "/DiretX/Setup.exe"));
    EXPECT_EQ(jqtest::ReadBytes(target + "/DiretX/d3d.dll"),
              jqtest::ReadBytes(setup + "/DiretX/d3d.dll"));
    EXPECT_FALSE(fs::exists(target + "/setup.log"));

    // A list that names a file outside the folder: the server sends no such
    // file, and the client refuses the name before anything is written.
    platform::archive::ArchiveWriter ar;
    // Written by hand, because WriteSetupList takes its names from the files it finds in the
    // folder. The first name is a good one, so the refusal must come from the second.
    const std::vector<std::string> evil = {"readme.txt", "../outside.txt"};
    ar.BeginObject(platform::archive::ArchiveClass{"CStringList", 0}, &evil);
    ar.WriteStringArray(evil);
    // Replaces the list while the server runs; the next request already meets the new names.
    jqtest::WriteBytes(setup + "/Setup.lst", ar.Bytes());
    // The file does exist one level above the update folder, so the refusal can't be put down to a
    // missing file.
    jqtest::WriteText(m_Dir / "outside.txt", "secret");
    // One level deeper than the first target: "../outside.txt" would land in t2, still within the
    // test's folder and apart from the file just written.
    const std::string target2 = m_Dir / "t2/inner";
    fs::create_directories(target2);
    EXPECT_FALSE(client.GetUpdatedInstallation(target2));
    EXPECT_NE(client.GetConnectionError().find("../outside.txt"), std::string::npos)
        << client.GetConnectionError();
    EXPECT_FALSE(fs::exists(m_Dir / "t2/outside.txt"));
    // The server writes its line once the client has already given up:
    // wait for it, so the connection has ended before the test does.
    bool logged = false;
    // Waits 1000 times 10 ms at most, about ten seconds, and stops as soon as the line is there.
    for (int i = 0; i < 1000 && !logged; ++i) {
        logged = LogHas("../outside.txt is not a file of the update folder");
        if (!logged)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(logged);
}

} // namespace

} // namespace link_requests_test
