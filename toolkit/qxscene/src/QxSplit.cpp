#include "qxscene/QxSplit.h"

#include "qxscene/QxNode.h"

#include "MeshCut.h"
#include "PartOutput.h"

#include <algorithm>
#include <cmath>
#include <functional>

QxSplit::QxSplit() = default;
QxSplit::~QxSplit() = default;

void QxSplit::AddPlanes(const QxBBox& box, const float size[3]) {
    AddPlanes(box, size[0], size[1], size[2]);
}

void QxSplit::AddPlanes(const QxBBox& box, float sx, float sy, float sz) {
    const float lo[3] = {box.minX, box.minY, box.minZ}, hi[3] = {box.maxX, box.maxY, box.maxZ};
    const float size[3] = {sx, sy, sz};
    for (int k = 0; k < 3; ++k) {
        if (!(size[k] > 0) || size[k] >= hi[k] - lo[k])
            continue;
        // At most a million planes an axis: a size tiny against the box is a
        // mistake, not a request for billions of parts.
        for (int i = 1; i < 1000000; ++i) {
            const double at = double(lo[k]) + double(i) * size[k];
            if (at >= hi[k])
                break;
            m_Axis[k].push_back(float(at));
        }
        std::sort(m_Axis[k].begin(), m_Axis[k].end());
        m_Axis[k].erase(std::unique(m_Axis[k].begin(), m_Axis[k].end()), m_Axis[k].end());
    }
}

void QxSplit::AddPlane(const QxPlane& plane) {
    QxPlane p = plane;
    if (!p.Normalize())
        return;
    // An axis plane joins that axis's grid.
    for (int k = 0; k < 3; ++k) {
        const float n[3] = {p.a, p.b, p.c};
        if (std::fabs(n[k]) == 1 && n[(k + 1) % 3] == 0 && n[(k + 2) % 3] == 0) {
            m_Axis[k].push_back(-p.d / n[k]);
            std::sort(m_Axis[k].begin(), m_Axis[k].end());
            m_Axis[k].erase(std::unique(m_Axis[k].begin(), m_Axis[k].end()), m_Axis[k].end());
            return;
        }
    }
    m_Planes.push_back(p);
}

int QxSplit::GetPlaneCount() const {
    return int(m_Axis[0].size() + m_Axis[1].size() + m_Axis[2].size() + m_Planes.size());
}

void QxSplit::ClearPlanes() {
    for (auto& axis : m_Axis)
        axis.clear();
    m_Planes.clear();
}

void QxSplit::SetFilesFormat(const char* format, int /*kind*/) {
    m_sFormat = format ? format : "";
}

namespace {

// Cuts `mesh` along the sorted positions on one axis into cells 0 .. n
// (below the first plane, between, above the last).
std::vector<qxscene::CutMesh> QxSplitAlong(qxscene::CutMesh mesh, int axis,
                                           const std::vector<float>& at) {
    std::vector<qxscene::CutMesh> cells;
    for (float position : at) {
        // Kept side: beyond the plane; the rest is this cell.
        QxPlane plane(axis == 0 ? 1.f : 0.f, axis == 1 ? 1.f : 0.f, axis == 2 ? 1.f : 0.f,
                      -position);
        qxscene::CutMesh above, below;
        qxscene::CutByPlane(mesh, plane, above, below);
        cells.push_back(std::move(below));
        mesh = std::move(above);
    }
    cells.push_back(std::move(mesh));
    return cells;
}

} // namespace

QxError QxSplit::Split(QxNode* node, const QxMatrix* matrix) {
    m_Parts.clear();
    m_PartFiles.clear();
    m_PartNodes.clear();
    m_sError.clear();
    if (!node || !node->GetModelMesh()) {
        m_sError = "the node has no mesh to split";
        return QxErrorFailed;
    }
    const QxMatrix frame = matrix ? *matrix : QxMatrix();
    qxscene::CutMesh whole = qxscene::FromNode(*node, frame);
    // x fastest, then y, then z, then the further planes: cells are made in
    // the opposite order of nesting, so the numbering falls out of the loops.
    std::vector<qxscene::CutMesh> cells;
    std::function<void(qxscene::CutMesh, std::size_t)> further = [&](qxscene::CutMesh mesh,
                                                                     std::size_t plane) {
        if (plane == m_Planes.size()) {
            cells.push_back(std::move(mesh));
            return;
        }
        qxscene::CutMesh kept, other;
        qxscene::CutByPlane(mesh, m_Planes[plane], kept, other);
        further(std::move(other), plane + 1);
        further(std::move(kept), plane + 1);
    };
    std::vector<qxscene::CutMesh> zCells = QxSplitAlong(std::move(whole), 2, m_Axis[2]);
    std::vector<qxscene::CutMesh> ordered;
    for (auto& z : zCells)
        for (auto& y : QxSplitAlong(std::move(z), 1, m_Axis[1]))
            for (auto& x : QxSplitAlong(std::move(y), 0, m_Axis[0]))
                ordered.push_back(std::move(x));
    // Further planes split each grid cell; grid cells number before them.
    std::vector<std::vector<qxscene::CutMesh>> split(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        cells.clear();
        further(std::move(ordered[i]), 0);
        split[i] = std::move(cells);
    }
    const std::size_t halves = split.empty() ? 0 : split[0].size();
    for (std::size_t h = 0; h < halves; ++h)
        for (auto& cell : split)
            if (!cell[h].Empty())
                m_Parts.push_back(qxscene::ToPolygonList(cell[h]));
    if (m_Parts.empty()) {
        m_sError = "the node's mesh has no triangles";
        return QxErrorFailed;
    }
    // Parts lie in the planes' frame: back through the frame's inverse into
    // the node's own frame, then where the node stands.
    QxMatrix placement = QxMatrix() / frame;
    QxMatrix own;
    node->GetPropertyMatrix(own, 1);
    placement *= own;
    if (!qxscene::OutputParts(m_Parts, m_sFormat, m_pParent, placement, m_PartFiles, m_PartNodes,
                              m_sError))
        return QxErrorFailed;
    return QxErrorNone;
}
