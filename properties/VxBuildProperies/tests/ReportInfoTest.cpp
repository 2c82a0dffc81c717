/*
 * Checks how the report settings travel between the process and Config/rcp.cfg. A Python script
 * builds reference bytes, App() loads them, GetReportInfo() exposes the record, and
 * SaveRepParams() has to reproduce the file exactly. Further tests feed missing or damaged files,
 * block a save, and nest the record inside a larger archive. The loaded record is shared by the
 * whole process, so the tests that use it call ResetForTests() before App().
 */
#include "ConfigFixture.h"

#include "VxBuildProperies/ReportInfo.h"

#include "platform/Prompt.h"

#include <cstdio>
#include <string>
#include <vector>

namespace report_info_test {

namespace {

// "rcp.cfg" written straight from the file layout, by a program that shares
// none of our code.
const char* const kPythonReportWriter = R"(import struct, sys
def text(t):
    n = len(t)
    if n < 255:
        return bytes([n]) + t
    if n < 0xFFFE:
        return b'\xff' + struct.pack('<H', n) + t
    return b'\xff' + struct.pack('<H', 0xFFFF) + struct.pack('<I', n) + t
path, printer_len = sys.argv[1], int(sys.argv[2])
emails = [(b'Alice Adams', 0xFFFFFFFF)]
sms = [(b'+49 170 555', 5), (b'+44 7700 900', 2)]
out = b'\xff\xff' + struct.pack('<HH', 0, 11) + b'CReportInfo'
out += struct.pack('<iii', 1, 0, 1) + text(b'P' * printer_len) + struct.pack('<ii', 1, 0)
first = True
for items in (emails, sms):
    out += struct.pack('<I', len(items))
    for address, events in items:
        if first:
            out += b'\xff\xff' + struct.pack('<HH', 0, 11) + b'RepItemData'
            first = False
        else:
            out += struct.pack('<H', 0x8003)
        out += text(address) + struct.pack('<I', events)
open(path, 'wb').write(out)
)";

class ReportInfoTest : public ConfigFixture {
protected:
    // Overwrites rcp.cfg with a record whose printer name is printerLength times the letter P, and
    // returns the file's bytes for comparing or cutting. A non-zero exit of python3 fails the test
    // but does not stop it.
    std::string PythonReport(std::size_t printerLength) {
        const std::string script = (m_Root / "rcp.py").string();
        std::ofstream(script) << kPythonReportWriter;
        const std::string out = (m_Data / "Config/rcp.cfg").string();
        EXPECT_EQ(
            std::system(
                ("python3 " + script + " " + out + " " + std::to_string(printerLength)).c_str()),
            0);
        return Read("Config/rcp.cfg");
    }
};

TEST_F(ReportInfoTest, FileOfAnIndependentWriterReadsAndIsWrittenBackByteForByte) {
    // The lengths sit on both sides of each change of the length prefix: up to 254 it is one byte,
    // 255 to 65533 take FF and two bytes, and from 65534 on it is FF FF FF and four bytes.
    for (std::size_t length : {0, 254, 255, 65533, 65534, 65535, 70000}) {
        CVxBuildProperiesApp::ResetForTests();
        const std::string python = PythonReport(length);
        App();
        const CReportInfo* info = GetReportInfo();
        EXPECT_EQ(info->PrinterName, std::string(length, 'P')) << length;
        EXPECT_EQ(info->SendByEmail, 1);
        EXPECT_EQ(info->SendToPrinter, 0);
        EXPECT_EQ(info->DoSoundAlert, 1);
        ASSERT_EQ(info->EmailRecipients.size(), 1u);
        EXPECT_EQ(info->EmailRecipients[0].Events, 0xFFFFFFFFu);
        ASSERT_EQ(info->SmsRecipients.size(), 2u);
        EXPECT_EQ(info->SmsRecipients[1].Address, "+44 7700 900");
        EXPECT_EQ(info->SmsRecipients[0].Events, 5u);
        // If the file stayed, a save that wrote nothing would leave Python's bytes in place and
        // the comparison below would still pass.
        std::filesystem::remove(m_Data / "Config/rcp.cfg");
        SaveRepParams();
        EXPECT_TRUE(Read("Config/rcp.cfg") == python) << "printer name of " << length;
    }
}

TEST_F(ReportInfoTest, MissingOrDamagedFileGivesTheDefaults) {
    const std::string good = PythonReport(3);
    // The header takes 17 bytes: FF FF, a two-byte zero, a two-byte length and the 11 letters of
    // CReportInfo. CStringList has 11 letters too, so only the name differs. With a printer name
    // of 3 letters the e-mail count starts at 17 + 12 + 4 + 8 = 41, where the last row puts
    // 0x7FFFFFFF.
    struct Row {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"missing", ""},
        {"cut short", good.substr(0, good.size() - 3)},
        {"another class", std::string("\xff\xff\0\0\x0b\0CStringList", 17) + good.substr(17)},
        {"huge recipient count",
         good.substr(0, 17 + 12 + 4 + 8) + std::string("\xff\xff\xff\x7f", 4)},
    };
    for (const Row& r : rows) {
        CVxBuildProperiesApp::ResetForTests();
        if (r.bytes.empty())
            std::filesystem::remove(m_Data / "Config/rcp.cfg");
        else
            Write("Config/rcp.cfg", r.bytes);
        // The defaults are taken from this ini file, which is how SendToSms becomes 1 below.
        Write("Config/varno.ini", "[Reports]\nSend to SMS=1\n");
        App();
        const CReportInfo* info = GetReportInfo();
        EXPECT_EQ(info->SendToSms, 1) << r.name;
        // The good file holds 1 here, so 0 shows that fields read ahead of the damage are dropped
        // as well.
        EXPECT_EQ(info->SendByEmail, 0) << r.name;
        EXPECT_EQ(info->DoSoundAlert, 1) << r.name;
        EXPECT_EQ(info->SoundDevice, CheckSoundCard() ? 0 : 1) << r.name;
        EXPECT_TRUE(info->EmailRecipients.empty()) << r.name;
    }
}

// Settings the operator confirmed but that cannot be stored are reported, not
// lost silently; the process keeps them.
TEST_F(ReportInfoTest, AFailedSaveIsReportedAndTheRecordIsKept) {
    CVxBuildProperiesApp::ResetForTests();
    App();
    const std::filesystem::path file = m_Data / "Config/rcp.cfg";
    std::filesystem::remove(file);
    // A directory that is not empty can neither be opened for writing nor replaced by a file, so
    // the save has to fail.
    std::filesystem::create_directories(file / "in the way");
    GetReportInfo()->PrinterName = "Hall";
    GetReportInfo()->EmailRecipients = {RepItemData("Alice Adams", 4)};
    std::vector<std::string> shown;
    platform::prompt::SetMessageHandler([&](const std::string& text) { shown.push_back(text); });
    SaveRepParams();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("could not be saved"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(file.string()), std::string::npos) << shown[0];
    EXPECT_EQ(GetReportInfo()->PrinterName, "Hall");
    ASSERT_EQ(GetReportInfo()->EmailRecipients.size(), 1u);

    // Once the way is clear the same settings are stored without a word.
    std::filesystem::remove_all(file);
    SaveRepParams();
    platform::prompt::SetMessageHandler({});
    EXPECT_EQ(shown.size(), 1u);
    // Emptied first, so that "Hall" can only come back from the file.
    GetReportInfo()->PrinterName.clear();
    LoadRepParams();
    EXPECT_EQ(GetReportInfo()->PrinterName, "Hall");
    ASSERT_EQ(GetReportInfo()->EmailRecipients.size(), 1u);
    EXPECT_EQ(GetReportInfo()->EmailRecipients[0].Events, 4u);
}

// A record stored inside another archive continues that archive's numbering.
TEST_F(ReportInfoTest, SerializeContinuesTheArchivesNumbering) {
    CReportInfo info;
    info.EmailRecipients = {RepItemData("a"), RepItemData("b", 2)};
    info.PrinterName = "Office";
    platform::archive::ArchiveWriter writer;
    writer.BeginObject({"CStringArray", 0}, &writer); // numbers 1 and 2 taken
    writer.WriteStringArray({"x"});
    // After the array's 1 and 2, the record's class and object take 3 and 4, and the first
    // recipient's take 5 and 6. The second recipient refers back to class 5 as 0x8005, low byte
    // first.
    CReportInfo* stored = &info;
    SerializeReportInfo(&stored, writer);
    const std::vector<uint8_t>& bytes = writer.Bytes();
    // The second recipient's tag names the RepItemData class by its number here,
    // 5; after it come "b", its events and the empty SMS count.
    const std::size_t second = bytes.size() - (4 + 4 + 2 + 2);
    EXPECT_EQ(bytes[second], 0x05);
    EXPECT_EQ(bytes[second + 1], 0x80);

    platform::archive::ArchiveReader reader(bytes);
    platform::archive::ObjectTag tag;
    std::vector<std::string> texts;
    // Read in the order of writing: the array has to pass through the reader first, or its
    // numbering would not match the tags inside the record.
    ASSERT_TRUE(reader.ReadObjectOf({"CStringArray", 0}, tag, false));
    ASSERT_TRUE(reader.ReadStringArray(texts));
    CReportInfo* loaded = nullptr;
    SerializeReportInfo(&loaded, reader);
    ASSERT_NE(loaded, nullptr) << reader.Error();
    // Loading created the record through the pointer, and the test has to free it.
    std::unique_ptr<CReportInfo> owned(loaded);
    EXPECT_EQ(owned->EmailRecipients[1].Events, 2u);
    EXPECT_EQ(owned->PrinterName, "Office");
    EXPECT_TRUE(reader.AtEnd());
}

} // namespace

} // namespace report_info_test
