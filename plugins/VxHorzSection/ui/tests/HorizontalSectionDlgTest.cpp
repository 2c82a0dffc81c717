// The "Section" sheet on Qt's offscreen platform: one at a time, sliders
// and the check box moving the scene's planes, closed with its document; a
// screenshot in out/screenshots.
#include "VxHorzSectionUi/VxHorzSectionUi.h"

#include "qxscene/QxScene.h"

#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace horizontal_section_dlg_test {

QxBBox Box10() {
    QxBBox b;
    b.minX = b.minY = b.minZ = 0, b.maxX = b.maxY = b.maxZ = 10;
    return b;
}

TEST(VxHorzSectionSheet, SlidersAndClippingMoveThePlanes) {
    QxScene scene;
    VxHorizontalSectionDlg(&scene, Box10());
    QPointer<CHorizontalSectionDlg> sheet = CHorizontalSectionDlg::Current();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->windowTitle(), "Section");
    EXPECT_EQ(sheet->m_pSlider[0]->value(), 100);
    EXPECT_FALSE(sheet->m_pClipping->isChecked());
    // A second call leaves the first sheet as it was.
    VxHorizontalSectionDlg(&scene, Box10());
    EXPECT_EQ(CHorizontalSectionDlg::Current(), sheet.data());
    sheet->m_pClipping->click();
    EXPECT_EQ(scene.GetClipPlanes().size(), 3u);
    EXPECT_FALSE(scene.IsClippedAway(9.99, 9.99, 9.99)); // all at 100: nothing cut
    // Dragging the Z slider to 50: interactive, the release final.
    sheet->m_pSlider[2]->setSliderDown(true);
    sheet->m_pSlider[2]->setValue(50);
    QxPlane top;
    ASSERT_TRUE(scene.GetClipPlane("top", top));
    EXPECT_NEAR(top.d, 5, 1e-5); // -0.01 + 10.02 / 2
    EXPECT_EQ(scene.GetClipPlanes()[2].interactive, 1);
    sheet->m_pSlider[2]->setSliderDown(false);
    emit sheet->m_pSlider[2]->sliderReleased();
    EXPECT_EQ(scene.GetClipPlanes()[2].interactive, 0);
    EXPECT_TRUE(scene.IsClippedAway(5, 5, 6));
    // Unchecked: nothing is cut, the sliders stay.
    sheet->m_pClipping->click();
    EXPECT_FALSE(scene.IsClippedAway(5, 5, 6));
    EXPECT_EQ(sheet->m_pSlider[2]->value(), 50);
    sheet->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(CHorizontalSectionDlg::Current(), nullptr);
    // Opened again, the sheet starts where the planes were left, unchecked;
    // checking it cuts at 50 again.
    VxHorizontalSectionDlg(&scene, Box10());
    sheet = CHorizontalSectionDlg::Current();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->m_pSlider[2]->value(), 50);
    EXPECT_EQ(sheet->m_pSlider[0]->value(), 100);
    EXPECT_FALSE(sheet->m_pClipping->isChecked());
    sheet->m_pClipping->click();
    EXPECT_TRUE(scene.IsClippedAway(5, 5, 6));
    EXPECT_FALSE(scene.IsClippedAway(5, 5, 4.9));
    sheet->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

TEST(VxHorzSectionSheet, ClosingTheDocumentClosesTheSheet) {
    QxScene scene;
    VxHorizontalSectionDlg(&scene, Box10());
    QPointer<CHorizontalSectionDlg> sheet = CHorizontalSectionDlg::Current();
    ASSERT_FALSE(sheet.isNull());
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(
        sheet->grab().save(folder + "/" + qgetenv("VARNO_SCREENSHOT_PREFIX") + "section.png"));
    scene.CloseModelFile();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(CHorizontalSectionDlg::Current(), nullptr);
}

} // namespace horizontal_section_dlg_test
