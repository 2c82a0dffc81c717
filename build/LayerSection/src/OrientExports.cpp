#include "LayerSection/Orientation.h"

#include "Assemblies.h"
#include "EngineProperties.h"
#include "JobControl.h"
#include "LayerSectionApp.h"
#include "TrayScan.h"

#include "LinkBase/Document.h"
#include "QxBridge/QxBridge.h"
#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/SceneExports.h"
#include "_QxScene/QxScene_.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace orient_exports {

double Diagonal(const VxBox& box) {
    const VxVector s = box.Size();
    return std::sqrt(double(s.x) * s.x + double(s.y) * s.y + double(s.z) * s.z);
}

// An assembly stands apart as a group of the same data (it stays an
// assembly) holding a copy of each of its parts, placed within the group as
// on the tray: the slicer gathers the parts into one database, and the group
// turns as one. Null when a part has no file to read.
void* CollectedAssembly(const QxNode_& assembly, const std::string& folder) {
    auto copy = std::make_unique<QxNode_>();
    copy->Data() = assembly.Data();
    QxMatrix matrix;
    assembly.GetPropertyMatrix(matrix);
    copy->SetPropertyMatrix(matrix);
    std::vector<const QxNode_*> pending;
    for (const QxNode_* c = assembly.GetFirstChild(); c; c = c->GetNextNode())
        pending.push_back(c);
    while (!pending.empty()) {
        const QxNode_* part = pending.back();
        pending.pop_back();
        if (part->OwnFileName().empty()) {
            for (const QxNode_* c = part->GetFirstChild(); c; c = c->GetNextNode())
                pending.push_back(c);
            continue;
        }
        // The part's place in the assembly: its own matrix, then the
        // groups' between it and the assembly.
        QxMatrix place;
        part->GetPropertyMatrix(place);
        for (const QxNode_* p = part->GetParentNode(); p && p != &assembly;
             p = p->GetParentNode()) {
            QxMatrix group;
            p->GetPropertyMatrix(group);
            place.Mult(group);
        }
        std::filesystem::path path(part->OwnFileName());
        if (path.is_relative() && !folder.empty())
            path = std::filesystem::path(folder) / path;
        if (!copy->InsertFile(path.string().c_str(), &place, &part->Data(), QxNode_::kAfterLast))
            return nullptr;
    }
    if (!copy->GetFirstChild())
        return nullptr;
    return copy.release(); // the slicer deletes it once collected
}

// What the slicer's node database is collected from. The slicer lets go of
// the node it collected, which in the light scene graph deletes the node from
// its tray: there it collects a copy standing apart (the model's file and
// matrix), so the model itself stays. The toolkit's nodes are only let go.
void* CollectedHandle(void* handle, const std::string& folder) {
    if (bUseSceneGeometry())
        return handle;
    const auto* model = static_cast<const QxNode_*>(handle);
    if (model->NodeSubType() == QxNodeSubTypeAssembly)
        return CollectedAssembly(*model, folder);
    std::string name;
    if (model->GetPropertyFileName(name) != QxErrorNone || name.empty())
        return nullptr;
    std::filesystem::path path(name);
    if (path.is_relative() && !folder.empty())
        path = std::filesystem::path(folder) / path;
    auto copy = std::make_unique<QxNode_>();
    QxMatrix matrix;
    model->GetPropertyMatrix(matrix);
    if (copy->SetPropertyFileName(path.string().c_str()) != QxErrorNone ||
        copy->SetPropertyMatrix(matrix) != QxErrorNone)
        return nullptr;
    // The file's numbers are read in the model's own units.
    std::string units;
    if (model->GetPropertyUserData("Units", units) == QxErrorNone &&
        copy->SetPropertyUserData("Units", units.c_str()) != QxErrorNone)
        return nullptr;
    return copy.release(); // the slicer deletes it once collected
}

// The node turned by the slicer's least-support search; false when it was
// left as it was.
bool OrientOnTray(VxNode& node, void* handle, const std::string& folder) {
    std::unique_ptr<VxMatrix> matrix(GetVxMatrix());
    if (!matrix || node.GetPropertyMatrix(*matrix, 0) != QxErrorNone)
        return false;
    VxBox before, tray;
    if (!GetNodePropertyBoundingBox(&node, before, 0, matrix.get()))
        return false;
    // A station without a tray box sets no limit.
    GetTraySize(nullptr, tray, 1.0f, false);
    if (!tray.IsEmpty() && Diagonal(before) > Diagonal(tray))
        return false;
    // A database another caller left would take this model in with its own.
    double angleX = 0, angleY = 0, angleZ = 0;
    if (CSolidSlicer::m_pDB)
        OrientMinSupport(0.0, angleX, angleY, angleZ, nullptr);
    if (!CSolidSlicer::AddNode2DB(CollectedHandle(handle, folder)))
        return false;
    float m[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            m[row * 4 + col] = matrix->Cell(row, col);
    if (OrientMinSupport(0.0, angleX, angleY, angleZ, m) != 1)
        return false;
    matrix->SetData(m);
    VxBox after;
    if (!GetNodePropertyBoundingBox(&node, after, 0, matrix.get()))
        return false;
    // Row vectors: the translation is the fourth row.
    m[12] += before.minX - after.minX;
    m[13] += before.maxY - after.maxY;
    m[14] += before.minZ - after.minZ;
    matrix->SetData(m);
    if (node.SetPropertyMatrix(*matrix) != QxErrorNone)
        return false;
    node.SetPropertyUserData("Auto Oriented", "1");
    return true;
}

} // namespace orient_exports

void OrientateNode(CDocument* document, void* handle, double /*angle*/) {
    // The slicer's node database is the preparing job's too.
    if (!handle || TheJobControl().IsRunning())
        return;
    try {
        std::unique_ptr<VxNode> node(GetNode(handle));
        if (!node || node->IsNullNode() || IsSLC(node.get()))
            return;
        const std::string folder =
            document ? std::filesystem::path(document->GetPathName()).parent_path().string()
                     : std::string();
        orient_exports::OrientOnTray(*node, handle, folder);
    } catch (...) {
    }
}

int CalcAssemblyScales(CDocument* document) {
    if (!document || TheJobControl().IsRunning() || bUseSceneGeometry())
        return 0;
    try {
        VxScene* scene = GetScene(document);
        if (!scene)
            return 0;
        auto* light = static_cast<QxScene_*>(scene->GetSceneInfo());
        QxNode_* root = light ? light->GetFirstTopNode() : nullptr;
        const std::string trayPath = scene->GetModelFileName();
        const std::string folder = std::filesystem::path(trayPath).parent_path().string();
        // The station's machine and records, with the tray's materials.
        CLayerSectionApp& app = TheApp();
        EngineSettings base;
        base.materials = TrayMaterialNames(trayPath);
        // The logs the orientation opens are the station's, not files in
        // the folder the program was started from.
        base.log.folder = GetLogFolder();
        app.ApplySettings(LoadEngineSettings(base));
        TrayScan scan;
        ScanTrayTree(root, folder, scan, nullptr);
        for (const ModelSource& model : scan.models)
            if (!model.excluded && !model.material.empty())
                app.AddMaterialParams(model.material);
        return CalcAssemblyScales(app, root, folder);
    } catch (...) {
        return 0;
    }
}
