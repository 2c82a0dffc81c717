// The object property dialog through the framework's Properties command:
// the general page renames the node in one undo step; the pages a node's
// item template offers follow it; an application's general page replaces
// the framework's. The units dialog a node opens while the application
// runs.
#include "AppTestSupport.h"

#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQObjectPropertyDialog.h"
#include "qwgenapp/CQUnitsDialog.h"
#include "qwgenapp/QxItemTemplate.h"
#include "qwgenapp/QxMenuCommand.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace qw_gen_app_properties_test {

using apptest::App;

// Runs `answer` on the property dialog the Properties command opens, then
// closes it with its button.
bool OpenProperties(const std::function<void(CQObjectPropertyDialog&)>& answer) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CQObjectPropertyDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        answer(*dialog);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    });
    return QxMenuCommand(qxcmd::kProperties).Send() && seen;
}

TEST(QwGenAppProperties, GeneralPageAndTheNodesPages) {
    App a;
    CQRenderDoc* doc = a.app->OpenDocumentFile(a.TwoBlocks().c_str());
    ASSERT_NE(doc, nullptr);
    QxScene& scene = doc->GetScene();
    QxNode* block = scene.GetFirstTopNode()->GetFirstChild();
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(block && group);
    QxItemTemplate* models = QxItemTemplate::Find("qxiModelList");
    ASSERT_NE(models, nullptr);
    models->AddPropertyPage("Mesh", [](QxNode* node, QWidget* parent) {
        std::string name;
        node->GetNodeName(name);
        auto* page = new QLabel(QString::fromStdString("mesh of " + name), parent);
        page->setObjectName("mesh");
        return page;
    });
    EXPECT_EQ(CQObjectPropertyDialog::GetNodePropertyPagesCount(block), 1);
    EXPECT_EQ(CQObjectPropertyDialog::GetNodePropertyPagesCount(group), 0);
    EXPECT_EQ(CQObjectPropertyDialog::GetNodePropertyPage(block, 1, nullptr), nullptr);

    // Nothing active: the command is disabled.
    scene.UnselectAllNodes();
    CQCmdUI ui{qxcmd::kProperties};
    ASSERT_TRUE(a.frame->UpdateCommand(ui));
    EXPECT_FALSE(ui.enabled);
    scene.SelectNode(block, 0);
    ASSERT_TRUE(a.frame->UpdateCommand(ui));
    EXPECT_TRUE(ui.enabled);
    const int steps = scene.Undo().GetPosition();
    ASSERT_TRUE(OpenProperties([&](CQObjectPropertyDialog& dialog) {
        QTabWidget* tabs = dialog.GetTabs();
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "General");
        EXPECT_EQ(tabs->tabText(1), "Mesh");
        EXPECT_EQ(dialog.findChild<QLabel*>("mesh")->text(), "mesh of blocks");
        EXPECT_EQ(dialog.findChild<QLabel*>("size")->text(), "12.00 x 8.00 x 5.00 mm");
        EXPECT_EQ(dialog.findChild<QLabel*>("units")->text(), "Millimetres");
        EXPECT_TRUE(dialog.findChild<QLabel*>("file")->text().endsWith("blocks.stl"));
        auto* name = dialog.findChild<QLineEdit*>("name");
        ASSERT_TRUE(name->isEnabled());
        EXPECT_EQ(name->text(), "blocks");
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "first");
        QTest::keyClick(name, Qt::Key_Return);
        viewtest::SaveShot(dialog.grab().toImage(), "qwgenapp_properties.png");
    }));
    std::string renamed;
    block->GetNodeName(renamed);
    EXPECT_EQ(renamed, "first");
    EXPECT_EQ(scene.Undo().GetPosition(), steps + 1);
    scene.Undo().Undo();
    block->GetNodeName(renamed);
    EXPECT_EQ(renamed, "blocks");

    // A group offers no pages; an application's general page replaces the
    // framework's.
    scene.SelectNode(group, 0);
    CQObjectPropertyDialog::SetGeneralPage(
        [](QxScene*, QWidget* parent) { return new QLabel("mine", parent); });
    ASSERT_TRUE(OpenProperties([&](CQObjectPropertyDialog& dialog) {
        ASSERT_EQ(dialog.GetTabs()->count(), 1);
        EXPECT_EQ(static_cast<QLabel*>(dialog.GetTabs()->widget(0))->text(), "mine");
    }));
    CQObjectPropertyDialog::SetGeneralPage(nullptr);
}

// The node's units dialog while the application runs: opened on the
// proposal, it shows the model's size in each choice; OK makes the choice
// the node's units, Cancel leaves them.
TEST(QwGenAppProperties, UnitsDialogShowsTheSizeOfEachChoice) {
    App a;
    CQRenderDoc* doc = a.app->OpenDocumentFile(a.TwoBlocks().c_str()); // 12 x 8 x 5
    ASSERT_NE(doc, nullptr);
    QxNode* block = doc->GetScene().GetFirstTopNode()->GetFirstChild();
    ASSERT_NE(block, nullptr);
    const struct {
        int proposal;
        const char* shown;  // the size label on opening
        const char* choice; // chosen before pressing, null: none
        const char* chosen; // the size label then
        bool ok;
        int units;   // the node's afterwards
        float width; // its width on the tray, mm
    } rows[] = {
        {25400, "304.80 x 203.20 x 127.00 mm", "Centimeter", "120.00 x 80.00 x 50.00 mm", true,
         10000, 120},
        {25400, "304.80 x 203.20 x 127.00 mm", nullptr, nullptr, false, 10000, 120},
        {0, "120.00 x 80.00 x 50.00 mm", "Millimeter", "12.00 x 8.00 x 5.00 mm", true, 1000, 12}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.proposal);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CQUnitsDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            EXPECT_EQ(dialog->findChild<QLabel*>("size")->text().toStdString(), r.shown);
            if (r.choice) {
                auto* units = dialog->findChild<QComboBox*>("units");
                units->setCurrentIndex(units->findText(r.choice));
                EXPECT_EQ(dialog->findChild<QLabel*>("size")->text().toStdString(), r.chosen);
            }
            dialog->findChild<QDialogButtonBox*>()
                ->button(r.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                ->click();
        });
        EXPECT_EQ(block->OpenUnitsDialog(r.proposal), r.ok ? 1 : 2);
        EXPECT_TRUE(seen);
        EXPECT_EQ(block->GetNodeUnits(), r.units);
        QxBBox box;
        ASSERT_EQ(block->GetPropertyBoundingBox(box, 0), QxErrorNone);
        EXPECT_NEAR(box.maxX - box.minX, r.width, 1e-3);
    }
}

} // namespace qw_gen_app_properties_test
