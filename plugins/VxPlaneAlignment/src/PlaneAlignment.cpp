/*
 * Marks a picked model face and turns the model so that this face points along a chosen axis. Each
 * document has one event sink, found through a map that the sink enters and leaves by itself; the
 * exported functions look it up and forward to it. A pick stores the node's number, the point and
 * the plane, and both the marker and the alignment are worked out from these three. Changes the
 * sink makes itself run under m_bBusy, so that its own event handlers do not answer them.
 */
#include "VxPlaneAlignment/VxPlaneAlignment.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxBusy.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace plane_alignment {

constexpr const char* kMarkerType = "Draw Plane";
constexpr const char* kNoMaster = "None";
// Indexed by VxAlignTarget, so the rows must keep the order of that enum: target 3, kAlignMinusY,
// takes {0, -1, 0}.
constexpr float kTargets[6][3] = {{0, 0, 1},  {0, 0, -1}, {0, 1, 0},
                                  {0, -1, 0}, {1, 0, 0},  {-1, 0, 0}};

class VxPlaneAlignEvents;

std::map<CDocument*, VxPlaneAlignEvents*>& Sinks() {
    static std::map<CDocument*, VxPlaneAlignEvents*> sinks;
    return sinks;
}

class VxPlaneAlignEvents : public QxEvents {
public:
    VxPlaneAlignEvents(CDocument* document, QxScene* scene)
        : QxEvents(scene, 1, 1), m_pDocument(document) {
        Sinks()[document] = this;
        ReadSettings();
        MakeMarker();
    }
    // Removes the map entry only if it is still this sink, so a sink registered later for the same
    // document stays.
    ~VxPlaneAlignEvents() override {
        auto it = Sinks().find(m_pDocument);
        if (it != Sinks().end() && it->second == this)
            Sinks().erase(it);
    }

    bool InMode() const { return GetScene()->GetPickMode() == QxScene::kPickPoint; }

    // Switching off hides the marker but leaves the stored pick as it is.
    void SetMode(int on) {
        if (on) {
            ReadSettings();
            GetScene()->StartPickMode(QxScene::kPickPoint);
        } else {
            GetScene()->StartPickMode(0);
            HideMarker();
        }
    }

    // The marker of the scene: a slave "Draw Plane" among the root's
    // children (one kept from a saved tray is used again).
    QxNode* Marker() const {
        // Searched on each call instead of kept as a pointer, so a marker that was deleted or came
        // with an opened tray cannot leave a stale one behind.
        const QxNode* root = GetScene()->GetFirstTopNode();
        for (int i = 0; root && i < root->GetChildCount(); ++i) {
            QxNode* n = root->GetChild(i);
            std::string type;
            if (n->GetPropertyUserData("VxType", type) == QxErrorNone && type == kMarkerType)
                return n;
        }
        return nullptr;
    }

    // The picked node raised to its ancestor below the root, when that is a
    // model of the tray.
    QxNode* PickedModel() const {
        // The pick is kept as a node number and looked up again here, so a deleted node gives null
        // instead of a dangling pointer. 0 means nothing was picked yet.
        QxNode* node = m_nPicked ? GetScene()->FindNode(m_nPicked) : nullptr;
        const QxNode* root = GetScene()->GetFirstTopNode();
        while (node && node->GetParentNode() && node->GetParentNode() != root)
            node = node->GetParentNode();
        // The climb can also end at the root itself or at a node outside the tree; neither has the
        // root as its parent, so both give null.
        if (!node || node->GetParentNode() != root || node->GetType() != QxNode::kTypeGroup ||
            !bVxIsObjectNode(node))
            return nullptr;
        return node;
    }

    bool CanAlign() const { return m_bPicked && PickedModel(); }

    // Normalizes a copy, so the stored plane stays as picked; n is left untouched when the result
    // is false.
    bool Normal(float n[3]) const {
        QxPlane p = m_Plane;
        if (!m_bPicked || !p.Normalize())
            return false;
        n[0] = p.a, n[1] = p.b, n[2] = p.c;
        return true;
    }

    // p is written even when the result is false, so the caller must go by the result.
    bool Point(float p[3]) const {
        std::copy(m_Point, m_Point + 3, p);
        return m_bPicked;
    }

    // Builds one motion in the tray frame: turn about the centre of the model's box, then the drop
    // to the floor. The same motion is applied to the model and to the stored point and plane,
    // which keeps the three together. A target outside 0 to 5 returns before anything changes.
    int Align(int target) {
        if (!m_bPicked || target < 0 || target > 5)
            return 0;
        // Cleared until the end, so a return of 0 further down leaves no pick to align.
        // PickedModel still works, as it goes by m_nPicked.
        m_bPicked = false;
        ReadSettings();
        HideMarker();
        QxNode* model = PickedModel();
        float n[3];
        QxPlane plane = m_Plane;
        if (!model || !plane.Normalize())
            return 0;
        n[0] = plane.a, n[1] = plane.b, n[2] = plane.c;
        QxBBox box;
        float c[3] = {0, 0, 0};
        if (model->GetPropertyBoundingBox(box, 0) == QxErrorNone)
            c[0] = (box.minX + box.maxX) / 2, c[1] = (box.minY + box.maxY) / 2,
            c[2] = (box.minZ + box.maxZ) / 2;
        QxMatrix motion;
        // Moves the box centre to the origin before the turn; the opposite translation after it
        // makes the centre the fixed point. A box from 10 to 30 in X gives c[0] = 20. Without a
        // box the turn is about the origin.
        motion.Translate(-c[0], -c[1], -c[2]);
        bool same = false;
        // When the face already points along the target, same is true and the motion stays a pure
        // drop.
        if (!VxRotateNormalOnto(n, kTargets[target], motion, &same) && !same) {
            // Pointing exactly against the target: half a turn about the
            // model's longer horizontal side for the floor and the top.
            float axis[3] = {0, 0, 1};
            // For the four side targets the axis stays Z, so the half turn keeps the model
            // upright. For the top and the floor, an own box 40 wide in X and 100 in Y gives
            // narrowInX and the axis (0, 1, 0).
            if (target <= 1) {
                QxBBox own;
                model->GetPropertyBoundingBox(own, 1);
                const bool narrowInX = own.maxX - own.minX < own.maxY - own.minY;
                axis[0] = narrowInX ? 0 : 1, axis[1] = narrowInX ? 1 : 0, axis[2] = 0;
            }
            motion.Rotate(std::numbers::pi_v<float>, axis[0], axis[1], axis[2]);
        }
        motion.Translate(c[0], c[1], c[2]);
        const QxMatrix oldTray = model->GetTrayMatrix();
        const QxMatrix parentTray = model->GetParentNode()->GetTrayMatrix();
        QxMatrix newTray = oldTray;
        newTray *= motion;
        // Down onto the tray floor.
        QxBBox turned, tray;
        bVxGetTrayBoundingBox(GetScene(), tray, true);
        // Dividing by the parent's tray matrix gives the matrix relative to the parent. The box is
        // measured under this candidate without moving the model, so the model is set only once,
        // to its final place.
        const QxMatrix candidate = newTray / parentTray;
        if (model->GetPropertyBoundingBox(turned, 0, &candidate) == QxErrorNone) {
            // With the floor at 0 and the turned box reaching down to -12, this lifts by 12. The
            // drop goes into motion, and newTray is built again from oldTray, because the point
            // and plane below need the whole movement.
            motion.WorldTranslate(0, 0, tray.minZ - turned.minZ);
            newTray = oldTray;
            newTray *= motion;
        }
        {
            // Without the flag, OnNodeChangedMatrix would take this as a move from elsewhere and
            // hide the marker.
            CVxBusy busy(m_bBusy);
            model->SetPropertyMatrix(newTray / parentTray);
        }
        // The picked point and plane move with the model.
        float p[3] = {m_Point[0], m_Point[1], m_Point[2]};
        motion.WorldTransform(p[0], p[1], p[2]);
        // The normal is carried as the difference of two moved points, the picked one and one a
        // unit further along the normal, so the translation cancels out and only the turn remains.
        float tip[3] = {m_Point[0] + n[0], m_Point[1] + n[1], m_Point[2] + n[2]};
        motion.WorldTransform(tip[0], tip[1], tip[2]);
        const float moved[3] = {tip[0] - p[0], tip[1] - p[1], tip[2] - p[2]};
        std::copy(p, p + 3, m_Point);
        m_Plane = QxPlane::FromPointNormal(p, moved);
        m_bPicked = true;
        ShowMarker();
        return 1;
    }

    void OnOpenDocument() override {
        ReadSettings();
        MakeMarker();
    }
    // A pick without a node keeps the earlier one.
    void OnPickedChanged(const QxPickInfo& pick) override {
        if (!InMode() || m_bBusy || !pick.node)
            return;
        std::copy(pick.point, pick.point + 3, m_Point);
        m_Plane = pick.plane;
        m_nPicked = pick.node->GetNumber();
        // A face that does not belong to a model of the tray counts as no pick.
        m_bPicked = ShowMarker();
    }
    int OnNodeDrag(QxNode* node, const QxMatrix&) override { return Refuse(node); }
    int OnNodeChangingMatrix(QxNode* node, const QxMatrix&) override { return Refuse(node); }
    int OnNodeChangingParent(QxNode* node, QxNode*) override { return Refuse(node); }
    void OnNodeChangedMatrix(QxNode* node) override { HideFor(node); }
    void OnNodeDelete(QxNode* node) override { HideFor(node); }
    void OnNodeReplaced(QxNode* node) override { HideFor(node); }
    void OnNodeHidden(QxNode* node) override { HideFor(node); }
    // The picked node may now belong to a different model or to none, so the marker is placed anew
    // and hidden only if that fails.
    void OnNodeChangedParent(QxNode*) override {
        if (InMode() && !m_bBusy && !ShowMarker())
            HideMarker();
    }
    // Hides the marker again when something else shows it while it has nothing to mark.
    void OnNodeShown(QxNode* node) override {
        if (!m_bBusy && node && node == Marker() && (!m_bPicked || !PickedModel() || !InMode()))
            HideMarker();
    }
    void OnPickModeEnd(const QxPickInfo&) override {
        if (!InMode())
            HideMarker();
    }

private:
    // 0 refuses the change, and only for the marker; the sink's own changes pass because m_bBusy
    // is set then.
    int Refuse(QxNode* node) const { return !m_bBusy && node && node == Marker() ? 0 : 1; }

    void HideFor(QxNode* node) {
        if (InMode() && !m_bBusy && node && node == PickedModel())
            HideMarker();
    }

    // Material, Rect and Frame are put to use in MakeMarker, which runs when the sink is made and
    // when a document is opened.
    void ReadSettings() {
        m_sMaterial = VxGetProfileString("VxPlaneAlignment", "Material", "Basic:Glass");
        m_bRect = VxGetProfileInt("VxPlaneAlignment", "Rect", 1) != 0;
        m_bFrame = VxGetProfileInt("VxPlaneAlignment", "Frame", 1) != 0;
    }

    // The hidden marker with its unit square and its outline; never part of
    // the history. A marker a saved tray kept is used again (its square is
    // not saved, its outline is).
    void MakeMarker() {
        QxNode* root = GetScene()->GetFirstTopNode();
        if (!root)
            return;
        CVxBusy busy(m_bBusy);
        QxUndoPause pause(GetScene());
        QxNode* marker = Marker();
        if (!marker) {
            QxNodeData data;
            data.SetUserData("Material", m_sMaterial.c_str());
            marker = pVxAddSlaveNode(root, kMarkerType, kNoMaster, 2, &data);
        }
        if (!marker)
            return;
        // Looks for each part by its type, so a marker used again gets only the part it lacks.
        bool square = false, outline = false;
        for (int i = 0; i < marker->GetChildCount(); ++i) {
            square = square || marker->GetChild(i)->GetType() == QxNode::kTypePolygonList;
            outline = outline || marker->GetChild(i)->GetType() == QxNode::kTypePolyLine;
        }
        // Five points, the last equal to the first, close the outline; the square uses the first
        // four, 12 floats. Both triangles run counterclockwise seen from +Z, which matches the up
        // vector ShowMarker turns onto the face normal.
        const float corners[15] = {-0.5f, -0.5f, 0,     -0.5f, 0.5f,  0,     0.5f, 0.5f,
                                   0,     0.5f,  -0.5f, 0,     -0.5f, -0.5f, 0};
        QxNode* added[2] = {nullptr, nullptr};
        if (m_bRect && !square) {
            std::vector<float> v(corners, corners + 12);
            std::vector<QxPolygonList::Triangle> t = {{{0, 2, 1}}, {{0, 3, 2}}};
            added[0] = marker->InsertPolygonList(
                std::make_shared<const QxPolygonList>(std::move(v), std::move(t)), nullptr,
                QxNode::kAfterLast);
        }
        // The outline: the square's corners closed (a saved tray keeps it).
        if (m_bFrame && !outline)
            added[1] = marker->InsertPolyLine(corners, 5, nullptr, QxNode::kAfterLast);
        // Rays go through the marker to the face below it.
        for (QxNode* part : added)
            if (part)
                part->SetSysData("LockMode", "0x1001");
        // A marker kept from a saved tray marks nothing yet.
        marker->SetPropertyUserData("VxSlave", kNoMaster);
        marker->Hide();
    }

    // Places the marker on the picked plane of the picked model; false when
    // there is no picked model.
    bool ShowMarker() {
        QxNode* marker = Marker();
        QxNode* model = PickedModel();
        if (!marker || !model)
            return false;
        // Must be set before the marker is changed: it lets the new matrix past Refuse and keeps
        // OnNodeShown from hiding the marker.
        CVxBusy busy(m_bBusy);
        QxBatchCommands batch(GetScene(), "Set Alignment Plane");
        marker->SetPropertyUserData("VxSlave", model->GetItemID().GetString().c_str());
        // The side of the square is half the shorter horizontal side of the model's box: 80 by 50
        // gives 25. Without a box it stays 1.
        float s = 1;
        QxBBox box;
        if (bVxGetBoundingBox(model, box, 0, true, true, nullptr))
            s = std::min(box.maxX - box.minX, box.maxY - box.minY) / 2;
        QxMatrix m;
        // Scale, turn and translation must follow in this order: the square is sized in its own
        // plane, then tilted, then moved to the picked point.
        m.Scale(s, s, 1);
        QxPlane plane = m_Plane;
        if (plane.Normalize()) {
            const float up[3] = {0, 0, 1}, n[3] = {plane.a, plane.b, plane.c};
            bool same = false;
            // A face pointing straight down has no unique turn axis, so the square is flipped half
            // a turn about X.
            if (!VxRotateNormalOnto(up, n, m, &same) && !same)
                m.Rotate(std::numbers::pi_v<float>, 1, 0, 0);
        }
        m.Translate(m_Point[0], m_Point[1], m_Point[2]);
        QxMatrix present;
        marker->GetPropertyMatrix(present, 1);
        // An equal matrix is not written again, which spares the batch a change without effect.
        if (present != m)
            marker->SetPropertyMatrix(m);
        marker->Show();
        return true;
    }

    void HideMarker() {
        QxNode* marker = Marker();
        if (!marker)
            return;
        CVxBusy busy(m_bBusy);
        QxBatchCommands batch(GetScene(), "Set Alignment Plane");
        marker->SetPropertyUserData("VxSlave", kNoMaster);
        marker->Hide();
    }

    CDocument* m_pDocument;
    std::string m_sMaterial;
    bool m_bRect = true;
    bool m_bFrame = true;
    // Held by CVxBusy while the sink changes nodes itself.
    bool m_bBusy = false;
    bool m_bPicked = false;
    int m_nPicked = 0;
    QxPlane m_Plane{0, 0, 1, 0};
    float m_Point[3] = {0, 0, 0};
};

VxPlaneAlignEvents* SinkOf(CDocument* document) {
    auto it = Sinks().find(document);
    return it == Sinks().end() ? nullptr : it->second;
}

} // namespace plane_alignment

// Turns about the cross product of the two directions by the angle between them, in double until
// the final call. For normal (1, 0, 0) and target (0, 0, 1) the axis is (0, -1, 0) and the angle a
// quarter turn. m is changed only when the result is true.
bool VxRotateNormalOnto(const float normal[3], const float target[3], QxMatrix& m, bool* same) {
    double n[3] = {normal[0], normal[1], normal[2]}, t[3] = {target[0], target[1], target[2]};
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double lt = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (same)
        *same = false;
    if (ln == 0 || lt == 0)
        return false;
    for (int k = 0; k < 3; ++k)
        n[k] /= ln, t[k] /= lt;
    const double axis[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2],
                            n[0] * t[1] - n[1] * t[0]};
    const double la = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Rounding can push the product just past 1, where acos would give NaN.
    const double dot = std::clamp(n[0] * t[0] + n[1] * t[1] + n[2] * t[2], -1.0, 1.0);
    // la is the sine of the angle; this near to zero the axis has no reliable direction, and the
    // sign of dot tells same from opposite.
    if (la < 1e-6) {
        if (same)
            *same = dot > 0;
        return false;
    }
    m.Rotate(float(std::acos(dot)), float(axis[0] / la), float(axis[1] / la), float(axis[2] / la));
    return true;
}

// Does nothing for a document that is not a QxDocument. A repeated call keeps the existing sink
// and only switches its mode off.
void VxCreatePlaneAlignEvents(CDocument* document) {
    auto* doc = dynamic_cast<QxDocument*>(document);
    if (!doc)
        return;
    plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document);
    // The pointer needs no storing here, since the constructor enters the sink in the map.
    if (!sink)
        sink = new plane_alignment::VxPlaneAlignEvents(document, &doc->GetScene());
    sink->SetMode(0);
}

int VxGetPlaneAlignmentMode(CDocument* document) {
    plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document);
    return sink && sink->InMode() ? 1 : 0;
}

void VxSetPlaneAlignmentMode(CDocument* document, int on) {
    if (plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document))
        sink->SetMode(on);
}

int VxCanAlignToPlane(CDocument* document) {
    plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document);
    return sink && sink->CanAlign() ? 1 : 0;
}

// Gives 0 without a sink, for a target out of range and when no model is picked. A valid target
// always uses up the pick unless the alignment succeeds.
int VxAlignToPlane(CDocument* document, int target) {
    plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document);
    return sink ? sink->Align(target) : 0;
}

bool VxGetPickedPlaneNormal(CDocument* document, float normal[3]) {
    plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document);
    return sink && sink->Normal(normal);
}

QxNode* VxGetPlaneMarker(CDocument* document) {
    plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document);
    return sink ? sink->Marker() : nullptr;
}

// Without a sink, point is left untouched.
bool VxGetPickedPlanePoint(CDocument* document, float point[3]) {
    plane_alignment::VxPlaneAlignEvents* sink = plane_alignment::SinkOf(document);
    return sink && sink->Point(point);
}
