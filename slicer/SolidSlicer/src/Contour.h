#pragma once
// One closed polygon of a slice (mm, layer frame). The contour closes from its
// last point back to the first; there is no repeated closing point. A point
// whose x is below -1e9 is a gap: deleted, but kept in place until Compact, so
// a pass can drop points without moving the others.
// Thread rule: one thread at a time; walking writes the cursor.
#include <cstdint>
#include <memory>

struct ContourPoint {
    float x = 0;
    float y = 0;
    bool IsGap() const { return x < -1e9f; }
};

inline constexpr float kGapMarker = -1e10f;

class Contour {
public:
    Contour() : Contour(16) {}
    explicit Contour(int capacity);

    // Appends a point, doubling the storage when it is full.
    void Append(float x, float y);
    void MarkGap(int i);
    // Removes the gap points, keeping order; the cursor goes back to 0.
    void Compact();
    void CopyFrom(const Contour& other);

    ContourPoint* First() const { return m_pPoints.get(); }
    // The last point, or null when the contour has none.
    ContourPoint* Last() const { return m_nCount > 0 ? m_pPoints.get() + m_nCount - 1 : nullptr; }

    int32_t m_nOrientation =
        0; // 1 counter-clockwise, 0 otherwise; set by the area and offset passes
    std::unique_ptr<ContourPoint[]> m_pPoints;
    int32_t m_nCapacity = 0;
    int32_t m_nCount = 0;
    int32_t m_nCursor = 0;
};
