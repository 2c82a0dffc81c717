/*
 * Checks reading and editing of INI files, mostly on real files in a temporary folder that each
 * test gets for itself. A test writes the exact bytes of machine.ini, calls the profile functions
 * with its path, and compares the returned values or the bytes now in the file. SetValue and
 * RemoveValue are tried on text in memory instead. The last tests look at two processes writing at
 * once and at files near the size limit.
 */
#include "platform/Profile.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace profile_test {

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/profiletestXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        // Only the folder exists at this point. A test that does not call Write starts without the
        // file.
        m_Path = m_Dir + "/machine.ini";
    }
    void TearDown() override { std::system(("rm -rf " + m_Dir).c_str()); }
    // Binary mode keeps the line ends as given, and the temporary stream is closed before the next
    // statement reads the file.
    void Write(const std::string& text) { std::ofstream(m_Path, std::ios::binary) << text; }
    std::string Read() {
        std::ifstream in(m_Path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_Dir, m_Path;
};

TEST_F(ProfileTest, ReadsCaseInsensitiveTrimmedAndCrLfTolerant) {
    Write("; comment\r\n[VxTray]\r\n  MaxX = 310.5 \r\nmaxy=280\r\n[Other]\r\nMaxX=1\r\n"
          "[vxtray]\r\nMaxZ=7\r\n");
    struct Row {
        const char* section;
        const char* key;
        const char* expected;
    } rows[] = {
        {"VxTray", "MaxX", "310.5"},    {"vxtray", "MAXY", "280"}, {"Other", "maxx", "1"},
        {"VxTray", "MaxZ", "default"}, // only the first matching section counts
        {"Missing", "MaxX", "default"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::profile::GetString(m_Path, row.section, row.key, "default"),
                  row.expected)
            << row.section << "/" << row.key;
    // A missing file gives the default, just as a missing key does.
    EXPECT_EQ(platform::profile::GetString(m_Dir + "/none.ini", "a", "b", "d"), "d");
}

TEST_F(ProfileTest, WritesInPlaceKeepingOtherLines) {
    Write("[A]\r\nx=1\r\n\r\n[VxMaterials]\r\nRed=1,2,3\r\n\r\n[B]\r\ny=2\r\n");
    // Section and key are matched without regard to case, but the line takes over the caller's
    // spelling, so Red becomes RED while the section header stays as it was.
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "vxmaterials", "RED", "9,9,9"));
    // A new key goes right after the section's last entry, ahead of the blank line that sets off
    // [B].
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "VxMaterials", "Blue", "0,0,255"));
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "New", "k", "v"));
    EXPECT_EQ(Read(), "[A]\r\nx=1\r\n\r\n[VxMaterials]\r\nRED=9,9,9\r\nBlue=0,0,255\r\n\r\n"
                      "[B]\r\ny=2\r\n\r\n[New]\r\nk=v\r\n");
}

TEST_F(ProfileTest, WriteMakesTheFileAndFailsWithoutItsFolder) {
    ASSERT_TRUE(platform::profile::WriteString(m_Path, "S", "k", "v"));
    // With no existing text to follow, lines end in a plain line feed, and no blank line comes
    // before the first section.
    EXPECT_EQ(Read(), "[S]\nk=v\n");
    EXPECT_FALSE(platform::profile::WriteString(m_Dir + "/no/such/x.ini", "S", "k", "v"));
}

TEST_F(ProfileTest, StringsAreCutToTheCallersBufferLessOne) {
    Write("[General]\nCMT Key=Plomer Kastrudin and a much longer tail of text\n"
          "[Machine Settings]\nPlatform Type=0123456789ABC\nQuoted = \"a b\" \n");
    // The size counts a terminator that is not returned: 10 leaves the nine characters 012345678,
    // and 1 leaves none. Size 0 means no cut. Quotes around a value are removed along with the
    // blanks outside them.
    struct Row {
        const char* section;
        const char* key;
        std::size_t size;
        const char* expected;
    } rows[] = {
        {"General", "CMT Key", 30, "Plomer Kastrudin and a much l"},
        {"Machine Settings", "Platform Type", 10, "012345678"},
        {"Machine Settings", "Platform Type", 0, "0123456789ABC"},
        {"Machine Settings", "Missing", 3, "de"}, // the default is cut too
        {"Machine Settings", "Quoted", 0, "a b"},
        {"Machine Settings", "Platform Type", 1, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(platform::profile::GetString(m_Path, r.section, r.key, "default", r.size),
                  r.expected)
            << r.key << "/" << r.size;
}

TEST_F(ProfileTest, IntegersReadAsTheIniIntegerReaderReadsThem) {
    Write("[S]\nplain=42\nneg=-1\nplus=+7\nlead=12abc\ntext=abc\nempty=\nspaces=  9  \n"
          "big=99999999999\nsmall=-99999999999\nhex=0x10\nSUPPORT_EVAP_FACTOR =3\n");
    // Reading stops at the first character that does not fit, so 12abc gives 12, 0x10 gives 0 and
    // abc gives 0. The default 55 stands in for a missing key or an empty value only. Numbers out
    // of range are held at the nearest limit.
    struct Row {
        const char* key;
        int32_t expected;
    } rows[] = {
        {"plain", 42},
        {"neg", -1},
        {"plus", 7},
        {"lead", 12},
        {"text", 0},
        {"empty", 55},
        {"spaces", 9},
        {"big", INT32_MAX},
        {"small", INT32_MIN},
        {"hex", 0},
        {"missing", 55},
        {"SUPPORT_EVAP_FACTOR ", 3}, // blanks around keys are trimmed on both sides
    };
    for (const Row& r : rows)
        EXPECT_EQ(platform::profile::GetInt(m_Path, "s", r.key, 55), r.expected) << r.key;
    // A stored -1 turned into an unsigned number is the largest 32-bit value.
    EXPECT_EQ(uint32_t(platform::profile::GetInt(m_Path, "S", "neg", 0)), 4294967295u);
}

TEST_F(ProfileTest, KeyListsSectionsAndEmptiness) {
    // The last line has no equals sign, so its section counts as having no entries. Keys come back
    // in file order and in the file's spelling, without the comment line.
    Write("[A]\r\nx=1\r\n; note\r\nY = 2\r\n[Empty]\r\n\r\n[Blank Lines Only]\r\nnot an entry\r\n");
    EXPECT_EQ(platform::profile::GetKeys(m_Path, "a"), (std::vector<std::string>{"x", "Y"}));
    EXPECT_TRUE(platform::profile::SectionHasEntries(m_Path, "A"));
    EXPECT_FALSE(platform::profile::SectionHasEntries(m_Path, "Empty"));
    EXPECT_FALSE(platform::profile::SectionHasEntries(m_Path, "Blank Lines Only"));
    EXPECT_FALSE(platform::profile::SectionHasEntries(m_Path, "Missing"));
}

TEST_F(ProfileTest, WholeSectionReadsNulSeparatedAndCutsToSizeLessTwo) {
    Write("[LUT]\nFeature Extent Offset X 0.1 = 0.05\nb=22\n");
    char buffer[64];
    // The filler makes sure that the zero bytes found later were written by GetSection.
    std::memset(buffer, 'x', sizeof(buffer));
    const std::size_t n = platform::profile::GetSection(m_Path, "lut", buffer, sizeof(buffer));
    // The length is given because the text holds zero bytes. The entries take 32 and 4 characters
    // plus a zero each, which makes the 38 returned; the 39th byte is the zero that closes the
    // list.
    const std::string expected("Feature Extent Offset X 0.1=0.05\0b=22\0\0", 39);
    EXPECT_EQ(n, 38u);
    EXPECT_EQ(std::string(buffer, 39), expected);
    char small[12];
    // Of 12 bytes, two are kept for the closing zeros, which leaves 10 characters of the first
    // entry.
    EXPECT_EQ(platform::profile::GetSection(m_Path, "LUT", small, sizeof(small)), 10u);
    EXPECT_EQ(small[10], 0);
    EXPECT_EQ(small[11], 0);
    EXPECT_EQ(std::string(small, 10), "Feature Ex");
    EXPECT_EQ(platform::profile::GetSection(m_Path, "none", buffer, sizeof(buffer)), 0u);
}

TEST_F(ProfileTest, NumbersReadInTheCLocaleWhateverTheProcessLocale) {
    Write("[S]\nx=0.5\n");
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_FAIL() << "the de_DE.UTF-8 locale is missing (scripts/setup makes it)";
    EXPECT_EQ(std::strtod("0,5", nullptr), 0.5); // the process locale is really German
    // Under the German locale strtod would stop at the point and give 0. The value 0.5 is exact in
    // binary, so comparing for equality is sound.
    EXPECT_EQ(platform::profile::ParseDouble(platform::profile::GetString(m_Path, "S", "x")), 0.5);
    std::setlocale(LC_ALL, before.c_str());
}

TEST_F(ProfileTest, EditsKeepLineEndsAndAddToTheFirstSection) {
    // An edit follows the line ends already in the text. A last line without an end gets one
    // before an entry is added, and an empty value leaves the key with its equals sign.
    struct Row {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } rows[] = {
        {"replace", "[A]\nk=1\nz=2\n", "a", "K", "5", "[A]\nK=5\nz=2\n"},
        {"add after last entry", "[A]\nk=1\n\n[B]\n", "A", "n", "2", "[A]\nk=1\nn=2\n\n[B]\n"},
        {"no final line end", "[A]\nk=1", "A", "n", "2", "[A]\nk=1\nn=2\n"},
        {"new section", "[A]\nk=1\n", "B", "n", "2", "[A]\nk=1\n\n[B]\nn=2\n"},
        {"crlf", "[A]\r\nk=1\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
        {"empty text", "", "A", "k", "v", "[A]\nk=v\n"},
    };
    for (const Row& r : rows) {
        std::string text = r.before;
        platform::profile::SetValue(text, r.section, r.key, r.value);
        EXPECT_EQ(text, r.after) << r.name;
    }
    std::string text = "[A]\nk=1\nz=2\n";
    platform::profile::RemoveValue(text, "a", "K");
    EXPECT_EQ(text, "[A]\nz=2\n");
}

// Each child process adds its own keys one write at a time; without the folder
// lock two writers read the same old text and one's key is lost.
TEST_F(ProfileTest, ConcurrentWritersInTwoProcessesLoseNoKey) {
    constexpr int kKeys = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i) {
                // The process number in the key keeps the two sets apart, from p0_0 to p0_59 and
                // from p1_0 to p1_59, so the full count is 120.
                std::string key = "p";
                key.append(std::to_string(c)).append("_").append(std::to_string(i));
                ok &= platform::profile::WriteString(m_Path, "Keys", key, std::to_string(i));
            }
            // The child must leave here, or it would go on with the test and remove the shared
            // folder in TearDown.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(platform::profile::GetKeys(m_Path, "Keys").size(), std::size_t(2 * kKeys));
}

// A file beyond the size limit reads as missing, and a large file of blank
// lines costs memory in proportion to its bytes, not a copy per line.
TEST_F(ProfileTest, OversizedAndBlankLineFilesStayInProportion) {
    {
        std::ofstream out(m_Path, std::ios::binary);
        // The section and its entry take 8 bytes, so the file is 8 bytes over the limit. The inner
        // block closes the stream before the file is read.
        out << "[S]\nk=1\n" << std::string(platform::profile::kMaxFileSize, '\n');
    }
    EXPECT_EQ(platform::profile::GetString(m_Path, "S", "k", "d"), "d");
    EXPECT_FALSE(platform::profile::WriteString(m_Path, "S", "k", "2"));
    {
        std::ofstream out(m_Path, std::ios::binary);
        // This file ends 8 bytes below the limit, and its entry comes last, so the reader has to
        // get past the blank lines first.
        out << std::string(platform::profile::kMaxFileSize - 16, '\n') << "[S]\nk=1\n";
    }
    // ru_maxrss is the peak so far and does not fall, so the difference is how far the read raised
    // it.
    struct rusage before {
    }, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(platform::profile::GetString(m_Path, "S", "k", "d"), "1");
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in kilobytes; a few copies of 8 MB at most.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

} // namespace

} // namespace profile_test
