// The boxes the build engine lays out and checks: node boxes, the tray box and
// the box a model occupies when built.
#include "QxBridge/QxBridge.h"
#include "QxBridge/VxMatrix_NoUseGeom.h"

#include "BridgeState.h"
#include "MachineIni.h"
#include "MainFrameFields.h"
#include "ModelGeometry.h"

#include "platform/Scan.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Parses a corner such as "10 , 20 , 5" into locals first, so x, y and z change together or not at
// all. Callers rely on this to keep their earlier values when the key is missing or malformed.
bool ReadCorner(VxNode* node, const char* key, float& x, float& y, float& z) {
    std::string text;
    if (node->GetPropertyUserData(key, text) != QxErrorNone)
        return false;
    float a, b, c;
    if (platform::scan::Scan(text.c_str(), "%g , %g , %g", &a, &b, &c) != 3)
        return false;
    x = a, y = b, z = c;
    return true;
}

// The union of the children's build boxes of an assembly; false when no child
// gave one.
bool UnionOfChildren(VxScene* scene, VxNode& assembly, VxBox& box, int option, int show,
                     const VxMatrix* matrix) {
    std::unique_ptr<VxMatrix> accumulator(GetVxMatrix());
    if (!accumulator)
        return false;
    int succeeded = 0;
    std::unique_ptr<VxNode> child(assembly.GetFirstChild());
    // GetNextNode runs on the old wrapper before reset deletes it, so each wrapper is freed
    // exactly once.
    for (; child && !child->IsNullNode(); child.reset(child->GetNextNode())) {
        std::unique_ptr<VxMatrix> working(GetVxMatrix());
        bool applied = false;
        if (matrix && option == 0 && working &&
            child->GetPropertyMatrix(*accumulator, 1) == QxErrorNone &&
            assembly.GetPropertyMatrix(*working, 1) == QxErrorNone) {
            // A separate copy, because the division changes its left operand and the caller's
            // matrix must stay as it is.
            std::unique_ptr<VxMatrix> given(GetVxMatrix());
            if (given) {
                float cells[16];
                ReadMatrixCells(*matrix, cells);
                given->SetData(cells);
                *given /= *working;
                *accumulator *= *given;
                applied = true;
            }
        }
        VxBox childBox;
        // Recurses through the public function, so a nested assembly comes back here with its own
        // children. Scale is passed as 0 because the outermost call scales the finished union
        // once; scaling here too would apply the factors twice. A child that gives no box is
        // skipped and does not fail the rest.
        if (!bVxGetBoundingBox(scene, child->GetInfo(), childBox, option, 0, show,
                               applied ? accumulator.get() : nullptr))
            continue;
        ++succeeded;
        box.Add(&childBox);
        if (option != 0 && child->GetPropertyMatrix(*accumulator, 1) != QxErrorNone)
            accumulator->Ident();
    }
    return succeeded > 0;
}

} // namespace

int GetNodePropertyBoundingBox(VxNode* node, VxBox& box, int option, const VxMatrix* matrix) {
    if (!node || node->IsNullNode())
        return 0;
    if (!IsSLC(node))
        return node->GetPropertyBoundingBox(box, option, matrix) == QxErrorNone ? 1 : 0;
    std::unique_ptr<VxMatrix> placement(GetVxMatrix());
    if (!placement || node->GetPropertyMatrix(*placement, 0) != QxErrorNone)
        return 0;
    // Row-vector matrices: the given one first, then the node's; the contour
    // reader takes the transpose (column-vector form).
    QxMatrix combined, own;
    // The combined matrix starts as the identity, so without a given matrix the product is just
    // the node's own placement.
    ReadMatrixCells(*placement, own.m_fCells);
    if (matrix)
        ReadMatrixCells(*matrix, combined.m_fCells);
    combined.Mult(own);
    combined.Transpose();
    return SlcFileBox(node->GetPropertyFileName(), combined.m_fCells, box) ? 1 : 0;
}

// Fills the box from successively more specific sources: the machine ini, then the tray node's own
// size, then its "VxTrayMin" and maximum corner data. Without a tray node it returns 0, yet the
// box already holds the ini values.
int bVxGetTrayBoundingBox(VxNode* trayNode, VxBox& box, bool preferMax) {
    box = VxBox(ReadMachineFloat("VxTray", "MinX", 0), ReadMachineFloat("VxTray", "MinY", 0),
                ReadMachineFloat("VxTray", "MinZ", 0), ReadMachineFloat("VxTray", "MaxX", 300),
                ReadMachineFloat("VxTray", "MaxY", 290), ReadMachineFloat("VxTray", "MaxZ", 200));
    if (!trayNode || trayNode->IsNullNode())
        return 0;
    VxBox own;
    // Only the size is taken, moved to the origin with a fixed height of 200: a tray from X 10 to
    // 260 becomes 0 to 250.
    if (trayNode->GetPropertyBoundingBox(own, 0, nullptr) == QxErrorNone)
        box = VxBox(0, 0, 0, own.maxX - own.minX, own.maxY - own.minY, 200);
    ReadCorner(trayNode, "VxTrayMin", box.minX, box.minY, box.minZ);
    // Fetched only to learn whether the key exists. If "VxTrayMaxV" exists but cannot be parsed,
    // the maximum corner keeps its earlier value and "VxTrayMax" is not tried.
    std::string maxV;
    const char* key =
        (preferMax || trayNode->GetPropertyUserData("VxTrayMaxV", maxV) != QxErrorNone)
            ? "VxTrayMax"
            : "VxTrayMaxV";
    ReadCorner(trayNode, key, box.maxX, box.maxY, box.maxZ);
    return 1;
}

int bVxGetTrayBoundingBox(VxScene* scene, VxBox& box, bool preferMax) {
    std::unique_ptr<VxNode> tray(pVxGetTrayNode(scene));
    return bVxGetTrayBoundingBox(tray.get(), box, preferMax);
}

// Works in a fixed order: raw box, scaling, thickening, then the cover on top. A result of 0 can
// come after the box was emptied or partly computed, so callers must not use the box then.
int bVxGetBoundingBox(VxScene* scene, void* handle, VxBox& box, int option, int scale, int show,
                      VxMatrix* matrix) {
    std::unique_ptr<VxNode> node(GetNode(handle));
    if (!node || node->IsNullNode())
        return 0;
    const MainFrame_Var* record = CurrentMainFrame();
    if (!record)
        return 0;
    const MainFrameFields p = MainFrameFields::Read(record);
    // A lasting side effect: a hidden node is made visible and stays so after the call.
    if (show && !node->GetVisibleFlag())
        node->SetVisibleFlag(1);
    box.Empty();
    const bool assembly = node->NodeSubType() == QxNodeSubTypeAssembly;
    std::unique_ptr<VxNode> firstChild;
    // The node whose thickness and style are used. An assembly borrows its first child for this,
    // so an assembly without children gives 0.
    VxNode* reference = node.get();
    if (assembly) {
        firstChild.reset(node->GetFirstChild());
        reference = firstChild.get();
    }
    if (!reference || reference->IsNullNode())
        return 0;

    const float t = float(GetNodeThick(reference));
    std::string text;
    // The scene's own setting, when present, wins over the parameter record, even when it says 0.
    const bool pedestal =
        (scene && scene->GetUserData("Improve support", "Build Pedestal", text) == QxErrorNone)
            ? std::atoi(text.c_str()) != 0
            : p.doPedestal != 0;
    const float z0 =
        pedestal ? p.PedestThick : ReadMachineFloat("VxConstraints", "ObjectOffsetZ", 0);
    const int style = reference->GetPropertyUserData("Build Style", text) == QxErrorNone
                          ? std::atoi(text.c_str())
                          : p.Style;

    if (assembly) {
        // The children's boxes are grown already; only the scale is applied.
        if (!UnionOfChildren(scene, *node, box, option, show, matrix))
            return 0;
        if (scale) {
            // The thickening on both sides is taken off before scaling and put back after. With t
            // 2, factor 1.5 and a box from 0 to 104, the 100 in between becomes 150 and maxX is 0
            // + 4 + 150 = 154.
            box.maxX = box.minX + 2 * t + p.Scale_FactorX * (box.maxX - box.minX - 2 * t);
            box.maxY = box.minY + 2 * t + p.Scale_FactorY * (box.maxY - box.minY - 2 * t);
            box.maxZ = box.minZ + z0 + p.Scale_FactorZ * (box.maxZ - z0);
        }
        return 1;
    }

    float cells[16];
    if (matrix)
        ReadMatrixCells(*matrix, cells);
    // A null pointer asks for the box under the node's own matrix.
    if (node->GetPropertyBoundingBox(box, matrix ? cells : nullptr) != QxErrorNone)
        return 0;
    if (scale) {
        // Parts of an assembly scale about the assembly's minimum corner.
        std::unique_ptr<VxNode> enclosing(pGetAssemblyNode(node.get()));
        VxBox outer;
        if (enclosing && GetNodePropertyBoundingBox(enclosing.get(), outer, option, matrix)) {
            // Moves the part so that its distance from the assembly's corner scales as well. With
            // minX 30, the assembly at 10 and factor 1.5, dx is 20 x 0.5 = 10 and the part starts
            // at 40, which is 10 + 1.5 x 20. Z gets no such shift.
            const float dx = (box.minX - outer.minX) * (p.Scale_FactorX - 1);
            const float dy = (box.minY - outer.minY) * (p.Scale_FactorY - 1);
            box.minX += dx, box.maxX += dx;
            box.minY += dy, box.maxY += dy;
        }
        // Each maximum is computed from the minimum, so the shift above has to come first; the
        // minimum corner itself stays put here.
        box.maxX = box.minX + p.Scale_FactorX * (box.maxX - box.minX);
        box.maxY = box.minY + p.Scale_FactorY * (box.maxY - box.minY);
        box.maxZ = box.minZ + p.Scale_FactorZ * (box.maxZ - box.minZ);
    }
    // Comes after the scaling so that the thickening and the offset below keep their real size.
    box.Inflate({t, t, z0}, {t, t, 0});
    // Negative styles enter this branch too; styles of 2 and above get no cover.
    if (style <= 1) {
        MainFrame_Var* material = MaterialParams(node.get());
        if (!material)
            return 0;
        // Copied out at once, since the build engine overwrites its record on its next call.
        const MainFrameFields m = MainFrameFields::Read(material);
        // Styles 0 and 1 cover their thickening; an unknown style gets the
        // larger cover, so the box never falls short.
        const int cover =
            style >= 0 ? m.thick_cover[style] : std::max(m.thick_cover[0], m.thick_cover[1]);
        // The cover is a count of layers: 3 layers at a ResolutionZ of 0.1 raise the top by 0.3.
        // The count comes from the material's record, the layer height from the current one.
        box.maxZ += float(cover) * p.ResolutionZ;
    }
    return 1;
}
