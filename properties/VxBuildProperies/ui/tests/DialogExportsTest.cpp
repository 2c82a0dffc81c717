// The properties library's dialog exports reach this library's windows once it
// is loaded: the service code, the job information sheet, the model page, the
// notification settings and the update page.
#include "VxBuildProperiesUi/BuildReport.h"
#include "VxBuildProperiesUi/DesktopAlert.h"
#include "VxBuildProperiesUi/DialogProvider.h"
#include "VxBuildProperiesUi/HelpDialog.h"
#include "VxBuildProperiesUi/ModelPropPage.h"
#include "VxBuildProperiesUi/PasswordDialog.h"
#include "VxBuildProperiesUi/PropPropSheet.h"

#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/StationExports.h"

#include "platform/Profile.h"

#include "SiteServer.h"
#include "StationCopy.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace dialog_exports_test {

namespace {

namespace fs = std::filesystem;

// Every test of the exports works in the one station folder of the process.
const fs::path& Station() {
    return station_copy::StationCopy();
}

std::string MachineIni() {
    return (Station() / "data/Config/varno.ini").string();
}

} // namespace

// What the desktop was asked to open.
class DesktopCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

class DialogExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARNO_DATA_DIR", (Station() / "data").c_str(), 1);
        setenv("VARNO_INI_DIR", (Station() / "ini").c_str(), 1);
        RegisterDialogProvider(GetDialogProvider());
    }
    void TearDown() override {
        platform::profile::WriteString(MachineIni(), "Optional", "Debug Mode", "0");
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* help = dynamic_cast<CHelpDialog*>(w))
                help->close();
    }
    // Runs `answer` on the first visible window of type T once the modal
    // loop of the export runs.
    template <typename T> static void WhenShown(std::function<void(T*)> answer) {
        QTimer::singleShot(0, [answer] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) {
                    answer(t);
                    return;
                }
        });
    }
};

void Type(CPasswordDialog* dialog, const std::string& code) {
    dialog->CodeEdit()->setText(QString::fromStdString(code));
    dialog->accept();
    if (dialog->isVisible())
        dialog->reject(); // a refused code leaves the dialog open
}

TEST_F(DialogExportsTest, ServiceCodeOfTheDayForEachKind) {
    char support[16], station[16];
    std::snprintf(support, sizeof(support), "vrns%03d", GetJQPassword(true));
    std::snprintf(station, sizeof(station), "VR%03d", GetJQPassword(false));
    struct Row {
        int kind;
        std::string typed;
        bool debug, accepted;
    } rows[] = {{1, support, false, true},
                {0, station, false, true},
                {0, support, false, false},
                {1, "VRNS", false, false},
                {1, "", true, true}};
    for (const Row& r : rows) {
        platform::profile::WriteString(MachineIni(), "Optional", "Debug Mode", r.debug ? "1" : "0");
        const std::string typed = r.typed;
        WhenShown<CPasswordDialog>([typed](CPasswordDialog* d) { Type(d, typed); });
        EXPECT_EQ(CheckPassword(r.kind), r.accepted) << r.kind << " " << r.typed;
    }
}

TEST_F(DialogExportsTest, WithoutTheWindowsEveryExportGivesTheUnshownResult) {
    RegisterDialogProvider(nullptr);
    EXPECT_FALSE(CheckPassword(1));
    ModelProp record;
    EXPECT_EQ(GetModelPropPage(&record), nullptr);
    TrayPropData data;
    ShowJobPropJQ(&data); // returns at once: no modal loop to answer
    const std::string before = GetReportInfo()->PrinterName;
    BuildReportModal(nullptr, 1);
    EXPECT_EQ(GetReportInfo()->PrinterName, before);
}

TEST_F(DialogExportsTest, JobInformationSheetOfATray) {
    ModelProp models[2];
    models[0].sFileName = "a.stl";
    models[1].sFileName = "b.stl";
    models[1].Var.doHollow = 1;
    TrayPropData data;
    data.models = models;
    data.modelCount = 2;
    data.consumption1Mg = 1234;
    data.buildSeconds = 3661;
    QStringList titles, texts;
    WhenShown<CPropPropSheet>([&](CPropPropSheet* sheet) {
        for (int i = 0; i < sheet->PageCount(); ++i)
            titles << sheet->PageTitle(i);
        for (QLabel* label : sheet->findChildren<QLabel*>())
            texts << label->text();
        sheet->reject();
    });
    ShowJobPropJQ(&data);
    EXPECT_EQ(titles, (QStringList{"Tray Properties", "Model 0", "Model 1"}));
    EXPECT_TRUE(texts.contains("2 models on tray (1 hollow)")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("1.3"));
    EXPECT_TRUE(texts.contains("01:01"));
    ShowJobPropJQ(nullptr);
}

TEST_F(DialogExportsTest, ModelPageBelongsToTheCaller) {
    ModelProp record;
    record.sFileName = "part.stl";
    record.SetBox(0, 0, 0, 10, 20, 5);
    std::unique_ptr<CModelProp> page(GetModelPropPage(&record));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->m_sFileName.toStdString(), "part.stl");
    EXPECT_EQ(GetModelPropPage(nullptr), nullptr);
}

// The test's part of the dialog: `init` sees the dialog before it shows; once
// it shows, the printer is chosen and the dialog ends with OK or Cancel.
bool g_bAccept = true;
CBuildReport* g_pInitialised = nullptr;
bool g_bRemindersShown = false;
bool g_bVoiceOffered = false;
bool g_bSoundOn = false;
void PrepareNotifications(CBuildReport* dialog) {
    g_pInitialised = dialog;
    const bool accept = g_bAccept;
    QTimer::singleShot(0, dialog, [dialog, accept] {
        g_bRemindersShown = dialog->TimeCheck()->isVisible();
        g_bVoiceOffered = dialog->VoiceRadio()->isEnabled();
        g_bSoundOn = dialog->SoundBox()->isChecked();
        dialog->PrinterBox()->setChecked(true);
        dialog->PrinterName()->setText("Office");
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

TEST_F(DialogExportsTest, NotificationSettingsAreStoredOnOkOnly) {
    const fs::path file = Station() / "data/Config/rcp.cfg";
    fs::remove(file);
    GetReportInfo()->PrinterName = "Hall";
    g_bAccept = false;
    BuildReportModal(&PrepareNotifications, 0);
    EXPECT_NE(g_pInitialised, nullptr);
    EXPECT_EQ(GetReportInfo()->PrinterName, "Hall");
    EXPECT_FALSE(g_bRemindersShown);
    EXPECT_FALSE(fs::exists(file));

    g_bAccept = true;
    BuildReportModal(&PrepareNotifications, 1);
    EXPECT_TRUE(g_bRemindersShown);
    EXPECT_EQ(GetReportInfo()->PrinterName, "Office");
    EXPECT_EQ(GetReportInfo()->SendToPrinter, 1);
    ASSERT_TRUE(fs::exists(file));
    GetReportInfo()->PrinterName.clear();
    LoadRepParams(); // what was stored comes back
    EXPECT_EQ(GetReportInfo()->PrinterName, "Office");
}

// Confirmed settings that cannot be stored are told in a message box of the
// program; the process keeps what was confirmed.
TEST_F(DialogExportsTest, NotificationSettingsThatCannotBeStoredAreTold) {
    const fs::path file = Station() / "data/Config/rcp.cfg";
    fs::remove(file);
    fs::create_directories(file / "in the way");
    GetReportInfo()->PrinterName = "Hall";
    std::string told;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = box->text().toStdString();
            box->accept();
        }
    });
    poll.start(10);
    g_bAccept = true;
    BuildReportModal(&PrepareNotifications, 0);
    poll.stop();
    fs::remove_all(file);
    EXPECT_NE(told.find("could not be saved"), std::string::npos) << told;
    EXPECT_NE(told.find(file.string()), std::string::npos) << told;
    EXPECT_EQ(GetReportInfo()->PrinterName, "Office");
    EXPECT_EQ(GetReportInfo()->SendToPrinter, 1);
    // Voice messages are offered only where the library can play them.
    EXPECT_EQ(g_bVoiceOffered, g_bSoundOn && CheckSoundCard());

    // Stored without a word once the way is clear.
    told.clear();
    poll.start(10);
    BuildReportModal(&PrepareNotifications, 0);
    poll.stop();
    EXPECT_TRUE(told.empty()) << told;
    EXPECT_TRUE(fs::is_regular_file(file));
}

CHelpDialog* OpenHelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = dynamic_cast<CHelpDialog*>(w); help && help->isVisible())
            return help;
    return nullptr;
}

TEST_F(DialogExportsTest, UpdatePageOpensInTheBrowserOrTheHelpWindow) {
    const fs::path site = Station() / "site";
    fs::create_directories(site);
    std::ofstream(site / "Alpha.txt") << "99.0\n/current.html\n/news.html\n";
    CSiteServer server(site);
    ASSERT_FALSE(server.Port().empty());
    const std::string base = "http://127.0.0.1:" + server.Port() + "/";
    DesktopCatcher browser;
    QDesktopServices::setUrlHandler("http", &browser, "Open");

    platform::profile::WriteString(MachineIni(), "General", "Check4Updates", "");
    Check4Updates();
    EXPECT_EQ(OpenHelpWindow(), nullptr) << "no address: nothing shown";

    platform::profile::WriteString(MachineIni(), "General", "Check4Updates", base + "gone/");
    Check4Updates();
    EXPECT_EQ(OpenHelpWindow(), nullptr) << "a failed look opens no window";
    EXPECT_TRUE(browser.urls.empty());

    // The update page is on the web: the browser shows it, no window opens.
    platform::profile::WriteString(MachineIni(), "General", "Check4Updates", base);
    Check4Updates();
    EXPECT_EQ(OpenHelpWindow(), nullptr);
    ASSERT_EQ(browser.urls.size(), 1u);
    EXPECT_EQ(browser.urls[0].toString().toStdString(), base + "news.html"); // 99.0 is newer
    QDesktopServices::unsetUrlHandler("http");

    // A file without its first line (the operator is told, see StationTest):
    // the help window shows the station's own index page.
    fs::create_directories(site / "empty");
    std::ofstream(site / "empty" / "Alpha.txt").flush();
    platform::profile::WriteString(MachineIni(), "General", "Check4Updates", base + "empty/");
    Check4Updates();
    CHelpDialog* help = OpenHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), "Check for Updates");
    EXPECT_EQ(help->Address().toStdString(), "");
}

// The station's help files open with the desktop's program for them, from
// the help folder beside the running program.
TEST_F(DialogExportsTest, HelpFilesOpenWithTheDesktopsProgram) {
    DesktopCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "Open");
    TroubleSDialog();
    HelpDialogJQ();
    HelpDialogVS();
    QDesktopServices::unsetUrlHandler("file");
    const QString folder = QCoreApplication::applicationDirPath() + "/Varno Studio Help/";
    ASSERT_EQ(desktop.urls.size(), 3u);
    EXPECT_EQ(desktop.urls[0].toLocalFile(), folder + "Error_messages.chm");
    EXPECT_EQ(desktop.urls[1].toLocalFile(), folder + "JOBMANAGER.hlp");
    EXPECT_EQ(desktop.urls[2].toLocalFile(), folder + "VARNO-STUDIO.hlp");
    // Without the windows' library nothing opens.
    RegisterDialogProvider(nullptr);
    QDesktopServices::setUrlHandler("file", &desktop, "Open");
    TroubleSDialog();
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(desktop.urls.size(), 3u);
}

} // namespace

namespace {

// A program with a main window shows the alert itself, at the bottom right of
// the work area, and the alert closes after its time; switched off, nothing.
TEST_F(DialogExportsTest, DesktopAlertOfAProgramWithAMainWindow) {
    const std::string stationIni = (Station() / "ini/VxStudio.ini").string();
    QMainWindow main;
    main.show();
    platform::profile::WriteString(stationIni, "View", "DesktopAlert", "0");
    EXPECT_EQ(SetDesktopAlert(nullptr, "text", "title", nullptr, 5000), nullptr);

    platform::profile::WriteString(stationIni, "View", "DesktopAlert", "1");
    void* handle =
        SetDesktopAlert(nullptr, "    \r\nJob tray1 successfully completed", "Jobs", nullptr, 200);
    QPointer<CDesktopAlert> alert = static_cast<CDesktopAlert*>(handle);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->parentWidget(), &main);
    EXPECT_EQ(alert->windowTitle(), "Jobs");
    EXPECT_EQ(alert->Text(), "Job tray1 successfully completed");
    const QRect area = main.screen()->availableGeometry();
    EXPECT_EQ(alert->x(), area.right() + 1 - CDesktopAlert::kWidth);
    EXPECT_LE(alert->geometry().bottom(), area.bottom());
    EXPECT_GE(alert->geometry().bottom(), area.bottom() + 1 - CDesktopAlert::kHeight);
    QTRY_VERIFY_WITH_TIMEOUT(alert.isNull(), 10000);

    // Until closed: still there after another alert's time, gone on a click.
    alert = static_cast<CDesktopAlert*>(SetDesktopAlert(&main, "stays", "", nullptr, -1));
    ASSERT_TRUE(alert);
    QPointer<CDesktopAlert> brief =
        static_cast<CDesktopAlert*>(SetDesktopAlert(&main, "brief", "", nullptr, 0));
    QTRY_VERIFY_WITH_TIMEOUT(brief.isNull(), 10000);
    EXPECT_FALSE(alert.isNull());
    QTest::mouseClick(alert.data(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(alert.isNull(), 10000);
    platform::profile::WriteString(stationIni, "View", "DesktopAlert", "0");
}

} // namespace

} // namespace dialog_exports_test

#include "DialogExportsTest.moc"
