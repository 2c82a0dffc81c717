// The main window's commands: check marks and enabling, the number of model
// materials, the companion comment file, the looks, the toolbar's
// customisation, the close question, the recent files, and the start's
// machine resolution rule.
#include "FrameTestSupport.h"
#include "ZMdesignUi/DesignerProgram.h"
#include "platform/Profile.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QStatusBar>
#include <QToolBar>

namespace frame_commands_test {

using zmd_ui_test::FrameTest;
using zmd_ui_test::OnModal;
using FrameCommands = FrameTest;

// Runs commands and checks that the action's check mark, the document's settings and the designer
// agree after each step. The unit is 6 x 5 x 4, with three different sides, so that a mixed-up
// axis shows in the view's size.
TEST_F(FrameCommands, CheckMarksFollowTheUnitAndTheDesigner) {
    const std::string unit = MakeUnit("u.zmu", 6, 5, 4);
    zmd::CMainFrame& frame = StartWith(unit);
    auto checked = [&](int id) { return frame.Action(id)->isChecked(); };
    EXPECT_TRUE(checked(zmd::kCmdViewTop));
    frame.RunCommand(zmd::kCmdViewLeft);
    EXPECT_TRUE(checked(zmd::kCmdViewLeft));
    EXPECT_FALSE(checked(zmd::kCmdViewTop));
    // Left: columns are Y, rows Z, slices along X.
    int w = 0, h = 0, d = 0;
    frame.Document().GetViewSize(w, h, d);
    EXPECT_EQ(std::make_tuple(w, h, d), std::make_tuple(5, 4, 6));
    // From the left the slices lie along X, so the list is rebuilt with six rows instead of the
    // four of the top view.
    EXPECT_EQ(frame.SliceList()->List()->count(), 6);
    // Tool commands have consecutive ids in the order of the stored tool number, so Select is 0
    // and the others follow. A command inserted among them would shift the stored numbers.
    for (int id = zmd::kCmdToolSelect; id <= zmd::kCmdToolSolidEllipse; ++id) {
        frame.RunCommand(id);
        EXPECT_EQ(frame.Document().Settings().Tool, id - zmd::kCmdToolSelect);
        EXPECT_TRUE(checked(id));
    }
    // Model counts are offset from the command for one material: + 1 stands for two, which the
    // unit was made with, and + 2 for three.
    EXPECT_TRUE(checked(zmd::kCmdModels1 + 1));
    ASSERT_EQ(frame.RunCommand(zmd::kCmdModels1 + 2), zmd::CommandResult::kDone);
    EXPECT_EQ(m_pDesigner->ModelMaterialCount(), 3);
    EXPECT_EQ(frame.Document().Settings().ModelCount, 3);
    EXPECT_TRUE(checked(zmd::kCmdModels1 + 2));
    EXPECT_FALSE(checked(zmd::kCmdModels1 + 1));
    EXPECT_FALSE(checked(zmd::kCmdEncoded));
    frame.RunCommand(zmd::kCmdEncoded);
    EXPECT_TRUE(checked(zmd::kCmdEncoded));
    frame.RunCommand(zmd::kCmdStatusBar);
    EXPECT_FALSE(frame.statusBar()->isVisible());
    EXPECT_FALSE(checked(zmd::kCmdStatusBar));
    EXPECT_EQ(frame.StatusPane(1)->width(), 120);
}

TEST_F(FrameCommands, OpeningAThreeMaterialUnitSwitchesTheDesigner) {
    const std::string unit = Path("tri.zmu");
    Ok({"new", unit, "--models", "3", "--size", "3", "3", "2"});
    zmd::CMainFrame& frame = Start();
    // Puts the designer on two materials first, so that the check mark for three can come only
    // from opening the unit.
    m_pDesigner->SetModelMaterialCount(2);
    ASSERT_TRUE(frame.OpenDocument(unit));
    // OpenDocument is called directly here and not through a command, so the check marks are
    // refreshed by hand before they are read.
    frame.UpdateCommands();
    EXPECT_TRUE(frame.Action(zmd::kCmdModels1 + 2)->isChecked());
}

// The companion ".cmt" is made when missing and handed to the desktop.
TEST_F(FrameCommands, EditCmtFileOpensTheCompanionFile) {
    zmd::CMainFrame& frame = Start();
    frame.NewDocument();
    // A new unit has no path yet, so there is no name from which a companion file could be made.
    EXPECT_FALSE(frame.IsCommandEnabled(zmd::kCmdEditCmt));
    // The extra dot matters: only the last ending is replaced, giving my.unit.cmt and not my.cmt.
    const std::string unit = MakeUnit("my.unit.zmu", 3, 3, 1);
    ASSERT_TRUE(frame.OpenDocument(unit));
    std::vector<std::string> opened;
    // Takes the place of the desktop, so no editor is started, and returns true to report success.
    // It refers to the local list, so it must not be called once this test has returned.
    frame.SetFileOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdEditCmt), zmd::CommandResult::kDone);
    ASSERT_EQ(opened, std::vector<std::string>{Path("my.unit.cmt")});
    EXPECT_TRUE(std::filesystem::exists(opened[0]));
    EXPECT_EQ(std::filesystem::file_size(opened[0]), 0u);
    // The temporary stream closes at the end of the statement, so the five bytes are on disk
    // before the command runs again.
    std::ofstream(opened[0]) << "notes";
    frame.RunCommand(zmd::kCmdEditCmt);
    // Still five bytes: a companion file that exists is opened as it is and not made anew.
    EXPECT_EQ(std::filesystem::file_size(opened[0]), 5u);
}

TEST_F(FrameCommands, LooksAreStoredAndChecked) {
    // Written before Start, because the new window is expected to come up with the stored look.
    platform::profile::WriteString(Path("ini") + "/ZMdesign.ini", "Workspace", "ApplicationLook",
                                   "212");
    zmd::CMainFrame& frame = Start();
    frame.NewDocument();
    EXPECT_TRUE(frame.Action(212)->isChecked());
    for (int look = zmd::kCmdLookFirst; look <= zmd::kCmdLookLast; ++look) {
        frame.RunCommand(look);
        EXPECT_TRUE(frame.Action(look)->isChecked());
        EXPECT_EQ(platform::profile::GetInt(Path("ini") + "/ZMdesign.ini", "Workspace",
                                            "ApplicationLook", 0),
                  look);
    }
    // The loop has ended on the last look, so this is that look's window colour.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xC8, 0xEC, 0xEC));
    frame.RunCommand(216);
    // Lightness runs from 0 to 255, so a value under 80 means a dark background.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
    // The palette belongs to the whole application, not to this window, so the dark look is
    // replaced before the test ends.
    frame.RunCommand(214);
}

TEST_F(FrameCommands, CustomizeHidesToolbarButtons) {
    zmd::CMainFrame& frame = Start();
    frame.NewDocument();
    QWidget* newButton = frame.Toolbar()->widgetForAction(frame.Action(zmd::kCmdNew));
    ASSERT_NE(newButton, nullptr);
    // isHidden tells whether the button itself was hidden, whereas isVisible would also depend on
    // its parents and on the room in the toolbar.
    EXPECT_FALSE(newButton->isHidden());
    OnModal<QDialog>([](QDialog* d) {
        auto* list = d->findChild<QListWidget*>();
        // A failed ASSERT leaves just this callback. OnModal then sees the fatal failure and
        // closes the dialog, so RunCommand can return.
        ASSERT_NE(list, nullptr);
        list->item(0)->setCheckState(Qt::Unchecked); // "New", the first button
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdCustomize), zmd::CommandResult::kDone);
    EXPECT_TRUE(newButton->isHidden());
    // The menu keeps the command.
    EXPECT_TRUE(frame.Action(zmd::kCmdNew)->isVisible());
}

TEST_F(FrameCommands, CloseQuestionAndRecentFiles) {
    const std::string a = MakeUnit("a.zmu", 3, 3, 2);
    const std::string b = MakeUnit("b.zmu", 4, 3, 2);
    zmd::CMainFrame& frame = StartWith(a);
    ASSERT_TRUE(frame.OpenDocument(b));
    // The file opened last comes first, so the command for the first recent file plus 1 reopens
    // a.zmu in the steps below.
    EXPECT_EQ(frame.RecentFiles(), (std::vector<std::string>{b, a}));
    frame.UpdateCommands();
    EXPECT_TRUE(frame.Action(zmd::kCmdRecentFirst + 1)->isVisible());
    EXPECT_FALSE(frame.Action(zmd::kCmdRecentFirst + 2)->isVisible());
    // A changed unit asks; Cancel keeps it open.
    frame.RunCommand(zmd::kCmdInsert);
    // The [*] is Qt's placeholder for the modified mark: windowTitle returns it unexpanded, and
    // isWindowModified tells whether the mark is shown.
    EXPECT_EQ(frame.windowTitle(), "b.zmu[*] - ZM Design");
    EXPECT_TRUE(frame.isWindowModified());
    QString text;
    // Armed before the command, which does not return until the question has been answered.
    zmd_ui_test::AnswerMessage(QMessageBox::Cancel, &text);
    EXPECT_EQ(frame.RunCommand(zmd::kCmdRecentFirst + 1), zmd::CommandResult::kFailed);
    EXPECT_EQ(text, "Save changes to b.zmu?");
    EXPECT_EQ(frame.Document().PathName(), b);
    // No: the other unit opens and b stays as it was on disk.
    zmd_ui_test::AnswerMessage(QMessageBox::No);
    EXPECT_EQ(frame.RunCommand(zmd::kCmdRecentFirst + 1), zmd::CommandResult::kDone);
    EXPECT_EQ(frame.Document().PathName(), a);
    // Still 4 x 3 x 2 = 24 cells, so the slice inserted before was dropped and not saved.
    EXPECT_EQ(zmd_test::ReadCells(b).size(), 4u * 3 * 2);
    // Yes: saved in place (a plain file outside the database).
    frame.RunCommand(zmd::kCmdInsert);
    zmd_ui_test::AnswerMessage(QMessageBox::Yes);
    EXPECT_TRUE(frame.close());
    // The unit had two slices and the insert added one, so the saved file holds 3 x 3 x 3 = 27
    // cells.
    EXPECT_EQ(zmd_test::ReadCells(a).size(), 3u * 3 * 3);
}

// Settings close to the machine's are left alone, differing ones are replaced if the user agrees,
// and zero or negative ones are replaced without a question.
TEST(MachineResolution, TakenWithoutAskingOnlyForDamagedSettings) {
    struct Case {
        float dpiX, dpiY, dpiZ; // stored
        float layer;            // the machine's, 600 x 300 dpi
        bool answer;
        bool asked, taken;
    };
    // The machine's Z is 25400 / 28 = 907.14 dpi. On X, 600.5 is 0.08 % off and passes, while 601
    // is 0.17 % off and asks. The damaged rows answer false, so being taken there cannot come from
    // the answer.
    const std::vector<Case> cases = {
        {600, 300, 907.142857f, 28, true, false, false}, // within 0.1 %
        {600, 300, 906.0f, 28, true, true, true},        // 0.13 % off
        {600, 300, 906.0f, 28, false, true, false},
        {0, 300, 907, 28, false, false, true}, // damaged: taken
        {600, 300, -1, 28, false, false, true},
        {600.5f, 300, 907.142857f, 28, true, false, false},
        {601, 300, 907.142857f, 28, true, true, true},
    };
    for (const Case& c : cases) {
        // The folder does not exist, so no stored settings can mix with the values of the table.
        zmd::CDesigner designer("/nonexistent",
                                std::unique_ptr<IZMManager>(CreateZMManagerAt("/nonexistent")));
        zmd::MachineInfo machine;
        machine.nModelCount = 2;
        machine.dpiX = 600;
        machine.dpiY = 300;
        machine.layerMicrons = c.layer;
        designer.SetMachine(machine);
        designer.Settings().DpiX = c.dpiX;
        designer.Settings().DpiY = c.dpiY;
        designer.Settings().DpiZ = c.dpiZ;
        bool asked = false;
        const bool taken = zmd::TakeMachineResolution(designer, [&] {
            asked = true;
            return c.answer;
        });
        EXPECT_EQ(asked, c.asked) << c.dpiX << " " << c.dpiZ;
        EXPECT_EQ(taken, c.taken) << c.dpiX << " " << c.dpiZ;
        // Checked just for the rows that were taken; in the others the stored value stays, and it
        // need not equal the machine's.
        if (taken)
            EXPECT_FLOAT_EQ(designer.Settings().DpiZ, 25400.0f / 28);
    }
    // No server: nothing to take and nothing asked.
    zmd::CDesigner none("/nonexistent",
                        std::unique_ptr<IZMManager>(CreateZMManagerAt("/nonexistent")));
    none.Settings().DpiX = 0;
    // DpiX is 0, which counts as damaged, and the callback would agree, yet without a machine
    // there is nothing to take.
    EXPECT_FALSE(zmd::TakeMachineResolution(none, [] { return true; }));
    // No server but the station's own count of model materials: still no
    // machine resolution to offer, neither for differing nor for damaged
    // settings.
    for (const float dpiX : {100.0f, 0.0f}) {
        zmd::CDesigner station("/nonexistent",
                               std::unique_ptr<IZMManager>(CreateZMManagerAt("/nonexistent")));
        // Sets the count alone, without SetMachine, so the designer knows how many materials there
        // are but has no machine resolution.
        station.SetModelMaterialCount(2);
        station.Settings().DpiX = dpiX;
        bool asked = false;
        // The assignment both records the call and yields true, so if the question were asked it
        // would be agreed to and the result would change.
        EXPECT_FALSE(zmd::TakeMachineResolution(station, [&] { return asked = true; })) << dpiX;
        EXPECT_FALSE(asked) << dpiX;
        EXPECT_EQ(station.Settings().DpiX, dpiX);
        // DpiY is not set in this loop, so 200 is the designer's own starting value and shows that
        // nothing was overwritten.
        EXPECT_EQ(station.Settings().DpiY, 200.0f);
    }
}

// The first line, with the exception and its code, is dropped along with the closing line break,
// and what follows is shown to the user. When nothing follows, a fixed sentence takes its place.
TEST(MachineQueryError, TheBusErrorsOwnText) {
    EXPECT_EQ(zmd::MachineQueryError("COleException caught. SCODE = 80004005\n"
                                     "org.freedesktop.DBus.Error.NoReply: no answer\n"),
              "org.freedesktop.DBus.Error.NoReply: no answer");
    EXPECT_EQ(zmd::MachineQueryError("COleException caught. SCODE = 80004005\n"),
              "The job queue server did not answer.");
}

} // namespace frame_commands_test
