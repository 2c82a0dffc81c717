#include "QxViewDrawList.h"

#include "qxraster/QxCamera.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The meshes placed by every view, by mesh and placement: the views of a
// layout that show a model share one placed copy of its vertices (six
// megabytes for a million triangles). Only weak references: a copy goes
// when no view's list or picture holds it, and a mesh that is gone never
// matches a new one at its address (the two have owners of their own).
// Thread rule: any thread.
class QxViewPlacedMeshes {
public:
    // The copy placed for the item's mesh and placement; null when none is.
    static std::shared_ptr<const std::vector<float>> Find(const CQViewDrawItem& item) {
        const std::lock_guard lock(Mutex());
        return Locked(item);
    }
    // The item's copy, or one placed meanwhile for the same mesh and
    // placement, which the item then takes.
    static void Add(CQViewDrawItem& item) {
        const std::lock_guard lock(Mutex());
        if (std::shared_ptr<const std::vector<float>> placed = Locked(item)) {
            item.placed = std::move(placed);
            return;
        }
        Entries().push_back({item.mesh, item.toTray, item.placed});
    }

private:
    struct Entry {
        std::weak_ptr<const QxPolygonList> mesh;
        QxMatrix toTray;
        std::weak_ptr<const std::vector<float>> placed;
    };
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Entry>& Entries() {
        static std::vector<Entry> entries;
        return entries;
    }
    // With the mutex held; copies no one holds any more are forgotten.
    static std::shared_ptr<const std::vector<float>> Locked(const CQViewDrawItem& item) {
        std::vector<Entry>& entries = Entries();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const Entry& e) { return e.placed.expired(); }),
                      entries.end());
        for (const Entry& e : entries)
            if (!e.mesh.owner_before(item.mesh) && !item.mesh.owner_before(e.mesh) &&
                e.toTray == item.toTray)
                if (std::shared_ptr<const std::vector<float>> placed = e.placed.lock())
                    return placed;
        return nullptr;
    }
};

// The mesh's vertices placed in the tray, three floats each: its triangles
// are the mesh's own, so a million of them cost no copy of their corners.
// A copy another view placed for the same mesh and placement serves.
void QxViewPlaceItem(CQViewDrawItem& item) {
    if ((item.placed = QxViewPlacedMeshes::Find(item)))
        return;
    auto placed = std::make_shared<std::vector<float>>(item.mesh->Vertices());
    std::vector<float>& v = *placed;
    for (std::size_t i = 0; i + 3 <= v.size(); i += 3)
        item.toTray.WorldTransform(v[i], v[i + 1], v[i + 2]);
    item.placed = std::move(placed);
    QxViewPlacedMeshes::Add(item);
}

// The items' vertices placed, several items at once when there are many
// vertices: a redraw after every model moved (a placement of the whole
// tray) places them all again, and the picture waits for it. Each item is
// placed whole by one thread, so the floats are the same whatever the count.
void QxViewPlaceItems(std::vector<CQViewDrawItem>& items, const std::vector<std::size_t>& which) {
    std::size_t vertices = 0;
    for (std::size_t i : which)
        vertices += std::size_t(items[i].mesh->GetVertexCount());
    constexpr std::size_t kVerticesAThread = 50000;
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8,
                               vertices / kVerticesAThread, which.size()});
    if (threads < 2) {
        for (std::size_t i : which)
            QxViewPlaceItem(items[i]);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < which.size(); k = next++)
            QxViewPlaceItem(items[which[k]]);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

// The union of boxes (QxBBox::Add would take a flat box for none).
void QxViewUnite(QxBBox& box, bool& any, const QxBBox& add) {
    if (!any) {
        box = add;
        any = true;
        return;
    }
    box.minX = std::min(box.minX, add.minX), box.maxX = std::max(box.maxX, add.maxX);
    box.minY = std::min(box.minY, add.minY), box.maxY = std::max(box.maxY, add.maxY);
    box.minZ = std::min(box.minZ, add.minZ), box.maxZ = std::max(box.maxZ, add.maxZ);
}

// The unit cube's twelve edges as six strips: the bottom and top
// rectangles, closed, and the four upright edges.
const std::vector<std::shared_ptr<const std::vector<float>>>& QxViewUnitCubeEdges() {
    static const std::vector<std::shared_ptr<const std::vector<float>>> edges = [] {
        std::vector<std::shared_ptr<const std::vector<float>>> e;
        for (float z : {0.f, 1.f})
            e.push_back(std::make_shared<const std::vector<float>>(
                std::vector<float>{0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z, 0, 0, z}));
        for (int c = 0; c < 4; ++c) {
            const float x = float(c & 1), y = float(c >> 1);
            e.push_back(
                std::make_shared<const std::vector<float>>(std::vector<float>{x, y, 0, x, y, 1}));
        }
        return e;
    }();
    return edges;
}

// A serpentine through the lines at `a0` + k * step (k = 0 .. n) across
// [b0, b1]: its turns run along the outer lines, so one strip draws them all.
// `across` 0: lines of constant x; 1: of constant y.
std::vector<float> QxViewGridStrip(int across, float a0, int n, float step, float b0, float b1) {
    std::vector<float> points;
    for (int k = 0; k <= n; ++k) {
        const float a = a0 + float(k) * step;
        const float from = (k % 2) ? b1 : b0, to = (k % 2) ? b0 : b1;
        for (float b : {from, to}) {
            if (across == 0)
                points.insert(points.end(), {a, b, 0});
            else
                points.insert(points.end(), {b, a, 0});
        }
    }
    return points;
}

} // namespace

void CQViewDrawList::Unite(QxBBox& box, bool& any, const QxBBox& add) {
    QxViewUnite(box, any, add);
}

std::shared_ptr<const QxPolygonList> CQViewDrawList::BoxMesh(const QxBBox& b) {
    std::vector<float> v;
    for (int i = 0; i < 8; ++i)
        v.insert(v.end(),
                 {(i & 1) ? b.maxX : b.minX, (i & 2) ? b.maxY : b.minY, (i & 4) ? b.maxZ : b.minZ});
    // Corner i has bit 0 for x, bit 1 for y, bit 2 for z; two triangles a side.
    const std::vector<QxPolygonList::Triangle> t = {
        {{0, 2, 1}}, {{1, 2, 3}}, {{4, 5, 6}}, {{5, 7, 6}}, {{0, 1, 4}}, {{1, 5, 4}},
        {{2, 6, 3}}, {{3, 6, 7}}, {{0, 4, 2}}, {{2, 4, 6}}, {{1, 3, 5}}, {{3, 7, 5}}};
    return std::make_shared<const QxPolygonList>(std::move(v), t);
}

void CQViewDrawList::Build(const QxScene& scene, unsigned viewMask, bool boxesOnly, bool grid) {
    // Triangles placed before keep their floats while their mesh and
    // placement stay: a redraw after a selection or a change of one node
    // does not place a million triangles again. A list of boxes only (while
    // the view changes) carries them on, so the list after it finds them.
    std::vector<CQViewDrawItem> before = std::move(m_Items);
    std::vector<CQViewDrawItem> spare = std::move(m_Spare);
    m_Spare.clear();
    auto placedBefore =
        [&before,
         &spare](const CQViewDrawItem& item) -> std::shared_ptr<const std::vector<float>>* {
        for (auto* list : {&before, &spare})
            for (CQViewDrawItem& old : *list)
                if (old.mesh == item.mesh && old.toTray == item.toTray && old.placed)
                    return &old.placed;
        return nullptr;
    };
    m_Items.clear();
    m_ClipPlanes.clear();
    m_FitBoxes.clear();
    m_bDrawn = false;
    for (const QxScene::ClipPlane& clip : scene.GetClipPlanes())
        if (clip.enabled)
            m_ClipPlanes.push_back(clip.plane);
    const QxNode* root = scene.GetFirstTopNode();
    for (const QxNode* node = root; node; node = node->GetNextInTree(root)) {
        if (node->IsModel() ||
            (node->GetType() == QxNode::kTypePolygonList && !node->IsGeometryChild())) {
            QxBBox box;
            if (node->GetPropertyBoundingBox(box, 0) == 0)
                m_FitBoxes.push_back(box);
        }
        // A helper drawing is drawn while the scene scans its mask.
        const QxNode* owner = node->IsGeometryChild() ? node->GetParentNode() : node;
        const bool drawn = (node->GetDrawMask() & viewMask) && (owner->GetDrawMask() & viewMask) &&
                           scene.IsScanned(node->GetDrawMask()) &&
                           scene.IsScanned(owner->GetDrawMask());
        if (const auto& line = node->GetPolyLine(); line && node->IsShown() && drawn) {
            AddLine(scene, *node, line);
            continue;
        }
        if (node->IsModel() && node->IsShown() && drawn && scene.GetScanBBox())
            AddBoxEdges(scene, *node);
        const std::shared_ptr<const QxPolygonList>& mesh = node->GetPolygonList();
        if (!mesh || !node->IsShown() || mesh->GetTriangleCount() == 0 || !drawn)
            continue;
        CQViewDrawItem item;
        item.owner = owner;
        item.toTray = node->GetMeshMatrix();
        item.toTray *= node->GetTrayMatrix();
        item.bSelected = QxRaster::IsNodeSelected(scene, owner);
        item.color =
            QxRaster::TintColor(QxRaster::NodeColor(*owner), item.bSelected, m_nSelectColor);
        node->GetPropertyBoundingBox(item.trayBox, 0);
        SetBackFacePlane(*owner, item);
        item.mesh = mesh;
        if (boxesOnly) {
            item.mesh = BoxMesh(item.trayBox);
            item.toTray.Ident();
        }
        QxViewUnite(m_DrawnBox, m_bDrawn, item.trayBox);
        if (std::shared_ptr<const std::vector<float>>* kept = placedBefore(item))
            item.placed = std::move(*kept);
        else
            item.placed = QxViewPlacedMeshes::Find(item);
        m_Items.push_back(std::move(item));
    }
    if (grid)
        AddGrid(scene);
    // What the boxes stand for while the view changes: kept for the list
    // after it, and no longer.
    if (boxesOnly)
        for (CQViewDrawItem& old : before)
            if (old.mesh && old.placed)
                m_Spare.push_back(std::move(old));
}

void CQViewDrawList::Place(std::vector<CQViewDrawItem>& items) {
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].mesh && !items[i].placed)
            which.push_back(i);
    QxViewPlaceItems(items, which);
}

void CQViewDrawList::KeepPlaced(const std::vector<CQViewDrawItem>& items) {
    for (CQViewDrawItem& own : m_Items) {
        if (!own.mesh || own.placed)
            continue;
        for (const CQViewDrawItem& item : items)
            if (item.mesh == own.mesh && item.toTray == own.toTray && item.placed) {
                own.placed = item.placed;
                break;
            }
    }
}

void CQViewDrawList::SetBackFacePlane(const QxNode& node, CQViewDrawItem& item) {
    // The nearest plane of the node or an ancestor (a tray's plate lies
    // under the tray node that holds it).
    const QxNode* holder = &node;
    float plane[4];
    while (holder && !holder->GetData().GetBackFacePlane(plane))
        holder = holder->GetParentNode();
    if (!holder)
        return;
    // The plane into the tray's frame: for points p (rows) placed by
    // p * L + t, the normal becomes L^-1 n and the offset d - t . n'.
    QxMatrix inverse = holder->GetTrayMatrix();
    const QxMatrix toTray = inverse;
    if (!inverse.Inverse())
        return;
    double n[3];
    for (int i = 0; i < 3; ++i)
        n[i] = double(inverse.Cell(i, 0)) * plane[0] + double(inverse.Cell(i, 1)) * plane[1] +
               double(inverse.Cell(i, 2)) * plane[2];
    double d = plane[3];
    for (int i = 0; i < 3; ++i)
        d -= double(toTray.Cell(3, i)) * n[i];
    item.bBackFacePlane = true;
    item.backFacePlane[0] = n[0], item.backFacePlane[1] = n[1], item.backFacePlane[2] = n[2];
    item.backFacePlane[3] = d;
}

bool CQViewDrawList::IsSeenFromBehind(const CQViewDrawItem& item, const QxCamera& camera) {
    if (!item.bBackFacePlane)
        return false;
    const double* n = item.backFacePlane;
    if (camera.IsPerspective()) {
        const double* eye = camera.Eye();
        return n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] + n[3] < 0;
    }
    // A parallel view sees the plane's front while it looks against the
    // normal; edge on, both sides show.
    const double* f = camera.Forward();
    return n[0] * f[0] + n[1] * f[1] + n[2] * f[2] > 1e-9;
}

void CQViewDrawList::AddPlainLine(const std::shared_ptr<const std::vector<float>>& line,
                                  const QxMatrix& toTray, uint32_t color) {
    CQViewDrawItem item;
    item.line = line;
    item.toTray = toTray;
    item.color = color;
    bool any = false;
    std::vector<float> placed = *line;
    for (std::size_t i = 0; i + 3 <= placed.size(); i += 3) {
        toTray.WorldTransform(placed[i], placed[i + 1], placed[i + 2]);
        QxBBox point;
        point.minX = point.maxX = placed[i];
        point.minY = point.maxY = placed[i + 1];
        point.minZ = point.maxZ = placed[i + 2];
        QxViewUnite(item.trayBox, any, point);
    }
    QxViewUnite(m_DrawnBox, m_bDrawn, item.trayBox);
    item.placed = std::make_shared<const std::vector<float>>(std::move(placed));
    m_Items.push_back(std::move(item));
}

void CQViewDrawList::AddBoxEdges(const QxScene& scene, const QxNode& node) {
    QxBBox box;
    if (node.GetPropertyBoundingBox(box, 0) != 0)
        return;
    // The unit cube scaled to the box and moved to its corner.
    QxMatrix toTray;
    toTray.Ident();
    toTray.Scale(box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ);
    toTray.WorldTranslate(box.minX, box.minY, box.minZ);
    const uint32_t color =
        QxRaster::TintColor(kBoxColor, QxRaster::IsNodeSelected(scene, &node), m_nSelectColor);
    for (const auto& edges : QxViewUnitCubeEdges())
        AddPlainLine(edges, toTray, color);
}

void CQViewDrawList::AddGrid(const QxScene& scene) {
    // Over the scene's work area, else over the models' floor rounded out to
    // whole steps; nothing without either.
    QxBBox area = scene.GetWorkArea();
    if (area.IsEmpty()) {
        bool any = false;
        for (const QxBBox& b : m_FitBoxes)
            QxViewUnite(area, any, b);
        if (!any)
            return;
        area.minX = std::floor(area.minX / kGridStep) * kGridStep;
        area.minY = std::floor(area.minY / kGridStep) * kGridStep;
        area.maxX = std::ceil(area.maxX / kGridStep) * kGridStep;
        area.maxY = std::ceil(area.maxY / kGridStep) * kGridStep;
    }
    const double w = area.maxX - area.minX, d = area.maxY - area.minY;
    if (!(w > 0 && d > 0) || w / kGridStep > 10000 || d / kGridStep > 10000)
        return;
    const int nx = int(std::floor(w / kGridStep + 1e-6)),
              ny = int(std::floor(d / kGridStep + 1e-6));
    QxMatrix ident;
    ident.Ident();
    auto strip = [&](int across, float a0, int n, float b0, float b1, float last) {
        std::vector<float> points = QxViewGridStrip(across, a0, n, kGridStep, b0, b1);
        // The far edge when the area is not a whole number of steps.
        if (a0 + float(n) * kGridStep < last - 1e-3f) {
            const std::vector<float> edge = QxViewGridStrip(across, last, 0, kGridStep, b0, b1);
            points.insert(points.end(), edge.begin(), edge.end());
        }
        AddPlainLine(std::make_shared<const std::vector<float>>(std::move(points)), ident,
                     kGridColor);
    };
    strip(0, area.minX, nx, area.minY, area.maxY, area.maxX);
    strip(1, area.minY, ny, area.minX, area.maxX, area.maxY);
}

void CQViewDrawList::AddLine(const QxScene& scene, const QxNode& node,
                             const std::shared_ptr<const std::vector<float>>& line) {
    CQViewDrawItem item;
    item.owner = &node;
    item.line = line;
    item.toTray = node.GetTrayMatrix();
    item.bSelected = QxRaster::IsNodeSelected(scene, &node);
    item.color = QxRaster::TintColor(QxRaster::NodeColor(node), item.bSelected, m_nSelectColor);
    node.GetPropertyBoundingBox(item.trayBox, 0);
    SetBackFacePlane(node, item);
    QxViewUnite(m_DrawnBox, m_bDrawn, item.trayBox);
    auto placed = std::make_shared<std::vector<float>>(*line);
    std::vector<float>& v = *placed;
    for (std::size_t i = 0; i + 3 <= v.size(); i += 3)
        item.toTray.WorldTransform(v[i], v[i + 1], v[i + 2]);
    item.placed = std::move(placed);
    m_Items.push_back(std::move(item));
}
