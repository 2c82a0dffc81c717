#pragma once
// The automatic layout of a tray on the layout raster: every model is a
// footprint in four orientations; models are placed one after the other by
// a first-fit search from the tray's bottom-left corner (the high-Y, low-X
// corner of the raster's last row), inside bands of whole print passes
// first, and several placement orders are tried; the layout that places the
// most models in the least print time is kept.
//
// Raster rows count from 0 at the tray's low Y side; the filling starts at
// row H. Rectangles are raster pixels (right and bottom exclusive).
//
// Thread rule: one thread per layout; the items are touched only by it.
#include "LayoutRaster.h"
#include "pack/Footprint.h"
#include "pack/Pocket.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

// One model as the layout sees it.
struct PackItem {
    std::string name;
    // The footprints; orientation 0 alone (the others empty) for a model
    // that may not turn.
    std::array<FootprintBits, 4> footprints;
    float top = 0; // mm: the model's highest point
    // The model's content at each whole millimetre of height, in the pixels
    // of orientation 0's footprint; entry 0 is the whole footprint.
    std::vector<PixelRect> heights;
    // The model's box at angle 0 in raster pixels (the too-large test).
    int boxWidth = 0, boxDepth = 0;
    bool tooLarge = false; // marked by the preparation
    bool mayTurn = true;   // the model's own lock
    // How far each orientation keeps from the tray's pocket (zeros without
    // a pocket or for a model whose parts stay below it).
    std::array<PocketOffsets, 4> pocket{};

    // The layout's state of the model.
    int angle = 0; // orientation 0-3 (times 90 degrees)
    bool placed = false;
    int x = 0, y = 0; // top-left raster pixel of the current footprint
    int cachedOrientation = -1;
    struct Saved {
        bool valid = false;
        int angle = 0, x = 0, y = 0;
        bool placed = false;
    } saved;

    const FootprintBits& Footprint() const { return footprints[std::size_t(angle)]; }
    const PocketOffsets& Pocket() const { return pocket[std::size_t(angle)]; }
    int Width() const { return Footprint().width; }
    int Height() const { return Footprint().rows; }
    bool HasTurns() const { return !footprints[1].IsEmpty(); }
    PixelRect Rect() const { return {x, y, x + Width(), y + Height()}; }
    // The content at `mm` millimetres of height where the item stands now
    // (the whole footprint without a height table).
    PixelRect ContentRect(int mm) const;
    // Turns by 90 degrees counter-clockwise.
    void Rotate90() { angle = (angle + 1) % 4; }
    void TurnTo(int a) { angle = ((a % 4) + 4) % 4; }
    // Turns to the best orientation whose height stays below `limit` rows;
    // the alternate scoring prefers orientations that leave room on the right.
    void ChooseOrientation(int limit, bool alternate);
    void SavePlacement();
    void RestorePlacement();
};

// The print passes of the head in raster rows: the nozzle rows of a pass,
// the scattered nozzles, the interlace, and print rows per raster row.
struct PassGeometry {
    int nozzles = 0; // 0: no pass bands
    int scatter = 0;
    int interlace = 0;
    float ratio = 1;
    // The first pass boundary above `rows` raster rows, in raster rows.
    int BandRows(int rows) const;
    // The passes that print `rows` raster rows (0 without pass bands).
    int Passes(int rows) const;
};

class CPackLayout {
public:
    CPackLayout(int width, int height, PassGeometry pass);

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // The pocket at the corner the layout fills first, in pixels.
    void SetPocket(int width, int height) {
        m_nPocketW = std::max(width, 0);
        m_nPocketH = std::max(height, 0);
    }
    int PocketWidth() const { return m_nPocketW; }
    int PocketHeight() const { return m_nPocketH; }
    // Empties the raster and the used rectangle; `items` models are laid out
    // (with one model no raster is kept).
    void Reset(int items);
    const PixelRect& Used() const { return m_Used; }
    int Placed() const { return m_nPlaced; }
    const uint8_t* Bits() const { return m_Raster.Bits(); }
    const std::vector<FreeRun>& Runs(int row) const { return m_Raster.Runs(row); }

    // First fit of the item's current footprint: bottom row `bottom`, no
    // row above `topLimit`, the reference row's run no further right than
    // `right`. True with the footprint's rectangle in `out`.
    bool Fit(const PackItem& item, int right, int bottom, int topLimit, PixelRect& out) const;
    // The place of one item, turning it where it may (Part of the packing
    // search: pass bands, growing X limits, then the whole raster).
    bool FindPlace(PackItem& item, const PixelRect& region, bool alternate, bool mayTurn,
                   PixelRect& out);
    // Records the item at `rect` and occupies its pixels; true when it met
    // an occupied pixel.
    bool Commit(PackItem& item, const PixelRect& rect);
    // True when the footprint at (x, y) meets an occupied pixel or leaves the
    // raster.
    bool Collides(const FootprintBits& f, int x, int y) const;
    // True when the item in its current orientation, at some whole
    // millimetre of height below its top, needs more print passes on its own
    // than the placed items of `items` (itself left out) need together there:
    // placed so, it would make every layer at that height longer.
    bool AddsPasses(const PackItem& item, const std::vector<PackItem>& items) const;
    // The items the pass check compares with (null: no check).
    void CheckPassesAgainst(const std::vector<PackItem>* items) { m_pItems = items; }

private:
    bool TryOrientations(PackItem& item, int right, int top, bool mayTurn, PixelRect& out,
                         bool checkPasses);

    int m_nWidth, m_nHeight;
    int m_nPocketW = 0, m_nPocketH = 0;
    PassGeometry m_Pass;
    mutable CLayoutRaster m_Raster;
    bool m_bRaster = false;
    PixelRect m_Used;
    int m_nPlaced = 0;
    const std::vector<PackItem>* m_pItems = nullptr;
};

// Print seconds of a layout (the items with `placed` set, at their places).
using LayoutTimeFunction =
    std::function<double(const std::vector<PackItem>& items, const PixelRect& used)>;

struct PackOutcome {
    int placed = 0;
    int tooLarge = 0;
    double timeS = 0;
    int attempts = 0;
};

// Lays the items out: placement orders by height, tall first and area, the
// alternate orientation scoring and the used height as a region; leaves every
// item at the best layout found (most placed, then least time).
PackOutcome PackItems(std::vector<PackItem>& items, int width, int height, bool mayTurn,
                      const PassGeometry& pass, const LayoutTimeFunction& time);
// The same on a tray with a pocket of `pocketW` x `pocketH` pixels at the
// corner the layout fills first.
PackOutcome PackItems(std::vector<PackItem>& items, int width, int height, int pocketW, int pocketH,
                      bool mayTurn, const PassGeometry& pass, const LayoutTimeFunction& time);

// The placement orders: true when a goes before b.
bool CompareByHeight(const PackItem& a, const PackItem& b);
bool CompareByArea(const PackItem& a, const PackItem& b);
bool CompareTallFirst(const PackItem& a, const PackItem& b, int height);
