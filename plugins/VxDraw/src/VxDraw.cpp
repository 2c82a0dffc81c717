/*
 * Keeps boxes, selection frames and the tray frame in the scene graph in step with the nodes they
 * belong to. Notifications reach a sink's UpdateDrawing, and for models UpdateUnit then makes,
 * places, hides or removes the drawing. Each sink has a root below the top node, and its drawings
 * name their masters by item id, so no node pointers are stored. Insertions, removals and
 * placements run under CVxBusy and QxUndoPause, so that a sink does not answer its own changes.
 * VxDrawActivity decides which document VxUpdateAll and VxUpdateTray work on, and
 * VxChooseManipulator turns a pick into a command.
 */
#include "VxDraw/VxDraw.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxBusy.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxSelectRule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace vx_draw {

// These texts are stored in the nodes as "VxType" and compared when drawings are looked up, so
// drawings in saved trays are recognised by them.
constexpr const char* kBoxKind = "Draw BBox";
constexpr const char* kSelectKind = "Draw Select";
constexpr const char* kTrayKind = "Draw Tray BBox";

// A null node and a missing key both give the empty string, which matches no drawing kind.
std::string UserData(const QxNode* node, const char* key) {
    std::string value;
    if (!node || node->GetPropertyUserData(key, value) != QxErrorNone)
        return {};
    return value;
}

// Tells whether a node could carry a drawing, without regard to what is above it. An assembly
// qualifies and a plain group does not; another group qualifies when none of its children is a
// group. The top node, drawings and the tray are ruled out first.
bool IsUnitItself(const QxNode* node) {
    if (!node || node->GetType() != QxNode::kTypeGroup || !node->GetParentNode() ||
        node->GetSubType() == QxNode::kSubRoot || bVxIsSlaveNode(node) || bVxIsTrayNode(node))
        return false;
    if (bVxIsAssemblyNode(node))
        return true;
    if (node->GetSubType() == QxNode::kSubGroup)
        return false;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (node->GetChild(i)->GetType() == QxNode::kTypeGroup)
            return false;
    return true;
}

// A drawing unit: a unit by itself with no unit above it.
bool IsUnit(const QxNode* node) {
    if (!IsUnitItself(node))
        return false;
    // A model inside an assembly passes IsUnitItself, but so does the assembly above it; the outer
    // one wins, and the two get one box together.
    for (const QxNode* up = node->GetParentNode(); up; up = up->GetParentNode())
        if (IsUnitItself(up))
            return false;
    return true;
}

// The unit that holds `node` (itself included), or null.
QxNode* UnitOf(QxNode* node) {
    for (QxNode* n = node; n; n = n->GetParentNode())
        if (IsUnit(n))
            return n;
    return nullptr;
}

// Zero and positive values are absolute sizes. For -0.02 a tray of 200 x 100 gives 0.02 * 100 = 2;
// without a tray a drawn box of 30 x 50 gives 0.02 * 4 * 30 = 2.4; with neither the result is
// 0.08.
float Relative(float value, const QxScene* scene, const QxBBox* drawn) {
    if (value >= 0)
        return value;
    QxBBox tray;
    if (scene && bVxGetTrayBoundingBox(scene, tray, true))
        return -value * std::min(tray.maxX - tray.minX, tray.maxY - tray.minY);
    // Without a tray box the size follows the box drawn.
    if (drawn)
        return -value * 4 * std::min(drawn->maxX - drawn->minX, drawn->maxY - drawn->minY);
    return -value * 4;
}

// The common part of the three sinks: finding, making and removing drawings and refusing changes
// to them. A derived sink says through IsDrawn which masters have a drawing and through
// DrawGeometry what it looks like. One that draws at real size must also override ExtraData and
// SizeMatches, or its drawings would keep their first size.
class VxDrawEvents : public QxEvents {
public:
    VxDrawEvents(QxScene* scene, const char* kind, const char* rootName, unsigned mask)
        : QxEvents(scene, 1, 1), m_sKind(kind), m_sRootName(rootName), m_nMask(mask) {}

    // --- the sink's own operations ---
    virtual void RemoveDrawing(QxNode* node) {
        if (Skip(node))
            return;
        if (QxNode* drawing = VxGetDrawing(node, m_sKind.c_str()))
            Remove(drawing);
    }
    virtual void UpdateDrawing(QxNode* node) {
        if (Skip(node))
            return;
        if (IsUnit(node))
            UpdateUnit(node);
    }
    virtual bool IsDrawn(QxNode*) { return true; }
    virtual QxNode* MakeDrawingNode(QxNode* parent, const QxNodeData& data) {
        // The node is inserted with its "VxType" and "VxSlave" data already in place, and under
        // the busy flag, so this sink does not take it for a new model.
        CVxBusy busy(m_bBusy);
        QxUndoPause pause(GetScene());
        return parent->InsertGroupNode(nullptr, &data, QxNode::kAfterLast);
    }
    virtual void DrawGeometry(QxNode* drawing, const QxBBox& box) = 0;

    // --- notifications ---
    void OnOpenDocument() override {
        // This must be known before Opened runs, because Opened redraws and UpdateUnit chooses the
        // source of the boxes by it.
        m_bHasTray = pVxGetTrayNode(GetScene()) != nullptr;
        Opened();
    }
    // 0 refuses the change. Mine is false while the sink is busy, so its own placing of a drawing
    // goes through while a drag by the user does not.
    int OnNodeDrag(QxNode* node, const QxMatrix&) override { return Mine(node) ? 0 : 1; }
    int OnNodeChangingMatrix(QxNode* node, const QxMatrix&) override { return Mine(node) ? 0 : 1; }
    void OnNodeChangedMatrix(QxNode* node) override { UpdateDrawing(node); }
    void OnNodeChangedParent(QxNode* node) override { UpdateDrawing(node); }
    void OnNodeReplaced(QxNode* node) override { UpdateDrawing(node); }
    void OnNodeShown(QxNode* node) override { UpdateDrawing(node); }
    void OnNodeHidden(QxNode* node) override { UpdateDrawing(node); }
    // The drawing goes before the move and is made again by OnNodeChangedParent, since the node
    // may be a unit in one place and part of another unit in the next.
    int OnNodeChangingParent(QxNode* node, QxNode*) override {
        if (Mine(node))
            return 0;
        RemoveDrawing(node);
        return 1;
    }
    void OnNodeDelete(QxNode* node) override { RemoveDrawing(node); }

    const std::string& Kind() const { return m_sKind; }
    bool m_bBusy = false;
    bool m_bHasTray = false;
    // 0 draws the box along the tray's axes; 1 draws it in the node's own coordinates and places
    // it with the node's matrix, so it turns with the node.
    int m_nObjectCoord = 0;
    // 1 draws a cube of side 1 and lets the matrix give it its size, so a resize needs no new
    // geometry. 0 draws at real size, and the drawing is remade when the size changes.
    int m_nUnitDrawing = 1;
    // The sink's drawings show only the moment's state and are kept in no
    // tray file (see QxNode::SetViewOnly).
    bool m_bViewOnly = false;

protected:
    virtual void Opened() {}

    // The busy test stops a sink from reacting to its own changes. Drawings and the tray are left
    // out, as they would otherwise get drawings of their own.
    bool Skip(const QxNode* node) const {
        return m_bBusy || !node || bVxIsSlaveNode(node) || bVxIsTrayNode(node);
    }
    bool Mine(const QxNode* node) const {
        return node && !m_bBusy && UserData(node, "VxType") == m_sKind;
    }

    void Remove(QxNode* drawing) {
        CVxBusy busy(m_bBusy);
        QxUndoPause pause(GetScene());
        drawing->RemoveNode();
    }

    // The sink's root drawing, made on first need.
    QxNode* Root(bool make) {
        // Callers that only look pass false, so that a search does not leave an empty root in the
        // scene.
        QxNode* top = GetScene()->GetFirstTopNode();
        if (!top)
            return nullptr;
        for (int i = 0; i < top->GetChildCount(); ++i)
            if (QxNode* root = top->GetChild(i);
                bVxIsSlaveNodeType(root, m_sKind.c_str(), m_sRootName.c_str())) {
                // One a saved tray brought (a file keeps no draw mask) is
                // a drawing as a made one is: never selected by Select All,
                // and kept out of files when the sink's drawings are.
                root->SetDrawMask(m_nMask);
                root->SetViewOnly(m_bViewOnly);
                return root;
            }
        if (!make)
            return nullptr;
        CVxBusy busy(m_bBusy);
        QxUndoPause pause(GetScene());
        QxNode* root = pVxAddSlaveNode(top, m_sKind.c_str(), m_sRootName.c_str(), m_nMask);
        if (root)
            root->SetViewOnly(m_bViewOnly);
        return root;
    }

    // Drawings a saved tray brought are made anew (on this document's
    // settings).
    void RemoveAll() {
        // The loop runs from the last child to the first because a removal shifts the children
        // after it; going forward would pass over every second drawing.
        QxNode* root = Root(false);
        for (int i = root ? root->GetChildCount() - 1 : -1; i >= 0; --i)
            Remove(root->GetChild(i));
    }

    // Drawings whose master is gone or no longer drawn.
    void RemoveStale() {
        QxNode* root = Root(false);
        for (int i = root ? root->GetChildCount() - 1 : -1; i >= 0; --i) {
            QxNode* drawing = root->GetChild(i);
            QxNode* master = pVxGetMasterNode(drawing);
            if (!master || !IsDrawn(master))
                Remove(drawing);
        }
    }

    // What ExtraData stores in a new drawing, SizeMatches can read back later to tell whether the
    // drawing still fits.
    virtual void ExtraData(QxNodeData&, const QxBBox&) {}
    virtual bool SizeMatches(const QxNode*, const QxBBox&) const { return true; }
    virtual bool KeepsTrueSize() const { return false; }

    // Brings the drawing of one master up to date: remove it if it is not wanted, measure the
    // master, remake the geometry if it no longer fits, then set matrix and visibility. Calling it
    // again with nothing changed leaves the drawing alone.
    void UpdateUnit(QxNode* node) {
        QxNode* drawing = VxGetDrawing(node, m_sKind.c_str());
        if (!IsDrawn(node)) {
            if (drawing)
                Remove(drawing);
            return;
        }
        QxBBox box;
        const bool known = m_bHasTray
                               ? bVxGetBoundingBox(node, box, m_nObjectCoord, true, false, nullptr)
                               : node->GetPropertyBoundingBox(box, m_nObjectCoord) == QxErrorNone;
        // When no box can be had, an existing drawing stays as it was.
        if (!known)
            return;
        // With tray axes the box already stands in its place, so the identity is used.
        QxMatrix nodeMatrix = m_nObjectCoord ? node->GetTrayMatrix() : QxMatrix();
        float size[3] = {box.maxX - box.minX, box.maxY - box.minY, box.maxZ - box.minZ};
        float centre[3] = {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2,
                           (box.minZ + box.maxZ) / 2};
        if (m_nObjectCoord && KeepsTrueSize()) {
            // A frame keeps its true size under a scaled model: drawn at the
            // scaled size, placed by the matrix without the scale.
            float scale[3];
            // Points are row vectors, so row r of the matrix is where axis r goes, and its length
            // is the scale along that axis. The length is positive for a mirrored model too; the
            // mirroring stays in the matrix.
            for (int r = 0; r < 3; ++r)
                scale[r] = std::sqrt(nodeMatrix.Cell(r, 0) * nodeMatrix.Cell(r, 0) +
                                     nodeMatrix.Cell(r, 1) * nodeMatrix.Cell(r, 1) +
                                     nodeMatrix.Cell(r, 2) * nodeMatrix.Cell(r, 2));
            if ((scale[0] != 1 || scale[1] != 1 || scale[2] != 1) && scale[0] > 0 && scale[1] > 0 &&
                scale[2] > 0) {
                // The inverse scale is applied before the node's matrix and cancels its scale. At
                // scale 2 a size of 10 is drawn as 20 and a centre at 3 moves to 6; the new matrix
                // takes 6 to 6, just where the old one took 3. The test for lengths above 0 keeps
                // a collapsed axis from dividing by zero.
                QxMatrix unscaled;
                unscaled.Scale(1 / scale[0], 1 / scale[1], 1 / scale[2]);
                unscaled *= nodeMatrix;
                nodeMatrix = unscaled;
                for (int k = 0; k < 3; ++k)
                    size[k] *= scale[k], centre[k] *= scale[k];
            }
        }
        QxBBox drawBox;
        // The geometry is drawn around the origin in both modes; the box's centre enters through
        // the matrix below.
        const float half[3] = {m_nUnitDrawing ? 0.5f : size[0] / 2,
                               m_nUnitDrawing ? 0.5f : size[1] / 2,
                               m_nUnitDrawing ? 0.5f : size[2] / 2};
        drawBox.minX = -half[0], drawBox.minY = -half[1], drawBox.minZ = -half[2];
        drawBox.maxX = half[0], drawBox.maxY = half[1], drawBox.maxZ = half[2];
        // The pointer is cleared after the removal so that the next step makes a new drawing.
        if (drawing && !SizeMatches(drawing, drawBox)) {
            Remove(drawing);
            drawing = nullptr;
        }
        if (!drawing) {
            QxNode* root = Root(true);
            if (!root)
                return;
            // "VxSlave" holds the master's item id, the value VxGetDrawing searches for; without
            // it the drawing would not be found again and each update would add another.
            QxNodeData data;
            ExtraData(data, drawBox);
            data.SetUserData("VxType", m_sKind.c_str());
            data.SetUserData("VxSlave", node->GetItemID().GetString().c_str());
            drawing = MakeDrawingNode(root, data);
            if (!drawing)
                return;
            drawing->SetDrawMask(m_nMask);
            // MakeDrawingNode's own guards ended when it returned, so inserting the primitives
            // needs new ones.
            CVxBusy busy(m_bBusy);
            QxUndoPause pause(GetScene());
            DrawGeometry(drawing, drawBox);
            MaskChildren(drawing);
        }
        CVxBusy busy(m_bBusy);
        QxUndoPause pause(GetScene());
        // A box flat in one direction would give a matrix that squeezes that axis to nothing, so
        // such a drawing is hidden instead. Otherwise the order is size, centre, node: for x from
        // 10 to 14 the cube's -0.5..0.5 becomes -2..2 and then, moved by 12, 10..14.
        if (size[0] > 0 && size[1] > 0 && size[2] > 0) {
            QxMatrix m;
            if (m_nUnitDrawing)
                m.Scale(size[0], size[1], size[2]);
            m.Translate(centre[0], centre[1], centre[2]);
            if (m_nObjectCoord)
                m *= nodeMatrix;
            // The matrix is written only when it differs, which spares the scene a change for each
            // notification that moved nothing.
            QxMatrix present;
            drawing->GetPropertyMatrix(present, 1);
            if (present != m)
                drawing->SetPropertyMatrix(m);
            // The drawing follows the master's shown state, so hiding a model hides its drawing as
            // well.
            if (drawing->GetVisibleFlag() != (node->IsShown() ? 1 : 0))
                drawing->SetVisibleFlag(node->IsShown() ? 1 : 0);
        } else if (drawing->GetVisibleFlag()) {
            drawing->Hide();
        }
    }

    // The primitives take the drawing's mask: no view or placement takes
    // them for models.
    void MaskChildren(QxNode* drawing) const {
        for (int i = 0; i < drawing->GetChildCount(); ++i)
            drawing->GetChild(i)->SetDrawMask(m_nMask);
    }

    // Every unit below `node`, non-units through their children.
    void VisitUnits(QxNode* node) {
        for (int i = 0; i < node->GetChildCount(); ++i) {
            QxNode* child = node->GetChild(i);
            if (child->GetType() != QxNode::kTypeGroup || bVxIsSlaveNode(child) ||
                bVxIsTrayNode(child))
                continue;
            if (IsUnit(child))
                UpdateUnit(child);
            else
                VisitUnits(child);
        }
    }

    // The twelve edges of `box` as poly-lines: the bottom and the top
    // rectangle (closed, five points each) and the four vertical edges.
    static void DrawEdges(QxNode* drawing, const QxBBox& b) {
        for (const float z : {b.minZ, b.maxZ}) {
            const float ring[15] = {b.minX, b.minY, z,      b.maxX, b.minY, z,      b.maxX, b.maxY,
                                    z,      b.minX, b.maxY, z,      b.minX, b.minY, z};
            drawing->InsertPolyLine(ring, 5, nullptr, QxNode::kAfterLast);
        }
        // Bit 0 of i picks x and bit 1 picks y: 0 is (min, min), 1 (max, min), 2 (min, max) and 3
        // (max, max).
        for (int i = 0; i < 4; ++i) {
            const float x = (i & 1) ? b.maxX : b.minX, y = (i & 2) ? b.maxY : b.minY;
            const float edge[6] = {x, y, b.minZ, x, y, b.maxZ};
            drawing->InsertPolyLine(edge, 2, nullptr, QxNode::kAfterLast);
        }
    }

    std::string m_sKind, m_sRootName;
    unsigned m_nMask;
};

// Draws a box around every unit. The geometry is a unit cube, so moving or growing a model changes
// just the matrix. When a part leaves a unit, the unit cannot be measured until the part is gone;
// m_Refit holds it over until then.
class VxDrawBBoxEvents : public VxDrawEvents {
public:
    explicit VxDrawBBoxEvents(QxScene* scene) : VxDrawEvents(scene, kBoxKind, "DRAW BBOX ROOT", 1) {
        m_nObjectCoord = VxGetProfileInt("VxBBoxDraw", "bObjectCoordinate", 0) ? 1 : 0;
        m_nUnitDrawing = 1;
    }
    void RemoveDrawing(QxNode* node) override {
        if (Skip(node))
            return;
        // The unit's number is kept rather than its pointer, because the unit itself may be
        // deleted before the refit.
        if (QxNode* unit = UnitOf(node); unit && unit != node) {
            // A part of a unit goes: the unit's box is refitted once the
            // part is gone.
            m_Refit.push_back(unit->GetNumber());
            return;
        }
        if (IsUnit(node)) {
            VxDrawEvents::RemoveDrawing(node);
            return;
        }
        // A plain group has no box of its own, so the boxes of the units below it are removed one
        // by one.
        for (int i = 0; i < node->GetChildCount(); ++i)
            RemoveDrawing(node->GetChild(i));
    }
    // A change reaches the units it concerns in one of three ways: at the top node everything is
    // redrawn, inside a unit that unit is refitted, and in a group above units each child is
    // visited.
    void UpdateDrawing(QxNode* node) override {
        if (Skip(node))
            return;
        if (node == GetScene()->GetFirstTopNode() || node->GetParentNode() == nullptr) {
            RedrawAll();
            return;
        }
        if (QxNode* unit = UnitOf(node)) {
            UpdateUnit(unit);
            return;
        }
        for (int i = 0; i < node->GetChildCount(); ++i)
            UpdateDrawing(node->GetChild(i));
    }
    void OnNodeAdded(QxNode* node) override { UpdateDrawing(node); }
    // A part moved out of its unit: the unit it left is refitted now that
    // the part is gone from it, as after a deletion.
    void OnNodeChangedParent(QxNode* node) override {
        // RemoveDrawing, called before the move, noted the unit being left; the node is drawn in
        // its new place first, then the old unit is refitted.
        UpdateDrawing(node);
        RefitLeftUnits();
    }
    void OnNodeDeleteEnd() override { RefitLeftUnits(); }
    void RefitLeftUnits() {
        // The list is taken over before the loop, so entries added during the updates go to a new
        // list and do not disturb the iteration. Numbers whose unit no longer exists are passed
        // over.
        std::vector<int> refit;
        refit.swap(m_Refit);
        for (int number : refit)
            if (QxNode* unit = GetScene()->FindNode(number); unit && unit->GetScene())
                UpdateDrawing(unit);
    }
    void RedrawAll() {
        if (m_bBusy || !GetScene()->GetFirstTopNode())
            return;
        // Boxes without a master go first; the others are kept and merely placed again by
        // UpdateUnit.
        RemoveStale();
        VisitUnits(GetScene()->GetFirstTopNode());
    }
    // The settings are read when a box is made. A box that already exists keeps its look through
    // VxUpdateAll, since RedrawAll does not remake it.
    void DrawGeometry(QxNode* drawing, const QxBBox& box) override {
        if (VxGetProfileInt("VxBBoxDraw", "Box", 1))
            drawing->InsertBox(box, nullptr, QxNode::kAfterLast);
        if (VxGetProfileInt("VxBBoxDraw", "Frame", 1))
            DrawEdges(drawing, box);
    }

protected:
    void Opened() override {
        RemoveAll();
        RedrawAll();
    }
    void ExtraData(QxNodeData& data, const QxBBox&) override {
        data.SetUserData("Material",
                         VxGetProfileString("VxBBoxDraw", "Material", "Basic:Glass").c_str());
    }

private:
    std::vector<int> m_Refit;
};

// Draws a frame with grips around each selected node. Frames are drawn at real size, because
// scaling a unit cube would stretch the rods and spheres unevenly. They are therefore remade when
// the size changes, and the meshes are shared between frames of equal size.
class VxDrawSelectEvents : public VxDrawEvents {
public:
    explicit VxDrawSelectEvents(QxScene* scene)
        : VxDrawEvents(scene, kSelectKind, "DRAW SELECT ROOT", 4) {
        m_nObjectCoord = VxGetProfileInt("VxSelectDraw", "bObjectCoordinate", 1) ? 1 : 0;
        m_nUnitDrawing = 0;
        // A saved tray, and the engine's reading of it, does not depend on
        // what was selected: the selection's frames (45 meshes a model) stay
        // out of it.
        m_bViewOnly = true;
    }
    // A selected node has no frame when all six lock bits of 0x7e are set. One clear bit is enough
    // for a frame: 0x3e gives one, 0x7e and 0x7f do not.
    bool IsDrawn(QxNode* node) override {
        return GetScene()->IsSelectedNode(node) && (eVxGetLockMode(node) & 0x7e) != 0x7e;
    }
    // A selected node gets its own frame even when it is no unit, such as a group or a part. A
    // change in an unselected part goes to the unit that holds it.
    void UpdateDrawing(QxNode* node) override {
        if (Skip(node))
            return;
        if (IsUnit(node) || GetScene()->IsSelectedNode(node))
            UpdateUnit(node);
        else if (QxNode* unit = UnitOf(node))
            UpdateUnit(unit);
    }
    void OnSelectChanged() override { RedrawSelection(); }
    // A pick counts only in pick mode 0 and when this sink has a root drawing. The hook is tested
    // before the call because calling an empty std::function throws.
    void OnPickedChanged(const QxPickInfo& pick) override {
        if (m_bBusy || GetScene()->GetPickMode() != 0 || !(Root(false) && (m_nMask & 4)))
            return;
        if (const char* command = VxChooseManipulator(GetScene(), pick))
            if (Hook())
                Hook()(command);
    }
    void RedrawSelection() {
        if (m_bBusy)
            return;
        // Every drawing reads the same sizes and colours from the settings.
        const CVxProfileReadScope reads;
        // Removing stale drawings first takes away the frames of nodes that are no longer
        // selected; the loop then handles the present selection.
        RemoveStale();
        for (QxNode* n = GetScene()->GetFirstSelectedNode(); n;
             n = GetScene()->GetNextSelectedNode(n))
            if (!Skip(n))
                UpdateUnit(n);
    }
    void DrawGeometry(QxNode* drawing, const QxBBox& box) override {
        const VxSelectSizes s = VxGetSelectSizes(GetScene(), &box);
        const std::string material =
            VxGetProfileString("VxSelectDraw", "Material", "Basic:Invisible");
        // An empty "Material" setting leaves the solid box out. The box is not one of the shared
        // meshes: it is inserted for each frame, before the lookup below.
        if (!material.empty())
            if (QxNode* pick = drawing->InsertBox(box, nullptr, QxNode::kAfterLast))
                pick->SetSysData("Material", material.c_str());
        const std::string frame = VxGetProfileString("VxSelectDraw", "FrameColor", "&255:255:0");
        const std::string grip = VxGetProfileString("VxSelectDraw", "GripColor", "&255:255:255");
        // The copies of a model have frames of one size: their grips and
        // edges take the meshes the first one made (44 spheres and tubes a
        // frame, for a hundred models selected at once).
        const FrameKey key{{box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ},
                           {s.frameRadius, s.gripRadius, s.gripLength}};
        // A NaN compares false with everything and would break the order the map depends on, so a
        // key with a non-finite number is neither looked up nor stored.
        const bool keyed =
            std::all_of(key.box.begin(), key.box.end(), [](float v) { return std::isfinite(v); }) &&
            std::all_of(key.sizes.begin(), key.sizes.end(),
                        [](float v) { return std::isfinite(v); });
        const auto made = keyed ? m_FrameMeshes.find(key) : m_FrameMeshes.end();
        if (made != m_FrameMeshes.end()) {
            // Colours are no part of the key. Each part remembers only whether it is a grip, and
            // takes the colour set at this moment.
            for (const FramePart& part : made->second)
                if (QxNode* node =
                        drawing->InsertPolygonList(part.mesh, nullptr, QxNode::kAfterLast))
                    node->SetSysData("Color", part.grip ? grip.c_str() : frame.c_str());
            return;
        }
        std::vector<FramePart> parts;
        // A part that failed or has no mesh is not recorded, so the count at the end falls short
        // and the incomplete frame is not kept.
        const auto keep = [&parts](QxNode* node, bool isGrip) {
            if (node && node->GetPolygonList())
                parts.push_back({node->GetPolygonList(), isGrip});
        };
        const float x[2] = {box.minX, box.maxX}, y[2] = {box.minY, box.maxY},
                    z[2] = {box.minZ, box.maxZ};
        // The bits of i choose the corner: 5 is binary 101 and gives maximum x, minimum y, maximum
        // z.
        for (int i = 0; i < 8; ++i) {
            const float c[3] = {x[i & 1], y[(i >> 1) & 1], z[(i >> 2) & 1]};
            QxNode* sphere =
                drawing->InsertSphere(c, s.gripRadius, nullptr, QxNode::kAfterLast, 12);
            if (sphere)
                sphere->SetSysData("Color", grip.c_str());
            keep(sphere, true);
        }
        const float* c[3] = {x, y, z};
        // For each axis, i and j choose one of the four edges parallel to it: u and v are the
        // other two axes, held at a minimum or maximum. Twelve edges of three pieces and the eight
        // spheres make the 44 parts tested below.
        for (int axis = 0; axis < 3; ++axis)
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) {
                    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                    float a[3], e[3];
                    a[u] = e[u] = c[u][i];
                    a[v] = e[v] = c[v][j];
                    const float lo = c[axis][0], hi = c[axis][1];
                    // A grip takes at most a quarter of the edge, so the two grips cannot meet.
                    // With grip length 2 an edge from 0 to 10 is cut at 2 and 8, an edge from 0 to
                    // 4 at 1 and 3.
                    const float len = std::min((hi - lo) / 4, s.gripLength);
                    // Grip ends, then the frame's middle between them.
                    const float cuts[4] = {lo, lo + len, hi - len, hi};
                    for (int piece = 0; piece < 3; ++piece) {
                        a[axis] = cuts[piece], e[axis] = cuts[piece + 1];
                        const bool middle = piece == 1;
                        QxNode* part =
                            drawing->InsertCylinder(a, e, middle ? s.frameRadius : s.gripRadius,
                                                    nullptr, QxNode::kAfterLast, 8);
                        if (part)
                            part->SetSysData("Color", middle ? frame.c_str() : grip.c_str());
                        keep(part, !middle);
                    }
                }
        // Only a whole frame is kept; a few sizes at a time.
        if (!keyed || parts.size() != 44)
            return;
        // A full store is emptied as a whole; a size needed again afterwards makes its meshes
        // anew.
        if (m_FrameMeshes.size() >= kFrameSizesKept)
            m_FrameMeshes.clear();
        m_FrameMeshes.emplace(key, std::move(parts));
    }

    // One hook serves the selection sinks of all documents. Being a static inside the function, it
    // exists from the first use on, whichever side comes first.
    static std::function<void(const char*)>& Hook() {
        static std::function<void(const char*)> hook;
        return hook;
    }

protected:
    void Opened() override {
        RemoveAll();
        RedrawSelection();
    }

private:
    // A frame's box and sizes, as drawn.
    struct FrameKey {
        std::array<float, 6> box;
        std::array<float, 3> sizes;
        // Orders by box, then by sizes, comparing the floats exactly: frames that differ in the
        // last bit do not share meshes.
        bool operator<(const FrameKey& o) const {
            return std::tie(box, sizes) < std::tie(o.box, o.sizes);
        }
    };
    struct FramePart {
        // The shared ownership keeps the mesh alive here after the drawing it was first made for
        // is removed.
        std::shared_ptr<const QxPolygonList> mesh;
        bool grip;
    };
    static constexpr std::size_t kFrameSizesKept = 16;
    std::map<FrameKey, std::vector<FramePart>> m_FrameMeshes;

protected:
    bool KeepsTrueSize() const override { return true; }
    // Stores the drawn size as text with two decimals. SizeMatches must use the same format, or
    // every update would remake the frame. Sizes of 10.001 and 10.004 both read "10.00", so so
    // small a change keeps the old frame.
    void ExtraData(QxNodeData& data, const QxBBox& box) override {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f,%.2f,%.2f", double(box.maxX - box.minX),
                      double(box.maxY - box.minY), double(box.maxZ - box.minZ));
        data.SetUserData("VxDrawSize", text);
    }
    bool SizeMatches(const QxNode* drawing, const QxBBox& box) const override {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f,%.2f,%.2f", double(box.maxX - box.minX),
                      double(box.maxY - box.minY), double(box.maxZ - box.minZ));
        return UserData(drawing, "VxDrawSize") == text;
    }
};

// Draws the edges of the tray. It does not go through UpdateUnit: DrawTray makes the frame anew on
// opening and on VxUpdateTray, and node notifications do not redraw it.
class VxDrawTrayBBoxEvents : public VxDrawEvents {
public:
    explicit VxDrawTrayBBoxEvents(QxScene* scene)
        : VxDrawEvents(scene, kTrayKind, "DRAW TRAY BBOX ROOT", 8) {
        m_nObjectCoord = 1;
        m_nUnitDrawing = 1;
    }
    bool IsDrawn(QxNode* node) override { return bVxIsTrayNode(node); }
    void UpdateDrawing(QxNode*) override {}
    void RemoveDrawing(QxNode* node) override {
        // Only the tray, a node right below the top, has a frame, and a
        // drawing never: the selection's drawings of a hundred models (and
        // their parts), removed at once, each looked through every drawing
        // of the tray.
        if (m_bBusy || !node || !node->GetParentNode() ||
            node->GetParentNode() != GetScene()->GetFirstTopNode() || bVxIsSlaveNode(node))
            return;
        if (QxNode* drawing = VxGetDrawing(node, m_sKind.c_str()))
            Remove(drawing);
    }
    // The tray node is the toolkit's unit cube fitted by its matrix: its
    // frame is drawn on the unit cube and takes that matrix.
    void DrawTray() {
        QxNode* tray = pVxGetTrayNode(GetScene());
        if (m_bBusy || !tray)
            return;
        // The old frame is removed first, or the tray would have two.
        if (QxNode* old = VxGetDrawing(tray, m_sKind.c_str()))
            Remove(old);
        QxNode* root = Root(true);
        if (!root)
            return;
        QxNodeData data;
        data.SetUserData("VxType", m_sKind.c_str());
        data.SetUserData("VxSlave", tray->GetItemID().GetString().c_str());
        QxNode* drawing = MakeDrawingNode(root, data);
        if (!drawing)
            return;
        drawing->SetDrawMask(m_nMask);
        CVxBusy busy(m_bBusy);
        QxUndoPause pause(GetScene());
        // This cube runs from 0 to 1, unlike the centred cube of UpdateUnit, because the tray's
        // own matrix is used unchanged and expects that range.
        QxBBox unit;
        unit.minX = unit.minY = unit.minZ = 0;
        unit.maxX = unit.maxY = unit.maxZ = 1;
        DrawGeometry(drawing, unit);
        MaskChildren(drawing);
        drawing->SetPropertyMatrix(tray->GetTrayMatrix());
    }
    void DrawGeometry(QxNode* drawing, const QxBBox& box) override { DrawEdges(drawing, box); }

protected:
    void Opened() override { DrawTray(); }
};

// The sinks of one document.
struct Sinks {
    VxDrawBBoxEvents* box = nullptr;
    VxDrawSelectEvents* select = nullptr;
    VxDrawTrayBBoxEvents* tray = nullptr;
};

// The active document's box and tray sinks; a sink going away clears them.
struct Active {
    VxDrawBBoxEvents* box = nullptr;
    VxDrawTrayBBoxEvents* tray = nullptr;
};
Active& TheActive() {
    static Active active;
    return active;
}

// Makes a click on a drawing count as a click on its master. The toolkit's rule then decides on
// the master as it would on a node clicked directly; a node under no drawing is passed on
// unchanged.
class VxDrawSelectRule : public QxSelectRule {
public:
    VxDrawSelectRule() : QxSelectRule("VxSelectRule", 1, 1) {}
    QxNode* GetSelectNode(QxNode* node) override {
        // A drawing or one of its primitives: the drawing names the master.
        for (QxNode* up = node; up; up = up->GetParentNode())
            if (QxNode* master = pVxGetMasterNode(up)) {
                node = master;
                break;
            }
        return QxSelectRule::GetSelectNode(node);
    }
};

// Tells the statics when a document's sinks go or it becomes active.
class VxDrawActivity : public QxEvents {
public:
    // The constructor makes the new document the active one, without waiting for a notification.
    VxDrawActivity(QxScene* scene, Sinks sinks) : QxEvents(scene, 1, 1), m_Sinks(sinks) {
        Activate();
    }
    ~VxDrawActivity() override { Clear(); }
    void OnActivateDocument(int active) override {
        if (active)
            Activate();
    }
    void OnOpenDocument() override { Activate(); }
    void OnCloseDocument() override { Clear(); }

private:
    void Activate() { TheActive() = {m_Sinks.box, m_Sinks.tray}; }
    void Clear() {
        // Clears only its own entry: when one document closes while another is active, the other's
        // sinks stay in place.
        if (TheActive().box == m_Sinks.box)
            TheActive() = {};
    }
    Sinks m_Sinks;
};

} // namespace vx_draw

// Does nothing for a document that is no QxDocument. The activity sink comes last because it takes
// the pointers of the box and tray sinks. The selection rule is a single static object shared by
// all documents and chosen by name.
void VxCreateDrawEvents(CDocument* document) {
    auto* doc = dynamic_cast<QxDocument*>(document);
    if (!doc)
        return;
    QxScene* scene = &doc->GetScene();
    vx_draw::Sinks sinks;
    sinks.box = new vx_draw::VxDrawBBoxEvents(scene);
    sinks.select = new vx_draw::VxDrawSelectEvents(scene);
    sinks.tray = new vx_draw::VxDrawTrayBBoxEvents(scene);
    new vx_draw::VxDrawActivity(scene, sinks);
    static vx_draw::VxDrawSelectRule rule;
    QxSelectRule::SetCurrent(rule.GetName().c_str());
}

void VxUpdateAll() {
    if (vx_draw::TheActive().box)
        vx_draw::TheActive().box->RedrawAll();
}

void VxUpdateTray() {
    if (vx_draw::TheActive().tray)
        vx_draw::TheActive().tray->DrawTray();
}

// The default grip radius is worked out before resolving, so it stays relative: -0.002 gives
// -0.003. On a tray of 200 x 100 the three defaults become 0.2, 0.3 and 2.
VxSelectSizes VxGetSelectSizes(const QxScene* scene, const QxBBox* drawn) {
    const float frame = VxGetProfileFloat("VxSelectDraw", "FrameRadius", -0.002f);
    const float grip = VxGetProfileFloat("VxSelectDraw", "GripRadius", frame * 1.5f);
    const float length = VxGetProfileFloat("VxSelectDraw", "GripLength", -0.02f);
    return {vx_draw::Relative(frame, scene, drawn), vx_draw::Relative(grip, scene, drawn),
            vx_draw::Relative(length, scene, drawn)};
}

// Searches the roots of the given kind below the top node for a child whose "VxSlave" is the
// master's item id. The cost grows with the number of drawings, since each call goes through them
// in turn.
QxNode* VxGetDrawing(const QxNode* master, const char* kind) {
    QxScene* scene = master ? master->GetScene() : nullptr;
    const QxNode* top = scene ? scene->GetFirstTopNode() : nullptr;
    if (!top || !kind)
        return nullptr;
    const std::string id = master->GetItemID().GetString();
    for (int i = 0; i < top->GetChildCount(); ++i) {
        const QxNode* root = top->GetChild(i);
        if (vx_draw::UserData(root, "VxType") != kind || !bVxIsSlaveNode(root))
            continue;
        for (int j = 0; j < root->GetChildCount(); ++j)
            if (bVxIsSlaveNodeType(root->GetChild(j), kind, id.c_str()))
                return root->GetChild(j);
    }
    return nullptr;
}

void VxSetManipulatorHook(std::function<void(const char*)> check) {
    // Setting an empty function switches the choice off, as OnPickedChanged tests the hook.
    vx_draw::VxDrawSelectEvents::Hook() = std::move(check);
}

namespace vx_draw {

// Where a ray enters `box` (0 when it starts inside); false when it misses.
bool RayEntersBox(const float o[3], const float d[3], const QxBBox& box, float& t) {
    // Cuts the ray with the pair of planes of each axis and keeps the stretch common to all three.
    // For a box from 0 to 10, origin (-5, 5, 5) and direction (1, 0, 0), x gives 5 to 15 and t
    // becomes 5. As t0 starts at 0, a box behind the origin is missed.
    const float lo[3] = {box.minX, box.minY, box.minZ}, hi[3] = {box.maxX, box.maxY, box.maxZ};
    float t0 = 0, t1 = std::numeric_limits<float>::max();
    for (int k = 0; k < 3; ++k) {
        // A ray parallel to these planes cannot be divided by its direction: it misses when it
        // starts outside them, and otherwise this axis sets no limit.
        if (std::abs(d[k]) < 1e-12f) {
            if (o[k] < lo[k] || o[k] > hi[k])
                return false;
            continue;
        }
        float a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    t = t0;
    return true;
}

// The pick ray against every shown selection frame's box, as it is and then
// grown by the grip length: the frame hit nearest along the ray, and the
// point hit in its own coordinates.
QxNode* FrameOnRay(const QxScene* scene, const QxPickInfo& pick, float point[3]) {
    const QxNode* top = scene ? scene->GetFirstTopNode() : nullptr;
    if (!top || (pick.direction[0] == 0 && pick.direction[1] == 0 && pick.direction[2] == 0))
        return nullptr;
    // The grown boxes are tried only when no true box was hit, so a frame really under the pointer
    // is not beaten by a neighbour's margin.
    for (int pass = 0; pass < 2; ++pass) {
        QxNode* nearest = nullptr;
        float best = std::numeric_limits<float>::max();
        for (int i = 0; i < top->GetChildCount(); ++i) {
            const QxNode* root = top->GetChild(i);
            if (UserData(root, "VxType") != kSelectKind || !bVxIsSlaveNode(root))
                continue;
            for (int j = 0; j < root->GetChildCount(); ++j) {
                QxNode* drawing = root->GetChild(j);
                QxBBox box;
                if (!bVxIsSlaveNodeType(drawing, kSelectKind) || !drawing->IsShown() ||
                    drawing->GetPropertyBoundingBox(box, 1) != QxErrorNone)
                    continue;
                if (pass == 1) {
                    const float grow = VxGetSelectSizes(scene, &box).gripLength;
                    box.Inflate(grow, grow, grow, grow, grow, grow);
                }
                // The ray is moved into the drawing's coordinates as two points, so the
                // translation cancels in their difference. The direction is deliberately not
                // normalised: t then means the same distance along the pick ray for every drawing,
                // and `t < best` may compare them.
                QxMatrix toOwn = drawing->GetTrayMatrix();
                toOwn.Inverse();
                float o[3] = {pick.origin[0], pick.origin[1], pick.origin[2]};
                float e[3] = {o[0] + pick.direction[0], o[1] + pick.direction[1],
                              o[2] + pick.direction[2]};
                toOwn.WorldTransform(o[0], o[1], o[2]);
                toOwn.WorldTransform(e[0], e[1], e[2]);
                const float d[3] = {e[0] - o[0], e[1] - o[1], e[2] - o[2]};
                float t = 0;
                if (RayEntersBox(o, d, box, t) && t < best) {
                    best = t;
                    nearest = drawing;
                    for (int k = 0; k < 3; ++k)
                        point[k] = o[k] + t * d[k];
                }
            }
        }
        if (nearest)
            return nearest;
    }
    return nullptr;
}

} // namespace vx_draw

const char* VxChooseManipulator(const QxScene* scene, const QxPickInfo& pick) {
    QxNode* drawing = pick.node;
    while (drawing && !bVxIsSlaveNodeType(drawing, vx_draw::kSelectKind))
        drawing = drawing->GetParentNode();
    float p[3] = {pick.point[0], pick.point[1], pick.point[2]};
    // When the pick is on a frame, its point is converted to the frame's coordinates. Otherwise,
    // for instance on the model inside, FrameOnRay finds the frame and sets p in those coordinates
    // already.
    if (drawing && pVxGetMasterNode(drawing)) {
        QxMatrix toOwn = drawing->GetTrayMatrix();
        toOwn.Inverse();
        toOwn.WorldTransform(p[0], p[1], p[2]);
    } else if (!(drawing = vx_draw::FrameOnRay(scene, pick, p))) {
        // Picked beside every frame.
        return nullptr;
    }
    QxBBox box;
    if (drawing->GetPropertyBoundingBox(box, 1) != QxErrorNone)
        return nullptr;
    // The frame's corners: its box without the thickness of its rods.
    const VxSelectSizes s = VxGetSelectSizes(scene, &box);
    // The rods and spheres stand out past the corners by their radius. With corners at 0 and 10
    // and a radius of 0.3 the box measures -0.3 to 10.3, and deflating brings it back to 0 and 10.
    const float in = std::max(s.frameRadius, s.gripRadius);
    box.Deflate(in, in, in, in, in, in);
    const float x[2] = {box.minX, box.maxX}, y[2] = {box.minY, box.maxY},
                z[2] = {box.minZ, box.maxZ};
    for (int i = 0; i < 8; ++i) {
        const float d[3] = {p[0] - x[i & 1], p[1] - y[(i >> 1) & 1], p[2] - z[(i >> 2) & 1]};
        // With a grip length of 2, a point 1.5 along an edge from its corner rotates, and one 3
        // away from each corner translates.
        if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= s.gripLength)
            return "ManipulateRotate";
    }
    return "ManipulateTranslate";
}
