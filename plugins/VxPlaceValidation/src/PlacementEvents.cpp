// The sinks a document gets: collision checks while models move, lay-on
// after each move, and a layout after each outermost insertion.
#include "LayOn.h"
#include "PlacementChecker.h"
#include "VxPlaceValidation/VxPlaceValidation.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxDocument.h"
#include "qxscene/QxEvents.h"

#include <algorithm>
#include <string>
#include <vector>

namespace placement_events {

QxScene* SceneOf(CDocument* document) {
    auto* doc = dynamic_cast<QxDocument*>(document);
    return doc ? &doc->GetScene() : nullptr;
}

// A drag runs as: the drag start, steps offered through OnNodeDrag (the
// view also sets each step's matrices, in an undo pause), the drag end, and
// the drop: the nodes set back where they began, then to their last place
// in one undo step. The steps are checked as drag steps only; the drop, in
// its undo step, as a drop. The nodes dragged together are no obstacle to
// each other in either.
class VxCollisionEvents : public QxEvents {
public:
    explicit VxCollisionEvents(QxScene* scene) : QxEvents(scene, 1, 1) {}

    int OnNodesDragStart() override {
        m_Dragged.clear();
        m_Start.clear();
        m_bDragging = true;
        m_bDropAhead = m_bDropping = false;
        return 1;
    }
    int OnNodeDragStart(QxNode* node) override {
        Refresh();
        QxMatrix start;
        node->GetPropertyMatrix(start, 1);
        m_Dragged.push_back(node);
        m_Start.push_back(start);
        return 1;
    }
    int OnNodeDrag(QxNode* node, const QxMatrix& m) override {
        if (VxSuppressionCounter() > 0 || !m_bDynamic || !m_bWhileDragging)
            return 1;
        return Violates(node, m) ? 0 : 1;
    }
    void OnNodesDragEnd() override {
        m_bDragging = false;
        m_bDropAhead = true;
    }
    // The drop's undo step is named for what the drag did. No undo step
    // begins while a drag goes on: a drag that another sink refused at its
    // start (and so never ends) is over.
    void OnBatchStart(const char* name) override {
        m_bDragging = false;
        const std::string step = name ? name : "";
        m_bDropping = m_bDropAhead && (step == "Move" || step == "Rotate" || step == "Scale");
        m_bDropAhead = false;
    }
    void OnBatchEnd(const char*) override { Forget(); }
    void OnSelectChanged() override { Forget(); }
    int OnNodeChangingMatrix(QxNode* node, const QxMatrix& m) override {
        // The view's own steps of a drag were offered as drag steps already;
        // a dragged node set back where the drag began stands where it stood.
        if (VxSuppressionCounter() > 0 || m_bDragging || (m_bDropAhead && IsStart(node, m)))
            return 1;
        Refresh();
        if (!m_bDynamic || !m_bOnDrop)
            return 1;
        return Violates(node, m) ? 0 : 1;
    }

private:
    bool Violates(QxNode* node, const QxMatrix& m) const {
        CPlacementChecker checker(GetScene());
        const bool dragged = (m_bDragging || m_bDropping) &&
                             std::find(m_Dragged.begin(), m_Dragged.end(), node) != m_Dragged.end();
        if (dragged)
            checker.m_Companions.assign(m_Dragged.begin(), m_Dragged.end());
        return checker.Violates(node, &m);
    }
    bool IsStart(const QxNode* node, const QxMatrix& m) const {
        for (std::size_t i = 0; i < m_Dragged.size(); ++i)
            if (m_Dragged[i] == node && m_Start[i] == m)
                return true;
        return false;
    }
    void Forget() {
        if (m_bDragging)
            return;
        m_Dragged.clear();
        m_Start.clear();
        m_bDropAhead = m_bDropping = false;
    }

    // Dynamic checks rest while lay-on is on: lay-on moves every model again
    // after the user's move.
    void Refresh() {
        m_bDynamic =
            VxGetProfileInt("VxConstraints", "bDynamicCheck", 0) != 0 && eVxGetAutoLayOnMode() == 0;
        const int when = VxGetProfileInt("VxConstraints", "WhenToCheck", 0);
        if (when == 0 || when == 1) {
            m_bOnDrop = true;
            m_bWhileDragging = when == 1;
        }
    }

    bool m_bDynamic = false;
    bool m_bWhileDragging = false;
    bool m_bOnDrop = true;
    // The nodes of the present drag, kept until its drop is done.
    std::vector<const QxNode*> m_Dragged;
    std::vector<QxMatrix> m_Start; // their matrices when the drag began
    bool m_bDragging = false;
    bool m_bDropAhead = false; // the drag ended; its drop may follow
    bool m_bDropping = false;  // inside the drop's undo step
};

class VxAutoLayOnEvents : public QxEvents {
public:
    explicit VxAutoLayOnEvents(QxScene* scene) : QxEvents(scene, 1, 1) {}

    // Only models go down onto the floor: the drawings, selection frames and
    // the plane marker that follow them are nodes of the same type but stand
    // where their sinks put them.
    void OnNodeChangedMatrix(QxNode* node) override {
        if (VxSuppressionCounter() > 0 || m_bInside || m_nHistory > 0 || !m_bEnabled || !node ||
            node->GetType() != QxNode::kTypeGroup || !bVxIsObjectNode(node))
            return;
        m_bInside = true;
        QxBBox tray;
        bVxGetTrayBoundingBox(GetScene(), tray, true);
        LayOnNode(tray, node, eVxGetAutoLayOnMode());
        m_bInside = false;
    }
    // Undo and redo bring back matrices as they were; moving them again would
    // add steps to a history being walked.
    void OnUndoStart(const char*) override { ++m_nHistory; }
    void OnUndoEnd(const char*) override { --m_nHistory; }
    void OnRedoStart(const char*) override { ++m_nHistory; }
    void OnRedoEnd(const char*) override { --m_nHistory; }

private:
    bool m_bEnabled = true;
    bool m_bInside = false;
    int m_nHistory = 0;
};

class VxAutoLayoutEvents : public QxEvents {
public:
    explicit VxAutoLayoutEvents(QxScene* scene) : QxEvents(scene, 1, 1) {}

    void OnNodeAddStart(QxNode*) override { ++m_nDepth; }
    // Only models count: a helper a sink adds (the plane marker on opening a
    // tray) must not make the layout move the user's models.
    void OnNodeAdded(QxNode* node) override {
        if (node && node->GetType() == QxNode::kTypeGroup && bVxIsObjectNode(node))
            m_bNothingAdded = false;
    }
    void OnNodeAddEnd(QxNode*) override {
        if (--m_nDepth > 0 || m_bNothingAdded)
            return;
        m_bNothingAdded = true;
        if (!eVxGetAutoLayoutMode())
            return;
        QxBatchCommands batch(GetScene(), "Automatic Placement");
        VxPlacementAutoLayout(GetScene(), nullptr);
        VxPlacementValidation(GetScene());
    }

private:
    int m_nDepth = 0;
    bool m_bNothingAdded = true;
};

} // namespace placement_events

void VxCreateCollisionEvents(CDocument* document) {
    if (QxScene* scene = placement_events::SceneOf(document))
        new placement_events::VxCollisionEvents(scene);
}

void VxCreateAutoLayOnEvents(CDocument* document) {
    if (QxScene* scene = placement_events::SceneOf(document))
        new placement_events::VxAutoLayOnEvents(scene);
}

void VxCreateAutoLayoutEvents(CDocument* document) {
    if (QxScene* scene = placement_events::SceneOf(document))
        new placement_events::VxAutoLayoutEvents(scene);
}
