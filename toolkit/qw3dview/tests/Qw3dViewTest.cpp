// The 3D view under the mouse: picks against the scene's ray cast, clicks,
// rubber bands, manipulator drags asked of the scene's sinks and kept as one
// undo step, the point pick mode and the draw mask.
#include "ViewTestSupport.h"

#include "qw3dview/QxViewCommands.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxPickInfo.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace qw3dview_test {

using viewtest::ShowView;
using viewtest::Tray;
using viewtest::TrayBox;

QPoint Pixel(double x, double y) {
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

// The pixel of a tray point in the view.
QPoint PixelOf(const CQRenderView& view, double x, double y, double z) {
    const double p[3] = {x, y, z};
    double px, py, depth;
    view.Camera().Project(p, px, py, depth);
    return Pixel(px, py);
}

// A top view of the tray with a manipulator on and `node` selected.
std::unique_ptr<CQRenderView> TopView(Tray& tray, CQRenderView::Manipulator manipulator,
                                      QxNode* node) {
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    view->SetStandardView("Top");
    view->SetManipulator(manipulator);
    tray.scene.SelectNode(node, 0);
    return view;
}

void Drag(CQRenderView& view, QPoint from, QPoint to, Qt::KeyboardModifiers keys = {}) {
    QTest::mousePress(&view, Qt::LeftButton, keys, from);
    // In steps, as a hand moves.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(&view, from + (to - from) * i / 4);
    QTest::mouseRelease(&view, Qt::LeftButton, keys, to);
}

// Every pixel the scene's pick answers is a pixel the software picture draws
// a model on, and the other way round: the ray cast and the rasteriser are
// two separate roads to the same answer. Pixels on a model's outline may go
// either way.
TEST(Qw3dViewPick, PickAgreesWithThePictureInEveryStandardView) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererSoftware, 160, 100);
    for (const char* name : {"Top", "Bottom", "Front", "Back", "Left", "Right", "Iso", "Axo"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(view->SetStandardView(name));
        const QImage picture = view->GrabPicture();
        const uint32_t bg = view->GetBackground();
        const QColor background(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF);
        int disagree = 0, hits = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                QxPickInfo pick;
                const bool hit = view->PickAt(x + 0.5, y + 0.5, pick);
                const bool drawn = picture.pixelColor(x, y) != background;
                hits += hit;
                disagree += hit != drawn;
            }
        EXPECT_GT(hits, 200);
        EXPECT_LT(disagree, hits / 20 + 4);
    }
}

TEST(Qw3dViewPick, ScreenPointOfEachModelPicksThatModel) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    for (const char* name : {"Top", "Front", "Iso"}) {
        ASSERT_TRUE(view->SetStandardView(name));
        for (QxNode* node : {tray.a, tray.b}) {
            int x = -1, y = -1;
            ASSERT_TRUE(view->FindScreenPoint(node, x, y)) << name;
            QxPickInfo pick;
            ASSERT_TRUE(view->PickAt(x + 0.5, y + 0.5, pick));
            EXPECT_EQ(tray.scene.SelectTarget(pick.node), node) << name;
        }
    }
}

// A red poly-line along y = -3 beside the blocks (the full view frames the
// models only): drawn one pixel wide in its own colour, unlit (tinted when
// selected), and a click within a few pixels of it selects it in the
// orthographic and the perspective view; farther off nothing is picked.
TEST(Qw3dViewPick, APolyLineIsDrawnAndPickedWithinAFewPixels) {
    Tray tray;
    QxNode* group =
        tray.scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    const float points[9] = {0, -3, 0, 20, -3, 0, 42, -3, 0};
    QxNode* line = group->InsertPolyLine(points, 3, nullptr, QxNode::kAfterLast);
    ASSERT_NE(line, nullptr);
    line->SetPropertyColor(QxColor{255, 0, 0});
    auto view = ShowView(tray.scene, CQRenderView::kRendererSoftware);
    for (bool perspective : {false, true}) {
        SCOPED_TRACE(perspective ? "perspective" : "orthographic");
        view->SetStandardView("Top");
        view->SetPerspective(perspective);
        tray.scene.UnselectAllNodes();
        double px, py, depth;
        const double at[3] = {30, -3, 0};
        view->Camera().Project(at, px, py, depth);
        const QImage picture = view->GrabPicture();
        // The pixel the line crosses in the column of px.
        const int column = int(std::floor(px)), row = int(std::floor(py));
        EXPECT_EQ(picture.pixelColor(column, row), QColor(255, 0, 0));
        EXPECT_NE(picture.pixelColor(column, row - 3), QColor(255, 0, 0));
        QxPickInfo pick;
        ASSERT_TRUE(view->PickAt(px, py + 2, pick));
        EXPECT_EQ(pick.node, line);
        EXPECT_NEAR(pick.point[0], 30, 0.5);
        EXPECT_NEAR(pick.point[1], -3, 1e-4);
        EXPECT_FALSE(view->PickAt(px, py + 6, pick));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, Pixel(px, py - 2));
        EXPECT_TRUE(tray.scene.IsSelectedNode(tray.scene.SelectTarget(line)));
        const QRgb tinted = QxRaster::TintColor(0x0000FF, true);
        EXPECT_EQ(view->GrabPicture().pixelColor(column, row),
                  QColor(tinted & 0xFF, (tinted >> 8) & 0xFF, (tinted >> 16) & 0xFF));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, Pixel(px, py - 7));
        EXPECT_EQ(tray.scene.GetSelectedCount(), 0);
    }
}

// The full view frames both blocks: 0 .. 42 mm along x fill 90 % of the
// width (the tighter direction in the top view of a 320 x 200 view).
TEST(Qw3dViewCamera, FullViewFramesTheModelsAndZoomsAboutThePointer) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    ASSERT_TRUE(view->SetStandardView("Top"));
    EXPECT_NEAR(view->Camera().GetScale(), 0.9 * 320 / 42.0, 1e-9);
    const QPoint left = PixelOf(*view, 0, 4, 5), right = PixelOf(*view, 42, 4, 5);
    EXPECT_NEAR(left.x(), 16, 1);
    EXPECT_NEAR(right.x(), 304, 1);
    // A zoom by a rectangle around block A fills the view with it.
    view->OnViewCommand(qxview::kZoomRectangle);
    EXPECT_TRUE(view->IsCommandChecked(qxview::kZoomRectangle));
    const QPoint a0 = PixelOf(*view, 0, 8, 5), a1 = PixelOf(*view, 12, 0, 5);
    Drag(*view, a0, a1);
    EXPECT_FALSE(view->IsCommandChecked(qxview::kZoomRectangle));
    EXPECT_NEAR(view->Camera().GetScale(),
                0.9 * 320 / 42.0 * std::min(320.0 / (a1.x() - a0.x()), 200.0 / (a1.y() - a0.y())),
                1e-6);
    const QPoint centre = PixelOf(*view, 6, 4, 5);
    EXPECT_NEAR(centre.x(), 160, 1);
    EXPECT_NEAR(centre.y(), 100, 1);
    // The wheel keeps the point under the pointer where it is.
    const QPoint under = PixelOf(*view, 3, 2, 5);
    QWheelEvent wheel(under, view->mapToGlobal(under), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &wheel);
    EXPECT_EQ(PixelOf(*view, 3, 2, 5), under);
    // The object zoom frames the selection only.
    tray.scene.SelectNode(tray.b, 0);
    view->OnViewCommand(qxview::kZoomObject);
    EXPECT_NEAR(view->Camera().GetScale(), 0.9 * std::min(320 / 12.0, 200 / 8.0), 1e-9);
    view->OnViewCommand(qxview::kZoomTray);
    EXPECT_NEAR(view->Camera().GetScale(), 0.9 * 320 / 42.0, 1e-9);
}

// A right-button drag of 180 pixels across turns the front view a quarter
// about the tray's z axis (half a degree a pixel) into the left view's
// direction, about the selection's centre, which keeps its pixel.
TEST(Qw3dViewCamera, OrbitTurnsAboutTheSelection) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    view->SetStandardView("Front");
    tray.scene.SelectNode(tray.b, 0);
    const QPoint centre = PixelOf(*view, 36, 4, 2.5);
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(100, 100));
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(view.get(), QPoint(100 + 30 * i, 100));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(280, 100));
    const double* forward = view->Camera().GetCamera().Forward();
    EXPECT_NEAR(forward[0], 1, 1e-9);
    EXPECT_NEAR(forward[1], 0, 1e-9);
    EXPECT_NEAR(forward[2], 0, 1e-9);
    EXPECT_NEAR(view->Camera().GetCamera().Up()[2], 1, 1e-9);
    EXPECT_EQ(PixelOf(*view, 36, 4, 2.5), centre);
    // Orbiting is no edit and selects nothing else.
    EXPECT_EQ(tray.scene.Undo().GetCount(), 0);
    EXPECT_TRUE(tray.scene.IsSelectedNode(tray.b));
}

// Clicks select through the pick; Ctrl adds and takes away; a click on
// nothing clears the selection.
TEST(Qw3dViewSelect, ClicksAndCtrlClicks) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    view->SetStandardView("Top");
    const QPoint a = PixelOf(*view, 6, 4, 5), b = PixelOf(*view, 36, 4, 5);
    const QPoint nothing = PixelOf(*view, 21, 4, 5);
    struct Step {
        QPoint at;
        Qt::KeyboardModifiers keys;
        bool aSelected, bSelected;
    };
    const Step steps[] = {
        {a, {}, true, false},
        {b, Qt::ControlModifier, true, true},
        {a, Qt::ControlModifier, false, true},
        {a, {}, true, false},
        {nothing, Qt::ControlModifier, true, false},
        {nothing, {}, false, false},
    };
    for (const Step& s : steps) {
        QTest::mouseClick(view.get(), Qt::LeftButton, s.keys, s.at);
        EXPECT_EQ(tray.scene.IsSelectedNode(tray.a), s.aSelected);
        EXPECT_EQ(tray.scene.IsSelectedNode(tray.b), s.bSelected);
    }
}

// A rubber band around block B selects B alone and tells the sinks.
TEST(Qw3dViewSelect, RubberBandSelectsWhatLiesInside) {
    Tray tray;
    viewtest::ViewRecorder recorder(&tray.scene);
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    view->SetStandardView("Top");
    tray.scene.SelectNode(tray.a, 0);
    Drag(*view, PixelOf(*view, 25, 10, 5), PixelOf(*view, 43, -2, 5));
    EXPECT_FALSE(tray.scene.IsSelectedNode(tray.a));
    EXPECT_TRUE(tray.scene.IsSelectedNode(tray.b));
    EXPECT_EQ(recorder.Count("44"), 1);
    EXPECT_GE(recorder.Count("45"), 1);
    EXPECT_EQ(recorder.Count("46"), 1);
}

// Translate drags in the top view: the selection moves by the drag in pixels
// over the scale, locked axes stay, a refusing sink stops it; the drag is
// one undo step.
TEST(Qw3dViewManipulate, TranslateDragsInTheTopView) {
    struct Case {
        const char* name;
        const char* lockMode;
        int refuseSlot; // 0: none
        double dxPixels, dyPixels;
        bool moveX, moveY;
    };
    const Case cases[] = {
        {"free", nullptr, 0, 60, -30, true, true},
        {"x locked", "0x2", 0, 60, -30, false, true},
        {"drag refused", nullptr, 9, 60, -30, false, false},
        {"drag start refused", nullptr, 7, 60, -30, false, false},
        {"matrix refused", nullptr, 12, 60, -30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tray tray;
        if (c.lockMode)
            tray.b->SetSysData("LockMode", c.lockMode);
        tray.scene.Undo().Clear();
        viewtest::ViewRecorder recorder(&tray.scene);
        recorder.refuse = c.refuseSlot;
        auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
        view->SetStandardView("Top");
        view->OnViewCommand(qxview::kManipulateTranslate);
        tray.scene.SelectNode(tray.b, 0);
        const QxBBox before = TrayBox(tray.b);
        // From a point of B away from the handles.
        const QPoint from = PixelOf(*view, 33, 2, 5);
        const QPoint to = from + QPoint(int(c.dxPixels), int(c.dyPixels));
        Drag(*view, from, to);
        const QxBBox after = TrayBox(tray.b);
        const double mm = 1 / view->Camera().GetScale();
        EXPECT_NEAR(after.minX - before.minX, c.moveX ? c.dxPixels * mm : 0, 1e-3);
        EXPECT_NEAR(after.minY - before.minY, c.moveY ? -c.dyPixels * mm : 0, 1e-3);
        EXPECT_NEAR(after.minZ, before.minZ, 1e-6);
        const bool moved = c.moveX || c.moveY;
        EXPECT_EQ(tray.scene.Undo().GetCount(), moved ? 1 : 0);
        if (moved) {
            EXPECT_EQ(tray.scene.Undo().GetName(0), "Move");
            tray.scene.Undo().Undo();
            EXPECT_NEAR(TrayBox(tray.b).minX, before.minX, 1e-4);
            EXPECT_NEAR(TrayBox(tray.b).minY, before.minY, 1e-4);
        }
        // Every drag that began ends.
        EXPECT_EQ(recorder.Count("11"), c.refuseSlot == 7 ? 0 : 1);
        // Block A never moves.
        EXPECT_NEAR(TrayBox(tray.a).minX, 0, 1e-6);
    }
}

// Along an axis handle: only that axis, by the drag's share along the arm.
TEST(Qw3dViewManipulate, TranslateAlongTheXHandle) {
    Tray tray;
    auto view = TopView(tray, CQRenderView::kManipulateTranslate, tray.a);
    const double mm = 1 / view->Camera().GetScale();
    // The x arm ends 60 pixels right of the centre (6, 4, 2.5).
    const QPoint centre = PixelOf(*view, 6, 4, 2.5);
    const QPoint grip = centre + QPoint(50, 0);
    Drag(*view, grip, grip + QPoint(20, -25));
    const QxBBox box = TrayBox(tray.a);
    EXPECT_NEAR(box.minX, 20 * mm, 1e-3);
    EXPECT_NEAR(box.minY, 0, 1e-6);
    EXPECT_EQ(tray.scene.Undo().GetCount(), 1);
}

// A quarter turn about the z ring in the top view: counter-clockwise on the
// screen is a right-hand turn about +z, about the selection's centre, so the
// 12 x 8 block stands 8 x 12 on the same centre.
TEST(Qw3dViewManipulate, RotateAboutTheZRing) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    view->SetStandardView("Top");
    view->OnViewCommand(qxview::kManipulateRotate);
    EXPECT_TRUE(view->IsCommandChecked(qxview::kManipulateRotate));
    tray.scene.SelectNode(tray.b, 0);
    const QPoint centre = PixelOf(*view, 36, 4, 2.5);
    // The z ring lies in the screen plane: 60 pixels round the centre.
    const QPoint from = centre + QPoint(60, 0), to = centre + QPoint(0, -60);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 6; ++i) {
        const double t = M_PI / 2 * i / 6;
        QTest::mouseMove(view.get(), centre + QPoint(int(std::lround(60 * std::cos(t))),
                                                     -int(std::lround(60 * std::sin(t)))));
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    // The angle the whole pixels sweep about the centre's exact pixel (y
    // down on the screen, so counter-clockwise is a negative cross product).
    const double c[3] = {36, 4, 2.5};
    double cx, cy, depth;
    view->Camera().Project(c, cx, cy, depth);
    const double ax = from.x() - cx, ay = cy - from.y(), bx = to.x() - cx, by = cy - to.y();
    const double angle = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    EXPECT_NEAR(angle, M_PI / 2, 0.02);
    const double co = std::cos(angle), si = std::sin(angle);
    const QxBBox box = TrayBox(tray.b);
    EXPECT_NEAR(box.maxX - box.minX, 12 * std::fabs(co) + 8 * std::fabs(si), 1e-3);
    EXPECT_NEAR(box.maxY - box.minY, 12 * std::fabs(si) + 8 * std::fabs(co), 1e-3);
    EXPECT_NEAR((box.minX + box.maxX) / 2, 36, 1e-3);
    EXPECT_NEAR((box.minY + box.maxY) / 2, 4, 1e-3);
    // The corner at (30, 0) turns right-handed about (36, 4): near (40, -2).
    QxMatrix m = tray.b->GetTrayMatrix();
    float x = 0, y = 0, z = 0;
    m.WorldTransform(x, y, z);
    EXPECT_NEAR(x, 36 - 6 * co + 4 * si, 1e-3);
    EXPECT_NEAR(y, 4 - 6 * si - 4 * co, 1e-3);
    EXPECT_EQ(tray.scene.Undo().GetCount(), 1);
    EXPECT_EQ(tray.scene.Undo().GetName(0), "Rotate");
    // A rotation lock about z keeps it still.
    tray.scene.Undo().Undo();
    EXPECT_NEAR(TrayBox(tray.b).maxX - TrayBox(tray.b).minX, 12, 1e-4);
    tray.b->SetSysData("LockMode", "0x40");
    Drag(*view, from, to);
    EXPECT_NEAR(TrayBox(tray.b).maxX - TrayBox(tray.b).minX, 12, 1e-4);
}

// Scaling doubles the size every 100 pixels right, about the centre.
TEST(Qw3dViewManipulate, ScaleAboutTheCentre) {
    Tray tray;
    auto view = TopView(tray, CQRenderView::kManipulateScale, tray.a);
    const QPoint from = PixelOf(*view, 2, 6, 5);
    Drag(*view, from, from + QPoint(100, 0));
    const QxBBox box = TrayBox(tray.a);
    EXPECT_NEAR(box.maxX - box.minX, 24, 1e-3);
    EXPECT_NEAR(box.maxY - box.minY, 16, 1e-3);
    EXPECT_NEAR(box.maxZ - box.minZ, 10, 1e-3);
    EXPECT_NEAR((box.minX + box.maxX) / 2, 6, 1e-3);
    view->OnManipulateOff();
    EXPECT_EQ(view->GetManipulator(), CQRenderView::kManipulateOff);
}

// In the point pick mode a click gives the sinks the plane of the face under
// the pointer: the top of block A, z = 5, as the scene's own pick finds it.
TEST(Qw3dViewPick, PointPickModeGivesThePickedPlane) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    view->SetStandardView("Top");
    tray.scene.StartPickMode(QxScene::kPickPoint);
    const QPoint at = PixelOf(*view, 6, 4, 5);
    QTest::mouseMove(view.get(), at);
    float origin[3], direction[3];
    view->Camera().Ray(at.x(), at.y(), origin, direction);
    QxPickInfo expected;
    ASSERT_TRUE(tray.scene.Pick(origin, direction, expected));
    struct Sink : QxEvents {
        using QxEvents::QxEvents;
        void OnPickPoint(const QxPickInfo& pick) override { picks.push_back(pick); }
        void OnPickModeEnd(const QxPickInfo&) override { ++ends; }
        std::vector<QxPickInfo> picks;
        int ends = 0;
    } sink(&tray.scene, 1, 0);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
    ASSERT_EQ(sink.picks.size(), 1u);
    // Each click picks a plane; the mode lasts until Escape ends it, which
    // picks nothing.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, PixelOf(*view, 36, 4, 5));
    ASSERT_EQ(sink.picks.size(), 2u);
    EXPECT_EQ(sink.picks[1].node, tray.b);
    EXPECT_EQ(tray.scene.GetPickMode(), QxScene::kPickPoint);
    EXPECT_EQ(sink.ends, 0);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(tray.scene.GetPickMode(), 0);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_EQ(sink.picks.size(), 2u);
    const QxPlane& p = sink.picks[0].plane;
    const double n = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    EXPECT_NEAR(p.c / n, 1, 1e-5);
    EXPECT_NEAR(p.d / n, -5, 1e-4);
    EXPECT_EQ(sink.picks[0].node, expected.node);
    EXPECT_FALSE(tray.scene.IsSelectedNode(tray.a)); // picking does not select
}

// A helper box drawn 2 mm around block A (draw mask 1) stands in front of
// its top face: a click in the point pick mode meets it only while the
// scene scans mask 1, and otherwise passes through to the face at z = 5.
TEST(Qw3dViewPick, PointPickPassesThroughDrawingsNotScanned) {
    Tray tray;
    QxBBox around;
    ASSERT_EQ(tray.a->GetPropertyBoundingBox(around, 0), QxErrorNone);
    around.minX -= 2, around.minY -= 2, around.minZ -= 2;
    around.maxX += 2, around.maxY += 2, around.maxZ += 2;
    QxNode* drawing = tray.scene.GetFirstTopNode()->InsertBox(around, nullptr, QxNode::kAfterLast);
    ASSERT_NE(drawing, nullptr);
    drawing->SetDrawMask(1);
    auto view = ShowView(tray.scene, CQRenderView::kRendererAuto);
    view->SetStandardView("Top");
    struct Sink : QxEvents {
        using QxEvents::QxEvents;
        void OnPickedChanged(const QxPickInfo& pick) override { picks.push_back(pick); }
        std::vector<QxPickInfo> picks;
    } sink(&tray.scene, 1, 0);
    const struct {
        unsigned scan;
        const QxNode* node;
        float top;
    } cases[] = {{~0u, drawing, 7}, {1u | 8u, drawing, 7}, {2u | 8u, tray.a, 5}, {0u, tray.a, 5}};
    for (const auto& c : cases) {
        tray.scene.SetScanMask(c.scan);
        tray.scene.StartPickMode(QxScene::kPickPoint);
        sink.picks.clear();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, PixelOf(*view, 6, 4, 5));
        ASSERT_EQ(sink.picks.size(), 1u) << c.scan;
        EXPECT_EQ(sink.picks[0].node, c.node) << c.scan;
        EXPECT_NEAR(sink.picks[0].point[2], c.top, 1e-3) << c.scan;
        tray.scene.StartPickMode(0);
    }
    // The scene's own pick, outside the pick mode, still meets the drawing.
    float origin[3], direction[3];
    const QPoint at = PixelOf(*view, 6, 4, 5);
    view->Camera().Ray(at.x(), at.y(), origin, direction);
    QxPickInfo plain;
    ASSERT_TRUE(tray.scene.Pick(origin, direction, plain));
    EXPECT_EQ(plain.node, drawing);
}

// A node whose draw mask shares no bit with the view's is not drawn; a
// reset of the views redraws.
TEST(Qw3dViewDraw, DrawMaskHidesNodes) {
    Tray tray;
    auto view = ShowView(tray.scene, CQRenderView::kRendererSoftware);
    view->SetStandardView("Top");
    const QPoint b = PixelOf(*view, 36, 4, 5);
    const QColor drawn = view->GrabPicture().pixelColor(b);
    view->SetDrawMask(1);
    tray.b->SetDrawMask(2);
    CQRenderView::ResetAllViews(1);
    const uint32_t bg = view->GetBackground();
    EXPECT_EQ(view->GrabPicture().pixelColor(b), QColor(bg & 0xFF, (bg >> 8) & 0xFF, bg >> 16));
    view->SetDrawMask(3);
    EXPECT_EQ(view->GrabPicture().pixelColor(b), drawn);
}

// While the view changes in the box display, a rotated model is drawn as
// its box: corners the model leaves empty are filled.
TEST(Qw3dViewDraw, BoxDisplayWhileChanging) {
    Tray tray;
    QxMatrix turn;
    turn.Rotate(float(M_PI / 4), 0, 0, 1);
    turn.WorldTranslate(30, 0, 0);
    tray.b->SetPropertyMatrix(turn);
    auto view = ShowView(tray.scene, CQRenderView::kRendererSoftware);
    view->SetStandardView("Top");
    view->SetChangingDisplay(CQRenderView::kChangingBoxes);
    const QxBBox box = TrayBox(tray.b);
    // A corner of the box outside the turned block.
    const QPoint corner = PixelOf(*view, box.minX + 0.3, box.minY + 0.3, 5);
    const uint32_t bg = view->GetBackground();
    const QColor background(bg & 0xFF, (bg >> 8) & 0xFF, bg >> 16);
    EXPECT_EQ(view->GrabPicture().pixelColor(corner), background);
    QTest::mousePress(view.get(), Qt::MiddleButton, {}, QPoint(5, 5));
    QTest::mouseMove(view.get(), QPoint(5, 9));
    QTest::mouseMove(view.get(), QPoint(5, 5));
    EXPECT_NE(view->GrabPicture().pixelColor(corner), background);
    QTest::mouseRelease(view.get(), Qt::MiddleButton, {}, QPoint(5, 5));
    EXPECT_EQ(view->GrabPicture().pixelColor(corner), background);
}

// The views draw in the colours the settings keep: the background runs from
// the first colour of the toolkit's user data [Config] "BackgroundColor" in
// the top row to the second in the bottom row, taken when a view is made and
// again when the views are reset; the selection is tinted half with the
// drawing settings' "SelectColor". A view given its own background keeps it,
// plain. Both renderers (OpenGL where a context can be made) fill the same
// background pixels.
TEST(Qw3dViewDraw, ColoursFromTheSettings) {
    std::vector<std::vector<QColor>> leftColumns; // a renderer's column x = 1
    for (const CQRenderView::Renderer renderer :
         {CQRenderView::kRendererSoftware, CQRenderView::kRendererOpenGL}) {
        if (renderer == CQRenderView::kRendererOpenGL && !CQRenderView::CanUseOpenGL())
            continue;
        SCOPED_TRACE(renderer == CQRenderView::kRendererOpenGL ? "OpenGL" : "software");
        Tray tray; // its folders are the settings' folders
        const auto writeBackground = [&](const char* colours) {
            std::ofstream(tray.dir / "ini/QrUserData.ini")
                << "[Config]\nBackgroundColor=" << colours << "\n";
        };
        writeBackground("10,200,30;40,50,60");
        std::filesystem::create_directories(tray.dir / "data/Toolkit/SysDef");
        std::ofstream(tray.dir / "data/Toolkit/SysDef/QrDraw.dat")
            << "[Config]\nSelectColor=0,255,0\n";
        tray.scene.SelectNode(tray.b, 0);
        auto view = ShowView(tray.scene, renderer);
        auto own = ShowView(tray.scene, renderer);
        own->SetBackground(0x00FFFFFF);
        view->SetStandardView("Top");
        EXPECT_EQ(view->GetSelectColor(), 0x0000FF00u);
        QImage picture = view->GrabPicture();
        const int last = picture.height() - 1;
        EXPECT_EQ(picture.pixelColor(1, 0), QColor(10, 200, 30));
        EXPECT_EQ(picture.pixelColor(1, last), QColor(40, 50, 60));
        // Each row the straight line between the two, to the nearest unit.
        std::vector<QColor> column;
        for (int y = 0; y <= last; ++y) {
            column.push_back(picture.pixelColor(1, y));
            const double along = double(y) / last;
            const QColor expected(int(std::lround(10 + 30 * along)),
                                  int(std::lround(200 - 150 * along)),
                                  int(std::lround(30 + 30 * along)));
            EXPECT_LE(std::abs(column.back().red() - expected.red()) +
                          std::abs(column.back().green() - expected.green()) +
                          std::abs(column.back().blue() - expected.blue()),
                      1)
                << "row " << y << " " << column.back().name().toStdString();
        }
        leftColumns.push_back(column);
        // B (180, 180, 200) half green: (90, 217, 100), shaded alike.
        const QColor b = picture.pixelColor(PixelOf(*view, 36, 4, 5));
        EXPECT_GT(b.green(), 2 * b.red()) << b.name().toStdString();
        EXPECT_GT(b.green(), 2 * b.blue() - 4) << b.name().toStdString();
        const QColor a = picture.pixelColor(PixelOf(*view, 6, 4, 5));
        EXPECT_GT(a.red(), 2 * a.green()) << "A unselected " << a.name().toStdString();

        writeBackground("200,20,20;40,50,60");
        EXPECT_EQ(view->GrabPicture().pixelColor(1, 0), QColor(10, 200, 30)) << "until a reset";
        CQRenderView::ResetAllViews(255);
        EXPECT_EQ(view->GrabPicture().pixelColor(1, 0), QColor(200, 20, 20));
        EXPECT_EQ(own->GrabPicture().pixelColor(1, 0), QColor(255, 255, 255));
        EXPECT_EQ(own->GrabPicture().pixelColor(1, last), QColor(255, 255, 255));
        // One colour alone: a plain background.
        writeBackground("90,80,70");
        CQRenderView::ResetAllViews(255);
        picture = view->GrabPicture();
        EXPECT_EQ(picture.pixelColor(1, 0), QColor(90, 80, 70));
        EXPECT_EQ(picture.pixelColor(1, last), QColor(90, 80, 70));
    }
    if (leftColumns.size() == 2) {
        EXPECT_TRUE(leftColumns[0] == leftColumns[1]) << "OpenGL and software backgrounds differ";
    }
}

} // namespace qw3dview_test
