/*
 * Keeps a list of the triangles around a moving cutting height, so that a step between layers
 * handles just those whose lowest or highest grid z is crossed. Build must run before Advance: it
 * sorts the triangles by both keys, and Advance then moves one cursor through each list, up or
 * down. A triangle's slot, kept in the mesh itself, ties it to its active entry and must change
 * with it.
 */
#include "TriangleZIndex.h"

#include "SolidSlicer/Database.h"

#include <algorithm>
#include <cmath>

int32_t ActiveTriangleList::Append(int32_t triangle) {
    m_Entries.push_back(triangle);
    return Count() - 1;
}

int ActiveTriangleList::Remove(int32_t slot) {
    if (slot < 0 || slot >= Count())
        return 0;
    // The entry becomes a hole instead of being erased, so the slots other triangles hold stay
    // right; readers of the list must skip -1.
    m_Entries[slot] = -1;
    ++m_nHoles;
    return 1;
}

TriangleZIndex::TriangleZIndex(Database* database)
    : m_pActive(std::make_unique<ActiveTriangleList>()), m_n(database->m_nTriangles),
      m_pDatabase(database) {}

int TriangleZIndex::Build(double thickness, double bottom) {
    m_dThickness = thickness;
    m_dBottom = bottom;
    // The slots take the normals' x words: the normals are written first.
    m_pDatabase->WriteNormals();
    m_TopList.resize(m_n);
    m_BottomList.resize(m_n);
    const GridVertex* v = m_pDatabase->m_pGridVertices.get();
    for (int32_t i = 0; i < m_n; ++i) {
        Triangle& t = m_pDatabase->m_pTriangles[i];
        const uint16_t z0 = v[t.i0].iz, z1 = v[t.i1].iz, z2 = v[t.i2].iz;
        m_TopList[i] = {std::max({z0, z1, z2}), i};
        m_BottomList[i] = {std::min({z0, z1, z2}), i};
        t.SetSlot(-1);
    }
    // Ascending key; among equal keys the larger triangle index first.
    auto order = [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.triangle > b.triangle;
    };
    std::sort(m_TopList.begin(), m_TopList.end(), order);
    std::sort(m_BottomList.begin(), m_BottomList.end(), order);
    m_pActive = std::make_unique<ActiveTriangleList>();
    m_nTopCursor = m_nBottomCursor = 0;
    m_nLastLayer = -1;
    return 1;
}

void TriangleZIndex::Reset() {
    for (int32_t i = 0; i < m_n; ++i)
        m_pDatabase->m_pTriangles[i].SetSlot(-1);
    m_pActive = std::make_unique<ActiveTriangleList>();
    m_nTopCursor = m_nBottomCursor = 0;
    m_nLastLayer = -1;
}

// The slot test makes a repeat harmless: a cursor rests on an entry that a later walk may visit
// again.
void TriangleZIndex::List(int32_t triangle) {
    Triangle& t = m_pDatabase->m_pTriangles[triangle];
    if (t.Slot() == -1)
        t.SetSlot(m_pActive->Append(triangle));
}

void TriangleZIndex::Unlist(int32_t triangle) {
    Triangle& t = m_pDatabase->m_pTriangles[triangle];
    if (t.Slot() != -1) {
        m_pActive->Remove(t.Slot());
        t.SetSlot(-1);
    }
}

void TriangleZIndex::Advance(float height) {
    if (m_n == 0 || m_dThickness <= 0 || m_pDatabase->m_dGridStepZ <= 0)
        return;
    // The eighth of a layer lifts heights just under a boundary into the next layer: with
    // thickness 0.2 and bottom 0, height 0.19 gives 1.075, so layer 1.
    const double layerValue =
        std::trunc((height - m_dBottom + m_dThickness * 0.125) / m_dThickness);
    const int64_t layer = int64_t(std::clamp(layerValue, -1.0e15, 1.0e15));
    if (layer == m_nLastLayer)
        return;
    const bool up = layer > m_nLastLayer;
    m_nLastLayer = layer;
    // The plane's key: the height in quanta, rounded up from a quarter below it.
    const int64_t e =
        int64_t(std::clamp(std::trunc(height / m_pDatabase->m_dGridStepZ + 0.25), -1.0e15, 1.0e15));
    const std::size_t last = std::size_t(m_n) - 1;
    // Listing comes before unlisting, so a triangle passed whole in one step enters and leaves
    // again. Keys 3 and 7 enter at e = 4 and leave at e = 8.
    if (up) {
        while (m_BottomList[m_nBottomCursor].key < e) {
            List(m_BottomList[m_nBottomCursor].triangle);
            // Stopping on the last entry keeps the cursor a valid index.
            if (m_nBottomCursor == last)
                break;
            ++m_nBottomCursor;
        }
        while (m_TopList[m_nTopCursor].key < e) {
            Unlist(m_TopList[m_nTopCursor].triangle);
            if (m_nTopCursor == last)
                break;
            ++m_nTopCursor;
        }
    } else {
        // Downwards the same triangle enters at e = 6 and leaves at e = 2.
        while (m_TopList[m_nTopCursor].key > e) {
            List(m_TopList[m_nTopCursor].triangle);
            if (m_nTopCursor == 0)
                break;
            --m_nTopCursor;
        }
        while (m_BottomList[m_nBottomCursor].key > e) {
            Unlist(m_BottomList[m_nBottomCursor].triangle);
            if (m_nBottomCursor == 0)
                break;
            --m_nBottomCursor;
        }
    }
    const int32_t count = m_pActive->Count();
    if (count > 0 && float(m_pActive->Holes()) / float(count) > 0.25f) {
        Triangle* triangles = m_pDatabase->m_pTriangles.get();
        // Compacting moves entries, so each triangle's slot is rewritten; a stale one would make
        // Unlist clear another triangle's entry.
        m_pActive->Compact([triangles](int32_t t, int32_t slot) { triangles[t].SetSlot(slot); });
    }
}
