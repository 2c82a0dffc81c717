// qx_viewer: a tray or model file in the toolkit's framework (main frame,
// one child frame with a 3D view, the scene tree, the status bar), driven
// from the command line: a view, a selection, a mouse drag with a
// manipulator or a view tool, an undo; it prints what the view shows and
// where the models stand, and saves pictures.
//
// usage: qx_viewer FILE [--size W H] [--view V] [--renderer auto|gl|software]
//        [--background R,G,B] [--select NAME] [--drag translate|rotate|scale|orbit|pan X0 Y0 X1 Y1]
//        [--undo] [--view-shot PNG] [--screenshot PNG]
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderSceneTreeView.h"
#include "qwgenapp/CQRenderWinApp.h"

#include "qw3dview/CQRenderView.h"
#include "qw3dview/QxViewCommands.h"

#include "platform/CommandLine.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QApplication>
#include <QMdiArea>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// ViewerParse fills this once and main reads it. The text members point into argv or at literals
// and own nothing, so they hold only as long as argv does. A null pointer or false means that the
// step is skipped.
struct ViewerOptions {
    const char* file = nullptr;
    int width = 640, height = 400;
    const char* view = "Iso";
    CQRenderView::Renderer renderer = CQRenderView::kRendererAuto;
    bool background = false;
    // Red sits in the low byte, then green, then blue: 255,128,0 becomes 255 + 128 * 256 = 33023.
    // It counts only when background is true, so black can be asked for as well.
    uint32_t backgroundColor = 0;
    const char* select = nullptr;
    const char* drag = nullptr;
    // Start and end of the drag as x, y in the view's own coordinates; ViewerDrag hands them on
    // unchanged.
    double drag0[2] = {0, 0}, drag1[2] = {0, 0};
    bool undo = false;
    const char* viewShot = nullptr;
    const char* screenshot = nullptr;
};

// The result is the process's exit code. asked tells a request for help from a command line that
// was refused.
int ViewerUsage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: qx_viewer FILE [--size W H] [--view V] [--renderer auto|gl|software]\n"
        "       [--background R,G,B] [--select NAME]\n"
        "       [--drag translate|rotate|scale|orbit|pan X0 Y0 X1 Y1] [--undo]\n"
        "       [--view-shot PNG] [--screenshot PNG]\n",
        asked, 1);
}

// The whole text must be a number: "12px" stops at the p and "" moves end nowhere, so both fail.
// The limits are inclusive, and a NaN fails the comparisons. out is overwritten even when the
// answer is false.
bool ViewerNumber(const char* text, double low, double high, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && out >= low && out <= high;
}

// Stops at the first bad argument and leaves o partly filled, so o is of use only after true. A
// repeated option overwrites the earlier value. An option with too few values matches no branch
// and ends in the last else.
bool ViewerParse(int argc, char** argv, ViewerOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // True when n more arguments follow this one: with argc 5 and i 2, more(2) holds and
        // more(3) does not.
        auto more = [&](int n) { return i + n < argc; };
        double x = 0, y = 0;
        if (std::strcmp(a, "--size") == 0 && more(2)) {
            if (!ViewerNumber(argv[i + 1], 16, 8192, x) || !ViewerNumber(argv[i + 2], 16, 8192, y))
                return false;
            // Fractions are cut off, so 640.9 gives 640.
            o.width = int(x), o.height = int(y);
            i += 2;
        } else if (std::strcmp(a, "--view") == 0 && more(1)) {
            o.view = argv[++i];
            // An unknown view name is refused here, before any window is made; main passes the
            // name on without another test.
            if (!qxview::ViewCommand(o.view))
                return false;
        } else if (std::strcmp(a, "--renderer") == 0 && more(1)) {
            const char* r = argv[++i];
            if (std::strcmp(r, "auto") == 0)
                o.renderer = CQRenderView::kRendererAuto;
            else if (std::strcmp(r, "gl") == 0)
                o.renderer = CQRenderView::kRendererOpenGL;
            else if (std::strcmp(r, "software") == 0)
                o.renderer = CQRenderView::kRendererSoftware;
            else
                return false;
        } else if (std::strcmp(a, "--background") == 0 && more(1)) {
            unsigned r = 0, g = 0, b = 0;
            char tail = 0;
            // tail catches text after the third number: "1,2,3x" converts four fields and is
            // refused, "1,2,3" converts exactly three.
            if (std::sscanf(argv[++i], "%u,%u,%u%c", &r, &g, &b, &tail) != 3 || r > 255 ||
                g > 255 || b > 255)
                return false;
            o.background = true;
            o.backgroundColor = r | g << 8 | b << 16;
        } else if (std::strcmp(a, "--select") == 0 && more(1)) {
            o.select = argv[++i];
        } else if (std::strcmp(a, "--drag") == 0 && more(5)) {
            o.drag = argv[i + 1];
            const char* kinds[] = {"translate", "rotate", "scale", "orbit", "pan"};
            bool known = false;
            for (const char* k : kinds)
                known = known || std::strcmp(o.drag, k) == 0;
            // The five values are read by position, so a negative coordinate such as -10 is not
            // taken for an option.
            if (!known || !ViewerNumber(argv[i + 2], -1e5, 1e5, o.drag0[0]) ||
                !ViewerNumber(argv[i + 3], -1e5, 1e5, o.drag0[1]) ||
                !ViewerNumber(argv[i + 4], -1e5, 1e5, o.drag1[0]) ||
                !ViewerNumber(argv[i + 5], -1e5, 1e5, o.drag1[1]))
                return false;
            i += 5;
        } else if (std::strcmp(a, "--undo") == 0) {
            o.undo = true;
        } else if (std::strcmp(a, "--view-shot") == 0 && more(1)) {
            o.viewShot = argv[++i];
        } else if (std::strcmp(a, "--screenshot") == 0 && more(1)) {
            o.screenshot = argv[++i];
        } else if (a[0] != '-' && !o.file) {
            // The file may stand before, between or after the options. A second plain word finds
            // o.file set and is refused below.
            o.file = a;
        } else {
            return false;
        }
    }
    return o.file != nullptr;
}

std::string ViewerName(const QxNode& node) {
    std::string name;
    node.GetNodeName(name);
    return name;
}

// Models below the root, in tree order.
template <typename F> void ViewerEachModel(QxScene& scene, F f) {
    // The root is only the limit of the walk and is not passed to f. The step to the next node is
    // taken from n after f returns, so f must leave n in the tree.
    const QxNode* root = scene.GetFirstTopNode();
    for (QxNode* n = root->GetNextInTree(root); n; n = n->GetNextInTree(root))
        if (n->IsModel())
            f(*n);
}

void ViewerMouse(QWidget* view, QEvent::Type type, double x, double y, Qt::MouseButton button,
                 Qt::MouseButtons buttons) {
    const QPointF local(x, y);
    // sendEvent runs the handlers before it returns, so the event can live on the stack; a posted
    // event would have to be on the heap.
    QMouseEvent event(type, local, view->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
}

// Pressed at the first point, moved there in steps as a hand would, released
// at the second.
void ViewerDrag(CQRenderView* view, const double from[2], const double to[2]) {
    // The last of the eight moves lands exactly on the end point: from x 100 to x 180 they go to
    // 110, 120 and so on up to 180. The release then adds no travel of its own.
    constexpr int kSteps = 8;
    ViewerMouse(view, QEvent::MouseButtonPress, from[0], from[1], Qt::LeftButton, Qt::LeftButton);
    // As Qt does for real input, a move names no changed button but reports the left one as held,
    // and the release names the left button with none held any more.
    for (int i = 1; i <= kSteps; ++i)
        ViewerMouse(view, QEvent::MouseMove, from[0] + (to[0] - from[0]) * i / kSteps,
                    from[1] + (to[1] - from[1]) * i / kSteps, Qt::NoButton, Qt::LeftButton);
    ViewerMouse(view, QEvent::MouseButtonRelease, to[0], to[1], Qt::LeftButton, Qt::NoButton);
}

// Qt's own notes (a platform without some feature, a folder it defaults)
// would mix with the program's lines; they show with VARNO_DEBUG set.
void ViewerQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // A fatal message is printed whatever the setting, because Qt ends the program after it.
    // Everything goes to stderr and stays out of the results on stdout.
    if (type == QtFatalMsg || std::getenv("VARNO_DEBUG"))
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Handles what is waiting, then the posted events, then what those two rounds caused. It does not
// wait for new events, so it returns once the queue is worked off.
void ViewerSettle() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// Arguments are checked before Qt starts, so help and usage need no display. Later failures return
// 2. The locals are destroyed in reverse order: the frame goes before app, and both before the
// QApplication that widgets depend on.
int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return ViewerUsage(true);
    ViewerOptions o;
    if (!ViewerParse(argc, argv, o))
        return ViewerUsage();
    // Installed before QApplication is built, so that messages from its start-up are filtered too.
    qInstallMessageHandler(ViewerQtMessage);
    QApplication qapp(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    CQRenderWinApp app;
    if (!app.InitInstance() || !QxWinApp::InitInstance(9))
        return 2;
    auto prompts = std::make_unique<CQHeadlessPrompts>();
    // Taken before the move empties prompts; it is needed below to say why a file did not open.
    CQHeadlessPrompts* reports = prompts.get();
    app.SetPrompts(std::move(prompts));
    // A copy of its own lets the template's lambda capture one value instead of the whole options.
    const CQRenderView::Renderer renderer = o.renderer;
    app.AddDocTemplates(129,
                        std::make_unique<CQDocTemplate>(129, nullptr, [renderer](CQRenderDoc* doc) {
                            return new CQRenderChildFrame(doc, renderer);
                        }));
    CQRenderMainFrame frame(&app);
    if (frame.OnCreate() != 0)
        return 2;
    if (QxScene::GetFileType(o.file) == 0) {
        std::fprintf(stderr, "qx_viewer: %s: not a model or tray file\n", o.file);
        return 2;
    }
    CQRenderDoc* doc = app.OpenDocumentFile(o.file);
    if (!doc) {
        std::fprintf(stderr, "qx_viewer: %s: %s\n", o.file, reports->GetLastReport().c_str());
        return 2;
    }
    // The frame the template's lambda made for this document, hence the cast to that type.
    auto* child = dynamic_cast<CQRenderChildFrame*>(doc->GetFrames().front());
    CQRenderView* view = child->GetActiveView();
    if (o.background)
        view->SetBackground(o.backgroundColor);
    // Sizes are settled from the inside out: the view is fixed, the child shrinks around it, the
    // MDI area takes the child's size as its minimum and the main frame follows. In another order
    // the view could be cropped, and the pictures would not show all of it.
    view->setFixedSize(o.width, o.height);
    child->showNormal();
    child->adjustSize();
    child->move(0, 0);
    frame.GetMdiArea()->setMinimumSize(child->size());
    frame.SetPaneText(0, QString::fromLocal8Bit(o.file));
    frame.show();
    frame.adjustSize();
    // Gives up after 200 rounds, so the run goes on where the window is not exposed.
    if (QWindow* w = frame.windowHandle())
        for (int i = 0; i < 200 && !w->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ViewerSettle();
    view->SetStandardView(o.view);

    QxScene& scene = doc->GetScene();
    int nodes = 0;
    const QxNode* root = scene.GetFirstTopNode();
    // Counts the nodes below the root, leaving out those that are only geometry children of
    // another node.
    for (const QxNode* n = root->GetNextInTree(root); n; n = n->GetNextInTree(root))
        nodes += n->IsGeometryChild() ? 0 : 1;
    // Lets the events raised by the new view run before the scale and the screen points are read.
    ViewerSettle();
    std::printf("renderer: %s\n", view->IsOpenGL() ? "gl" : "software");
    if (view->IsOpenGL())
        std::printf("gl: %s\n", view->GetGLVersion().c_str());
    std::printf("nodes: %d\ntree: %d\nscale: %.4f\n", nodes, frame.GetSceneTree()->GetRowCount(),
                view->Camera().GetScale());
    // A model for which the view finds no screen point gets no line, so there can be fewer lines
    // here than models.
    ViewerEachModel(scene, [&](QxNode& n) {
        int x = 0, y = 0;
        if (view->FindScreenPoint(&n, x, y))
            std::printf("screen: %d %d %s\n", x, y, ViewerName(n).c_str());
    });

    if (o.select) {
        bool found = false;
        ViewerEachModel(scene, [&](QxNode& n) {
            // Names need not be unique: the first match in tree order wins. The walk cannot be
            // broken off, so found makes the later models pass by. What gets selected is
            // SelectTarget's answer, which need not be the model itself.
            if (!found && ViewerName(n) == o.select) {
                scene.SelectNode(scene.SelectTarget(&n), 0);
                found = true;
            }
        });
        if (!found) {
            std::fprintf(stderr, "qx_viewer: %s: no model named so\n", o.select);
            return 2;
        }
    }
    if (o.drag) {
        const std::string kind = o.drag;
        if (kind == "translate")
            view->SetManipulator(CQRenderView::kManipulateTranslate);
        else if (kind == "rotate")
            view->SetManipulator(CQRenderView::kManipulateRotate);
        else if (kind == "scale")
            view->SetManipulator(CQRenderView::kManipulateScale);
        else
            view->SetViewTool(kind == "orbit" ? CQRenderView::kToolOrbit : CQRenderView::kToolPan);
        ViewerDrag(view, o.drag0, o.drag1);
    }
    // Comes after the drag, so the node lines below show where the models stand once both are
    // done.
    if (o.undo)
        doc->OnEditUndo();
    ViewerSettle();
    ViewerEachModel(scene, [&](QxNode& n) {
        QxBBox b;
        n.GetPropertyBoundingBox(b, 0);
        std::printf("node: %.4f %.4f %.4f %.4f %.4f %.4f %s\n", double(b.minX), double(b.minY),
                    double(b.minZ), double(b.maxX), double(b.maxY), double(b.maxZ),
                    ViewerName(n).c_str());
    });
    // The event loop below may run for long, and a reader on a pipe would otherwise wait for
    // buffered lines until the end.
    std::fflush(stdout);

    // Asking for a picture makes this a batch run that ends here; without one the window stays
    // open for the user.
    if (o.viewShot || o.screenshot) {
        ViewerSettle();
        bool saved = true;
        // save stands left of the &&, so the second picture is still written when the first one
        // failed.
        if (o.viewShot)
            saved = view->grab().save(QString::fromLocal8Bit(o.viewShot)) && saved;
        if (o.screenshot) {
            // On a real display the window's pixels as the server shows them.
            QPixmap shot = QGuiApplication::platformName() == "xcb" && frame.screen()
                               ? frame.screen()->grabWindow(frame.winId())
                               : frame.grab();
            saved = shot.save(QString::fromLocal8Bit(o.screenshot)) && saved;
        }
        if (!saved) {
            std::fprintf(stderr, "qx_viewer: a picture could not be saved\n");
            return 2;
        }
        return 0;
    }
    const int code = qapp.exec();
    app.ExitInstance();
    return code;
}
