// The renderer's reading of a toolkit scene: which nodes show, in which
// colour, where their meshes lie in the tray.
#include "qxraster/QxRaster.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxPictureProvider.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

namespace {

// The node whose colour and selection a mesh node shows: a model's geometry
// child shows its model's.
const QxNode* QxRasterOwnerOf(const QxNode* node) {
    return node->IsGeometryChild() ? node->GetParentNode() : node;
}

bool QxRasterIsSelected(const QxScene& scene, const QxNode* node) {
    for (; node; node = node->GetParentNode())
        if (scene.IsSelectedNode(node))
            return true;
    return false;
}

uint32_t QxRasterColorOf(const QxNode* node) {
    QxColor color;
    if (node->GetPropertyColor(color) != 0)
        return QxRaster::kDefaultColor;
    return uint32_t(color.red) | uint32_t(color.green) << 8 | uint32_t(color.blue) << 16;
}

// The mesh's vertices placed in the tray.
std::vector<float> QxRasterPlaced(const QxPolygonList& mesh, const QxMatrix& toTray) {
    std::vector<float> out(mesh.Vertices());
    for (std::size_t i = 0; i + 3 <= out.size(); i += 3)
        toTray.WorldTransform(out[i], out[i + 1], out[i + 2]);
    return out;
}

// A poly-line's points placed in the tray.
std::vector<float> QxRasterPlacedLine(const std::vector<float>& points, const QxMatrix& toTray) {
    std::vector<float> out(points);
    for (std::size_t i = 0; i + 3 <= out.size(); i += 3)
        toTray.WorldTransform(out[i], out[i + 1], out[i + 2]);
    return out;
}

} // namespace

uint32_t QxRaster::NodeColor(const QxNode& node) {
    return QxRasterColorOf(&node);
}

std::span<const int32_t> QxRaster::Indices(const QxPolygonList& mesh) {
    static_assert(sizeof(QxPolygonList::Triangle) == 3 * sizeof(int32_t));
    const std::vector<QxPolygonList::Triangle>& t = mesh.Triangles();
    return t.empty() ? std::span<const int32_t>() : std::span<const int32_t>(t[0].v, 3 * t.size());
}

bool QxRaster::IsNodeSelected(const QxScene& scene, const QxNode* node) {
    return QxRasterIsSelected(scene, node);
}

void QxRaster::AddScene(const QxScene& scene) {
    if (const QxNode* root = scene.GetFirstTopNode())
        AddNode(scene, *root, true);
}

void QxRaster::AddNode(const QxScene& scene, const QxNode& top, bool tintSelection) {
    for (const QxScene::ClipPlane& clip : scene.GetClipPlanes())
        if (clip.enabled)
            AddClipPlane(clip.plane);
    const QxNode* root = &top;
    for (const QxNode* node = root; node; node = node->GetNextInTree(root)) {
        // Every model and free polygon list frames the picture, shown or not.
        if (node->IsModel() ||
            (node->GetType() == QxNode::kTypePolygonList && !node->IsGeometryChild())) {
            QxBBox box;
            if (node->GetPropertyBoundingBox(box, 0) == 0) {
                const float fit[6] = {box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ};
                AddFitBox(fit);
            }
        }
        if (const auto& line = node->GetPolyLine(); line && node->IsShown()) {
            AddPolyLine(QxRasterPlacedLine(*line, node->GetTrayMatrix()), QxRasterColorOf(node),
                        tintSelection && QxRasterIsSelected(scene, node));
            continue;
        }
        const std::shared_ptr<const QxPolygonList>& mesh = node->GetPolygonList();
        if (!mesh || !node->IsShown())
            continue;
        QxMatrix toTray = node->GetMeshMatrix();
        toTray *= node->GetTrayMatrix();
        const QxNode* owner = QxRasterOwnerOf(node);
        AddOwnedIndexedTriangles(QxRasterPlaced(*mesh, toTray), QxRaster::Indices(*mesh), mesh,
                                 QxRasterColorOf(owner),
                                 tintSelection && QxRasterIsSelected(scene, owner));
    }
}

namespace {

// The scene's and its nodes' pictures: from above the front-right corner,
// selection not shown.
bool QxRasterDrawPicture(const QxScene& scene, const QxNode& top, const char* path, int width,
                         int height, uint32_t background, std::string& error) {
    QxRaster raster(width, height);
    raster.SetBackground(background);
    raster.AddNode(scene, top, false);
    return QxRaster::WritePicture(path, raster.Render(), error);
}

// Loading the renderer lets scenes draw pictures.
const bool g_bQxRasterRegistered = [] {
    QxSetPictureProvider(&QxRasterDrawPicture);
    return true;
}();

} // namespace
