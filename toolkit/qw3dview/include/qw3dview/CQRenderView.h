#pragma once
// The toolkit's 3D view of one scene: an OpenGL 3.3 picture when such a
// context can be made, else the software renderer's picture (Qt's offscreen
// platform has no OpenGL). Both draw the same list of the scene's meshes
// with the same camera, so their pictures agree.
//
// The mouse: a left click picks through the scene's ray cast and selects (Ctrl
// adds or takes away); a left drag from empty space draws a rubber band that
// selects the models inside it; with a manipulator on, a drag on the
// selection moves, turns or scales it (on a handle: along or about that
// axis), each step asked of the scene's sinks, the whole drag one undo step.
// The wheel zooms at the pointer, the middle button pans, the right button
// orbits (a click without moving asks for the context menu). In the scene's
// point pick mode the pointer's ray goes to the scene instead.
// Thread rule: main thread.
#include "qw3dview/Qw3dViewExport.h"
#include "qw3dview/QxViewCamera.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QxNode;
class QxScene;
struct QxPickInfo;
class CQViewDrawList;
struct CQViewDrawItem;
class CQViewManipulator;
class CQViewSurface;
class CQViewSink;

class QW3DVIEW_API CQRenderView : public QWidget {
    Q_OBJECT
public:
    enum Renderer { kRendererAuto, kRendererOpenGL, kRendererSoftware };
    enum Manipulator { kManipulateOff, kManipulateTranslate, kManipulateRotate, kManipulateScale };
    // What a left drag from empty space does.
    enum ViewTool { kToolSelect, kToolOrbit, kToolPan, kToolZoomRect };
    // "Display while changing view": everything, or each item as its box.
    enum ChangingDisplay { kChangingAll = 0, kChangingBoxes = 1 };

    // An OpenGL view when `renderer` allows and a 3.3 core context can be
    // made; else the software view (also for kRendererOpenGL: IsOpenGL says).
    explicit CQRenderView(QxScene* scene, Renderer renderer = kRendererAuto,
                          QWidget* parent = nullptr);
    ~CQRenderView() override;

    // Whether an OpenGL 3.3 core context can be made here, and its version.
    static bool CanUseOpenGL(std::string* version = nullptr);
    bool IsOpenGL() const;
    const std::string& GetGLVersion() const { return m_sGLVersion; }
    QxScene* GetScene() const { return m_pScene; }
    // Lets go of the scene before it goes (its document closed while the view
    // waits for its deferred delete): from then on it shows an empty scene.
    void DetachScene();

    // --- camera ---
    CQViewCamera& Camera() { return m_Camera; }
    const CQViewCamera& Camera() const { return m_Camera; }
    // A standard view by name (QxViewCommands.h), framed on everything.
    bool SetStandardView(const char* name);
    // The name of the standard view set last ("" before one).
    const std::string& GetStandardView() const { return m_sStandardView; }
    void SetPerspective(bool perspective);
    // Every model; the framing follows the view's size until the user
    // zooms, pans or orbits.
    void FullView();
    void ZoomObject();   // the selection, else every model
    void ZoomWorkArea(); // the scene's work area, else every model
    // Zooms, views and manipulators by command id; false for another id.
    // A program's view may give a command more steps.
    virtual bool OnViewCommand(int command);
    // Whether a command is checked (the manipulator and tool on).
    bool IsCommandChecked(int command) const;

    // --- what is drawn ---
    // A node is drawn when its draw mask shares a bit with the view's.
    void SetDrawMask(unsigned mask);
    unsigned GetDrawMask() const { return m_nDrawMask; }
    // A plain background colour (0x00BBGGRR) without decorations, kept
    // whatever the settings say.
    void SetBackground(uint32_t color);
    uint32_t GetBackground() const { return m_nBackground; }
    // The background's colour in the last row; the first row has
    // GetBackground's, the rows between run from one to the other.
    uint32_t GetBackgroundBottom() const { return m_nBackgroundBottom; }
    // The views' display settings: the background runs from the first
    // colour of the toolkit's user data [Config] "BackgroundColor"
    // ("r,g,b;r,g,b") at the top to the second at the bottom (plain in the
    // first without a second),
    // read when a view is made and again by ResetAllViews; the selection
    // colour is "${QR_ROOT}\SysDef\QrDraw.dat" [Config] "SelectColor"
    // ("r,g,b"), read when a view is made. Without them the defaults.
    static constexpr uint32_t kDefaultBackground = 0x00F0E8E0;
    uint32_t GetSelectColor() const { return m_nSelectColor; }
    bool HasDecorations() const { return m_bDecorations; }
    // A floor grid (10 mm) over the scene's work area, else under the
    // models, while the view has its decorations.
    void SetGrid(bool on);
    bool HasGrid() const { return m_bGrid && m_bDecorations; }
    void SetChangingDisplay(int mode);
    // Redraws when the view's mask shares a bit with `mask`.
    void ResetView(unsigned mask = ~0u);
    // Every live view whose mask shares a bit with `mask` takes the
    // background setting again and redraws.
    static void ResetAllViews(unsigned mask);
    // A document's update of its views (`sender` the view that caused it,
    // or null; `hint` and `object` the document's): redraws. A program's
    // view answers its document's hints.
    virtual void OnUpdate(CQRenderView* sender, long hint, void* object);
    // True while a program's view keeps the picture it shows (its program is
    // changing the scene): the view draws nothing new until it is false and
    // the view is redrawn. A view that never drew draws all the same.
    virtual bool IsDrawHeld() const { return false; }

    // --- manipulation ---
    void SetManipulator(Manipulator mode);
    Manipulator GetManipulator() const { return m_nManipulator; }
    void OnManipulateOff() { SetManipulator(kManipulateOff); }
    void SetViewTool(ViewTool tool) { m_nTool = tool; }
    ViewTool GetViewTool() const { return m_nTool; }

    // --- picking ---
    // The scene's pick of the ray through a pixel position (of what the view
    // draws: helper drawings the scene does not scan are passed through);
    // poly-lines within a few pixels of it are picked too.
    bool PickAt(double x, double y, QxPickInfo& out) const;
    // A whole pixel where the pick answers `node` (its model), near its
    // centre; false when no pixel of the view does.
    bool FindScreenPoint(const QxNode* node, int& x, int& y) const;

    // The scene's picture as drawn (no handles, no rubber band).
    QImage GrabPicture();

    // For the surfaces: the list to draw (built when the scene changed), the
    // meshes a surface placed given back to it for the next picture, and
    // what is drawn over the picture.
    const CQViewDrawList& DrawList();
    void KeepPlaced(const std::vector<CQViewDrawItem>& items);
    void PaintOverlay(QPainter& painter);
    bool IsChanging() const { return m_bChanging; }

signals:
    // The manipulator changed (a document's manipulation-mode hook).
    void ManipulationModeChanged(int mode);
    // A right click on `node` (null: empty space) at a global position.
    void ContextMenuRequested(QxNode* node, const QPoint& globalPos);
    void Redrawn();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Escape ends the scene's pick mode without a pick.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

protected:
    // The scene or the camera changed: the list is built again and drawn.
    void Invalidate();

private:
    friend class CQViewSink;
    enum Drag { kDragNone, kDragManipulate, kDragRubber, kDragOrbit, kDragPan, kDragZoomRect };

    void Redraw();
    void ReadBackgroundSetting();
    void Click(double x, double y, bool add);
    void EndRubber(bool add);
    bool SelectionBox(QxBBox& box) const;
    bool SelectionCentre(double centre[3]) const;
    // The handle axis (0 x, 1 y, 2 z) under a pixel, -1 for none.
    int HandleAt(double x, double y) const;
    double HandleLengthMm(const double centre[3]) const;
    void SetChanging(bool changing);
    void PaintAxes(QPainter& painter) const;

    QxScene* m_pScene;
    std::unique_ptr<QxScene> m_pNoScene; // after DetachScene
    CQViewCamera m_Camera;
    std::unique_ptr<CQViewSurface> m_pSurface;
    std::unique_ptr<CQViewDrawList> m_pList;
    std::unique_ptr<CQViewManipulator> m_pManipulator;
    std::unique_ptr<CQViewSink> m_pSink;
    QWidget* m_pOverlay = nullptr;
    std::string m_sGLVersion;
    bool m_bListValid = false, m_bListBoxes = false;
    bool m_bFramed = false;
    bool m_bAutoFramed = true; // no zoom, pan or orbit of the user's yet
    unsigned m_nDrawMask = ~0u;
    uint32_t m_nBackground = kDefaultBackground, m_nBackgroundBottom = kDefaultBackground;
    uint32_t m_nSelectColor;
    bool m_bOwnBackground = false; // SetBackground's, not the settings'
    std::string m_sStandardView;
    bool m_bDecorations = true;
    bool m_bGrid = false;
    int m_nChangingDisplay = kChangingAll;
    bool m_bChanging = false;
    Manipulator m_nManipulator = kManipulateOff;
    ViewTool m_nTool = kToolSelect;
    Drag m_nDrag = kDragNone;
    double m_fPressX = 0, m_fPressY = 0, m_fLastX = 0, m_fLastY = 0;
    bool m_bMoved = false;
    double m_OrbitPivot[3] = {0, 0, 0};
};
