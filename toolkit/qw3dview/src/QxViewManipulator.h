#pragma once
// One drag of the selection: each pointer step becomes candidate matrices the
// scene's sinks are asked about (a refused step leaves the nodes where the
// last accepted step put them); the "LockMode" of each node takes away the
// axes it locks; on release the whole drag becomes one undo step.
// Thread rule: the scene's thread.
#include "_QxScene/QxMatrix.h"

#include <vector>

class CQViewCamera;
class QxNode;
class QxScene;

class CQViewManipulator {
public:
    enum Mode { kTranslate = 1, kRotate = 2, kScale = 3 };

    // Starts a drag of the selected nodes (the selection targets) about
    // `centre`; `axis` 0-2 constrains it to a tray axis, -1 frees it. False
    // when nothing is selected or a sink refuses the drag.
    bool Begin(QxScene& scene, const CQViewCamera& camera, int mode, int axis,
               const double centre[3], double x, double y);
    // The pointer at (x, y): one step. False when the step was refused.
    bool Move(double x, double y);
    // Ends the drag; true when the nodes moved (one undo step made).
    bool End();
    bool IsActive() const { return m_pScene != nullptr; }

private:
    // The tray-frame change the pointer asks for.
    QxMatrix Delta(double x, double y) const;
    bool Apply(const std::vector<QxMatrix>& own);

    QxScene* m_pScene = nullptr;
    const CQViewCamera* m_pCamera = nullptr;
    int m_nMode = 0, m_nAxis = -1;
    double m_Centre[3] = {0, 0, 0};
    double m_fStartX = 0, m_fStartY = 0;
    unsigned m_nLocks = 0; // every node's "LockMode" bits
    std::vector<QxNode*> m_Nodes;
    std::vector<QxMatrix> m_Original, m_Current, m_Parent, m_Tray;
};
