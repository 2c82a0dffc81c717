#pragma once
// What the slice view shows, apart from the window: the mosaic geometry of a
// slice (cell sizes, grid lines, borders between copies, centring, whole-cell
// scrolling, point to cell), the blending of deeper slices through the
// transparent material, and the painting of it all into an image. Kept free
// of widgets so that the view, the thumbnails and the benchmarks share it.
//
// Thread rule: one thread at a time per object.
#include "ZMdesign/UnitSettings.h"
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

namespace zmd {

class CZMdesignDoc;

// A 0x00BBGGRR colour as the 0xAARRGGBB value of a 32-bit image.
inline QRgb ToRgb(ColorRef c) {
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Cell sizes in pixels: the larger physical side of a cell keeps `cellSize`
// (with the printing proportions), grid lines from cell size 4.
struct CellShape {
    int cw = 0, ch = 0, g = 0;
};
ZMDESIGNUI_API CellShape ComputeCellShape(int cellSize, bool keepAspect, float micronsX,
                                          float micronsY);

struct ZMDESIGNUI_API MosaicLayout {
    int W = 0, H = 0;   // slice size in cells
    int cw = 0, ch = 0; // cell size in pixels
    int g = 0;          // grid line width
    int B = 0;          // border between copies
    int N = 0;          // neighbour copies on each side of the slice's one
    int sx = 0, sy = 0; // first visible column and row (mosaic cells)
    int clientW = 0, clientH = 0;

    int PitchX() const { return W * cw + (W - 1) * g + B; }
    int PitchY() const { return H * ch + (H - 1) * g + B; }
    int MosaicWidth() const { return (N + 1) * PitchX() - B; }
    int MosaicHeight() const { return (N + 1) * PitchY() - B; }
    int Columns() const { return (N + 1) * W; }
    int Rows() const { return (N + 1) * H; }
    // The part of the client the mosaic takes (right and bottom exclusive).
    QRect GridArea() const;
    // The pixels of mosaic cell (i, j).
    QRect CellRect(int i, int j) const;
    // The mosaic cell under a client point; `inside` asks for a point in the
    // grid area, `onCell` further for a point on a cell, not a line.
    bool PointToCell(int x, int y, bool inside, bool onCell, int& i, int& j) const;
    // The largest first column and row scrolling may show.
    int LastFirstColumn() const;
    int LastFirstRow() const;
};

struct Transparency {
    bool enabled = false;
    int material = 0; // slot seen through
    int factor = 60;  // 0 .. 100
    int layers = 3;   // slices seen at once
};

// The current slice of a document and the colour of the slices under it.
class ZMDESIGNUI_API CSliceCanvas {
public:
    // Takes the slice size and current slice of the document; false without a unit.
    bool Load(const CZMdesignDoc& doc);
    // Rebuilds the blend of the slices below the current one.
    void RebuildAccumulator(const CZMdesignDoc& doc, const Transparency& t);

    int Width() const { return m_nW; }
    int Height() const { return m_nH; }
    uint8_t* Cells() { return m_Slice.data(); }
    const uint8_t* Cells() const { return m_Slice.data(); }
    void SetColors(const std::array<ColorRef, kSlotCount>& colors) { m_Colors = colors; }

    // Paints the client into `image` (the client's size, 32-bit).
    void Paint(QImage& image, const MosaicLayout& layout, ColorRef grid, ColorRef border,
               bool transparent) const;
    // The colour cell (x, y) of the slice is painted with.
    QRgb CellColor(int x, int y, bool transparent) const;

private:
    int m_nW = 0, m_nH = 0;
    int m_nFactor = 0, m_nMaterial = 0;
    std::vector<uint8_t> m_Slice, m_Scratch;
    std::vector<float> m_Accumulator; // r, g, b per cell
    mutable std::vector<QRgb> m_Blended;
    std::array<ColorRef, kSlotCount> m_Colors{};
};

inline constexpr QRgb kViewBackground = 0xFFC0C0C0;

// A slice's thumbnail of w x h pixels: each cell repeated to at least the
// thumbnail's size, then smoothly scaled.
ZMDESIGNUI_API QImage RenderSliceThumbnail(const CZMdesignDoc& doc, int slice, int w, int h);
// The thumbnail size for a slice aspect (width over height).
ZMDESIGNUI_API QSize ThumbnailSize(double aspect);
// The aspect the slice list is built with: W/H, or the physical one with
// printing proportions.
ZMDESIGNUI_API double SliceAspect(const CZMdesignDoc& doc);

} // namespace zmd
