#pragma once
// The Z stack cells of one stack of a shell model: one cell per sampled pixel
// (rows 0, stepY, 2 stepY, ...; columns 0, stepX, ...), row after row of the
// sampled grid, all of the method's cell type.
//
// A pixel is marked when its bit is set, or, for an inverted array, when it
// is clear (the stacks of a material's own shells mark what lies outside it).
//
// Thread rule: one thread at a time (owned by one model).
#include "ShellCore/ZStack.h"

#include <cstdint>
#include <vector>

namespace ShellLib {

class ZStackArray {
public:
    // width is the padded bitmap width (a multiple of 32).
    ZStackArray(int width, int height, int stepX, int stepY, int stepZ, ZStackMethod method,
                bool invert);

    // Every cell back to "nothing seen".
    void InitCells();

    // Advances every cell first when advance is set, then marks the layer h
    // steps away in every cell whose pixel is marked in bits; null bits mark
    // nothing (an empty layer).
    void Update(int h, bool advance, const uint32_t* bits);

    // Distances D of the cells of sampled row cy (CellsX values); -1 for the
    // method that keeps nothing.
    void ReadRow(int cy, int* dist) const;
    // Distances of count cells of sampled row cy from column cell cx.
    void ReadCells(int cy, int cx, int count, int* dist) const;
    int GetDist(int cx, int cy) const;

    int StepX() const { return m_nStepX; }
    int StepY() const { return m_nStepY; }
    int StepZ() const { return m_nStepZ; }
    ZStackMethod Method() const { return m_Method; }
    bool Inverted() const { return m_bInvert; }
    int CellsX() const { return m_nCellsX; }
    int CellsY() const { return m_nCellsY; }

private:
    template <class Cell>
    void UpdateCells(std::vector<typename Cell::Value>& cells, int h, bool advance,
                     const uint32_t* bits);
    template <class Cell>
    void ReadCells(const std::vector<typename Cell::Value>& cells, int cy, int cx, int count,
                   int* dist) const;

    int m_nWidth;
    int m_nHeight;
    int m_nStepX;
    int m_nStepY;
    int m_nStepZ;
    ZStackMethod m_Method;
    bool m_bInvert;
    int m_nCellsX;
    int m_nCellsY;
    std::vector<uint16_t> m_Cells16;
    std::vector<uint32_t> m_Cells32;
    std::vector<uint64_t> m_Cells64;
};

} // namespace ShellLib
