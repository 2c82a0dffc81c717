// The editing commands through their dialogs, filled as a user fills them:
// the replicate labels and ranges, inserting slices, rescaling with the
// aspect kept, and the randomize dialog's percentage and unit rules; each
// result against zmd_tool's same operation.
#include "ZMdesignUi/EditingDialogs.h"
#include "FrameTestSupport.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

namespace editing_dialogs_test {

using zmd_ui_test::FrameTest;
using zmd_ui_test::OnModal;
using EditingDialogs = FrameTest;

// Leaves exactly the given slices selected in the slice list. The numbers serve as row indexes, so
// they must exist in the open unit: QListWidget::item returns null past the last row, and the
// result is used unchecked.
void Select(zmd::CMainFrame& frame, std::vector<int> slices) {
    QListWidget* list = frame.SliceList()->List();
    list->clearSelection();
    for (int s : slices)
        list->item(s)->setSelected(true);
}

// Runs the same replication twice from equal files, once by zmd_tool on a copy and once through
// the dialog on the original, and compares the saved cells. The pass is repeated for three views
// because the axis names and the sign of "up" depend on the view.
TEST_F(EditingDialogs, ReplicateLabelsAndRangesFollowTheView) {
    struct Case {
        int viewCommand;
        const char* view;
        const char *horz, *vert, *up, *down;
    };
    // Up lowers the coordinate in Top (-Z) and Left (-X) but raises it in Front (Y), so the signs
    // cannot be derived from the axis letter alone.
    const std::vector<Case> cases = {
        {zmd::kCmdViewTop, "Top", "Horz (X)", "Vert (Y)", "Up (-Z)", "Down (Z)"},
        {zmd::kCmdViewFront, "Front", "Horz (X)", "Vert (Z)", "Up (Y)", "Down (-Y)"},
        {zmd::kCmdViewLeft, "Left", "Horz (Y)", "Vert (Z)", "Up (-X)", "Down (X)"},
    };
    for (const Case& c : cases) {
        // Ten cells along all three axes give ten slices of 10 x 10 in whichever view is used, so
        // one set of slice numbers and limits serves the whole table.
        const std::string unit = MakeUnit("u.zmu", 10, 10, 10);
        // The two slices get different drawings, a line and a point, so copies laid down in the
        // wrong order would show in the cells.
        Ok({"draw", unit, "--view", c.view, "--slice", "4", "--tool", "Line", "0,0", "9,3"});
        Ok({"draw", unit, "--view", c.view, "--slice", "5", "--tool", "Point", "2,2"});
        const std::string expected = Path("expected.zmu");
        // From the second pass on, expected.zmu is left over from the pass before, and copy_file
        // without this option fails on an existing target.
        std::filesystem::copy_file(unit, expected,
                                   std::filesystem::copy_options::overwrite_existing);
        // These arguments mirror what the dialog is given below. Slices 4 and 5 are "from 4, count
        // 2", while the step of 2 and the two copies down are values the dialog already holds when
        // it opens.
        Ok({"replicate", expected, "--view", c.view, "--from", "4", "--count", "2", "--dx", "1",
            "--dy", "-2", "--up", "1", "--down", "2", "--step", "2"});
        zmd::CMainFrame& frame = StartWith(unit);
        frame.RunCommand(c.viewCommand);
        // With no slice picked yet the command is disabled, so the selection has to come before
        // RunCommand.
        EXPECT_FALSE(frame.IsCommandEnabled(zmd::kCmdReplicate));
        Select(frame, {4, 5});
        std::vector<std::string> labels;
        // The handler is armed before the command runs, because RunCommand stays inside the modal
        // dialog until something closes it. The labels are copied out here, while the dialog still
        // exists, and checked afterwards.
        OnModal<zmd::CReplicateDialog>([&](zmd::CReplicateDialog* d) {
            labels = {d->horzLabel->text().toStdString(), d->vertLabel->text().toStdString(),
                      d->up->text().toStdString(), d->down->text().toStdString()};
            // Slices 4 and 5 of ten.
            EXPECT_EQ(d->step->value(), 2);
            // Slices 0 to 3 and 6 to 9 are free, four on either side. At a step of 2 that leaves
            // room for 4 / 2 = 2 copies each way.
            EXPECT_EQ(d->upCount->maximum(), 2);
            EXPECT_EQ(d->downCount->maximum(), 2);
            // Down starts ticked with its count at the maximum, so the two copies down in the
            // expected file need no input here.
            EXPECT_EQ(d->downCount->value(), 2);
            EXPECT_TRUE(d->down->isChecked());
            EXPECT_FALSE(d->up->isChecked());
            d->dy->setValue(6); // out of range: kept at 5
            EXPECT_EQ(d->dy->value(), 5);
            d->dx->setValue(1);
            d->dy->setValue(-2);
            // Ticking Up adds to Down and does not replace it: the expected file has one copy up
            // as well as two down.
            d->up->setChecked(true);
            d->upCount->setValue(1);
            d->accept();
        });
        ASSERT_EQ(frame.RunCommand(zmd::kCmdReplicate), zmd::CommandResult::kDone);
        EXPECT_EQ(labels, (std::vector<std::string>{c.horz, c.vert, c.up, c.down})) << c.view;
        ASSERT_TRUE(frame.SaveDocumentTo(Path("saved.zmu")));
        // The comparison is on the decoded cells of the two units, not on the bytes of their
        // files.
        EXPECT_EQ(zmd_test::ReadCells(Path("saved.zmu")), zmd_test::ReadCells(expected)) << c.view;
        // Closes the window before the next pass makes u.zmu again. Start would also drop it, but
        // by then the file under the open document would have been rewritten.
        m_pFrame.reset();
    }
}

// The insertion point is not a field of the dialog: it comes from the document's current slice,
// which has to be set before the command and matches the tool's "--at 2".
TEST_F(EditingDialogs, InsertSlicesAtTheCurrentSlice) {
    const std::string unit = MakeUnit("u.zmu", 4, 3, 5);
    // The point marks slice 2, so the comparison shows whether the new slices went in on the right
    // side of it.
    Ok({"draw", unit, "--slice", "2", "--tool", "Point", "1,1"});
    const std::string expected = Path("expected.zmu");
    std::filesystem::copy_file(unit, expected);
    Ok({"insert", expected, "--at", "2", "--count", "3"});
    zmd::CMainFrame& frame = StartWith(unit);
    frame.Document().SetCurrentSlice(2);
    // The count starts at 1 and can go up to 1000; 3 is entered to match the tool's "--count 3".
    OnModal<zmd::CInsertSlicesDialog>([](zmd::CInsertSlicesDialog* d) {
        EXPECT_EQ(d->count->value(), 1);
        EXPECT_EQ(d->count->maximum(), 1000);
        d->count->setValue(3);
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdInsertSlices), zmd::CommandResult::kDone);
    // Five slices plus three inserted make eight, and the list must show them at once, before
    // anything is saved.
    EXPECT_EQ(frame.SliceList()->List()->count(), 8);
    ASSERT_TRUE(frame.SaveDocumentTo(Path("saved.zmu")));
    EXPECT_EQ(zmd_test::ReadCells(Path("saved.zmu")), zmd_test::ReadCells(expected));
}

// The unit's sides are 50, 40 and 30, a ratio of 5:4:3 that gives whole numbers for the sizes
// tried here, so rounding plays no part.
TEST_F(EditingDialogs, RescaleKeepsTheAspectWhenAsked) {
    const std::string unit = MakeUnit("u.zmu", 50, 40, 30);
    Ok({"draw", unit, "--slice", "3", "--tool", "Solid Ellipse", "5,5", "30,20"});
    const std::string expected = Path("expected.zmu");
    std::filesystem::copy_file(unit, expected);
    Ok({"rescale", expected, "100", "80", "60"});
    zmd::CMainFrame& frame = StartWith(unit);
    OnModal<zmd::CRescaleDialog>([](zmd::CRescaleDialog* d) {
        // The ini folder is fresh for this test, so no stored tick can be in force yet and the box
        // shows its default.
        EXPECT_FALSE(d->keepAspect->isChecked());
        d->size[0]->setValue(70); // free: the others stay
        EXPECT_EQ(d->size[1]->value(), 40);
        d->keepAspect->setChecked(true); // from X: 70 -> 56, 42
        EXPECT_EQ(d->size[1]->value(), 56);
        EXPECT_EQ(d->size[2]->value(), 42);
        // The ratio is the unit's own 50:40:30, not the 70:40:30 that stood in the boxes when the
        // tick was set: 100 x 40 / 50 = 80 and 100 x 30 / 50 = 60.
        d->size[0]->setValue(100);
        EXPECT_EQ(d->size[1]->value(), 80);
        EXPECT_EQ(d->size[2]->value(), 60);
        // The box being edited leads and the other two follow. Z at 15 is half of 30, so X becomes
        // 25 and Y becomes 20.
        d->size[2]->setValue(15); // from Z
        EXPECT_EQ(d->size[0]->value(), 25);
        EXPECT_EQ(d->size[1]->value(), 20);
        // Brings the boxes back to 100, 80 and 60, the sizes given to zmd_tool. Without this the
        // unit would shrink to 25 x 20 x 15 and the cells would differ.
        d->size[0]->setValue(100);
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdRescale), zmd::CommandResult::kDone);
    // Accepting stores the tick in the dialog's own section of ZMdesign.ini.
    EXPECT_EQ(platform::profile::GetString(Path("ini") + "/ZMdesign.ini", "Dialog\\Rescale",
                                           "Keep Aspect"),
              "1");
    ASSERT_TRUE(frame.SaveDocumentTo(Path("saved.zmu")));
    EXPECT_EQ(zmd_test::ReadCells(Path("saved.zmu")), zmd_test::ReadCells(expected));
}

// The percent boxes are, by index, Model 1, Model 2, Model 3, Support and Air, and together they
// stay at 100. What a lowered box gives up goes to Air; what a raised box needs is taken from Air
// first and then from others.
TEST_F(EditingDialogs, RandomizePercentagesUnitsAndPixelFill) {
    const std::string unit = MakeUnit("u.zmu", 12, 10, 4);
    const std::string expected = Path("expected.zmu");
    std::filesystem::copy_file(unit, expected);
    // No seed is passed, so the cells can agree only if the dialog and the tool draw the same
    // random sequence and consume it in the same order.
    Ok({"randomize", expected, "--pixels", "60,30,10", "--entire"});
    zmd::CMainFrame& frame = StartWith(unit);
    OnModal<zmd::CRandomizeDialog>([](zmd::CRandomizeDialog* d) {
        // The dialog opens with all of the mix in Model 1, so the later steps start from 100, 0,
        // 0, 0, 0.
        EXPECT_EQ(d->percent[0]->value(), 100);
        EXPECT_FALSE(d->percent[2]->isEnabled()); // two model materials
        EXPECT_TRUE(d->particles->isChecked());
        // Brick sizes apply to particles, the shape chosen at the start; they are disabled further
        // down once pixels are chosen.
        EXPECT_TRUE(d->brick[0]->isEnabled());
        // 50 + 50: typing 70 takes the excess from Model 2 (Air and Support hold none).
        d->percent[0]->setValue(50);
        // Lowering Model 1 to 50 left 50 with Air, and Model 2 now uses all of it, which is why
        // Air reads 0.
        d->percent[1]->setValue(50);
        EXPECT_EQ(d->percent[4]->value(), 0);
        d->percent[0]->setValue(70);
        EXPECT_EQ(d->percent[1]->value(), 30);
        EXPECT_EQ(d->percent[4]->value(), 0);
        // Support first takes from Air, then from the models in order.
        d->percent[1]->setValue(20);
        // Model 2 went from 30 to 20, and the 10 it gave up went to Air, not back to Model 1.
        EXPECT_EQ(d->percent[4]->value(), 10);
        // Support needs 25: Air gives its 10, and the missing 15 come from Model 1, which drops
        // from 70 to 55. Model 2 is not reached and keeps 20, and 55 + 20 + 25 is 100 again.
        d->percent[3]->setValue(25);
        EXPECT_EQ(d->percent[4]->value(), 0);
        EXPECT_EQ(d->percent[0]->value(), 55);
        EXPECT_EQ(d->percent[1]->value(), 20);
        // 100 cells at 300 dpi are 8467 microns, and back.
        d->unit->setCurrentText("Pixels");
        d->brick[0]->setValue(100);
        d->unit->setCurrentText("Microns");
        // 100 x 25400 / 300 is 8466.67, rounded to the nearest whole micron.
        EXPECT_EQ(d->brick[0]->value(), 8467);
        d->unit->setCurrentText("Pixels");
        // Going back, 8467 x 300 / 25400 is 100.004, which rounds to 100, so switching the unit to
        // and fro does not shift the size.
        EXPECT_EQ(d->brick[0]->value(), 100);
        d->pixels->setChecked(true);
        EXPECT_FALSE(d->brick[0]->isEnabled());
        // Support is emptied first so that the next entries find room in Air and do not pull from
        // one another. Air goes 25, 20, 10 and finally 0 as Model 1, Model 2 and Support reach 60,
        // 30 and 10.
        d->percent[3]->setValue(0);
        d->percent[0]->setValue(60);
        d->percent[1]->setValue(30);
        d->percent[3]->setValue(10);
        EXPECT_EQ(d->percent[4]->value(), 0);
        d->entireUnit->setChecked(true);
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdRandom), zmd::CommandResult::kDone);
    // Filling the entire unit by pixels marks it as pure random. The second opening of the dialog
    // below depends on this mark.
    EXPECT_EQ(frame.Document().Settings().Random, 1);
    ASSERT_TRUE(frame.SaveDocumentTo(Path("saved.zmu")));
    EXPECT_EQ(zmd_test::ReadCells(Path("saved.zmu")), zmd_test::ReadCells(expected));
    const std::string ini = Path("ini") + "/ZMdesign.ini";
    EXPECT_EQ(platform::profile::GetString(ini, "Dialog\\Randomize", "Model1 Percentage"), "60");
    EXPECT_EQ(platform::profile::GetString(ini, "Dialog\\Randomize", "Shape"), "1");
    // A pure random unit opens the dialog with its own shares.
    std::vector<int> shown;
    // This time the boxes are filled from the unit. The dialog is rejected after reading them, so
    // the command's result is of no interest.
    OnModal<zmd::CRandomizeDialog>([&](zmd::CRandomizeDialog* d) {
        for (QSpinBox* p : d->percent)
            shown.push_back(p->value());
        EXPECT_TRUE(d->pixels->isChecked()); // the stored shape
        d->reject();
    });
    frame.RunCommand(zmd::kCmdRandom);
    // In box order: Model 1 at 60, Model 2 at 30, the unused Model 3 at 0, Support at 10 and Air
    // at 0.
    EXPECT_EQ(shown, (std::vector<int>{60, 30, 0, 10, 0}));
}

} // namespace editing_dialogs_test

namespace editing_dialogs_test {

TEST_F(EditingDialogs, ReplaceMapsTheSlotsOfTheSelectedSlices) {
    const std::string unit = MakeUnit("u.zmu", 5, 4, 3);
    // All three slices get the same line, although slice 1 will not be selected: it must come out
    // unchanged, which shows that the selection limits the replacement.
    for (const char* s : {"0", "1", "2"})
        Ok({"draw", unit, "--slice", s, "--tool", "Line", "0,0", "4,3"});
    const std::string expected = Path("expected.zmu");
    std::filesystem::copy_file(unit, expected);
    // The map gives the new slot for slots 0 to 3 in order. Here 0 becomes 2 and 1 becomes 0,
    // which overlap: a cell of slot 1 that was mapped twice would end in 2 instead of 0.
    Ok({"replace", expected, "--map", "2,0,2,3", "--slices", "0,2"});
    zmd::CMainFrame& frame = StartWith(unit);
    Select(frame, {0, 2});
    OnModal<zmd::CReplaceDialog>([](zmd::CReplaceDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Material Replace");
        // A target starts at its own slot, so the two that are left alone, 2 and 3, map to
        // themselves as in the tool's "2,0,2,3".
        EXPECT_EQ(d->target[1]->currentText(), "Model2");
        EXPECT_TRUE(d->entireUnit->isChecked());
        d->target[0]->setCurrentIndex(2);
        d->target[1]->setCurrentIndex(0);
        // The dialog starts on the entire unit, so without this choice the list's selection of
        // slices 0 and 2 would not count and slice 1 would change too.
        d->selectedSlices->setChecked(true);
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdReplace), zmd::CommandResult::kDone);
    ASSERT_TRUE(frame.SaveDocumentTo(Path("saved.zmu")));
    EXPECT_EQ(zmd_test::ReadCells(Path("saved.zmu")), zmd_test::ReadCells(expected));
    EXPECT_EQ(platform::profile::GetString(Path("ini") + "/ZMdesign.ini",
                                           "Dialog\\Material Replace", "Pixel Units"),
              "0");
}

// A drag held just past the right edge scrolls right: nothing on the first
// tick, then one line, two lines...; the release stops it.
TEST_F(EditingDialogs, DragPastTheEdgeScrollsInWholeCells) {
    const std::string unit = MakeUnit("u.zmu", 200, 20, 2);
    zmd::CMainFrame& frame = StartWith(unit);
    frame.RunCommand(zmd::kCmdToolSelect);
    zmd::CSliceView* view = frame.View();
    QWidget* vp = view->viewport();
    // The ticks below scroll three columns in all, so the range must reach beyond 3 or the bar's
    // end would cut the steps short.
    ASSERT_GT(view->horizontalScrollBar()->maximum(), 3);
    QTest::mousePress(vp, Qt::LeftButton, {}, view->Layout().CellRect(0, 0).center());
    // Five pixels beyond the right edge but at half height, so that no other edge is crossed and
    // the direction is plainly to the right.
    const QPoint outside(vp->width() + 5, vp->height() / 2);
    // For a move, Qt expects no button as the cause of the event but the left one among those held
    // down; that second value makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(outside), vp->mapToGlobal(QPointF(outside)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(view->AutoScrollDirection(), 3);
    // Ticks are called by hand, so the steps do not depend on timing. The offset goes 0, then 0 +
    // 1 = 1, then 1 + 2 = 3.
    view->AutoScrollTick();
    EXPECT_EQ(view->Layout().sx, 0);
    view->AutoScrollTick();
    EXPECT_EQ(view->Layout().sx, 1);
    view->AutoScrollTick();
    EXPECT_EQ(view->Layout().sx, 3);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, outside);
    EXPECT_EQ(view->AutoScrollDirection(), 0);
}

} // namespace editing_dialogs_test

namespace editing_dialogs_test {

// The database's folder and query time go where the database reads them;
// the unit takes the resolution without becoming modified.
TEST_F(EditingDialogs, ConfigurationWritesTheDatabaseKeyAndTheResolution) {
    const std::string unit = MakeUnit("u.zmu", 4, 4, 2);
    zmd::CMainFrame& frame = StartWith(unit);
    // The folder exists but holds no mixes, so the empty list at the end shows that the new path
    // is in use.
    const std::string other = Path("otherdb");
    std::filesystem::create_directories(other);
    OnModal<zmd::CConfigDialog>([&](zmd::CConfigDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Edit Preferences");
        // With nothing stored yet, the path falls back to the ZMDesign folder under the test's
        // data folder, where SetUp copied the fixture database.
        EXPECT_EQ(d->path->text().toStdString(), Path("data") + "/ZMDesign");
        EXPECT_EQ(d->expiration->value(), 10);
        EXPECT_DOUBLE_EQ(d->dpiX->value(), 100.0);
        EXPECT_DOUBLE_EQ(d->layer->value(), 63.5);
        d->path->setText(QString::fromStdString(other));
        d->expiration->setValue(30);
        d->dpiX->setValue(600);
        d->dpiY->setValue(300);
        d->layer->setValue(28);
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdConfiguration), zmd::CommandResult::kDone);
    // The database keys go to VxStudio.ini, not to the ZMdesign.ini that holds the dialogs' own
    // settings.
    const std::string ini = Path("ini") + "/VxStudio.ini";
    EXPECT_EQ(platform::profile::GetString(ini, "Zmdesign\\Database", "Path"), other);
    EXPECT_EQ(platform::profile::GetString(ini, "Zmdesign\\Database", "Query Expiration (sec)"),
              "30");
    EXPECT_FLOAT_EQ(frame.Document().Settings().DpiX, 600.0f);
    // The layer is entered in microns but kept as a resolution: 25400 microns to the inch over 28
    // is about 907.14 dpi.
    EXPECT_FLOAT_EQ(frame.Document().Settings().DpiZ, 25400.0f / 28);
    EXPECT_FALSE(frame.Document().IsModified());
    // The zmd_tool list now reads the other (empty) database.
    const auto list = Ok({"list", "--materials", "Rigid White,Rigid Black"});
    EXPECT_EQ(list.output, "");
}

// On an installed station the database is the machine's: the dialog shows
// the machine's folder and writes the machine's settings, never the user's;
// settings that cannot be written there are reported.
TEST_F(EditingDialogs, OnAStationTheDatabaseSettingsAreTheMachines) {
    const std::string machineData = Path("machine/data"), machineIni = Path("machine/ini");
    std::filesystem::create_directories(machineData);
    std::filesystem::create_directories(machineIni);
    // The station's folders for this test only, whatever it meets.
    struct StationFolders {
        // Setting and clearing are tied to the object's lifetime, because a failing ASSERT returns
        // from the test early and the variables would otherwise stay set for later tests.
        StationFolders(const std::string& data, const std::string& ini) {
            setenv("VARNO_MACHINE_DATA_DIR", data.c_str(), 1);
            setenv("VARNO_MACHINE_INI_DIR", ini.c_str(), 1);
        }
        ~StationFolders() {
            unsetenv("VARNO_MACHINE_DATA_DIR");
            unsetenv("VARNO_MACHINE_INI_DIR");
        }
    } station(machineData, machineIni);
    struct Row {
        const char* name;
        bool writable; // the machine's ini can be written
    };
    for (const Row& row : {Row{"written", true}, Row{"not written", false}}) {
        SCOPED_TRACE(row.name);
        const std::string ini = machineIni + "/VxStudio.ini";
        // Clears what the pass before left: the first one writes a file of this name, and a folder
        // cannot be created where a file stands.
        std::filesystem::remove_all(ini);
        // A folder of the file's name: no one, root included, writes it.
        if (!row.writable)
            std::filesystem::create_directories(ini);
        zmd::CMainFrame& frame = StartWith(MakeUnit("u.zmu", 4, 4, 2));
        QString message;
        OnModal<zmd::CConfigDialog>([&](zmd::CConfigDialog* d) {
            EXPECT_EQ(d->path->text().toStdString(), machineData + "/ZMDesign");
            d->path->setText(QString::fromStdString(Path("otherdb")));
            d->expiration->setValue(20);
            // The message appears while the dialog is being accepted, so its answer has to be
            // armed before accept is called.
            if (!row.writable)
                zmd_ui_test::AnswerMessage(QMessageBox::Ok, &message);
            d->accept();
        });
        // The command counts as done even when the database settings could not be written; the
        // message alone tells the user.
        ASSERT_EQ(frame.RunCommand(zmd::kCmdConfiguration), zmd::CommandResult::kDone);
        if (row.writable) {
            EXPECT_EQ(platform::profile::GetString(ini, "Zmdesign\\Database", "Path"),
                      Path("otherdb"));
            EXPECT_EQ(
                platform::profile::GetString(ini, "Zmdesign\\Database", "Query Expiration (sec)"),
                "20");
            EXPECT_TRUE(message.isEmpty());
        } else {
            EXPECT_EQ(message.toStdString(),
                      "The material database's settings cannot be written to " + ini +
                          ".\nThe station's administrator can change them there.");
        }
        // In both rows the user's own ini must stay without the key. GetString gives an empty
        // string for a key that is not there.
        EXPECT_EQ(platform::profile::GetString(Path("ini") + "/VxStudio.ini", "Zmdesign\\Database",
                                               "Path"),
                  "");
    }
}

} // namespace editing_dialogs_test

namespace editing_dialogs_test {

// Only present slots are offered; the file is zmd_tool's export of the same
// unit, and replacing it asks first.
TEST_F(EditingDialogs, ExportStlOffersThePresentSlots) {
    const std::string unit = MakeUnit("cube.zmu", 6, 5, 4);
    // Erasing all four slices with slot 3 as the primary fills the unit with slot 3. The rectangle
    // drawn next brings in slot 1, so exactly these two slots are present.
    Ok({"--primary", "3", "erase", unit, "--slices", "0-3"});
    Ok({"draw", unit, "--slice", "1", "--tool", "Solid Rectangle", "1,1", "3,3"});
    const std::string expected = Path("expected.stl");
    // The mask has one bit per slot: 2 is 1 << 1, which is slot 1 alone.
    Ok({"export-stl", unit, expected, "--mask", "2", "--replicate", "2"});
    zmd::CMainFrame& frame = StartWith(unit);
    std::vector<bool> enabled, ticked;
    std::string shown;
    const std::string out = Path("out.stl");
    OnModal<zmd::CExportStlDialog>([&](zmd::CExportStlDialog* d) {
        for (QCheckBox* box : d->use) {
            enabled.push_back(box->isEnabled());
            ticked.push_back(box->isChecked());
        }
        shown = d->path->text().toStdString();
        EXPECT_EQ(d->replications->value(), 1);
        d->path->setText(QString::fromStdString(out));
        d->replications->setValue(2);
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdExportStl), zmd::CommandResult::kDone);
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(ticked, (std::vector<bool>{false, true, false, false})); // stored mask 2 by default
    // The proposed name is the unit's with the ending .stl, in the Export folder beside the
    // database.
    EXPECT_EQ(shown, Path("data") + "/ZMDesign/Export/cube.stl");
    std::string a, b;
    ASSERT_TRUE(platform::profile::ReadFile(out, a));
    ASSERT_TRUE(platform::profile::ReadFile(expected, b));
    EXPECT_EQ(a, b);
    const std::string ini = Path("ini") + "/ZMdesign.ini";
    // The folder of the last export is remembered, and the second opening below proposes cube.stl
    // there instead of in Export.
    EXPECT_EQ(platform::profile::GetString(ini, "Dialog\\Export", "Folder"), m_Dir.string());
    EXPECT_EQ(platform::profile::GetString(ini, "Dialog\\Export", "Replications"), "2");
    // The same file again: the question, and Cancel keeps it.
    QString text;
    OnModal<zmd::CExportStlDialog>([&](zmd::CExportStlDialog* d) {
        EXPECT_EQ(d->path->text().toStdString(), m_Dir.string() + "/cube.stl");
        d->path->setText(QString::fromStdString(out));
        // A different count from the first export, so a file written in spite of Cancel would no
        // longer equal the expected one.
        d->replications->setValue(1);
        zmd_ui_test::AnswerMessage(QMessageBox::Cancel, &text);
        d->accept();
    });
    // Declining to overwrite makes the command fail, unlike the first run.
    EXPECT_EQ(frame.RunCommand(zmd::kCmdExportStl), zmd::CommandResult::kFailed);
    EXPECT_EQ(text, "Override existing file?");
    ASSERT_TRUE(platform::profile::ReadFile(out, a));
    EXPECT_EQ(a, b);
}

} // namespace editing_dialogs_test

namespace editing_dialogs_test {

// Answers every modal window until stopped: the random question with
// `answer`, any other dialog with Cancel; each window's kind is noted in
// the order it opened.
class ModalAnswerer {
public:
    // A repeating timer looks for an active modal window, so one object can answer a question and
    // the dialog after it, where OnModal stops after one. The callback holds `this`, which is
    // sound because the timer is a member and dies with the object.
    explicit ModalAnswerer(QMessageBox::StandardButton answer) {
        QObject::connect(&m_Timer, &QTimer::timeout, [this, answer] {
            QWidget* window = QApplication::activeModalWidget();
            // The message box has to be tried first: QMessageBox is itself a QDialog, and the
            // second branch would reject it without giving `answer`.
            if (auto* box = qobject_cast<QMessageBox*>(window)) {
                seen.push_back("question: " + box->text().toStdString());
                box->done(answer);
            } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
                seen.push_back("dialog: " + dialog->windowTitle().toStdString());
                dialog->reject();
            }
        });
        m_Timer.start(5);
    }
    std::vector<std::string> seen;

private:
    QTimer m_Timer;
};

// On a pure random unit Replicate, Replace and Rescale ask first, before
// their dialog: Cancel opens no dialog and keeps the unit random; OK ends
// the random mix and then shows the dialog.
TEST_F(EditingDialogs, APureRandomUnitIsAskedAboutBeforeTheDialog) {
    struct Case {
        int command;
        const char* dialog;
    };
    const Case cases[] = {{zmd::kCmdReplicate, "dialog: Replicate Slices"},
                          {zmd::kCmdReplace, "dialog: Material Replace"},
                          {zmd::kCmdRescale, "dialog: Rescale Unit"}};
    const std::string question =
        "question: Material will cease to be pure random.\nProceed anyway?";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        const std::string unit = MakeUnit("u.zmu", 4, 3, 3);
        Ok({"--seed", "3", "randomize", unit, "--pixels", "50,20,10", "--entire"});
        zmd::CMainFrame& frame = StartWith(unit);
        ASSERT_EQ(frame.Document().Settings().Random, 1);
        // Replicate is disabled without selected slices, and then neither the question nor the
        // dialog would appear.
        Select(frame, {0, 1});
        {
            // The inner scope ends this answerer before the next one starts. Two at once would
            // compete for the same windows with different answers.
            ModalAnswerer answerer(QMessageBox::Cancel);
            EXPECT_EQ(frame.RunCommand(c.command), zmd::CommandResult::kFailed);
            EXPECT_EQ(answerer.seen, std::vector<std::string>{question});
        }
        EXPECT_EQ(frame.Document().Settings().Random, 1);
        {
            ModalAnswerer answerer(QMessageBox::Ok);
            frame.RunCommand(c.command);
            EXPECT_EQ(answerer.seen, (std::vector<std::string>{question, c.dialog}));
        }
        // The mark is gone although the dialog itself was cancelled: agreeing to the question is
        // what ends the random mix.
        EXPECT_EQ(frame.Document().Settings().Random, 0);
    }
}

} // namespace editing_dialogs_test
