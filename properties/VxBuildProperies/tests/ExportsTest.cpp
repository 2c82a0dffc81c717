/*
 * Exercises the library's exported functions against a data and ini folder made new for each test.
 * Most tests copy the fixture configuration, change or add files, call an export and then check
 * its result, the files on disk or the records the library hands out. Where the effect lies
 * outside the process, a Listener runs a child program, such as a private D-Bus session bus or a
 * notification service, and reads its output line by line. The order matters there: the bus
 * address has to be in the environment before anything connects, and the receiver has to report
 * "ready" before the export is called.
 */
#include "ConfigFixture.h"

#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/EngineProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "QxBridge/QxBridge.h"

#include "platform/Profile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace exports_test {

namespace {

// Adds a walk through the material listing: GetFirstResin fills the buffer and returns the search
// that GetNextResin continues until it finds no more. No search at all means an empty list, so a
// missing folder and an empty one look the same to the tests.
class ExportsTest : public ConfigFixture {
protected:
    std::vector<std::string> List(bool support) {
        std::vector<std::string> names;
        char buf[256];
        ResinSearch* search = GetFirstResin(buf, sizeof(buf), support);
        if (!search)
            return names;
        names.push_back(buf);
        while (GetNextResin(buf, sizeof(buf), search))
            names.push_back(buf);
        return names;
    }
};

// VeroClear_Tintora390 names a material together with a support and is left out, while the
// underscore at the start of _Leading does not make it a combination. OldResin is on the excluded
// list, so it is missing from the model materials.
TEST_F(ExportsTest, MaterialListingsSkipCombinationsAndExcludedNames) {
    CopyFixture();
    Write("Config/Alpha/VeroClear_Tintora390.vmt", "[Carpet]\nHeight=0.2\n");
    Write("Config/Alpha/_Leading.vmt", "");
    Write("Config/Alpha/OldResin.vmt", "");
    Write("Config/Alpha/Support/OldResin.vmt", "");
    EXPECT_EQ(List(false), (std::vector<std::string>{"VeroClear", "VeroCyan", "_Leading"}));
    // The first support name is not tested against the excluded set; later ones are.
    EXPECT_EQ(List(true), (std::vector<std::string>{"OldResin", "Tintora390"}));
    std::filesystem::remove_all(m_Data / "Config/Alpha/Support");
    EXPECT_TRUE(List(true).empty());
}

// With the model's own folder gone, the listing is taken from the files directly in Config.
TEST_F(ExportsTest, ModelListingFallsBackToTheGenericFolder) {
    CopyFixture();
    std::filesystem::remove_all(m_Data / "Config/Alpha");
    Write("Config/Generic1.vmt", "");
    EXPECT_EQ(List(false), (std::vector<std::string>{"Generic1"}));
}

TEST_F(ExportsTest, CurrentMaterialsAndTheirChange) {
    CopyFixture();
    char buf[64];
    // The return value is the length of the name: "VeroClear" has 9 characters.
    EXPECT_EQ(GetCurrentResin(buf, sizeof(buf)), 9);
    EXPECT_STREQ(buf, "VeroClear");
    EXPECT_EQ(SetBuildResin("veroclear"), 0); // the same material in other letters
    EXPECT_EQ(SetBuildSupport("TINTORA390"), 0);
    // A real change answers 2, where naming the current material again answers 0, and it reloads
    // the records, as the carpet height below shows.
    EXPECT_EQ(SetBuildResin("VeroCyan"), 2);
    GetCurrentResin(buf, sizeof(buf));
    EXPECT_STREQ(buf, "VeroCyan");
    EXPECT_FLOAT_EQ(+GetMainFrmVar()->CarpetHeight, 0.12f); // reloaded from the encoded file
    // An empty name leaves the current support as it was.
    WriteCurrentSupport("");
    GetCurrentSupport(buf, sizeof(buf));
    EXPECT_STREQ(buf, "Tintora390");
    WriteCurrentResin2("VeroMagenta", 2);
    GetCurrentResin2(buf, sizeof(buf), 2);
    EXPECT_STREQ(buf, "VeroMagenta");
    // A buffer of 8 holds seven characters and the terminator, so "OldResin" is cut to "OldResi".
    GetExcludedResins(buf, 8);
    EXPECT_STREQ(buf, "OldResi");
}

// The calls follow the choice of file: the material in the model's folder, the combined file when
// a support is named, the support's own file when the support flag is set, and the Config folder
// itself for a name the model does not have. A name that climbs out of the folder gives an empty
// path.
TEST_F(ExportsTest, MaterialFilePaths) {
    CopyFixture();
    std::string path;
    GetResingConfigFile("VeroClear", path, true, 12, false, "");
    EXPECT_EQ(path, (m_Data / "Config/Alpha/VeroClear.vmt").string());
    GetResingConfigFile("VeroClear", path, true, 12, false, "Tintora390");
    EXPECT_EQ(path, (m_Data / "Config/Alpha/VeroClear_Tintora390.vmt").string());
    GetResingConfigFile("VeroClear", path, true, 12, true, "Tintora390");
    EXPECT_EQ(path, (m_Data / "Config/Alpha/Support/Tintora390.vmt").string());
    GetResingConfigFile("Unknown", path, true, 12, false, "");
    EXPECT_EQ(path, (m_Data / "Config/Unknown.vmt").string());
    GetResingConfigFile("../../etc/passwd", path, true, 12, false, "");
    EXPECT_TRUE(path.empty());
}

TEST_F(ExportsTest, StationModeAndFolders) {
    struct Row {
        const char* value;
        int mode;
    } rows[] = {{"0x10", 16}, {"12", 12}, {"", 0}};
    for (const Row& r : rows) {
        // The stream is a temporary, so the file is closed and complete before the mode is read on
        // the next line.
        std::ofstream(m_Ini / "VxStudio.ini") << "[Quintrel]\nMultiMaterial=" << r.value << "\n";
        EXPECT_EQ(bVxGetMultiMaterialMode(), r.mode) << r.value;
    }
    std::filesystem::remove(m_Ini / "VxStudio.ini");
    // Without the ini file the mode is 1, unlike an empty value, which reads as 0.
    EXPECT_EQ(bVxGetMultiMaterialMode(), 1);
    EXPECT_EQ(bVxSetMultiMaterialMode(3), 1);
    EXPECT_EQ(bVxGetMultiMaterialMode(), 3);
    std::string folder;
    EXPECT_TRUE(GetLogFolder(folder));
    EXPECT_EQ(folder, (m_Data / "Log").string() + "/");
    EXPECT_EQ(VarnoIniFileName(folder), (m_Data / "Config/varno.ini").string());
    EXPECT_FALSE(GetVersionString("").empty());
}

TEST_F(ExportsTest, PrinterQueriesGoThroughTheRegisteredEngine) {
    CopyFixture();
    Machine_Var* current = nullptr;
    // The call reports 0 because no engine can answer, yet it still hands out the current machine
    // record.
    EXPECT_EQ(GetMachineVar(true, 0, &current), 0); // no engine registered
    EXPECT_EQ(current, GetMashineVar());
    EXPECT_EQ(GetMachineVar(false, 0, nullptr), 1);
    // The lambda below captures nothing, so it can only reach a counter with static storage.
    static std::atomic<int> calls{0};
    EngineProvider engine;
    engine.bReadEmbededParams = [](int, Machine_Var* m) {
        m->NUMBER_OF_NOZZLES = 999;
        ++calls;
        return 1;
    };
    RegisterEngineProvider(&engine);
    EXPECT_EQ(GetMachineVar(true, 0, nullptr), 1);
    EXPECT_EQ(+GetMashineVar()->NUMBER_OF_NOZZLES, 999);
    MainFrame_Var frame;
    Machine_Var machine;
    frame.iJobType = kModeNone;
    EXPECT_TRUE(GetResinParams(nullptr, &frame, &machine, nullptr));
    // The second call to the engine comes from GetResinParams, which fills the caller's own
    // records.
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(+machine.ResolutionType, -1);
    // The provider is a local object, so it is unregistered before the test ends.
    RegisterEngineProvider(nullptr);
}

TEST_F(ExportsTest, SceneBridgeReachesTheCurrentRecord) {
    CopyFixture();
    // Without a node the bridge takes the thickest thickening of the current
    // record; without the registration it would answer 0.
    EXPECT_DOUBLE_EQ(GetNodeThick(nullptr), 1.0);
    // GetMainFrmVar hands out the record the bridge itself reads, so the new value counts without
    // a reload.
    GetMainFrmVar()->thickening_supp[1] = 1.5f;
    EXPECT_DOUBLE_EQ(GetNodeThick(nullptr), 1.5);
}

// Readers copying the records while another thread reloads them never see a
// record that mixes two reads.
TEST_F(ExportsTest, ReadersNeverSeeHalfAReloadedRecord) {
    CopyFixture();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reloader([&] {
        for (int i = 0; i < 60; ++i) {
            // Each round writes the same number under both keys, 0.7 in even rounds and 0.3 in odd
            // ones, so a record taken from a single read has two equal fields.
            Write("Config/varno.ini", "[Carpet]\nHeight=" + std::string(i % 2 ? "0.3" : "0.7") +
                                          "\n[Less]\nOutline Z (mm)=" + (i % 2 ? "0.3" : "0.7") +
                                          "\n");
            ReloadMainFrmVar();
        }
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            MainFrame_Var frame;
            GetMainFrameVar(&frame, nullptr);
            const float a = frame.CarpetHeight, b = frame.lessOutlineZ;
            // Only a pair of 0.3 and 0.7 counts as torn. Before the first reload the record may
            // still hold the fixture's values, which can differ without any mix of reads.
            if (a != b && (a == 0.3f || a == 0.7f) && (b == 0.3f || b == 0.7f))
                ++torn;
        }
    });
    // The reloader is joined first because it sets the flag that ends the reader's loop.
    reloader.join();
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// A child process whose output the test reads.
struct Listener {
    pid_t pid = -1;
    int fd = -1;
    explicit Listener(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            // The child's standard output becomes the write end of the pipe, and execvp keeps it
            // open for the started program.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only when the program could not be started. _exit leaves at once, without
            // running the exit handlers copied from the test process.
            _exit(127);
        }
        // The parent gives up its copy of the write end; otherwise a read would never see the end
        // of the output after the child has gone.
        close(fds[1]);
        fd = fds[0];
    }
    ~Listener() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(fd);
    }
    // Returns the next line without its line feed. Reading byte by byte takes nothing of the line
    // that follows, so calls can be repeated. It waits up to 10 seconds for each byte and returns
    // what it has, possibly nothing, on a timeout or at the end of the output.
    std::string Line() {
        std::string line;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 10000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
};

TEST_F(ExportsTest, MachineChangeCopiesKeepsStationSettingsAndTellsOtherPrograms) {
    CopyFixture();
    // Beta is Alpha's default file with another machine type and port 7777. The station's port is
    // 6001, so the checks below can tell which of the two survived.
    std::string beta = Read("Config/Varno Alpha.default");
    beta.replace(beta.find("Machine Type=12"), 15, "Machine Type=14");
    beta.replace(beta.find("IP_PORT=5001"), 12, "IP_PORT=7777");
    Write("Config/Varno Beta.default", beta);
    Write("Config/Names.ini", Read("Config/Names.ini") + "[Machine Types]\r\n");
    App();
    // The station's own printer and log settings, not those of the file.
    GlobalProp* station = GetGlobalProp();
    // These values are set in memory only; finding them in varno.ini afterwards shows that the
    // machine change wrote them there.
    station->iPort = 6001;
    std::snprintf(station->sAddress, sizeof(station->sAddress), "%s", "10.1.2.3");
    station->fMaxLogSizeMb = 7.5f;
    station->bWriteLog = 0;
    station->bWriteDebugLog = 0;

    // The bus prints its address to descriptor 1, which is the pipe, so the first line read is the
    // address to connect to.
    Listener bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string address = bus.Line();
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    Listener listener({NOTIFY_LISTEN, "1", "20"});
    // Waiting for "ready" makes sure the listener is subscribed; a signal sent earlier would be
    // lost to it.
    ASSERT_EQ(listener.Line(), "ready");

    OnChangeMachineType("Beta", "VeroClear", false);
    EXPECT_EQ(GetMashineVer(), 14);
    EXPECT_EQ(GetGlobalProp()->iPort, 6001);
    platform::profile::Document ini(Read("Config/varno.ini"));
    EXPECT_EQ(ini.GetInt("Machine Settings", "Machine Type", 0), 14);
    EXPECT_EQ(ini.GetInt("Port", "IP_PORT", 0), 6001);
    EXPECT_EQ(ini.GetString("Port", "IP_ADDRESS", ""), "10.1.2.3");
    EXPECT_EQ(ini.GetString("Log file", "Max File Size (Mb)", ""), "7.500000");
    EXPECT_EQ(ini.GetInt("Log file", "Write to log file", -1), 0);
    EXPECT_EQ(ini.GetInt("Log file", "Write to debug log file", -1), 0);
    EXPECT_STREQ(GetGlobalProp()->sAddress, "10.1.2.3");
    EXPECT_EQ(GetGlobalProp()->bWriteLog, 0);
    // varno.default is an exact copy of the model's file, port 7777 included, and is read-only for
    // its owner. The station's own settings go into varno.ini alone.
    EXPECT_EQ(Read("Config/varno.default"), beta);
    EXPECT_EQ(std::filesystem::status(m_Data / "Config/varno.default").permissions() &
                  std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(listener.Line(), "PrinterChanged 14 0");

    // A model without its default file changes nothing.
    OnChangeMachineType("Missing", "", false);
    EXPECT_EQ(GetMashineVer(), 14);
    // A name that leads out of the folder is refused as well, so the machine type stays 14.
    OnChangeMachineType("../Beta", "", true);
    EXPECT_EQ(GetMashineVer(), 14);
}

// Desktop alerts go to the desktop's notification service (here a stand-in on
// a private session bus) with their title, text and close time, only while
// the station switches them on; "until closed" is the service's 0.
TEST_F(ExportsTest, DesktopAlertReachesTheNotificationServiceOnlyWhenSwitchedOn) {
    Listener bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string address = bus.Line();
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    Listener service({NOTIFICATION_SERVICE, "30"});
    ASSERT_EQ(service.Line(), "ready");
    const std::string stationIni = (m_Ini / "VxStudio.ini").string();

    // Off by default, and off with 0: nothing reaches the service.
    EXPECT_EQ(SetDesktopAlert(nullptr, "not shown", "Off", nullptr, 5000), nullptr);
    platform::profile::WriteString(stationIni, "View", "DesktopAlert", "0");
    // Neither of the two calls may reach the service. If one did, its line would come first in the
    // pipe and the comparison of the first Notify line below would fail.
    EXPECT_EQ(SetDesktopAlert(nullptr, "not shown", "Off", nullptr, 5000), nullptr);

    platform::profile::WriteString(stationIni, "View", "DesktopAlert", "1");
    const std::string padded = std::string(40, ' ') + "\r\nJob tray1 successfully completed";
    // The returned handle is the number 1 carried as a pointer, not an address to follow. The
    // spaces and the line break in front of the text are stripped before it is shown.
    EXPECT_EQ(SetDesktopAlert(nullptr, padded.c_str(), "Job Manager", nullptr, 5000),
              reinterpret_cast<void*>(uintptr_t(1)));
    EXPECT_EQ(service.Line(), std::string("Notify\t") + program_invocation_short_name +
                                  "\tdialog-information\tJob Manager\t"
                                  "Job tray1 successfully completed\t5000");
    // An empty title is replaced by the program's name, the CRLF inside the text arrives as a
    // single line break, which the service prints as \n, and a time of -1 is sent as 0.
    EXPECT_NE(SetDesktopAlert(nullptr, "Tank\r\nempty", "", "dialog-warning", -1), nullptr);
    EXPECT_EQ(service.Line(), std::string("Notify\t") + program_invocation_short_name +
                                  "\tdialog-warning\t" + program_invocation_short_name +
                                  "\tTank\\nempty\t0");
}

// The tips of the day are the program beside the library, started and left
// to run; without it nothing happens.
TEST_F(ExportsTest, TipsOfTheDayStartTheProgramBesideTheLibrary) {
    ShowTOTD(); // not there: nothing
    Dl_info info{};
    // dladdr names the file that ShowTOTD was loaded from, and its folder is where the program has
    // to lie.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ShowTOTD), &info), 0);
    const std::filesystem::path program =
        std::filesystem::path(info.dli_fname).parent_path() / "tipoftheday";
    const std::filesystem::path mark = m_Root / "shown";
    // The script leaves a mark file, the only sign that it ran. The temporary stream closes the
    // script before it is started.
    std::ofstream(program) << "#!/bin/sh\necho shown > \"$TOTD_MARK\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    setenv("TOTD_MARK", mark.c_str(), 1);
    ShowTOTD();
    // ShowTOTD does not wait for the program, so the mark is polled for, at most 1000 times 10 ms
    // or about 10 seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(mark); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The script lies beside the library, outside the folder that TearDown removes, so it has to
    // be deleted here.
    std::filesystem::remove(program);
    EXPECT_TRUE(std::filesystem::exists(mark));
}

// Without a notification service (or a bus) nothing is shown and the caller
// is told so at once.
TEST_F(ExportsTest, DesktopAlertWithoutNotificationServiceShowsNothing) {
    // The bus runs, but no notification service is started on it, so the alert finds nobody to
    // take it.
    Listener bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string address = bus.Line();
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    platform::profile::WriteString((m_Ini / "VxStudio.ini").string(), "View", "DesktopAlert", "1");
    EXPECT_EQ(SetDesktopAlert(nullptr, "text", "title", nullptr, 5000), nullptr);
}

// A fresh station (no model looked up yet) honours a chosen type above 19
// that its Names.ini lists, as a station that has read its tables does.
TEST_F(ExportsTest, ChosenMachineTypeAbove19IsHonouredOnAFreshStation) {
    CopyFixture();
    // The Omega file is Alpha's with type 23 in place of 12. Its name has to match the entry
    // Type23=Omega below, since the chosen number leads to the default file through that name.
    std::string model = Read("Config/Varno Alpha.default");
    Write("Config/Varno Omega.default",
          model.replace(model.find("Machine Type=12"), 15, "Machine Type=23"));
    Write("Config/Names.ini", "[Machine Types]\r\nLast Type=24\r\nType12=Alpha\r\n"
                              "Type23=Omega\r\n\r\n[Omega]\r\nNumber of Materials=1\r\n");
    platform::profile::WriteString((m_Data / "Config/varno.ini").string(), "Machine Settings",
                                   "Chosen Machine Type", "23");
    // No earlier call in this test has looked up a model, so the names have to be read from
    // Names.ini within this call.
    CheckMashineVersion(1);
    EXPECT_EQ(platform::profile::GetString((m_Data / "Config/varno.ini").string(),
                                           "Machine Settings", "Machine Type", ""),
              "23");
}

TEST_F(ExportsTest, ChosenMachineTypeIsAppliedOnceEvenAfterIgnore) {
    CopyFixture();
    std::string beta = Read("Config/Varno Alpha.default");
    // The file name carries the model name that the Type5 entry below gives to code 5.
    Write("Config/Varno VESK 420.default",
          beta.replace(beta.find("Machine Type=12"), 15, "Machine Type=5"));
    platform::profile::WriteString((m_Data / "Config/varno.ini").string(), "Machine Settings",
                                   "Chosen Machine Type", "5");
    // Codes the Names.ini table covers take their names from it.
    platform::profile::WriteString((m_Data / "Config/Names.ini").string(), "Machine Types", "Type5",
                                   "VESK 420");
    // Ignore comes first on purpose: the chosen type must be applied all the same.
    Ignore();
    CheckMashineVersion(1);
    EXPECT_EQ(platform::profile::GetString((m_Data / "Config/varno.ini").string(),
                                           "Machine Settings", "Machine Type", ""),
              "5");
    // "x" is the fallback for a key that is absent, so getting it back shows that the key is gone
    // and the choice cannot be applied again.
    EXPECT_EQ(platform::profile::GetString((m_Data / "Config/varno.ini").string(),
                                           "Machine Settings", "Chosen Machine Type", "x"),
              "x"); // the model's default file replaced the machine ini, key and all
}

TEST_F(ExportsTest, TrayTemplateRecordsItsTrayBox) {
    std::filesystem::create_directories(m_Root / "qr/Template/Models");
    std::ofstream(m_Ini / "VxStudio.ini") << "[Env]\nQR_ROOT=" << (m_Root / "qr").string() << "\n";
    // VxTrayMaxV stands in front of VxTrayMax to catch a search that accepts the beginning of a
    // longer key; it would record 9 instead of 200.
    std::ofstream(m_Root / "qr/Template/Models/10Inch Alpha Standard.vrntf")
        << "header\nVxTrayMin\n Value 1.5,2,0\nVxTrayMaxV\n Value 9,9,9\nVxTrayMax\n"
           " Value 250,200,180\n";
    EXPECT_EQ(bChangeTray("Alpha", "Standard"), 1);
    const std::string ini = (m_Ini / "VxStudio.ini").string();
    // The numbers are written with six decimals, so 1.5,2,0 becomes 1.500000,2.000000,0.000000.
    // MaxY is the second number of VxTrayMax.
    EXPECT_EQ(platform::profile::GetString(ini, "VxTray", "VxTrayMin", ""),
              "1.500000,2.000000,0.000000");
    EXPECT_EQ(platform::profile::GetString(ini, "VxTray", "MaxY", ""), "200.000000");
    // The chosen template is also copied to the plain name 10Inch.vrntf. Beta has no template of
    // its own, so its change is answered with 0.
    EXPECT_TRUE(std::filesystem::exists(m_Root / "qr/Template/Models/10Inch.vrntf"));
    EXPECT_EQ(bChangeTray("Beta", "Standard"), 0);
}

} // namespace

} // namespace exports_test

namespace exports_test {

// A process that names another station (its data and ini folders) gets that
// station's records from the next call on, in the records it was handed
// before: their addresses stay, their contents are the new station's.
TEST_F(ExportsTest, TheLibraryFollowsTheStationTheProcessNames) {
    CopyFixture();
    // The pointers are kept over both changes of station, so the later checks can compare
    // addresses as well as contents.
    GlobalProp* global = GetGlobalProp();
    MainFrame_Var* frame = GetMainFrmVar();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(std::string(global->sIniPath.c_str()), (m_Data / "Config/varno.ini").string());
    EXPECT_NEAR(frame->ResolutionX, 25.4 / 600, 1e-6);
    std::string name;
    EXPECT_EQ(GetPrinterType(name, 12, false, false), "Alpha");

    // Another station: no configuration at all, so nothing of the first one's.
    const std::filesystem::path other = m_Root / "other";
    std::filesystem::create_directories(other / "data" / "Config");
    std::filesystem::create_directories(other / "ini");
    // Both folders are switched before the next library call. The variables last beyond this test,
    // but SetUp sets them again for the next one.
    setenv("VARNO_DATA_DIR", (other / "data").c_str(), 1);
    setenv("VARNO_INI_DIR", (other / "ini").c_str(), 1);
    EXPECT_EQ(GetGlobalProp(), global);
    EXPECT_EQ(GetMainFrmVar(), frame);
    // This reads through the pointer taken at the start; the getters called just before have
    // already filled the record for the new station.
    EXPECT_EQ(std::string(global->sIniPath.c_str()), (other / "data/Config/varno.ini").string());
    EXPECT_EQ(App().DataFolder(), (other / "data").string() + "/");
    // Its printer models are its own (none listed: the built-in names).
    EXPECT_EQ(GetPrinterType(name, 12, false, false), "VESK 415");

    // And back: the first station's records again.
    setenv("VARNO_DATA_DIR", m_Data.c_str(), 1);
    setenv("VARNO_INI_DIR", m_Ini.c_str(), 1);
    EXPECT_EQ(std::string(GetGlobalProp()->sIniPath.c_str()),
              (m_Data / "Config/varno.ini").string());
    // 25.4 / 600 is about 0.0423. The value has to come back from the first station's files, since
    // the record was overwritten in between.
    EXPECT_NEAR(GetMainFrmVar()->ResolutionX, 25.4 / 600, 1e-6);
    EXPECT_EQ(GetPrinterType(name, 12, false, false), "Alpha");
}

} // namespace exports_test
