// The window's station commands over a queue kept in memory: editing in the
// tray application, bitmap imports, the service archive, the engine's debug
// mode, the material figures, the printer and machine dialogs, help pages,
// the tip of the day and the check for updates.
#include "VarnoJQUi/SlicePlayer.h"
#include "VarnoJQUi/StationDialogs.h"
#include "VarnoJQUi/UpdatesDlg.h"
#include "WindowTestSupport.h"
#include "_QxScene/QZip.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace station_commands_test {

using namespace jq;
using namespace jqcmd;
namespace fs = std::filesystem;

namespace {

// Layer n of a preview run: 3 x 2 pixels, model, support, empty / second
// material, model, empty.
PreviewFrame PreviewLayer(int n, int layers) {
    PreviewFrame f;
    f.layer = n;
    f.layers = layers;
    f.width = 3;
    f.height = 2;
    f.pixels = {1, 2, 0, 3, 1, 0};
    return f;
}

// Runs the window's "Preview Slices" on the job titled `title`.
bool StartPreview(CJLFrame& frame, const char* title) {
    if (!frame.Sync())
        return false;
    SelectTitle(frame.QueueView(), title);
    return frame.RunCommand(kPreviewSlices);
}

// The window's "Preview Slices" on a stopped job "P" (number 31), with the
// prompts scripted: the player that shows it, or nullptr when no preview runs.
CSlicePlayer* PreviewStoppedJob(FakeSource& source, ScriptedPrompts& prompts, CJLFrame& frame) {
    source.queue.AddTail(MakeJob("P", 31, kStateStopped));
    frame.SetPrompts(&prompts);
    if (!StartPreview(frame, "P") || !source.preview)
        return nullptr;
    return frame.SlicePlayer();
}

class StationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/jqstationXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    JLFrameOptions Options() const {
        JLFrameOptions o;
        o.iniFile = m_Dir + "/VxStudio.ini";
        o.machineIni = m_Dir + "/varno.ini";
        o.programFolder = m_Dir + "/bin";
        o.version = "1.0";
        o.useTrayIcon = false;
        return o;
    }
    std::string Write(const std::string& name, const std::string& text, bool program = false) {
        const std::string path = m_Dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
        if (program)
            ::chmod(path.c_str(), 0755);
        return path;
    }
    // Every program start the window asks for.
    ProgramLauncher Recorder() {
        return [this](const std::string& program, const std::vector<std::string>& args) {
            std::string line = program;
            for (const auto& a : args)
                line += " " + a;
            m_Started.push_back(line);
            return true;
        };
    }
    std::vector<std::string> Files(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_Dir;
    std::vector<std::string> m_Started;
};

TEST_F(StationCommandsTest, EditJobTakesTheJobAndStartsTheTrayApplication) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    frame.SetLauncher(Recorder());
    source.queue.AddTail(MakeJob("built", 4, kStateBuilding, 100, 10));
    source.queue.AddTail(MakeJob("waiting", 5, kStateWaiting));
    frame.Sync();

    // Not for the job being built.
    SelectTitle(frame.QueueView(), "built");
    EXPECT_FALSE(frame.IsCommandEnabled(kEditJob));

    // Without the tray application the job is not taken.
    SelectTitle(frame.QueueView(), "waiting");
    ASSERT_TRUE(frame.RunCommand(kEditJob));
    EXPECT_TRUE(source.edited.empty());
    EXPECT_NE(prompts.Take().find("VxStudio was not found"), std::string::npos);

    const std::string program = Write("bin/VxStudio", "#!/bin/sh\n", true);
    ASSERT_TRUE(frame.RunCommand(kEditJob));
    EXPECT_EQ(source.edited, std::vector<int>{5});
    EXPECT_EQ(m_Started, std::vector<std::string>{program + " -edit /jobs/tray.vtf -jobID 5"});

    // A job the server refuses is not opened.
    source.editPath.clear();
    ASSERT_TRUE(frame.RunCommand(kEditJob));
    EXPECT_EQ(m_Started.size(), 1u);
    EXPECT_EQ(frame.StatusText(1), "The job cannot be taken for editing");

    // The tray application under the station's QR_ROOT, when none is beside.
    const std::string root = Write("root/bin/VxStudio", "#!/bin/sh\n", true);
    Write("ini/VxStudio.ini", "[Env]\nQR_ROOT=" + m_Dir + "/root\n");
    EXPECT_EQ(CJLFrame::FindTrayProgram(m_Dir + "/none", m_Dir + "/ini/VxStudio.ini"), root);
    EXPECT_EQ(CJLFrame::FindTrayProgram(m_Dir + "/bin", m_Dir + "/ini/VxStudio.ini"), program);
    Write("plain/VxStudio", "not a program"); // not executable
    EXPECT_EQ(CJLFrame::FindTrayProgram(m_Dir + "/plain", m_Dir + "/none.ini"), "");
}

// "New Job" starts the tray application without arguments: from the toolkit
// folder the station names (QR_ROOT of [Env]), else from the installation's
// own programs' folder; with neither, the operator hears why.
TEST_F(StationCommandsTest, NewJobStartsTheTrayApplicationFromTheToolkitOrTheInstallation) {
    const struct {
        const char* name;
        bool root;           // QR_ROOT names a folder
        bool inRoot;         // VxStudio is in its bin
        bool beside;         // VxStudio is in the programs' folder
        const char* started; // below the test's folder; empty: none
    } rows[] = {
        {"toolkit", true, true, true, "/root/bin/VxStudio"},
        {"installation", false, false, true, "/bin/VxStudio"},
        {"toolkit without it", true, false, true, ""},
        {"nowhere", false, false, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_Dir + "/root");
        fs::remove_all(m_Dir + "/bin");
        fs::remove(m_Dir + "/VxStudio.ini");
        m_Started.clear();
        if (row.root)
            Write("VxStudio.ini", "[Env]\r\nQR_ROOT=" + m_Dir + "/root\r\n");
        if (row.inRoot)
            Write("root/bin/VxStudio", "#!/bin/sh\n", true);
        if (row.beside)
            Write("bin/VxStudio", "#!/bin/sh\n", true);
        FakeSource source;
        ScriptedPrompts prompts;
        CJLFrame frame(source, false, Options());
        frame.SetPrompts(&prompts);
        frame.SetLauncher(Recorder());
        frame.Sync();
        ASSERT_TRUE(frame.RunCommand(kNewJob));
        if (*row.started) {
            EXPECT_EQ(m_Started, std::vector<std::string>{m_Dir + row.started});
            EXPECT_EQ(prompts.Take(), "");
        } else {
            EXPECT_TRUE(m_Started.empty());
            EXPECT_EQ(prompts.Take(), "Cannot start the tray application: VxStudio was found "
                                      "neither under QR_ROOT of [Env] in VxStudio.ini nor beside "
                                      "this program.");
        }
    }
}

TEST_F(StationCommandsTest, ImportedBitmapJobsAnswerAsTheServerDecides) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    // A zip whose description is extracted beside it before the import.
    fs::create_directories(m_Dir + "/pack");
    fs::create_directories(m_Dir + "/jobs");
    Write("pack/series.txt", "[Materials]\nMaterial1=a_xxxx.bmp\n");
    const std::string zip = m_Dir + "/jobs/series.zip";
    ASSERT_EQ(QZip().bZip(zip.c_str(), (m_Dir + "/pack").c_str(), "series.txt", 0, 0, 0), 1);

    struct Row {
        int result;
        std::string asked;  // the message box, or empty
        std::string status; // status pane 2
    };
    const Row rows[] = {
        {7, "", ""},
        {0, "", "Not a bitmap job: " + zip},
        {-8, "Import Bitmaps error.\nThe job description contain invalid parameter(s).", ""},
        {-10, "error", ""},
    };
    prompts.openPath = zip;
    for (const Row& r : rows) {
        fs::remove(m_Dir + "/jobs/series.txt");
        source.importResult = r.result;
        ASSERT_TRUE(frame.RunCommand(kImportBitmaps)) << r.result;
        EXPECT_EQ(source.imported.back(), zip);
        EXPECT_EQ(prompts.Take(), r.asked) << r.result;
        EXPECT_EQ(frame.StatusText(1), r.status) << r.result;
        EXPECT_EQ(Files(m_Dir + "/jobs"), (std::vector<std::string>{"series.txt", "series.zip"}));
    }
    // A description chosen directly goes as it is; a cancelled choice does nothing.
    prompts.openPath = m_Dir + "/pack/series.txt";
    frame.RunCommand(kImportBitmaps);
    EXPECT_EQ(source.imported.back(), prompts.openPath);
    prompts.openPath.clear();
    frame.RunCommand(kImportBitmaps);
    EXPECT_EQ(source.imported.size(), 5u);
}

TEST_F(StationCommandsTest, TheServiceArchiveIsWrittenWholeOrNotAtAll) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    frame.SetLauncher(Recorder());
    fs::create_directories(m_Dir + "/out");
    const std::string path = m_Dir + "/out/Report_logfile.zip";
    prompts.savePath = path;

    source.archive = std::string("PK\x03\x04", 4) + "the logs";
    ASSERT_TRUE(frame.RunCommand(kReportLogFiles));
    EXPECT_EQ(prompts.Take(), "save Report_logfile.zip");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), source.archive);
    EXPECT_EQ(Files(m_Dir + "/out"), std::vector<std::string>{"Report_logfile.zip"});
    EXPECT_EQ(m_Started, std::vector<std::string>{"xdg-open " + m_Dir + "/out"});

    // A failed archive leaves the old file and no half-written one.
    source.archive.clear();
    ASSERT_TRUE(frame.RunCommand(kReportLogFiles));
    EXPECT_NE(prompts.Take().find("could not be made"), std::string::npos);
    EXPECT_EQ(Files(m_Dir + "/out"), std::vector<std::string>{"Report_logfile.zip"});
    EXPECT_EQ(fs::file_size(path), 12u);
    EXPECT_EQ(m_Started.size(), 1u);
    // A folder that cannot be written to is said so too.
    prompts.savePath = m_Dir + "/missing/Report_logfile.zip";
    source.archive = "PK";
    frame.RunCommand(kReportLogFiles);
    EXPECT_NE(prompts.Take().find("could not be made"), std::string::npos);
}

TEST_F(StationCommandsTest, DebugModeAndMaterialFigures) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    frame.Sync();

    // The debug item's check mark follows the engine's mode.
    QAction* debug = frame.Action(kDebug);
    ASSERT_TRUE(debug);
    EXPECT_TRUE(debug->isCheckable());
    ASSERT_TRUE(frame.RunCommand(kDebug));
    EXPECT_EQ(source.debugMode, 1);
    EXPECT_TRUE(debug->isChecked());
    frame.RunCommand(kDebug);
    EXPECT_FALSE(debug->isChecked());
    source.debugMode = 1; // switched elsewhere: seen when the menu opens
    emit frame.menuBar()->actions().front()->menu()->aboutToShow();
    EXPECT_TRUE(debug->isChecked());
    // Triggered from the menu while the server does not answer: the mark stays.
    source.debugMode = -1;
    debug->trigger();
    EXPECT_TRUE(debug->isChecked());
    source.debugMode = 1;

    // Material consumptions only while the printer weighs its cartridges.
    EXPECT_FALSE(frame.IsCommandEnabled(kMaterialConsumptions));
    source.queue.AddTail(MakeJob("head", 1, kStateBuilding, 100, 40));
    source.figures.available = true;
    source.figures.alertBits = 1;
    source.figures.leftKnown = true;
    source.figures.leftModel = 812;
    source.figures.leftSupport = 406;
    frame.Sync();
    ASSERT_TRUE(frame.RunCommand(kMaterialConsumptions));
    EXPECT_EQ(source.estimateDialogsAsked, 1);
    // A click on the alert pane opens them too; without an alert it does not.
    QLabel* pane = nullptr;
    for (QLabel* label : frame.statusBar()->findChildren<QLabel*>())
        if (label->toolTip() == "Insufficient Material in Tank!")
            pane = label;
    ASSERT_TRUE(pane);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &press);
    EXPECT_EQ(source.estimateDialogsAsked, 2);
    source.figures.alertBits = 0;
    frame.Sync();
    QCoreApplication::sendEvent(pane, &press);
    EXPECT_EQ(source.estimateDialogsAsked, 2);
    source.figures.available = false;
    frame.Sync();
    EXPECT_FALSE(frame.IsCommandEnabled(kMaterialConsumptions));
}

TEST_F(StationCommandsTest, PrinterMachineHelpAndUpdateCommands) {
    FakeSource source;
    ScriptedPrompts prompts;
    {
        CJLFrame frame(source, false, Options());
        frame.SetPrompts(&prompts);
        frame.SetLauncher(Recorder());
        frame.Sync();

        // The printer choice: the server forgets its error; a change makes it look again.
        ASSERT_TRUE(frame.RunCommand(kSetPrinter));
        EXPECT_EQ(source.connects, 1);
        EXPECT_EQ(source.refreshes, 0);
        prompts.printerChanged = true;
        frame.RunCommand(kSetPrinter);
        EXPECT_EQ(source.refreshes, 1);
        ASSERT_TRUE(frame.RunCommand(kMachineProperties));
        EXPECT_EQ(source.refreshes, 2);
        ASSERT_TRUE(frame.RunCommand(kTroubleshooting));
        EXPECT_EQ(prompts.Take(), "set printer|set printer|machine properties|help " + m_Dir +
                                      "/bin/Varno Studio Help/Error_messages.htm");

        // Tip of the day: only with its program; updates: only with an address.
        EXPECT_FALSE(frame.IsCommandEnabled(kTipOfTheDay));
        EXPECT_FALSE(frame.IsCommandEnabled(kCheckForUpdates));
        Write("bin/tipoftheday", "#!/bin/sh\n", true);
        Write("varno.ini", "[General]\nCheck4Updates=http://127.0.0.1:9/updates/\n");
        ASSERT_TRUE(frame.RunCommand(kTipOfTheDay));
        EXPECT_EQ(m_Started, std::vector<std::string>{m_Dir + "/bin/tipoftheday"});
        ASSERT_TRUE(frame.RunCommand(kCheckForUpdates));
        EXPECT_EQ(prompts.Take(), "check for updates");
        // No composite material item without the machine's key.
        for (const auto& text : frame.MenuTexts())
            EXPECT_EQ(text.find("Composite"), std::string::npos);
    }
    // With the key the item shows; its command does nothing.
    Write("varno.ini", "[General]\nShow Complex Material GUI=1\n");
    CJLFrame full(source, false, Options());
    const auto texts = full.MenuTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "  Define Composite &Material..."),
              texts.end());
    EXPECT_FALSE(full.IsCommandEnabled(kCompositeMaterial));
    // Restricted mode has the printer commands but not the service tools.
    CJLFrame restricted(source, true, Options());
    for (int id : {kSetPrinter, kMachineProperties})
        EXPECT_TRUE(restricted.IsCommandEnabled(id)) << id;
    for (int id :
         {kImportBitmaps, kDebug, kReportLogFiles, kEditJob, kCompositeMaterial, kTroubleshooting})
        EXPECT_FALSE(restricted.IsCommandEnabled(id)) << id;
}

// The printer choice and the machine properties work on the station's own
// files: each runs in a process of its own whose properties library starts
// on a station made here.
TEST_F(StationCommandsTest, SetPrinterKeepsTheModelAndRecordsTheAddress) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string ini =
        Write("data/Config/varno.ini", "[Port]\nIP_ADDRESS=10.1.2.3\nIP_PORT=9100\n");
    Write("ini/VxStudio.ini", "");
    EXPECT_EXIT(
        {
            ::setenv("VARNO_DATA_DIR", (m_Dir + "/data").c_str(), 1);
            ::setenv("VARNO_INI_DIR", (m_Dir + "/ini").c_str(), 1);
            CSetPrinterDlg dlg;
            const bool shown =
                dlg.AddressEdit()->text() == "10.1.2.3" && dlg.ModelBox()->count() > 0;
            const std::string model = dlg.ModelBox()->currentText().toStdString();
            const bool same = !dlg.Apply(); // nothing changed yet
            dlg.AddressEdit()->setText(" 127.0.0.9 ");
            const bool changed = dlg.Apply();
            const bool written =
                platform::profile::GetString(ini, "Port", "IP_ADDRESS", "") == "127.0.0.9";
            CMachinePropDlg props;
            const auto lines = props.Lines();
            const bool listed = lines.size() > 3 && lines[0].second == model &&
                                lines[2].second == "127.0.0.9" && lines[3].second == "9100";
            std::exit((shown ? 0 : 1) | (same ? 0 : 2) | (changed ? 0 : 4) | (written ? 0 : 8) |
                      (listed ? 0 : 16));
        },
        ::testing::ExitedWithCode(0), "");
}

// A printer slice dump chosen by the service engineer: each slice with a
// pixel set becomes "Slice<n>.bmp" in a new folder of the temporary folder
// and plays in the slice player; damaged dumps are refused with the reason.
// The command has no menu item in either mode.
TEST_F(StationCommandsTest, ViewSliceFileConvertsAndPlaysAPrinterDump) {
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    fs::create_directories(m_Dir + "/tmp");
    ::setenv("TMPDIR", (m_Dir + "/tmp").c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had)
                ::setenv("TMPDIR", value.c_str(), 1);
            else
                ::unsetenv("TMPDIR");
        }
    } restore{oldTmp != nullptr, savedTmp};
    auto header = [](int rowBytes, int rows) {
        std::string h(32, '\0');
        h[0] = char(rowBytes >> 8);
        h[1] = char(rowBytes);
        h[2] = char(rows >> 8);
        h[3] = char(rows);
        return h;
    };
    // Rows of 40 bytes, 4 rows: slice 1 empty, 2 one pixel in its first row,
    // 3 all 0 once converted, 4 a pixel in its second row.
    std::string dump = header(40, 4);
    auto slice = [](int setRow, int setX, char value) {
        std::string s(160, char(255));
        if (setRow >= 0)
            s[std::size_t(setRow * 40 + setX)] = value;
        return s;
    };
    dump += slice(-1, 0, 0) + slice(0, 3, 2) + std::string(160, char(1)) + slice(1, 39, 7);
    const std::string dumpPath = Write("printer.bin", dump);

    for (bool restricted : {false, true}) {
        SCOPED_TRACE(restricted ? "restricted" : "full");
        FakeSource source;
        ScriptedPrompts prompts;
        JLFrameOptions options = Options();
        options.previewDelayMs = 0;
        CJLFrame frame(source, restricted, options);
        frame.SetPrompts(&prompts);
        for (const std::string& text : frame.MenuTexts())
            EXPECT_EQ(text.find("Slice File"), std::string::npos) << text;
        // Cancelled: nothing.
        prompts.openPath.clear();
        ASSERT_TRUE(frame.RunCommand(kViewSliceFile));
        EXPECT_EQ(frame.SlicePlayer(), nullptr);

        prompts.openPath = dumpPath;
        ASSERT_TRUE(frame.RunCommand(kViewSliceFile));
        CSlicePlayer* player = frame.SlicePlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->windowTitle().toStdString(), "Slice File - printer.bin");
        for (int i = 0; i < 200 && player->IsRunning(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(player->IsRunning());
        const std::string folder = frame.SliceFolder();
        ASSERT_EQ(fs::path(folder).parent_path(), fs::path(m_Dir + "/tmp"));
        EXPECT_EQ(Files(folder), (std::vector<std::string>{"Slice2.bmp", "Slice4.bmp"}));
        EXPECT_EQ(player->LayersShown(), 2);
        EXPECT_EQ(player->Layers(), 4);
        EXPECT_EQ(player->Text(), "Layer 4 of 4 - ended");
        EXPECT_EQ(frame.StatusText(1), "2 slice bitmaps in " + folder);
        // Qt's own reader: 40 bytes padded to 64, half the rows; the first
        // row of the slice is the bitmap's bottom row.
        QImage a(QString::fromStdString(folder + "/Slice2.bmp"));
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a.width(), 64);
        EXPECT_EQ(a.height(), 2);
        EXPECT_EQ(a.pixel(3, 1), qRgb(38, 217, 0));
        EXPECT_EQ(a.pixel(3, 0), qRgb(0, 0, 0));
        EXPECT_EQ(a.pixel(4, 1), qRgb(0, 0, 0));
        QImage b(QString::fromStdString(folder + "/Slice4.bmp"));
        EXPECT_EQ(b.pixel(39, 0), qRgb(38, 217, 0));
        // The player shows the last one the same way up.
        EXPECT_EQ(player->Picture().pixelIndex(39, 0), 1);
        EXPECT_EQ(player->Picture().pixelIndex(39, 1), 0);
        EXPECT_EQ(prompts.Take(), "");
        fs::remove_all(folder);
    }

    // Damaged dumps: the reason, and only the whole slices before the damage.
    struct Row {
        const char* name;
        std::string bytes;
        std::string said;
        std::vector<std::string> files;
    };
    const std::vector<Row> rows = {
        {"no slice size",
         header(0, 4) + std::string(64, '\2'),
         "The slice file's header names no slice size (row length 0, rows 4).",
         {}},
        {"no whole slice",
         header(40, 4) + std::string(100, '\2'),
         "The slice file holds no whole slice of 40 x 4 bytes.",
         {}},
        {"cut",
         header(40, 4) + slice(0, 0, 2) + std::string(50, '\2'),
         "The slice file is cut short in slice 2.",
         {"Slice1.bmp"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSource source;
        ScriptedPrompts prompts;
        JLFrameOptions options = Options();
        options.previewDelayMs = 0;
        CJLFrame frame(source, false, options);
        frame.SetPrompts(&prompts);
        prompts.openPath = Write(std::string(row.name) + ".bin", row.bytes);
        ASSERT_TRUE(frame.RunCommand(kViewSliceFile));
        for (int i = 0; i < 200 && frame.SlicePlayer() && frame.SlicePlayer()->IsRunning(); ++i)
            QTest::qWait(10);
        const std::string said = prompts.Take();
        EXPECT_EQ(said.rfind(row.said, 0), 0u) << said;
        if (row.files.empty()) {
            EXPECT_TRUE(frame.SliceFolder().empty());
        } else {
            ASSERT_FALSE(frame.SliceFolder().empty());
            EXPECT_EQ(Files(frame.SliceFolder()), row.files);
        }
    }
    EXPECT_EQ(Files(m_Dir + "/tmp").size(), 1u); // the cut dump's folder, nothing else
}

// "Mark ready" (no menu item): a stopped or failed queue job is made Waiting
// again by the server; other states leave the command disabled.
TEST_F(StationCommandsTest, MarkReadyTakesAStoppedOrFailedJobBackToWaiting) {
    FakeSource source;
    source.queue.AddTail(MakeJob("S", 11, kStateStopped));
    source.queue.AddTail(MakeJob("E", 12, kStateError));
    source.queue.AddTail(MakeJob("W", 13, kStateWaiting));
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync());
    for (const std::string& text : frame.MenuTexts())
        EXPECT_EQ(text.find("Mark ready"), std::string::npos) << text;
    EXPECT_FALSE(frame.IsCommandEnabled(kMarkReady)); // nothing selected
    for (auto [title, enabled] :
         {std::pair{"S", true}, std::pair{"E", true}, std::pair{"W", false}}) {
        SelectTitle(frame.QueueView(), title);
        EXPECT_EQ(frame.IsCommandEnabled(kMarkReady), enabled) << title;
        EXPECT_EQ(frame.RunCommand(kMarkReady), enabled) << title;
    }
    EXPECT_EQ(source.waiting, (std::vector<int>{11, 12}));
}

// "Estimate" (no menu item): any queue job but one being edited or stopping,
// while no job is being prepared or built; the server's answer is told.
TEST_F(StationCommandsTest, EstimateAsksTheServerWhileNoJobIsBuilt) {
    FakeSource source;
    source.queue.AddTail(MakeJob("S", 21, kStateStopped));
    source.queue.AddTail(MakeJob("W", 22, kStateWaiting));
    source.queue.AddTail(MakeJob("E", 23, kStateEditing));
    source.queue.AddTail(MakeJob("T", 24, kStateStopping));
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    ASSERT_TRUE(frame.Sync());
    for (const std::string& text : frame.MenuTexts())
        EXPECT_EQ(text.find("Estimate"), std::string::npos) << text;
    EXPECT_FALSE(frame.IsCommandEnabled(kEstimate)); // nothing selected
    for (auto [title, enabled] : {std::pair{"S", true}, std::pair{"W", true}, std::pair{"E", false},
                                  std::pair{"T", false}}) {
        SelectTitle(frame.QueueView(), title);
        EXPECT_EQ(frame.IsCommandEnabled(kEstimate), enabled) << title;
        EXPECT_EQ(frame.RunCommand(kEstimate), enabled) << title;
    }
    EXPECT_EQ(source.estimated, (std::vector<int>{21, 22}));
    EXPECT_EQ(prompts.Take(), "");
    // Refused, and still at it.
    SelectTitle(frame.QueueView(), "W");
    source.estimateResult = 0;
    ASSERT_TRUE(frame.RunCommand(kEstimate));
    EXPECT_EQ(prompts.Take(), "The job cannot be estimated now.");
    source.estimateResult = -1;
    ASSERT_TRUE(frame.RunCommand(kEstimate));
    EXPECT_EQ(frame.StatusText(1), "The job is still being estimated");

    // A job being built: nothing is estimated.
    source.queue.GetHead()->iState = kStateBuilding;
    ASSERT_TRUE(frame.Sync());
    SelectTitle(frame.QueueView(), "W");
    EXPECT_FALSE(frame.IsCommandEnabled(kEstimate));
}

// The player's "Preview Properties" (right mouse button): the step and delay
// of the next preview runs, and the automatic saving of the slices it shows
// into files named after the file the operator chose.
TEST_F(StationCommandsTest, PlayerPropertiesSetThePreviewAndSaveTheSlicesShown) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    CSlicePlayer* player = PreviewStoppedJob(source, prompts, frame);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(source.previews.size(), 1u);
    EXPECT_EQ(source.previews[0], std::make_tuple(31, 0, 1, 200));
    prompts.Take();

    auto properties = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QCursor::pos());
        QCoreApplication::sendEvent(player, &event);
    };
    auto layer = [](int n) { return PreviewLayer(n, 40); };

    // Cancelled: nothing changes.
    properties();
    EXPECT_EQ(prompts.Take(), "properties 1 200");
    EXPECT_EQ(frame.Options().previewStep, 1);

    // Step 5, 1.5 s, saving into the folder chosen, named up to the name's
    // first dot (the folder's own dots stay).
    fs::create_directories(m_Dir + "/out.d");
    prompts.previewAnswer = ScriptedPrompts::PreviewAnswer{5, 1500, true};
    prompts.savePath = m_Dir + "/out.d/tray.final.bmp";
    properties();
    EXPECT_EQ(prompts.Take(),
              "properties 1 200|save " + QDir::homePath().toStdString() + "/Tray.bmp");
    EXPECT_EQ(frame.Options().previewStep, 5);
    EXPECT_EQ(frame.Options().previewDelayMs, 1500);
    EXPECT_EQ(frame.SliceSaveBase(), m_Dir + "/out.d/tray");
    source.preview(layer(12));
    const std::string saved = m_Dir + "/out.d/tray12.bmp";
    ASSERT_TRUE(fs::exists(saved));
    // A 16-colour bitmap (as the layer bitmaps are), two pixels a byte with
    // the left one in the high nibble, bottom row first, rows padded to 4.
    std::ifstream in(saved, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 54u);
    auto u32 = [&](std::size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(u32(18), 3u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(uint8_t(bytes[28]), 4);
    const uint32_t pixels = u32(10);
    ASSERT_EQ(bytes.size(), pixels + 2 * 4);
    EXPECT_EQ(bytes.substr(pixels, 2), std::string("\x31\x00", 2)); // the bottom row
    EXPECT_EQ(bytes.substr(pixels + 4, 2), std::string("\x12\x00", 2));

    // The next run takes the new step and delay; the same properties ask
    // for no file again.
    source.queue.GetHead()->iState = kStateStopped; // the run ended
    ASSERT_TRUE(frame.Sync());
    ASSERT_TRUE(frame.RunCommand(kPreviewSlices));
    ASSERT_EQ(source.previews.size(), 2u);
    EXPECT_EQ(source.previews[1], std::make_tuple(31, 0, 5, 1500));
    prompts.Take();
    properties();
    EXPECT_EQ(prompts.Take(), "properties 5 1500 save");
    source.preview(layer(13));
    EXPECT_TRUE(fs::exists(m_Dir + "/out.d/tray13.bmp"));

    // Off: nothing more is saved; on again with the file dialog cancelled:
    // still off.
    prompts.previewAnswer = ScriptedPrompts::PreviewAnswer{5, 1500, false};
    properties();
    EXPECT_EQ(frame.SliceSaveBase(), "");
    source.preview(layer(14));
    EXPECT_FALSE(fs::exists(m_Dir + "/out.d/tray14.bmp"));
    prompts.previewAnswer = ScriptedPrompts::PreviewAnswer{5, 1500, true};
    prompts.savePath.clear();
    properties();
    EXPECT_EQ(frame.SliceSaveBase(), "");

    // A folder that went away: the status bar says the slice was not saved.
    prompts.savePath = m_Dir + "/gone/tray.bmp";
    properties();
    source.preview(layer(15));
    EXPECT_EQ(frame.StatusText(1), "Cannot save the slice as " + m_Dir + "/gone/tray15.bmp");
    EXPECT_EQ(Files(m_Dir + "/out.d"), (std::vector<std::string>{"tray12.bmp", "tray13.bmp"}));
}

// The window sees a preview's end in the queue's state, which may overtake
// the run's last pictures: those still come to the player; pictures of
// another run or older than the last shown do not.
TEST_F(StationCommandsTest, ALayerStillOnItsWayWhenThePreviewEndedIsShown) {
    FakeSource source;
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    CSlicePlayer* player = PreviewStoppedJob(source, prompts, frame);
    ASSERT_NE(player, nullptr);
    const auto layer = PreviewLayer;
    source.preview(layer(0, 12));
    source.queue.GetHead()->iState = kStateStopped; // the run ended
    ASSERT_TRUE(frame.Sync());
    ASSERT_FALSE(player->IsRunning());
    EXPECT_EQ(player->Text(), "Layer 1 of 12 - ended");

    source.preview(layer(10, 12));
    EXPECT_EQ(player->LayersShown(), 2);
    EXPECT_EQ(player->LastLayer(), 10);
    EXPECT_EQ(player->Text(), "Layer 11 of 12 - ended");
    source.preview(layer(5, 12));  // older than the last shown
    source.preview(layer(11, 30)); // another run's
    EXPECT_EQ(player->LayersShown(), 2);
    EXPECT_EQ(player->LastLayer(), 10);
}

// CPlayerPrevProp keeps the step within 0 to 100 and the delay in whole
// milliseconds, cut.
TEST_F(StationCommandsTest, PreviewPropertiesDialogRanges) {
    CPlayerPrevProp dlg(3, 1234, true);
    EXPECT_EQ(dlg.windowTitle(), "Preview Properties");
    EXPECT_EQ(dlg.Step(), 3);
    EXPECT_EQ(dlg.DelayMs(), 1234);
    EXPECT_TRUE(dlg.SaveSlices());
    EXPECT_EQ(dlg.SaveCheck()->text(), "Automaticaly Save Slices...");
    dlg.StepEdit()->setValue(150);
    EXPECT_EQ(dlg.Step(), 100);
    dlg.StepEdit()->setValue(-1);
    EXPECT_EQ(dlg.Step(), 0);
    for (auto [seconds, ms] : {std::pair{0.5, 500}, std::pair{0.001, 1}, std::pair{2.25, 2250},
                               std::pair{0.0, 0}, std::pair{12.0, 10000}}) {
        dlg.DelayEdit()->setValue(seconds);
        EXPECT_EQ(dlg.DelayMs(), ms) << seconds;
    }
}

// The about box, with "Software Updates" only when the window offers them;
// the button ends the box with the result that opens "Installed Updates".
TEST_F(StationCommandsTest, AboutBoxOffersTheInstalledUpdatesWhenAsked) {
    FakeSource source;
    ScriptedPrompts prompts;
    for (bool updates : {false, true}) {
        JLFrameOptions options = Options();
        options.showUpdates = updates;
        CJLFrame frame(source, false, options);
        frame.SetPrompts(&prompts);
        ASSERT_TRUE(frame.RunCommand(kAbout));
        EXPECT_EQ(prompts.Take(), updates ? "about 1.0 with updates" : "about 1.0");
    }
    CAboutDlg plain("1.0", false);
    EXPECT_EQ(plain.UpdatesButton(), nullptr);
    CAboutDlg about("1.0", true);
    ASSERT_NE(about.UpdatesButton(), nullptr);
    EXPECT_EQ(about.UpdatesButton()->text(), "Software Updates");
    about.UpdatesButton()->click();
    EXPECT_EQ(about.result(), CAboutDlg::kUpdates);
}

// "Installed Updates": the [Update Info] of every material file of the
// configuration folder, then of the mix files in the mix folders' subfolders.
TEST_F(StationCommandsTest, InstalledUpdatesListTheMaterialFiles) {
    Write("config/b.vmt", "[Update Info]\nName=Cyan 2\nDate=02/03/26\nDescription=New cyan\n");
    Write("config/a.VMT", "[Update Info]\nName=Base\nDate=01/01/26\n");
    Write("config/none.vmt", "[Other]\nName=x\n");
    Write("config/notes.txt", "[Update Info]\nName=not a material\n");
    Write("mixes/m2/y.cmt", "[Update Info]\nName=Mix Y\nDescription=Grey\n");
    Write("mixes/m1/x.cmt", "[Update Info]\nName=Mix X\n");
    Write("mixes/top.cmt", "[Update Info]\nName=Not in a mix folder\n");
    auto names = [](const std::vector<UpdateRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.name + "|" + r.date + "|" + r.description);
        return out;
    };
    EXPECT_EQ(names(InstalledUpdates(m_Dir + "/config", 0, "")),
              (std::vector<std::string>{"Base|01/01/26|", "Cyan 2|02/03/26|New cyan"}));
    const auto all = InstalledUpdates(m_Dir + "/config", 0, m_Dir + "/mixes");
    EXPECT_EQ(names(all), (std::vector<std::string>{"Base|01/01/26|", "Cyan 2|02/03/26|New cyan",
                                                    "Mix X||", "Mix Y||Grey"}));
    EXPECT_TRUE(InstalledUpdates(m_Dir + "/missing", 0, m_Dir + "/missing").empty());

    CUpdatesDlg dlg(all, nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Installed Updates");
    QTreeWidget* list = dlg.List();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->headerItem()->text(0), "Update");
    EXPECT_EQ(list->headerItem()->text(1), "Date");
    EXPECT_EQ(list->headerItem()->text(2), "Description");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "New cyan");
    EXPECT_EQ(list->columnWidth(0), 100);
    // A long text widens its column to the text and 20 pixels.
    const std::string longName(60, 'W');
    CUpdatesDlg wide({UpdateRow{longName, "", ""}}, nullptr);
    EXPECT_EQ(
        wide.List()->columnWidth(0),
        QFontMetrics(wide.List()->font()).horizontalAdvance(QString::fromStdString(longName)) + 20);
}

// Closing the window switches off what the server showed of the build for
// it: the outgoing slices (their player goes) and the 3D progress.
TEST_F(StationCommandsTest, ClosingTheWindowEndsTheOutgoingSlicesAndThe3dProgress) {
    FakeSource source;
    source.queue.AddTail(MakeJob("B", 51, kStateBuilding, 100, 10));
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    frame.SetLauncher(Recorder());
    frame.show();
    ASSERT_TRUE(frame.Sync());
    ASSERT_TRUE(frame.RunCommand(kOutgoingSlices));
    ASSERT_TRUE(frame.Action(kOutgoingSlices)->isChecked());
    ASSERT_TRUE(frame.SlicePlayer());
    ASSERT_TRUE(frame.SlicePlayer()->isVisible());
    ASSERT_TRUE(frame.RunCommand(k3dProgress));
    ASSERT_TRUE(frame.Action(k3dProgress)->isChecked());
    source.outgoingAsked.clear();
    source.progress3d.clear();

    frame.close();
    EXPECT_EQ(source.outgoingAsked, std::vector<int>{0});
    EXPECT_EQ(source.progress3d, std::vector<int>{0});
    EXPECT_FALSE(frame.Action(kOutgoingSlices)->isChecked());
    EXPECT_FALSE(frame.Action(k3dProgress)->isChecked());
    EXPECT_FALSE(frame.SlicePlayer()->isVisible());

    // Closed with nothing on, the server is not asked.
    source.outgoingAsked.clear();
    source.progress3d.clear();
    frame.show();
    frame.close();
    EXPECT_TRUE(source.outgoingAsked.empty());
    EXPECT_TRUE(source.progress3d.empty());
}

// The queue's last job gone while the window is hidden: the window lets go
// as a closed one does (the outgoing slices and the 3D progress end, an open
// message box closes); a window on the screen keeps them.
TEST_F(StationCommandsTest, TheLastJobGoneFromAHiddenWindowEndsWhatItShows) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        FakeSource source;
        source.queue.AddTail(MakeJob("B", 51, kStateBuilding, 100, 10));
        ScriptedPrompts prompts;
        CJLFrame frame(source, false, Options());
        frame.SetPrompts(&prompts);
        if (shown)
            frame.show();
        ASSERT_TRUE(frame.Sync());
        ASSERT_TRUE(frame.RunCommand(kOutgoingSlices));
        ASSERT_TRUE(frame.RunCommand(k3dProgress));
        auto* box = new QMessageBox(QMessageBox::Information, "Zuz Erevevu", "open",
                                    QMessageBox::Ok, &frame);
        box->show();
        source.outgoingAsked.clear();
        source.progress3d.clear();

        // A job that stays changes nothing.
        source.queue.GetHead()->iCurSlice = 20;
        ASSERT_TRUE(frame.Sync());
        EXPECT_TRUE(source.outgoingAsked.empty());
        EXPECT_TRUE(box->isVisible());

        source.history.AddHead(source.queue.Remove(source.queue.GetHead()));
        ASSERT_TRUE(frame.Sync());
        EXPECT_EQ(source.outgoingAsked, shown ? std::vector<int>{} : std::vector<int>{0});
        // (The window also asks for the server's flag as it follows the job.)
        const bool switchedOff = std::find(source.progress3d.begin(), source.progress3d.end(), 0) !=
                                 source.progress3d.end();
        EXPECT_EQ(switchedOff, !shown);
        EXPECT_EQ(frame.Action(kOutgoingSlices)->isChecked(), shown);
        EXPECT_EQ(box->isVisible(), shown);
        frame.hide();
    }
}

// A client's dialog request (through the server): the window selects the
// job, in the queue or the history, and runs the dialog's command; unknown
// kinds and jobs open nothing.
TEST_F(StationCommandsTest, DialogRequestsOpenTheWindowsDialogForTheJob) {
    FakeSource source;
    source.queue.AddTail(MakeJob("Q", 41, kStateStopped));
    source.history.AddTail(MakeJob("H", 42, kStateCompleted));
    ScriptedPrompts prompts;
    CJLFrame frame(source, false, Options());
    frame.SetPrompts(&prompts);
    frame.SetLauncher(Recorder());
    ASSERT_TRUE(frame.Sync());
    ASSERT_TRUE(source.dialogs);
    source.dialogs(0, 0);
    EXPECT_EQ(prompts.Take(), "about 1.0");
    source.dialogs(41, 1);
    EXPECT_EQ(prompts.Take(), "schedule 0 off");
    EXPECT_EQ(frame.QueueView()->GetSelId(), 41);
    // A history job's review; the 3D progress (on, as the server says when
    // the View menu opens) is switched off first.
    emit frame.menuBar()->actions()[2]->menu()->aboutToShow();
    ASSERT_TRUE(frame.Action(k3dProgress)->isChecked());
    source.progress3d.clear();
    source.dialogs(42, 4);
    // The review goes through the server, which shows the job's tray in
    // the job preview; no viewer is started from here.
    EXPECT_EQ(source.reviewed, std::vector<int>{42});
    EXPECT_TRUE(m_Started.empty());
    EXPECT_EQ(source.progress3d, std::vector<int>{0});
    EXPECT_FALSE(frame.Action(k3dProgress)->isChecked());
    EXPECT_EQ(frame.HistoryView()->GetSelId(), 42);
    source.dialogs(41, 5);
    EXPECT_EQ(prompts.Take(), "report settings");
    source.dialogs(41, 6);
    source.dialogs(99, 1);
    source.dialogs(41, -1);
    EXPECT_EQ(prompts.Take(), "");
}

} // namespace

} // namespace station_commands_test
