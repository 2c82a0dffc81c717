/*
 * Owns a layer's contours through one pointer per slot, so a Contour pointer stays valid when the
 * array grows, though its slot number changes once an earlier slot is removed.
 */
#include "ContourList.h"

ContourList::ContourList(int slots) : m_Contours(slots > 0 ? slots : 0) {}

Contour* ContourList::CreateContour(int slot, int capacity) {
    if (slot < 0 || slot >= Count() || m_Contours[slot])
        return nullptr;
    m_Contours[slot] = std::make_unique<Contour>(capacity);
    return m_Contours[slot].get();
}

Contour* ContourList::AppendContour() {
    m_Contours.push_back(std::make_unique<Contour>());
    return m_Contours.back().get();
}

bool ContourList::AppendPoint(int slot, float x, float y) {
    if (slot < 0 || slot > Count())
        return false;
    if (slot == Count())
        AppendContour();
    // Slots made by the sizing constructor start null; the first point creates their contour.
    if (!m_Contours[slot])
        m_Contours[slot] = std::make_unique<Contour>();
    m_Contours[slot]->Append(x, y);
    return true;
}

void ContourList::CopyFrom(const ContourList& other) {
    if (&other == this)
        return;
    // Built aside and moved in last, so a throwing allocation leaves this list unchanged.
    std::vector<std::unique_ptr<Contour>> copy(other.m_Contours.size());
    for (std::size_t i = 0; i < copy.size(); ++i) {
        if (!other.m_Contours[i])
            continue;
        copy[i] = std::make_unique<Contour>();
        copy[i]->CopyFrom(*other.m_Contours[i]);
    }
    m_Contours = std::move(copy);
}

// A loop that deletes slot 1 must look at slot 1 again.
void ContourList::RemoveSlot(int slot) {
    if (slot >= 0 && slot < Count())
        m_Contours.erase(m_Contours.begin() + slot);
    if (m_Contours.empty())
        m_Contours.shrink_to_fit();
}
