// The Tools/Options pages on Qt's offscreen platform through the options
// host as the entry point registers them: the pages by mode, the display
// page's rule on its controls, Default and OK's writes, the settings page's
// message; screenshots in out/screenshots.
#include "QxTestSupport.h"

#include "VxOptionsUi/VxOptionsUi.h"

#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace options_pages_test {

QString Shots() {
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(folder);
    return folder;
}

TEST(VxOptionsPages, TheEntryPointRegistersByMode) {
    qxtest::TempDir dir;
    CQOptionsDialog::RemoveAllPages();
    bVxSetAdvancedMode(0);
    EXPECT_EQ(Q3DTEntryPoint(""), 1);
    {
        CQOptionsDialog dialog;
        ASSERT_EQ(dialog.GetPageCount(), 2);
        EXPECT_EQ(dialog.GetPage(0)->windowTitle(), "Display");
        EXPECT_EQ(dialog.GetPage(1)->windowTitle(), "Settings");
    }
    CQOptionsDialog::RemoveAllPages();
    bVxSetAdvancedMode(1);
    Q3DTEntryPoint("");
    CQOptionsDialog dialog;
    ASSERT_EQ(dialog.GetPageCount(), 4);
    EXPECT_EQ(dialog.GetPage(2)->windowTitle(), "Advanced");
    EXPECT_EQ(dialog.GetPage(3)->windowTitle(), "Troubleshooting");
    dialog.show();
    auto* tabs = dialog.findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        EXPECT_TRUE(dialog.grab().save(Shots() + "/" + qgetenv("VARNO_SCREENSHOT_PREFIX") +
                                       "options_" + tabs->tabText(i).toLower() + ".png"));
    }
    EXPECT_FALSE(CVxGLConfigPage::RendererText().isEmpty());
    bVxSetAdvancedMode(0);
    CQOptionsDialog::RemoveAllPages();
}

TEST(VxOptionsPages, TheDisplayPagesRuleDefaultAndOk) {
    qxtest::TempDir dir;
    VxSetProfileInt("VxOptions", "UsePolygonReduction", 1);
    VxSetProfileInt("View", "DragDrawMode520", 521);
    VxSetProfileInt("View", "DragDrawMode530", 531);
    CVxDisplayPage page;
    page.show();
    auto radio = [&](int id) { return static_cast<QRadioButton*>(page.Control(id)); };
    EXPECT_TRUE(radio(11011)->isChecked()); // 521: moving view 0
    EXPECT_TRUE(radio(11016)->isChecked());
    EXPECT_FALSE(page.Control(11015)->isEnabled()); // reduction off
    // Static "Bounding Box" disables the moving view's other two.
    radio(11013)->click();
    EXPECT_TRUE(radio(11013)->isChecked());
    radio(11014)->click();
    EXPECT_FALSE(page.Control(11012)->isEnabled());
    EXPECT_FALSE(page.Control(11013)->isEnabled());
    EXPECT_TRUE(radio(11011)->isChecked());
    EXPECT_TRUE(page.IsModified());
    // Default: moving 0, static entire; OK with moving view 2 writes 520/530.
    static_cast<QPushButton*>(page.Control(1000))->click();
    EXPECT_TRUE(radio(11016)->isChecked());
    radio(11013)->click();
    page.OnOK();
    EXPECT_EQ(VxGetProfileInt("View", "DragDrawMode520", 0), 520);
    EXPECT_EQ(VxGetProfileInt("View", "DragDrawMode530", 0), 530);
    EXPECT_FLOAT_EQ(VxGetProfileFloat("View", "DrawPercent", 0), 10);
    // Not allowed: the reduction controls are disabled.
    VxSetProfileInt("VxOptions", "UsePolygonReduction", 0);
    CVxDisplayPage off;
    EXPECT_FALSE(off.Control(11010)->isEnabled());
    EXPECT_FALSE(off.Control(11019)->isEnabled());
}

TEST(VxOptionsPages, TheSettingsPageTellsOnlyWithATrayOpen) {
    qxtest::TempDir dir;
    CVxSettingPage page;
    QString told;
    page.m_Tell = [&](const QString& t) { told = t; };
    static_cast<QRadioButton*>(page.Control(11006))->click();
    page.OnOK();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(VxGetProfileInt("VxOptions", "LoadingMode", 0), 1);
    CVxSettingPage again;
    again.m_Tell = [&](const QString& t) { told = t; };
    again.m_bTrayOpen = true;
    static_cast<QRadioButton*>(again.Control(11005))->click();
    again.OnOK();
    EXPECT_EQ(told.toStdString(), VxOptionsLoadingMessage());
}

// Typed values out of range: OK shows the range message, keeps the dialog
// open on the page that holds the value, and writes nothing; leaving that
// page's tab is refused the same way. The spin arrows stay in range.
TEST(VxOptionsPages, ValuesOutOfRangeKeepTheDialogWithTheRangeMessage) {
    qxtest::TempDir dir;
    CQOptionsDialog::RemoveAllPages();
    bVxSetAdvancedMode(0);
    Q3DTEntryPoint("");
    VxSetProfileFloat("View", "DrawPercent", 40);
    struct Row {
        int page, control;
        double bad, good;
        const char* message;
        std::function<double()> written;
    } rows[] = {
        {0, 11017, 150, 55, "Please enter a number between 0 and 100.",
         [] { return VxGetProfileFloat("View", "DrawPercent", -1); }},
        {1, 11008, 12.5, 2.25, "Please enter a number between 0 and 10.",
         [] {
             VxSettingOptions o;
             o.Load();
             return double(o.distance);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        CQOptionsDialog dialog;
        dialog.show();
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        std::vector<QString> told;
        for (int i = 0; i < dialog.GetPageCount(); ++i)
            dialog.GetPage(i)->m_Tell = [&](const QString& t) { told.push_back(t); };
        tabs->setCurrentIndex(row.page);
        const double before = row.written();
        auto* edit =
            dialog.GetPage(row.page)->findChild<QDoubleSpinBox*>(QString::number(row.control));
        ASSERT_NE(edit, nullptr);
        edit->setValue(row.bad);
        dialog.accept();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].toStdString(), row.message);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(tabs->currentIndex(), row.page);
        EXPECT_DOUBLE_EQ(row.written(), before);
        // Leaving the page is refused too.
        tabs->setCurrentIndex(1 - row.page);
        EXPECT_EQ(tabs->currentIndex(), row.page);
        EXPECT_EQ(told.size(), 2u);
        // The arrows cut to the range.
        edit->setValue(row.good);
        edit->stepBy(1000);
        EXPECT_LE(edit->value(), row.page == 0 ? 100 : 10);
        edit->setValue(row.good);
        tabs->setCurrentIndex(1 - row.page);
        EXPECT_EQ(tabs->currentIndex(), 1 - row.page);
        dialog.accept();
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        EXPECT_NEAR(row.written(), row.good, 1e-4);
        EXPECT_EQ(told.size(), 2u);
    }
    CQOptionsDialog::RemoveAllPages();
}

} // namespace options_pages_test
