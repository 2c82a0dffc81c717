#pragma once
// Visits the contours of a list and the points of each contour. A walk of a
// contour of n >= 1 points yields n edges, the last from the last point back to
// the first. The walker owns nothing. Thread rule: one thread at a time.
#include "ContourList.h"

class ContourWalker {
public:
    // Starts on slot 0 of `list` (no contour when the list has no slots).
    void Start(ContourList* list);
    // Starts the point walk of the current contour: cursor 0, first point.
    void StartContour();
    bool HasNext() const;
    const ContourPoint& Current() const { return *m_pCurrent; }
    const ContourPoint& NextPoint() const;
    void Advance();
    // The nearest point before the cursor that is not a gap (the last point
    // when the cursor is 0); null when the contour has no points.
    const ContourPoint* PreviousPoint() const;
    // Moves to the next slot and starts its point walk; false past the end.
    bool NextContour();
    // Deletes the current contour and closes its slot; the walker moves to the
    // contour that takes the slot, if any.
    void RemoveCurrentContour();
    // 2 when the contour has exactly one point (nothing marked); else marks the
    // point at the cursor as a gap and returns 1.
    int MarkCurrentGap();
    // Compacts the contour; removes it when fewer than 2 points remain.
    void CompactCurrent();
    // Signed area of the current contour, its sign taken from the first clear
    // corner; sets the contour's orientation from that corner.
    double GetArea();
    void End() {}

    Contour* CurrentContour() const { return m_pContour; }
    int Index() const { return m_nIndex; }

private:
    const ContourPoint* m_pCurrent = nullptr;
    Contour* m_pContour = nullptr;
    int m_nIndex = 0;
    ContourList* m_pList = nullptr;
    int m_bWrapped = 0;
};
