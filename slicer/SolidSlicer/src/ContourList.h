#pragma once
// The contours of one layer: an owned slot array; a slot may stay empty until
// it is filled. Thread rule: one thread at a time.
#include "Contour.h"

#include <memory>
#include <vector>

class ContourList {
public:
    ContourList() = default;
    explicit ContourList(int slots);

    int Count() const { return int(m_Contours.size()); }
    bool HasArray() const { return !m_Contours.empty(); }
    Contour* At(int slot) const { return m_Contours[slot].get(); }

    // A new contour in an empty slot below Count(); otherwise null, list unchanged.
    Contour* CreateContour(int slot, int capacity);
    // One more slot holding a new contour of capacity 16.
    Contour* AppendContour();
    // Appends a point to the contour in `slot`; slot == Count() opens a new one.
    // A slot beyond that is refused.
    bool AppendPoint(int slot, float x, float y);
    // Deep copy of `other`; an empty slot there stays empty here.
    void CopyFrom(const ContourList& other);
    // Deletes the contour in `slot` and closes the slot; the later slots move down.
    void RemoveSlot(int slot);

private:
    std::vector<std::unique_ptr<Contour>> m_Contours;
};
