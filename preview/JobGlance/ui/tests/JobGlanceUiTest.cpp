// The preview's windows driven the way their callers drive them: the
// preview library's calls (GetMainWnd, OpenDocumentFile, CloseAllDocuments,
// Exit) and the preview service's methods over a private session bus, with
// the user's own actions (the Views bar, the menu commands, closing the
// window) on the widgets. Only the last test ends the preview (Exit).
#include "AppTestSupport.h"
#include "ChildProcess.h"
#include "GlanceTray.h"
#include "SessionBus.h"
#include "TrayFixtures.h"
#include "TrdViewCom.h"
#include "ViewTestSupport.h"

#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "JobGlance/JobGlanceWindows.h"
#include "JobGlanceUi/GlanceServices.h"
#include "JobGlanceUi/JobGlanceUi.h"
#include "JobGlanceUi/MainFrame.h"
#include "JobGlanceUi/VxEvents.h"
#include "JobGlanceUi/VxStudioDoc.h"
#include "LayerSection/JobPreview.h"
#include "VxDraw/VxDraw.h"
#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "VxHorzSectionUi/VxHorzSectionUi.h"
#include "VxPlaceValidation/VxPlaceValidation.h"
#include "VxPlaceValidationUi/VxPlaceValidationUi.h"
#include "VxPlaneAlignment/VxPlaneAlignment.h"
#include "platform/Profile.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/QxItemTemplate.h"
#include "qxraster/QxRaster.h"
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxScene.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace job_glance_ui_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class JobGlanceUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARNO_INI_DIR", m_Dir.Root().c_str(), 1);
        setenv("VARNO_DATA_DIR", m_Dir.Root().c_str(), 1);
        m_sTray = m_Dir.Path("t1.vtf");
        ASSERT_TRUE(glancetray::WriteBlockAndArch(m_Dir, m_sTray));
        ASSERT_TRUE(jobglanceui::RegisterWindows());
    }
    void TearDown() override { jobglance::CloseAllDocuments(); }

    // The child frame showing the current tray, or null (a closed one may
    // wait for its deletion, without its document).
    static CQRenderChildFrame* Child() {
        CMainFrame* frame = jobglanceui::GetMainFrame();
        auto* child = frame ? dynamic_cast<CQRenderChildFrame*>(frame->GetActiveChild()) : nullptr;
        return child && child->GetDocument() ? child : nullptr;
    }

    // Opens the tray through the preview library: the window's document,
    // or null.
    static CVxStudioDoc* OpenInWindow(const std::string& path) {
        if (!jobglance::OpenDocumentFile(path.c_str(), nullptr) || !Child())
            return nullptr;
        return dynamic_cast<CVxStudioDoc*>(Child()->GetDocument());
    }
    // The tray opened in a window, its first model and that model's box, or
    // null.
    static QxNode* OpenFirstModel(const std::string& path, CVxStudioDoc*& doc, QxBBox& box) {
        doc = OpenInWindow(path);
        QxNode* model = doc ? doc->GetScene().GetFirstTopNode()->GetChild(0) : nullptr;
        return model && model->GetPropertyBoundingBox(box, 0) == QxErrorNone ? model : nullptr;
    }

    // The main frame shown until the guard goes, and laid out.
    using ShownFrame = std::unique_ptr<CMainFrame, void (*)(CMainFrame*)>;
    static ShownFrame ShowFrame() {
        CMainFrame* frame = jobglanceui::GetMainFrame();
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        return ShownFrame(frame, [](CMainFrame* f) { f->hide(); });
    }

    fixtures::TempDir m_Dir;
    std::string m_sTray;
};

TEST_F(JobGlanceUiTest, TheMainFrameIsMadeHiddenWithOnlyTheViewsBar) {
    const int handle = jobglance::GetMainWnd(0);
    EXPECT_NE(handle, 0);
    // A second call keeps the one frame.
    EXPECT_EQ(jobglance::GetMainWnd(0), handle);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->size(), QSize(500, 400));
    const QList<QToolBar*> bars = frame->findChildren<QToolBar*>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->windowTitle(), "Views");
    EXPECT_EQ(frame->toolBarArea(bars[0]), Qt::TopToolBarArea);
    const QList<QAction*> buttons = bars[0]->actions();
    ASSERT_EQ(buttons.size(), int(std::size(CMainFrame::kViewsBarButtons)));
    for (int i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i], frame->GetCommandAction(CMainFrame::kViewsBarButtons[i])) << i;
    EXPECT_EQ(buttons[4]->text(), "Top");
}

TEST_F(JobGlanceUiTest, TheQueuedTrayShowsInOneMaximisedViewThatTheViewsBarTurns) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), "Job 7"), nullptr);
    CQRenderChildFrame* child = Child();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetDocument()->GetTitle(), "Job 7");
    EXPECT_TRUE(frame->windowTitle().startsWith("Job 7"));
    EXPECT_TRUE(child->isMaximized());
    ASSERT_EQ(child->GetViews().size(), 1u);

    // The bar's buttons reach the view: the tray seen from the top and from
    // the front are two pictures.
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CQRenderView* view = child->GetViews()[0];
    frame->GetCommandAction(30450)->trigger();
    const QImage top = view->grab().toImage();
    frame->GetCommandAction(30452)->trigger();
    const QImage front = view->grab().toImage();
    EXPECT_NE(top, front);
    frame->GetCommandAction(30450)->trigger();
    EXPECT_EQ(view->grab().toImage(), top);

    // The document's layouts and the bounding-box display, kept for the
    // next tray in the station's settings.
    frame->GetCommandAction(40224)->trigger();
    EXPECT_EQ(child->GetViews().size(), 3u);
    frame->GetCommandAction(40222)->trigger();
    EXPECT_EQ(child->GetViews().size(), 1u);
    CQCmdUI ui{40220};
    ASSERT_TRUE(frame->UpdateCommand(ui));
    EXPECT_FALSE(ui.checked);
    frame->GetCommandAction(40220)->trigger();
    ASSERT_TRUE(frame->UpdateCommand(ui));
    EXPECT_TRUE(ui.checked);
    EXPECT_TRUE(child->GetDocument()->GetScanBBoxFlag());
    EXPECT_EQ(
        platform::profile::GetInt(m_Dir.Path("VxStudio.ini"), "VxOptions", "DrawBoundingBoxes", -1),
        1);
    frame->GetCommandAction(40220)->trigger();
    EXPECT_EQ(
        platform::profile::GetInt(m_Dir.Path("VxStudio.ini"), "VxOptions", "DrawBoundingBoxes", -1),
        0);
    frame->hide();

    // The next tray takes the place of this one; closing leaves no view.
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    EXPECT_EQ(frame->GetMdiArea()->subWindowList().size(), 1);
    jobglance::CloseAllDocuments();
    EXPECT_EQ(Child(), nullptr);
    // A tray that cannot be read closes the shown one and shows none.
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    EXPECT_EQ(jobglance::OpenDocumentFile(m_Dir.Path("missing.vtf").c_str(), nullptr), nullptr);
    EXPECT_EQ(Child(), nullptr);
}

// The station's tray templates, when "trays.cfg" does not hold them, are
// opened one by one as the preview's document: a preview window on the
// screen is out of sight while they open and comes back afterwards.
TEST_F(JobGlanceUiTest, TheTemplateScanOpensNoTemplateInTheWindowOnTheScreen) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    const ShownFrame frame = ShowFrame();
    ASSERT_NE(OpenInWindow(m_sTray), nullptr);
    fs::create_directories(m_Dir.Path("Template/Models"));
    for (const char* name : {"a.vrntf", "b.vrntf"}) {
        trayfixtures::Node tray{"../../block.stl"};
        tray.marks = {{"VxType", "Tray"}, {"VxTrayMin", "0,0,0"}, {"VxTrayMax", "250,200,180"}};
        ASSERT_TRUE(
            trayfixtures::WriteTray(m_Dir.Path(std::string("Template/Models/") + name), {tray}));
    }
    std::ofstream(m_Dir.Path("VxStudio.ini")) << "[Env]\r\nQR_ROOT=" << m_Dir.Root() << "\r\n";
    fs::remove(m_Dir.Path("trays.cfg"));

    // Whether the window was on the screen each time a tray's frame came.
    struct OpenedWatch : QObject {
        explicit OpenedWatch(CMainFrame* f) : frame(f) {}
        bool eventFilter(QObject*, QEvent* event) override {
            // A tray's frame and its parts (told while they are being made,
            // so by their kind of object only).
            if (event->type() == QEvent::ChildAdded &&
                static_cast<QChildEvent*>(event)->child()->isWidgetType())
                shown.push_back(frame->isVisible());
            return false;
        }
        CMainFrame* frame;
        std::vector<bool> shown;
    } watch(frame.get());
    frame->GetMdiArea()->viewport()->installEventFilter(&watch);
    const int handle = jobglance::GetMainWnd(1);
    frame->GetMdiArea()->viewport()->removeEventFilter(&watch);

    EXPECT_NE(handle, 0);
    ASSERT_GE(watch.shown.size(), 2u);
    EXPECT_EQ(std::count(watch.shown.begin(), watch.shown.end(), true), 0);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(fs::exists(m_Dir.Path("trays.cfg")));
    // The scan leaves no tray open.
    EXPECT_EQ(Child(), nullptr);
}

// The next job's tray opened over the last one in one call, as the job queue
// client does: the caption names it and what the caller said it shows.
TEST_F(JobGlanceUiTest, ATrayOpenedOverAnotherIsCaptionedWithTheCallersText) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    const ShownFrame frame = ShowFrame();
    jobglance::SetTitle("Job Review");
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), "Job 1"), nullptr);
    // The maximised tray's frame may add its own name after it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return frame->windowTitle().startsWith("Job 1 - Job Review");
    })) << frame->windowTitle().toStdString();
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), "Job 2"), nullptr);
    // Once the first tray's frame is gone and what that set off has run.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frame->GetMdiArea()->findChildren<QMdiSubWindow*>().size() == 1; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->windowTitle().startsWith("Job 2 - Job Review"))
        << frame->windowTitle().toStdString();
    jobglance::SetTitle("");
}

// A job whose package is gone: the unpack answers 0 at once and the user
// reads why in a box on top, also while the preview window is hidden.
TEST_F(JobGlanceUiTest, AMissingPackageIsToldInABoxWithoutWaiting) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    ASSERT_FALSE(jobglanceui::GetMainFrame()->isVisible());
    const std::string gone = m_Dir.Path("gone.vrnzf");
    char trayPath[4096] = "untouched";
    EXPECT_EQ(jobglance::UnPackModel(gone.c_str(), m_Dir.Path("out").c_str(), trayPath), 0);
    EXPECT_STREQ(trayPath, "untouched");
    const QString text = QString::fromStdString("Can not find file: " + gone + " to unpack");
    QMessageBox* shown = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->text() == text)
                shown = box;
        return shown != nullptr;
    }));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(shown->windowModality(), Qt::NonModal);
    viewtest::SaveShot(shown->grab().toImage().convertToFormat(QImage::Format_RGB888),
                       "preview_missing_package.png");
    shown->close();
}

TEST_F(JobGlanceUiTest, TheJobsTrayFileStaysAsTheQueueWroteIt) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    const std::string before = Bytes(m_sTray);
    CJobDocument* doc = jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr);
    ASSERT_NE(doc, nullptr);
    // The build's display: ready colours, a clip, a hidden model.
    jobglance::ShowLayerSection(3, 1);
    jobglance::HideNode(JobPreviewNodeKey(doc->Models()[0].node).c_str());
    jobglance::RedrawAllViews();
    // Even a tray changed in the window is not written back into the job.
    ASSERT_NE(Child(), nullptr);
    Child()->GetDocument()->SetModifiedFlag(true);
    jobglance::CloseAllDocuments();
    EXPECT_EQ(Bytes(m_sTray), before);
}

TEST_F(JobGlanceUiTest, AutomaticPlacementPacksTheTrayInOneUndoStepAndTellsWhatDidNotFit) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    std::vector<std::string> told;
    CQRenderWinApp::GetApp()->SetPrompts(std::make_unique<apptest::ScriptedPrompts>(&told));
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    // The station checks both rules.
    for (const char* key : {"bObjectOutSideTray", "bObjectCollision"})
        ASSERT_TRUE(
            platform::profile::WriteString(m_Dir.Path("VxStudio.ini"), "VxConstraints", key, "1"));
    struct Case {
        const char* name;
        float scale; // of the second block, both standing at one place
        bool fits;
    };
    for (const Case& c : {Case{"two blocks in one place", 1, true},
                          Case{"a block larger than any tray", 200, false}}) {
        SCOPED_TRACE(c.name);
        told.clear();
        trayfixtures::Node first{"block.stl"}, second{"block.stl"};
        trayfixtures::Translate(first, 20, 20, 0);
        for (int i : {0, 5, 10})
            second.matrix[i] = c.scale;
        trayfixtures::Translate(second, 20, 20, 0);
        const std::string tray = m_Dir.Path("pile.vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, {first, second}));
        ASSERT_NE(jobglance::OpenDocumentFile(tray.c_str(), nullptr), nullptr);
        ASSERT_NE(Child(), nullptr);
        QxScene& scene = Child()->GetDocument()->GetScene();
        // The validation alone marks the offenders and moves nothing.
        frame->GetCommandAction(CVxStudioDoc::kPlacementValidation)->trigger();
        EXPECT_EQ(VxPlacementValidation(&scene), 0);
        const int before = scene.Undo().GetPosition();
        frame->GetCommandAction(CVxStudioDoc::kAutomaticPlacement)->trigger();
        ASSERT_EQ(scene.Undo().GetPosition(), before + 1);
        EXPECT_EQ(scene.Undo().GetName(before), "Automatic Placement");
        EXPECT_EQ(VxPlacementValidation(&scene) != 0, c.fits);
        if (c.fits) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].rfind("report There is not enough room for all objects on the "
                                    "tray!\nSome models are outside tray limits.",
                                    0),
                      0u);
        }
    }
    jobglanceui::UseWindowReports();
}

TEST_F(JobGlanceUiTest, DynamicCheckingIsTheStationsSettingAndRestsWhileModelsAreLaidOn) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    const std::string ini = m_Dir.Path("VxStudio.ini");
    const auto state = [frame] {
        CQCmdUI ui{CVxStudioDoc::kDynamicCheck};
        EXPECT_TRUE(frame->UpdateCommand(ui));
        return ui;
    };
    // Automatic lay-on moves every model after the user's move: the command
    // is disabled then.
    ASSERT_TRUE(platform::profile::WriteString(ini, "VxOptions", "AutoLayOn", "1"));
    EXPECT_FALSE(state().enabled);
    ASSERT_TRUE(platform::profile::WriteString(ini, "VxOptions", "AutoLayOn", "0"));
    EXPECT_TRUE(state().enabled);
    for (int expected : {1, 0}) {
        frame->GetCommandAction(CVxStudioDoc::kDynamicCheck)->trigger();
        EXPECT_EQ(platform::profile::GetInt(ini, "VxConstraints", "bDynamicCheck", -1), expected);
        EXPECT_EQ(state().checked, expected == 1);
    }
}

// The Views bar's sides as the toolkit's view draws them: the right side
// (30454) shows +y to the right, the left side (30455) to the left; the
// south-west isometric view (30457) looks from -x,-y, the south-east (30458)
// from +x,-y.
TEST_F(JobGlanceUiTest, TheViewsBarSidesLookFromWhereTheirNamesSay) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    ASSERT_NE(Child(), nullptr);
    CQRenderView* view = Child()->GetViews()[0];
    struct Case {
        int command;
        const char* label;
        double eye[3]; // a point on the eye's side of the tray
    };
    for (const Case& c : {Case{30454, "Right", {1000, 0, 0}}, Case{30455, "Left", {-1000, 0, 0}},
                          Case{30457, "South West Isometric", {-1000, -1000, 1000}},
                          Case{30458, "South East Isometric", {1000, -1000, 1000}},
                          Case{30459, "North West Isometric", {-1000, 1000, 1000}},
                          Case{30460, "North East Isometric", {1000, 1000, 1000}}}) {
        SCOPED_TRACE(c.label);
        QAction* button = frame->GetCommandAction(c.command);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), c.label);
        button->trigger();
        // A point nearer the eye lies less deep in the view.
        const double origin[3] = {0, 0, 0};
        double x, y, depthEye, depthOrigin;
        view->Camera().Project(c.eye, x, y, depthEye);
        view->Camera().Project(origin, x, y, depthOrigin);
        EXPECT_LT(depthEye, depthOrigin);
    }
    // Seen from the right, +y lies to the right; from the left, to the left.
    const auto screenX = [view](double yMm) {
        const double p[3] = {0, yMm, 0};
        double x, y, depth;
        view->Camera().Project(p, x, y, depth);
        return x;
    };
    frame->GetCommandAction(30454)->trigger();
    EXPECT_GT(screenX(100), screenX(0));
    frame->GetCommandAction(30455)->trigger();
    EXPECT_LT(screenX(100), screenX(0));
}

// A tray whose models overlap keeps them where they stand when it opens
// (the plane alignment's marker, added then, is no model to lay out); the
// plane pick mode goes on and off with its command and the scan mask.
TEST_F(JobGlanceUiTest, PlanePickModeAndOpeningAnOverlappingTrayMovesNothing) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    trayfixtures::Node first{"block.stl"}, second{"block.stl"};
    trayfixtures::Translate(first, 20, 20, 0);
    trayfixtures::Translate(second, 20, 20, 0);
    const std::string tray = m_Dir.Path("pile.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {first, second}));
    for (const char* key : {"bObjectOutSideTray", "bObjectCollision"})
        ASSERT_TRUE(
            platform::profile::WriteString(m_Dir.Path("VxStudio.ini"), "VxConstraints", key, "1"));
    CVxStudioDoc* doc = OpenInWindow(tray);
    ASSERT_NE(doc, nullptr);
    QxScene& scene = doc->GetScene();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(VxPlacementValidation(&scene), 0);

    const auto checked = [frame](int id) {
        CQCmdUI ui{id};
        EXPECT_TRUE(frame->UpdateCommand(ui)) << id;
        return ui.checked;
    };
    frame->GetCommandAction(CVxStudioDoc::kSelectPlane)->trigger();
    EXPECT_TRUE(checked(CVxStudioDoc::kSelectPlane));
    EXPECT_TRUE(doc->GetScanMask() & CQRenderDoc::kScanPlanePick);
    frame->GetCommandAction(CVxStudioDoc::kSelectPlane)->trigger();
    EXPECT_FALSE(checked(CVxStudioDoc::kSelectPlane));
    EXPECT_FALSE(doc->GetScanMask() & CQRenderDoc::kScanPlanePick);
}

// The station checks collisions at the drop ("WhenToCheck" 0): a block
// dragged with the mouse passes over another one and stays where it is let
// go when that place is free, goes back when it is let go on the other one;
// two blocks dragged together are no obstacle to each other.
TEST_F(JobGlanceUiTest, DraggedBlocksAreCheckedWhereTheyAreLetGo) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } settings[] = {{"VxConstraints", "bDynamicCheck", "1"},
                    {"VxConstraints", "WhenToCheck", "0"},
                    {"VxConstraints", "bObjectCollision", "1"},
                    {"VxOptions", "AutoLayOn", "0"},
                    {"VxOptions", "AutoLayout", "0"}};
    for (const auto& s : settings)
        ASSERT_TRUE(
            platform::profile::WriteString(m_Dir.Path("VxStudio.ini"), s.section, s.key, s.value));
    struct Row {
        const char* name;
        bool both;  // the second block selected too
        double dx;  // the drag in x, mm
        bool taken; // the blocks end where they were let go
    };
    // Blocks of 12 x 8 at x 20 and 40: 8 mm apart.
    const Row rows[] = {{"AcrossToAFreePlace", false, 40, true},
                        {"OntoTheOther", false, 20, false},
                        {"TwoTogether", true, 10, true}};
    const ShownFrame frame = ShowFrame();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        trayfixtures::Node first{"block.stl"}, second{"block.stl"};
        trayfixtures::Translate(first, 20, 20, 0);
        trayfixtures::Translate(second, 40, 20, 0);
        const std::string tray = m_Dir.Path(std::string(row.name) + ".vtf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, {first, second}));
        CVxStudioDoc* doc = OpenInWindow(tray);
        ASSERT_NE(doc, nullptr);
        QxScene& scene = doc->GetScene();
        QxNode* a = scene.GetFirstTopNode()->GetChild(0);
        QxNode* b = scene.GetFirstTopNode()->GetChild(1);
        CQRenderView* view = Child()->GetViews()[0];
        view->SetStandardView("Top");
        view->SetManipulator(CQRenderView::kManipulateTranslate);
        scene.SelectNode(a, 0);
        if (row.both)
            scene.SelectNode(b, 1);
        const auto pixel = [view](double x, double y) {
            const double p[3] = {x, y, 5};
            double px, py, depth;
            view->Camera().Project(p, px, py, depth);
            return QPoint(int(std::lround(px)), int(std::lround(py)));
        };
        // From the middle of the first block's top, away from its frame.
        const QPoint from = pixel(26, 24), to = pixel(26 + row.dx, 24);
        QxBBox beforeA, beforeB, afterA, afterB;
        ASSERT_EQ(a->GetPropertyBoundingBox(beforeA, 0), QxErrorNone);
        ASSERT_EQ(b->GetPropertyBoundingBox(beforeB, 0), QxErrorNone);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(view, from + (to - from) * i / 8);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        ASSERT_EQ(a->GetPropertyBoundingBox(afterA, 0), QxErrorNone);
        ASSERT_EQ(b->GetPropertyBoundingBox(afterB, 0), QxErrorNone);
        // The drag's length in mm, as the pixels give it.
        const double moved = (to.x() - from.x()) / view->Camera().GetScale();
        EXPECT_NEAR(afterA.minX - beforeA.minX, row.taken ? moved : 0, 1e-3);
        EXPECT_NEAR(afterA.minY, beforeA.minY, 1e-3);
        EXPECT_NEAR(afterB.minX - beforeB.minX, row.taken && row.both ? moved : 0, 1e-3);
        jobglance::CloseAllDocuments();
    }
}

// Select Plane, a face picked, Align Bottom: the picked block turns onto
// that face in one undo step and the pick mode ends, with the model boxes
// of the drawing sink on (solid box and frame, the defaults).
TEST_F(JobGlanceUiTest, AlignBottomTurnsThePickedModelOntoThePickedFace) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    CVxStudioDoc* doc = nullptr;
    QxBBox before;
    QxNode* block = OpenFirstModel(m_sTray, doc, before);
    ASSERT_NE(block, nullptr);
    QxScene& scene = doc->GetScene();
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kSelectPlane));
    // A ray from -x at the block's middle meets its side face.
    const float origin[3] = {before.minX - 5, (before.minY + before.maxY) / 2,
                             (before.minZ + before.maxZ) / 2};
    const float direction[3] = {1, 0, 0};
    scene.PickModeClick(origin, direction);
    ASSERT_EQ(VxCanAlignToPlane(doc), 1);
    const int steps = scene.Undo().GetPosition();
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kAlignFirst)); // bottom
    CQCmdUI mode{CVxStudioDoc::kSelectPlane};
    ASSERT_TRUE(frame->UpdateCommand(mode));
    EXPECT_FALSE(mode.checked);
    EXPECT_FALSE(doc->GetScanMask() & CQRenderDoc::kScanPlanePick);
    ASSERT_EQ(scene.Undo().GetPosition(), steps + 1);
    EXPECT_EQ(scene.Undo().GetName(steps), "Align to Bottom");
    // A quarter turn about y: the block's x and z extents change places.
    QxBBox after;
    ASSERT_EQ(block->GetPropertyBoundingBox(after, 0), QxErrorNone);
    EXPECT_NEAR(after.maxX - after.minX, before.maxZ - before.minZ, 1e-3);
    EXPECT_NEAR(after.maxZ - after.minZ, before.maxX - before.minX, 1e-3);
    EXPECT_NEAR(after.maxY - after.minY, before.maxY - before.minY, 1e-3);
}

// A block turned by 45 degrees about z stands inside a box drawing larger
// than itself: a ray from -x meets that box 5 mm ahead and the block's long
// side face further in. The plane pick passes through the drawing to the
// face, and Align Bottom lays that face down: the 8 mm width becomes the
// height. (Outside the pick mode the same ray still stops at the drawing.)
TEST_F(JobGlanceUiTest, PlanePickPassesThroughTheBoxDrawnAroundATurnedModel) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    const float c = std::sqrt(0.5f);
    trayfixtures::Node turned{"block.stl"};
    const float m[16] = {c, c, 0, 0, -c, c, 0, 0, 0, 0, 1, 0, 40, 40, 0, 1};
    std::copy(std::begin(m), std::end(m), turned.matrix);
    const std::string tray = m_Dir.Path("turned.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {turned}));
    CVxStudioDoc* doc = nullptr;
    QxBBox before;
    QxNode* block = OpenFirstModel(tray, doc, before);
    ASSERT_NE(block, nullptr);
    QxScene& scene = doc->GetScene();
    // The block's corners lie at y = 40 .. 54.14; the long side face
    // spans y = 45.66 .. 54.14 on the -x side.
    const float origin[3] = {before.minX - 5, 50, (before.minZ + before.maxZ) / 2};
    const float direction[3] = {1, 0, 0};
    QxPickInfo plain;
    ASSERT_TRUE(scene.Pick(origin, direction, plain));
    EXPECT_NE(plain.node, block);
    EXPECT_NEAR(plain.distance, 5.0f, 1e-3);

    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kSelectPlane));
    scene.PickModeClick(origin, direction);
    ASSERT_EQ(VxCanAlignToPlane(doc), 1);
    // The plane marker stands on the picked face, centred at the picked
    // height: the document's lay-on leaves it there (it lays models only).
    const QxNode* marker = VxGetPlaneMarker(doc);
    ASSERT_NE(marker, nullptr);
    QxBBox shown;
    ASSERT_EQ(marker->GetPropertyBoundingBox(shown, 0), QxErrorNone);
    EXPECT_NEAR((shown.minZ + shown.maxZ) / 2, origin[2], 1e-3);
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kAlignFirst)); // bottom
    QxBBox after;
    ASSERT_EQ(block->GetPropertyBoundingBox(after, 0), QxErrorNone);
    EXPECT_NEAR(after.maxZ - after.minZ, 8, 1e-3);
    // The turn is about the long edge's direction (45 degrees in x and y),
    // so both plan extents become (12 + 5) / sqrt(2), about the same centre.
    EXPECT_NEAR(after.maxX - after.minX, 17 * c, 1e-3);
    EXPECT_NEAR(after.maxY - after.minY, 17 * c, 1e-3);
    EXPECT_NEAR(after.minX + after.maxX, before.minX + before.maxX, 1e-3);
    EXPECT_NEAR(after.minY + after.maxY, before.minY + before.maxY, 1e-3);
}

// A click on a selected model's frame chooses the view's manipulator: on a
// corner's grip rotate, on the middle of an edge translate. While planes
// are picked the frames are neither drawn nor picked, so a click there
// picks the model's face; they come back when the pick mode ends, by the
// command or by Escape.
TEST_F(JobGlanceUiTest, SelectionFramesChooseTheManipulatorAndStepAsideForPlanePicks) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    const ShownFrame frame = ShowFrame();
    CVxStudioDoc* doc = OpenInWindow(m_sTray);
    ASSERT_NE(doc, nullptr);
    QxNode* block = doc->GetScene().GetFirstTopNode()->GetChild(0);
    CQRenderView* view = Child()->GetViews()[0];
    view->SetStandardView("Top");
    QxScene& scene = doc->GetScene();
    scene.SelectNode(block, 0);
    const QxNode* drawing = VxGetDrawing(block, "Draw Select");
    ASSERT_NE(drawing, nullptr);
    // The frame's edges run along its box deflated by the larger radius.
    QxBBox edges;
    ASSERT_EQ(drawing->GetPropertyBoundingBox(edges, 0), QxErrorNone);
    const VxSelectSizes sizes = VxGetSelectSizes(&scene, &edges);
    const float in = std::max(sizes.frameRadius, sizes.gripRadius);
    edges.Deflate(in, in, in, in, in, in);
    auto pixel = [&](double x, double y) {
        const double p[3] = {x, y, edges.maxZ};
        double px, py, depth;
        view->Camera().Project(p, px, py, depth);
        return QPoint(int(std::lround(px)), int(std::lround(py)));
    };
    auto onFrame = [&](QPoint at) {
        QxPickInfo pick;
        if (!view->PickAt(at.x() + 0.5, at.y() + 0.5, pick))
            return false;
        for (const QxNode* n = pick.node; n; n = n->GetParentNode())
            if (n == drawing)
                return true;
        return false;
    };
    const QPoint corner = pixel(edges.minX, edges.minY);
    const QPoint middle = pixel((edges.minX + edges.maxX) / 2, edges.minY);
    ASSERT_TRUE(onFrame(corner));
    ASSERT_TRUE(onFrame(middle));
    const struct {
        QPoint at;
        CQRenderView::Manipulator chosen;
    } clicks[] = {{corner, CQRenderView::kManipulateRotate},
                  {middle, CQRenderView::kManipulateTranslate},
                  {corner, CQRenderView::kManipulateRotate}};
    for (const auto& c : clicks) {
        QTest::mouseClick(view, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(view->GetManipulator(), c.chosen);
        EXPECT_TRUE(scene.IsSelectedNode(block));
    }
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "escape" : "command");
        ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kSelectPlane));
        EXPECT_TRUE(doc->GetScanMask() & CQRenderDoc::kScanPlanePick);
        EXPECT_FALSE(doc->GetScanMask() & CQRenderDoc::kScanManipulation);
        EXPECT_FALSE(onFrame(middle));
        if (byEscape)
            QTest::keyClick(view, Qt::Key_Escape);
        else
            ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kSelectPlane));
        EXPECT_EQ(scene.GetPickMode(), 0);
        EXPECT_TRUE(doc->GetScanMask() & CQRenderDoc::kScanManipulation);
        scene.SelectNode(block, 0);
        EXPECT_TRUE(onFrame(middle));
    }
}

// Build from the preview: an arrangement that breaks the station's rules is
// asked about; Yes saves and hands the tray to the build, No closes the
// window without saving, Cancel changes nothing.
TEST_F(JobGlanceUiTest, BuildTrayAsksAboutABrokenArrangementAndHandsTheTrayOver) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    const std::string ini = m_Dir.Path("VxStudio.ini");
    for (const char* key : {"bObjectOutSideTray", "bObjectCollision"})
        ASSERT_TRUE(platform::profile::WriteString(ini, "VxConstraints", key, "1"));
    struct Case {
        const char* name;
        jobglanceui::Answer answer;
        bool saved, closed;
    };
    std::vector<std::string> asked;
    for (const Case& c : {Case{"cancel", jobglanceui::kAnswerCancel, false, false},
                          Case{"no", jobglanceui::kAnswerNo, false, true},
                          Case{"yes", jobglanceui::kAnswerYes, true, true}}) {
        SCOPED_TRACE(c.name);
        trayfixtures::Node first{"block.stl"}, second{"block.stl"};
        trayfixtures::Translate(first, 20, 20, 0);
        trayfixtures::Translate(second, 20, 20, 0);
        const std::string tray = m_Dir.Path("pile.vrntf");
        ASSERT_TRUE(trayfixtures::WriteTray(tray, {first, second}));
        platform::profile::WriteString(ini, "Build", "FName", "");
        const std::string bytes = Bytes(tray);
        ASSERT_NE(jobglance::OpenDocumentFile(tray.c_str(), nullptr), nullptr);
        asked.clear();
        jobglanceui::SetQuestionHandler([&](const std::string& text, jobglanceui::Buttons b) {
            asked.push_back(text);
            EXPECT_EQ(b, jobglanceui::kYesNoCancel);
            return c.answer;
        });
        frame->show();
        frame->GetCommandAction(CVxStudioDoc::kBuildTray)->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "The object's arrangement on tray doesn't meet the constrain "
                            "setting!\nDo you want to proceed anyway?");
        EXPECT_EQ(frame->isVisible(), !c.closed);
        EXPECT_EQ(Bytes(tray) != bytes, c.saved);
        EXPECT_EQ(platform::profile::GetString(ini, "Build", "FName", ""), c.saved ? tray : "");
        EXPECT_EQ(platform::profile::GetString(ini, "Build", "JobStatus", ""), c.saved ? "1" : "");
        jobglanceui::SetQuestionHandler(nullptr);
        jobglance::CloseAllDocuments();
        frame->hide();
    }
}

// The document's sink: selected models take the selection colour and get
// their own back when the selection changes; the scene
// tree's templates name a model's colour (or material), per the station.
TEST_F(JobGlanceUiTest, SelectionColoursAndItemTemplates) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CVxStudioDoc* doc = OpenInWindow(m_sTray);
    ASSERT_NE(doc, nullptr);
    QxScene& scene = doc->GetScene();
    QxNode* block = scene.GetFirstTopNode()->GetChild(0);
    QxNode* arch = scene.GetFirstTopNode()->GetChild(1);
    const auto colour = [](QxNode* n) {
        QxColor c{1, 2, 3};
        n->GetPropertyColor(c);
        return (c.red << 16) | (c.green << 8) | c.blue;
    };
    // The block has a colour of its own, the arch none (the views show the
    // default); the station's colour mode gives neither one (no material
    // colours), so each gets back what it showed.
    ASSERT_EQ(block->SetPropertyColor({10, 20, 30}), QxErrorNone);
    const int blockColour = colour(block);
    const uint32_t archShown = QxRaster::NodeColor(*arch);
    scene.SelectNode(block);
    EXPECT_NE(colour(block), blockColour);
    const int selected = colour(block);
    scene.SelectNode(arch, 1);
    EXPECT_EQ(colour(arch), selected);
    // Both selections are remembered (the block twice) until it empties.
    ASSERT_EQ(doc->GetEvents()->GetSelectedIds().size(), 3u);
    scene.UnselectAllNodes();
    EXPECT_TRUE(doc->GetEvents()->GetSelectedIds().empty());
    EXPECT_EQ(colour(block), blockColour);
    EXPECT_EQ(QxRaster::NodeColor(*arch), archShown);

    // The station's selection colour of the toolkit's drawing settings is
    // the one selected models take; a hidden model selected with them is no
    // visible model and keeps its colour.
    std::filesystem::create_directories(m_Dir.Path("Toolkit/SysDef"));
    ASSERT_TRUE(platform::profile::WriteString(m_Dir.Path("Toolkit/SysDef/QrDraw.dat"), "Config",
                                               "SelectColor", "0,255,0"));
    ASSERT_EQ(arch->SetPropertyColor({40, 50, 60}), QxErrorNone);
    const int archColour = colour(arch);
    arch->Hide();
    scene.SelectNode(block);
    scene.SelectNode(arch, 1);
    EXPECT_EQ(colour(block), 0x00FF00);
    EXPECT_EQ(colour(arch), archColour);
    scene.UnselectAllNodes();
    EXPECT_EQ(colour(block), blockColour);
    arch->Show();

    const std::string ini = m_Dir.Path("VxStudio.ini");
    struct Case {
        const char* mode;
        const char* prefix; // of the block's template name; null: the toolkit's own
    };
    for (const Case& c :
         {Case{"1", "VxItemColor."}, Case{"2", "VxItemMaterial."}, Case{"3", nullptr}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(platform::profile::WriteString(ini, "VxOptions", "UseMaterialIcons", c.mode));
        QxItemTemplate* t = QxItemTemplate::ForNode(block);
        ASSERT_NE(t, nullptr);
        if (c.prefix) {
            EXPECT_EQ(t->GetName().rfind(c.prefix, 0), 0u) << t->GetName();
            EXPECT_EQ(t->GetBase(), "qxiDisplayListGroup");
        } else {
            EXPECT_EQ(t->GetName().find("VxItem"), std::string::npos) << t->GetName();
        }
    }
    char hex[8];
    QxColor c{};
    block->GetPropertyColor(c);
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.red, c.green, c.blue);
    ASSERT_TRUE(platform::profile::WriteString(ini, "VxOptions", "UseMaterialIcons", "1"));
    EXPECT_EQ(QxItemTemplate::ForNode(block)->GetName(), std::string("VxItemColor.") + hex);
}

// The document's sink keeps the tray's structure: the tray model is locked
// as the tray opens, a model moved into an assembly gets the assembly
// child's locks (and loses them moving out), and a group left empty by a
// deletion goes with it.
TEST_F(JobGlanceUiTest, TheTrayIsLockedAssemblyPartsLockedAndEmptiedGroupsRemoved) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    trayfixtures::Node plate{"block.stl"}, first{"block.stl"}, second{"block.stl"};
    plate.marks = {{"VxType", "Tray"}};
    trayfixtures::Translate(first, 20, 20, 0);
    trayfixtures::Translate(second, 60, 20, 0);
    const std::string tray = m_Dir.Path("parts.vrntf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {plate, first, second}));
    ASSERT_NE(jobglance::OpenDocumentFile(tray.c_str(), nullptr), nullptr);
    ASSERT_NE(Child(), nullptr);
    QxScene& scene = Child()->GetDocument()->GetScene();
    QxNode* root = scene.GetFirstTopNode();
    ASSERT_GE(root->GetChildCount(), 3);
    QxNode* plateNode = root->GetChild(0);
    QxNode* part = root->GetChild(1);
    QxNode* loose = root->GetChild(2);
    EXPECT_EQ(plateNode->GetLockMode() & 0x323FFu, 0x323FFu);

    // Made a part of an assembly and moved out again: the part locks (1022)
    // follow.
    ASSERT_NE(pVxAddAssemblyNode(part), nullptr);
    EXPECT_EQ(part->GetLockMode() & 1022u, 1022u);
    ASSERT_EQ(part->SetParentNode(root, QxNode::kAfterLast), QxErrorNone);
    EXPECT_EQ(part->GetLockMode() & 1022u, 0u);

    // A group of one model: deleting the model removes the group too.
    scene.SelectNode(loose);
    Child()->GetDocument()->OnEditGroup();
    QxNode* made = loose->GetParentNode();
    ASSERT_NE(made, root);
    const int before = root->GetChildCount();
    scene.UnselectAllNodes();
    {
        QxBatchCommands batch(&scene, "Delete");
        ASSERT_EQ(loose->RemoveNode(), QxErrorNone);
    }
    EXPECT_EQ(root->GetChildCount(), before - 1);
}

// OnFileOpen shows the open dialog: the chosen tray opens as the current
// document and its path is the answer; a cancelled dialog opens nothing.
TEST_F(JobGlanceUiTest, OnFileOpenOpensTheTrayTheUserChooses) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        QTimer::singleShot(0, [this, choose] {
            const auto answer = [this, choose] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return false;
                if (choose) {
                    dialog->selectFile(QString::fromStdString(m_sTray));
                    QMetaObject::invokeMethod(dialog, "accept");
                } else {
                    dialog->reject();
                }
                return true;
            };
            if (!answer())
                QTimer::singleShot(20, [answer] { answer(); });
        });
        const std::string opened = jobglance::OnFileOpen();
        if (choose) {
            EXPECT_EQ(fs::path(opened), fs::path(m_sTray));
            ASSERT_NE(jobglance::GetScene(), nullptr);
            EXPECT_EQ(fs::path(jobglance::GetScene()->Path()), fs::path(m_sTray));
            EXPECT_NE(Child(), nullptr);
        } else {
            EXPECT_EQ(opened, "");
        }
    }
}

// A double click in the view opens the model properties of the outside
// dialog library; each document makes and drops the property matrix sink;
// a library that is not there makes the calls do nothing.
TEST_F(JobGlanceUiTest, TheOutsideDialogsAreReachedByTheirCalls) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    std::vector<std::string> calls;
    jobglanceui::OutsideDialogs dialogs;
    dialogs.createMatrixEvents = [&] { calls.push_back("create"); };
    dialogs.deleteMatrixEvents = [&] { calls.push_back("delete"); };
    dialogs.showPropModal = [&] { calls.push_back("properties"); };
    dialogs.setSceneDocument = [&](CQRenderDoc* d) { calls.push_back(d ? "scene" : "none"); };
    jobglanceui::SetOutsideDialogs(dialogs);
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    ASSERT_NE(Child(), nullptr);
    CQRenderView* view = Child()->GetViews()[0];
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    jobglance::CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "scene", "properties", "delete"}));
    jobglanceui::SetOutsideDialogs({});
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    QTest::mouseDClick(Child()->GetViews()[0], Qt::LeftButton, {},
                       Child()->GetViews()[0]->rect().center());
    EXPECT_EQ(calls.size(), 4u);
}

// The unmodified display commands of a tray: the thickening boxes only for
// tray files outside the plane pick, kept in the station's settings; the
// units of the selected model in millimetres or inches, one undo step.
TEST_F(JobGlanceUiTest, ThickeningBoxesAndUnitsFollowTheirRules) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    ASSERT_NE(Child(), nullptr);
    auto* doc = dynamic_cast<CVxStudioDoc*>(Child()->GetDocument());
    const auto update = [frame](int id) {
        CQCmdUI ui{id};
        EXPECT_TRUE(frame->UpdateCommand(ui)) << id;
        return ui;
    };
    EXPECT_TRUE(update(CVxStudioDoc::kDisplayThickeningBox).enabled);
    frame->GetCommandAction(CVxStudioDoc::kDisplayThickeningBox)->trigger();
    EXPECT_TRUE(update(CVxStudioDoc::kDisplayThickeningBox).checked);
    EXPECT_TRUE(doc->GetScanMask() & CQRenderDoc::kScanThickeningBoxes);
    EXPECT_EQ(platform::profile::GetInt(m_Dir.Path("VxStudio.ini"), "VxOptions",
                                        "DrawThickeningBoxes", -1),
              1);
    // The plane pick hides the thickening boxes and disables the command.
    frame->GetCommandAction(CVxStudioDoc::kSelectPlane)->trigger();
    EXPECT_FALSE(update(CVxStudioDoc::kDisplayThickeningBox).enabled);
    EXPECT_FALSE(doc->GetScanMask() & CQRenderDoc::kScanThickeningBoxes);
    frame->GetCommandAction(CVxStudioDoc::kSelectPlane)->trigger();
    EXPECT_TRUE(doc->GetScanMask() & CQRenderDoc::kScanThickeningBoxes);
    frame->GetCommandAction(CVxStudioDoc::kDisplayThickeningBox)->trigger();

    QxScene& scene = doc->GetScene();
    QxNode* block = scene.GetFirstTopNode()->GetChild(0);
    EXPECT_FALSE(update(CVxStudioDoc::kUnitsInch).enabled); // nothing active
    scene.SelectNode(block);
    EXPECT_TRUE(update(CVxStudioDoc::kUnitsMillimetre).checked);
    EXPECT_FALSE(update(CVxStudioDoc::kUnitsInch).checked);
    const int steps = scene.Undo().GetPosition();
    frame->UpdateCommands();
    frame->GetCommandAction(CVxStudioDoc::kUnitsInch)->trigger();
    EXPECT_EQ(block->GetNodeUnits(), 25400); // micrometres an inch
    EXPECT_EQ(scene.Undo().GetName(steps), "Change Units");
    EXPECT_TRUE(update(CVxStudioDoc::kUnitsInch).checked);
    EXPECT_FALSE(update(CVxStudioDoc::kUnitsMillimetre).checked);
    // A model whose size is locked keeps its units.
    ASSERT_EQ(block->SetSysData("LockMode", "16"), QxErrorNone);
    EXPECT_FALSE(update(CVxStudioDoc::kUnitsMillimetre).enabled);
    frame->RouteCommand(CVxStudioDoc::kUnitsMillimetre);
    EXPECT_EQ(block->GetNodeUnits(), 25400);
}

// The window on the screen (Xvfb, or the offscreen platform): its picture in
// out/screenshots, with the tray's models drawn in the view.
TEST_F(JobGlanceUiTest, PreviewWindowScreenshot) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), "t1"), nullptr);
    ASSERT_TRUE(jobglance::GetWindows()->Show(true));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB888);
    viewtest::SaveShot(shot, "jobglance_preview.png");
    const QImage view =
        Child()->GetViews()[0]->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < view.height(); y += 2)
        for (int x = 0; x < view.width(); x += 2)
            colours.insert(view.pixel(x, y));
    // The background alone is one or two colours; lit model faces add more.
    EXPECT_GT(colours.size(), 4);
    jobglance::GetWindows()->Show(false);
    EXPECT_FALSE(frame->isVisible());
}

// The service program itself where the session has a display (this test's
// Qt platform, inherited): the tray opened and shown in its window, and the
// window going with Exit before the program ends cleanly.
TEST_F(JobGlanceUiTest, TheServiceProgramShowsItsWindowAndEndsCleanlyAtExit) {
    SessionBus bus;
    ASSERT_TRUE(bus.Up());
    ChildProcess server({SCENE3D_SERVER, "--foreground"});
    std::string line;
    ASSERT_TRUE(server.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    const auto call = [](const std::string& args) {
        const std::string command = "gdbus call --session --dest org.varno.Scene3dServer "
                                    "--object-path /TrdViewCom --method "
                                    "org.varno.ITrdViewCom." +
                                    args + " 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
            out += buffer;
        return out;
    };
    ChildProcess monitor({"/usr/bin/gdbus", "monitor", "--session", "--dest",
                          "org.varno.Scene3dServer", "--object-path", "/TrdViewCom"});
    while (line.find(" is owned by ") == std::string::npos)
        ASSERT_TRUE(monitor.ReadLine(line, 10s));
    const std::string handle = call("GetMainWnd 0");
    EXPECT_EQ(handle.rfind("(", 0), 0u) << handle;
    EXPECT_NE(handle, "(0,)\n");
    EXPECT_EQ(call("OpenDocumentFile '" + m_sTray + "' 'Job 7'"), "(1,)\n");
    EXPECT_EQ(call("ShowTray 1"), "()\n");
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == "xcb") {
        // On an X server the window is there for any client to see.
        const auto viewable = [] {
            std::unique_ptr<FILE, int (*)(FILE*)> pipe(
                popen("xwininfo -name 'Job 7 - Scene3dServer' 2>&1", "r"), pclose);
            std::string out;
            char buffer[512];
            while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
                out += buffer;
            return out.find("IsViewable") != std::string::npos;
        };
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!viewable() && std::chrono::steady_clock::now() < until)
            QTest::qWait(50);
        EXPECT_TRUE(viewable());
    }
    EXPECT_EQ(call("RedrawAllViews"), "()\n");
    EXPECT_EQ(call("ShowTray 0"), "()\n");
    EXPECT_EQ(call("Exit"), "()\n");
    ASSERT_TRUE(monitor.ReadLine(line, 10s));
    EXPECT_EQ(line, "/TrdViewCom: org.varno.ITrdViewCom.Closed ()");
    EXPECT_EQ(server.Wait(20s), 0);
}

// The model commands of the Tools menu: lay-on drops the selection onto the
// tray floor, the fill colour comes from the colour dialog (Cancel keeps
// the colours), each one undo step; Properties calls the toolkit's object
// dialog, Constraints Settings opens the placement settings sheet and
// Section the section sheet on the tray.
TEST_F(JobGlanceUiTest, LayOnFillColourPropertiesSettingsAndSection) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    trayfixtures::Node raised{"block.stl"};
    trayfixtures::Translate(raised, 30, 30, 20);
    const std::string tray = m_Dir.Path("raised.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(tray, {raised}));
    ASSERT_NE(jobglance::OpenDocumentFile(tray.c_str(), nullptr), nullptr);
    ASSERT_NE(Child(), nullptr);
    QxScene& scene = Child()->GetDocument()->GetScene();
    QxNode* block = scene.GetFirstTopNode()->GetChild(0);
    const auto enabled = [frame](int id) {
        CQCmdUI ui{id};
        EXPECT_TRUE(frame->UpdateCommand(ui)) << id;
        return ui.enabled;
    };
    // Without an active model the model commands are off.
    for (int id : {CVxStudioDoc::kLayOn, CVxStudioDoc::kFillColor, CVxStudioDoc::kProperties})
        EXPECT_FALSE(enabled(id)) << id;
    scene.SelectNode(block);
    for (int id : {CVxStudioDoc::kLayOn, CVxStudioDoc::kFillColor, CVxStudioDoc::kProperties})
        EXPECT_TRUE(enabled(id)) << id;

    QxBBox box;
    ASSERT_EQ(block->GetPropertyBoundingBox(box, 0), QxErrorNone);
    ASSERT_NEAR(box.minZ, 20, 1e-3);
    int steps = scene.Undo().GetPosition();
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kLayOn));
    // Its build box (the margins the station keeps included) stands on the
    // tray's floor.
    QxBBox built, floor;
    ASSERT_TRUE(bVxGetBoundingBox(block, built, 0, false, false, nullptr));
    ASSERT_TRUE(bVxGetTrayBoundingBox(&scene, floor, true) || floor.minZ == 0);
    EXPECT_NEAR(built.minZ, floor.minZ, 1e-3);
    ASSERT_EQ(block->GetPropertyBoundingBox(box, 0), QxErrorNone);
    EXPECT_LT(box.minZ, 20);
    EXPECT_EQ(scene.Undo().GetName(steps), "Lay On");

    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        QxColor before{};
        block->GetPropertyColor(before);
        QTimer::singleShot(0, [accept] {
            const auto answer = [accept] {
                auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return false;
                dialog->setCurrentColor(QColor(12, 34, 56));
                if (accept)
                    QMetaObject::invokeMethod(dialog, "accept");
                else
                    QMetaObject::invokeMethod(dialog, "reject");
                return true;
            };
            if (!answer())
                QTimer::singleShot(20, [answer] { answer(); });
        });
        steps = scene.Undo().GetPosition();
        ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kFillColor));
        QxColor after{};
        block->GetPropertyColor(after);
        if (accept) {
            EXPECT_EQ(after.red, 12);
            EXPECT_EQ(after.green, 34);
            EXPECT_EQ(after.blue, 56);
            EXPECT_EQ(scene.Undo().GetName(steps), "Set Object Fill Color");
        } else {
            EXPECT_EQ(after.red, before.red);
            EXPECT_EQ(scene.Undo().GetPosition(), steps);
        }
    }

    std::vector<std::string> arguments;
    jobglanceui::OutsideDialogs dialogs;
    dialogs.objectProperties = [&](const std::string& a) { arguments.push_back(a); };
    jobglanceui::SetOutsideDialogs(dialogs);
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kProperties));
    EXPECT_EQ(arguments, std::vector<std::string>{""});
    jobglanceui::SetOutsideDialogs({});
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kProperties)); // nothing to call

    ASSERT_EQ(CPlacementValidationDlg::Current(), nullptr);
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kConstraintsSettings));
    ASSERT_NE(CPlacementValidationDlg::Current(), nullptr);
    CPlacementValidationDlg::Current()->close();

    ASSERT_EQ(CHorizontalSectionDlg::Current(), nullptr);
    ASSERT_TRUE(frame->RouteCommand(CVxStudioDoc::kSection));
    CHorizontalSectionDlg* section = CHorizontalSectionDlg::Current();
    ASSERT_NE(section, nullptr);
    section->close();
    jobglance::CloseAllDocuments();
    QCoreApplication::processEvents();
}

// The station's background for the visual style reaches the views and the
// toolkit's user data.
TEST_F(JobGlanceUiTest, TheVisualStylesBackgroundColoursTheViews) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    const std::string ini = m_Dir.Path("VxStudio.ini");
    ASSERT_TRUE(platform::profile::WriteString(ini, "Config", "VisualStyle", "2"));
    ASSERT_TRUE(platform::profile::WriteString(ini, "VxBackground", "Style3", "10,20,30;40,50,60"));
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    frame->OnVisualStyleChanged();
    ASSERT_NE(Child(), nullptr);
    EXPECT_EQ(Child()->GetViews()[0]->GetBackground(), 0x001E140Au); // 0x00BBGGRR
    EXPECT_EQ(CVxProfile().GetString("Config", "BackgroundColor", ""), "10,20,30;40,50,60");
    // The next tray's view takes it too.
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    EXPECT_EQ(Child()->GetViews()[0]->GetBackground(), 0x001E140Au);
}

// While a view draws, the status bar says "Drawing" (DrawWaitMode 1, the
// default, and 2); mode 0 draws plainly. The text before comes back after.
TEST_F(JobGlanceUiTest, TheStatusBarSaysDrawingWhileAViewDraws) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    frame->show();
    const std::unique_ptr<CMainFrame, void (*)(CMainFrame*)> hide(frame,
                                                                  [](CMainFrame* f) { f->hide(); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    struct Recorder : QObject {
        QLabel* pane;
        QStringList seen;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                seen << pane->text();
            return false;
        }
    };
    for (const char* mode : {"1", "2", "0"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(platform::profile::WriteString(m_Dir.Path("VxStudio.ini"), "VxOptions",
                                                   "DrawWaitMode", mode));
        ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
        ASSERT_NE(Child(), nullptr);
        CQRenderView* view = Child()->GetViews()[0];
        QCoreApplication::processEvents();
        Recorder recorder;
        recorder.pane = frame->GetStatusPane(0);
        ASSERT_NE(recorder.pane, nullptr);
        recorder.pane->setText("Ready");
        if (view->IsOpenGL())
            GTEST_SKIP() << "an OpenGL surface is drawn outside the paint events watched here";
        // The view draws in a child of its own (the surface).
        const QList<QWidget*> children = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* w : children) {
            w->installEventFilter(&recorder);
            w->repaint();
            w->removeEventFilter(&recorder);
        }
        ASSERT_FALSE(recorder.seen.isEmpty());
        EXPECT_EQ(recorder.seen.front(), std::string(mode) == "0" ? "Ready" : "Drawing");
        EXPECT_EQ(recorder.pane->text(), "Ready");
    }
}

// The station's memory check before each model of a tray is read: off, a
// model that fits, and one whose estimate exceeds the free memory, where the
// user's No leaves the model unread (its tray still opens) and Yes reads it.
TEST_F(JobGlanceUiTest, TheLoadMemoryCheckAsksBeforeATooLargeModel) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    const std::string ini = m_Dir.Path("VxStudio.ini");
    struct Case {
        const char* name;
        const char* check;
        const char* factor; // needed = factor x kilobytes x 1024 bytes
        jobglanceui::Answer answer;
        bool asked, loaded;
    };
    std::vector<std::string> asked;
    for (const Case& c :
         {Case{"unchecked", "0", "1e12", jobglanceui::kAnswerNo, false, true},
          Case{"fits", "1", "1", jobglanceui::kAnswerNo, false, true},
          Case{"too large, no", "1", "1e12", jobglanceui::kAnswerNo, true, false},
          Case{"too large, yes", "1", "1e12", jobglanceui::kAnswerYes, true, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::profile::WriteString(ini, "LoadModelCheckMemory", "Check", c.check));
        ASSERT_TRUE(
            platform::profile::WriteString(ini, "LoadModelCheckMemory", "SizeFactor", c.factor));
        asked.clear();
        jobglanceui::SetQuestionHandler([&](const std::string& text, jobglanceui::Buttons b) {
            asked.push_back(text);
            EXPECT_EQ(b, jobglanceui::kYesNo);
            return c.answer;
        });
        ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
        jobglanceui::SetQuestionHandler(nullptr);
        ASSERT_NE(Child(), nullptr);
        EXPECT_EQ(!asked.empty(), c.asked);
        if (c.asked)
            EXPECT_EQ(asked[0], "Estimated needed memory exceeds the available memory.\nWould "
                                "you like to continue loading?");
        // Both models are in the tray; their meshes only when read.
        QxNode* root = Child()->GetDocument()->GetScene().GetFirstTopNode();
        int read = 0, models = 0;
        for (int i = 0; i < root->GetChildCount(); ++i) {
            QxNode* model = root->GetChild(i);
            if (!model->IsModel())
                continue;
            ++models;
            QxBBox box;
            read += model->GetPropertyBoundingBox(box, 0) == QxErrorNone ? 1 : 0;
        }
        EXPECT_EQ(models, 2);
        EXPECT_EQ(read, c.loaded ? 2 : 0);
    }
    ASSERT_TRUE(platform::profile::WriteString(ini, "LoadModelCheckMemory", "Check", "0"));
}

// The right button does not turn the preview's view; a right click shows
// the models' context menu (properties, fill colour, lay-on, units) there.
TEST_F(JobGlanceUiTest, ARightClickShowsTheModelsMenuAndTurnsNothing) {
    ASSERT_NE(jobglance::GetMainWnd(0), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr), nullptr);
    frame->show();
    const std::unique_ptr<CMainFrame, void (*)(CMainFrame*)> hide(frame,
                                                                  [](CMainFrame* f) { f->hide(); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_NE(Child(), nullptr);
    CQRenderView* view = Child()->GetViews()[0];
    const QPoint at = view->rect().center();
    double before[3], after[3], depth;
    const double probe[3] = {10, 20, 30};
    view->Camera().Project(probe, before[0], before[1], depth);
    QTest::mousePress(view, Qt::RightButton, {}, at);
    QTest::mouseMove(view, at + QPoint(60, 40));
    QTest::mouseRelease(view, Qt::RightButton, {}, at + QPoint(60, 40));
    view->Camera().Project(probe, after[0], after[1], depth);
    EXPECT_EQ(before[0], after[0]);
    EXPECT_EQ(before[1], after[1]);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QList<int> ids;
    for (QAction* a : menu->actions())
        for (int id : {40230, 40231, 40232, 40233, 40234})
            if (a == frame->GetCommandAction(id))
                ids << id;
    EXPECT_EQ(ids, (QList<int>{40230, 40231, 40232, 40233, 40234}));
    menu->close();
}

// An X display number no server of this machine holds: no lock file, and no
// socket of that number in the file system or the abstract namespace (other
// users' servers may hold any number). Spread by the process id so that tests
// running at once look at different numbers first.
int UnusedDisplay() {
    std::ifstream in("/proc/net/unix");
    const std::string sockets((std::istreambuf_iterator<char>(in)), {});
    for (int k = 0; k < 1000; ++k) {
        const int n = 100 + int((getpid() + k) % 1000);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists(socket) &&
            sockets.find(socket + "\n") == std::string::npos)
            return n;
    }
    return -1;
}

// A display that cannot be reached is told and the service goes on without
// its window (the window toolkit would end the process on it). The service
// gets a runtime folder of its own, as a session gives one.
TEST_F(JobGlanceUiTest, TheServiceProgramOutlivesAnUnreachableDisplay) {
    SessionBus bus;
    ASSERT_TRUE(bus.Up());
    const int display = UnusedDisplay();
    ASSERT_GE(display, 0) << "every display number is taken";
    const std::string runtime = m_Dir.Path("runtime");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string name = ":" + std::to_string(display) + ".0";
    ChildProcess server({"/bin/sh", "-c",
                         "exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=" + name +
                             " XDG_RUNTIME_DIR='" + runtime + "' '" + std::string(SCENE3D_SERVER) +
                             "' --foreground 2>&1"});
    std::string line;
    ASSERT_TRUE(server.ReadLine(line, 20s));
    EXPECT_EQ(line, "Scene3dServer: the display " + name +
                        " cannot be reached; the preview window is not shown");
    ASSERT_TRUE(server.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen("gdbus call --session --dest org.varno.Scene3dServer --object-path /TrdViewCom "
              "--method org.varno.ITrdViewCom.GetMainWnd 0 2>&1",
              "r"),
        pclose);
    char buffer[256] = {};
    ASSERT_TRUE(pipe && std::fgets(buffer, sizeof buffer, pipe.get()));
    EXPECT_STREQ(buffer, "(1,)\n");
}

// The answer of one of the service program's methods, as gdbus prints it.
std::string RunText(const std::string& command);
std::string CallProgram(const std::string& args) {
    return RunText("gdbus call --session --dest org.varno.Scene3dServer --object-path "
                   "/TrdViewCom --method org.varno.ITrdViewCom." +
                   args);
}

// What a command prints (stderr too).
std::string RunText(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

// What the X server shows of a rectangle of the screen, any client's windows
// included, and the number of its colours (every second pixel).
int ScreenColours(const QRect& area, QImage* picture = nullptr) {
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    if (picture)
        *picture = shot;
    return int(colours.size());
}

// The service program on an X server, driven as the queue's window drives
// it (the window made with the station's trays, a tray opened, the window
// shown): every tray is on the screen at once, the first one too, with its
// title, and the next one takes its place. The screen's own picture is the
// oracle: the same tray looks the same each time, another one does not.
TEST_F(JobGlanceUiTest, TheServiceProgramShowsEachTrayAtOnce) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb")
        GTEST_SKIP() << "the program's window is seen on an X server";
    SessionBus bus;
    ASSERT_TRUE(bus.Up());
    ChildProcess server({SCENE3D_SERVER, "--foreground"});
    std::string line;
    ASSERT_TRUE(server.ReadLine(line, 20s));
    ASSERT_EQ(line, "ready");
    const std::string second = m_Dir.Path("t2.vtf");
    trayfixtures::Node block{"block.stl"};
    ASSERT_TRUE(trayfixtures::WriteTray(second, {block}));
    // The frame's place on a screen without a window manager, and its view
    // between the bars.
    const QRect window(100, 100, 500, 400), bars(100, 100, 500, 45), view(110, 160, 480, 200),
        status(100, 482, 150, 16);
    const std::vector<std::string> trays = {m_sTray, second, m_sTray};
    std::vector<QImage> shots;
    for (std::size_t k = 0; k < trays.size(); ++k) {
        const std::string title = "Job " + std::to_string(k + 1);
        SCOPED_TRACE(title);
        EXPECT_NE(CallProgram("GetMainWnd 1"), "(0,)\n");
        EXPECT_EQ(CallProgram("OpenDocumentFile '" + trays[k] + "' '" + title + "'"),
                  "(" + std::to_string(k + 1) + ",)\n");
        EXPECT_EQ(CallProgram("ShowTray 1"), "()\n");
        // Shown once the menu and the Views bar are on the screen, the status
        // bar no longer says "Drawing", and the view holds more than its
        // background, no longer the last tray's.
        QImage shot;
        const bool drawn = QTest::qWaitFor(
            [&] {
                return ScreenColours(bars) > 2 && ScreenColours(status) == 1 &&
                       ScreenColours(view, &shot) > 4 && (shots.empty() || shot != shots.back());
            },
            30000);
        EXPECT_TRUE(drawn);
        shots.push_back(shot);
        // Named after the tray (the maximised tray's frame adds its own name).
        const std::string windows = RunText("xwininfo -root -tree");
        EXPECT_NE(windows.find("\"" + title + " - Scene3dServer"), std::string::npos) << windows;
    }
    ASSERT_EQ(shots.size(), 3u);
    QImage last;
    ScreenColours(window, &last);
    viewtest::SaveShot(last.convertToFormat(QImage::Format_RGB888), "scene3dserver_third_tray.png");
    EXPECT_EQ(shots[0], shots[2]);
    EXPECT_NE(shots[0], shots[1]);
    EXPECT_EQ(CallProgram("Exit"), "()\n");
    EXPECT_EQ(server.Wait(20s), 0);
}

// The preview service in this process, as Scene3dServer serves it, and a
// client on its own connection to a private bus.
class PreviewServiceTest : public JobGlanceUiTest {
protected:
    void SetUp() override {
        JobGlanceUiTest::SetUp();
        ASSERT_TRUE(m_Bus.Up());
        m_Server =
            QDBusConnection::connectToBus(QString::fromStdString(m_Bus.Address()), "glance-server");
        ASSERT_TRUE(m_Server.isConnected());
        m_pObject = std::make_unique<CTrdViewCom>(m_Server, 600000);
        ASSERT_TRUE(m_Server.registerObject("/TrdViewCom", m_pObject.get(),
                                            QDBusConnection::ExportAllSlots |
                                                QDBusConnection::ExportScriptableSignals));
        ASSERT_TRUE(m_Server.registerService("org.varno.Scene3dServer"));
        m_Client =
            QDBusConnection::connectToBus(QString::fromStdString(m_Bus.Address()), "glance-client");
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("glance-client");
        m_Server.unregisterService("org.varno.Scene3dServer");
        m_pObject.reset();
        QDBusConnection::disconnectFromBus("glance-server");
        JobGlanceUiTest::TearDown();
    }

    // The method's answer; the server answers from this thread's event loop.
    template <class... Args> QDBusMessage Call(const char* method, Args... args) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.varno.Scene3dServer", "/TrdViewCom",
                                                           "org.varno.ITrdViewCom", method);
        call.setArguments({QVariant::fromValue(args)...});
        QDBusPendingCall pending = m_Client.asyncCall(call, 10000);
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        if (!watcher.isFinished())
            loop.exec();
        return pending.reply();
    }
    static int IntAnswer(const QDBusMessage& m) {
        return m.type() == QDBusMessage::ReplyMessage && !m.arguments().isEmpty()
                   ? m.arguments()[0].toInt()
                   : -1;
    }

    SessionBus m_Bus;
    QDBusConnection m_Server{QString()};
    QDBusConnection m_Client{QString()};
    std::unique_ptr<CTrdViewCom> m_pObject;
};

// The colours of a picture of the view (every second pixel): the background
// alone gives one or two, lit model faces more.
int ViewColours(CQRenderChildFrame* child) {
    const QImage view =
        child->GetViews()[0]->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < view.height(); y += 2)
        for (int x = 0; x < view.width(); x += 2)
            colours.insert(view.pixel(x, y));
    return int(colours.size());
}

// Trays opened over the bus as the queue's window opens them (the window
// made with the station's trays, the tray, then the window shown): each
// shows at once in the one view, the next one in place of the last.
TEST_F(PreviewServiceTest, ATrayOpenedOverTheBusShowsAtOnceScreenshot) {
    const std::string second = m_Dir.Path("t2.vtf");
    trayfixtures::Node block{"block.stl"};
    ASSERT_TRUE(trayfixtures::WriteTray(second, {block}));
    struct Step {
        const std::string& tray;
        const char* title;
        bool shownBefore;
    };
    const std::vector<Step> steps = {
        {m_sTray, "Job 7", false}, {second, "Job 8", true}, {m_sTray, "Job 9", true}};
    CMainFrame* frame = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        ASSERT_NE(IntAnswer(Call("GetMainWnd", 1)), 0);
        frame = jobglanceui::GetMainFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->isVisible(), s.shownBefore);
        EXPECT_GT(
            IntAnswer(Call("OpenDocumentFile", QString::fromStdString(s.tray), QString(s.title))),
            0);
        Call("ShowTray", 1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        CQRenderChildFrame* child = Child();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetDocument()->GetTitle(), s.title);
        EXPECT_EQ(frame->GetMdiArea()->subWindowList().size(), 1);
        EXPECT_TRUE(child->isVisible());
        EXPECT_TRUE(child->isMaximized());
        EXPECT_TRUE(frame->windowTitle().startsWith(s.title)) << frame->windowTitle().toStdString();
        EXPECT_GT(ViewColours(child), 4);
    }
    viewtest::SaveShot(frame->grab().toImage().convertToFormat(QImage::Format_RGB888),
                       "scene3dserver_opened.png");
    Call("ShowTray", 0);
}

// The texts of the report boxes the preview's frame shows, each closed.
// With `shot`, the first box's picture is left in out/screenshots.
std::vector<std::string> TakeReports(const char* shot = nullptr) {
    QCoreApplication::processEvents();
    std::vector<std::string> texts;
    CMainFrame* frame = jobglanceui::GetMainFrame();
    for (QMessageBox* box : frame ? frame->findChildren<QMessageBox*>() : QList<QMessageBox*>())
        if (box->isVisible()) {
            if (shot && texts.empty() && QTest::qWaitForWindowExposed(box))
                viewtest::SaveShot(box->grab().toImage().convertToFormat(QImage::Format_RGB888),
                                   shot);
            texts.push_back(box->text().toStdString());
            box->close();
        }
    QCoreApplication::processEvents();
    return texts;
}

// A tray whose model files are gone or unreadable opens over the bus with
// the models that can be read, and the user is told which files are
// missing: at once when the window is on the screen, else when it shows;
// a tray closed before it showed tells nothing. The caller is never held
// up by the box.
TEST_F(PreviewServiceTest, ATrayWithMissingModelsOpensTheRestAndTellsWhichFilesScreenshot) {
    const std::string gone = m_Dir.Path("gone.stl"), broken = m_Dir.Path("broken.stl");
    fixtures::WriteFile(broken, "not a model");
    trayfixtures::Node block{"block.stl"}, missing{"gone.stl"}, bad{"broken.stl"};
    trayfixtures::Translate(missing, 40, 30, 0);
    const std::string partial = m_Dir.Path("partial.vtf");
    ASSERT_TRUE(trayfixtures::WriteTray(partial, {block, missing, bad}));
    const std::string told = std::string(CVxStudioDoc::kUnreadModelsText) + "\n" + gone +
                             " (not found)\n" + broken + " (cannot be read)";
    struct Case {
        const char* name;
        bool shownFirst;
        std::vector<std::string> trays; // opened in turn, then the window shown
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"shown, then opened", true, {partial}, {told}},
        {"opened, then shown", false, {partial}, {told}},
        {"all models read", false, {m_sTray}, {}},
        {"replaced before shown", false, {partial, m_sTray}, {}},
    };
    ASSERT_NE(IntAnswer(Call("GetMainWnd", 1)), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call("ShowTray", c.shownFirst ? 1 : 0);
        std::vector<std::string> beforeShown;
        for (const std::string& tray : c.trays) {
            EXPECT_GT(
                IntAnswer(Call("OpenDocumentFile", QString::fromStdString(tray), QString("Job"))),
                0);
            if (!c.shownFirst)
                for (const std::string& text : TakeReports())
                    beforeShown.push_back(text);
        }
        EXPECT_EQ(beforeShown, std::vector<std::string>{});
        std::vector<std::string> reports = c.shownFirst
                                               ? TakeReports("scene3dserver_unread_models.png")
                                               : std::vector<std::string>{};
        Call("ShowTray", 1);
        for (const std::string& text : TakeReports())
            reports.push_back(text);
        EXPECT_EQ(reports, c.reports);
        // The models that could be read are in the view with their geometry.
        ASSERT_NE(Child(), nullptr);
        const QxNode* top = Child()->GetDocument()->GetScene().GetFirstTopNode();
        ASSERT_NE(top, nullptr);
        int drawn = 0;
        for (int i = 0; i < top->GetChildCount(); ++i)
            drawn += top->GetChild(i)->GetModelMesh() != nullptr;
        EXPECT_EQ(drawn, c.trays.back() == partial ? 1 : 2);
    }
    Call("ShowTray", 0);
}

// Must stay the file's last test: it ends the preview.
TEST_F(PreviewServiceTest, ShowTrayShowsTheWindowAndClosingItSendsClosed) {
    // The signal as an outside client sees it.
    ChildProcess monitor({"/usr/bin/gdbus", "monitor", "--session", "--dest",
                          "org.varno.Scene3dServer", "--object-path", "/TrdViewCom"});
    std::string line;
    while (line.find(" is owned by ") == std::string::npos)
        ASSERT_TRUE(monitor.ReadLine(line, 10s));

    ASSERT_NE(IntAnswer(Call("GetMainWnd", 0)), 0);
    CMainFrame* frame = jobglanceui::GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(
        IntAnswer(Call("OpenDocumentFile", QString::fromStdString(m_sTray), QString("Job 7"))), 1);
    ASSERT_NE(Child(), nullptr);
    EXPECT_EQ(Child()->GetDocument()->GetTitle(), "Job 7");

    Call("ShowTray", 1);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
    Call("ShowTray", 0);
    EXPECT_FALSE(frame->isVisible());
    Call("ShowTray", 1);
    ASSERT_TRUE(frame->isVisible());

    // The user closes the window: it is hidden, kept, and the caller hears.
    EXPECT_FALSE(frame->close());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(jobglanceui::GetMainFrame(), frame);
    ASSERT_TRUE(monitor.ReadLine(line, 10s));
    EXPECT_EQ(line, "/TrdViewCom: org.varno.ITrdViewCom.Closed ()");
    Call("ShowTray", 1);
    EXPECT_TRUE(frame->isVisible());

    // Exit destroys it; no window is made or shown after.
    Call("Exit");
    EXPECT_EQ(jobglanceui::GetMainFrame(), nullptr);
    ASSERT_TRUE(monitor.ReadLine(line, 10s));
    EXPECT_EQ(line, "/TrdViewCom: org.varno.ITrdViewCom.Closed ()");
    EXPECT_EQ(IntAnswer(Call("GetMainWnd", 0)), 0);
    Call("ShowTray", 1);
    EXPECT_EQ(jobglanceui::GetMainFrame(), nullptr);
}

} // namespace

} // namespace job_glance_ui_test
