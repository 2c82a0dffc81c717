/*
 * Shows a scene through a camera in a widget and turns mouse, wheel and key input into camera
 * moves, picks, selection and handle drags. A scene change reaches the sink, which marks the draw
 * list stale; the list is rebuilt when `DrawList` is next called. Camera moves and overlay changes
 * only redraw, because the list does not depend on them. A mouse gesture is a small state machine:
 * the press chooses the drag, moves act on it once the pointer has left the click slop, and the
 * release finishes and clears it. The picture is drawn by an OpenGL or a software surface, with
 * the overlay stacked above it.
 */
#include "qw3dview/CQRenderView.h"

#include "QxViewDrawList.h"
#include "QxViewManipulator.h"
#include "QxViewSurface.h"

#include "qw3dview/QxViewCommands.h"

#include "qxscene/QxEvents.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxPickInfo.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUI.h"

#include "platform/Profile.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace {

// Handles: arms and rings this many pixels long around the selection's
// centre, grabbed within kQxHandleGrab pixels.
constexpr double kQxHandlePixels = 60;
constexpr double kQxHandleGrab = 6;
// One segment turns 7.5 degrees. On a ring seen face on with a radius of 60 pixels, the chord
// strays from the true circle by about 0.13 pixel, so drawing and grabbing can both use the
// polygon.
constexpr int kQxRingSegments = 48;
// A poly-line (one pixel wide) is picked within this many pixels.
constexpr double kQxLinePickPixels = 3;
// A press that moves less than this is a click.
constexpr double kQxClickSlop = 3;
// The axes drawn in the corner: their length and distance from the edges.
constexpr double kQxAxesLength = 24, kQxAxesMargin = 34;

// Holds every view between the end of its constructor and the start of its destructor, for
// `ResetAllViews`. There is no lock, so views must be made, reset and destroyed on one thread.
std::set<CQRenderView*>& QxLiveViews() {
    static std::set<CQRenderView*> views;
    return views;
}

// Projects the point onto the segment and clamps the foot to its ends. For the segment
// (0,0)-(10,0), the point (5,3) gives t = 0.5 and distance 3, while (14,3) gives t = 1.4, clamped
// to 1, and distance 5. A segment of no length, such as an arm seen end on, uses t = 0 and
// measures to its start instead of dividing by zero.
double QxSegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
    double t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// The two unit vectors spanning the plane square to tray axis `axis`.
void QxRingBasis(int axis, double a[3], double b[3]) {
    for (int k = 0; k < 3; ++k)
        a[k] = b[k] = 0;
    // The remainder wraps the axes round: axis 1 sets a[2] and b[0], so `a` is z and `b` is x. In
    // this order a, b and the axis form a right-handed set.
    a[(axis + 1) % 3] = 1;
    b[(axis + 2) % 3] = 1;
}

// The ring about tray axis `axis` through `c` (radius `len` mm) in pixels.
QPolygonF QxRingPixels(const CQViewCamera& camera, int axis, const double c[3], double len) {
    double a[3], b[3];
    QxRingBasis(axis, a, b);
    QPolygonF ring;
    // The end is included, which makes 49 points: the last one falls on the first and closes the
    // ring, since a polyline does not close itself.
    for (int i = 0; i <= kQxRingSegments; ++i) {
        const double t = 2 * M_PI * i / kQxRingSegments;
        double p[3], x, y, depth;
        for (int k = 0; k < 3; ++k)
            p[k] = c[k] + len * (std::cos(t) * a[k] + std::sin(t) * b[k]);
        camera.Project(p, x, y, depth);
        ring << QPointF(x, y);
    }
    return ring;
}

// Indexed by tray axis (0 = x, 1 = y, 2 = z), shared by the handles and the axes in the corner so
// that their colours agree.
const QColor kQxAxisColors[3] = {QColor(220, 40, 40), QColor(40, 170, 40), QColor(40, 80, 220)};

// The first "r,g,b" of a settings text as 0x00BBGGRR; false when it holds
// none.
bool QxViewParseColor(const std::string& text, uint32_t& color) {
    // Text after the third number is ignored, so "10,20,30;40,50,60" yields its first colour. On
    // failure `color` is left alone; callers put their default in it beforehand and may ignore the
    // result.
    int r = 0, g = 0, b = 0;
    if (std::sscanf(text.c_str(), "%d , %d , %d", &r, &g, &b) != 3)
        return false;
    // Red goes into the lowest byte: "255,128,0" becomes 0x000080FF. The masks keep a number above
    // 255 from spilling into its neighbour; 256 wraps to 0.
    color = uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
    return true;
}

// The built-in tint stays in force when the setting's text does not parse as a colour.
uint32_t QxViewSelectColorSetting() {
    const std::string path = QxUI::EvaluatePath("${QR_ROOT}\\SysDef\\QrDraw.dat");
    uint32_t color = QxRaster::kSelectionTint;
    QxViewParseColor(platform::profile::GetString(path, "Config", "SelectColor", ""), color);
    return color;
}

} // namespace

// What is drawn over the picture (handles, the rubber band, the axes): a
// transparent widget above the surface, so that an OpenGL surface and a
// grab of the view show it alike.
class CQViewOverlay : public QWidget {
public:
    // As a child of the view it is deleted by Qt along with it, so the plain pointer back is
    // enough. Mouse events pass through; otherwise the overlay, which covers the whole view, would
    // take them.
    explicit CQViewOverlay(CQRenderView* view) : QWidget(view), m_pView(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_pView->PaintOverlay(painter);
    }

private:
    CQRenderView* m_pView;
};

// Redraws the view on every change of its scene.
class CQViewSink : public QxEvents {
public:
    CQViewSink(QxScene* scene, CQRenderView* view) : QxEvents(scene, 1, 0), m_pView(view) {
        // After every sink that may refuse: the view shows what happened.
        SetPriority(-1000);
    }
    // Clearing `m_bFramed` makes the next resize frame the new document, even if the user had
    // moved the camera in the previous one.
    void OnOpenDocument() override { m_pView->m_bFramed = false, Changed(); }
    void OnCloseDocument() override { Changed(); }
    void OnSelectChanged() override { Changed(); }
    void OnNodeChangedMatrix(QxNode*) override { Changed(); }
    void OnNodeChangedParent(QxNode*) override { Changed(); }
    void OnNodeAdded(QxNode*) override { Changed(); }
    void OnNodeDelete(QxNode*) override { Changed(); }
    void OnNodeDeleteEnd() override { Changed(); }
    void OnNodeReplaced(QxNode*) override { Changed(); }
    void OnNodeShown(QxNode*) override { Changed(); }
    void OnNodeHidden(QxNode*) override { Changed(); }
    void OnNodeUserDataChanged(QxNode*, const char*, const char*) override { Changed(); }
    void OnUndoEnd(const char*) override { Changed(); }
    void OnRedoEnd(const char*) override { Changed(); }
    void OnSilentEnd() override { Changed(); }

private:
    // Invalidates instead of just redrawing, since any of these events may alter what the list
    // holds. A burst of events costs no rebuild by itself: each only marks the list stale and asks
    // for a redraw.
    void Changed() { m_pView->Invalidate(); }
    CQRenderView* m_pView;
};

CQRenderView::CQRenderView(QxScene* scene, Renderer renderer, QWidget* parent)
    : QWidget(parent), m_pScene(scene), m_pList(std::make_unique<CQViewDrawList>()),
      m_pManipulator(std::make_unique<CQViewManipulator>()) {
    // The software surface is the fallback in three cases: it was asked for, the probe failed, or
    // the OpenGL surface could not be made.
    if (renderer != kRendererSoftware && CanUseOpenGL(&m_sGLVersion))
        m_pSurface = CQViewSurface::MakeOpenGL(this);
    if (!m_pSurface) {
        // The probe may already have filled in a version; it must not be reported for a view that
        // draws in software.
        m_sGLVersion.clear();
        m_pSurface = CQViewSurface::MakeSoftware(this);
    }
    m_pSink = std::make_unique<CQViewSink>(scene, this);
    m_nSelectColor = QxViewSelectColorSetting();
    m_pList->SetSelectionColor(m_nSelectColor);
    ReadBackgroundSetting();
    m_pOverlay = new CQViewOverlay(this);
    // The surface and the overlay are siblings, so the stacking order decides which is seen. The
    // overlay has to stay on top.
    m_pOverlay->raise();
    // Without tracking, Qt sends moves only while a button is held, and the hover of the point
    // pick mode in `mouseMoveEvent` would get none.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(16, 16);
    QxLiveViews().insert(this);
}

CQRenderView::~CQRenderView() {
    // Taken out first, before the members are destroyed, so that `ResetAllViews` cannot reach a
    // view that is half gone.
    QxLiveViews().erase(this);
}

// Lets the view outlive its scene. An empty scene of its own takes the old one's place, so
// `m_pScene` stays a valid pointer and the other methods need no null test. A second call does
// nothing.
void CQRenderView::DetachScene() {
    if (m_pNoScene)
        return;
    // A running manipulation was begun on the old scene, so it has to end before that scene is let
    // go.
    if (m_pManipulator->IsActive())
        m_pManipulator->End();
    m_pSink.reset();
    m_pNoScene = std::make_unique<QxScene>();
    m_pScene = m_pNoScene.get();
    Invalidate();
}

bool CQRenderView::CanUseOpenGL(std::string* version) {
    return CQViewSurface::ProbeOpenGL(version);
}

bool CQRenderView::IsOpenGL() const {
    return m_pSurface->IsOpenGL();
}

void CQRenderView::resizeEvent(QResizeEvent*) {
    // The camera must know the new size before `FullView` fits the boxes to it.
    m_Camera.SetSize(width(), height());
    m_pSurface->Widget()->setGeometry(rect());
    m_pOverlay->setGeometry(rect());
    // Until the user moves the camera the framing follows the size: a view
    // laid out after it was framed (a new view of a layout) shows it all.
    if (!m_bFramed || m_bAutoFramed)
        FullView();
    Invalidate();
}

// For changes to what is drawn. When only the camera or the overlay changes, `Redraw` is enough
// and keeps the list.
void CQRenderView::Invalidate() {
    m_bListValid = false;
    Redraw();
}

void CQRenderView::Redraw() {
    m_pSurface->Redraw();
    m_pOverlay->update();
}

// Bits the view does not draw cannot alter its picture, so a mask that shares none with the draw
// mask is ignored.
void CQRenderView::ResetView(unsigned mask) {
    if (mask & m_nDrawMask)
        Invalidate();
}

void CQRenderView::ResetAllViews(unsigned mask) {
    for (CQRenderView* view : QxLiveViews())
        if (mask & view->m_nDrawMask) {
            // Read again before the redraw, so that a changed background setting shows up too.
            view->ReadBackgroundSetting();
            view->Invalidate();
        }
}

void CQRenderView::ReadBackgroundSetting() {
    // A colour given through `SetBackground` outranks the setting for the rest of the view's life.
    if (m_bOwnBackground)
        return;
    std::string text;
    uint32_t color = kDefaultBackground;
    if (QxUI::GetUserData("Config", "BackgroundColor", text))
        QxViewParseColor(text, color);
    // Both ends start with the first colour, so a setting of one colour gives the same value
    // twice. With "10,20,30;40,50,60" the part after the semicolon replaces the bottom; if that
    // part does not parse, the bottom keeps the first colour.
    m_nBackground = m_nBackgroundBottom = color;
    if (const std::size_t second = text.find(';'); second != std::string::npos)
        QxViewParseColor(text.substr(second + 1), m_nBackgroundBottom);
}

void CQRenderView::OnUpdate(CQRenderView*, long, void*) {
    ResetView();
}

// Rebuilds only when the list is stale or when the choice between boxes and full geometry has
// flipped since the last build. The reference is to the view's one list, whose contents change
// with the next rebuild, so callers should fetch it again rather than keep it.
const CQViewDrawList& CQRenderView::DrawList() {
    const bool boxes = m_bChanging && m_nChangingDisplay == kChangingBoxes;
    if (!m_bListValid || boxes != m_bListBoxes) {
        m_pList->Build(*m_pScene, m_nDrawMask, boxes, HasGrid());
        m_bListValid = true;
        m_bListBoxes = boxes;
    }
    return *m_pList;
}

void CQRenderView::KeepPlaced(const std::vector<CQViewDrawItem>& items) {
    m_pList->KeepPlaced(items);
}

// --- camera -----------------------------------------------------------------

bool CQRenderView::SetStandardView(const char* name) {
    if (!m_Camera.SetStandardView(name))
        return false;
    m_sStandardView = name;
    FullView();
    return true;
}

void CQRenderView::SetPerspective(bool perspective) {
    // The scale means pixels a millimetre in a parallel view and a view tangent in a perspective
    // one, so the old placement cannot be carried over and the view is fitted anew.
    m_Camera.SetPerspective(perspective);
    FullView();
}

void CQRenderView::FullView() {
    // Marks the framing as automatic, so later resizes repeat it until the camera is moved by hand
    // or by one of the narrower zooms.
    const CQViewDrawList& list = DrawList();
    m_Camera.Fit(list.FitBoxes());
    m_bFramed = true;
    m_bAutoFramed = true;
    Redraw();
}

void CQRenderView::ZoomObject() {
    // The flag is cleared before the test because `FullView` sets it again: with nothing selected
    // the view goes on following its size, while a fit to the selection is left alone by a resize.
    m_bAutoFramed = false;
    QxBBox box;
    if (!SelectionBox(box))
        return FullView();
    m_Camera.Fit(box);
    Redraw();
}

void CQRenderView::ZoomWorkArea() {
    m_bAutoFramed = false;
    const QxBBox& area = m_pScene->GetWorkArea();
    if (area.IsEmpty())
        return FullView();
    m_Camera.Fit(area);
    Redraw();
}

bool CQRenderView::OnViewCommand(int command) {
    // The standard views are recognised by having a name; only commands without one reach the
    // switch. False tells the caller that the command is not one of the view's.
    if (const char* name = qxview::ViewName(command))
        return SetStandardView(name);
    switch (command) {
    case qxview::kZoomTray:
        FullView();
        return true;
    case qxview::kZoomWorkArea:
        ZoomWorkArea();
        return true;
    case qxview::kZoomObject:
        ZoomObject();
        return true;
    case qxview::kZoomRectangle:
        // The same command switches the tool off again. After a drag the release puts it back to
        // selecting.
        m_nTool = m_nTool == kToolZoomRect ? kToolSelect : kToolZoomRect;
        return true;
    case qxview::kManipulateTranslate:
        SetManipulator(kManipulateTranslate);
        return true;
    case qxview::kManipulateRotate:
        SetManipulator(kManipulateRotate);
        return true;
    case qxview::kManipulateScale:
        SetManipulator(kManipulateScale);
        return true;
    case qxview::kManipulateOff:
        OnManipulateOff();
        return true;
    case qxview::kViewPerspective:
        SetPerspective(!m_Camera.IsPerspective());
        return true;
    default:
        return false;
    }
}

bool CQRenderView::IsCommandChecked(int command) const {
    switch (command) {
    case qxview::kZoomRectangle:
        return m_nTool == kToolZoomRect;
    case qxview::kManipulateTranslate:
        return m_nManipulator == kManipulateTranslate;
    case qxview::kManipulateRotate:
        return m_nManipulator == kManipulateRotate;
    case qxview::kManipulateScale:
        return m_nManipulator == kManipulateScale;
    case qxview::kViewPerspective:
        return m_Camera.IsPerspective();
    default:
        return false;
    }
}

// --- what is drawn ------------------------------------------------------------

void CQRenderView::SetDrawMask(unsigned mask) {
    m_nDrawMask = mask;
    Invalidate();
}

void CQRenderView::SetBackground(uint32_t color) {
    // Also turns off the decorations, so the axes in the corner are no longer painted.
    m_nBackground = m_nBackgroundBottom = color;
    m_bOwnBackground = true;
    m_bDecorations = false;
    Invalidate();
}

void CQRenderView::SetGrid(bool on) {
    m_bGrid = on;
    Invalidate();
}

void CQRenderView::SetChangingDisplay(int mode) {
    // Nothing is redrawn here; `DrawList` compares the mode with the one it last built for and
    // picks up the change at its next call.
    m_nChangingDisplay = mode;
}

void CQRenderView::SetChanging(bool changing) {
    // The drag handlers call this on every move, so a repeated state must cost nothing. Below,
    // only the boxes display invalidates, since it alone swaps the list's contents during a
    // change.
    if (m_bChanging == changing)
        return;
    m_bChanging = changing;
    if (m_nChangingDisplay == kChangingBoxes)
        Invalidate();
}

void CQRenderView::SetManipulator(Manipulator mode) {
    // An unchanged mode emits no signal, so a slot that sets the same mode back does not start a
    // loop.
    if (mode == m_nManipulator)
        return;
    m_nManipulator = mode;
    Redraw();
    emit ManipulationModeChanged(int(mode));
}

// --- picking --------------------------------------------------------------------

bool CQRenderView::PickAt(double x, double y, QxPickInfo& out) const {
    float origin[3], direction[3];
    m_Camera.Ray(x, y, origin, direction);
    // The reach of a pixel at the line: fixed in an orthographic view, in
    // proportion to the distance in a perspective.
    const double mmPerPixel = 1 / m_Camera.GetScale();
    const bool perspective = m_Camera.IsPerspective();
    // One of the two tolerances is zero, depending on the projection. At 2 pixels a millimetre a
    // parallel view passes a fixed 3 * 0.5 = 1.5 mm. A hit counts only when it names a node.
    return m_pScene->ViewPick(origin, direction, out,
                              perspective ? 0 : kQxLinePickPixels * mmPerPixel,
                              perspective ? kQxLinePickPixels * mmPerPixel : 0) &&
           out.node;
}

// Finds a pixel at which a pick really hits the node or one of its descendants, trying the middle
// of its box first. When it returns false, `x` and `y` are untouched.
bool CQRenderView::FindScreenPoint(const QxNode* node, int& x, int& y) const {
    QxBBox box;
    if (!node || node->GetPropertyBoundingBox(box, 0) != 0)
        return false;
    const double centre[3] = {(box.minX + box.maxX) / 2.0, (box.minY + box.maxY) / 2.0,
                              (box.minZ + box.maxZ) / 2.0};
    double cx, cy, depth;
    m_Camera.Project(centre, cx, cy, depth);
    // Whole pixels outwards from the centre's pixel, ring by ring.
    const int x0 = int(std::floor(cx)), y0 = int(std::floor(cy));
    // From a centre inside the view, this many rings cover every pixel of it. Each pixel costs a
    // pick, so a node wholly hidden in a 640 x 400 view takes 256,000 of them before the answer is
    // false.
    const int reach = std::max(m_Camera.GetWidth(), m_Camera.GetHeight());
    for (int r = 0; r < reach; ++r)
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                // Keeps just the border of the square; its inside was tried with the smaller
                // values of r.
                if (std::max(std::abs(dx), std::abs(dy)) != r)
                    continue;
                const int px = x0 + dx, py = y0 + dy;
                if (px < 0 || py < 0 || px >= m_Camera.GetWidth() || py >= m_Camera.GetHeight())
                    continue;
                QxPickInfo pick;
                if (!PickAt(px, py, pick))
                    continue;
                const QxNode* hit =
                    pick.node->IsGeometryChild() ? pick.node->GetParentNode() : pick.node;
                // Climbs through the parents, so a hit on a part counts for the group that
                // contains it.
                for (; hit; hit = hit->GetParentNode())
                    if (hit == node) {
                        x = px, y = py;
                        return true;
                    }
            }
    return false;
}

QImage CQRenderView::GrabPicture() {
    return m_pSurface->Grab();
}

// --- selection and handles --------------------------------------------------------

bool CQRenderView::SelectionBox(QxBBox& box) const {
    // Nodes that report no bounding box are passed over. A selection made up only of such nodes
    // therefore counts as none.
    bool any = false;
    for (QxNode* n = m_pScene->GetFirstSelectedNode(); n; n = m_pScene->GetNextSelectedNode(n)) {
        QxBBox b;
        if (n->GetPropertyBoundingBox(b, 0) == 0)
            CQViewDrawList::Unite(box, any, b);
    }
    return any;
}

bool CQRenderView::SelectionCentre(double centre[3]) const {
    // On false `centre` is left as it was; the mouse press then fills the orbit pivot from the
    // camera instead.
    QxBBox box;
    if (!SelectionBox(box))
        return false;
    centre[0] = (box.minX + box.maxX) / 2.0;
    centre[1] = (box.minY + box.maxY) / 2.0;
    centre[2] = (box.minZ + box.maxZ) / 2.0;
    return true;
}

double CQRenderView::HandleLengthMm(const double centre[3]) const {
    // Measured at the centre's depth, so the handles keep their size on the screen whatever the
    // zoom. At 2 pixels a millimetre in a parallel view, 60 pixels are 30 mm.
    double x, y, depth;
    m_Camera.Project(centre, x, y, depth);
    return kQxHandlePixels * m_Camera.MmPerPixel(depth);
}

// Returns the tray axis (0 to 2) of the handle nearest the pixel, or -1 when none is within reach,
// no manipulator is on or the selection has no box. It uses the same length and projection as
// `PaintOverlay`, so what is grabbed is what is drawn.
int CQRenderView::HandleAt(double x, double y) const {
    double c[3];
    if (m_nManipulator == kManipulateOff || !SelectionCentre(c))
        return -1;
    const double len = HandleLengthMm(c);
    double cx, cy, depth;
    m_Camera.Project(c, cx, cy, depth);
    int best = -1;
    double bestDistance = kQxHandleGrab;
    // Rings facing the eye first: an edge-on ring is a line through the
    // centre that would take the grip from the ring seen whole.
    int order[3] = {0, 1, 2};
    // Looking along (0, 0, -1) the order becomes 2, 0, 1. The comparisons below are strict, so at
    // equal distance the axis tried first keeps the grip.
    const double* f = m_Camera.GetCamera().Forward();
    std::stable_sort(order, order + 3,
                     [f](int p, int q) { return std::fabs(f[p]) > std::fabs(f[q]); });
    for (int axis : order) {
        if (m_nManipulator == kManipulateRotate) {
            const QPolygonF ring = QxRingPixels(m_Camera, axis, c, len);
            for (int i = 1; i < ring.size(); ++i) {
                const double d = QxSegmentDistance(x, y, ring[i - 1].x(), ring[i - 1].y(),
                                                   ring[i].x(), ring[i].y());
                if (d < bestDistance)
                    bestDistance = d, best = axis;
            }
            continue;
        }
        double tip[3] = {c[0], c[1], c[2]}, tx, ty, td;
        tip[axis] += len;
        m_Camera.Project(tip, tx, ty, td);
        // The arm's outer part: its inner end is the selection itself.
        const double d = QxSegmentDistance(x, y, cx + (tx - cx) / 3, cy + (ty - cy) / 3, tx, ty);
        if (d < bestDistance)
            bestDistance = d, best = axis;
    }
    return best;
}

void CQRenderView::PaintOverlay(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_bDecorations)
        PaintAxes(painter);
    // The last position moves only once the slop is passed, so a press that stays a click has a
    // rectangle of no size.
    if (m_nDrag == kDragRubber || m_nDrag == kDragZoomRect) {
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(m_fPressX, m_fPressY), QPointF(m_fLastX, m_fLastY)));
    }
    double c[3];
    if (m_nManipulator == kManipulateOff || !SelectionCentre(c))
        return;
    const double len = HandleLengthMm(c);
    double cx, cy, depth;
    m_Camera.Project(c, cx, cy, depth);
    for (int axis = 0; axis < 3; ++axis) {
        painter.setPen(QPen(kQxAxisColors[axis], 2));
        if (m_nManipulator == kManipulateRotate) {
            painter.drawPolyline(QxRingPixels(m_Camera, axis, c, len));
            continue;
        }
        double tip[3] = {c[0], c[1], c[2]}, tx, ty, td;
        tip[axis] += len;
        m_Camera.Project(tip, tx, ty, td);
        painter.drawLine(QPointF(cx, cy), QPointF(tx, ty));
        painter.setBrush(kQxAxisColors[axis]);
        const double knob = m_nManipulator == kManipulateScale ? 4 : 3;
        painter.drawRect(QRectF(tx - knob, ty - knob, 2 * knob, 2 * knob));
    }
}

// The tray's axes as the camera turns them, in the lower left corner.
void CQRenderView::PaintAxes(QPainter& painter) const {
    const QxCamera& cam = m_Camera.GetCamera();
    const QPointF origin(kQxAxesMargin, height() - kQxAxesMargin);
    const char* const names[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        // Uses only the camera's directions, so zoom and perspective do not affect it. Up is
        // negated because pixel rows count downwards: an axis with right 0.6 and up 0.8 ends 14.4
        // pixels to the right and 19.2 above the origin. One pointing along the view shrinks to a
        // point.
        const QPointF tip =
            origin + QPointF(kQxAxesLength * cam.Right()[axis], -kQxAxesLength * cam.Up()[axis]);
        painter.setPen(QPen(kQxAxisColors[axis], 2));
        painter.drawLine(origin, tip);
        painter.drawText(tip + QPointF(2, -2), QString::fromLatin1(names[axis]));
    }
}

// --- the mouse ---------------------------------------------------------------------

void CQRenderView::mousePressEvent(QMouseEvent* event) {
    const double x = event->position().x(), y = event->position().y();
    m_fPressX = m_fLastX = x;
    m_fPressY = m_fLastY = y;
    m_bMoved = false;
    // The middle and right buttons are handled before the pick mode and the tools, so the view can
    // be panned and turned during either.
    if (event->button() == Qt::MiddleButton) {
        m_nDrag = kDragPan;
        return;
    }
    if (event->button() == Qt::RightButton) {
        m_nDrag = kDragOrbit;
        // The pivot is fixed at the press and kept for the whole drag: the selection's centre, or
        // the camera's own pivot when nothing is selected.
        if (!SelectionCentre(m_OrbitPivot))
            std::copy(m_Camera.GetPivot(), m_Camera.GetPivot() + 3, m_OrbitPivot);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_pScene->GetPickMode() == QxScene::kPickPoint) {
        // Planes are picked one after another (each click a pick) until the
        // mode is switched off or ended with Escape.
        float origin[3], direction[3];
        m_Camera.Ray(x, y, origin, direction);
        m_pScene->PickModeClick(origin, direction);
        return;
    }
    if (m_nTool == kToolOrbit || m_nTool == kToolPan || m_nTool == kToolZoomRect) {
        m_nDrag = m_nTool == kToolOrbit ? kDragOrbit
                  : m_nTool == kToolPan ? kDragPan
                                        : kDragZoomRect;
        if (m_nDrag == kDragOrbit && !SelectionCentre(m_OrbitPivot))
            std::copy(m_Camera.GetPivot(), m_Camera.GetPivot() + 3, m_OrbitPivot);
        return;
    }
    const bool add = event->modifiers() & Qt::ControlModifier;
    // The scene's sinks hear what was picked (slot 6) before the press goes
    // on: a sink may choose the manipulator by the place picked.
    QxPickInfo pick;
    const bool picked = PickAt(x, y, pick);
    if (picked)
        m_pScene->Notify([&pick](QxEvents& e) { e.OnPickedChanged(pick); });
    if (m_nManipulator != kManipulateOff) {
        // The selection under the pointer is dragged freely; a handle takes
        // the drag where it stands out of the selection's picture.
        QxNode* target = picked ? m_pScene->SelectTarget(pick.node) : nullptr;
        // An already selected node under the pointer gives -1, a free drag. Elsewhere a handle is
        // looked for, and if one is found it wins over an unselected node behind it.
        const int axis = target && m_pScene->IsSelectedNode(target) ? -1 : HandleAt(x, y);
        if (axis >= 0)
            target = nullptr;
        // An unselected node is selected and dragged in the same gesture. With Ctrl it is left as
        // it is, so the press falls through to the rubber band and the release toggles it as a
        // click.
        if (target && !add && !m_pScene->IsSelectedNode(target))
            m_pScene->SelectNode(target, 0);
        double centre[3];
        // If the manipulator declines to begin, the press also ends up as a rubber band or click.
        if ((axis >= 0 || (target && m_pScene->IsSelectedNode(target))) &&
            SelectionCentre(centre) &&
            m_pManipulator->Begin(*m_pScene, m_Camera, int(m_nManipulator), axis, centre, x, y)) {
            m_nDrag = kDragManipulate;
            SetChanging(true);
            return;
        }
    }
    m_nDrag = kDragRubber; // a click when it does not move
}

void CQRenderView::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x(), y = event->position().y();
    if (m_nDrag == kDragNone) {
        if (m_pScene->GetPickMode() == QxScene::kPickPoint) {
            float origin[3], direction[3];
            m_Camera.Ray(x, y, origin, direction);
            m_pScene->PickModeMove(origin, direction);
        }
        return;
    }
    const double dx = x - m_fLastX, dy = y - m_fLastY;
    const bool wasMoved = m_bMoved;
    // Once set, the flag stays for the whole gesture, so coming back to the start does not turn a
    // drag into a click. An offset of (2, 2) is 2.8 pixels and still a click; (3, 0) is a drag.
    if (std::hypot(x - m_fPressX, y - m_fPressY) >= kQxClickSlop)
        m_bMoved = true;
    if (!m_bMoved)
        return;
    // Not updated while within the slop, so the first real step includes the distance covered
    // until then and the picture does not lag behind the pointer.
    m_fLastX = x, m_fLastY = y;
    switch (m_nDrag) {
    case kDragManipulate:
        m_pManipulator->Move(x, y);
        break;
    case kDragRubber:
        // Sent on the first move past the slop only, so a plain click raises no rubber events.
        if (!wasMoved)
            m_pScene->Notify([](QxEvents& e) { e.OnRubberStart(); });
        m_pScene->Notify([](QxEvents& e) { e.OnRubberMove(); });
        Redraw();
        break;
    case kDragOrbit:
        // Set on the move and not at the press, so a right click for the context menu does not
        // switch the display to boxes.
        SetChanging(true);
        m_bAutoFramed = false;
        m_Camera.Orbit(dx, dy, m_OrbitPivot);
        Redraw();
        break;
    case kDragPan:
        SetChanging(true);
        m_bAutoFramed = false;
        m_Camera.Pan(dx, dy);
        Redraw();
        break;
    case kDragZoomRect:
        Redraw();
        break;
    default:
        break;
    }
}

void CQRenderView::mouseReleaseEvent(QMouseEvent* event) {
    const double x = event->position().x(), y = event->position().y();
    // The drag is cleared before the work below, so that a slot or sink called from it, such as
    // one opening a menu, finds the view idle.
    const Drag drag = m_nDrag;
    m_nDrag = kDragNone;
    const bool add = event->modifiers() & Qt::ControlModifier;
    switch (drag) {
    case kDragManipulate:
        // Brings the manipulation to the exact place of the release. A press that never moved must
        // not shift anything, but it still has to be ended.
        if (m_bMoved)
            m_pManipulator->Move(x, y);
        m_pManipulator->End();
        break;
    case kDragRubber:
        if (m_bMoved)
            EndRubber(add);
        else
            Click(x, y, add);
        break;
    case kDragOrbit:
        // The button is tested because the orbit tool also uses this drag with the left button,
        // which asks for no menu. Over empty ground the node passed is null.
        if (!m_bMoved && event->button() == Qt::RightButton) {
            QxPickInfo pick;
            QxNode* node = PickAt(x, y, pick) ? m_pScene->SelectTarget(pick.node) : nullptr;
            emit ContextMenuRequested(node, event->globalPosition().toPoint());
        }
        break;
    case kDragZoomRect:
        if (m_bMoved) {
            m_bAutoFramed = false;
            m_Camera.ZoomToRect(m_fPressX, m_fPressY, x, y);
        }
        // The tool serves for one drag; even a click without a rectangle uses it up, leaving the
        // camera as it was.
        m_nTool = kToolSelect;
        break;
    default:
        break;
    }
    // If boxes were shown during the drag, this brings the full geometry back.
    SetChanging(false);
    Redraw();
}

void CQRenderView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_pScene->GetPickMode() != 0) {
        // A ray of no direction hits nothing: the end tells no pick.
        const float none[3] = {0, 0, 0};
        m_pScene->PickModeEnd(none, none);
        return;
    }
    // The base class leaves the key unaccepted, so it can travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void CQRenderView::wheelEvent(QWheelEvent* event) {
    // A notch (120) zooms by a fifth.
    const double notches = event->angleDelta().y() / 120.0;
    m_bAutoFramed = false;
    // The power makes steps multiply: two notches give 1.44, and one forward and one back cancel
    // out. Half a notch from a fine wheel gives about 1.095.
    m_Camera.Zoom(std::pow(1.2, notches), event->position().x(), event->position().y());
    Redraw();
}

void CQRenderView::Click(double x, double y, bool add) {
    QxPickInfo pick;
    QxNode* target = PickAt(x, y, pick) ? m_pScene->SelectTarget(pick.node) : nullptr;
    if (!target) {
        // With Ctrl held, a miss keeps the selection, so one bad click does not lose what was
        // gathered.
        if (!add)
            m_pScene->UnselectAllNodes();
        return;
    }
    if (!add)
        m_pScene->SelectNode(target, 0);
    else if (m_pScene->IsSelectedNode(target))
        m_pScene->UnselectNode(target);
    else
        m_pScene->SelectNode(target, 1);
}

void CQRenderView::EndRubber(bool add) {
    // The drag may run in any direction, so the corners are sorted before the comparisons below.
    const double x0 = std::min(m_fPressX, m_fLastX), x1 = std::max(m_fPressX, m_fLastX);
    const double y0 = std::min(m_fPressY, m_fLastY), y1 = std::max(m_fPressY, m_fLastY);
    if (!add)
        m_pScene->UnselectAllNodes();
    const QxNode* root = m_pScene->GetFirstTopNode();
    // Looks only at the direct children of the first top node. Helpers, hidden nodes and nodes
    // without a box are left out.
    for (QxNode* node = root ? root->GetFirstChild() : nullptr; node; node = node->GetNextNode()) {
        QxBBox box;
        if ((node->GetLockMode() & QxNode::kLockHelper) || !node->IsShown() ||
            node->GetPropertyBoundingBox(box, 0) != 0)
            continue;
        bool inside = true;
        // The bits of `i` choose the corner: 5 is maxX, minY, maxZ. All eight must project into
        // the rectangle, so a node that is merely touched is not selected.
        for (int i = 0; i < 8 && inside; ++i) {
            const double p[3] = {(i & 1) ? box.maxX : box.minX, (i & 2) ? box.maxY : box.minY,
                                 (i & 4) ? box.maxZ : box.minZ};
            double px, py, depth;
            m_Camera.Project(p, px, py, depth);
            inside = px >= x0 && px <= x1 && py >= y0 && py <= y1;
        }
        if (inside)
            m_pScene->SelectNode(m_pScene->SelectTarget(node), 1);
    }
    // Sent after the selection is complete, so a sink that reads it here sees the final result.
    m_pScene->Notify([](QxEvents& e) { e.OnRubberEnd(); });
}
