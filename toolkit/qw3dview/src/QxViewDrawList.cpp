#include "QxViewDrawList.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <algorithm>

namespace {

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

void CQViewDrawList::Build(const QxScene& scene, unsigned viewMask, bool placeTriangles,
                           bool boxesOnly) {
    // Triangles placed before keep their floats while their mesh and
    // placement stay: a redraw after a selection or a change of one node
    // does not place a million triangles again.
    std::vector<CQViewDrawItem> before = std::move(m_Items);
    auto placedBefore = [&before](const CQViewDrawItem& item) -> std::vector<float>* {
        for (CQViewDrawItem& old : before)
            if (old.mesh == item.mesh && old.toTray == item.toTray && !old.placed.empty())
                return &old.placed;
        return nullptr;
    };
    m_Items.clear();
    m_ClipPlanes.clear();
    m_FitBoxes.clear();
    m_bDrawn = false;
    for (const QxScene::ClipPlane& clip : scene.GetClipPlanes())
        m_ClipPlanes.push_back(clip.plane);
    const QxNode* root = scene.GetFirstTopNode();
    for (const QxNode* node = root; node; node = node->GetNextInTree(root)) {
        if (node->IsModel() ||
            (node->GetType() == QxNode::kTypePolygonList && !node->IsGeometryChild())) {
            QxBBox box;
            if (node->GetPropertyBoundingBox(box, 0) == 0)
                m_FitBoxes.push_back(box);
        }
        if (const auto& line = node->GetPolyLine();
            line && node->IsShown() && (node->GetDrawMask() & viewMask)) {
            AddLine(scene, *node, line, placeTriangles);
            continue;
        }
        const std::shared_ptr<const QxPolygonList>& mesh = node->GetPolygonList();
        if (!mesh || !node->IsShown() || mesh->GetTriangleCount() == 0)
            continue;
        const QxNode* owner = node->IsGeometryChild() ? node->GetParentNode() : node;
        if (!(node->GetDrawMask() & viewMask) || !(owner->GetDrawMask() & viewMask))
            continue;
        CQViewDrawItem item;
        item.owner = owner;
        item.toTray = node->GetMeshMatrix();
        item.toTray *= node->GetTrayMatrix();
        item.bSelected = QxRaster::IsNodeSelected(scene, owner);
        item.color = QxRaster::TintColor(QxRaster::NodeColor(*owner), item.bSelected);
        node->GetPropertyBoundingBox(item.trayBox, 0);
        item.mesh = mesh;
        if (boxesOnly) {
            item.mesh = BoxMesh(item.trayBox);
            item.toTray.Ident();
        }
        QxViewUnite(m_DrawnBox, m_bDrawn, item.trayBox);
        if (std::vector<float>* kept = placeTriangles ? placedBefore(item) : nullptr) {
            item.placed = std::move(*kept);
        } else if (placeTriangles) {
            const QxPolygonList& m = *item.mesh;
            item.placed.reserve(std::size_t(m.GetTriangleCount()) * 9);
            for (const QxPolygonList::Triangle& t : m.Triangles())
                for (int32_t v : t.v) {
                    const float* p = m.GetVertex(v);
                    float x = p[0], y = p[1], z = p[2];
                    item.toTray.WorldTransform(x, y, z);
                    item.placed.insert(item.placed.end(), {x, y, z});
                }
        }
        m_Items.push_back(std::move(item));
    }
}

void CQViewDrawList::AddLine(const QxScene& scene, const QxNode& node,
                             const std::shared_ptr<const std::vector<float>>& line, bool place) {
    CQViewDrawItem item;
    item.owner = &node;
    item.line = line;
    item.toTray = node.GetTrayMatrix();
    item.bSelected = QxRaster::IsNodeSelected(scene, &node);
    item.color = QxRaster::TintColor(QxRaster::NodeColor(node), item.bSelected);
    node.GetPropertyBoundingBox(item.trayBox, 0);
    QxViewUnite(m_DrawnBox, m_bDrawn, item.trayBox);
    if (place) {
        item.placed = *line;
        for (std::size_t i = 0; i + 3 <= item.placed.size(); i += 3)
            item.toTray.WorldTransform(item.placed[i], item.placed[i + 1], item.placed[i + 2]);
    }
    m_Items.push_back(std::move(item));
}
