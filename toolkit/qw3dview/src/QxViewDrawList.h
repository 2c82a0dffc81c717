#pragma once
// What a 3D view draws of its scene: each shown mesh and poly-line whose node
// shares a bit of its draw mask with the view's, placed in the tray, in its
// model's colour (the selection tinted), and the boxes the full view frames. Both the
// OpenGL and the software view draw from this one list, so they show the
// same nodes.
// Thread rule: the view's (main) thread.
#include "_QxScene/QxBBox.h"
#include "_QxScene/QxMatrix.h"
#include "qxraster/QxRaster.h"
#include "qxscene/QxPlane.h"

#include <cstdint>
#include <memory>
#include <vector>

class QxCamera;
class QxNode;
class QxPolygonList;
class QxScene;

struct CQViewDrawItem {
    const QxNode* owner = nullptr;                  // the model (or free polygon list) shown
    std::shared_ptr<const QxPolygonList> mesh;      // null for a poly-line
    std::shared_ptr<const std::vector<float>> line; // a poly-line's points
    QxMatrix toTray;                                // the mesh's vertices to tray mm
    uint32_t color = 0;                             // 0x00BBGGRR, the selection tint applied
    bool bSelected = false;
    QxBBox trayBox; // of the mesh as placed
    // The back-face plane of the item's node or of an ancestor, in the
    // tray's frame: seen from behind it, the item is not drawn.
    bool bBackFacePlane = false;
    double backFacePlane[4] = {0, 0, 0, 0};
    // The mesh's vertices as placed (its triangles index them), or a
    // poly-line's points, three floats each: a poly-line's filled by Build, a
    // mesh's by Place for the software view. Shared: a picture drawn beside
    // the window's thread keeps what it began with while the list is built
    // again.
    std::shared_ptr<const std::vector<float>> placed;
};

class CQViewDrawList {
public:
    // `boxesOnly` draws each item as its tray box (the quick form while the
    // view changes). Helper drawings the scene does not scan are left out;
    // with the scene's box flag each shown model's tray box is drawn as its
    // twelve edges; `grid` lays a floor grid under the models.
    // Meshes placed before keep their vertices while their mesh and
    // placement stay.
    void Build(const QxScene& scene, unsigned viewMask, bool boxesOnly, bool grid = false);

    // Places the meshes of `items` (copies of a list's) that are not placed
    // yet: on any thread, as the items share only what no one changes.
    static void Place(std::vector<CQViewDrawItem>& items);
    // The list's meshes not placed yet take the vertices `items` (copies of
    // its own) were placed with, for the same mesh and placement.
    void KeepPlaced(const std::vector<CQViewDrawItem>& items);

    // The floor grid's spacing (mm) and colour.
    static constexpr float kGridStep = 10;
    static constexpr uint32_t kGridColor = 0x00B4ACA8;
    // The colour of the models' box edges.
    static constexpr uint32_t kBoxColor = 0x00505050;
    // What the selection is tinted with (0x00BBGGRR); the next Build uses it.
    void SetSelectionColor(uint32_t color) { m_nSelectColor = color; }

    const std::vector<CQViewDrawItem>& Items() const { return m_Items; }
    const std::vector<QxPlane>& ClipPlanes() const { return m_ClipPlanes; }
    // Models and free polygon lists, shown or not: what a full view frames.
    const std::vector<QxBBox>& FitBoxes() const { return m_FitBoxes; }
    // The drawn items' box (depth range of the OpenGL view).
    const QxBBox& DrawnBox() const { return m_DrawnBox; }
    bool HasDrawn() const { return m_bDrawn; }

    // Whether `camera` sees `item` from behind its back-face plane (the eye
    // on the side the plane's normal points away from; a parallel view
    // looking along the normal).
    static bool IsSeenFromBehind(const CQViewDrawItem& item, const QxCamera& camera);

    // The union of boxes; `any` says whether `box` holds one yet.
    static void Unite(QxBBox& box, bool& any, const QxBBox& add);
    // A box as twelve triangles.
    static std::shared_ptr<const QxPolygonList> BoxMesh(const QxBBox& box);

private:
    void AddLine(const QxScene& scene, const QxNode& node,
                 const std::shared_ptr<const std::vector<float>>& line);
    // A line of no node (box edges, the grid) placed by `toTray`.
    void AddPlainLine(const std::shared_ptr<const std::vector<float>>& line, const QxMatrix& toTray,
                      uint32_t color);
    void AddBoxEdges(const QxScene& scene, const QxNode& node);
    void AddGrid(const QxScene& scene);
    // The item takes the back-face plane of `node` or its nearest ancestor
    // that has one.
    static void SetBackFacePlane(const QxNode& node, CQViewDrawItem& item);

    std::vector<CQViewDrawItem> m_Items;
    // Placed items of the list before a list of boxes, for the list after it.
    std::vector<CQViewDrawItem> m_Spare;
    std::vector<QxPlane> m_ClipPlanes;
    std::vector<QxBBox> m_FitBoxes;
    QxBBox m_DrawnBox;
    bool m_bDrawn = false;
    uint32_t m_nSelectColor = QxRaster::kSelectionTint;
};
