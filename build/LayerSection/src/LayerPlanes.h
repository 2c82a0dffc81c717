#pragma once
// Layer planes: 1-bit bitmaps, rows padded to a multiple of 32 pixels, bit 7
// of a byte the leftmost pixel. Tray planes: 0 first model material, 1
// support grid, 2 support material, 3 and 4 second and third model material,
// 5 scratch. One block per job, allocated once and cleared per layer.
//
// Thread rule: one thread at a time (the composing thread); the composing
// thread may hand disjoint row bands of the planes to workers while it waits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int kTrayPlanes = 6;

// Bytes of one row of a plane `width` pixels wide.
inline int PlaneRowBytes(int width) {
    return ((width + 31) & ~31) / 8;
}

// A pixel rectangle; right and bottom exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(const PixelRect& r) const {
        return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
    }
    PixelRect Union(const PixelRect& r) const;
    bool operator==(const PixelRect&) const = default;
};

// Rows [first, end) of a plane.
struct RowRun {
    int first = 0, end = 0;
};
// Adds rows [first, end) to `runs` (in order, apart from each other).
void AddRowRun(std::vector<RowRun>& runs, int first, int end);

// Where one plane's pixels can lie: outside the rows `runs` (in order, apart)
// and outside the pixel columns [left, right) the plane is clear. An upper
// bound: the plane need not have a pixel anywhere in it.
struct PlaneBound {
    std::vector<RowRun> runs;
    int left = 0, right = 0;
};

// A 16-byte aligned, zeroed byte buffer. One of megabytes is mapped from
// the system on its own (2 MB aligned, in huge pages where the system gives
// them): its pages read as zero and are made when first written, by the
// thread that writes them.
struct AlignedFree {
    std::size_t mappedBytes = 0; // 0: from the heap
    void operator()(uint8_t* p) const;
};
using AlignedBytes = std::unique_ptr<uint8_t[], AlignedFree>;
AlignedBytes AllocAligned(std::size_t bytes);

class CLayerPlanes {
public:
    // Allocates `count` planes (3 or 6) of width x height; keeps the block
    // while the size and count do not change. False when out of memory.
    bool Allocate(int width, int height, int count);
    void Free();
    bool IsAllocated() const { return m_nCount > 0; }
    int Count() const { return m_nCount; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int RowBytes() const { return PlaneRowBytes(m_nWidth); }
    std::size_t PlaneBytes() const { return std::size_t(RowBytes()) * std::size_t(m_nHeight); }
    uint8_t* Plane(int i) const { return i < m_nCount ? m_Planes[i] : nullptr; }
    // Clears the rows written since the last clear (all of every plane).
    void ClearAll();
    // Rows [first, end) of some plane were written: they count as dirty, and
    // as holding pixels of every plane across the whole row.
    void MarkRows(int first, int end);
    // Clears rows [first, end) of every plane; the dirty rows stay as they
    // are (see SetDirtyRuns).
    void ClearRows(int first, int end) const;
    // The rows that may hold pixels: runs in order, apart from each other
    // (models side by side leave the rows between them clean).
    const std::vector<RowRun>& DirtyRuns() const { return m_Runs; }
    // The rows that may hold pixels are `runs` from now on (made by
    // AddRowRun); every plane may hold pixels anywhere in them.
    void SetDirtyRuns(std::vector<RowRun> runs);
    // Where plane i's pixels can lie (see PlaneBound): the dirty rows across
    // the whole row unless a writer that knew better narrowed it.
    const PlaneBound& Bound(int i) const { return m_Bounds[i]; }
    // Plane i holds pixels only inside `bound` (kept within the dirty rows).
    // Whoever writes a plane afterwards without saying where widens it again
    // (MarkRows, WidenBounds).
    void SetBound(int i, const PlaneBound& bound);
    // Every plane may hold pixels anywhere in the dirty rows: for a pass that
    // moves pixels between planes or along their rows.
    void WidenBounds();
    // The first and the end of the dirty rows (equal: none).
    int DirtyFirst() const { return m_Runs.empty() ? 0 : m_Runs.front().first; }
    int DirtyEnd() const { return m_Runs.empty() ? 0 : m_Runs.back().end; }
    // Exchanges the planes, their size, their dirty rows and their bounds
    // with `other`.
    void Swap(CLayerPlanes& other) noexcept;

private:
    // Every plane's bound becomes the dirty rows across the whole row.
    void ResetBounds();

    AlignedBytes m_Block;
    uint8_t* m_Planes[kTrayPlanes] = {};
    int m_nCount = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<RowRun> m_Runs;       // rows that may hold pixels
    PlaneBound m_Bounds[kTrayPlanes]; // within m_Runs
};

// The bytes [first, end) of a buffer outside of which every byte is zero
// (first == end: all of them are).
struct ByteSpan {
    std::size_t first = 0, end = 0;
    bool IsEmpty() const { return end <= first; }
};
ByteSpan NonZeroSpan(const uint8_t* p, std::size_t bytes);

// ORs a model-sized buffer (rows of PlaneRowBytes(rect width)) into a tray
// plane at `rect` (relative to the tray plane's origin). flipped: row r of
// the model goes to plane row height - 1 - top - r (the printer's
// upside-down tray). Returns false (nothing placed) when `rect` does not lie
// inside the plane.
bool PlaceInTray(const uint8_t* src, const PixelRect& rect, uint8_t* plane, int planeWidth,
                 int planeHeight, bool flipped);
// PlaceInTray for the plane rows [rowFirst, rowEnd) only: bands of a tray
// plane placed on several threads at once give the same bytes.
bool PlaceInTrayRows(const uint8_t* src, const PixelRect& rect, uint8_t* plane, int planeWidth,
                     int planeHeight, bool flipped, int rowFirst, int rowEnd);
// Asks the processor for the bytes of `src` that PlaceInTrayRows reads for
// the plane rows [rowFirst, rowEnd), without waiting for them: work done
// meanwhile hides their way from memory or another core's cache.
void PrefetchTrayRows(const uint8_t* src, const PixelRect& rect, int planeWidth, int planeHeight,
                      bool flipped, int rowFirst, int rowEnd);
// The reverse: copies the tray plane under `rect` into a model-sized buffer.
bool ExtractTrayRect(uint8_t* dst, const PixelRect& rect, const uint8_t* plane, int planeWidth,
                     int planeHeight, bool flipped);
// True when no two of the listed planes share a pixel (see CheckPlanesDisjoint).
bool CheckPlanesDisjoint(const CLayerPlanes& planes, int extraMaterials);
// Makes the planes exclusive: the model wins over support, and gridWins
// decides between the support grid and the support material.
void ResolvePlaneOverlaps(const CLayerPlanes& planes, int extraMaterials, bool gridWins);
// The same for rows [first, end) of the dirty rows; each pixel is settled on
// its own, so bands may be settled on several threads at once.
void ResolvePlaneOverlapsRows(const CLayerPlanes& planes, int extraMaterials, bool gridWins,
                              int first, int end);
