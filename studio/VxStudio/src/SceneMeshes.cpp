#include "SceneMeshes.h"

#include "SolidSlicer/HeldMeshes.h"
#include "qxscene/QxPolygonList.h"

#include <filesystem>

namespace studio_doc {

void ShareSceneMeshes() {
    static_assert(sizeof(QxPolygonList::Triangle) == 3 * sizeof(int32_t));
    SetHeldMeshSource([](const std::string& path, HeldMesh& held) {
        // The engine names a model as the tray file does, the scene as
        // it was inserted: either spelling finds the one mesh.
        std::shared_ptr<const QxPolygonList> mesh = QxPolygonList::FindHeld(path);
        if (!mesh) {
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
            if (ec)
                return false;
            mesh = QxPolygonList::FindHeld(absolute.lexically_normal().string());
        }
        if (!mesh || mesh->GetTriangleCount() == 0)
            return false;
        held.vertices = mesh->Vertices().data();
        held.vertexCount = mesh->GetVertexCount();
        held.corners = mesh->Triangles().front().v;
        held.facetCount = mesh->GetTriangleCount();
        held.keep = mesh;
        return true;
    });
}

} // namespace studio_doc
