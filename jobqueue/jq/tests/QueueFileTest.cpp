// Queue files on disk: atomic replacement with a backup, damaged files kept
// aside, the job number counter and folder deletion.
#include "JqTestSupport.h"

#include "jq/DeleteFolder.h"
#include "jq/JobNumbers.h"
#include "jq/QueueFile.h"
#include "jq/ReportInfo.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>

// A stand-in for the properties library's report settings, registered as the
// daemon registers the real one: a recipient address and an event set.
class CReportInfo {
public:
    std::string sAddress;
    uint32_t nEvents = 0;
};

namespace queue_file_test {

namespace {

using jqtest::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> Titles(const CJobQueue& q) {
    std::vector<std::string> t;
    for (const auto& j : q.Items())
        t.push_back(j->sTitle);
    return t;
}

// Builds a queue of jobs that have only their title set, enqueued with numbers counting from 1:
// {"a", "b"} gives a the number 1 and b the number 2. Each job is moved in, so the queue takes it
// over.
CJobQueue QueueOf(std::initializer_list<const char*> titles) {
    CJobQueue q;
    int n = 1;
    for (const char* t : titles) {
        auto j = std::make_unique<myel>();
        j->sTitle = t;
        q.Enqueue(std::move(j), n++);
    }
    return q;
}

TEST(QueueFile, EachSaveKeepsThePreviousFileAsBackup) {
    TempDir dir;
    const std::string path = dir / "state.cfg";
    CJobQueue first = QueueOf({"a"});
    CJobQueue second = QueueOf({"a", "b"});
    ASSERT_EQ(SaveQueue(path.c_str(), &first, "one"), 1) << LastQueueError();
    EXPECT_FALSE(fs::exists(path + ".bak"));
    ASSERT_EQ(SaveQueue(path.c_str(), &second, "two"), 1) << LastQueueError();
    jq::LoadResult now = LoadQueue(path.c_str());
    ASSERT_TRUE(now.queue);
    EXPECT_EQ(Titles(*now.queue), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(now.header, "two");
    EXPECT_FALSE(now.fromBackup);
    jq::LoadResult before = LoadQueue((path + ".bak").c_str());
    ASSERT_TRUE(before.queue);
    EXPECT_EQ(Titles(*before.queue), (std::vector<std::string>{"a"}));
    // Nothing but the file and its backup is left in the folder.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        files += e.path().filename() != "oracle.log";
    EXPECT_EQ(files, 2);
}

TEST(QueueFile, ADamagedFileIsKeptAsideAndTheBackupRead) {
    // Each row damages the saved file in one way: the end missing with the beginning intact, no
    // bytes at all, and text of another format. The loader has to answer all three alike.
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
    } rows[] = {
        {"cut short",
         [](const std::string& p) {
             auto b = jqtest::ReadBytes(p);
             b.resize(b.size() / 2);
             jqtest::WriteBytes(p, b);
         }},
        {"empty", [](const std::string& p) { jqtest::WriteBytes(p, {}); }},
        {"foreign", [](const std::string& p) { jqtest::WriteText(p, "[JobManager]\nFull=1\n"); }},
    };
    for (const auto& row : rows) {
        TempDir dir;
        const std::string path = dir / "state.cfg";
        CJobQueue first = QueueOf({"old"});
        CJobQueue second = QueueOf({"old", "new"});
        // Two saves are needed: only the second one turns the first file into the .bak that the
        // load falls back on.
        ASSERT_EQ(SaveQueue(path.c_str(), &first, ""), 1);
        ASSERT_EQ(SaveQueue(path.c_str(), &second, ""), 1);
        row.damage(path);
        // Taken before the load, which moves the file away; the copy kept aside must hold these
        // same bytes.
        const auto damagedBytes = jqtest::ReadBytes(path);
        jq::LoadResult r = LoadQueue(path.c_str());
        ASSERT_TRUE(r.queue) << row.name << ": " << r.error;
        // A load from the backup succeeds and still carries an error text, so a caller that looks
        // at the queue alone would not notice that the job "new" is lost.
        EXPECT_TRUE(r.fromBackup) << row.name;
        EXPECT_EQ(Titles(*r.queue), (std::vector<std::string>{"old"})) << row.name;
        EXPECT_NE(r.error.find("damaged"), std::string::npos) << row.name << ": " << r.error;
        EXPECT_FALSE(fs::exists(path)) << row.name;
        EXPECT_EQ(jqtest::ReadBytes(path + ".damaged"), damagedBytes) << row.name;
    }
}

TEST(QueueFile, MissingFilesAndUnusableBackups) {
    TempDir dir;
    const std::string path = dir / "history.cfg";
    jq::LoadResult none = LoadQueue(path.c_str());
    EXPECT_FALSE(none.queue);
    // An absent file and an unreadable one both give a null queue; missing and the error text tell
    // them apart.
    EXPECT_TRUE(none.missing);
    EXPECT_TRUE(none.error.empty());

    jqtest::WriteText(path, "junk");
    jqtest::WriteText(path + ".bak", "junk too");
    jq::LoadResult both = LoadQueue(path.c_str());
    EXPECT_FALSE(both.queue);
    EXPECT_FALSE(both.missing);
    EXPECT_NE(both.error.find("cannot be read either"), std::string::npos) << both.error;
    EXPECT_TRUE(fs::exists(path + ".damaged"));
    EXPECT_TRUE(fs::exists(path + ".bak"));

    // A save into a folder that does not exist fails with a reason.
    CJobQueue q = QueueOf({"x"});
    EXPECT_EQ(SaveQueue((dir / "no/such/state.cfg").c_str(), &q, ""), 0);
    EXPECT_FALSE(LastQueueError().empty());
}

TEST(QueueFile, AnEmptyQueueLoadsAsAnEmptyListNotAFailure) {
    TempDir dir;
    const std::string path = dir / "state.cfg";
    CJobQueue empty;
    ASSERT_EQ(SaveQueue(path.c_str(), &empty, "h"), 1);
    jq::LoadResult r = LoadQueue(path.c_str());
    // The pointer tells the cases apart: non-null with no jobs is a loaded empty queue, null is a
    // file that gave none.
    ASSERT_TRUE(r.queue);
    EXPECT_TRUE(r.queue->IsEmpty());
}

TEST(JobNumbers, NumbersAreUniqueAcrossRestartsAndWraps) {
    TempDir dir;
    const std::string path = dir / "jobnumber.cfg";
    // Shared by the first two blocks: insert reports false for a number handed out before, so a
    // counter that began again at the same place after the restart would fail here.
    std::set<int32_t> seen;
    {
        jq::CJobNumbers numbers(path);
        numbers.Load(1);
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(seen.insert(numbers.Next()).second);
    }
    {
        jq::CJobNumbers numbers(path); // a restart continues after the last
        numbers.Load(1);
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(seen.insert(numbers.Next()).second);
    }
    {
        jq::CJobNumbers numbers(path); // a lost counter file: the queue files' numbers count
        // The file goes before Load, so Load finds no stored number. Reserve then marks 5000 as
        // used, and Next gives the one after it.
        fs::remove(path);
        numbers.Load(1);
        numbers.Reserve(5000);
        EXPECT_EQ(numbers.Next(), 5001);
    }
    {
        jq::CJobNumbers numbers(path);
        numbers.Load(1);
        // One below the limit, so the next number is the last an int32_t can hold and the call
        // after it has to wrap instead of overflowing.
        numbers.Reserve(INT32_MAX - 1);
        EXPECT_EQ(numbers.Next(), INT32_MAX);
        // After the largest the counter starts at 1, passing over numbers in use.
        EXPECT_EQ(numbers.Next([](int32_t n) { return n < 4; }), 4);
    }
    {
        jq::CJobNumbers numbers(dir / "no/such/jobnumber.cfg");
        numbers.Load(1);
        // The folder is absent, so the counter cannot be stored. Next then gives 0, which no
        // successful call here returns, and Error holds the reason.
        EXPECT_EQ(numbers.Next(), 0);
        EXPECT_FALSE(numbers.Error().empty());
    }
}

TEST(DeleteFolder, RemovesTheTreeButNothingALinkPointsTo) {
    TempDir dir;
    const std::string job = dir / "Jobs/jqn1";
    const std::string outside = dir / "operator";
    fs::create_directories(job + "/sub");
    fs::create_directories(outside);
    jqtest::WriteText(job + "/tray.vrntf", "t");
    jqtest::WriteText(job + "/sub/part.stl", "s");
    jqtest::WriteText(outside + "/own.stl", "mine");
    fs::create_directory_symlink(outside, job + "/link");
    EXPECT_EQ(DeleteFolder(job.c_str()), 1);
    EXPECT_FALSE(fs::exists(job));
    EXPECT_TRUE(fs::exists(outside + "/own.stl"));
    // A link named as the folder is not emptied either.
    fs::create_directory_symlink(outside, dir / "alias");
    // 0 is the answer when nothing is deleted: here for a link, below for an empty path, a missing
    // folder and a plain file.
    EXPECT_EQ(DeleteFolder((dir / "alias").c_str()), 0);
    EXPECT_TRUE(fs::exists(outside + "/own.stl"));
    EXPECT_EQ(DeleteFolder(""), 0);
    EXPECT_EQ(DeleteFolder((dir / "missing").c_str()), 0);
    EXPECT_EQ(DeleteFolder((outside + "/own.stl").c_str()), 0);
}

} // namespace

namespace {

using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;

const platform::archive::ArchiveClass kReport{"CReportInfo", 0};

// Initialised by position: read, write, copy, delete. Read and write must agree on the field
// order, address before events.
const jq::ReportInfoCalls kCalls{
    [](ArchiveReader& ar, CReportInfo*& info) {
        ObjectTag tag;
        info = nullptr;
        if (!ar.ReadObjectOf(kReport, tag, true))
            return false;
        // A null tag is a job without settings and a good result: true, with info still null.
        if (tag.kind == ObjectTag::Kind::Null)
            return true;
        // Held by a unique_ptr until both fields are read: a failed read frees the record, and
        // release passes it to the caller only when whole.
        auto r = std::make_unique<CReportInfo>();
        if (!ar.ReadString(r->sAddress) || !ar.ReadU32(r->nEvents))
            return false;
        info = r.release();
        return true;
    },
    [](ArchiveWriter& ar, const CReportInfo* info) {
        // No fields follow when BeginObject answers false; the reader stops after a null tag in
        // the same way.
        if (ar.BeginObject(kReport, info)) {
            ar.WriteString(info->sAddress);
            ar.WriteU32(info->nEvents);
        }
    },
    [](const CReportInfo& info) { return new CReportInfo(info); },
    [](CReportInfo* info) { delete info; },
};

TEST(ReportSettings, TravelWithTheJobWhenTheLibraryIsRegistered) {
    jq::SetReportInfoCalls(&kCalls);
    std::vector<myel> jobs(3);
    for (int i = 0; i < 3; ++i) {
        jobs[i].sTitle = "j" + std::to_string(i);
        // The middle job stays without settings, so the null case lies between two records, and
        // reading a byte too many or too few for it would spoil the third job.
        if (i != 1)
            jobs[i].pReportInfo.reset(new CReportInfo{"ops" + std::to_string(i), 5u + i});
    }
    const auto bytes = jq::QueueFileBytes({&jobs[0], &jobs[1], &jobs[2]}, "");
    std::string error;
    auto q = jq::ParseQueueFile(bytes, nullptr, &error);
    ASSERT_TRUE(q) << error;
    ASSERT_TRUE(q->GetAt(0)->pReportInfo);
    EXPECT_EQ(q->GetAt(0)->pReportInfo->sAddress, "ops0");
    EXPECT_FALSE(q->GetAt(1)->pReportInfo);
    ASSERT_TRUE(q->GetAt(2)->pReportInfo);
    EXPECT_EQ(q->GetAt(2)->pReportInfo->nEvents, 7u);

    // Assignment copies the record; CopyData leaves the target's alone.
    myel copy;
    copy = *q->GetAt(0);
    ASSERT_TRUE(copy.pReportInfo);
    EXPECT_NE(copy.pReportInfo.get(), q->GetAt(0)->pReportInfo.get());
    myel data;
    data.CopyData(*q->GetAt(0));
    EXPECT_FALSE(data.pReportInfo);
    copy = *q->GetAt(1);
    EXPECT_FALSE(copy.pReportInfo);
    // The jobs that hold settings go before the table is taken away, since its last entry deletes
    // them. By now copy and data hold none, so they may outlive it.
    q.reset();
    jobs.clear();
    jq::SetReportInfoCalls(nullptr);
}

} // namespace

} // namespace queue_file_test
