#pragma once
// The 32 shifted brushes of one ellipse, made once per pair of radii for the
// whole tray (see ShellManager).
//
// Brush s (shift 0..31) has 2*ry+1 rows of RowWords() words in layer-bitmap
// bit order; its centre pixel is at bit s + rx counted from the left of the
// row's first word, its centre row is row ry.
//
// Thread rule: immutable after construction; any thread may stamp with it.
#include <cstdint>
#include <vector>

namespace ShellLib {

class EllipseBrushSet {
public:
    // Throws std::bad_alloc when the brushes do not fit in memory.
    EllipseBrushSet(int rx, int ry);

    int Rx() const { return m_nRx; }
    int Ry() const { return m_nRy; }
    int RowWords() const { return m_nRowWords; }

    // The brush whose centre falls on pixel column x when its first word is
    // laid on bitmap word firstWord; endWord is one past the word holding the
    // rightmost pixel.
    const uint32_t* Place(int x, int& firstWord, int& endWord) const;

    // out |= mask & brush, centred on pixel (x, y), clipped to a bitmap of
    // rowWords words by height rows.
    void Draw(int x, int y, int rowWords, int height, const uint32_t* mask, uint32_t* out) const;

    // out |= mask & the union of the ellipses centred on pixels x0..x1 of row
    // y: row by row one span from x0 - w to x1 + w, the same pixels as
    // drawing every ellipse of the run.
    void DrawRun(int x0, int x1, int y, int rowWords, int height, const uint32_t* mask,
                 uint32_t* out) const;

private:
    int m_nRx;
    int m_nRy;
    int m_nRowWords;
    std::vector<int> m_Half;       // half-width of brush row ry +- j
    std::vector<uint32_t> m_Words; // 32 brushes one after another
};

} // namespace ShellLib
