// Archive format against an independent Python writer and reader, hand-made
// byte images and hostile inputs.
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace archive_test {

namespace {

using platform::archive::ArchiveClass;
using platform::archive::ArchiveReader;
using platform::archive::ArchiveWriter;
using platform::archive::ObjectTag;
using Bytes = std::vector<std::uint8_t>;

// Both names have 11 letters, so a first description takes 17 bytes: tag 2, schema 2, name length
// 2, name 11. The size sum and the byte images below rest on that.
const ArchiveClass kReportClass{"CReportInfo", 0};
const ArchiveClass kRecipientClass{"RepItemData", 0};

// The same text the oracle derives from a length and a seed.
std::string PatternText(std::size_t length, unsigned seed) {
    std::string s(length, ' ');
    // Lower-case ASCII, one byte a character, so the length is also the byte count. With seed 3
    // the first seven are a d g j m p s; then i / 7 adds one and byte 7 is 21 + 1 = 22, a w. A
    // change here must be made in the Python script too, or the two files differ.
    for (std::size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>('a' + (i * seed + i / 7) % 26);
    return s;
}

// A report-settings record laid out as the settings file holds it; the
// library that owns the real record writes the same sequence.
struct Recipient {
    std::string address;
    std::uint32_t events;
};
struct Report {
    std::int32_t emailOn = 0, printerOn = 0, smsOn = 0;
    std::string printer;
    std::int32_t soundOn = 0, soundDevice = 0;
    std::vector<Recipient> email, sms;
};

// Writes one record: object tag, switches, printer, sound fields, then the e-mail and SMS
// recipients, each list behind a 32-bit count. BeginObject returns false for an object written
// before, having put out a reference, and then no body may follow. Objects are told apart by
// address, so the records must stay alive and in place while the writer is in use.
void WriteReport(ArchiveWriter& ar, const Report& r) {
    if (!ar.BeginObject(kReportClass, &r))
        return;
    ar.WriteI32(r.emailOn);
    ar.WriteI32(r.printerOn);
    ar.WriteI32(r.smsOn);
    ar.WriteString(r.printer);
    ar.WriteI32(r.soundOn);
    ar.WriteI32(r.soundDevice);
    for (const auto* list : {&r.email, &r.sms}) {
        ar.WriteI32(static_cast<std::int32_t>(list->size()));
        for (const Recipient& item : *list) {
            if (ar.BeginObject(kRecipientClass, &item)) {
                ar.WriteString(item.address);
                ar.WriteU32(item.events);
            }
        }
    }
}

// Takes the fields in the order WriteReport puts them out and stops at the first read that fails;
// r may then be partly filled, and the reason is in ar.Error(). A null in place of the record is
// refused.
bool ReadReport(ArchiveReader& ar, Report& r) {
    ObjectTag tag;
    if (!ar.ReadObjectOf(kReportClass, tag, false))
        return false;
    if (!ar.ReadI32(r.emailOn) || !ar.ReadI32(r.printerOn) || !ar.ReadI32(r.smsOn) ||
        !ar.ReadString(r.printer) || !ar.ReadI32(r.soundOn) || !ar.ReadI32(r.soundDevice))
        return false;
    for (auto* list : {&r.email, &r.sms}) {
        // The cast below turns a count of -1 into 4294967295, so a negative number meets the same
        // bound as one that is too large. The 7 bytes are tag 2, empty text 1 and events 4.
        std::int32_t count;
        // A recipient takes at least a tag, an empty text and its events.
        if (!ar.ReadI32(count) || !ar.CheckCount(std::uint32_t(count), 7, "recipients"))
            return false;
        list->clear();
        for (std::int32_t i = 0; i < count; ++i) {
            Recipient item;
            if (!ar.ReadObjectOf(kRecipientClass, tag, false) || !ar.ReadString(item.address) ||
                !ar.ReadU32(item.events))
                return false;
            list->push_back(item);
        }
    }
    return true;
}

// Recipients must agree in order as well as in content. The sizes are compared first because the
// loop indexes y by the length of x.
bool SameReport(const Report& a, const Report& b) {
    auto same = [](const std::vector<Recipient>& x, const std::vector<Recipient>& y) {
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].address != y[i].address || x[i].events != y[i].events)
                return false;
        return true;
    };
    return a.emailOn == b.emailOn && a.printerOn == b.printerOn && a.smsOn == b.smsOn &&
           a.printer == b.printer && a.soundOn == b.soundOn && a.soundDevice == b.soundDevice &&
           same(a.email, b.email) && same(a.sms, b.sms);
}

// Escapes the quote and the backslash and passes other bytes through. The texts given here must
// hold no control characters, which JSON does not allow raw in a string.
std::string Json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += static_cast<char>(c);
    }
    return out + "\"";
}

// Builds one record of the oracle's spec. Recipients are pairs of address and events, so two of
// them give [["a",1],["b",2]] and none gives []. The key names must match those the script reads.
// Events are unsigned: 0xFFFFFFFF appears as 4294967295.
std::string ReportJson(const Report& r) {
    auto list = [](const std::vector<Recipient>& items) {
        std::string s = "[";
        for (std::size_t i = 0; i < items.size(); ++i)
            s += (i ? ",[" : "[") + Json(items[i].address) + "," + std::to_string(items[i].events) +
                 "]";
        return s + "]";
    };
    return "{\"email_on\":" + std::to_string(r.emailOn) +
           ",\"printer_on\":" + std::to_string(r.printerOn) +
           ",\"sms_on\":" + std::to_string(r.smsOn) + ",\"printer\":" + Json(r.printer) +
           ",\"sound_on\":" + std::to_string(r.soundOn) +
           ",\"sound_device\":" + std::to_string(r.soundDevice) + ",\"email\":" + list(r.email) +
           ",\"sms\":" + list(r.sms) + "}";
}

// Gives each test a fresh directory for the files it trades with the Python script, and removes it
// afterwards. When mkdtemp fails, the fatal ASSERT keeps the test body from running.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/archivetestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
    }
    void TearDown() override { std::system(("rm -rf '" + m_Dir + "'").c_str()); }

    // Runs the oracle; its exit code, with its output in `log`.
    int Oracle(const std::string& args, std::string& log) {
        const char* src = std::getenv("VARNO_SOURCE_DIR");
        const std::string script =
            std::string(src ? src : VARNO_SOURCE_DIR) + "/platform/tests/archive_oracle.py";
        const std::string logPath = m_Dir + "/oracle.log";
        // args goes through the shell as it stands, so callers quote their own paths. std::system
        // gives a wait status rather than the bare exit code: exit 1 arrives as 256 on Linux, and
        // the tests compare with 0 only.
        const int rc =
            std::system(("python3 '" + script + "' " + args + " >'" + logPath + "' 2>&1").c_str());
        log = ReadFile(logPath);
        return rc;
    }
    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static void WriteFile(const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static Bytes ReadBytes(const std::string& path) {
        const std::string s = ReadFile(path);
        return Bytes(s.begin(), s.end());
    }

    std::string m_Dir;
};

// The script and ArchiveWriter each build an archive from the same spec, and the two must agree
// byte for byte. The script then checks our file and ArchiveReader reads the script's, so a
// mistake shared by our writer and reader would still show.
TEST_F(ArchiveTest, TextsAtEveryLengthFormMatchTheOracleBothWays) {
    // Each length sits on one side of a boundary between the 1, 3 and 7 byte
    // forms (0xFFFE takes the long form: it marks 16-bit texts).
    const struct {
        std::size_t length;
        unsigned seed;
        std::size_t header;
    } rows[] = {{0, 1, 1},     {1, 2, 1},      {254, 3, 1},    {255, 5, 3},
                {65533, 7, 3}, {65534, 11, 7}, {65535, 13, 7}, {70000, 17, 7}};
    std::string spec = "[";
    ArchiveWriter w;
    for (const auto& row : rows) {
        spec += (spec.size() > 1 ? ",[" : "[") + std::to_string(row.length) + "," +
                std::to_string(row.seed) + "]";
        // The rows share one archive, so the header is measured as growth: length 255 adds 3 + 255
        // = 258 bytes, 65534 adds 7 + 65534 = 65541.
        const std::size_t before = w.Size();
        w.WriteString(PatternText(row.length, row.seed));
        EXPECT_EQ(w.Size() - before, row.header + row.length) << row.length;
    }
    spec += "]";
    ASSERT_TRUE(w.Ok());
    WriteFile(Path("spec.json"), spec);
    WriteFile(Path("ours.bin"), w.Bytes());

    std::string log;
    ASSERT_EQ(Oracle("strings-write '" + Path("spec.json") + "' '" + Path("theirs.bin") + "'", log),
              0)
        << log;
    EXPECT_EQ(ReadBytes(Path("theirs.bin")), w.Bytes());
    EXPECT_EQ(Oracle("strings-check '" + Path("ours.bin") + "' '" + Path("spec.json") + "'", log),
              0)
        << log;

    const Bytes theirs = ReadBytes(Path("theirs.bin"));
    ArchiveReader r(theirs);
    for (const auto& row : rows) {
        std::string text;
        ASSERT_TRUE(r.ReadString(text)) << r.Error();
        EXPECT_EQ(text, PatternText(row.length, row.seed)) << row.length;
    }
    EXPECT_TRUE(r.AtEnd());
}

// Three records go into one archive, which is compared with the script's file and read back. Later
// records must refer back to classes described in the first, and the reader's numbering must end
// where the writer's does.
TEST_F(ArchiveTest, ReportSettingsMatchTheOracleAndContinueTheNumbering) {
    Report first;
    first.emailOn = 1;
    first.soundOn = 1;
    first.soundDevice = 1;
    first.printer = PatternText(300, 3); // the 0xFF and 16-bit length form
    first.email = {{"Operator", 0xFFFFFFFFu}};
    first.sms = {{"+49 170 1234567", 4}, {"+49 170 7654321", 0xFFFFF}};
    Report second; // a later record of the same archive: both classes known
    second.printer = "No Default Printer";
    second.sms = {{"night shift", 6}};
    Report empty;

    ArchiveWriter w;
    for (const Report* r : {&first, &second, &empty})
        WriteReport(w, *r);
    ASSERT_TRUE(w.Ok());

    // Numbering: CReportInfo 1, record 2, RepItemData 3, recipients 4-6;
    // the second record is object 7 and refers to both classes by number.
    const Bytes& b = w.Bytes();
    const Bytes head = {0xFF, 0xFF, 0,   0,   11,  0,   'C', 'R', 'e',
                        'p',  'o',  'r', 't', 'I', 'n', 'f', 'o'};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
    // Class and tag 17, three switches 12, printer 3 + 300, sound 8, e-mail count 4, one recipient
    // with class description, 8-letter address and events 30, SMS count 4, then two recipients of
    // 22 bytes, whose class takes only a 2-byte tag: 422 in all. The second record's tag starts at
    // that offset.
    const std::size_t firstSize =
        17 + 12 + 3 + 300 + 8 + 4 + (17 + 1 + 8 + 4) + 4 + 2 * (2 + 1 + 15 + 4);
    ASSERT_GT(b.size(), firstSize + 2);
    EXPECT_EQ(b[firstSize], 0x01); // 0x8001: CReportInfo seen before
    EXPECT_EQ(b[firstSize + 1], 0x80);
    EXPECT_EQ(w.NextNumber(), 10u); // 1-6, the second record 7, its recipient 8, the third 9

    std::string spec =
        "[" + ReportJson(first) + "," + ReportJson(second) + "," + ReportJson(empty) + "]";
    WriteFile(Path("spec.json"), spec);
    WriteFile(Path("ours.cfg"), w.Bytes());
    std::string log;
    ASSERT_EQ(Oracle("rcp-write '" + Path("spec.json") + "' '" + Path("theirs.cfg") + "'", log), 0)
        << log;
    EXPECT_EQ(ReadBytes(Path("theirs.cfg")), w.Bytes());
    EXPECT_EQ(Oracle("rcp-check '" + Path("ours.cfg") + "' '" + Path("spec.json") + "'", log), 0)
        << log;

    const Bytes theirs = ReadBytes(Path("theirs.cfg"));
    ArchiveReader r(theirs);
    for (const Report* expected : {&first, &second, &empty}) {
        Report got;
        ASSERT_TRUE(ReadReport(r, got)) << r.Error();
        EXPECT_TRUE(SameReport(got, *expected));
    }
    EXPECT_TRUE(r.AtEnd());
    // Both stand at 10: reading a new class or object takes a number just as writing it does,
    // while a reference takes none.
    EXPECT_EQ(r.NextNumber(), w.NextNumber());
}

TEST_F(ArchiveTest, OneRecipientClassDescriptionThenTag8003) {
    // One e-mail and two SMS recipients: the class description once, before
    // the e-mail recipient, and 0x8003 before each SMS recipient.
    Report r;
    r.email = {{"a", 1}};
    r.sms = {{"b", 2}, {"c", 4}};
    ArchiveWriter w;
    WriteReport(w, r);
    // The tag 0x8003 is 0x8000 plus the class number: CReportInfo took 1 and the report 2, so
    // RepItemData is 3. Numbers go low byte first, which puts 0x03 ahead of 0x80.
    const Bytes expected = {
        0xFF, 0xFF, 0, 0,   11, 0, 'C', 'R', 'e', 'p', 'o', 'r', 't', 'I', 'n', 'f', 'o', // class
        0,    0,    0, 0,   0,  0, 0,   0,   0,   0,   0,   0, // three switches
        0,                                                     // printer name
        0,    0,    0, 0,   0,  0, 0,   0,                     // sound
        1,    0,    0, 0,                                      // e-mail count
        0xFF, 0xFF, 0, 0,   11, 0, 'R', 'e', 'p', 'I', 't', 'e', 'm', 'D', 'a', 't', 'a', // class
        1,    'a',  1, 0,   0,  0,         // recipient
        2,    0,    0, 0,                  // SMS count
        0x03, 0x80, 1, 'b', 2,  0, 0,   0, // recipient
        0x03, 0x80, 1, 'c', 4,  0, 0,   0};
    EXPECT_EQ(w.Bytes(), expected);
}

TEST(ArchiveFormat, NumbersCountsAndTagsAreLittleEndianWithTheirEscapes) {
    ArchiveWriter w;
    w.WriteI16(-2);
    w.WriteI32(-2);
    w.WriteF32(1.5f);
    w.WriteF64(-0.25);
    w.WriteI64(0x0102030405060708LL);
    w.WriteCount(0xFFFE);
    w.WriteCount(0xFFFF);
    w.WriteStringArray({"x", ""});
    w.WriteNullObject();
    // obj serves only as an address. The null before it took no number, so class A is 1 and the
    // object 2; the second call writes just 02 00, and the null pointer a zero tag.
    const int obj = 0;
    EXPECT_TRUE(w.BeginObject({"A", 3}, &obj));
    EXPECT_FALSE(w.BeginObject({"A", 3}, &obj)); // written before: a reference
    EXPECT_FALSE(w.BeginObject({"A", 3}, nullptr));
    // In order: -2 in 2 and in 4 bytes, 1.5f, -0.25, the 64-bit number, count 0xFFFE in 2 bytes,
    // count 0xFFFF as the escape FF FF and 32 bits, two texts, a null, the new object, the
    // reference, a null.
    const Bytes expected = {0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0, 0,   0,
                            0,    0,    0,    0xD0, 0xBF, 8,    7,    6,    5,    4,    3, 2,   1,
                            0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    2,    0,    1, 'x', 0,
                            0,    0,    0xFF, 0xFF, 3,    0,    1,    0,    'A',  2,    0, 0,   0};
    EXPECT_EQ(w.Bytes(), expected);

    ArchiveReader r(expected);
    std::int16_t s16;
    std::int32_t s32;
    float f;
    double d;
    std::int64_t s64;
    std::vector<std::string> texts;
    ASSERT_TRUE(r.ReadI16(s16) && r.ReadI32(s32) && r.ReadF32(f) && r.ReadF64(d) && r.ReadI64(s64));
    EXPECT_EQ(s16, -2);
    EXPECT_EQ(s32, -2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(s64, 0x0102030405060708LL);
    // The counts announce more elements than the bytes left: refused there,
    // read in CountsAreBoundedByTheBytesLeft.
    std::uint16_t w16;
    std::uint32_t w32;
    ASSERT_TRUE(r.ReadU16(w16) && r.ReadU16(w16) && r.ReadU32(w32));
    EXPECT_EQ(w32, 0xFFFFu);
    ASSERT_TRUE(r.ReadStringArray(texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"x", ""}));
    ObjectTag tag;
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::Null);
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::New);
    EXPECT_EQ(tag.className, "A");
    EXPECT_EQ(tag.schema, 3);
    EXPECT_EQ(tag.number, 2u);
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::Earlier);
    EXPECT_EQ(tag.number, 2u);
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::Null);
    EXPECT_TRUE(r.AtEnd());
}

// Rows sit on either side of the limit: 0xFFFF elements of 2 bytes need 0x1FFFE bytes, and one
// byte fewer is refused. A count of zero fits with nothing left. The zero padding stands for the
// elements, which are not read.
TEST(ArchiveFormat, CountsAreBoundedByTheBytesLeft) {
    const struct {
        std::uint32_t count;
        std::size_t each;
        std::size_t padding;
        bool ok;
    } rows[] = {{0xFFFE, 1, 0xFFFE, true},   {0xFFFE, 1, 0xFFFD, false},
                {0xFFFF, 2, 0x1FFFE, true},  {0xFFFF, 2, 0x1FFFD, false},
                {0x10000, 1, 0x10000, true}, {0, 9, 0, true}};
    for (const auto& row : rows) {
        ArchiveWriter w;
        w.WriteCount(row.count);
        EXPECT_EQ(w.Size(), row.count < 0xFFFF ? 2u : 6u);
        w.WriteRaw(std::vector<std::uint8_t>(row.padding).data(), row.padding);
        ArchiveReader r(w.Bytes());
        std::uint32_t count = 0;
        EXPECT_EQ(r.ReadCount(count, row.each), row.ok) << row.count << " " << row.padding;
        if (row.ok)
            EXPECT_EQ(count, row.count);
        else
            EXPECT_NE(r.Error().find("cannot fit"), std::string::npos) << r.Error();
    }
}

TEST(ArchiveFormat, BigNumbersUseTheLongTags) {
    // Past 0x7FFE numbers, class and object tags take 0x7FFF and 32 bits.
    ArchiveWriter w;
    // Sized once and never grown, so each element keeps its own address and counts as a separate
    // object. Class Many takes 1 and the objects 2 to 0x8001, which carries the numbering past the
    // 0x7FFE limit.
    std::vector<int> objects(0x8000);
    for (int& o : objects)
        w.BeginObject({"Many", 0}, &o);
    const std::size_t before = w.Size();
    w.BeginObject({"Many", 0}, &objects[0]); // object 2: short reference
    w.WriteClass({"Many", 0});               // class 1: short reference
    // Class Late becomes 0x8002, late 0x8003 and later 0x8004, so references to them no longer fit
    // the short form.
    int late = 0, later = 0;
    w.BeginObject({"Late", 1}, &late);  // a new class past 0x7FFF, then the object
    w.BeginObject({"Late", 1}, &later); // a class reference in the long form
    w.BeginObject({"Late", 1}, &late);  // an object reference in the long form
    ArchiveReader r(w.Bytes());
    ObjectTag tag;
    for (std::size_t i = 0; i < objects.size(); ++i)
        ASSERT_TRUE(r.ReadObjectTag(tag)) << r.Error();
    EXPECT_EQ(r.Offset(), before);
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::Earlier);
    ASSERT_TRUE(r.ReadClassOf({"Many", 0})) << r.Error();
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.className, "Late");
    const std::uint32_t lateNumber = tag.number;
    EXPECT_GT(lateNumber, 0x7FFFu);
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::New);
    EXPECT_EQ(tag.className, "Late");
    ASSERT_TRUE(r.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::Earlier);
    EXPECT_EQ(tag.number, lateNumber);
    EXPECT_TRUE(r.AtEnd());
    // The last thing written is the reference to late: 0x7FFF, then 0x8003 in 32 bits, thus FF 7F
    // 03 80 00 00.
    const Bytes tail(w.Bytes().end() - 6, w.Bytes().end());
    EXPECT_EQ(tail, (Bytes{0xFF, 0x7F, std::uint8_t(lateNumber), std::uint8_t(lateNumber >> 8),
                           std::uint8_t(lateNumber >> 16), 0}));
}

TEST(ArchiveFormat, SixteenBitTextsReadAsUtf8) {
    // After FF the mark 0xFFFE announces 16-bit units, and the length that follows counts units,
    // not characters or bytes. The second text has length 2, in the form FF 02 00, for one
    // character: the surrogates D83D and DE00 join to 0x10000 + 0xF400 + 0x200 = 0x1F600.
    const Bytes bytes = {0xFF, 0xFE, 0xFF, 3,    'A', 0, 0xE9, 0,    0xAC, 0x20,  // "Aé€"
                         0xFF, 0xFE, 0xFF, 0xFF, 2,   0, 0x3D, 0xD8, 0x00, 0xDE}; // U+1F600
    ArchiveReader r(bytes);
    std::string a, b;
    ASSERT_TRUE(r.ReadString(a) && r.ReadString(b)) << r.Error();
    EXPECT_EQ(a, "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(b, "\xF0\x9F\x98\x80");
}

TEST(ArchiveFormat, HostileInputsFailWithAReasonAndAllocateNothing) {
    // Each row gives a piece of text its message must hold. Some of them traced: the first length
    // is 0xFFFFFFFE, the largest before the 64-bit escape; FF 00 01 asks for 256 bytes with 2
    // left; the wide text needs 6 bytes and has 4; E8 03 asks for a class name of 1000 letters.
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } rows[] = {
        {"text of 4 GiB announced", {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'x'}, "longer"},
        {"64-bit text length",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0x10},
         "longer"},
        {"64-bit text length cut", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0}, "ends early"},
        {"16-bit text past the end", {0xFF, 0x00, 0x01, 'a', 'b'}, "longer"},
        {"wide text past the end", {0xFF, 0xFE, 0xFF, 3, 'a', 0, 'b', 0}, "longer"},
        {"count past the end", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "cannot fit"},
        {"class name too long", {0xFF, 0xFF, 0, 0, 0xE8, 0x03, 'x'}, "class name"},
        {"empty class name", {0xFF, 0xFF, 0, 0, 0, 0}, "class name"},
        {"unknown class number", {0x05, 0x80}, "class 5"},
        {"object before any", {0x01, 0x00}, "object 1"},
        {"class used as an object", {0xFF, 0xFF, 0, 0, 1, 0, 'A', 0x01, 0x00}, "object 1"},
        {"long tag past the end", {0xFF, 0x7F, 0x01}, "ends early"},
        {"wrong class", {0xFF, 0xFF, 0, 0, 1, 0, 'A'}, "expected"},
        {"wrong schema",
         {0xFF, 0xFF, 1, 0, 11, 0, 'C', 'R', 'e', 'p', 'o', 'r', 't', 'I', 'n', 'f', 'o'},
         "schema"},
        {"empty input", {}, "ends early"},
    };
    for (const auto& row : rows) {
        ArchiveReader r(row.bytes);
        std::string text;
        std::uint32_t count;
        ObjectTag tag;
        bool ok;
        // The row's name picks the reading call: "text", "count" and "class used" are looked for
        // in that order, and the rest go to ReadObjectOf. A new row must be named with this in
        // mind. "class used" reads two tags, the first to give class A the number 1.
        if (std::string(row.name).find("text") != std::string::npos)
            ok = r.ReadString(text);
        else if (std::string(row.name).find("count") != std::string::npos)
            ok = r.ReadCount(count, 1);
        else if (std::string(row.name).find("class used") != std::string::npos)
            ok = r.ReadObjectTag(tag) && r.ReadObjectTag(tag);
        else
            ok = r.ReadObjectOf(kReportClass, tag, false);
        EXPECT_FALSE(ok) << row.name;
        EXPECT_NE(r.Error().find(row.reason), std::string::npos) << row.name << ": " << r.Error();
        // Once failed, every later read fails too.
        std::uint8_t b;
        EXPECT_FALSE(r.ReadU8(b)) << row.name;
    }
}

// Cuts the 92-byte record at each length from 0 to 91. No cut may pass, because the last field
// read is the final recipient's events, which end on the last byte.
TEST(ArchiveFormat, EveryTruncationOfARecordFailsCleanly) {
    Report r;
    r.printer = "Office";
    r.email = {{"a", 1}, {"bb", 2}};
    r.sms = {{"c", 4}};
    ArchiveWriter w;
    WriteReport(w, r);
    const Bytes& full = w.Bytes();
    for (std::size_t n = 0; n < full.size(); ++n) {
        ArchiveReader reader(std::span(full.data(), n));
        Report got;
        EXPECT_FALSE(ReadReport(reader, got)) << n;
        EXPECT_FALSE(reader.Error().empty()) << n;
    }
    ArchiveReader reader(full);
    Report got;
    EXPECT_TRUE(ReadReport(reader, got)) << reader.Error();
    EXPECT_TRUE(SameReport(got, r));
}

TEST(ArchiveFormat, ReadObjectOfRefusesASecondReferenceAndAcceptsNullWhenAsked) {
    ArchiveWriter w;
    Report r;
    WriteReport(w, r);
    WriteReport(w, r); // the same record again: a reference
    w.WriteNullObject();
    ArchiveReader reader(w.Bytes());
    Report got;
    ASSERT_TRUE(ReadReport(reader, got));
    ObjectTag tag;
    // Null is allowed here by the third argument, yet the reference to the first record is still
    // refused: it carries no body to read the fields from.
    EXPECT_FALSE(reader.ReadObjectOf(kReportClass, tag, true));
    EXPECT_NE(reader.Error().find("second reference"), std::string::npos) << reader.Error();

    // A reader that has failed refuses later reads as well, so the null cases need an archive of
    // their own.
    ArchiveWriter nulls;
    nulls.WriteNullObject();
    nulls.WriteNullObject();
    ArchiveReader n(nulls.Bytes());
    EXPECT_TRUE(n.ReadObjectOf(kReportClass, tag, true));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::Null);
    EXPECT_FALSE(n.ReadObjectOf(kReportClass, tag, false));
}

} // namespace

} // namespace archive_test
