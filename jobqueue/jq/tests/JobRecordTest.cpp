// Job records, elements and queues: byte images worked out by hand, the
// independent Python reader and writer, numbering and copying rules.
#include "JqTestSupport.h"

#include "jq/BuildOptions.h"
#include "jq/JobProperties.h"
#include "jq/JobQueue.h"
#include "jq/QueueFile.h"
#include "jq/QueueImage.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <cstring>

namespace job_record_test {

namespace {

using jqtest::TempDir;
using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using Bytes = std::vector<uint8_t>;

void Append(Bytes& b, std::initializer_list<int> v) {
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
}
// One length byte and the characters, without a closing zero. That suits the short texts of these
// images; the length has to fit the single byte.
void AppendText(Bytes& b, const char* s) {
    b.push_back(static_cast<uint8_t>(std::strlen(s)));
    b.insert(b.end(), s, s + std::strlen(s));
}

// The job of the hand-made images.
myel HandJob() {
    // Neighbouring fields get different values, so two that change places in the format show up as
    // a difference in the bytes.
    myel j;
    j.sTitle = "T";
    j.sPkgFilePath = "p";
    j.iState = 12;
    j.iNumSlices = 2;
    j.iCurSlice = 1;
    j.fHeight = 1.0f;
    j.bFlags = 5;
    // Four different bytes show the byte order: the image must hold 4, 3, 2, 1.
    j.tStart = 0x01020304;
    j.iTime = 7;
    j.tEnd = -1;
    j.iMode = 3;
    j.sResin = "R";
    j.bProgress = 9;
    j.afModelCmptn[0] = 2.0f;
    // The job number is not part of an element's bytes. Of the images below only the one made by
    // WriteQueueImage holds 0x11.
    j.iJobNumber = 0x11;
    j.iStartNumber = 0x22;
    j.iFirstNumber = 0x33;
    return j;
}

// The job's fields as the format lays them out, after the class tag.
Bytes HandFields() {
    // 125 bytes in all for this job. A field added to the format or moved in it has to be changed
    // here by hand, since these bytes must not come from the code under test.
    Bytes b;
    AppendText(b, "T");                                           // sTitle
    AppendText(b, "");                                            // sOwner
    AppendText(b, "");                                            // sText1
    AppendText(b, "");                                            // sText2
    AppendText(b, "p");                                           // sPkgFilePath
    Append(b, {12, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}); // state, slices, cur, cont
    Append(b, {0, 0, 0x80, 0x3F});                                // fHeight 1.0
    Append(b, {5});                                               // bFlags
    Append(b, {0, 0, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0});              // spare, tStart, iTime
    Append(b, {0, 0, 0, 0, 0, 0, 0, 0});                          // support, actual support
    Append(b, {0xFF, 0xFF, 0xFF, 0xFF});                          // tEnd -1
    AppendText(b, "");                                            // sSecondPath
    Append(b, {3});                                               // iMode
    AppendText(b, "R");                                           // sResin
    AppendText(b, "");                                            // sSupport
    AppendText(b, "");                                            // sText3
    Append(b, {9});                                               // bProgress
    Append(b, {0, 0, 0, 0x40});                                   // afModelCmptn[0] 2.0
    b.insert(b.end(), 15 * 4, 0);                                 // the other 15 floats
    Append(b, {0, 0});                                            // no report settings
    return b;
}

// Each row pairs a writer with the bytes it must give. The element and the queue rows share
// HandFields, so a slip in the field layout shows in several rows, and one in a tag only in its
// own.
TEST(JobRecord, HandMadeImagesOfAJobAnElementAQueueAndAnImage) {
    const myel job = HandJob();
    const struct {
        const char* name;
        std::function<void(ArchiveWriter&)> write;
        Bytes expected;
    } rows[] = {
        {"CJobInfo object",
         [&](ArchiveWriter& ar) { static_cast<const CJobInfo&>(job).WriteObject(ar); },
         [] {
             // The tag of a class met for the first time: FF FF, the schema 2, the name's length 8
             // and the name, with 16-bit numbers.
             Bytes b{0xFF, 0xFF, 2, 0, 8, 0, 'C', 'J', 'o', 'b', 'I', 'n', 'f', 'o'};
             Bytes f = HandFields();
             b.insert(b.end(), f.begin(), f.end());
             return b;
         }()},
        {"myel object", [&](ArchiveWriter& ar) { job.WriteObject(ar); },
         [] {
             // The element has its own class name, so its tag differs from that of the plain
             // CJobInfo although the same fields follow.
             Bytes b{0xFF, 0xFF, 2, 0, 4, 0, 'm', 'y', 'e', 'l'};
             Bytes f = HandFields();
             b.insert(b.end(), f.begin(), f.end());
             Append(b, {0x22, 0, 0, 0, 0x33, 0, 0, 0}); // start and first numbers
             return b;
         }()},
        {"queue file of two jobs",
         [&](ArchiveWriter& ar) {
             // QueueFileBytes uses a writer of its own; its finished bytes are copied raw, so this
             // row can be compared like the others.
             const Bytes file = jq::QueueFileBytes({&job, &job}, "E");
             ar.WriteRaw(file.data(), file.size());
         },
         [] {
             // The header text "E" comes first, before the list's tag.
             Bytes b{1, 'E', 0xFF, 0xFF, 2, 0, 9, 0, 'C', 'J', 'o', 'b', 'Q', 'u', 'e', 'u', 'e'};
             // The count is 2 although the job's fields appear once: a repeated job still counts
             // as an element.
             Append(b, {2, 0, 0, 0});
             Append(b, {0xFF, 0xFF, 2, 0, 4, 0, 'm', 'y', 'e', 'l'});
             Bytes f = HandFields();
             b.insert(b.end(), f.begin(), f.end());
             Append(b, {0x22, 0, 0, 0, 0x33, 0, 0, 0});
             // The same job again is the same object: a reference to object 4
             // (list class 1, list 2, myel class 3, the job 4).
             Append(b, {4, 0});
             return b;
         }()},
        {"empty queue file",
         [&](ArchiveWriter& ar) {
             const Bytes file = jq::QueueFileBytes({}, "");
             ar.WriteRaw(file.data(), file.size());
         },
         [] {
             // The leading 0 is the empty header text. An empty queue still has its tag and a
             // count of 0.
             Bytes b{0, 0xFF, 0xFF, 2, 0, 9, 0, 'C', 'J', 'o', 'b', 'Q', 'u', 'e', 'u', 'e'};
             Append(b, {0, 0, 0, 0});
             return b;
         }()},
        {"empty image", [&](ArchiveWriter& ar) { jq::WriteQueueImage(ar, {}, 77); },
         Bytes{0, 0, 0, 0, 0, 0, 0, 0}},
        {"image of one job", [&](ArchiveWriter& ar) { jq::WriteQueueImage(ar, {&job}, 600); },
         [] {
             // One job, then 600, which is 0x0258 and so 58 02 in the file's byte order.
             Bytes b{1, 0, 0, 0, 0x58, 0x02, 0, 0};
             Append(b, {0xFF, 0xFF, 2, 0, 4, 0, 'm', 'y', 'e', 'l'});
             Bytes f = HandFields();
             b.insert(b.end(), f.begin(), f.end());
             Append(b, {0x22, 0, 0, 0, 0x33, 0, 0, 0});
             // Job, start and first number once more after the element, which has already stored
             // the last two itself.
             Append(b, {0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0});
             return b;
         }()},
    };
    for (const auto& row : rows) {
        // A new writer for each row: the object and class numbers start again, so no row can refer
        // to a class written by an earlier one.
        ArchiveWriter ar;
        row.write(ar);
        EXPECT_EQ(ar.Bytes(), row.expected) << row.name;
    }
}

// A queue file stores the start and first numbers but not the job number. A load puts the stored
// start number into iJobNumber and leaves iStartNumber 0, and Enqueue turns that back into a start
// number.
TEST(JobRecord, LoadedElementsCarryTheirKeyAsJobNumberUntilQueuedAgain) {
    const myel job = HandJob();
    const Bytes file = jq::QueueFileBytes({&job}, "header");
    std::string header, error;
    auto queue = jq::ParseQueueFile(file, &header, &error);
    ASSERT_TRUE(queue) << error;
    EXPECT_EQ(header, "header");
    ASSERT_EQ(queue->GetCount(), 1u);
    myel* loaded = queue->GetHead();
    EXPECT_EQ(loaded->iJobNumber, 0x22); // the stored start number
    EXPECT_EQ(loaded->iStartNumber, 0);
    EXPECT_EQ(loaded->iFirstNumber, 0x33);
    EXPECT_EQ(loaded->sTitle, "T");
    EXPECT_EQ(loaded->tEnd, -1);
    EXPECT_EQ(loaded->afModelCmptn[0], 2.0f);

    // Queued again: the key becomes the start number, the job number is new.
    CJobQueue server;
    // Dequeue gives up ownership and Enqueue takes it, returning a plain pointer that stays valid
    // while server holds the job.
    myel* requeued = server.Enqueue(queue->Dequeue(), 500);
    EXPECT_EQ(requeued->iJobNumber, 500);
    EXPECT_EQ(requeued->iStartNumber, 0x22);
    EXPECT_EQ(requeued->iFirstNumber, 0x33);
    EXPECT_EQ(server.GetJobFromId(500), requeued);
    // The number from before the save still finds the job, so a client that knows only 0x22 can go
    // on using it.
    EXPECT_EQ(server.GetJobFromId(0x22), requeued);
    EXPECT_EQ(server.GetJobFromId(0x33), nullptr); // never by the first number

    // A new job gets one number in all three.
    myel* fresh = server.Enqueue(std::make_unique<myel>(), 501);
    EXPECT_EQ(fresh->iJobNumber, 501);
    EXPECT_EQ(fresh->iStartNumber, 501);
    EXPECT_EQ(fresh->iFirstNumber, 501);
}

TEST(JobRecord, CopyDataLeavesThePathsStatisticsProgressAndReportOfTheTarget) {
    const myel source = jqtest::SampleJob(7);
    // The target's own values are set first, so a field that CopyData wrongly overwrites cannot
    // pass unnoticed.
    myel target;
    target.sSecondPath = "keep";
    target.sText3 = "keep3";
    target.tStat1 = 1;
    target.tStat2 = 2;
    target.tStat3 = 3;
    target.bProgress = 44;
    target.CopyData(source);
    EXPECT_EQ(target.sSecondPath, "keep");
    EXPECT_EQ(target.sText3, "keep3");
    EXPECT_EQ(target.tStat1, 1);
    EXPECT_EQ(target.tStat2, 2);
    EXPECT_EQ(target.tStat3, 3);
    EXPECT_EQ(target.bProgress, 44);
    EXPECT_EQ(target.sTitle, source.sTitle);
    EXPECT_EQ(target.sText2, source.sText2);
    EXPECT_EQ(target.tEnd, source.tEnd);
    EXPECT_EQ(target.iContSlice, source.iContSlice);
    // One element from the middle stands for the array: a copy of only its first entry would fail
    // here.
    EXPECT_EQ(target.afActModelCmptn[7], source.afActModelCmptn[7]);
    EXPECT_EQ(target.iJobNumber, 0); // CopyData is the job's fields only

    // The copy constructor takes over the numbers as well, which CopyData leaves alone, but its
    // second path starts empty.
    const myel copy(source); // numbers and CopyData
    EXPECT_EQ(copy.iJobNumber, source.iJobNumber);
    EXPECT_EQ(copy.iFirstNumber, source.iFirstNumber);
    EXPECT_TRUE(copy.sSecondPath.empty());
    EXPECT_TRUE(copy == source);
}

TEST(JobRecord, TimesPastTheFormatAreClampedNotWrapped) {
    myel j;
    // The format has 32 bits for a time. The low 32 bits of 2 to the power of 33 are all 0, so a
    // plain cast would store 0 instead of a late time.
    j.tStart = (int64_t(1) << 33);
    // The same for a negative value: its low 32 bits are 0 too, so only clamping gives INT32_MIN.
    j.tEnd = -(int64_t(1) << 40);
    ArchiveWriter ar;
    j.WriteObject(ar);
    ArchiveReader r(ar.Bytes());
    myel back;
    ASSERT_TRUE(back.ReadObject(r)) << r.Error();
    EXPECT_EQ(back.tStart, INT32_MAX);
    EXPECT_EQ(back.tEnd, INT32_MIN);
}

// Follows one queue through its moves. The pointers in jobs stay fixed while the order changes, so
// jobs[2] is the job numbered 3 throughout.
TEST(JobRecord, QueueOrderOperations) {
    CJobQueue q;
    std::vector<myel*> jobs;
    for (int i = 1; i <= 4; ++i)
        jobs.push_back(q.Enqueue(std::make_unique<myel>(), i));
    // Joins the job numbers from head to tail; with one digit each, "3124" can be read in only one
    // way.
    auto order = [&] {
        std::string s;
        for (auto& j : q.Items())
            s += std::to_string(j->iJobNumber);
        return s;
    };
    // From 1234 the job 3 goes to the front and the others keep their order.
    EXPECT_TRUE(q.MoveToHead(jobs[2]));
    EXPECT_EQ(order(), "3124");
    EXPECT_TRUE(q.MoveDown(jobs[2]));
    EXPECT_EQ(order(), "1324");
    EXPECT_TRUE(q.MoveUp(jobs[3]));
    EXPECT_EQ(order(), "1342");
    // The job 1 stands at the head and the job 2 at the tail, so neither can move further; both
    // calls say false and change nothing.
    EXPECT_FALSE(q.MoveUp(jobs[0]));
    EXPECT_FALSE(q.MoveDown(jobs[1]));
    EXPECT_TRUE(q.MoveToTail(jobs[0]));
    EXPECT_EQ(order(), "3421");
    auto head = q.Dequeue();
    EXPECT_EQ(head->iJobNumber, 3);
    EXPECT_EQ(order(), "421");
    // The job taken out above is no longer in the queue, so there is nothing to hand back.
    EXPECT_EQ(q.Remove(head.get()), nullptr);
}

// Two models are stored, one without a name, to show that an empty name is kept and that the bytes
// of mainFrame come back unchanged.
TEST(JobRecord, PropertiesKeepAnEmptyNameAndTheStoredParameterBytes) {
    CJobProperties p;
    p.f1 = 1.5f;
    p.i4 = 4;
    p.f7 = -2.0f;
    p.models.resize(2);
    // An empty name must not make the model vanish: it takes one byte, where "part" takes five.
    p.models[0].sName = "";
    p.models[0].aiValues[5] = 6;
    p.models[0].mainFrame[0] = 0xAB;
    p.models[1].sName = "part";
    ArchiveWriter ar;
    p.WriteObject(ar);
    const Bytes& b = ar.Bytes();
    // Tag 6+14, seven figures and the count 32, then per model 1 + 24 + 9023.
    ASSERT_EQ(b.size(), 20u + 32u + (1 + 24 + 9023) + (5 + 24 + 9023));
    EXPECT_EQ(b[20], 2); // the model count leads
    ArchiveReader r(b);
    CJobProperties back;
    ASSERT_TRUE(back.ReadObject(r)) << r.Error();
    ASSERT_EQ(back.models.size(), 2u);
    EXPECT_EQ(back.models[0].sName, "");
    EXPECT_EQ(back.models[0].mainFrame[0], 0xAB);
    // Not set above: the value comes from the model's defaults and must outlast the round trip
    // beside the changed first byte.
    EXPECT_EQ(back.models[0].mainFrame[6058], 255);
    EXPECT_EQ(back.models[0].aiValues[5], 6);
    EXPECT_EQ(back.models[1].sName, "part");
    EXPECT_EQ(back.f7, -2.0f);

    // A count far beyond the bytes is refused before anything is made.
    Bytes hostile(b.begin(), b.begin() + 52);
    // The copy ends after 52 bytes, 20 of tag and 32 of figures, just where the first model would
    // start. The count becomes 0x7FFFFFFF with nothing behind it.
    hostile[20] = 0xFF;
    hostile[21] = 0xFF;
    hostile[22] = 0xFF;
    hostile[23] = 0x7F;
    ArchiveReader h(hostile);
    CJobProperties none;
    EXPECT_FALSE(none.ReadObject(h));
    // The reason must name the models, which shows that the count was refused and not some later
    // read.
    EXPECT_NE(h.Error().find("models"), std::string::npos) << h.Error();
}

// The first list has names and the second has none, so the bytes show both the full tag of the
// list class and the short one for a class already known.
TEST(JobRecord, BuildOptionsStoreTheTwoListsTheTwoNumbersAndOneByte) {
    CBuildOptions o;
    o.pModelMaterials = std::make_unique<std::vector<std::string>>(
        std::vector<std::string>{"VeroClear", "VeroBlack"});
    o.pSupportMaterials = std::make_unique<std::vector<std::string>>();
    o.n1 = -1;
    o.n2 = 2;
    o.b1 = 7;
    o.bLast = 1; // not stored
    ArchiveWriter ar;
    o.WriteObject(ar);
    // Schema 0 here, where the job classes have 2; 13 is the length of "CBuildOptions".
    Bytes expected{0xFF, 0xFF, 0,   0,   13,  0,   'C', 'B', 'u', 'i',
                   'l',  'd',  'O', 'p', 't', 'i', 'o', 'n', 's'};
    Append(expected, {0xFF, 0xFF, 0, 0, 12, 0});
    for (char c : std::string("CStringArray"))
        expected.push_back(static_cast<uint8_t>(c));
    // The number of names takes 16 bits, unlike the 32-bit count of a job queue.
    Append(expected, {2, 0});
    AppendText(expected, "VeroClear");
    AppendText(expected, "VeroBlack");
    // The options class is number 1, its object 2 and the list class 3. The high bit marks a
    // class, so 0x8003 is stored as 03 80, and the count 0 follows.
    Append(expected, {0x03, 0x80, 0, 0}); // the known class 3, an empty list
    // n1 as -1, n2 as 2, then b1 as the single byte 7.
    Append(expected, {0xFF, 0xFF, 2, 0, 7});
    EXPECT_EQ(ar.Bytes(), expected);

    ArchiveReader r(ar.Bytes());
    CBuildOptions back;
    ASSERT_TRUE(back.ReadObject(r)) << r.Error();
    ASSERT_TRUE(back.pModelMaterials && back.pSupportMaterials);
    EXPECT_EQ(*back.pModelMaterials, *o.pModelMaterials);
    EXPECT_TRUE(back.pSupportMaterials->empty());
    EXPECT_EQ(back.n1, -1);
    EXPECT_EQ(back.b1, 7);
    // Comes back as 255 and not as the 1 set above, since the byte is not in the archive.
    EXPECT_EQ(back.bLast, 255);
    // Nothing may be left over; a field written but not read would show here.
    EXPECT_TRUE(r.AtEnd());
}

// Base of the tests that compare with the Python program. The same jobs are given to both sides,
// once as objects and once as the JSON made by Spec, and the files are exchanged through a
// temporary folder.
class JobRecordOracle : public ::testing::Test {
protected:
    // One shape serves files and images: the file test passes 0 for value, and the image test an
    // empty header.
    std::string Spec(const std::vector<myel>& jobs, const std::string& header, int value) {
        std::string s = "{\"header\":" + jqtest::Json(header) +
                        ",\"value\":" + std::to_string(value) + ",\"jobs\":[";
        for (std::size_t i = 0; i < jobs.size(); ++i)
            s += (i ? "," : "") + jqtest::JobJson(jobs[i]);
        return s + "]}";
    }
    // googletest builds a new fixture for each test, so the tests do not see each other's files.
    TempDir m_Dir;
};

// Four checks in turn: both sides write the same bytes, Python accepts our file, and we load
// theirs job by job. Both directions are needed, as a reader and a writer can share one mistake.
TEST_F(JobRecordOracle, AThousandJobQueueFileMatchesTheOracleBothWays) {
    std::vector<myel> jobs;
    for (int i = 0; i < 1000; ++i)
        jobs.push_back(jqtest::SampleJob(i));
    // The pointers are taken only after the vector is full, because growing would move the jobs
    // and leave them dangling.
    std::vector<const myel*> pointers;
    for (const myel& j : jobs)
        pointers.push_back(&j);
    jqtest::WriteText(m_Dir / "spec.json", Spec(jobs, "Jobs Queue was recovered after failure", 0));
    ASSERT_EQ(SaveQueue((m_Dir / "state.cfg").c_str(), pointers,
                        "Jobs Queue was recovered after failure"),
              1);

    std::string log;
    ASSERT_EQ(jqtest::Oracle(m_Dir,
                             "write-file '" + (m_Dir / "spec.json") + "' '" +
                                 (m_Dir / "theirs.cfg") + "'",
                             log),
              0)
        << log;
    // Equal bytes, not just equal contents: this also covers tags, object numbers and the coding
    // of text lengths.
    EXPECT_EQ(jqtest::ReadBytes(m_Dir / "theirs.cfg"), jqtest::ReadBytes(m_Dir / "state.cfg"));
    EXPECT_EQ(
        jqtest::Oracle(m_Dir,
                       "check-file '" + (m_Dir / "state.cfg") + "' '" + (m_Dir / "spec.json") + "'",
                       log),
        0)
        << log;

    jq::LoadResult loaded = LoadQueue((m_Dir / "theirs.cfg").c_str());
    ASSERT_TRUE(loaded.queue) << loaded.error;
    ASSERT_EQ(loaded.queue->GetCount(), jobs.size());
    std::size_t i = 0;
    for (const auto& got : loaded.queue->Items()) {
        // The copy constructor leaves out the second path, sText3 and the progress, but the file
        // holds them, so they are put back by hand.
        myel want(jobs[i]);
        want.sSecondPath = jobs[i].sSecondPath;
        want.sText3 = jobs[i].sText3;
        want.bProgress = jobs[i].bProgress;
        // The numbers as a load leaves them: the start number in the place of the job number, and
        // 0 for the start.
        want.iJobNumber = jobs[i].iStartNumber;
        want.iStartNumber = 0;
        // Compared as JSON, so a mismatch prints the fields of both jobs with the job's index.
        EXPECT_EQ(jqtest::JobJson(*got), jqtest::JobJson(want)) << i;
        ++i;
    }
}

TEST_F(JobRecordOracle, QueueImageMatchesTheOracleBothWays) {
    // Sample 256 has a text of 256 characters, too long for one length byte, and stands between
    // two others, so a wrong length would also spoil the job after it.
    std::vector<myel> jobs{jqtest::SampleJob(1), jqtest::SampleJob(256), jqtest::SampleJob(3)};
    std::vector<const myel*> pointers{&jobs[0], &jobs[1], &jobs[2]};
    ArchiveWriter ar;
    jq::WriteQueueImage(ar, pointers, 1234);
    jqtest::WriteBytes(m_Dir / "ours.img", ar.Bytes());
    jqtest::WriteText(m_Dir / "spec.json", Spec(jobs, "", 1234));
    std::string log;
    ASSERT_EQ(jqtest::Oracle(m_Dir,
                             "write-image '" + (m_Dir / "spec.json") + "' '" +
                                 (m_Dir / "theirs.img") + "'",
                             log),
              0)
        << log;
    EXPECT_EQ(jqtest::ReadBytes(m_Dir / "theirs.img"), ar.Bytes());
    EXPECT_EQ(
        jqtest::Oracle(m_Dir,
                       "check-image '" + (m_Dir / "ours.img") + "' '" + (m_Dir / "spec.json") + "'",
                       log),
        0)
        << log;

    int32_t value = 0;
    // GetQueueForVX releases ownership, so its result goes straight into a unique_ptr.
    std::unique_ptr<CJobQueue> q(GetQueueForVX(jqtest::ReadBytes(m_Dir / "theirs.img"), &value));
    ASSERT_TRUE(q);
    EXPECT_EQ(value, 1234);
    ASSERT_EQ(q->GetCount(), 3u);
    // Unlike a queue file, an image brings all three numbers back unchanged.
    EXPECT_EQ(q->GetAt(1)->iJobNumber, jobs[1].iJobNumber);
    EXPECT_EQ(q->GetAt(1)->iStartNumber, jobs[1].iStartNumber);
    EXPECT_EQ(q->GetAt(1)->iFirstNumber, jobs[1].iFirstNumber);
    EXPECT_EQ(q->GetAt(1)->sText2.size(), 256u);

    // Starts at -1, so the 0 expected below proves that value is written even though no queue
    // comes back.
    int32_t emptyValue = -1;
    EXPECT_EQ(GetQueueForVX(Bytes(8, 0), &emptyValue), nullptr);
    EXPECT_EQ(emptyValue, 0);
}

// Each row spoils a good file in one place and names a word that the reason must contain, so a
// failure for some other cause does not pass. The offsets rest on the one-letter header "h": the
// tag starts at 2, the class name at 8 and the count at 17.
TEST(JobRecord, DamagedQueueBytesFailWithAReason) {
    const myel job = jqtest::SampleJob(5);
    const Bytes good = jq::QueueFileBytes({&job}, "h");
    const struct {
        const char* name;
        std::function<Bytes()> make;
        const char* reason;
    } rows[] = {
        {"cut in the middle", [&] { return Bytes(good.begin(), good.end() - 5); }, "ends early"},
        {"huge job count",
         [&] {
             Bytes b = good;
             // The bytes 17 to 20 are the count; it becomes 0x0FFFFFFF, about 268 million jobs for
             // a file that holds one.
             b[17] = 0xFF;
             b[18] = 0xFF;
             b[19] = 0xFF;
             b[20] = 0x0F;
             return b;
         },
         "jobs"},
        {"negative job count",
         [&] {
             Bytes b = good;
             // Byte 20 is the highest of the count, so 0x80 sets the sign bit.
             b[20] = 0x80;
             return b;
         },
         "negative"},
        {"wrong schema",
         [&] {
             Bytes b = good;
             // Bytes 4 and 5 are the schema of the list class: 1 instead of 2.
             b[4] = 1;
             return b;
         },
         "schema"},
        {"foreign class",
         [&] {
             Bytes b = good;
             // The first letter of the class name: "XJobQueue" has the right length but is not the
             // class expected.
             b[8] = 'X';
             return b;
         },
         "expected"},
        {"report settings without the library",
         [&] {
             // Put together by hand, since the writer gives only a null tag for this job's
             // settings. First come the header, the list's tag and a count of 1.
             ArchiveWriter ar;
             ar.WriteString("h");
             const char list = 0;
             ar.BeginObject(CJobQueue::RuntimeClass(), &list);
             ar.WriteI32(1);
             Bytes b = ar.TakeBytes();
             Bytes one;
             {
                 // A writer of its own makes the job start with its full class tag, so its bytes
                 // can follow the count directly.
                 ArchiveWriter j;
                 job.WriteObject(j);
                 one = j.TakeBytes();
             }
             // Replace the null report tag (before the two numbers) by an object.
             one.erase(one.end() - 10, one.end() - 8);
             // A tag for "CReportInfo", 11 letters, with schema 0. No body is needed, because the
             // load stops at the tag when no calls are registered.
             Bytes report{0xFF, 0xFF, 0,   0,   11,  0,   'C', 'R', 'e',
                          'p',  'o',  'r', 't', 'I', 'n', 'f', 'o'};
             // The last 8 bytes are the start and first numbers; the tag goes in before them,
             // where the null tag was.
             one.insert(one.end() - 8, report.begin(), report.end());
             b.insert(b.end(), one.begin(), one.end());
             return b;
         },
         "properties library"},
    };
    for (const auto& row : rows) {
        std::string error;
        // The header pointer is null on purpose: callers may leave it out.
        EXPECT_EQ(jq::ParseQueueFile(row.make(), nullptr, &error), nullptr) << row.name;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
    }
}

} // namespace

} // namespace job_record_test
