/*
 * Drives the property dialogs through their controls and checks what they show and return. Service
 * codes are typed into the password dialog, directly and through the provider's entry. Model
 * records made by one helper feed the model page and, by way of a JobInfoView, the job information
 * sheet, whose labels are then read as text. The help window is checked for replacing its
 * predecessor, and a last test saves pictures of the dialogs for a person to look at.
 */
#include "StationDir.h"
#include "VxBuildProperiesUi/DialogProvider.h"
#include "VxBuildProperiesUi/HelpDialog.h"
#include "VxBuildProperiesUi/JobInfoSheet.h"
#include "VxBuildProperiesUi/ModelPropPage.h"
#include "VxBuildProperiesUi/PasswordDialog.h"
#include "VxBuildProperiesUi/TrayPropPage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace property_dialogs_test {

namespace {

// ---- Service code ----

struct CodeRow {
    const char* name;
    // Selects the prefix in front of the number: 1 goes with VRNS and 0 with VR.
    int kind;
    // The day's number, padded with zeros to at least three digits: 7 is typed as 007, while 1234
    // keeps its four.
    int code;
    // In debug mode an empty field is accepted as well.
    bool debug;
    const char* typed;
    bool accepted;
};

class PasswordDialogTest : public ::testing::TestWithParam<CodeRow> {};

// Return in the field has to trigger the same check as OK. An accepted code closes the dialog and
// a refused one leaves it open.
TEST_P(PasswordDialogTest, AcceptsTheDaysCodeInAnyCaseAndRefusesOthers) {
    StationDir dir;
    const CodeRow& r = GetParam();
    CPasswordDialog dialog(r.kind, r.code, r.debug);
    dialog.show();
    QTest::keyClicks(dialog.CodeEdit(), r.typed);
    QTest::keyClick(dialog.CodeEdit(), Qt::Key_Return);
    // A QDialog's result starts as Rejected, so a refused code compares as false here although the
    // dialog has not ended.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, r.accepted);
    EXPECT_EQ(dialog.isVisible(), !r.accepted);
    if (!r.accepted) {
        // The typed text stays, selected, to be typed over.
        EXPECT_EQ(dialog.CodeEdit()->text(), QString(r.typed));
        EXPECT_EQ(dialog.CodeEdit()->selectedText(), QString(r.typed));
    }
}

// Letter case is free, but prefix and padding are not: for kind 1 and number 42, vRnS042 passes,
// while VRNS42 and VRNS041 are refused. The prefix of one kind is refused for the other.
INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordDialogTest,
    ::testing::Values(CodeRow{"SupportUpper", 1, 42, false, "VRNS042", true},
                      CodeRow{"SupportLower", 1, 42, false, "vrns042", true},
                      CodeRow{"SupportMixed", 1, 42, false, "vRnS042", true},
                      CodeRow{"StationKind", 0, 7, false, "VR007", true},
                      CodeRow{"FourDigitCode", 1, 1234, false, "VRNS1234", true},
                      CodeRow{"YesterdaysCode", 1, 42, false, "VRNS041", false},
                      CodeRow{"OtherKindsPrefix", 0, 42, false, "VRNS042", false},
                      CodeRow{"Unpadded", 1, 42, false, "VRNS42", false},
                      CodeRow{"Empty", 1, 42, false, "", false},
                      CodeRow{"EmptyInDebugMode", 1, 42, true, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordDialogKeysTest, EscCancelsAndTabStaysInTheField) {
    StationDir dir;
    CPasswordDialog dialog(1, 42, false);
    dialog.show();
    // Keyboard focus exists only in an active window, so the focus checks below would be
    // meaningless before this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.CodeEdit()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), dialog.CodeEdit());
    QTest::keyClick(dialog.CodeEdit(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.CodeEdit());
    QTest::keyClick(dialog.CodeEdit(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Rejected is also the result a dialog starts with, so it is the hidden window that shows
    // Escape ended it.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.CodeEdit()->echoMode(), QLineEdit::Password);
}

TEST(PasswordDialogKeysTest, ProviderEntryAnswersWhetherTheDialogEndedWithOk) {
    StationDir dir;
    const DialogProvider* provider = GetDialogProvider();
    ASSERT_NE(provider->CheckPassword, nullptr);
    for (const char* typed : {"VRNS005", "nope"}) {
        // CheckPassword blocks in the dialog's own event loop, so the answer is queued beforehand
        // and runs once that loop is turning.
        QTimer::singleShot(0, [typed] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<CPasswordDialog*>(w); d && d->isVisible()) {
                    d->CodeEdit()->setText(typed);
                    d->accept();
                    // A refused code leaves the dialog open. Without reject() the modal loop would
                    // go on and CheckPassword would not return.
                    if (d->isVisible())
                        d->reject();
                }
        });
        EXPECT_EQ(provider->CheckPassword(1, 5, 0), std::string(typed) == "VRNS005") << typed;
    }
}

// ---- Model page ----

ModelProp Record(float x0, float y0, float z0, float x1, float y1, float z1) {
    ModelProp r;
    r.sFileName = "part.stl";
    // Takes the lower corner first, then the upper one; the size is their difference on each axis.
    r.SetBox(x0, y0, z0, x1, y1, z1);
    // The model page shows these two values as "Full Glossy" and "Heavy".
    r.Var.Style = 2;
    r.Var.Grid_style = 1;
    return r;
}

TEST(ModelPropTest, ShowsTheBoxWithMaximumYInThePlainForm) {
    const ModelProp r = Record(1, 2, 3, 4, 5, 6);
    CModelProp page(&r);
    EXPECT_EQ(page.FileEdit()->text(), "part.stl");
    EXPECT_EQ(page.windowTitle(), "part.stl");
    EXPECT_EQ(page.SurfaceBox()->currentText(), "Full Glossy");
    EXPECT_EQ(page.GridStyleBox()->currentText(), "Heavy");
    EXPECT_FALSE(page.SurfaceBox()->isEnabled());
    EXPECT_FALSE(page.GridStyleBox()->isEnabled());
    // Rows are minimum, maximum and size, columns are X, Y and Z. The size is 3.00 on each axis,
    // as in 4 - 1. Only the maximum Y is written without fixed decimals, so it reads "5" and not
    // "5.00".
    const char* expected[3][3] = {
        {"1.00", "2.00", "3.00"}, {"4.00", "5", "6.00"}, {"3.00", "3.00", "3.00"}};
    for (int row = 0; row < 3; ++row)
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(page.BoxEdit(row, axis)->text(), expected[row][axis]) << row << axis;
            EXPECT_TRUE(page.BoxEdit(row, axis)->isReadOnly());
        }
    EXPECT_EQ(page.GridStyleBox()->count(), 3);
}

// ReadControls has to turn the displayed texts back into fields. Maximum Y 30.125 survives because
// its plain form keeps all its digits; two decimals would have lost the last one. The X size is
// 20.75 + 10.25 = 31.
TEST(ModelPropTest, FieldsRoundTripThroughTheControls) {
    const ModelProp r = Record(-10.25f, 0.5f, 0, 20.75f, 30.125f, 12.5f);
    CModelProp page(&r);
    CModelProp copy(&r);
    // Wiped so that the values checked at the end can come only from ReadControls and not from the
    // record given to the constructor.
    copy.m_fMinX = copy.m_fMaxY = copy.m_fSizeZ = 0;
    copy.m_nSurface = copy.m_nGridStyle = 0;
    copy.m_sFileName.clear();
    // What one page shows, the other reads back.
    copy.FileEdit()->setText(page.FileEdit()->text());
    copy.SurfaceBox()->setCurrentIndex(page.SurfaceBox()->currentIndex());
    copy.GridStyleBox()->setCurrentIndex(page.GridStyleBox()->currentIndex());
    for (int row = 0; row < 3; ++row)
        for (int axis = 0; axis < 3; ++axis)
            copy.BoxEdit(row, axis)->setText(page.BoxEdit(row, axis)->text());
    copy.ReadControls();
    EXPECT_EQ(copy.m_sFileName, "part.stl");
    EXPECT_EQ(copy.m_nSurface, 2);
    EXPECT_EQ(copy.m_nGridStyle, 1);
    EXPECT_FLOAT_EQ(copy.m_fMinX, -10.25f);
    EXPECT_FLOAT_EQ(copy.m_fMaxY, 30.125f);
    EXPECT_FLOAT_EQ(copy.m_fSizeX, 31.0f);
    EXPECT_FLOAT_EQ(copy.m_fSizeZ, 12.5f);
}

// ---- Job information ----

TEST(JobInfoSheetTest, FiguresCountsAndTitles) {
    ModelProp models[3] = {Record(0, 0, 0, 1, 1, 1), Record(0, 0, 0, 2, 2, 2),
                           Record(0, 0, 0, 3, 3, 3)};
    models[1].Var.doHollow = 1;
    JobInfoView view;
    view.models = models;
    view.modelCount = 3;
    // Milligrams are shown as grams with one decimal, rounded up: 1.234 becomes "1.3", where the
    // nearest value would be 1.2.
    view.consumption1Mg = 1234;
    view.supportMg = 0; // leaves the page's own (empty) text
    // Shown as hours and minutes: 3661 seconds is 1 h 1 min 1 s, and the odd second is dropped to
    // give "01:01".
    view.buildSeconds = 3661;
    // Unlike the weight, the cube is rounded to the nearest tenth: 100.04 gives "100.0", and
    // 20.25, an exact tie, gives "20.2".
    view.cubeX = 100.04f;
    view.cubeY = 50;
    view.cubeZ = 20.25f;
    view.printerType = 9;
    JobInfoSheet info(view);
    EXPECT_EQ(info.sheet->windowTitle(), "Job Information");
    ASSERT_EQ(info.sheet->PageCount(), 4);
    EXPECT_EQ(info.sheet->PageTitle(0), "Tray Properties");
    EXPECT_EQ(info.sheet->PageTitle(2), "Model 1");
    EXPECT_EQ(info.tray->ModelText()->text(), "1.3");
    EXPECT_EQ(info.tray->SupportText()->text(), "");
    EXPECT_EQ(info.tray->TimeText()->text(), "01:01");
    EXPECT_EQ(info.tray->CubeText(0)->text(), "100.0");
    EXPECT_EQ(info.tray->CubeText(2)->text(), "20.2");
    EXPECT_EQ(info.tray->CountText()->text(), "3 models on tray (1 hollow)");
    EXPECT_EQ(info.hollowCount, 1);
    // The sheet is not shown in this test, so isVisible() would be false for any label; isHidden()
    // tells whether this one was hidden on purpose.
    EXPECT_TRUE(info.tray->ModeText()->isHidden()); // machine type 9
}

// With two materials the first resin and consumption1Mg go to the Model2 pair, and the second
// resin and consumption2Mg to the Model pair. With a single material, consumption1Mg stands in the
// Model field instead.
TEST(JobInfoSheetTest, TwoMaterialsStandUnderTheirNames) {
    const char* resins[] = {"VeroClear", "TangoBlack"};
    JobInfoView view;
    view.consumption1Mg = 1000;
    view.consumption2Mg = 2000;
    view.multiMaterial = 1;
    view.trayResins = resins;
    view.trayResinCount = 2;
    JobInfoSheet info(view);
    // A child counts as visible only when its window is shown, and Model2Text is checked for that
    // below.
    info.sheet->show();
    EXPECT_EQ(info.tray->Model2Label()->text(), "VeroClear");
    EXPECT_EQ(info.tray->Model2Text()->text(), "1.0");
    EXPECT_EQ(info.tray->ModelLabel()->text(), "TangoBlack");
    EXPECT_EQ(info.tray->ModelText()->text(), "2.0");
    EXPECT_TRUE(info.tray->Model2Text()->isVisible());
    EXPECT_TRUE(info.tray->ModeText()->isHidden());
}

// With only one resin in the list, both labels fall back to it instead of reading a second entry.
TEST(JobInfoSheetTest, OneTrayMaterialLabelsBothFiguresAndModeTextFollowsTheMachine) {
    const char* resins[] = {"VeroWhite"};
    JobInfoView view;
    view.multiMaterial = 1;
    view.trayResins = resins;
    view.trayResinCount = 1;
    JobInfoSheet multi(view);
    EXPECT_EQ(multi.tray->Model2Label()->text(), "VeroWhite");
    EXPECT_EQ(multi.tray->ModelLabel()->text(), "VeroWhite");
    struct Row {
        int type;
        bool shown;
    } rows[] = {{9, false}, {6, true}, {4, false}, {7, false}, {15, false}, {16, true}};
    // Each type gets a new sheet. Of the types tried, only 6 and 16 show the mode text, and even
    // there it is empty.
    for (const Row& r : rows) {
        JobInfoView single;
        single.printerType = r.type;
        JobInfoSheet info(single);
        info.sheet->show();
        EXPECT_EQ(info.tray->ModeText()->isVisible(), r.shown) << r.type;
        EXPECT_EQ(info.tray->ModeText()->text(), "");
    }
}

// ---- Help window ----

TEST(HelpDialogTest, OpensTheLocalIndexOrTheGivenPage) {
    StationDir dir;
    EXPECT_EQ(CHelpDialog::PageFor(""),
              QCoreApplication::applicationDirPath() + "/Varno Studio Help/Help-Index.htm");
    const std::string page =
        dir.Write("update.html", "<html><body><h1>Version 9.1</h1></body></html>");
    CHelpDialog* first = ShowHelpWindow(QString::fromStdString(page), "Check for Updates");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Check for Updates");
    EXPECT_TRUE(first->Browser()->toPlainText().contains("Version 9.1"));
    // A QPointer turns null when its object is destroyed, so it can be tested after the window is
    // gone, which the plain pointer could not.
    QPointer<CHelpDialog> watch(first);
    CHelpDialog* second = ShowHelpWindow(QString::fromStdString(page), "");
    QApplication::processEvents();
    // processEvents() does not carry out a deleteLater() posted at this level, so the deferred
    // deletions are delivered explicitly before the check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull()); // the first closed and destroyed itself
    EXPECT_EQ(second->windowTitle(), "Varno Studio Help");
    // Closed here so that no help window stays among the top-level widgets for later tests.
    second->close();
}

} // namespace

namespace {

// Checks only that each picture can be saved; how the dialogs look is left to the person who opens
// the files.
TEST(DialogScreenshotsTest, ForAPerson) {
    StationDir dir;
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    // save() does not create directories, so the whole path has to exist first.
    QDir().mkpath(folder);
    CPasswordDialog password(1, 42, false);
    password.show();
    EXPECT_TRUE(password.grab().save(folder + "/service_code.png"));
    ModelProp models[1] = {Record(1, 2, 3, 4, 5, 6)};
    JobInfoView view;
    view.models = models;
    view.modelCount = 1;
    view.consumption1Mg = 81234;
    view.supportMg = 40210;
    // 5 hours and 7 minutes.
    view.buildSeconds = 18420;
    view.cubeX = 120;
    view.cubeY = 80.5f;
    view.cubeZ = 42;
    view.printerType = 6;
    JobInfoSheet info(view);
    info.sheet->show();
    EXPECT_TRUE(info.sheet->grab().save(folder + "/job_information.png"));
    // Tab 0 is the tray page, so 1 brings the first model's page to the front for the last
    // picture.
    info.sheet->Tabs()->setCurrentIndex(1);
    EXPECT_TRUE(info.sheet->grab().save(folder + "/job_information_model.png"));
}

} // namespace

} // namespace property_dialogs_test
