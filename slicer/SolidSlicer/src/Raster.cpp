/*
 * Turns closed contours, given as loose edges, into filled pixel rows. Rasterize sweeps the scan
 * lines from the top row down with a list of active edges, EmitSpans pairs each row's crossings
 * into spans, and FillSpan writes them. The base class sets bits in a buffer of its own, while the
 * two z-buffer classes write 16-bit heights into the caller's buffer. Init has to come before
 * Rasterize, and the lower z-buffer also needs NextLayer between layers.
 */
#include "Raster.h"

#include "LwrZBufRuster.h"
#include "platform/Debug.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Rows and columns computed in double may lie far outside the raster; clamp
// before converting so no value overflows an int.
int ClampToInt(double v) {
    return int(std::clamp(v, -1.0e9, 1.0e9));
}

} // namespace

CRaster::~CRaster() {
    std::free(m_pBits);
}

void CRaster::SetFrame(int width, int height, double pixelX, double pixelY, double originX,
                       double originY, int smart, int initialSense) {
    // Rounded up to a multiple of 32, so that a row is a whole number of bytes: 33 becomes 64,
    // which is 8 bytes in the bit raster. Later code must use m_nWidth, not the width asked for.
    m_nWidth = (std::max(width, 0) + 31) & ~31;
    m_nHeight = std::max(height, 0);
    m_dPixelX = pixelX;
    m_dPixelY = pixelY;
    m_dOriginX = originX;
    m_dOriginY = originY;
    m_nSmart = smart;
    m_nInitialSense = initialSense;
}

void CRaster::Init(int width, int height, double pixelX, double pixelY, double originX,
                   double originY, int smart, int initialSense) {
    SetFrame(width, height, pixelX, pixelY, originX, originY, smart, initialSense);
    std::free(m_pBits);
    // calloc hands out 16-byte aligned, zeroed memory; large blocks come as
    // fresh zero pages without a clearing pass.
    const std::size_t bytes = std::size_t(m_nWidth) / 8 * std::size_t(m_nHeight);
    // An empty raster keeps a null pointer, which makes Rasterize return at once.
    m_pBits = bytes ? static_cast<unsigned char*>(std::calloc(bytes, 1)) : nullptr;
}

// Fills the contours' interior on top of what the raster already holds. The caller's edges are
// changed: their y values are snapped in place, and a retry works on the snapped ones.
void CRaster::Rasterize(RasterEdge* edges, int count) {
    if (count <= 0 || edges == nullptr || m_pBits == nullptr || m_dPixelX <= 0 || m_dPixelY <= 0)
        return;
    m_bFilled = 0;
    RasterizeOnce(edges, count);
    if (!m_bFilled && m_bRetryAllowed && m_nSmart) {
        NoteFallback();
        // Stays off for later calls too, until SetFrame sets it again.
        m_nSmart = 0;
        RasterizeOnce(edges, count);
    }
}

void CRaster::NoteFallback() const {
    const std::string path = platform::folders::TempFolder() + "/w";
    std::FILE* log = std::fopen(path.c_str(), "ab");
    // The note is optional: a log that can't be opened doesn't stop the rasterizing.
    if (!log)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof(date), "%m/%d/%y", &local);
    std::strftime(time, sizeof(time), "%H:%M:%S", &local);
    std::fprintf(log, "\r\n\r\n%s %s : Try without smart\n", date, time);
    std::fclose(log);
}

void CRaster::RasterizeOnce(RasterEdge* edges, int count) {
    const double halfY = m_dPixelY * 0.5;
    m_Slopes.assign(count, 0.0f);
    m_Up.assign(count, 0);
    m_Slots.assign(count, -1);
    m_Tops.clear();
    m_Bottoms.clear();
    m_Active.clear();

    // No endpoint may sit within 0.05 pixel above a scan line or less than
    // 0.05 pixel below one: it moves to 0.05 pixel below the nearest line.
    auto snap = [&](float& y) {
        // Scan lines run through the pixel centres, and a is measured so that r is 0 on a line.
        // With origin 0 and pixel 1, y = 2.52 gives l = 3, r = 0.02, and y = 2.47 gives l = 2, r =
        // 0.97; both move to 2.45, just below the line at 2.5. Ends that met still meet, and the
        // strict comparisons in the sweep can't be upset by rounding.
        const double a = (double(y) - m_dOriginY) + halfY;
        const double l = std::trunc(a / m_dPixelY);
        const double r = a - l * m_dPixelY;
        if (r < 0.05 * m_dPixelY)
            y = float((m_dOriginY + halfY + (l - 1) * m_dPixelY) - 0.05 * m_dPixelY);
        else if (r > 0.95 * m_dPixelY)
            y = float((m_dOriginY + halfY + l * m_dPixelY) - 0.05 * m_dPixelY);
    };
    for (int i = 0; i < count; ++i) {
        RasterEdge& e = edges[i];
        if (!std::isfinite(e.x0) || !std::isfinite(e.y0) || !std::isfinite(e.x1) ||
            !std::isfinite(e.y1))
            continue; // a corrupt edge cannot bound anything
        m_Up[i] = e.y0 < e.y1;
        snap(e.y0);
        snap(e.y1);
        // A horizontal edge would be added and removed on the same row and
        // never cross one: leave it out of the lists.
        if (e.y0 == e.y1)
            continue;
        // The ends differ in y here, so the division can't be by zero.
        m_Slopes[i] = float((double(e.x0) - e.x1) / (double(e.y0) - e.y1));
        m_Tops.push_back({i, std::max(e.y0, e.y1)});
        m_Bottoms.push_back({i, std::min(e.y0, e.y1)});
    }
    if (m_Tops.empty())
        return;
    auto descending = [](const EdgeEnd& a, const EdgeEnd& b) { return a.y > b.y; };
    std::sort(m_Tops.begin(), m_Tops.end(), descending);
    std::sort(m_Bottoms.begin(), m_Bottoms.end(), descending);

    // The highest row whose scan line is not above the topmost end, capped at the raster: with
    // origin 0 and pixel 1, a top at 3.7 gives row 3, whose line is 3.5. Contours wholly below the
    // raster give a negative row, and the loop doesn't run.
    const int firstRow = std::min(
        m_nHeight - 1, ClampToInt(std::floor((m_Tops.front().y - halfY - m_dOriginY) / m_dPixelY)));
    const int lastRow =
        std::max(0, ClampToInt(std::ceil((m_Bottoms.back().y - halfY - m_dOriginY) / m_dPixelY)));

    // Both lists are sorted from the top down, so each cursor only moves forward during the sweep.
    std::size_t nextTop = 0, nextBottom = 0;
    for (int row = firstRow; row >= lastRow; --row) {
        m_dScanY = row * m_dPixelY + halfY + m_dOriginY;
        // Edges enter before others leave, since a short edge between two scan lines does both on
        // the same row, and its removal needs the slot set here. The crossing is computed from the
        // scan line itself, so an edge that begins above the raster enters at the right x.
        while (nextTop < m_Tops.size() && m_Tops[nextTop].y > m_dScanY) {
            const int i = m_Tops[nextTop++].edge;
            const RasterEdge& e = edges[i];
            m_Slots[i] = int(m_Active.size());
            m_Active.push_back({i, double(m_Slopes[i]) * (m_dScanY - e.y0) + e.x0,
                                double(m_Slopes[i]) * m_dPixelY, m_Up[i]});
        }
        while (nextBottom < m_Bottoms.size() && m_Bottoms[nextBottom].y > m_dScanY) {
            const int i = m_Bottoms[nextBottom++].edge;
            const int slot = m_Slots[i];
            // The slot is used only if it still holds this edge. The entry is just marked, because
            // erasing it would shift the others away from their slots.
            if (slot >= 0 && slot < int(m_Active.size()) && m_Active[slot].edge == i)
                m_Active[slot].edge = -1;
            else
                platform::debug::Print("Problem in Rasterize\n");
        }
        // Compact, then sort by crossing; the list is nearly sorted row to row.
        std::size_t kept = 0;
        for (const ActiveEntry& a : m_Active)
            if (a.edge >= 0)
                m_Active[kept++] = a;
        m_Active.resize(kept);
        if (kept == 0)
            continue;
        // Insertion sort: cheap on a nearly sorted list, and equal crossings keep their order.
        for (std::size_t j = 1; j < kept; ++j) {
            const ActiveEntry a = m_Active[j];
            std::size_t k = j;
            while (k > 0 && m_Active[k - 1].x > a.x) {
                m_Active[k] = m_Active[k - 1];
                --k;
            }
            m_Active[k] = a;
        }
        // Compacting and sorting moved the entries, and the next row's removals look them up by
        // slot.
        for (std::size_t j = 0; j < kept; ++j)
            m_Slots[m_Active[j].edge] = int(j);

        EmitSpans(row);
        // The next scan line is one pixel lower, so x changes by slope times pixel height,
        // downwards.
        for (ActiveEntry& a : m_Active)
            a.x -= a.step;
    }
}

void CRaster::EmitSpans(int row) {
    const double halfX = m_dPixelX * 0.5;
    // The pixels whose centre lies in (xa, xb].
    auto firstPixel = [&](double xa) {
        // With origin 0 and pixel 1, xa = 1.2 and xb = 3.6 give pixels 1 to 3, centres 1.5 to 3.5.
        // A centre exactly on a border shared by two spans goes to the left one only.
        return ClampToInt(std::floor((xa + halfX - m_dOriginX) / m_dPixelX));
    };
    auto lastPixel = [&](double xb) {
        return ClampToInt(std::floor((xb - halfX - m_dOriginX) / m_dPixelX));
    };
    // Smart mode counts the nesting by edge direction, so overlapping contours of the same
    // direction merge: up, up, down, down gives one span from the first to the last crossing,
    // where plain pairing would leave a hole in the middle.
    if (m_nSmart) {
        int count = 0;
        int sense = m_nInitialSense;
        const ActiveEntry* open = nullptr;
        for (const ActiveEntry& a : m_Active) {
            const bool o = sense ? a.direction != 0 : a.direction == 0;
            if (count == 0) {
                // A span's first crossing counts as opening whichever way it runs; the sense flips
                // to match and stays so for the rest of the row.
                if (!o)
                    sense = !sense;
                count = 1;
                open = &a;
                continue;
            }
            // If the count never returns to 0, as with up, up, down, the span is not written. A
            // raster left empty this way is what the retry in Rasterize is for.
            count += o ? 1 : -1;
            if (count == 0) {
                const int first = firstPixel(open->x), last = lastPixel(a.x);
                if (last >= first)
                    FillSpan(row, first, last, open->edge, a.edge);
            }
        }
        return;
    }
    // Plain even-odd pairing; an odd crossing at the end is ignored.
    for (std::size_t j = 0; j + 1 < m_Active.size(); j += 2) {
        const int first = firstPixel(m_Active[j].x), last = lastPixel(m_Active[j + 1].x);
        if (last > first)
            FillSpan(row, first, last, m_Active[j].edge, m_Active[j + 1].edge);
    }
}

void CRaster::FillSpan(int row, int first, int last, int, int) {
    // Spans may reach beyond the raster, so they are cut here before any address is formed.
    last = std::min(last, m_nWidth - 1);
    first = std::max(first, 0);
    if (last < first || row < 0 || row >= m_nHeight)
        return;
    unsigned char* line = m_pBits + std::size_t(row) * RowBytes();
    const int firstByte = first >> 3, lastByte = last >> 3;
    // The leftmost pixel is the highest bit. Pixels 5 to 10 give head 0x07 in byte 0 and tail 0xE0
    // in byte 1; pixels 2 to 4 share a byte, where 0x3F & 0xF8 leaves 0x38.
    const unsigned char headMask = 0xFF >> (first & 7);
    const unsigned char tailMask = static_cast<unsigned char>(0xFF << (7 - (last & 7)));
    if (firstByte == lastByte) {
        line[firstByte] |= headMask & tailMask;
    } else {
        line[firstByte] |= headMask;
        std::memset(line + firstByte + 1, 0xFF, lastByte - firstByte - 1);
        line[lastByte] |= tailMask;
    }
    m_bFilled = 1;
}

CZBufRuster::~CZBufRuster() {
    // The base destructor runs next and frees m_pBits, so it must find null.
    m_pBits = nullptr; // the caller's buffer: never released here
}

// The buffer stays the caller's and must hold the rounded width times height cells: a width of 100
// takes 128 cells a row. It is cleared here.
void CZBufRuster::Init(int width, int height, double pixelX, double pixelY, double originX,
                       double originY, int smart, uint16_t* buffer) {
    SetFrame(width, height, pixelX, pixelY, originX, originY, smart, 0);
    m_pBits = reinterpret_cast<unsigned char*>(buffer);
    if (buffer)
        std::fill_n(buffer, std::size_t(m_nWidth) * m_nHeight, uint16_t(0));
}

void CZBufRuster::FillSpan(int row, int first, int last, int, int) {
    if (row < 0 || row >= m_nHeight)
        return;
    // Cells keep the greatest value, one less than the height. It is computed as int, so a height
    // of 0 gives -1 and writes nothing instead of wrapping to 65535.
    const int value = int(m_nHeightValue) - 1;
    uint16_t* cells = Cells() + std::size_t(row) * m_nWidth;
    for (int x = std::max(first, 0); x <= std::min(last, m_nWidth - 1); ++x)
        if (int(cells[x]) < value)
            cells[x] = uint16_t(value);
}

void CLwrZBufRuster::Init(int width, int height, double pixelX, double pixelY, double originX,
                          double originY, int smart, uint16_t* buffer) {
    // Goes first, because the masks are sized by the rounded width it sets. Zeroed masks make
    // every pixel of the first layer count as newly covered.
    CZBufRuster::Init(width, height, pixelX, pixelY, originX, originY, smart, buffer);
    m_PreviousMask.assign(std::size_t(m_nWidth) * m_nHeight, 0);
    m_CurrentMask.assign(std::size_t(m_nWidth) * m_nHeight, 0);
}

void CLwrZBufRuster::FillSpan(int row, int first, int last, int, int) {
    if (row < 0 || row >= m_nHeight)
        return;
    const std::size_t base = std::size_t(row) * m_nWidth;
    uint16_t* cells = Cells() + base;
    for (int x = std::max(first, 0); x <= std::min(last, m_nWidth - 1); ++x) {
        m_CurrentMask[base + x] = 1;
        // Only a pixel that the layer before left empty takes the height, so a cell holds the
        // greatest height at which material begins. Filled at 3, 4 and 5, empty at 6 and filled at
        // 7, it goes from 3 to 7.
        if (m_PreviousMask[base + x] == 0 && cells[x] < m_nHeightValue)
            cells[x] = m_nHeightValue;
    }
}

// Must follow each layer, even an empty one, or a gap between layers goes unnoticed. The swap
// reuses both buffers, and the clearing removes the older layer's marks.
void CLwrZBufRuster::NextLayer() {
    m_PreviousMask.swap(m_CurrentMask);
    std::fill(m_CurrentMask.begin(), m_CurrentMask.end(), uint8_t(0));
}
