// The service archive: its list order, what goes in, and the encoded files'
// key left out.
#include "report/ServiceArchive.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace service_archive_test {

namespace fs = std::filesystem;

namespace {

// Entries of a zip read with minizip: name -> contents.
std::map<std::string, std::string> Entries(const std::string& zip) {
    std::map<std::string, std::string> out;
    unzFile z = unzOpen64(zip.c_str());
    // An archive that can't be opened gives an empty map, so a test that looks for an entry fails
    // there.
    if (!z)
        return out;
    // The loop stops at the first result other than UNZ_OK, be it the end of the list or an error;
    // a damaged archive therefore shows up as missing entries.
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // Sized from the entry's header, so that the single read below can take the whole file.
        std::string data(info.uncompressed_size, '\0');
        unzOpenCurrentFile(z);
        unzReadCurrentFile(z, data.data(), unsigned(data.size()));
        unzCloseCurrentFile(z);
        out[name] = data;
    }
    unzClose(z);
    return out;
}

// Gives each test a temporary folder of its own with small station files in it, and sources that
// point at them. A test changes its copy of the sources to switch inputs off.
class ServiceArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/varno_service_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
        // The folders come first because an ofstream doesn't create them.
        for (const char* d : {"ini", "config", "log"})
            fs::create_directories(m_Dir / d);
        // The key shares its section with DialogColor, so a test can tell dropping the key from
        // dropping the section.
        Write("ini/VxStudio.ini", "[General]\r\nCMT Key=Station "
                                  "Secret\r\nDialogColor=12\r\n[View]\r\nDesktopAlert=1\r\n");
        Write("config/varno.ini", "[Process]\r\nX=1\r\n");
        // Written b before a, while the list is expected to have a first; notes.txt must not be
        // picked up at all.
        Write("config/b.vmt", "b");
        Write("config/a.vmt", "a");
        Write("config/notes.txt", "n");
        Write("log/Varno.log", "log");
        Write("log/Varno_debug.log", "debug");
        Write("log/VarnoJobDataCollection.txt", "jobs");
        m_Sources.stationIni = (m_Dir / "ini/VxStudio.ini").string();
        m_Sources.machineIni = (m_Dir / "config/varno.ini").string();
        m_Sources.logPath = (m_Dir / "log/Varno.log").string();
        m_Sources.debugLog = true;
        m_Sources.configFolder = (m_Dir / "config").string();
        m_Sources.logFolder = (m_Dir / "log").string();
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    void Write(const std::string& rel, const std::string& text) {
        // Binary mode keeps the CRLF line ends as given, and the temporary stream closes the file
        // before the function returns.
        std::ofstream(m_Dir / rel, std::ios::binary) << text;
    }
    fs::path m_Dir;
    ServiceArchiveSources m_Sources;
};

TEST_F(ServiceArchiveTest, ListOrder) {
    const auto d = m_Dir.string();
    // VarnoModelDataCollection.txt is expected here although SetUp never writes it: the list names
    // it whether or not it exists.
    EXPECT_EQ(ServiceArchiveList(m_Sources),
              (std::vector<std::string>{
                  d + "/ini/VxStudio.ini", d + "/config/varno.ini", d + "/log/Varno_debug.log",
                  d + "/log/Varno.log", d + "/config/a.vmt", d + "/config/b.vmt",
                  d + "/log/VarnoModelDataCollection.txt", d + "/log/VarnoJobDataCollection.txt"}));
    m_Sources.debugLog = false;
    m_Sources.configFolder = (m_Dir / "nothing").string();
    // Of the eight paths, the debug log and the two .vmt files drop out: 8 - 1 - 2 = 5.
    EXPECT_EQ(ServiceArchiveList(m_Sources).size(), 5u);
}

TEST_F(ServiceArchiveTest, ArchiveHoldsTheFilesButNotTheKey) {
    const std::string archive = (m_Dir / "service.zip").string();
    Write("service.zip", "an older archive");
    std::string error;
    ASSERT_EQ(PackServiceArchive(archive, m_Sources, error), 1) << error;
    const auto entries = Entries(archive);
    std::vector<std::string> names;
    for (const auto& [name, data] : entries)
        names.push_back(name);
    // The map sorts by byte value, capitals before small letters, so this isn't the packing order.
    // The listed file that doesn't exist is left out, which makes seven entries.
    EXPECT_EQ(names, (std::vector<std::string>{"Varno.log", "VarnoJobDataCollection.txt",
                                               "Varno_debug.log", "VxStudio.ini", "a.vmt", "b.vmt",
                                               "varno.ini"}));
    const std::string ini = entries.at("VxStudio.ini");
    EXPECT_EQ(ini.find("CMT Key"), std::string::npos);
    EXPECT_EQ(ini.find("Station Secret"), std::string::npos);
    EXPECT_NE(ini.find("DialogColor=12"), std::string::npos);
    EXPECT_NE(ini.find("DesktopAlert=1"), std::string::npos);
    EXPECT_EQ(entries.at("a.vmt"), "a");
    // The station's own file keeps its key.
    std::ifstream in(m_Sources.stationIni);
    EXPECT_NE(std::string((std::istreambuf_iterator<char>(in)), {}).find("Station Secret"),
              std::string::npos);
}

TEST_F(ServiceArchiveTest, NothingToPackOrNowhereToWrite) {
    ServiceArchiveSources none;
    none.logFolder = none.configFolder = (m_Dir / "empty").string();
    std::string error;
    EXPECT_EQ(PackServiceArchive((m_Dir / "a.zip").string(), none, error), 0);
    EXPECT_FALSE(error.empty());
    // The sources are good this time, so the failure comes from the target's missing folder.
    EXPECT_EQ(PackServiceArchive((m_Dir / "no/such/folder/a.zip").string(), m_Sources, error), 0);
    EXPECT_FALSE(fs::exists(m_Dir / "a.zip"));
}

} // namespace

} // namespace service_archive_test
