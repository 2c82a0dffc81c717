// What the framework's views show of a document: helper drawings by the
// document's scan flags, the models' boxes, the plane pick flag and the point
// pick mode in step, the floor grid, the "cameras" and "lights" layouts, and
// the insert dialog's copies and units.
#include "AppTestSupport.h"

#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQModelFileDialog.h"
#include "qwgenapp/QxMenuCommand.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxPickInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace qw_gen_app_display_test {

using apptest::App;

QColor Rgb(uint32_t color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QPoint PixelOf(const CQRenderView& view, double x, double y, double z) {
    const double p[3] = {x, y, z};
    double px, py, depth;
    view.Camera().Project(p, px, py, depth);
    return QPoint(int(std::floor(px)), int(std::floor(py)));
}

// Whether a pixel of `color` lies within one pixel of `at`.
bool ColorNear(const QImage& picture, QPoint at, const QColor& color) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (picture.rect().contains(p) && picture.pixelColor(p) == color)
                return true;
        }
    return false;
}

// The document of the two-block tray in a shown main frame, and its view
// looking from above.
struct Shown {
    App a;
    CQRenderDoc* doc = nullptr;
    CQRenderView* view = nullptr;
    QxNode* blockA = nullptr;
    QxNode* blockB = nullptr;

    Shown() {
        const std::string path = a.TwoBlocks();
        doc = a.app->OpenDocumentFile(path.c_str());
        EXPECT_NE(doc, nullptr);
        QxNode* root = doc->GetScene().GetFirstTopNode();
        blockA = root->GetFirstChild();
        QxMatrix m;
        m.WorldTranslate(30, 0, 0);
        blockB = root->InsertFile(path.c_str(), &m, nullptr, QxNode::kAfterLast);
        a.frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(a.frame.get(), 5000));
        a.Child(doc)->showMaximized();
        QCoreApplication::processEvents();
        view = a.Child(doc)->GetActiveView();
        view->SetStandardView("Top");
    }
};

// Drawings of draw masks 1, 2, 4 and 8 beside the blocks are drawn and
// picked exactly while the document scans their bit; the tray box bit is
// the only one a new document scans.
TEST(QwGenAppScanFlags, HelperDrawingsFollowTheDocumentsScanMask) {
    Shown s;
    QxScene& scene = s.doc->GetScene();
    const unsigned masks[] = {CQRenderDoc::kScanThickeningBoxes, CQRenderDoc::kScanPlanePick,
                              CQRenderDoc::kScanManipulation, CQRenderDoc::kScanTrayBox};
    std::vector<QxNode*> drawings;
    for (int i = 0; i < 4; ++i) {
        QxBBox box;
        box.minX = 10.f * float(i), box.maxX = box.minX + 6;
        box.minY = 20, box.maxY = 26, box.minZ = 0, box.maxZ = 2;
        QxNode* d = scene.GetFirstTopNode()->InsertBox(box, nullptr, QxNode::kAfterLast);
        ASSERT_NE(d, nullptr);
        d->SetDrawMask(masks[i]);
        d->SetPropertyColor(QxColor{20, 200, 20});
        drawings.push_back(d);
    }
    s.view->FullView();
    EXPECT_EQ(s.doc->GetScanMask(), CQRenderDoc::kScanTrayBox);
    const struct {
        unsigned value;
        bool on;
    } steps[] = {{0, true},
                 {CQRenderDoc::kScanThickeningBoxes, true},
                 {CQRenderDoc::kScanManipulation, true},
                 {CQRenderDoc::kScanTrayBox, false},
                 {CQRenderDoc::kScanThickeningBoxes, false},
                 {CQRenderDoc::kScanPlanePick, true},
                 {CQRenderDoc::kScanPlanePick, false}};
    for (const auto& step : steps) {
        if (step.value)
            s.doc->SetScanMaskFlag(step.value, step.on);
        const unsigned scan = s.doc->GetScanMask();
        const QImage picture = s.view->GrabPicture();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "scan " << scan << " drawing mask " << masks[i]);
            const QPoint centre = PixelOf(*s.view, 10.0 * i + 3, 23, 2);
            const bool scanned = (scan & masks[i]) != 0;
            EXPECT_EQ(picture.pixelColor(centre) != Rgb(s.view->GetBackground()), scanned);
            QxPickInfo pick;
            const bool picked = s.view->PickAt(centre.x() + 0.5, centre.y() + 0.5, pick);
            EXPECT_EQ(picked && pick.node == drawings[std::size_t(i)], scanned);
        }
    }
}

// With the box flag every shown model's tray box is drawn as its edges: a
// block turned by 30 degrees leaves its box's corners empty, where the
// edges pass. Without the flag nothing is drawn there.
TEST(QwGenAppScanFlags, TheBoxFlagDrawsEachModelsTrayBox) {
    Shown s;
    QxMatrix turn;
    turn.RotateDegrees(0, 0, 30);
    ASSERT_EQ(s.blockA->SetPropertyMatrix(turn), QxErrorNone);
    s.view->FullView();
    QxBBox box;
    ASSERT_EQ(s.blockA->GetPropertyBoundingBox(box, 0), QxErrorNone);
    const QColor edge = Rgb(QxRaster::TintColor(0x00505050, false));
    // Points along the box's bottom and left edges, near the corner the
    // turned block leaves empty.
    std::vector<QPoint> along;
    for (double t = 0.05; t < 0.25; t += 0.05) {
        along.push_back(PixelOf(*s.view, box.minX + t * (box.maxX - box.minX), box.minY, box.maxZ));
        along.push_back(PixelOf(*s.view, box.minX, box.minY + t * (box.maxY - box.minY), box.maxZ));
    }
    auto countEdges = [&] {
        const QImage picture = s.view->GrabPicture();
        int n = 0;
        for (const QPoint& p : along)
            n += ColorNear(picture, p, edge);
        return n;
    };
    EXPECT_EQ(countEdges(), 0);
    s.doc->SetScanBBoxFlag(true);
    EXPECT_TRUE(s.doc->GetScanBBoxFlag());
    EXPECT_EQ(countEdges(), int(along.size()));
    // A hidden model has no box drawn.
    s.blockA->Hide();
    EXPECT_EQ(countEdges(), 0);
    s.blockA->Show();
    s.doc->SetScanBBoxFlag(false);
    EXPECT_EQ(countEdges(), 0);
}

// The plane pick flag starts the point pick mode: a click picks a plane of
// the face under the pointer and selects nothing. Whatever ends the mode
// (Escape) clears the flag, and a mode started elsewhere sets it.
TEST(QwGenAppScanFlags, ThePlanePickFlagSwitchesThePointPickMode) {
    Shown s;
    QxScene& scene = s.doc->GetScene();
    struct Picks : QxEvents {
        using QxEvents::QxEvents;
        void OnPickedChanged(const QxPickInfo& pick) override { picks.push_back(pick); }
        std::vector<QxPickInfo> picks;
    } sink(&scene, 1, 0);
    scene.UnselectAllNodes();
    s.doc->SetScanMaskFlag(CQRenderDoc::kScanPlanePick, true);
    EXPECT_EQ(scene.GetPickMode(), QxScene::kPickPoint);
    QTest::mouseClick(s.view, Qt::LeftButton, {}, PixelOf(*s.view, 6, 4, 5));
    ASSERT_EQ(sink.picks.size(), 1u);
    EXPECT_EQ(sink.picks[0].node, s.blockA);
    EXPECT_NEAR(sink.picks[0].point[2], 5, 1e-3);
    EXPECT_NEAR(sink.picks[0].normal[2], 1, 1e-5);
    EXPECT_EQ(scene.GetSelectedCount(), 0);
    EXPECT_EQ(scene.GetPickMode(), QxScene::kPickPoint);
    QTest::keyClick(s.view, Qt::Key_Escape);
    EXPECT_EQ(scene.GetPickMode(), 0);
    EXPECT_FALSE(s.doc->GetScanMask() & CQRenderDoc::kScanPlanePick);
    // Clicks select again.
    QTest::mouseClick(s.view, Qt::LeftButton, {}, PixelOf(*s.view, 6, 4, 5));
    EXPECT_TRUE(scene.IsSelectedNode(s.blockA));
    scene.StartPickMode(QxScene::kPickPoint);
    EXPECT_TRUE(s.doc->GetScanMask() & CQRenderDoc::kScanPlanePick);
    s.doc->SetScanMaskFlag(CQRenderDoc::kScanPlanePick, false);
    EXPECT_EQ(scene.GetPickMode(), 0);
}

// The framework's views lay a 10 mm grid on the floor under the models; a
// plain background takes it away. Seen from above the blocks span 0 .. 42
// by 0 .. 8 mm: the grid covers 0 .. 50 by 0 .. 10, so its line x = 20 runs
// between the blocks and x = 60 lies beyond it.
TEST(QwGenAppGrid, TheFloorGridLiesUnderTheModels) {
    Shown s;
    ASSERT_TRUE(s.view->HasGrid());
    const QColor grid = Rgb(0x00B4ACA8);
    QImage picture = s.view->GrabPicture();
    for (double y : {1.0, 5.0, 9.0}) {
        EXPECT_TRUE(ColorNear(picture, PixelOf(*s.view, 20, y, 0), grid)) << y;
        EXPECT_FALSE(ColorNear(picture, PixelOf(*s.view, 25, y, 0), grid)) << y;
    }
    for (double x : {15.0, 25.0, 35.0})
        EXPECT_TRUE(ColorNear(picture, PixelOf(*s.view, x, 10, 0), grid)) << x;
    // The blocks cover the grid.
    EXPECT_FALSE(ColorNear(picture, PixelOf(*s.view, 5, 4, 0), grid));
    viewtest::SaveShot(picture, "qwgenapp_grid.png");
    s.view->SetBackground(0x00FFFFFF);
    EXPECT_FALSE(s.view->HasGrid());
    picture = s.view->GrabPicture();
    EXPECT_FALSE(ColorNear(picture, PixelOf(*s.view, 20, 5, 0), grid));
}

// "cameras" shows the tray from its four upper corners, one view each, so
// every side is seen; "lights" puts beside the first view one looking along
// the light, where the faces the light falls on square are the brightest.
// Both through the main frame's commands.
TEST(QwGenAppLayouts, CamerasAndLights) {
    Shown s;
    CQRenderChildFrame* child = s.a.Child(s.doc);
    ASSERT_TRUE(QxMenuCommand("cameras").Send());
    ASSERT_EQ(child->GetViews().size(), 4u);
    int quadrants = 0;
    for (CQRenderView* v : child->GetViews()) {
        const double* f = v->Camera().GetCamera().Forward();
        EXPECT_LT(f[2], 0); // looking down
        quadrants |= 1 << ((f[0] > 0 ? 1 : 0) + (f[1] > 0 ? 2 : 0));
        // Each frames the models.
        int x = -1, y = -1;
        EXPECT_TRUE(v->FindScreenPoint(s.blockB, x, y));
    }
    EXPECT_EQ(quadrants, 0xF);
    ASSERT_TRUE(QxMenuCommand("lights").Send());
    ASSERT_EQ(child->GetViews().size(), 2u);
    CQRenderView* fromLight = child->GetViews()[1];
    // The new view is laid out when the events come.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fromLight->isVisible() && fromLight->Camera().GetWidth() == fromLight->width();
        },
        5000));
    const double* light = QxRaster::LightDirection();
    float origin[3], direction[3];
    fromLight->Camera().Ray(100, 100, origin, direction);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(direction[k], -light[k], 1e-5) << k;
    // The top face (normal z) and the front face (normal -y) of block B as
    // the light view shows them: the flat shading 0.3 + 0.7 |n . light|
    // makes the top brighter, the light coming mostly from above.
    const QImage picture = fromLight->GrabPicture();
    const QColor top = picture.pixelColor(PixelOf(*fromLight, 36, 4, 5));
    const QColor front = picture.pixelColor(PixelOf(*fromLight, 36, 0, 2.5));
    EXPECT_GT(top.red(), front.red());
    const double red = QxRaster::kDefaultColor & 0xFF;
    EXPECT_NEAR(top.red(), std::floor(red * (0.3 + 0.7 * light[2])), 1);
    EXPECT_NEAR(front.red(), std::floor(red * (0.3 + 0.7 * -light[1])), 1);
    viewtest::SaveShot(picture, "qwgenapp_lights_view.png");
    ASSERT_TRUE(QxMenuCommand("1View").Send());
    EXPECT_EQ(child->GetViews().size(), 1u);
}

// Insert Model through the dialog: the chosen file three times in inches
// (a 12 x 8 x 5 block becomes 304.8 x 203.2 x 127 mm), side by side, one
// undo step.
TEST(QwGenAppInsert, CopiesAndUnitsOfTheDialogAreInserted) {
    App a;
    CQRenderDoc* doc = a.app->OpenDocumentFile(nullptr);
    ASSERT_NE(doc, nullptr);
    const std::string path = a.TwoBlocks();
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CQModelFileInsertDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        dialog->findChild<QComboBox*>("units")->setCurrentIndex(2);
        dialog->findChild<QSpinBox*>("copies")->setValue(3);
        answered = true;
        // The dialog's own button, as the user presses it.
        QPushButton* insert =
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        ASSERT_NE(insert, nullptr);
        EXPECT_EQ(insert->text(), "&Insert");
        insert->click();
    });
    ASSERT_TRUE(QxMenuCommand(qxcmd::kInsertModel).Send());
    ASSERT_TRUE(answered);
    QxScene& scene = doc->GetScene();
    QxNode* root = scene.GetFirstTopNode();
    ASSERT_EQ(root->GetChildCount(), 3);
    for (int k = 0; k < 3; ++k) {
        const QxNode* n = root->GetChild(k);
        EXPECT_EQ(n->GetNodeUnits(), 25400);
        QxBBox box;
        ASSERT_EQ(n->GetPropertyBoundingBox(box, 0), QxErrorNone);
        EXPECT_NEAR(box.maxX - box.minX, 304.8, 1e-3);
        EXPECT_NEAR(box.maxY - box.minY, 203.2, 1e-3);
        EXPECT_NEAR(box.maxZ - box.minZ, 127, 1e-3);
        // Each beside the one before, 10 mm apart.
        EXPECT_NEAR(box.minX, k * (304.8 + 10), 1e-2) << k;
    }
    scene.Undo().Undo();
    EXPECT_EQ(root->GetChildCount(), 0);
    // A cancelled dialog inserts nothing.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_TRUE(QxMenuCommand(qxcmd::kInsertModel).Send());
    EXPECT_EQ(root->GetChildCount(), 0);
}

} // namespace qw_gen_app_display_test
