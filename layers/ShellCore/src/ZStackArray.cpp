/*
 * Keeps a small bit stack for each sampled pixel and turns it into Z distances. The constructor
 * sizes just the vector that fits the method, and the public calls switch on the method to reach
 * it. Update moves the window by a layer and marks pixels from a bitmap, with shortcuts for cells
 * that a step would not change. ReadRow, ReadCells and GetDist decode the cells and leave them as
 * they are. The RL method holds no cells here: updates do nothing and its distances read as -1.
 */
#include "ZStackArray.h"

#include "BitmapWords.h"

#include <algorithm>

namespace ShellLib {

ZStackArray::ZStackArray(int width, int height, int stepX, int stepY, int stepZ,
                         ZStackMethod method, bool invert)
    : m_nWidth(width), m_nHeight(height), m_nStepX(std::max(1, stepX)),
      m_nStepY(std::max(1, stepY)), m_nStepZ(std::max(1, stepZ)), m_Method(method),
      m_bInvert(invert) {
    // Rounds up so that a partial last step still gets a cell: height 10 with step 4 gives (10 +
    // 3) / 4 = 3 rows, at 0, 4 and 8.
    m_nCellsX = (m_nWidth + m_nStepX - 1) / m_nStepX;
    m_nCellsY = (m_nHeight + m_nStepY - 1) / m_nStepY;
    const std::size_t count = std::size_t(m_nCellsX) * std::size_t(m_nCellsY);
    switch (m_Method) {
    case ZStackMethod::Z16:
        m_Cells16.resize(count);
        break;
    case ZStackMethod::Z32:
        m_Cells32.resize(count);
        break;
    case ZStackMethod::Z64:
        m_Cells64.resize(count);
        break;
    case ZStackMethod::RL:
        break;
    }
    InitCells();
}

void ZStackArray::InitCells() {
    ZStack16 c16;
    c16.Init();
    ZStack32 c32;
    c32.Init();
    ZStack64 c64;
    c64.Init();
    // The vectors of the other methods are empty, so filling all three needs no switch.
    std::fill(m_Cells16.begin(), m_Cells16.end(), c16.m_Value);
    std::fill(m_Cells32.begin(), m_Cells32.end(), c32.m_Value);
    std::fill(m_Cells64.begin(), m_Cells64.end(), c64.m_Value);
}

template <class Cell>
void ZStackArray::UpdateCells(std::vector<typename Cell::Value>& cells, int h, bool advance,
                              const uint32_t* bits) {
    if (!advance && !bits)
        return;
    using Value = typename Cell::Value;
    // Two states a moving window keeps for long stretches: a column that has
    // seen nothing (advancing leaves it as it is), and a column marked in
    // every layer up to h (advancing and marking h gives it back). Both are
    // skipped; every other cell takes the full steps.
    Cell idle;
    idle.Init();
    Cell steady;
    steady.Init();
    bool hasSteady = false;
    if (advance && h > 0 && h <= Cell::kMaskBits) {
        for (int l = 0; l <= h; ++l)
            steady.MarkHeight(l);
        // The steady value is proved by running a real step on it. If the cell type does not give
        // the same value back, hasSteady stays false and marked cells take the full steps.
        Cell next = steady;
        next.Advance();
        next.MarkHeight(h);
        hasSteady = next.m_Value == steady.m_Value;
    }
    const Value idleValue = idle.m_Value;
    const Value steadyValue = hasSteady ? steady.m_Value : idleValue;
    const int rowWords = RowWords(m_nWidth);
    const uint32_t flip = m_bInvert ? 0xFFFFFFFFu : 0u;
    auto step = [&](Value& slot, bool marked) {
        const Value value = slot;
        if (!advance && !marked)
            return;
        // A marked cell may be skipped only when steady and an unmarked one only when idle; the
        // opposite pairs change the cell.
        if (advance && (marked ? hasSteady && value == steadyValue : value == idleValue))
            return;
        Cell cell{value};
        if (advance)
            cell.Advance();
        // Marking comes after advancing, otherwise the new mark would be moved along with the old
        // ones.
        if (marked)
            cell.MarkHeight(h);
        slot = cell.m_Value;
    };
    // All cells of n equal to v.
    auto all = [](const Value* cells, int n, Value v) {
        // Collects differing bits without an early exit; the result is zero only if every cell
        // equals v.
        Value differ = 0;
        for (int i = 0; i < n; ++i)
            differ |= cells[i] ^ v;
        return differ == 0;
    };
    // If the step divides 32, each word has its sampled columns at the same bits. With step 3 the
    // positions shift from word to word, so the column loop below is used. Steps above 32 go there
    // too, where perWord would be 0.
    const bool wordCells = 32 % m_nStepX == 0;
    const int perWord = 32 / m_nStepX;
    // The sampled columns of a word, leftmost pixel in the top bit: step 8 gives 0x80808080.
    uint32_t gridBits = 0;
    for (int b = 0; b < 32; b += m_nStepX)
        gridBits |= 0x80000000u >> b;
    for (int cy = 0; cy < m_nCellsY; ++cy) {
        Value* row = cells.data() + std::size_t(cy) * m_nCellsX;
        const uint32_t* line = bits ? bits + std::size_t(cy) * m_nStepY * rowWords : nullptr;
        if (wordCells) {
            // A word at a time: whole words of idle or steady cells are left.
            for (int w = 0; w < rowWords; ++w) {
                Value* cellsOfWord = row + w * perWord;
                // The mask is applied after the flip, so unsampled pixels cannot spoil the
                // comparison with gridBits. A null bitmap gives no marks even when the array is
                // inverted.
                const uint32_t marks = line ? (ToHost(line[w]) ^ flip) & gridBits : 0u;
                if (advance && marks == 0 && all(cellsOfWord, perWord, idleValue))
                    continue;
                if (advance && hasSteady && marks == gridBits &&
                    all(cellsOfWord, perWord, steadyValue))
                    continue;
                // Shifting by i * m_nStepX brings the pixel of cell i to the top bit. The largest
                // shift is 32 - m_nStepX, so it stays below 32.
                for (int i = 0; i < perWord; ++i)
                    step(cellsOfWord[i], (marks << (i * m_nStepX)) & 0x80000000u);
            }
            continue;
        }
        for (int cx = 0; cx < m_nCellsX; ++cx) {
            bool marked = false;
            if (line) {
                // Step 3 and cx 11 give x = 33, which is bit 1 from the top of word 1.
                const int x = cx * m_nStepX;
                marked = (ToHost(line[x >> 5]) ^ flip) << (x & 31) & 0x80000000u;
            }
            step(row[cx], marked);
        }
    }
}

void ZStackArray::Update(int h, bool advance, const uint32_t* bits) {
    switch (m_Method) {
    case ZStackMethod::Z16:
        UpdateCells<ZStack16>(m_Cells16, h, advance, bits);
        break;
    case ZStackMethod::Z32:
        UpdateCells<ZStack32>(m_Cells32, h, advance, bits);
        break;
    case ZStackMethod::Z64:
        UpdateCells<ZStack64>(m_Cells64, h, advance, bits);
        break;
    case ZStackMethod::RL:
        break;
    }
}

template <class Cell>
void ZStackArray::ReadCells(const std::vector<typename Cell::Value>& cells, int cy, int cx,
                            int count, int* dist) const {
    // Nothing is range checked: cx + count must not pass m_nCellsX, or the read runs into the next
    // row or off the end.
    const typename Cell::Value* row = cells.data() + std::size_t(cy) * m_nCellsX + cx;
    for (int i = 0; i < count; ++i)
        dist[i] = Cell{row[i]}.GetDist();
}

void ZStackArray::ReadCells(int cy, int cx, int count, int* dist) const {
    switch (m_Method) {
    case ZStackMethod::Z16:
        ReadCells<ZStack16>(m_Cells16, cy, cx, count, dist);
        break;
    case ZStackMethod::Z32:
        ReadCells<ZStack32>(m_Cells32, cy, cx, count, dist);
        break;
    case ZStackMethod::Z64:
        ReadCells<ZStack64>(m_Cells64, cy, cx, count, dist);
        break;
    case ZStackMethod::RL:
        std::fill(dist, dist + count, -1);
        break;
    }
}

void ZStackArray::ReadRow(int cy, int* dist) const {
    ReadCells(cy, 0, m_nCellsX, dist);
}

int ZStackArray::GetDist(int cx, int cy) const {
    // Same row-major index as in ReadCells, and cx and cy must likewise be inside the grid.
    const std::size_t i = std::size_t(cy) * m_nCellsX + cx;
    switch (m_Method) {
    case ZStackMethod::Z16:
        return ZStack16{m_Cells16[i]}.GetDist();
    case ZStackMethod::Z32:
        return ZStack32{m_Cells32[i]}.GetDist();
    case ZStackMethod::Z64:
        return ZStack64{m_Cells64[i]}.GetDist();
    case ZStackMethod::RL:
        break;
    }
    return -1;
}

} // namespace ShellLib
