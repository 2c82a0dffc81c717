/*
 * Turns a pointer drag into matrices for the selected nodes, in three phases that share member
 * state. Begin asks the sinks and takes a snapshot of each node's own, parent and tray matrices.
 * Each Move builds one tray-frame change from the whole drag so far and applies it to that
 * snapshot, not to the previous step, so rounding does not build up. End replays the result as a
 * recorded change, using the last matrices every node accepted.
 */
#include "QxViewManipulator.h"

#include "qw3dview/QxViewCamera.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexed by axis number, so the order x, y, z must match the 0-2 axis given to Begin.
constexpr unsigned kQxMoveLocks[3] = {QxNode::kLockMoveX, QxNode::kLockMoveY, QxNode::kLockMoveZ};
constexpr unsigned kQxRotateLocks[3] = {QxNode::kLockRotateX, QxNode::kLockRotateY,
                                        QxNode::kLockRotateZ};
constexpr unsigned kQxScaleLocks[3] = {QxNode::kLockScaleX, QxNode::kLockScaleY,
                                       QxNode::kLockScaleZ};
// Pixels of a drag that double (or halve) the size.
constexpr double kQxScalePixels = 100;

const char* QxManipulatorStepName(int mode) {
    return mode == CQViewManipulator::kRotate  ? "Rotate"
           : mode == CQViewManipulator::kScale ? "Scale"
                                               : "Move";
}

} // namespace

bool CQViewManipulator::Begin(QxScene& scene, const CQViewCamera& camera, int mode, int axis,
                              const double centre[3], double x, double y) {
    m_Nodes.clear();
    // A node without a parent is passed over: the snapshot below reads the parent's tray matrix.
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        if (n->GetParentNode())
            m_Nodes.push_back(n);
    if (m_Nodes.empty())
        return false;
    if (!scene.Ask([](QxEvents& e) { return e.OnNodesDragStart(); }))
        return false;
    for (QxNode* n : m_Nodes)
        if (!scene.Ask([n](QxEvents& e) { return e.OnNodeDragStart(n); })) {
            // The selection's start was already accepted, so its end is announced even though no
            // drag follows.
            scene.Notify([](QxEvents& e) { e.OnNodesDragEnd(); });
            return false;
        }
    // The scene pointer doubles as the active flag, so it is set only after every sink has agreed.
    // The camera is kept by address and must outlive the drag.
    m_pScene = &scene;
    m_pCamera = &camera;
    m_nMode = mode;
    m_nAxis = axis;
    std::copy(centre, centre + 3, m_Centre);
    m_fStartX = x, m_fStartY = y;
    m_nLocks = 0;
    m_Original.clear(), m_Parent.clear(), m_Tray.clear();
    for (QxNode* n : m_Nodes) {
        QxMatrix own;
        n->GetPropertyMatrix(own, 1);
        m_Original.push_back(own);
        m_Parent.push_back(n->GetParentNode()->GetTrayMatrix());
        m_Tray.push_back(n->GetTrayMatrix());
        // The locks are merged: an axis locked on one node is held for the whole selection.
        m_nLocks |= n->GetLockMode();
    }
    m_Current = m_Original;
    return true;
}

QxMatrix CQViewManipulator::Delta(double x, double y) const {
    const QxCamera& cam = m_pCamera->GetCamera();
    double cx, cy, depth;
    m_pCamera->Project(m_Centre, cx, cy, depth);
    // The scale is taken at the centre's depth, so in a perspective view the centre keeps pace
    // with the pointer.
    const double mm = m_pCamera->MmPerPixel(depth);
    const double dx = x - m_fStartX, dy = y - m_fStartY;
    QxMatrix d;
    const float c[3] = {float(m_Centre[0]), float(m_Centre[1]), float(m_Centre[2])};
    if (m_nMode == kTranslate) {
        double move[3];
        if (m_nAxis < 0) {
            for (int k = 0; k < 3; ++k)
                move[k] = mm * (dx * cam.Right()[k] - dy * cam.Up()[k]);
        } else {
            // Along the axis by the drag's share along the axis's picture.
            double tip[3] = {m_Centre[0], m_Centre[1], m_Centre[2]};
            tip[m_nAxis] += 1;
            double tx, ty, td;
            m_pCamera->Project(tip, tx, ty, td);
            const double sx = tx - cx, sy = ty - cy, len2 = sx * sx + sy * sy;
            move[0] = move[1] = move[2] = 0;
            // With a unit of the axis drawn as (4, 3) pixels, a drag of (8, 6) gives (32 + 18) /
            // 25 = 2 units. An axis pointing at the eye has almost no length on screen, and the
            // move stays zero instead of dividing by it.
            if (len2 > 1e-12)
                move[m_nAxis] = (dx * sx + dy * sy) / len2;
        }
        for (int k = 0; k < 3; ++k)
            if (m_nLocks & kQxMoveLocks[k])
                move[k] = 0;
        d.WorldTranslate(float(move[0]), float(move[1]), float(move[2]));
        return d;
    }
    if (m_nMode == kRotate) {
        // The angle swept about the centre's pixel, counter-clockwise on the
        // screen, is a right-hand turn about the axis towards the eye.
        const double ax = m_fStartX - cx, ay = cy - m_fStartY, bx = x - cx, by = cy - y;
        // From 10 pixels right of the centre to 10 pixels above it, this is atan2(100, 0), a
        // quarter turn.
        const double swept = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
        double axis[3] = {-cam.Forward()[0], -cam.Forward()[1], -cam.Forward()[2]};
        double angle = swept;
        if (m_nAxis >= 0) {
            axis[0] = axis[1] = axis[2] = 0;
            axis[m_nAxis] = 1;
            const double towards = -cam.Forward()[m_nAxis];
            // An axis across the view turns by the drag's length instead.
            angle = std::fabs(towards) > 0.2 ? (towards > 0 ? swept : -swept) : (dx - dy) * 0.01;
        }
        // A turn cannot drop one component as a move can, so a locked axis with any share in the
        // turning axis cancels the turn. A free turn in an oblique view is therefore stopped by a
        // single lock.
        for (int k = 0; k < 3; ++k)
            if ((m_nLocks & kQxRotateLocks[k]) && std::fabs(axis[k]) > 1e-6)
                return d;
        d.WorldTranslate(-c[0], -c[1], -c[2]);
        d.Rotate(float(angle), float(axis[0]), float(axis[1]), float(axis[2]));
        d.WorldTranslate(c[0], c[1], c[2]);
        return d;
    }
    // Dragging 100 pixels right or up gives 2, the opposite way 0.5; the factor stays positive, so
    // a drag never mirrors a node.
    const double factor = std::exp2((dx - dy) / kQxScalePixels);
    double s[3] = {factor, factor, factor};
    if (m_nAxis >= 0)
        for (int k = 0; k < 3; ++k)
            s[k] = k == m_nAxis ? factor : 1;
    for (int k = 0; k < 3; ++k)
        if (m_nLocks & kQxScaleLocks[k])
            s[k] = 1;
    d.WorldTranslate(-c[0], -c[1], -c[2]);
    d.Scale(float(s[0]), float(s[1]), float(s[2]));
    d.WorldTranslate(c[0], c[1], c[2]);
    return d;
}

bool CQViewManipulator::Apply(const std::vector<QxMatrix>& own) {
    // Steps during the drag leave no undo records; End makes the one that counts.
    QxUndoPause pause(m_pScene);
    for (std::size_t i = 0; i < m_Nodes.size(); ++i)
        if (m_Nodes[i]->SetPropertyMatrix(own[i]) != 0) {
            // A node refused its matrix: the step is undone for every node.
            for (std::size_t j = 0; j < i; ++j)
                m_Nodes[j]->SetPropertyMatrix(m_Current[j]);
            return false;
        }
    m_Current = own;
    return true;
}

bool CQViewManipulator::Move(double x, double y) {
    if (!m_pScene)
        return false;
    const QxMatrix delta = Delta(x, y);
    std::vector<QxMatrix> own;
    for (std::size_t i = 0; i < m_Nodes.size(); ++i) {
        QxMatrix tray = m_Tray[i];
        tray *= delta;
        // Dividing by the parent's matrix brings the result back to the node's own frame: parent
        // at 10, node at 15 in the tray and a change of 3 give 18 - 10 = 8.
        own.push_back(tray / m_Parent[i]);
    }
    for (std::size_t i = 0; i < m_Nodes.size(); ++i) {
        QxNode* n = m_Nodes[i];
        const QxMatrix& m = own[i];
        // All nodes are asked before any is changed, so a refusal here needs nothing put back.
        if (!m_pScene->Ask([n, &m](QxEvents& e) { return e.OnNodeDrag(n, m); }))
            return false;
    }
    return Apply(own);
}

bool CQViewManipulator::End() {
    if (!m_pScene)
        return false;
    QxScene* scene = m_pScene;
    // Cleared before the sinks are told, so a sink calling back finds no active drag.
    m_pScene = nullptr;
    for (QxNode* n : m_Nodes)
        scene->Notify([n](QxEvents& e) { e.OnNodeDragEnd(n); });
    scene->Notify([](QxEvents& e) { e.OnNodesDragEnd(); });
    if (m_Current == m_Original)
        return false;
    {
        // Back to where the drag began without a record, then the whole way
        // in one named step.
        QxUndoPause pause(scene);
        for (std::size_t i = 0; i < m_Nodes.size(); ++i)
            m_Nodes[i]->SetPropertyMatrix(m_Original[i]);
    }
    // The pause must have ended by now, or these changes would go unrecorded too.
    QxBatchCommands batch(scene, QxManipulatorStepName(m_nMode));
    for (std::size_t i = 0; i < m_Nodes.size(); ++i)
        m_Nodes[i]->SetPropertyMatrix(m_Current[i]);
    return true;
}
