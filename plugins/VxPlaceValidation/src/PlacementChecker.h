#pragma once
// The placement tests shared by the collision sink, the validation and the
// layout: a model against the tray limits and against every other model.
// Thread rule: the scene's thread.
#include "_QxScene/QxBBox.h"
#include "_QxScene/QxMatrix.h"

#include <atomic>
#include <optional>
#include <unordered_map>
#include <vector>

class QxNode;
class QxScene;

// Raised while a layout runs: the collision and lay-on sinks do nothing
// while it is above 0 (the layout's own moves notify them).
std::atomic<int>& VxSuppressionCounter();

// The tray box and the margins kept free inside it.
class CTrayLimits {
public:
    explicit CTrayLimits(const QxScene* scene);
    // The tray box less the margins (each tray offset less 0.01, so a model
    // exactly on the margin is inside).
    QxBBox Inner() const;

    QxBBox m_Tray;
    float m_fOffset[3];
};

class CPlacementChecker {
public:
    // Reads the switches of [VxConstraints] and the tray limits.
    explicit CPlacementChecker(const QxScene* scene);

    // Outside the tray limits under `matrix` (the node's own when null).
    bool IsOutside(const QxNode* node, const QxMatrix* matrix) const;
    // Overlapping another model under `matrix` (the node's own when null).
    bool IsColliding(QxNode* node, const QxMatrix* matrix) const;
    // A model (type 1, not a helper, slave or the tray) that fails a test the
    // switches ask for.
    bool Violates(QxNode* node, const QxMatrix* matrix) const;
    // 0 fine, 1 outside, 2 colliding, 3 both (the tests the switches ask for).
    int Code(QxNode* node, const QxMatrix* matrix) const;

    bool m_bOutsideTray;
    bool m_bCollision;
    bool m_bObjectCoordinate;
    CTrayLimits m_Limits;
    // Nodes moved together with the tested one (one drag of several): they
    // keep their places relative to it, so they are no obstacle to it.
    std::vector<const QxNode*> m_Companions;

private:
    // A model another one may collide with, measured once per checker: a
    // check of a whole tray compares every pair, and nothing moves in it.
    struct Candidate {
        QxNode* node;
        QxBBox box;
        QxMatrix matrix; // to the tray frame (oriented boxes)
        const QxNode* assembly;
    };
    const std::vector<Candidate>& Candidates(QxScene* scene) const;
    void Collect(QxNode* node) const;
    const std::optional<QxBBox>& OtherBox(QxNode* candidate) const;

    mutable bool m_bCollected = false;
    mutable std::vector<Candidate> m_Candidates;
    mutable std::unordered_map<const QxNode*, std::optional<QxBBox>> m_Boxes;
};
