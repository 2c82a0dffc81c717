/*
 * Loads a tray file into a node tree and gathers the geometry of the model files its nodes name,
 * ready for drawing. Opening walks the tree depth first and reads each model file as a triangle
 * mesh or as contour slabs. Mesh triangles are stored already placed in the tray, while slab edges
 * stay in the model's own frame beside a copy of the placement matrix; the bounding box is in tray
 * coordinates for both. Models point at nodes the document's tree owns, so tree and model list
 * must be replaced together.
 */
#include "JobGlance/JobDocument.h"
#include "TextCase.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/RasterEdge.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SLCLayer.h"
#include "_QxScene/QReadVTF.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNode_.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace {

// A node that names a model file of its own (not the tray file).
bool IsModelNode(const QxNode_* node) {
    // The tray's top node has no parent, and a node without a file name of its own only groups
    // others.
    if (!node->GetParentNode() || node->OwnFileName().empty())
        return false;
    const std::string ext =
        jobglance::Lower(std::filesystem::path(node->OwnFileName()).extension().string());
    return ext != ".vtf" && ext != ".vrntf";
}

// A point of the model file's frame placed in the tray.
void Place(const float* m, float x, float y, float z, float out[3]) {
    // The matrix takes points as row vectors, with the translation in m[12] to m[14]: with no
    // rotation and m[14] = 5, a point at z = 2 lands at z = 7.
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

struct Bounds {
    // The limits start inverted so that the first point added sets both; storing them before any
    // point would give a nonsense box.
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                   std::numeric_limits<float>::lowest()};

    void Add(const float p[3]) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    void Store(float box[6]) const {
        for (int k = 0; k < 3; ++k) {
            // Low and high alternate by axis, so box[5] is the model's top, which ShowReadyNodes
            // compares with the build height.
            box[2 * k] = lo[k];
            box[2 * k + 1] = hi[k];
        }
    }
};

// The model's file: the node's path, made absolute against the tray's folder.
std::string ModelPath(const std::string& folder, const QxNode_* node) {
    std::filesystem::path path(node->GetPropertyFileName());
    // With the tray in "/jobs/a", "../m/part.stl" becomes "/jobs/m/part.stl".
    if (path.is_relative())
        path = std::filesystem::path(folder) / path;
    return path.lexically_normal().string();
}

// A contour model: by the file's extension, or marked so by the tray (an SLC
// model kept under another name).
bool IsSlcModel(const QxNode_* node, const std::string& path) {
    std::string mark;
    if (node->GetPropertyUserData("SLC", mark) == QxErrorNone && std::atoi(mark.c_str()) == 1)
        return true;
    return jobglance::Lower(std::filesystem::path(path).extension().string()) == ".slc";
}

bool Finite(float a, float b, float c, float d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The layers of an SLC file as slabs, each up to the next layer (the last
// one a layer thickness high); edges or heights that are not finite numbers
// are left out.
void ReadSlc(const std::string& path, CJobDocument::Model& model) {
    SLCDatabase db(-1);
    try {
        if (!db.ReadSlcFile(path.c_str()))
            return;
    } catch (...) {
        // A file that throws while being read leaves the model without slabs; the tray still
        // opens.
        return;
    }
    const QxMatrix placement = model.node->TrayPlacement();
    std::copy(placement.Data(), placement.Data() + 16, model.placement);
    const float thickness =
        std::isfinite(db.m_LayerThickness) && db.m_LayerThickness > 0 ? db.m_LayerThickness : 0.1f;
    Bounds bounds;
    for (int32_t k = 0; k < db.LayerCount(); ++k) {
        SLCLayer* layer = db.Layer(k);
        const float z = layer->m_Z;
        // Layers at 0.1, 0.2 and 0.3 with a thickness of 0.1 give slabs 0.1-0.2, 0.2-0.3 and
        // 0.3-0.4.
        float top = k + 1 < db.LayerCount() ? db.Layer(k + 1)->m_Z : z + thickness;
        // Written as a negation so that a NaN height of the next layer also falls back to the
        // thickness, as do repeated or descending heights.
        if (!(top > z))
            top = z + thickness;
        if (!std::isfinite(z) || !std::isfinite(top))
            continue;
        uint32_t count = 0;
        const std::unique_ptr<RasterEdge[]> edges = layer->GetEdges(count);
        CJobDocument::Slab slab;
        slab.bottom = z;
        slab.top = top;
        slab.edges.reserve(std::size_t(count) * 4);
        for (uint32_t i = 0; i < count; ++i) {
            const RasterEdge& e = edges[i];
            if (!Finite(e.x0, e.y0, e.x1, e.y1))
                continue;
            slab.edges.insert(slab.edges.end(), {e.x0, e.y0, e.x1, e.y1});
            // Start points are enough for a closed contour, where each end point is another edge's
            // start. Both heights are added because a tilted placement can move either one
            // outermost.
            for (float h : {z, top}) {
                float p[3];
                Place(model.placement, e.x0, e.y0, h, p);
                bounds.Add(p);
            }
        }
        // A layer without usable edges makes no slab, yet its height has already ended the slab
        // below it.
        if (!slab.edges.empty())
            model.slabs.push_back(std::move(slab));
    }
    if (!model.slabs.empty())
        bounds.Store(model.box);
}

void ReadMesh(const std::string& path, CJobDocument::Model& model) {
    Database db;
    if (db.ReadModelFile(path.c_str()) != Database::kRead || !db.m_pVertices)
        return;
    const QxMatrix placement = model.node->TrayPlacement();
    const float* m = placement.Data();
    float lo[3], hi[3];
    std::fill(lo, lo + 3, std::numeric_limits<float>::max());
    std::fill(hi, hi + 3, std::numeric_limits<float>::lowest());
    model.triangles.reserve(std::size_t(db.m_nTriangles) * 9);
    for (int32_t t = 0; t < db.m_nTriangles; ++t) {
        const Triangle& tri = db.m_pTriangles[std::size_t(t)];
        for (int32_t index : {tri.i0, tri.i1, tri.i2}) {
            // An index outside the vertex array becomes vertex 0, which keeps the triangle and so
            // nine floats for each one.
            if (index < 0 || index >= db.m_nVertices)
                index = 0;
            const Vertex& v = db.m_pVertices[std::size_t(index)];
            const float p[3] = {v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12],
                                v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
                                v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]};
            for (int k = 0; k < 3; ++k) {
                model.triangles.push_back(p[k]);
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    }
    if (model.triangles.empty())
        return;
    for (int k = 0; k < 3; ++k) {
        model.box[2 * k] = lo[k];
        model.box[2 * k + 1] = hi[k];
    }
}

void CollectModels(QxNode_* node, const std::string& folder,
                   std::vector<CJobDocument::Model>& models) {
    for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode()) {
        if (IsModelNode(child)) {
            // The entry is added before reading, so an unreadable file still leaves a model
            // without geometry. The reference is valid only until the next emplace_back, so the
            // recursion below must come after its last use.
            CJobDocument::Model& m = models.emplace_back();
            m.node = child;
            const std::string path = ModelPath(folder, child);
            if (IsSlcModel(child, path))
                ReadSlc(path, m);
            else
                ReadMesh(path, m);
        }
        CollectModels(child, folder, models);
    }
}

// Depth first, parent before children: with duplicate identifiers the first match wins.
QxNode_* Find(QxNode_* node, const std::string& id) {
    if (node->ID().GetString() == id)
        return node;
    for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode())
        if (QxNode_* found = Find(child, id))
            return found;
    return nullptr;
}

} // namespace

CJobDocument::CJobDocument() = default;
CJobDocument::~CJobDocument() = default;

bool CJobDocument::Open(const std::string& path, std::string& error) {
    QReadVTF reader(nullptr);
    unsigned flags = 0;
    std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
    // Nothing has been assigned yet, so a failed read leaves the document as it was.
    if (!root) {
        error = reader.GetError().empty() ? "cannot read " + path : reader.GetError();
        return false;
    }
    m_sPath = path;
    m_sTitle = path;
    m_pRoot = std::move(root);
    m_Models.clear();
    m_Clip.reset();
    CollectModels(m_pRoot.get(), std::filesystem::path(path).parent_path().string(), m_Models);
    return true;
}

QxNode_* CJobDocument::FindNode(const std::string& id) const {
    if (!m_pRoot || id.empty())
        return nullptr;
    // "#0/2/1" means the top node, its third child, then that one's second child.
    if (id[0] != '#')
        return Find(m_pRoot.get(), id);
    // A tray key: the node's index among its siblings at each level.
    QxNode_* node = nullptr;
    std::size_t at = 1;
    while (at <= id.size()) {
        // For the last part find gives npos, which min cuts to the text's length; `at` then passes
        // the end and the loop stops. A trailing "/" leaves an empty part and so finds nothing.
        const std::size_t end = std::min(id.find('/', at), id.size());
        const std::string part = id.substr(at, end - at);
        // Nine digits at most keep std::stol from overflowing and throwing.
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return nullptr;
        long index = std::stol(part);
        // The top node has no siblings, so the first index must be 0.
        node = node ? node->GetFirstChild() : (index == 0 ? m_pRoot.get() : nullptr);
        if (node && node != m_pRoot.get())
            for (; node && index > 0; --index)
                node = node->GetNextNode();
        if (!node)
            return nullptr;
        at = end + 1;
    }
    return node;
}

// One hidden ancestor hides the whole branch, whatever the node's own flag says.
bool CJobDocument::IsShown(const QxNode_* node) {
    for (; node; node = node->GetParentNode())
        if (!node->GetVisibleFlag())
            return false;
    return true;
}

std::string CJobDocument::PicturePath(const std::string& suffix) const {
    // Cut at the file name's last ".", never at a dot of a folder name.
    const std::size_t slash = m_sPath.find_last_of('/');
    const std::size_t dot = m_sPath.find_last_of('.');
    // "/jobs/tray.vtf" with "_progress.jpg" gives "/jobs/tray_progress.jpg"; "/jobs/v1.2/tray" has
    // no dot in its name and is kept whole.
    const bool inName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (inName ? m_sPath.substr(0, dot) : m_sPath) + suffix;
}
