// The "Constraints Settings" sheet on Qt's offscreen platform: one at a
// time, each switch written to VxStudio.ini as it is clicked, the checks
// disabled while dynamic checking is off, the swatches in the station's
// validation colours.
#include "QxTestSupport.h"
#include "VxPlaceValidationUi/VxPlaceValidationUi.h"

#include "platform/Profile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace placement_validation_dlg_test {

TEST(ConstraintsSettingsSheet, EachSwitchIsWrittenAsItIsClicked) {
    qxtest::TempDir dir;
    const std::string ini = dir / "ini/VxStudio.ini";
    ASSERT_TRUE(platform::profile::WriteString(ini, "VxConstraints", "bObjectCollision", "1"));
    ASSERT_TRUE(platform::profile::WriteString(ini, "VxPlacementValidation", "Color1", "0x0000FF"));
    VxPlacementValidationDlg();
    QPointer<CPlacementValidationDlg> sheet = CPlacementValidationDlg::Current();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->windowTitle(), "Constraints Settings");
    EXPECT_FALSE(sheet->isModal());
    // A second call keeps the one sheet.
    VxPlacementValidationDlg();
    EXPECT_EQ(CPlacementValidationDlg::Current(), sheet.data());

    // What the station holds: collision checked, dynamic checking off, so
    // the when and what are disabled.
    EXPECT_TRUE(sheet->m_pCollision->isChecked());
    EXPECT_FALSE(sheet->m_pOutside->isChecked());
    EXPECT_TRUE(sheet->m_pOnDrop->isChecked());
    EXPECT_FALSE(sheet->m_pWhen->isEnabled());
    EXPECT_FALSE(sheet->m_pWhat->isEnabled());
    // "Color1" 0x0000FF: red in the low byte.
    EXPECT_EQ(sheet->m_pSwatch[1]->palette().color(QPalette::Window), QColor(255, 0, 0));

    const auto value = [&ini](const char* key) {
        return platform::profile::GetInt(ini, "VxConstraints", key, -1);
    };
    sheet->m_pDynamic->click();
    EXPECT_EQ(value("bDynamicCheck"), 1);
    EXPECT_TRUE(sheet->m_pWhen->isEnabled());
    EXPECT_TRUE(sheet->m_pWhat->isEnabled());
    sheet->m_pWhileDrag->click();
    EXPECT_EQ(value("WhenToCheck"), 1);
    sheet->m_pOnDrop->click();
    EXPECT_EQ(value("WhenToCheck"), 0);
    sheet->m_pOutside->click();
    EXPECT_EQ(value("bObjectOutSideTray"), 1);
    sheet->m_pCollision->click();
    EXPECT_EQ(value("bObjectCollision"), 0);
    sheet->m_pDynamic->click();
    EXPECT_EQ(value("bDynamicCheck"), 0);
    EXPECT_FALSE(sheet->m_pWhat->isEnabled());

    // Closed, it is gone; the next call makes a new one.
    sheet->close();
    EXPECT_EQ(CPlacementValidationDlg::Current(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    VxPlacementValidationDlg();
    ASSERT_NE(CPlacementValidationDlg::Current(), nullptr);
    EXPECT_FALSE(CPlacementValidationDlg::Current()->m_pCollision->isChecked());
    CPlacementValidationDlg::Current()->close();
}

// Each swatch in the colour the station keeps, else in the page's own
// default (red in the low byte): "Default Color" green, "Collision" the
// page's 14423100, not the 0 and the check's 0xFF0000 the sheet once showed.
TEST(ConstraintsSettingsSheet, SwatchesFallBackToThePagesDefaults) {
    struct Row {
        const char* key;
        int swatch;
        const char* stored; // null: not set
        QColor shown;
    };
    const Row rows[] = {
        {"ConflictingNameColor", 0, nullptr, QColor(0, 255, 0)},
        {"Color1", 1, nullptr, QColor(255, 0, 0)},
        {"Color2", 2, nullptr, QColor(60, 20, 220)},
        {"Color3", 3, nullptr, QColor(255, 128, 0)},
        {"ConflictingNameColor", 0, "0x102030", QColor(0x30, 0x20, 0x10)},
        {"Color2", 2, "255", QColor(255, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + (row.stored ? " set" : " unset"));
        qxtest::TempDir dir;
        if (row.stored)
            ASSERT_TRUE(platform::profile::WriteString(
                dir / "ini/VxStudio.ini", "VxPlacementValidation", row.key, row.stored));
        VxPlacementValidationDlg();
        QPointer<CPlacementValidationDlg> sheet = CPlacementValidationDlg::Current();
        ASSERT_FALSE(sheet.isNull());
        EXPECT_EQ(sheet->m_pSwatch[row.swatch]->property("colorKey").toString(), row.key);
        EXPECT_EQ(sheet->m_pSwatch[row.swatch]->palette().color(QPalette::Window), row.shown);
        sheet->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace placement_validation_dlg_test
