/*
 * Turns a slice of the document into pixels. Load copies the slice's cells and slot colours,
 * RebuildAccumulator folds the deeper slices into one colour per cell, and Paint draws the cells
 * as a mosaic of repeated copies. The layout methods hold the geometry that painting and mouse hit
 * testing share, so their formulas must change together. Load has to run before
 * RebuildAccumulator, which gives up when the sizes differ and blends with the colours Load
 * copied. The thumbnail functions at the end work straight from the document and need no canvas.
 */
#include "ZMdesignUi/SliceCanvas.h"

#include "ZMdesign/UnitVolume.h"
#include "ZMdesign/ZMdesignDoc.h"

#include <algorithm>
#include <cmath>

namespace zmd {

namespace slice_canvas {

// Division rounding towards minus infinity: points left of the area fall in
// the copy before it, not in the first one.
int FloorDiv(int a, int b) {
    // C++ division truncates towards zero, so FloorDiv(-1, 10) starts with q = 0 and is corrected
    // to -1 because a remainder is left and the signs differ.
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// What each pixel along one axis of the grid area shows: a slice column or
// row (>= 0), a grid line (-1) or a border between copies (-2).
constexpr int kGridLine = -1;
constexpr int kBorder = -2;

// Starts at cell `start` and stops at pixel `end`, which may cut a cell short. With size 2, count
// 4, cell 3, g 1 and b 2 the result is 0 0 0 -1 1 1 1 -2 -2 0 0 0 -1 1 1 1.
std::vector<int> AxisPixels(int first, int end, int start, int count, int size, int cell, int g,
                            int b) {
    std::vector<int> pixels;
    pixels.reserve(std::size_t(std::max(0, end - first)));
    int pos = first;
    for (int i = start; i < count && pos < end; ++i) {
        for (int k = 0; k < cell && pos < end; ++k, ++pos)
            pixels.push_back(i % size);
        // Gaps lie only between cells, so nothing follows the last one; GridArea subtracts the
        // same trailing gap.
        if (i + 1 >= count)
            break;
        const bool sameCopy = (i + 1) % size != 0;
        const int gap = sameCopy ? g : b;
        for (int k = 0; k < gap && pos < end; ++k, ++pos)
            pixels.push_back(sameCopy ? kGridLine : kBorder);
    }
    return pixels;
}

} // namespace slice_canvas

CellShape ComputeCellShape(int cellSize, bool keepAspect, float micronsX, float micronsY) {
    CellShape shape;
    shape.cw = shape.ch = std::max(1, cellSize);
    // Small cells get no grid line, as it would take up too much of them. The test uses the
    // requested size, not the side that may shrink below.
    shape.g = cellSize > 3 ? 1 : 0;
    if (keepAspect && micronsX > 0 && micronsY > 0) {
        // The longer physical side keeps cellSize and the other shrinks in proportion: size 10
        // with 20 x 40 microns gives cw = 5 and ch = 10. The floor of 1 keeps very thin cells
        // visible and the pitch above zero.
        if (micronsY > micronsX)
            shape.cw = std::max(1, int(std::floor(micronsX * shape.ch / micronsY + 0.5)));
        else if (micronsY < micronsX)
            shape.ch = std::max(1, int(std::floor(micronsY * shape.cw / micronsX + 0.5)));
    }
    return shape;
}

QRect MosaicLayout::GridArea() const {
    int left, right, top, bottom;
    if (clientW > MosaicWidth()) {
        left = (clientW - MosaicWidth()) / 2;
        right = left + MosaicWidth();
    } else {
        left = 0;
        // One pitch for each column from sx on, plus B - g for each seam still to come, minus the
        // gap after the last cell. With 8 columns, W 4, N 1, cw 10, g 1, B 3 and sx 5 this is 11 *
        // 3 + 0 - 1 = 32, three cells and two lines.
        right =
            std::min(clientW, (g + cw) * (Columns() - sx) + ((N + 1) - sx / W - 1) * (B - g) - g);
    }
    if (clientH > MosaicHeight()) {
        top = (clientH - MosaicHeight()) / 2;
        bottom = top + MosaicHeight();
    } else {
        top = 0;
        bottom = std::min(clientH, (g + ch) * (Rows() - sy) + ((N + 1) - sy / H - 1) * (B - g) - g);
    }
    // The corners of a QRect are inclusive, hence the - 1 here and the + 1 on right() and bottom()
    // in Paint.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect MosaicLayout::CellRect(int i, int j) const {
    const QRect area = GridArea();
    // i counts columns across the whole mosaic. i / W - sx / W is the number of seams between the
    // first visible column and i, each wider than a grid line by B - g.
    const int left = area.left() + (i - sx) * (cw + g) + (i / W - sx / W) * (B - g);
    const int top = area.top() + (j - sy) * (ch + g) + (j / H - sy / H) * (B - g);
    return QRect(left, top, cw, ch);
}

// The inverse of CellRect. Without `inside` a point beyond the mosaic still gets a cell, possibly
// with a negative index; with `onCell` grid lines and borders are refused. i and j may already be
// overwritten when the result is false.
bool MosaicLayout::PointToCell(int x, int y, bool inside, bool onCell, int& i, int& j) const {
    using slice_canvas::FloorDiv;
    if (W <= 0 || H <= 0)
        return false;
    const QRect area = GridArea();
    if (inside && !area.contains(x, y))
        return false;
    // Undoes the scrolling, so that px counts from the left edge of the first copy.
    const int px = x + sx * (cw + g) + (sx / W) * (B - g) - area.left();
    const int py = y + sy * (ch + g) + (sy / H) * (B - g) - area.top();
    const int copyX = FloorDiv(px, PitchX()), copyY = FloorDiv(py, PitchY());
    const int remX = px - copyX * PitchX(), remY = py - copyY * PitchY();
    // A wide border can hold more than a cell's pitch: with W 4 and a pitch of 11, a remainder of
    // 58 gives 5, which is held to column 3.
    const int col = std::min(remX / (cw + g), W - 1), row = std::min(remY / (ch + g), H - 1);
    i = copyX * W + col;
    j = copyY * H + row;
    if (inside && (i < 0 || j < 0 || i >= Columns() || j >= Rows()))
        return false;
    // The pixels after a copy's last cell are its border, not that cell.
    if (onCell && (remX - col * (cw + g) >= cw || remY - row * (ch + g) >= ch))
        return false;
    return true;
}

int MosaicLayout::LastFirstColumn() const {
    // Takes off the extra border width of the copies that fit, then counts whole cells; + g is
    // there because the last cell needs no line after it. With clientW 100, cw 10, g 1 and B 1,
    // 101 / 11 = 9 cells fit, so 20 columns give 11.
    const int t = clientW - (clientW / PitchX()) * (B - g);
    return std::max(0, Columns() - (t + g) / (cw + g));
}

int MosaicLayout::LastFirstRow() const {
    const int u = clientH - (clientH / PitchY()) * (B - g);
    return std::max(0, Rows() - (u + g) / (ch + g));
}

bool CSliceCanvas::Load(const CZMdesignDoc& doc) {
    int w = 0, h = 0, d = 0;
    if (!doc.GetViewSize(w, h, d))
        return false;
    // The buffers are reallocated only when the slice size changes; the accumulator has three
    // floats per cell, one for each colour channel.
    if (w != m_nW || h != m_nH) {
        m_nW = w;
        m_nH = h;
        m_Slice.assign(std::size_t(w) * h, 0);
        m_Scratch.assign(std::size_t(w) * h, 0);
        m_Accumulator.assign(std::size_t(w) * h * 3, 0.0f);
    }
    for (int k = 0; k < kSlotCount; ++k)
        m_Colors[k] = doc.Settings().View.MaterialColors[k].colour;
    return doc.GetSlice(-1, m_Slice.data());
}

void CSliceCanvas::RebuildAccumulator(const CZMdesignDoc& doc, const Transparency& t) {
    int w = 0, h = 0, d = 0;
    // Cleared first, so that after the early return CellColor gives plain colours.
    m_nFactor = 0;
    if (!t.enabled || !doc.GetViewSize(w, h, d) || w != m_nW || h != m_nH)
        return;
    const int s = doc.CurrentSlice();
    // Counts the current slice too and stops at the last one: with d 10, s 8 and 5 layers n is 2,
    // so only slice 9 is read. On the last slice the loop does not run and the accumulator keeps
    // its old contents; CSliceView::IsTransparent turns blending off there.
    const int n = std::min(t.layers, d - s);
    m_nFactor = std::clamp(t.factor, 0, 100);
    m_nMaterial = t.material;
    const float f = m_nFactor / 100.0f;
    for (int k = s + n - 1; k >= s + 1; --k) {
        if (!doc.GetSlice(k, m_Scratch.data()))
            return;
        // The deepest layer overwrites the accumulator, which therefore needs no clearing. Each
        // nearer layer is then laid over the result, so the loop must run from deep to shallow.
        const bool deepest = k == s + n - 1;
        for (std::size_t c = 0; c < m_Scratch.size(); ++c) {
            const int v = std::min<int>(m_Scratch[c], kSlotCount - 1);
            const ColorRef colour = m_Colors[v];
            const float a = v == m_nMaterial ? f : 0.0f;
            const float rgb[3] = {float(colour & 0xFF), float((colour >> 8) & 0xFF),
                                  float((colour >> 16) & 0xFF)};
            float* acc = &m_Accumulator[c * 3];
            for (int ch = 0; ch < 3; ++ch)
                acc[ch] = deepest ? rgb[ch] : rgb[ch] * (1 - a) + acc[ch] * a;
        }
    }
}

QRgb CSliceCanvas::CellColor(int x, int y, bool transparent) const {
    const std::size_t c = std::size_t(y) * m_nW + x;
    const int v = std::min<int>(m_Slice[c], kSlotCount - 1);
    const ColorRef colour = m_Colors[v];
    if (!transparent)
        return ToRgb(colour);
    // Only cells of the chosen material let the accumulator through: at factor 50, a channel of
    // 200 over 100 becomes 150.
    const float a = v == m_nMaterial ? m_nFactor / 100.0f : 0.0f;
    const float rgb[3] = {float(colour & 0xFF), float((colour >> 8) & 0xFF),
                          float((colour >> 16) & 0xFF)};
    int out[3];
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = std::clamp(
            int(std::floor(rgb[ch] * (1 - a) + m_Accumulator[c * 3 + ch] * a + 0.5f)), 0, 255);
    return qRgb(out[0], out[1], out[2]);
}

void CSliceCanvas::Paint(QImage& image, const MosaicLayout& layout, ColorRef grid, ColorRef border,
                         bool transparent) const {
    using namespace slice_canvas;
    image.fill(kViewBackground);
    if (m_nW <= 0 || m_nH <= 0 || layout.W != m_nW || layout.H != m_nH)
        return;
    // Clipping to the image keeps the raw scan line writes below within its memory.
    const QRect area = layout.GridArea().intersected(image.rect());
    if (area.isEmpty())
        return;
    const std::vector<int> xs = AxisPixels(area.left(), area.right() + 1, layout.sx,
                                           layout.Columns(), m_nW, layout.cw, layout.g, layout.B);
    const std::vector<int> ys = AxisPixels(area.top(), area.bottom() + 1, layout.sy, layout.Rows(),
                                           m_nH, layout.ch, layout.g, layout.B);
    // Plain cells take their slot's colour; blended ones are worked out once
    // for each slice cell in sight.
    QRgb palette[kSlotCount];
    for (int k = 0; k < kSlotCount; ++k)
        palette[k] = ToRgb(m_Colors[std::size_t(k)]);
    if (transparent) {
        // Only cells named by xs and ys are filled. Others may hold colours from an earlier paint,
        // but the pixel loop reads none of them.
        m_Blended.resize(std::size_t(m_nW) * m_nH);
        std::vector<char> cols(std::size_t(m_nW), 0), rows(std::size_t(m_nH), 0);
        for (int c : xs)
            if (c >= 0)
                cols[std::size_t(c)] = 1;
        for (int r : ys)
            if (r >= 0)
                rows[std::size_t(r)] = 1;
        for (int y = 0; y < m_nH; ++y)
            if (rows[std::size_t(y)])
                for (int x = 0; x < m_nW; ++x)
                    if (cols[std::size_t(x)])
                        m_Blended[std::size_t(y) * m_nW + x] = CellColor(x, y, true);
    }
    const QRgb gridRgb = ToRgb(grid), borderRgb = ToRgb(border);
    for (std::size_t r = 0; r < ys.size(); ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(area.top() + int(r))) + area.left();
        const int row = ys[r];
        // Copies the image row above. Dividing bytesPerLine() by 4 assumes 32-bit pixels, as does
        // the QRgb cast, so the image must have such a format.
        if (r > 0 && ys[r - 1] == row && row >= 0) {
            // Rows of one cell row are alike.
            std::copy_n(line - image.bytesPerLine() / 4, xs.size(), line);
            continue;
        }
        for (std::size_t k = 0; k < xs.size(); ++k) {
            const int col = xs[k];
            // Borders are tested first, so they run unbroken where grid lines meet them.
            if (col == kBorder || row == kBorder)
                line[k] = borderRgb;
            else if (col == kGridLine || row == kGridLine)
                line[k] = gridRgb;
            else if (transparent)
                line[k] = m_Blended[std::size_t(row) * m_nW + col];
            else
                line[k] =
                    palette[std::min<int>(m_Slice[std::size_t(row) * m_nW + col], kSlotCount - 1)];
        }
    }
}

QSize ThumbnailSize(double aspect) {
    // The longer side is 128 pixels and the other follows the aspect, at least 1: an aspect of 0.5
    // gives 64 x 128.
    if (aspect < 1)
        return {std::max(1, int(std::floor(128 * aspect + 0.5))), 128};
    if (aspect > 1)
        return {128, std::max(1, int(std::floor(128 / aspect + 0.5)))};
    return {128, 128};
}

double SliceAspect(const CZMdesignDoc& doc) {
    int w = 0, h = 0, d = 0;
    if (!doc.GetViewSize(w, h, d) || w <= 0 || h <= 0)
        return 1.0;
    if (doc.Settings().View.KeepAspect != 1)
        return double(w) / h;
    // Uses physical size, so 100 x 50 cells of 10 x 40 microns give 0.5 rather than 2.
    const auto microns = doc.GetCellMicrons();
    return (double(w) * microns[0]) / (double(h) * microns[1]);
}

QImage RenderSliceThumbnail(const CZMdesignDoc& doc, int slice, int w, int h) {
    int W = 0, H = 0, D = 0;
    if (!doc.GetViewSize(W, H, D) || W <= 0 || H <= 0)
        return {};
    std::vector<uint8_t> cells(std::size_t(W) * H);
    if (!doc.GetSlice(slice, cells.data()))
        return {};
    // Enlarges small slices by a whole factor, rounded up, so that the smooth scaling afterwards
    // only shrinks and cell edges stay crisp: W 50 and w 128 give 3, or 150 pixels.
    const int fx = W < w ? (w + W - 1) / W : 1;
    const int fy = H < h ? (h + H - 1) / H : 1;
    QImage big(W * fx, H * fy, QImage::Format_Indexed8);
    QList<QRgb> palette;
    for (const MaterialColor& c : doc.Settings().View.MaterialColors)
        palette.push_back(ToRgb(c.colour));
    big.setColorTable(palette);
    for (int y = 0; y < H * fy; ++y) {
        uchar* line = big.scanLine(y);
        const uint8_t* row = &cells[std::size_t(y / fy) * W];
        for (int x = 0; x < W * fx; ++x)
            line[x] = std::min<uint8_t>(row[x / fx], kSlotCount - 1);
    }
    // Smooth scaling averages neighbouring pixels, which makes sense for colours but not for
    // palette indices.
    return big.convertToFormat(QImage::Format_RGB32)
        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace zmd
