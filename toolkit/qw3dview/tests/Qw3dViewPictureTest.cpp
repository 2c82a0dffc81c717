// Pictures of the 3D view: the software view in a full view gives the
// renderer's own picture of the scene (its own framing, a separate road from
// the view's camera), and the OpenGL view gives the software view's picture
// within a tolerance (skipped where no OpenGL 3.3 context can be made, as on
// Qt's offscreen platform; the run under Xvfb has one).
#include "ViewTestSupport.h"

#include "qw3dview/QxViewCommands.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxPolygonList.h"

#include <QOpenGLWidget>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qw3dview_picture_test {

using viewtest::DifferentShare;
using viewtest::FineBox;
using viewtest::SaveShot;
using viewtest::ShowView;
using viewtest::Tray;

QImage RasterPicture(const QxScene& scene, QxCamera::View view, bool perspective, int width,
                     int height, uint32_t background) {
    QxRaster raster(width, height);
    raster.SetBackground(background);
    raster.SetCamera(QxCamera(view, perspective));
    raster.AddScene(scene);
    const platform::image::RgbImage image = raster.Render();
    return QImage(image.rgb.data(), image.width, image.height, image.width * 3,
                  QImage::Format_RGB888)
        .copy();
}

struct ViewCase {
    const char* name;
    QxCamera::View view;
};
const ViewCase kViewCases[] = {
    {"Top", QxCamera::kTop},   {"Bottom", QxCamera::kBottom}, {"Front", QxCamera::kFront},
    {"Back", QxCamera::kBack}, {"Left", QxCamera::kLeft},     {"Right", QxCamera::kRight},
    {"Iso", QxCamera::kIso},
};

TEST(Qw3dViewPicture, SoftwareViewIsTheRenderersOwnPicture) {
    Tray tray;
    tray.scene.SelectNode(tray.b, 0); // the tint shows in both
    auto view = ShowView(tray.scene, CQRenderView::kRendererSoftware, 240, 150);
    for (bool perspective : {false, true})
        for (const ViewCase& c : kViewCases) {
            SCOPED_TRACE(std::string(c.name) + (perspective ? " perspective" : ""));
            view->SetStandardView(c.name);
            view->SetPerspective(perspective);
            const QImage own =
                RasterPicture(tray.scene, c.view, perspective, 240, 150, view->GetBackground());
            EXPECT_EQ(DifferentShare(view->GrabPicture(), own, 0), 0);
        }
}

// FineBox with `gap` more vertices, on the box's corner and used by no
// triangle, after those of each face in `gapsAfter`: triangles next to one
// another in the list but on either side of a gap name vertices far apart.
std::shared_ptr<const QxPolygonList> GappedFineBox(int n, float side,
                                                   std::initializer_list<int> gapsAfter, int gap) {
    const std::shared_ptr<const QxPolygonList> box = FineBox(n, side);
    const auto perFace = int32_t((n + 1) * (n + 1));
    std::vector<float> vertices;
    for (int32_t face = 0; face < 6; ++face) {
        const auto from = box->Vertices().begin() + 3 * face * perFace;
        vertices.insert(vertices.end(), from, from + 3 * perFace);
        if (std::find(gapsAfter.begin(), gapsAfter.end(), face) != gapsAfter.end())
            vertices.resize(vertices.size() + 3 * std::size_t(gap), 0.f);
    }
    std::vector<QxPolygonList::Triangle> triangles = box->Triangles();
    for (QxPolygonList::Triangle& t : triangles)
        for (int32_t& v : t.v) {
            const int32_t face = v / perFace;
            for (const int after : gapsAfter)
                v += face > after ? gap : 0;
        }
    return std::make_shared<const QxPolygonList>(std::move(vertices), std::move(triangles));
}

// A sphere of `slices` x `stacks` sharing its vertices (closed), at `c`
// with radius r, its triangles wound outwards or, `inwards`, the other way;
// with `open` the triangles around its top pole left out.
struct SphereMesh {
    std::vector<float> vertices;
    std::vector<QxPolygonList::Triangle> triangles;
};
void AddSphere(SphereMesh& m, const float c[3], float r, int slices, int stacks, bool inwards,
               bool open = false) {
    const double pi = 3.14159265358979323846;
    const auto base = int32_t(m.vertices.size() / 3);
    auto add = [&](double x, double y, double z) {
        m.vertices.insert(m.vertices.end(),
                          {c[0] + r * float(x), c[1] + r * float(y), c[2] + r * float(z)});
    };
    add(0, 0, -1); // south pole
    for (int i = 1; i < stacks; ++i) {
        const double phi = pi * i / stacks - pi / 2;
        for (int j = 0; j < slices; ++j) {
            const double theta = 2 * pi * j / slices;
            add(std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta), std::sin(phi));
        }
    }
    add(0, 0, 1); // north pole
    const int32_t north = int32_t(m.vertices.size() / 3) - 1;
    auto ring = [&](int i, int j) { return base + 1 + int32_t((i - 1) * slices + j % slices); };
    auto tri = [&](int32_t a, int32_t b, int32_t d) {
        m.triangles.push_back(inwards ? QxPolygonList::Triangle{{a, d, b}}
                                      : QxPolygonList::Triangle{{a, b, d}});
    };
    for (int j = 0; j < slices; ++j) {
        tri(base, ring(1, j + 1), ring(1, j));
        if (!open)
            tri(north, ring(stacks - 1, j), ring(stacks - 1, j + 1));
        for (int i = 1; i + 1 < stacks; ++i) {
            tri(ring(i, j), ring(i, j + 1), ring(i + 1, j + 1));
            tri(ring(i, j), ring(i + 1, j + 1), ring(i + 1, j));
        }
    }
}

// Closed meshes (their faces turned away from the eye may go undrawn), and
// meshes that show faces turned away, drawn by OpenGL and by software in
// every standard view: wound outwards, inwards, mirrored by their
// placement, two shells wound apart in one mesh, a sphere open at its top,
// a sphere cut open by a clip plane, and a large closed sphere, mirrored
// (drawn whole, every face).
TEST(Qw3dViewPicture, OpenGLViewDrawsEveryFaceTheEyeSees) {
    if (!CQRenderView::CanUseOpenGL())
        GTEST_SKIP() << "no OpenGL 3.3 core context here";
    const float at[3] = {0, 30, 10}, beside[3] = {30, 30, 6};
    struct Case {
        const char* name;
        bool inwards = false, mirrored = false, shells = false, open = false, cut = false;
        // Over 200 000 triangles: not checked, every face drawn (in parts).
        bool large = false;
    };
    const Case cases[] = {{"outwards"},
                          {"inwards", true},
                          {"mirrored", false, true},
                          {"mirrored_inwards", true, true},
                          {"shells", false, false, true},
                          {"open", false, false, false, true},
                          {"cut", false, false, false, false, true},
                          {"large_mirrored", false, true, false, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SphereMesh m;
        AddSphere(m, at, 10, c.large ? 512 : 128, c.large ? 200 : 66, c.inwards, c.open);
        if (c.shells)
            AddSphere(m, beside, 6, 64, 33, !c.inwards);
        ASSERT_GE(m.triangles.size(), 16384u); // large enough to be checked for closure
        Tray tray;
        QxMatrix place;
        place.Ident();
        if (c.mirrored) {
            place.Scale(-1, 1, 1);
            place.WorldTranslate(20, 0, 0);
        }
        ASSERT_NE(tray.scene.GetFirstTopNode()->InsertPolygonList(
                      std::make_shared<const QxPolygonList>(std::move(m.vertices),
                                                            std::move(m.triangles)),
                      &place, QxNode::kAfterLast),
                  nullptr);
        if (c.cut) {
            const QxPlane keepBelow(-0.2f, -0.3f, -1, 14); // z + x / 5 + 3 y / 10 <= 14 stays
            tray.scene.SetClipPlane("cut", &keepBelow);
        }
        auto gl = ShowView(tray.scene, CQRenderView::kRendererOpenGL, 320, 200);
        auto sw = ShowView(tray.scene, CQRenderView::kRendererSoftware, 320, 200);
        ASSERT_TRUE(gl->IsOpenGL());
        for (int command = qxview::kViewFirst; command <= qxview::kViewLast + 1; ++command) {
            const bool perspective = command > qxview::kViewLast;
            const char* view = qxview::ViewName(perspective ? qxview::ViewCommand("Iso") : command);
            // The large sphere from a few sides: it costs the software view.
            if (c.large && !perspective && std::string(view) != "Top" &&
                std::string(view) != "Iso" && std::string(view) != "Front")
                continue;
            const std::string shot =
                std::string(c.name) + "_" + view + (perspective ? "_perspective" : "");
            SCOPED_TRACE(shot);
            for (CQRenderView* v : {gl.get(), sw.get()}) {
                v->SetStandardView(view);
                v->SetPerspective(perspective);
            }
            const QImage glPicture = gl->GrabPicture(), swPicture = sw->GrabPicture();
            SaveShot(glPicture, "qw3dview_gl_faces_" + shot + ".png");
            EXPECT_LE(DifferentShare(glPicture, swPicture, 8), 0.03);
        }
    }
}

// Every standard view of two trays (blocks; the arch and blocks of a real
// tray file), a cut by a clip plane, poly-lines, a placed mesh of more
// triangles than the OpenGL view draws at once and one whose runs of
// triangles name vertices far apart (the first and last runs) or all far
// from the first vertex (the middle one), drawn by OpenGL and by software.
TEST(Qw3dViewPicture, OpenGLViewMatchesTheSoftwareView) {
    std::string version;
    if (!CQRenderView::CanUseOpenGL(&version))
        GTEST_SKIP() << "no OpenGL 3.3 core context here";
    struct Scene {
        const char* name;
        std::unique_ptr<Tray> blocks;
        std::unique_ptr<QxScene> file;
        QxScene& Get() { return blocks ? blocks->scene : *file; }
    };
    Scene scenes[6];
    scenes[0].name = "blocks";
    scenes[0].blocks = std::make_unique<Tray>();
    scenes[1].name = "tray";
    scenes[1].file = std::make_unique<QxScene>();
    ASSERT_EQ(scenes[1].file->OpenModelFile(
                  (std::string(VARNO_SOURCE_DIR) + "/testdata/trays/one_material.vtf").c_str()),
              0);
    scenes[2].name = "clipped";
    scenes[2].blocks = std::make_unique<Tray>();
    const QxPlane keepBelow(0, -0.5f, -1, 5.5f); // z + y / 2 <= 5.5 stays
    scenes[2].Get().SetClipPlane("cut", &keepBelow);
    scenes[2].Get().SelectNode(scenes[2].blocks->a, 0);
    // Poly-lines: a frame on block A's top face and a free diagonal.
    scenes[3].name = "lines";
    scenes[3].blocks = std::make_unique<Tray>();
    const float frame[15] = {0, 0, 5, 12, 0, 5, 12, 8, 5, 0, 8, 5, 0, 0, 5};
    const float diagonal[6] = {-5, -5, 0, 45, 15, 8};
    QxNode* top = scenes[3].Get().GetFirstTopNode();
    ASSERT_NE(top->InsertPolyLine(frame, 5, nullptr, QxNode::kAfterLast), nullptr);
    ASSERT_NE(top->InsertPolyLine(diagonal, 2, nullptr, QxNode::kAfterLast), nullptr);
    scenes[4].name = "fine";
    scenes[4].blocks = std::make_unique<Tray>();
    QxMatrix beside;
    beside.WorldTranslate(0, 15, 0);
    const std::shared_ptr<const QxPolygonList> fine = FineBox(80, 20); // 76 800 triangles
    ASSERT_GT(fine->GetTriangleCount(), 4 * 16384); // several runs of the OpenGL view
    ASSERT_NE(
        scenes[4].Get().GetFirstTopNode()->InsertPolygonList(fine, &beside, QxNode::kAfterLast),
        nullptr);
    // 60 x 60 quads a face, 70 000 unused vertices after faces 1 and 4: the
    // OpenGL view's runs (thousands of triangles each) that cross a gap
    // name vertices far apart, those between the gaps only vertices far
    // beyond the first.
    scenes[5].name = "gapped";
    scenes[5].blocks = std::make_unique<Tray>();
    const std::shared_ptr<const QxPolygonList> gapped = GappedFineBox(60, 20, {1, 4}, 70000);
    ASSERT_EQ(gapped->GetTriangleCount(), 6u * 7200u);
    ASSERT_NE(
        scenes[5].Get().GetFirstTopNode()->InsertPolygonList(gapped, &beside, QxNode::kAfterLast),
        nullptr);
    for (Scene& s : scenes) {
        auto gl = ShowView(s.Get(), CQRenderView::kRendererOpenGL, 320, 200);
        auto sw = ShowView(s.Get(), CQRenderView::kRendererSoftware, 320, 200);
        ASSERT_TRUE(gl->IsOpenGL());
        ASSERT_FALSE(sw->IsOpenGL());
        EXPECT_EQ(gl->GetGLVersion(), version);
        for (int command = qxview::kViewFirst; command <= qxview::kViewLast + 1; ++command) {
            const bool perspective = command > qxview::kViewLast;
            const char* view = qxview::ViewName(perspective ? qxview::ViewCommand("Iso") : command);
            const std::string shot =
                std::string(s.name) + "_" + view + (perspective ? "_perspective" : "");
            SCOPED_TRACE(shot);
            for (CQRenderView* v : {gl.get(), sw.get()}) {
                v->SetStandardView(view);
                v->SetPerspective(perspective);
            }
            const QImage glPicture = gl->GrabPicture(), swPicture = sw->GrabPicture();
            SaveShot(glPicture, "qw3dview_gl_" + shot + ".png");
            SaveShot(swPicture, "qw3dview_sw_" + shot + ".png");
            EXPECT_LE(DifferentShare(glPicture, swPicture, 8), 0.03);
            // Not a plain background on both sides.
            const uint32_t bg = sw->GetBackground();
            QImage plain(swPicture.size(), QImage::Format_RGB888);
            plain.fill(QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
            EXPECT_GT(DifferentShare(swPicture, plain, 0), 0.01);
        }
    }
}

// The OpenGL view draws only when its picture changed: painting the window
// again, hiding and showing it, grabbing it keep the picture drawn; a
// selection draws anew, and so does a new size, at that size, and a move
// into another window.
TEST(Qw3dViewPicture, OpenGLViewKeepsItsPictureUntilItChanges) {
    if (!CQRenderView::CanUseOpenGL())
        GTEST_SKIP() << "no OpenGL 3.3 core context here";
    Tray tray;
    auto gl = ShowView(tray.scene, CQRenderView::kRendererOpenGL, 320, 200);
    auto sw = ShowView(tray.scene, CQRenderView::kRendererSoftware, 320, 200);
    ASSERT_TRUE(gl->IsOpenGL());
    const QImage first = gl->GrabPicture();
    EXPECT_LE(DifferentShare(first, sw->GrabPicture(), 8), 0.03);
    gl->repaint();
    gl->hide();
    gl->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.get(), 5000));
    gl->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(DifferentShare(gl->GrabPicture(), first, 0), 0);

    tray.scene.SelectNode(tray.a, 0);
    const QImage selected = gl->GrabPicture();
    EXPECT_GT(DifferentShare(selected, first, 8), 0.01);
    EXPECT_LE(DifferentShare(selected, sw->GrabPicture(), 8), 0.03);

    for (CQRenderView* v : {gl.get(), sw.get()})
        v->resize(200, 260);
    QCoreApplication::processEvents();
    const QImage resized = gl->GrabPicture();
    EXPECT_EQ(resized.size(), QSize(200, 260));
    EXPECT_LE(DifferentShare(resized, sw->GrabPicture(), 8), 0.03);
    SaveShot(resized, "qw3dview_gl_resized.png");

    // Moved into another window the view has a new context, and draws with
    // programs and buffers of its own again.
    QWidget window;
    window.resize(200, 260);
    gl->setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    gl->show();
    QCoreApplication::processEvents();
    EXPECT_LE(DifferentShare(gl->GrabPicture(), sw->GrabPicture(), 8), 0.03);
    gl->setParent(nullptr);
}

// A picture of many triangles is drawn over several turns of the window's
// event loop: what the window shows meanwhile is the picture before, and the
// first new picture it shows is the whole one, the same pixels as when drawn
// at once (a grab) and the software view's within the tolerance. A grab
// while such a picture is under way gives the whole new picture; a new size
// meanwhile shows the picture of the new size.
TEST(Qw3dViewPicture, OpenGLViewShowsALargePictureOnlyWhenWhole) {
    if (!CQRenderView::CanUseOpenGL())
        GTEST_SKIP() << "no OpenGL 3.3 core context here";
    Tray tray;
    QxMatrix beside;
    beside.WorldTranslate(0, 15, 0);
    const std::shared_ptr<const QxPolygonList> fine = FineBox(190, 20); // 433 200 triangles
    ASSERT_NE(tray.scene.GetFirstTopNode()->InsertPolygonList(fine, &beside, QxNode::kAfterLast),
              nullptr);
    auto gl = ShowView(tray.scene, CQRenderView::kRendererOpenGL, 320, 200);
    auto sw = ShowView(tray.scene, CQRenderView::kRendererSoftware, 320, 200);
    ASSERT_TRUE(gl->IsOpenGL());
    auto* widget = gl->findChild<QOpenGLWidget*>();
    ASSERT_NE(widget, nullptr);
    // What the window shows, drawing nothing that is not drawn yet.
    auto shown = [widget] {
        return widget->grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    };
    struct Step {
        const char* view;
        bool grabWhileDrawn; // a grab after the first turn of the new picture
    };
    for (const Step& step :
         {Step{"Top", false}, Step{"Front", false}, Step{"Iso", true}, Step{"Left", false}}) {
        SCOPED_TRACE(step.view);
        const QImage before = gl->GrabPicture();
        for (CQRenderView* v : {gl.get(), sw.get()})
            v->SetStandardView(step.view);
        const QImage wanted = sw->GrabPicture();
        ASSERT_GT(DifferentShare(wanted, before, 8), 0.01);
        QImage first; // the first new picture the window showed
        if (step.grabWhileDrawn) {
            QCoreApplication::processEvents();
            first = gl->GrabPicture();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::processEvents();
                const QImage now = shown();
                if (DifferentShare(now, before, 0) > 0) {
                    first = now;
                    break;
                }
                QTest::qWait(5);
            }
        }
        ASSERT_FALSE(first.isNull()) << "the new picture never showed";
        SaveShot(first, std::string("qw3dview_gl_parts_") + step.view + ".png");
        EXPECT_LE(DifferentShare(first, wanted, 8), 0.03);
        // Drawn again at once: the same pixels.
        gl->ResetView();
        EXPECT_EQ(DifferentShare(first, gl->GrabPicture(), 0), 0);
        EXPECT_EQ(DifferentShare(shown(), first, 0), 0);
    }

    // A new size while a picture is drawn: the framebuffer of the new size
    // shows its background until the picture of the new size is whole.
    ASSERT_EQ(sw->GetBackground(), sw->GetBackgroundBottom());
    const uint32_t bg = sw->GetBackground();
    const QSize size(300, 220);
    QImage plain(size, QImage::Format_RGB888);
    plain.fill(QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
    for (CQRenderView* v : {gl.get(), sw.get()})
        v->SetStandardView("Front");
    QCoreApplication::processEvents(); // the picture for the old size begins
    for (CQRenderView* v : {gl.get(), sw.get()})
        v->resize(size);
    const QImage wanted = sw->GrabPicture();
    QImage first;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (first.isNull() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        const QImage now = shown();
        if (now.size() == size && DifferentShare(now, plain, 0) > 0)
            first = now;
        else
            QTest::qWait(5);
    }
    ASSERT_FALSE(first.isNull()) << "the picture of the new size never showed";
    SaveShot(first, "qw3dview_gl_parts_resized.png");
    EXPECT_LE(DifferentShare(first, wanted, 8), 0.03);
    gl->ResetView();
    EXPECT_EQ(DifferentShare(first, gl->GrabPicture(), 0), 0);
}

// The software view draws a picture of many triangles beside the window's
// thread and shows it when whole. Each row changes both views (the second
// one's picture, drawn at once, is the one wanted), lets the window take one
// turn, then maybe changes them again while the picture is under way: the
// window then shows the picture before the change, a whole picture of the
// first change or the wanted one, nothing else (no part of one, no picture
// of an old size), and the wanted one in the end. A grab under way, of the
// picture or of the widget (the road a saved bitmap or a screenshot takes),
// gives the wanted picture at once. Removing the large model while it is
// drawn must not pull its mesh from under the drawing.
TEST(Qw3dViewPicture, SoftwareViewShowsALargePictureOnlyWhenWhole) {
    Tray tray;
    QxMatrix beside;
    beside.WorldTranslate(0, 15, 0);
    QxNode* fine = tray.scene.GetFirstTopNode()->InsertPolygonList(FineBox(190, 20), &beside,
                                                                   QxNode::kAfterLast);
    ASSERT_NE(fine, nullptr); // 433 200 triangles
    auto view = ShowView(tray.scene, CQRenderView::kRendererSoftware, 320, 200);
    auto ref = ShowView(tray.scene, CQRenderView::kRendererSoftware, 320, 200);
    // Beside the first: on an X server a window on top would be what the
    // screen shows of the first.
    ref->move(view->geometry().right() + 40, view->y());
    // A plain background: no decorations drawn over the picture.
    const uint32_t bg = 0x00D0C8C0;
    for (CQRenderView* v : {view.get(), ref.get()})
        v->SetBackground(bg);
    // What the window shows, drawing nothing that is not drawn yet.
    auto shown = [&view] {
        return view->screen()
            ->grabWindow(view->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB888);
    };
    auto same = [](const QImage& a, const QImage& b) { return DifferentShare(a, b, 0) == 0; };
    // The window still shows `before`: an X server keeps a resized window's
    // old pixels (the rest unpainted) until its first paint at the new size.
    auto old = [&same](const QImage& now, const QImage& before) {
        const QRect common(0, 0, std::min(now.width(), before.width()),
                           std::min(now.height(), before.height()));
        return same(now.copy(common), before.copy(common));
    };
    auto settle = [&](const QImage& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!same(shown(), wanted) && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
        return shown();
    };
    ASSERT_TRUE(same(settle(ref->GrabPicture()), ref->GrabPicture()));

    auto both = [&](const std::function<void(CQRenderView&)>& change) {
        return [&, change] {
            for (CQRenderView* v : {view.get(), ref.get()})
                change(*v);
        };
    };
    auto look = [&](const char* name) {
        return both([name](CQRenderView& v) { v.SetStandardView(name); });
    };
    enum How { kShown, kGrabPicture, kGrabWidget };
    struct Step {
        const char* name;
        std::function<void()> first, then; // `then` while the first picture is drawn
        How how;
    };
    const std::vector<Step> steps = {
        {"Top", look("Top"), {}, kShown},
        {"Front, its picture grabbed", look("Front"), {}, kGrabPicture},
        {"Iso, the widget grabbed", look("Iso"), {}, kGrabWidget},
        {"Back, then Left", look("Back"), look("Left"), kShown},
        {"Front, then a new size", look("Front"), both([](CQRenderView& v) { v.resize(300, 220); }),
         kShown},
        {"Top, then the model moved", look("Top"),
         [&] {
             QxMatrix m = beside;
             m.WorldTranslate(4, -3, 0);
             ASSERT_EQ(fine->SetPropertyMatrix(m), QxErrorNone);
         },
         kShown},
        {"Iso, then the model removed", look("Iso"),
         [&] {
             ASSERT_EQ(fine->RemoveNode(), QxErrorNone);
             tray.scene.Undo().Clear();
             // The views' lists let go of the mesh too.
             for (CQRenderView* v : {view.get(), ref.get()})
                 v->FullView();
         },
         kShown},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QImage before = shown();
        step.first();
        const QImage firstPicture = ref->GrabPicture();
        ASSERT_FALSE(same(firstPicture, before));
        // The window's turn begins the picture and does not wait for it.
        QCoreApplication::processEvents();
        EXPECT_TRUE(same(shown(), before));
        if (step.then)
            step.then();
        const QImage wanted = ref->GrabPicture();
        QImage plain(wanted.size(), QImage::Format_RGB888);
        plain.fill(QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
        if (step.how == kGrabPicture)
            EXPECT_TRUE(same(view->GrabPicture(), wanted));
        if (step.how == kGrabWidget)
            EXPECT_TRUE(same(view->grab().toImage(), wanted));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QImage now = shown();
        while (!same(now, wanted) && std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(old(now, before) || same(now, firstPicture) || same(now, plain))
                << "a picture neither whole nor wanted";
            QCoreApplication::processEvents();
            QTest::qWait(5);
            now = shown();
        }
        ASSERT_TRUE(same(now, wanted)) << "the wanted picture never showed";
        SaveShot(now, "qw3dview_sw_parts_" + std::to_string(&step - steps.data()) + ".png");
    }
}

} // namespace qw3dview_picture_test
