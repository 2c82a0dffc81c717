/*
 * Packs a scene's models into a box: along x in rows, the rows along y, and full levels on top of
 * each other along z. PlacingOrder sorts the models, and Run hands them one by one to Place, which
 * moves each to the current position in m_Row or, when it does not fit, to a line in front of the
 * area kept in m_Spill. Both positions and the counters carry over from model to model, so a
 * CAutoLayout serves one run. The exported functions choose the area and keep the collision sinks
 * quiet meanwhile.
 */
#include "AutoLayout.h"

#include "PlacementChecker.h"
#include "VxPlaceValidation/VxPlaceValidation.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

#include <algorithm>

// Reads the settings once, so they hold for the whole run. The row starts empty at the area's low
// corner, moved in by the margins.
CAutoLayout::CAutoLayout(QxScene* scene, const QxBBox& area)
    : m_Area(area), m_fOffset{VxGetProfileFloat("VxConstraints", "TrayOffsetX", 0),
                              VxGetProfileFloat("VxConstraints", "TrayOffsetY", 0),
                              VxGetProfileFloat("VxConstraints", "TrayOffsetZ", 0)},
      m_nMaxLevel(VxGetProfileInt("VxConstraints", "MaxLevel", 1)), m_pScene(scene),
      m_nOverflowColor(VxGetProfileInt("VxPlacementValidation", "Color1", 0)) {
    const float x = m_Area.minX + m_fOffset[0], y = m_Area.minY + m_fOffset[1],
                z = m_Area.minZ + m_fOffset[2];
    m_Row = {x, x, y, y, z, z};
    const float spillY = m_Area.maxY + m_fOffset[1];
    m_Spill = {x, x, spillY, spillY, z, z};
}

namespace auto_layout {

struct Sized {
    QxNode* node;
    bool visible;
    float w, d, h;
};

// True when `a` is placed before `b`.
bool GoesBefore(const Sized& a, const Sized& b) {
    if (a.visible != b.visible)
        return a.visible;
    // Larger sizes go first, height before depth before width, because the tallest model sets the
    // height of a level and the deepest the depth of a row.
    if (a.h != b.h)
        return a.h > b.h;
    if (a.d != b.d)
        return a.d > b.d;
    return a.w > b.w;
}

} // namespace auto_layout

// Considers only direct children of the first top node that are object groups with a box. The list
// is complete before any model moves, and its sizes serve only for sorting; Place measures again.
std::vector<QxNode*> CAutoLayout::PlacingOrder() const {
    std::vector<auto_layout::Sized> order;
    const QxNode* root = m_pScene->GetFirstTopNode();
    for (int i = 0; root && i < root->GetChildCount(); ++i) {
        QxNode* node = root->GetChild(i);
        QxBBox box;
        if (node->GetType() != QxNode::kTypeGroup || !bVxIsObjectNode(node) ||
            node->GetPropertyBoundingBox(box, 0) != QxErrorNone)
            continue;
        const auto_layout::Sized s{node, node->GetVisibleFlag() != 0, box.maxX - box.minX,
                                   box.maxY - box.minY, box.maxZ - box.minZ};
        // Before the first listed model that does not go before it: an equal
        // model goes before the equal ones already listed.
        auto at = std::find_if(order.begin(), order.end(), [&](const auto_layout::Sized& listed) {
            return !auto_layout::GoesBefore(listed, s);
        });
        order.insert(at, s);
    }
    std::vector<QxNode*> nodes;
    for (const auto& s : order)
        nodes.push_back(s.node);
    return nodes;
}

// True also when there was nothing to place.
bool CAutoLayout::Run() {
    for (QxNode* node : PlacingOrder())
        Place(node);
    return m_nOverflow == 0;
}

// The first three tests refuse a model too large even for the empty area: with a depth of 100 and
// a margin of 5 on both sides, at most 90 fits. The others ask about the current level. With a
// limit of 1, the first new level begun in Place makes every later model overflow, however small.
bool CAutoLayout::Overflows(float w, float d, float h) const {
    return w > (m_Area.maxX - m_Area.minX) - 2 * m_fOffset[0] ||
           d > (m_Area.maxY - m_Area.minY) - 2 * m_fOffset[1] ||
           h > (m_Area.maxZ - m_Area.minZ) - 2 * m_fOffset[2] ||
           (m_nMaxLevel > 0 && m_nLevels >= m_nMaxLevel) ||
           m_Area.maxZ - m_fOffset[2] < m_Row.floor + h;
}

// `box` must be the node's present box, as the move is a difference: minX 30 and target 10 give
// -20. In y the target is the far edge, not the near one.
void CAutoLayout::MoveTo(QxNode* node, const QxBBox& box, float x, float maxY, float z) {
    QxMatrix m;
    node->GetPropertyMatrix(m, 1);
    m.WorldTranslate(x - box.minX, maxY - box.maxY, z - box.minZ);
    node->SetPropertyMatrix(m);
}

void CAutoLayout::Place(QxNode* node) {
    QxBBox box;
    if (!bVxGetBoundingBox(node, box, 0, true, true, nullptr))
        return;
    const float w = box.maxX - box.minX, d = box.maxY - box.minY, h = box.maxZ - box.minZ;
    // Rows are counted from the near edge but placed mirrored: with y from 0 to 100 and a margin
    // of 5, front 5 puts the model's far edge at 95.
    const float leftX = m_Area.minX + m_fOffset[0], frontY = m_Area.minY + m_fOffset[1];
    // A new level or a new row retries the model; each can happen once in a
    // row before the model fits or overflows, so a few tries always decide.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (Overflows(w, d, h))
            break;
        // The new level starts at `top`, above the tallest model of all rows in the finished
        // level.
        if (m_Row.front + d > m_Area.maxY - m_fOffset[1]) {
            ++m_nLevels;
            m_Row = {leftX, leftX, frontY, frontY, m_Row.top, m_Row.top};
            continue;
        }
        // The next row starts behind the deepest model of this one; `top` is kept, as the level
        // goes on.
        if (m_Row.right + w > m_Area.maxX - m_fOffset[0]) {
            m_Row.left = m_Row.right = leftX;
            m_Row.front = m_Row.deepest;
            continue;
        }
        // Rows fill the area from its far y edge inward.
        MoveTo(node, box, m_Row.right, m_Area.maxY - (m_Row.front - m_Area.minY), m_Row.floor);
        // Leaves gaps of 0.1 between neighbours and rows and 0.01 between levels: a width of 20
        // placed at 5 moves `right` to 25.1.
        m_Row.right = std::max(m_Row.right, m_Row.right + w + 0.1f);
        m_Row.deepest = std::max(m_Row.deepest, m_Row.front + d + 0.1f);
        m_Row.top = std::max(m_Row.top, m_Row.floor + h + 0.01f);
        SetNodeDfltColor(node, true);
        ++m_nPlaced;
        return;
    }
    // The line lies outside the area and has no right limit, so any number of models finds room in
    // it.
    MoveTo(node, box, m_Spill.right, m_Area.minY - m_fOffset[1], m_Spill.floor);
    m_Spill.right = std::max(m_Spill.right, m_Spill.right + w + 0.1f);
    node->SetPropertyColor(VxColorOfInt(m_nOverflowColor));
    ++m_nOverflow;
}

int VxPlacementAutoLayoutReport(QxScene* scene, QxBBox* box, VxAutoLayoutReport* report) {
    if (!scene)
        return 0;
    QxBBox area;
    if (box && !box->IsEmpty()) {
        area = *box;
    } else {
        bVxGetTrayBoundingBox(scene, area, true);
        // A tray from y 0 to 200 is packed only up to 198; a box given by the caller is used
        // whole.
        area.maxY = area.minY + 0.99f * (area.maxY - area.minY);
    }
    // A counter, not a flag, so each increment needs its decrement; a return between the two would
    // leave the sinks quiet for good.
    ++VxSuppressionCounter();
    CAutoLayout layout(scene, area);
    const bool fitted = layout.Run();
    --VxSuppressionCounter();
    // Filled by position, so the order here must follow the fields of VxAutoLayoutReport.
    if (report)
        *report = {layout.m_Area,
                   {layout.m_fOffset[0], layout.m_fOffset[1], layout.m_fOffset[2]},
                   layout.m_nMaxLevel,
                   layout.m_nPlaced,
                   layout.m_nOverflow};
    return fitted ? 1 : 0;
}

int VxPlacementAutoLayout(QxScene* scene, QxBBox* box) {
    return VxPlacementAutoLayoutReport(scene, box, nullptr);
}
