#pragma once
// One automatic layout run: the models of a tray packed into rows along x,
// rows stacked from the far y edge of the area towards the front, and levels
// stacked in z on the tallest top of the level below. A model that does not
// fit goes in front of the area, in a line of its own, coloured as overflow.
//
//            far y edge (area max y)
//   +---------------------------------+
//   | row 1: [m1][m2][m3] ->          |
//   | row 2: [m4][m5] ->              |
//   |                                 |
//   +---------------------------------+  area min y
//     overflow: [m9][m10] ->             (in front of the area)
//
// Thread rule: the scene's thread.
#include "_QxScene/QxBBox.h"

#include <vector>

class QxNode;
class QxScene;

class CAutoLayout {
public:
    // Reads the margins, "MaxLevel" and the overflow colour.
    CAutoLayout(QxScene* scene, const QxBBox& area);

    // The models in placing order: visible first, then taller, deeper, wider
    // first; equal models in reverse scene order.
    std::vector<QxNode*> PlacingOrder() const;
    // Places every model of the order; true when none overflowed.
    bool Run();

    QxBBox m_Area;
    float m_fOffset[3];
    int m_nMaxLevel;
    int m_nPlaced = 0;
    int m_nOverflow = 0;
    int m_nLevels = 0;

private:
    // The cursors: left and right edge in x, front and deepest edge in y (in
    // the area's own y, before mirroring), floor and tallest top in z.
    struct Cursor {
        float left, right, front, deepest, floor, top;
    };
    void Place(QxNode* node);
    bool Overflows(float w, float d, float h) const;
    void MoveTo(QxNode* node, const QxBBox& box, float x, float maxY, float z);

    QxScene* m_pScene;
    int m_nOverflowColor;
    Cursor m_Row;
    Cursor m_Spill;
};
