/*
 * Runs the station's exported functions against configuration files that each test writes for
 * itself, then compares return values, output buffers and files on disk. A test first fills the
 * fixture's folders, through CopyFixture, Write or a plain stream, and only then calls the
 * function, because the answer depends on what is on disk at that moment. Settings such as QR_ROOT
 * go into VxStudio.ini in the ini folder, while printer and update settings live in
 * Config/varno.ini under the data folder. The update check talks to a small web server that serves
 * a folder made by the test.
 */
#include "ConfigFixture.h"
#include "SiteServer.h"

#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "platform/Prompt.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace station_test {

namespace {

class StationTest : public ConfigFixture {};

// Without a key the margin depends on the value: 100 gives 20 either way, 1000 gives 70, and 15
// gives the lopsided range 10 to 35. A key of "0" counts as no key. A key of "10" means ten
// percent, so 1000 becomes 900 to 1100.
TEST_F(StationTest, EstimationRanges) {
    struct Row {
        const char* iniValue; // null: no key
        double value, low, high;
    } rows[] = {{nullptr, 100, 80, 120},
                {nullptr, 1000, 930, 1070},
                {nullptr, 15, 10, 35},
                {"0", 1000, 930, 1070},
                {"10", 1000, 900, 1100}};
    for (const Row& r : rows) {
        // Opening the stream truncates the file, so a row with a null iniValue runs with an empty
        // ini and not with the key of the row before.
        std::ofstream ini(m_Ini / "VxStudio.ini");
        if (r.iniValue)
            ini << "[VxMaterials]\nVeroClear_AllowedEstimationError%=" << r.iniValue << "\n";
        // The function reads the file from disk, so the text has to be flushed before the call.
        ini.close();
        double low = 0, high = 0;
        GetEstimationRange("VeroClear", r.value, &low, &high);
        EXPECT_EQ(low, r.low) << r.value << " " << (r.iniValue ? r.iniValue : "-");
        EXPECT_EQ(high, r.high) << r.value;
    }
}

// "8.10" beats "8.5" because 10 is greater than 5, although a text comparison would say the
// opposite. Missing parts count as zero, so "1.2" equals "1.2.0" and an empty version equals "0".
TEST_F(StationTest, VersionsCompareAsNumbersPartByPart) {
    struct Row {
        const char* a;
        const char* b;
        int sign;
    } rows[] = {{"8.10", "8.5", 1},  {"9.0", "10.0", -1}, {"1.2.3", "1.2.3", 0},
                {"1.2", "1.2.0", 0}, {"2.0.1", "2.0", 1}, {"", "0", 0}};
    for (const Row& r : rows) {
        const int c = CompareVersions(r.a, r.b);
        // Only the sign is compared, so the function may return any positive or negative number.
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.a << " vs " << r.b;
    }
}

TEST_F(StationTest, TrayTemplateCandidates) {
    CopyFixture();
    const std::filesystem::path models = m_Root / "qr/Template/Models";
    std::filesystem::create_directories(models);
    std::ofstream(m_Ini / "VxStudio.ini") << "[Env]\nQR_ROOT=" << (m_Root / "qr").string() << "\n";
    char out[1024];
    // VeroClear's tray is "Standard" (its material file).
    EXPECT_FALSE(GetResinTray("VeroClear", 12, 0, out, sizeof(out)));
    // The result is false as no tray file exists yet, but the buffer still receives the path of
    // the plain template.
    EXPECT_EQ(std::string(out), (models / "10Inch Alpha.vrntf").string());
    std::ofstream(models / "10Inch Alpha Standard.vrntf") << "x";
    EXPECT_TRUE(GetResinTray("VeroClear", 12, 0, out, sizeof(out)));
    EXPECT_EQ(std::string(out), (models / "10Inch Alpha Standard.vrntf").string());
    // From here on both the Standard and the StandardHQ file exist, so the next calls show which
    // one is preferred and not merely which one is there.
    std::ofstream(models / "10Inch Alpha StandardHQ.vrntf") << "x";
    EXPECT_TRUE(GetTray(0, "VeroClear", out, sizeof(out))); // mode -1: no suffix
    EXPECT_EQ(std::string(out), (models / "10Inch Alpha Standard.vrntf").string());
    EXPECT_TRUE(GetResinTray("VeroClear", -1, 0, out, sizeof(out)));
    EXPECT_EQ(std::string(out), (models / "10Inch Alpha StandardHQ.vrntf").string());
    // A material without a tray name uses its own name.
    std::ofstream(models / "10Inch Alpha VeroCyan.vrntf") << "x";
    EXPECT_TRUE(GetTray(12, "VeroCyan", out, sizeof(out)));
    EXPECT_EQ(std::string(out), (models / "10Inch Alpha VeroCyan.vrntf").string());
}

// An unchanged address returns 0 and leaves the file byte for byte as it was. A new one returns 1
// and must show up both in the properties in memory and in the ini file.
TEST_F(StationTest, PrinterAddressUnchangedInOtherLettersWritesNothing) {
    CopyFixture();
    const std::string before = Read("Config/varno.ini");
    EXPECT_EQ(SetMachineAddr("192.168.7.20", 0), 0);
    EXPECT_EQ(Read("Config/varno.ini"), before);
    EXPECT_EQ(SetMachineAddr("10.0.0.9", 0), 1);
    EXPECT_STREQ(GetGlobalProp()->sAddress, "10.0.0.9");
    EXPECT_EQ(platform::profile::GetString((m_Data / "Config/varno.ini").string(), "Port",
                                           "IP_ADDRESS", ""),
              "10.0.0.9");
}

TEST_F(StationTest, TraysDataIsHandedOverAsBytes) {
    // Starting from -1 shows that the call itself sets the size to 0 when there is no file.
    int size = -1;
    EXPECT_EQ(GetTraysData(&size), nullptr);
    EXPECT_EQ(size, 0);
    // The explicit length of 8 keeps the zero byte and what follows it; without it the string
    // would end after the first byte.
    Write("trays.cfg", std::string("\x01\0\xff tray", 8));
    std::unique_ptr<unsigned char[]> data(GetTraysData(&size));
    // Stops the test here on a wrong size, since the next check reads eight bytes from the buffer.
    ASSERT_EQ(size, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), 8),
              std::string("\x01\0\xff tray", 8));
}

TEST_F(StationTest, ServiceCodeIsOneSmallNumberPerVariant) {
    const int a = GetJQPassword(false), b = GetJQPassword(true);
    EXPECT_GE(a, 101);
    EXPECT_LE(a, 1231);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 1000);
    EXPECT_EQ(GetJQPassword(false), a);
}

// The index picks the entry of [Update Info]: 0 gives the name, 1 the date, and 3 has nothing to
// give and returns false.
TEST_F(StationTest, MaterialInfoAndFolders) {
    CopyFixture();
    Write("Config/VeroCyan.vmt", "[Update Info]\nName=Generic cyan\nDate=01/02/26\n");
    const std::string generic = (m_Data / "Config/VeroCyan.vmt").string();
    char out[64];
    EXPECT_TRUE(GetMaterialInfo(generic.c_str(), 0, out, sizeof(out), 0));
    EXPECT_STREQ(out, "Generic cyan");
    EXPECT_FALSE(GetMaterialInfo(generic.c_str(), 0, out, sizeof(out), 3));
    // The per-model file is encoded and has no [Update Info]: the generic text stays.
    EXPECT_TRUE(GetMaterialInfo(generic.c_str(), 12, out, sizeof(out), 1));
    EXPECT_STREQ(out, "01/02/26");
    // QR_ROOT is not set yet, so the result is 0 and the date left in the shared buffer must be
    // cleared.
    EXPECT_EQ(GetJQPath(out, sizeof(out)), 0);
    EXPECT_STREQ(out, "");
    std::ofstream(m_Ini / "VxStudio.ini") << "[Env]\nQR_ROOT=C:\\Toolkit\n";
    EXPECT_EQ(GetJQPath(out, sizeof(out)), 1);
    // Backslashes from the ini come back as forward slashes, with "Bin/" added.
    EXPECT_STREQ(out, "C:/Toolkit/Bin/");
    std::string jobs;
    EXPECT_TRUE(GetJobFolder(jobs));
    EXPECT_EQ(jobs, (m_Data / "Jobs").string() + "/");
}

// The update check against a web server of the test's own on 127.0.0.1.
TEST_F(StationTest, UpdateCheckFetchesTheModelsVersionFile) {
    CopyFixture();
    const std::filesystem::path site = m_Root / "site";
    std::filesystem::create_directories(site);
    // The lines are the published version, the link for a station that is up to date, and the link
    // for an older one.
    std::ofstream(site / "Alpha.txt") << "8.10\r\nhttp://up.to/date\r\n/news/8.10.html\r\n";
    std::filesystem::create_directories(site / "empty");
    std::ofstream(site / "empty" / "Alpha.txt").flush();
    CSiteServer server(site);
    const std::string port = server.Port();
    ASSERT_FALSE(port.empty());
    const std::string base = "http://127.0.0.1:" + port + "/";
    platform::profile::WriteString((m_Data / "Config/varno.ini").string(), "General",
                                   "Check4Updates", base);
    std::string link, error;
    ASSERT_TRUE(GetUpdateLink("8.5", link, error)) << error; // 8.10 is newer than 8.5
    // The link in the file starts with a slash and the base address ends with one; the joined link
    // keeps just one.
    EXPECT_EQ(link, base + "news/8.10.html");
    ASSERT_TRUE(GetUpdateLink("8.10", link, error)) << error;
    EXPECT_EQ(link, "http://up.to/date");
    EXPECT_TRUE(error.empty()) << error;
    // A file without its first line: no link, and the caller is told.
    platform::profile::WriteString((m_Data / "Config/varno.ini").string(), "General",
                                   "Check4Updates", base + "empty/");
    // A file that was fetched but cannot be read still returns true, with an empty link and a
    // filled error text.
    ASSERT_TRUE(GetUpdateLink("8.5", link, error));
    EXPECT_EQ(link, "");
    EXPECT_NE(error.find("empty/Alpha.txt: the published version cannot be read"),
              std::string::npos)
        << error;
    // The update check tells the operator and goes on (no window without
    // the window library).
    std::vector<std::string> messages;
    // The handler holds a reference to the local vector, so it is removed again right after the
    // call.
    platform::prompt::SetMessageHandler([&](const std::string& m) { messages.push_back(m); });
    Check4Updates();
    platform::prompt::SetMessageHandler({});
    EXPECT_EQ(messages, std::vector<std::string>{"No internet connection was found\nor "
                                                 "Applications Server is down\n\n"});
    platform::profile::WriteString((m_Data / "Config/varno.ini").string(), "General",
                                   "Check4Updates", base + "missing/");
    // The site has no "missing" folder, so the fetch itself fails, and that returns false.
    EXPECT_FALSE(GetUpdateLink("8.5", link, error));
    EXPECT_NE(error.find("missing/Alpha.txt"), std::string::npos);
}

} // namespace

} // namespace station_test
