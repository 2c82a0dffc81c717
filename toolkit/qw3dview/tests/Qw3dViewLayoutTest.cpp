// Several views of one window, as a program's layout of two to four views
// shows a tray: each view draws the same pixels as a view of its own does,
// a mesh is held once however many views draw it (in the driver for the
// OpenGL views, as one placed copy of its vertices for the software views),
// a model removed from the scene is gone from every view, and once the
// views are gone nothing of the mesh is left. The driver is asked for its
// buffers directly, through a plain OpenGL widget of the same window (the
// window's contexts share their objects).
#include "ViewTestSupport.h"

#include "QxViewDrawList.h"

#include "qxscene/QxPolygonList.h"

#include <QGridLayout>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace layouttest {

using namespace viewtest;

// The buffer objects of `bytes` bytes the driver holds for the contexts
// that share objects with `widget`'s, name by name.
int BuffersOfSize(QOpenGLWidget& widget, GLint bytes) {
    widget.makeCurrent();
    QOpenGLFunctions* f = widget.context()->functions();
    int count = 0;
    for (GLuint name = 1; name < 65536; ++name) {
        if (!f->glIsBuffer(name))
            continue;
        f->glBindBuffer(GL_ARRAY_BUFFER, name);
        GLint size = 0;
        f->glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        count += size == bytes;
    }
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    widget.doneCurrent();
    return count;
}

// Four 320 x 200 views of `scene` in the first two rows of `grid`, a
// layout's two by two.
std::vector<std::unique_ptr<CQRenderView>>
FourViews(QxScene& scene, CQRenderView::Renderer renderer, QGridLayout* grid) {
    std::vector<std::unique_ptr<CQRenderView>> views;
    for (int i = 0; i < 4; ++i) {
        views.push_back(std::make_unique<CQRenderView>(&scene, renderer));
        views.back()->setFixedSize(320, 200);
        grid->addWidget(views.back().get(), i / 2, i % 2);
    }
    return views;
}

TEST(Qw3dViewLayout, ViewsOfOneWindowDrawAMeshFromOneSetOfBuffers) {
    if (!CQRenderView::CanUseOpenGL())
        GTEST_SKIP() << "no OpenGL 3.3 core context here";
    Tray tray;
    QxMatrix beside;
    beside.WorldTranslate(0, 15, 0);
    const std::shared_ptr<const QxPolygonList> box = FineBox(40, 20); // 19 200 triangles
    const GLint vertexBytes = GLint(box->Vertices().size() * sizeof(float));
    ASSERT_EQ(vertexBytes, 6 * 41 * 41 * 12);
    QxNode* root = tray.scene.GetFirstTopNode();
    QxNode* boxNode = root->InsertPolygonList(box, &beside, QxNode::kAfterLast);
    ASSERT_NE(boxNode, nullptr);

    // The pictures wanted: a view of its own (another window, so contexts
    // of their own) in OpenGL, and the software one.
    auto lone = ShowView(tray.scene, CQRenderView::kRendererOpenGL, 320, 200);
    auto sw = ShowView(tray.scene, CQRenderView::kRendererSoftware, 320, 200);
    ASSERT_TRUE(lone->IsOpenGL());

    QWidget window;
    auto* grid = new QGridLayout(&window);
    auto* witness = new QOpenGLWidget(&window);
    witness->setFixedSize(16, 16);
    grid->addWidget(witness, 2, 0);
    std::vector<std::unique_ptr<CQRenderView>> views =
        FourViews(tray.scene, CQRenderView::kRendererOpenGL, grid);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    QCoreApplication::processEvents();

    // Each view's picture against the lone view's (the same pixels) and the
    // software view's (within the tolerance of the two renderers).
    const auto expectPictures = [&](const std::string& shot) {
        const QImage wanted = lone->GrabPicture(), software = sw->GrabPicture();
        SaveShot(wanted, "qw3dview_gl_layout_" + shot + ".png");
        EXPECT_LE(DifferentShare(wanted, software, 8), 0.03);
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (!views[i])
                continue;
            SCOPED_TRACE("view " + std::to_string(i));
            ASSERT_TRUE(views[i]->IsOpenGL());
            views[i]->ResetView(); // drawn anew, not kept from before
            EXPECT_EQ(DifferentShare(views[i]->GrabPicture(), wanted, 0), 0);
        }
    };

    {
        SCOPED_TRACE("four views");
        expectPictures("four");
        EXPECT_EQ(BuffersOfSize(*witness, vertexBytes), 1);
    }
    {
        // Removed while every view draws it: gone from each, its buffers
        // with it.
        SCOPED_TRACE("removed");
        ASSERT_EQ(boxNode->RemoveNode(), 0);
        expectPictures("removed");
        EXPECT_EQ(BuffersOfSize(*witness, vertexBytes), 0);
    }
    ASSERT_NE(root->InsertPolygonList(box, &beside, QxNode::kAfterLast), nullptr);
    expectPictures("again");
    EXPECT_EQ(BuffersOfSize(*witness, vertexBytes), 1);

    // A view moved into another window draws with a context of that
    // window's: what it held in this window's goes back as its context
    // goes, and it draws the mesh from buffers of the other window's.
    QWidget other;
    auto* otherGrid = new QGridLayout(&other);
    auto* otherWitness = new QOpenGLWidget(&other);
    otherWitness->setFixedSize(16, 16);
    otherGrid->addWidget(otherWitness, 1, 0);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, 5000));
    otherGrid->addWidget(views[3].get(), 0, 0);
    views[3]->show();
    QCoreApplication::processEvents();
    {
        SCOPED_TRACE("moved");
        expectPictures("moved");
        EXPECT_EQ(BuffersOfSize(*witness, vertexBytes), 1);
        EXPECT_EQ(BuffersOfSize(*otherWitness, vertexBytes), 1);
    }

    // The views go one by one, as a layout of fewer views or a closed tray
    // takes them: those left draw on from the buffers, which go with the
    // last view of the window.
    struct Row {
        std::size_t view; // the view that goes
        int buffers;      // the mesh's vertex buffers left in the first window
        int otherBuffers; // and in the other
    };
    for (const Row& row : {Row{0, 1, 1}, Row{2, 1, 1}, Row{1, 0, 1}, Row{3, 0, 0}}) {
        SCOPED_TRACE("view " + std::to_string(row.view) + " gone");
        views[row.view].reset();
        QCoreApplication::processEvents();
        expectPictures("less");
        EXPECT_EQ(BuffersOfSize(*witness, vertexBytes), row.buffers);
        EXPECT_EQ(BuffersOfSize(*otherWitness, vertexBytes), row.otherBuffers);
    }
}

// The placed copy of `mesh`'s vertices the view's list holds; null when
// it holds none.
std::shared_ptr<const std::vector<float>> PlacedCopy(CQRenderView& view,
                                                     const QxPolygonList* mesh) {
    for (const CQViewDrawItem& item : view.DrawList().Items())
        if (item.mesh.get() == mesh)
            return item.placed;
    return nullptr;
}

TEST(Qw3dViewLayout, SoftwareViewsOfALayoutShareOnePlacedCopy) {
    Tray tray;
    QxMatrix beside;
    beside.WorldTranslate(0, 15, 0);
    const std::shared_ptr<const QxPolygonList> box = FineBox(40, 20);
    QxNode* root = tray.scene.GetFirstTopNode();
    QxNode* boxNode = root->InsertPolygonList(box, &beside, QxNode::kAfterLast);
    ASSERT_NE(boxNode, nullptr);
    auto lone = ShowView(tray.scene, CQRenderView::kRendererSoftware, 320, 200);

    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<std::unique_ptr<CQRenderView>> views =
        FourViews(tray.scene, CQRenderView::kRendererSoftware, grid);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    QCoreApplication::processEvents();

    // Each view's picture is the lone view's, and the views hold one
    // placed copy of the box's vertices; the lone view of another window
    // shares it too (the same mesh, placed the same).
    const auto expectPictures = [&](const std::string& shot) {
        const QImage wanted = lone->GrabPicture();
        SaveShot(wanted, "qw3dview_sw_layout_" + shot + ".png");
        for (std::size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE("view " + std::to_string(i));
            views[i]->ResetView();
            EXPECT_EQ(DifferentShare(views[i]->GrabPicture(), wanted, 0), 0);
        }
    };
    expectPictures("four");
    std::weak_ptr<const std::vector<float>> placed = PlacedCopy(*lone, box.get());
    ASSERT_FALSE(placed.expired());
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(PlacedCopy(*views[i], box.get()), placed.lock()) << "view " << i;

    // Moved, the box is placed anew, once for all the views; the copy
    // before goes.
    QxMatrix further;
    further.WorldTranslate(0, 18, 0);
    ASSERT_EQ(boxNode->SetPropertyMatrix(further), 0);
    expectPictures("moved");
    EXPECT_TRUE(placed.expired());
    placed = PlacedCopy(*lone, box.get());
    ASSERT_FALSE(placed.expired());
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(PlacedCopy(*views[i], box.get()), placed.lock()) << "view " << i;

    // Removed: gone from every view, and so is its copy.
    ASSERT_EQ(boxNode->RemoveNode(), 0);
    expectPictures("removed");
    EXPECT_TRUE(placed.expired());

    // Another mesh in the same place has a copy of its own: its vertices
    // moved 18 mm along y.
    const std::shared_ptr<const QxPolygonList> small = FineBox(40, 10);
    ASSERT_NE(root->InsertPolygonList(small, &further, QxNode::kAfterLast), nullptr);
    expectPictures("other");
    const std::shared_ptr<const std::vector<float>> copy = PlacedCopy(*lone, small.get());
    ASSERT_NE(copy, nullptr);
    const std::vector<float>& vertices = small->Vertices();
    ASSERT_EQ(copy->size(), vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        ASSERT_FLOAT_EQ((*copy)[i], vertices[i] + (i % 3 == 1 ? 18.f : 0.f)) << i;
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(PlacedCopy(*views[i], small.get()), copy) << "view " << i;
}

} // namespace layouttest
