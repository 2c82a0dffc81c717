/*
 * Draws points, lines, rectangles and ellipses into a slice of one-byte cells whose edges wrap
 * around. A primitive reports the rectangle its shape needs and draws it into a scratch plane with
 * that rectangle's corner at 0, 0; DrawPrimitiveTool then stamps the plane onto the slice with
 * CopyWrappedBlock. During a drag a non-accumulating shape is taken back by restoring the saved
 * slice before the next one is stamped. SetSlice and BeginDrag have to come before DragTo, and
 * ApplyToSlice repeats the finished stroke on other slices of the same size.
 */
#include "ZMdesign/DrawTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zmd {

namespace draw_tools {

// Marks a cell that holds no drawing. CopyWrappedBlock skips it, so a material with this value
// could not be stamped.
constexpr uint8_t kNone = 0xFF;

// The remainder in C++ takes the sign of v, so m is added once more: Mod(-1, 10) is (-1 + 10) % 10
// = 9. m must be positive.
int Mod(int v, int m) {
    return ((v % m) + m) % m;
}

// Fills the half-open run [from, to) clipped to [0, limit); a run that is empty after clipping
// writes nothing.
void FillRun(uint8_t* row, int from, int to, int limit, uint8_t value) {
    from = std::max(from, 0);
    to = std::min(to, limit);
    for (int i = from; i < to; ++i)
        row[i] = value;
}

} // namespace draw_tools

// Stamps the w x h block at (x, y), wrapping rows and columns round the target. With mark, a
// target cell that already holds the value becomes kNone instead: a target holding a shape on
// columns 1 to 3, stamped with the same material on 2 to 4, keeps 1 and 4, the cells where the two
// shapes differ.
void CopyWrappedBlock(const uint8_t* source, int stride, int w, int h, uint8_t* target, int W,
                      int H, int x, int y, bool mark) {
    for (int i = 0; i < h; ++i) {
        uint8_t* row = target + std::size_t(draw_tools::Mod(y + i, H)) * W;
        const uint8_t* in = source + std::size_t(i) * stride;
        for (int j = 0; j < w; ++j) {
            const uint8_t value = in[j];
            if (value == draw_tools::kNone)
                continue;
            uint8_t& out = row[draw_tools::Mod(x + j, W)];
            out = mark && out == value ? draw_tools::kNone : value;
        }
    }
}

void DrawPrimitive::SetPen(int width, bool microns) {
    m_nRawPen = width;
    // Without cell sizes there is nothing to convert with, so the pen becomes one cell, counted in
    // pixels.
    if (m_fCellX <= 0 || m_fCellY <= 0) {
        m_bMicrons = false;
        m_nPenX = m_nPenY = 1;
        return;
    }
    m_bMicrons = microns;
    if (microns) {
        // Rounded to the nearest cell but at least one: 100 microns over cells of 42 give 2.38, so
        // 2 cells.
        m_nPenX = std::max(1, int(std::floor(width / m_fCellX + 0.5f)));
        m_nPenY = std::max(1, int(std::floor(width / m_fCellY + 0.5f)));
    } else {
        m_nPenX = m_nPenY = std::max(1, width);
    }
}

CellRect DrawPointPrimitive::Bounds(int, int, int x1, int y1) const {
    // The pen is centred on the last point; an even pen reaches one cell further right and down,
    // so 4 cells cover x - 1 to x + 2.
    return {x1 - (m_nPenX - 1) / 2, y1 - (m_nPenY - 1) / 2, m_nPenX, m_nPenY};
}

bool DrawPointPrimitive::Draw(int stride, int height, uint8_t* target, int, int, int, int) const {
    // The shape fills its whole rectangle from 0, 0, so the coordinates passed in are not needed.
    for (int i = 0; i < m_nPenY && i < height; ++i)
        draw_tools::FillRun(target + std::size_t(i) * stride, 0, m_nPenX, stride,
                            uint8_t(m_nMaterial));
    return true;
}

CellRect DrawLinePrimitive::Bounds(int x0, int y0, int x1, int y1) const {
    CellRect r{std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
    // The pen widens the rectangle across the line and not at its ends. Draw uses the same test
    // for steep; if the two disagreed, the stroke would be cut off at the rectangle.
    const bool steep = std::abs(x1 - x0) < std::abs(y1 - y0);
    if (steep) {
        // One past the last column: a vertical line at x = 10 with a pen of 3 gets right = 12 and
        // left = 9, so the width is 3.
        const int right = r.left + r.width - 1 + m_nPenX - (m_nPenX - 1) / 2;
        r.left -= (m_nPenX - 1) / 2;
        r.width = right - r.left;
    } else {
        const int bottom = r.top + r.height - 1 + m_nPenY - (m_nPenY - 1) / 2;
        r.top -= (m_nPenY - 1) / 2;
        r.height = bottom - r.top;
    }
    return r;
}

int DrawLinePrimitive::CellsAcross(int dx, int dy, int major) const {
    if (major <= 0)
        return 1;
    // The pen's width measured across the line: in microns over the cell
    // sizes, in pixels over square cells, so a pixel pen keeps its unit.
    const double px = m_bMicrons ? m_fCellX : 1.0;
    const double py = m_bMicrons ? m_fCellY : 1.0;
    const double length = std::sqrt((py * dy) * (py * dy) + (px * dx) * (px * dx));
    // Counts cells along the minor axis, so a slanted line needs more of them: a pixel pen of 3
    // gives 3 on a horizontal line and 3 * 1.41 = 4.24, so 4, on a diagonal one. A line of one
    // point has no length to divide by and returned 1 above.
    const double across = m_bMicrons ? m_nRawPen * length / (major * px * py)
                                     : std::max(1, m_nRawPen) * length / major;
    return std::max(1, int(std::floor(across + 0.5)));
}

bool DrawLinePrimitive::Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
                             int y1) const {
    const bool steep = std::abs(x1 - x0) < std::abs(y1 - y0);
    // Major coordinate increasing.
    if ((steep && y1 < y0) || (!steep && x1 < x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0, dy = y1 - y0;
    const int major = steep ? dy : dx;
    const int minorStart = steep ? x0 : y0;
    const int minorExtent = steep ? dx : dy;
    // Each step along the longer axis fills one run of e cells across the line, which leaves no
    // gaps whatever the slope.
    const int e = CellsAcross(dx, dy, major);
    const double k = major > 0 ? double(minorExtent) / major : 0.0;
    const double c = (e - 1) / 2.0;
    const int start = steep ? y0 : x0;
    for (int t = start; t <= start + major; ++t) {
        // c centres the run on the line: with e = 3 it starts one cell before the centre, with e =
        // 4 also one cell before, as in Bounds.
        const int m = int(std::floor((t - start) * k + minorStart - c + 0.5));
        if (steep) {
            if (t >= 0 && t < height)
                draw_tools::FillRun(target + std::size_t(t) * stride, m, m + e, stride,
                                    uint8_t(m_nMaterial));
        } else if (t >= 0 && t < stride) {
            for (int row = std::max(m, 0); row < std::min(m + e, height); ++row)
                target[std::size_t(row) * stride + t] = uint8_t(m_nMaterial);
        }
    }
    return true;
}

CellRect DrawRectPrimitive::Bounds(int x0, int y0, int x1, int y1) const {
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
}

bool DrawRectPrimitive::Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
                             int y1) const {
    const int nx = std::abs(x1 - x0) + 1, ny = std::abs(y1 - y0) + 1;
    for (int i = 0; i < ny && i < height; ++i)
        for (int j = 0; j < nx && j < stride; ++j) {
            // A frame as thick as the pen. Once the pen reaches half the width or height, the
            // frames meet and the rectangle is full even when not solid.
            const bool edge = j < m_nPenX || j >= nx - m_nPenX || i < m_nPenY || i >= ny - m_nPenY;
            if (m_bSolid || edge)
                target[std::size_t(i) * stride + j] = uint8_t(m_nMaterial);
        }
    return true;
}

CellRect DrawEllipsePrimitive::Bounds(int x0, int y0, int x1, int y1) const {
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
}

bool DrawEllipsePrimitive::Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
                                int y1) const {
    const int nx = std::abs(x1 - x0) + 1, ny = std::abs(y1 - y0) + 1;
    // Without cell sizes the cells count as square.
    const double px = m_fCellX > 0 ? m_fCellX : 1.0;
    const double py = m_fCellY > 0 ? m_fCellY : 1.0;
    const double rx = nx * px / 2, ry = ny * py / 2;
    // A micron pen is already in the unit of the radii, while a pixel pen is scaled by the cell
    // size. If either inner radius is not positive, the pen has closed the hole.
    const double innerX = rx - m_nRawPen * (m_bMicrons ? 1.0 : px);
    const double innerY = ry - m_nRawPen * (m_bMicrons ? 1.0 : py);
    const bool hole = !m_bSolid && innerX > 0 && innerY > 0;
    const uint8_t value = uint8_t(m_nMaterial);
    for (int i = 0; i < (ny + 1) / 2; ++i) {
        // Distance of the row's centre from the ellipse's centre. Only the upper half is computed
        // and mirrored to row ny - 1 - i; with ny odd the middle row maps to itself and is drawn
        // twice.
        const double yc = ry - py / 2 - i * py;
        // Half the chord at this row. The max keeps a rounding error near the tip from reaching
        // the square root as a negative number.
        const double outer = std::sqrt(std::max(0.0, rx * rx * ry * ry - yc * yc * rx * rx)) / ry;
        double inner = 0;
        if (hole && yc < innerY)
            inner = std::sqrt(std::max(0.0, innerX * innerX * innerY * innerY -
                                                yc * yc * innerX * innerX)) /
                    innerY;
        const int s = int(std::floor((rx - outer) / px + 0.5));
        // Without a hole in this row the left run goes just past the middle, so it meets its
        // mirror image. For a solid 5 x 5 ellipse the top row has yc = 2, outer = 1.5 and s = 1:
        // the runs [1, 3) and [2, 4) fill columns 1 to 3.
        const int e = inner > 0 ? int(std::floor((rx - inner) / px + 0.5)) : nx / 2 + 1;
        for (const int row : {i, ny - 1 - i}) {
            if (row < 0 || row >= height)
                continue;
            uint8_t* line = target + std::size_t(row) * stride;
            draw_tools::FillRun(line, s, std::min(e, nx), std::min(stride, nx), value);
            draw_tools::FillRun(line, std::max(nx - e, 0), nx - s, std::min(stride, nx), value);
        }
    }
    return true;
}

void DragDrawTool::SetSlice(int w, int h, uint8_t* slice) {
    m_nW = w;
    m_nH = h;
    // The slice is borrowed: the caller keeps it alive while the drag draws into it.
    m_pSlice = slice;
}

bool DragDrawTool::BeginDrag(int x, int y) {
    m_nAnchorX = m_nLastX = x;
    m_nAnchorY = m_nLastY = y;
    m_bFirstStep = true;
    return true;
}

bool DragDrawTool::DragTo(int x, int y) {
    // Moves within one cell are skipped, except on the first step, so a click without movement
    // still draws.
    if (!m_bFirstStep && x == m_nLastX && y == m_nLastY)
        return false;
    const bool drawn = Track(x, y);
    m_nLastX = x;
    m_nLastY = y;
    m_bFirstStep = false;
    return drawn;
}

DrawPrimitiveTool::DrawPrimitiveTool(std::unique_ptr<DrawPrimitive> primitive)
    : m_pPrimitive(std::move(primitive)) {
    // Asked through the member, because the move has emptied the argument.
    m_bAccumulate = m_pPrimitive->IsAccumulating();
}

void DrawPrimitiveTool::SetSlice(int w, int h, uint8_t* slice) {
    // Compared with the old size, so this must run before the base class stores the new one. The
    // buffer holds four planes of one slice each.
    if (w != m_nW || h != m_nH || m_Work.empty())
        m_Work.assign(std::size_t(4) * std::max(w, 0) * std::max(h, 0), draw_tools::kNone);
    DragDrawTool::SetSlice(w, h, slice);
}

// Plane 0 keeps the slice as it was before the drag, plane 1 the shape of this step, plane 2 the
// cells that changed in this step, and plane 3 the union of an accumulating drag's shapes.
bool DrawPrimitiveTool::Track(int x, int y) {
    if (!m_pSlice || m_nW <= 0 || m_nH <= 0)
        return false;
    const std::size_t bytes = std::size_t(m_nW) * m_nH;
    // The slice is saved on the first step even when that step draws
    // nothing: later steps restore from the saved copy, which must never be
    // an earlier drag's slice.
    if (m_bFirstStep) {
        std::memcpy(Buffer(0), m_pSlice, bytes);
        std::memset(Buffer(3), draw_tools::kNone, bytes);
        m_LastBounds = {};
    }
    const CellRect r = m_pPrimitive->Bounds(m_nAnchorX, m_nAnchorY, x, y);
    // A larger shape would wrap onto itself. The step is refused before anything is erased, so the
    // previous shape stays on the slice.
    if (r.width > m_nW || r.height > m_nH)
        return false;
    std::memset(Buffer(2), draw_tools::kNone, bytes);
    if (!m_bAccumulate) {
        std::memcpy(m_pSlice, Buffer(0), bytes);
        // Plane 1 still holds the previous shape here. It goes into plane 2 so that the marked
        // stamp below leaves the cells where old and new differ.
        CopyWrappedBlock(Buffer(1), m_nW, m_LastBounds.width, m_LastBounds.height, Buffer(2), m_nW,
                         m_nH, m_LastBounds.left, m_LastBounds.top, false);
    }
    m_LastBounds = {draw_tools::Mod(r.left, m_nW), draw_tools::Mod(r.top, m_nH), r.width, r.height};
    std::memset(Buffer(1), draw_tools::kNone, bytes);
    // The points are made relative to the rectangle's unwrapped corner; wrapping happens only when
    // the plane is stamped.
    if (!m_pPrimitive->Draw(m_nW, m_nH, Buffer(1), m_nAnchorX - r.left, m_nAnchorY - r.top,
                            x - r.left, y - r.top))
        return false;
    CopyWrappedBlock(Buffer(1), m_nW, r.width, r.height, m_pSlice, m_nW, m_nH, m_LastBounds.left,
                     m_LastBounds.top, false);
    CopyWrappedBlock(Buffer(1), m_nW, r.width, r.height, Buffer(2), m_nW, m_nH, m_LastBounds.left,
                     m_LastBounds.top, !m_bAccumulate);
    if (m_bAccumulate)
        CopyWrappedBlock(Buffer(1), m_nW, r.width, r.height, Buffer(3), m_nW, m_nH,
                         m_LastBounds.left, m_LastBounds.top, false);
    return true;
}

// Stamps the stroke alone, not the slice it was drawn on. The slice given must have the size
// passed to SetSlice.
bool DrawPrimitiveTool::ApplyToSlice(uint8_t* slice) {
    if (m_Work.empty())
        return false;
    if (m_bAccumulate)
        CopyWrappedBlock(Buffer(3), m_nW, m_nW, m_nH, slice, m_nW, m_nH, 0, 0, false);
    else
        CopyWrappedBlock(Buffer(1), m_nW, m_LastBounds.width, m_LastBounds.height, slice, m_nW,
                         m_nH, m_LastBounds.left, m_LastBounds.top, false);
    return true;
}

std::unique_ptr<DragDrawTool> MakeDrawTool(int index) {
    auto with = [](DrawPrimitive* p) {
        return std::make_unique<DrawPrimitiveTool>(std::unique_ptr<DrawPrimitive>(p));
    };
    switch (index) {
    case 0:
        return std::make_unique<DragDrawTool>();
    case 1:
        return with(new DrawPointPrimitive);
    case 2:
        return with(new DrawLinePrimitive);
    case 3:
        return with(new DrawRectPrimitive(false));
    case 4:
        return with(new DrawRectPrimitive(true));
    case 5:
        return with(new DrawEllipsePrimitive(false));
    case 6:
        return with(new DrawEllipsePrimitive(true));
    // An unknown index gives null, which the caller has to test.
    default:
        return nullptr;
    }
}

} // namespace zmd
