/*
 * Cuts a node along a grid of planes and spreads the parts by the configured gaps. Split prepares
 * the planes and settings, then registers for scene events, so OnNodeAdded can handle each part as
 * it is added. The two share m_pParent, m_Source, m_fSize and m_nCount, which Split sets before
 * the cut starts. The count tells Split afterwards whether parts arrived, and so whether mode 2
 * may remove the source.
 */
#include "VxSplit/VxSplit.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

#include <algorithm>
#include <cmath>

// WorldCoord is reduced to 0 or 1 because BoxFlag subtracts it from 1. A null node is accepted
// here and makes Split return 0.
CSplitNode::CSplitNode(QxNode* node)
    : QxEvents(node ? node->GetScene() : nullptr, 0, 0),
      m_nMode(VxGetProfileInt("VxSplit", "Mode", 2)),
      m_nFlags(unsigned(VxGetProfileInt("VxSplit", "Flags", 7))),
      m_nWorldCoord(VxGetProfileInt("VxSplit", "WorldCoord", 1) ? 1 : 0),
      m_nZoom(VxGetProfileInt("VxSplit", "Zoom", 1)),
      m_fGap{VxGetProfileFloat("VxSplit", "GapX", 0), VxGetProfileFloat("VxSplit", "GapY", 0),
             VxGetProfileFloat("VxSplit", "GapZ", 0)},
      m_pNode(node) {}

CSplitNode::~CSplitNode() = default;

int CSplitNode::Split(const float partSize[3], const char* format) {
    if (!m_pNode)
        return 0;
    QxBBox box;
    m_pNode->GetPropertyBoundingBox(box, BoxFlag());
    m_Split.ClearPlanes();
    m_Split.AddPlanes(box, partSize);
    // No plane inside the model means nothing to cut, which counts as done; no undo step is opened
    // and no mode is changed.
    if (m_Split.GetPlaneCount() == 0)
        return 1;
    QxMatrix matrix;
    // Cutting along the model's own axes leaves this matrix as constructed.
    if (m_nWorldCoord)
        m_pNode->GetPropertyMatrix(matrix, 0);
    m_Split.SetFlags(int(m_nFlags));
    m_Split.SetFilesFormat(format ? format : "", 3);
    // In mode 0 the parent is null, so OnNodeAdded ignores every node, the count stays 0 and the
    // source is kept.
    m_pParent = m_nMode != 0 ? m_pNode->GetParentNode() : nullptr;
    m_Split.SetParentNode(m_pParent);
    const int layout = eVxSetAutoLayoutMode(0);
    const int layOn = eVxSetAutoLayOnMode(0);
    if ((m_nZoom & 2) && m_SendCommand)
        m_SendCommand("ViewZoomWorkArea");
    QxScene* scene = m_pNode->GetScene();
    int result = 0;
    {
        // The batch lives in this block, so the cut, the gap moves and the removal of the source
        // end up in the same undo step.
        QxBatchCommands batch(scene, VxSplitString(6));
        Register();
        m_nCount = 0;
        m_Source = box;
        for (int k = 0; k < 3; ++k)
            m_fSize[k] = partSize[k];
        result = m_Split.Split(m_pNode, &matrix) == QxErrorNone ? 1 : 0;
        if (m_nCount > 0 && m_nMode == 2) {
            m_pNode->RemoveNode();
            m_pNode = nullptr;
        }
        Unregister();
        if ((m_nZoom & 1) && m_SendCommand)
            m_SendCommand("ViewZoomWorkArea");
        eVxSetAutoLayoutMode(layout);
        eVxSetAutoLayOnMode(layOn);
    }
    return result;
}

void CSplitNode::OnNodeAdded(QxNode* node) {
    // Other nodes can be added while the object is registered; only direct children of the
    // expected parent that are not slave nodes count as parts.
    if (!node || !m_pParent || node->GetParentNode() != m_pParent || bVxIsSlaveNode(node))
        return;
    // The source is hidden when the first part appears, so that it does not cover the parts; with
    // no parts it stays visible.
    if (m_nCount == 0 && m_nMode == 2 && m_pNode)
        m_pNode->Hide();
    QxBBox part;
    if ((m_fGap[0] != 0 || m_fGap[1] != 0 || m_fGap[2] != 0) &&
        node->GetPropertyBoundingBox(part, BoxFlag()) == QxErrorNone) {
        // The cell a part fills is its place in the grid: a part whose
        // material starts inside its cell still moves by whole gaps.
        const float lo[3] = {part.minX, part.minY, part.minZ};
        const float source[3] = {m_Source.minX, m_Source.minY, m_Source.minZ};
        float shift[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            // Skips an axis without a positive size, which would otherwise be a division by zero.
            if (!(m_fSize[k] > 0))
                continue;
            // With the source at 0, size 100 and gap 5, a part starting at 230 is in cell 2 and
            // moves by 10. The small addition keeps 199.995 in cell 2 despite rounding, and the
            // maximum below stops a part from moving backwards.
            const double cell = std::floor((double(lo[k]) - source[k]) / m_fSize[k] + 1e-4);
            shift[k] = float(std::max(0.0, cell) * m_fGap[k]);
        }
        if (shift[0] != 0 || shift[1] != 0 || shift[2] != 0) {
            QxMatrix m;
            node->GetPropertyMatrix(m, BoxFlag());
            m.Translate(shift[0], shift[1], shift[2]);
            // Measured in the tray frame, the shifted matrix goes back into
            // the part's parent's frame: a part of a moved group or assembly
            // would otherwise take the group's move twice.
            if (BoxFlag() == 0)
                if (const QxNode* parent = node->GetParentNode())
                    m = m / parent->GetTrayMatrix();
            node->SetPropertyMatrix(m);
        }
    }
    ++m_nCount;
}
