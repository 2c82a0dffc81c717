// The "General" page on Qt's offscreen platform: a model, the root, no
// node, the customisation file, two clicks as two undo steps; a screenshot
// in out/screenshots.
#include "QxTestSupport.h"

#include "VxPropertyPagesUi/VxPropertyPagesUi.h"

#include "qwgenapp/QxItemTemplate.h"
#include "qxscene/QxScene.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace entity_gen_page_test {

TEST(VxPropertyPagesGeneral, AModelItsFileAndTwoClicks) {
    qxtest::TempDir dir;
    QxScene scene;
    const std::string path = dir / "block.stl";
    qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    QxNode* model =
        scene.GetFirstTopNode()->InsertFile(path.c_str(), nullptr, nullptr, QxNode::kAfterLast);
    // Selected before the page is made, because the constructor already fills the controls from
    // the scene's property-dialog node.
    scene.SelectNode(model);
    std::unique_ptr<GVxEntityGenPage> page(VxCreateGenPage(&scene));
    EXPECT_EQ(page->m_pName->text(), "block");
    EXPECT_EQ(page->m_pName->toolTip().toStdString(), path);
    EXPECT_EQ(page->m_pIcon->toolTip().toStdString(), path);
    EXPECT_TRUE(page->m_pVisible->isChecked());
    EXPECT_TRUE(page->m_pVisible->isEnabled());
    // Counted after the insertion, so that only the two clicks make up the difference checked
    // below.
    const int steps = scene.Undo().GetCount();
    page->show();
    page->m_pVisible->click();
    EXPECT_EQ(model->GetVisibleFlag(), 0);
    page->m_pVisible->click();
    EXPECT_EQ(model->GetVisibleFlag(), 1);
    EXPECT_EQ(scene.Undo().GetCount(), steps + 2);
    // Each undo takes back one click: the flag goes 1, 0, 1 by clicking, then back to 0 and to 1
    // again. A single step for both clicks would fail at the first check.
    scene.Undo().Undo(1);
    EXPECT_EQ(model->GetVisibleFlag(), 0);
    scene.Undo().Undo(1);
    EXPECT_EQ(model->GetVisibleFlag(), 1);
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    // QPixmap::save() does not create folders, so the path has to exist first. Without
    // VARNO_SCREENSHOT_PREFIX the file is plain general_page.png.
    QDir().mkpath(folder);
    EXPECT_TRUE(
        page->grab().save(folder + "/" + qgetenv("VARNO_SCREENSHOT_PREFIX") + "general_page.png"));
}

TEST(VxPropertyPagesGeneral, NoNodeAGroupAndTheCustomisationFile) {
    qxtest::TempDir dir;
    QxScene scene;
    // Nothing is selected yet, so the constructor takes the path without a node and must leave the
    // page blank and disabled.
    GVxEntityGenPage empty(&scene);
    EXPECT_EQ(empty.m_pName->text(), "");
    EXPECT_FALSE(empty.m_pVisible->isChecked());
    EXPECT_FALSE(empty.m_pVisible->isEnabled());
    empty.m_pVisible->click(); // does nothing
    // A group has no file: no tool tip.
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    scene.SelectNode(group);
    // Selecting alone does not refresh an existing page; the controls change only with this call.
    empty.LoadControls();
    EXPECT_TRUE(empty.m_pName->toolTip().isEmpty());
    EXPECT_TRUE(empty.m_pVisible->isEnabled());
    // "Visible" 0 in the customisation file hides the check box.
    const std::string custom = dir / "data/Toolkit/Sysdef/Custom";
    // The page reads from ${QR_ROOT}/Sysdef/Custom, so the test relies on QR_ROOT leading to
    // data/Toolkit in the temporary folder.
    std::filesystem::create_directories(custom);
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // next page reads it.
    std::ofstream(custom + "/VarnoStudio.cst") << "[Entity:Fields]\nVisible=0\n";
    GVxEntityGenPage hidden(&scene);
    // A child of an unshown page is never visible, so without show() the check below would pass
    // even if the setting were ignored.
    hidden.show();
    EXPECT_FALSE(hidden.m_pVisible->isVisible());
    std::filesystem::remove(custom + "/VarnoStudio.cst");
    // The setting is read only in the constructor, so a new page is needed to see that the file is
    // gone.
    GVxEntityGenPage again(&scene);
    again.show();
    EXPECT_TRUE(again.m_pVisible->isVisible());
}

// The page shows a node with the icon the scene tree gives it: its item
// template's.
TEST(VxPropertyPagesGeneral, TheIconIsTheTreesIconOfTheNode) {
    qxtest::TempDir dir;
    // The bases have to be registered before the loop, which dereferences what Find returns.
    QxItemTemplate::RegisterBases();
    struct Row {
        const char* name;
        const char* base;
        QColor colour;
        bool model;
    };
    // Two different colours, so a page that took the other row's template or the style's standard
    // icon would fail the pixel check.
    const Row rows[] = {{"Model", "qxiModelList", QColor(250, 10, 10), true},
                        {"Group", "qxiDisplayListGroup", QColor(10, 10, 250), false}};
    for (const Row& row : rows) {
        QPixmap swatch(32, 32);
        swatch.fill(row.colour);
        // Set before the page is built, since the constructor takes the icon from the template at
        // that moment.
        QxItemTemplate::Find(row.base)->SetIcon(QIcon(swatch));
        QxScene scene;
        QxNode* node = nullptr;
        if (row.model) {
            const std::string path = dir / "block.stl";
            qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
            node = scene.GetFirstTopNode()->InsertFile(path.c_str(), nullptr, nullptr,
                                                       QxNode::kAfterLast);
        } else {
            node = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        }
        ASSERT_NE(node, nullptr) << row.name;
        scene.SelectNode(node);
        GVxEntityGenPage page(&scene);
        const QImage shown = page.m_pIcon->pixmap().toImage();
        ASSERT_FALSE(shown.isNull()) << row.name;
        // The swatch is filled evenly at the label's 32 by 32 size, so its middle pixel stands for
        // the whole icon.
        EXPECT_EQ(shown.pixelColor(16, 16), row.colour) << row.name;
    }
    // The templates are shared beyond this test's scenes, so they are removed to keep the coloured
    // icons out of later tests.
    QxItemTemplate::RemoveAll();
}

} // namespace entity_gen_page_test
