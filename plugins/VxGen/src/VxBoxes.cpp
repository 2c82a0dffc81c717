/*
 * Computes boxes for placement, from the raw extent of a node up to the space it takes once built.
 * The tray box is layered from settings, the tray node's size and its user data, later sources
 * overriding earlier ones. A model's box is fetched first, then scaled, then given its margins; a
 * group's box is the union of its children's boxes, obtained by recursion with scaling off so that
 * scaling happens once, on the union. Asking for a build box can change the scene, since it may
 * show hidden nodes and store a default style.
 */
#include "VxGen/VxBoxes.h"

#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <algorithm>
#include <cstdio>

namespace vx_boxes {

bool IsGroup(const QxNode* node) {
    return node->GetType() == QxNode::kTypeGroup && node->GetSubType() == QxNode::kSubGroup;
}

// Only a whole triple replaces the values.
bool ParseTriple(const std::string& text, float& x, float& y, float& z) {
    // Parsed into a local array first, so "10,20" leaves x, y and z exactly as they were.
    float v[3];
    if (std::sscanf(text.c_str(), "%g , %g , %g", &v[0], &v[1], &v[2]) != 3)
        return false;
    x = v[0], y = v[1], z = v[2];
    return true;
}

// The box of the eight corners of `box` placed by `m`.
QxBBox Placed(const QxBBox& box, const QxMatrix& m) {
    // The bits of i pick the corner: i = 5 takes maxX, minY and maxZ. All eight are needed because
    // a rotation can make any of them the new extreme. Corner 0 seeds the result, so nothing
    // depends on the initial values of `out`.
    QxBBox out;
    for (int i = 0; i < 8; ++i) {
        float x = (i & 1) ? box.maxX : box.minX;
        float y = (i & 2) ? box.maxY : box.minY;
        float z = (i & 4) ? box.maxZ : box.minZ;
        m.WorldTransform(x, y, z);
        if (i == 0) {
            out.minX = out.maxX = x;
            out.minY = out.maxY = y;
            out.minZ = out.maxZ = z;
        }
        out.minX = std::min(out.minX, x), out.maxX = std::max(out.maxX, x);
        out.minY = std::min(out.minY, y), out.maxY = std::max(out.maxY, y);
        out.minZ = std::min(out.minZ, z), out.maxZ = std::max(out.maxZ, z);
    }
    return out;
}

// Scales the extents from the minimum corner.
void ScaleFromMin(QxBBox& box, float fx, float fy, float fz) {
    // The minimum corner stays put: 10 to 30 with a factor of 1.1 becomes 10 to 32.
    box.maxX = box.minX + (box.maxX - box.minX) * fx;
    box.maxY = box.minY + (box.maxY - box.minY) * fy;
    box.maxZ = box.minZ + (box.maxZ - box.minZ) * fz;
}

// `present` tells a stored style 0 from a missing or unreadable one, which also returns 0.
int StoredStyle(const QxNode* node, bool& present) {
    std::string text;
    int style = 0;
    present = node->GetPropertyUserData("Build Style", text) == QxErrorNone &&
              std::sscanf(text.c_str(), "%d", &style) == 1;
    return style;
}

// Reads the SLC file anew on each call. The result is the axis-aligned box of the placed file box,
// so under a rotation it can be larger than the contours themselves.
bool SlcFileBox(const QxNode* node, QxBBox& box, const QxMatrix* matrix) {
    SLCDatabase slc(-1);
    if (!slc.ReadSlcFile(node->GetPropertyFileName().c_str()))
        return false;
    double minX, maxX, minY, maxY, minZ, maxZ;
    slc.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    QxBBox file;
    file.minX = float(minX), file.minY = float(minY), file.minZ = float(minZ);
    file.maxX = float(maxX), file.maxY = float(maxY), file.maxZ = float(maxZ);
    QxMatrix m;
    node->GetPropertyMatrix(m, 1);
    if (matrix)
        m *= *matrix;
    box = Placed(file, m);
    return true;
}

} // namespace vx_boxes

bool bVxGetTrayBoundingBox(const QxNode* trayNode, QxBBox& box, bool useMax) {
    // The settings come first, so the box is filled even when the function returns false for want
    // of a tray node.
    box.minX = VxGetProfileFloat("VxTray", "MinX", 0);
    box.minY = VxGetProfileFloat("VxTray", "MinY", 0);
    box.minZ = VxGetProfileFloat("VxTray", "MinZ", 0);
    box.maxX = VxGetProfileFloat("VxTray", "MaxX", 300);
    box.maxY = VxGetProfileFloat("VxTray", "MaxY", 290);
    box.maxZ = VxGetProfileFloat("VxTray", "MaxZ", 200);
    if (!trayNode)
        return false;
    QxBBox own;
    if (trayNode->GetPropertyBoundingBox(own, 0) == QxErrorNone) {
        // Only the size of the node's box counts, not its position: a tray from -150 to 150
        // becomes 0 to 300.
        box.minX = box.minY = box.minZ = 0;
        box.maxX = own.maxX - own.minX;
        box.maxY = own.maxY - own.minY;
        box.maxZ = 200;
    }
    std::string text;
    trayNode->GetPropertyUserData("VxTrayMin", text);
    vx_boxes::ParseTriple(text, box.minX, box.minY, box.minZ);
    std::string maxV;
    // Without useMax, a "VxTrayMaxV" that exists but does not parse still keeps "VxTrayMax" from
    // being read; the maximum then stays as computed above.
    const bool hasMaxV = trayNode->GetPropertyUserData("VxTrayMaxV", maxV) == QxErrorNone;
    text.clear();
    if (useMax || !hasMaxV)
        trayNode->GetPropertyUserData("VxTrayMax", text);
    else
        text = maxV;
    vx_boxes::ParseTriple(text, box.maxX, box.maxY, box.maxZ);
    return true;
}

bool bVxGetTrayBoundingBox(const QxScene* scene, QxBBox& box, bool useMax) {
    return bVxGetTrayBoundingBox(pVxGetTrayNode(scene), box, useMax);
}

bool GetNodePropertyBoundingBox(const QxNode* node, QxBBox& box, int flag, const QxMatrix* matrix) {
    if (!node)
        return false;
    if (IsSLC(node) && IsBuildMode())
        return vx_boxes::SlcFileBox(node, box, matrix);
    return node->GetPropertyBoundingBox(box, flag, matrix) == QxErrorNone;
}

int GetNodeStyle(const QxNode* node) {
    if (!node)
        return 0;
    if (node->GetType() == QxNode::kTypeGroup && node->GetSubType() == QxNode::kSubGroup) {
        int common = -1;
        for (int i = 0; i < node->GetChildCount(); ++i) {
            const QxNode* child = node->GetChild(i);
            if (!child->IsModel())
                return 0;
            const int style = GetNodeStyle(child);
            // The first child has nothing to be compared with, hence i > 0. Children with styles
            // 2, 2 give 2, while 2, 3 give -1.
            if (i > 0 && style != common)
                return -1;
            common = style;
        }
        return common;
    }
    bool present = false;
    const int style = vx_boxes::StoredStyle(node, present);
    if (present)
        return style;
    const MainFrame_Var* mf = GetMainFrmVar();
    return mf ? mf->Style : 0;
}

float GetNodeThick(const QxNode* node) {
    const MainFrame_Var* mf = GetMainFrmVar();
    const int style = GetNodeStyle(node);
    // A group of mixed styles (-1) has no thickening of its own.
    if (!mf || style < 0 || style > 3)
        return 0;
    return std::max(mf->thickening_model[style], mf->thickening_supp[style]);
}

namespace vx_boxes {

bool GroupBox(QxNode* node, QxBBox& box, int boxFlag, bool showHidden, const QxMatrix* matrix) {
    bool any = false;
    QxMatrix groupMatrix;
    node->GetPropertyMatrix(groupMatrix, 1);
    for (int i = 0; i < node->GetChildCount(); ++i) {
        QxNode* child = node->GetChild(i);
        QxMatrix childMatrix;
        child->GetPropertyMatrix(childMatrix, 1);
        QxBBox childBox;
        bool ok;
        // A replacement matrix for the group has to reach the children: each child's own matrix is
        // combined with the change from the group's matrix to the new one. A non-zero boxFlag
        // leaves `matrix` out; each child's box then comes in the child's own frame and is placed
        // by the child's matrix before it joins the union.
        if (matrix && boxFlag == 0) {
            QxMatrix extra = childMatrix;
            extra *= *matrix / groupMatrix;
            ok = bVxGetBoundingBox(child, childBox, boxFlag, false, showHidden, &extra);
        } else {
            ok = bVxGetBoundingBox(child, childBox, boxFlag, false, showHidden, nullptr);
            if (ok && boxFlag)
                childBox = Placed(childBox, childMatrix);
        }
        // A child without a box is skipped; the group fails only when no child yields one.
        if (!ok)
            continue;
        if (any)
            box.Add(childBox);
        else
            box = childBox;
        any = true;
    }
    return any;
}

// A model in an assembly keeps its place relative to the assembly when the
// assembly shrinks or grows: it moves by its offset times (factor - 1).
void MoveWithAssembly(const QxNode* node, QxBBox& box, int boxFlag, float fx, float fy) {
    const QxNode* assembly = pGetAssemblyNode(node);
    QxBBox whole;
    if (!assembly || !GetNodePropertyBoundingBox(assembly, whole, boxFlag, nullptr))
        return;
    // With the model at 50, the assembly at 10 and a factor of 1.02, the shift is 40 * 0.02 = 0.8.
    // Z is not shifted.
    const float dx = (box.minX - whole.minX) * (fx - 1);
    const float dy = (box.minY - whole.minY) * (fy - 1);
    box.minX += dx, box.maxX += dx;
    box.minY += dy, box.maxY += dy;
}

} // namespace vx_boxes

bool bVxGetBoundingBox(QxNode* node, QxBBox& box, int boxFlag, bool scale, bool showHidden,
                       const QxMatrix* matrix) {
    if (!node)
        return false;
    if (showHidden && !node->GetVisibleFlag())
        node->SetVisibleFlag(1);
    // A group takes its thickening from its first child; an empty group has none and fails here.
    QxNode* styleNode = vx_boxes::IsGroup(node) ? node->GetFirstChild() : node;
    const MainFrame_Var* mf = GetMainFrmVar();
    if (!styleNode || !mf)
        return false;
    const float t = GetNodeThick(styleNode);
    std::string pedestalText;
    int pedestal = mf->doPedestal;
    // A value kept in the scene overrides the build parameter; text that does not read as an
    // integer leaves the parameter in force.
    if (node->GetScene()->GetUserData("Improve support", "Build Pedestal", pedestalText) ==
        QxErrorNone)
        pedestal = VxParseProfileInt(pedestalText, pedestal);
    const float z0 =
        pedestal ? mf->PedestThick : VxGetProfileFloat("VxConstraints", "ObjectOffsetZ", 0);
    bool present = false;
    int style = vx_boxes::StoredStyle(styleNode, present);
    if (!present) {
        style = mf->Style;
        // Stored so that later changes of the current default no longer alter this model's style.
        styleNode->SetPropertyUserData("Build Style", std::to_string(style).c_str());
    }
    const float fx = mf->Scale_FactorX, fy = mf->Scale_FactorY, fz = mf->Scale_FactorZ;
    if (vx_boxes::IsGroup(node)) {
        if (!vx_boxes::GroupBox(node, box, boxFlag, showHidden, matrix))
            return false;
        if (scale) {
            // The children's boxes already hold their margins, which must not be scaled. With t =
            // 1 and a factor of 1.1, 9 to 31 is cut to 10 to 30, scaled to 10 to 32 and widened to
            // 9 to 33.
            box.Deflate(t, t, z0, t, t, 0);
            vx_boxes::ScaleFromMin(box, fx, fy, fz);
            box.Inflate(t, t, z0, t, t, 0);
        }
        return true;
    }
    if (!GetNodePropertyBoundingBox(node, box, boxFlag, matrix))
        return false;
    if (scale) {
        vx_boxes::MoveWithAssembly(node, box, boxFlag, fx, fy);
        vx_boxes::ScaleFromMin(box, fx, fy, fz);
    }
    // Only styles 0 and 1 look up thick_cover. A value of 10 with a ResolutionZ of 0.1 raises the
    // top by 1.
    if (style == 0 || style == 1)
        box.maxZ += float(mf->thick_cover[style]) * mf->ResolutionZ;
    // Added after scaling, so the margins keep their real size.
    box.Inflate(t, t, z0, t, t, 0);
    return true;
}
