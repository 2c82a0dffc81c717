/*
 * Packs model footprints onto a pixel raster of the tray, seeking the layout that places the most
 * models and, among equals, takes the least time. PackItems makes several attempts with different
 * orders and regions; in each, FindPlace picks orientations and limits, Fit searches the free runs
 * of the raster, Collides tests the bits, and Commit marks the place and widens the used
 * rectangle. Rows count downwards, so the search starts at the bottom row and works up, and from
 * left to right within a row. The items carry the state: each attempt writes their placements, and
 * Attempts::Keep either saves them or puts the best ones back.
 */
#include "pack/PackLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>

// ---- Items ----

void PackItem::ChooseOrientation(int limit, bool alternate) {
    if (!HasTurns()) {
        // One footprint only: a model standing taller than the limit lies
        // down once.
        if (Width() < Height() && Height() > limit && angle == 0)
            Rotate90();
        return;
    }
    // The normal order scores an item once per run and then reuses that turn, whatever the limit
    // is by then; PackItems sets it back to -1. The alternate order scores each time and leaves
    // this turn out, so it gets a second choice.
    if (!alternate && cachedOrientation >= 0) {
        TurnTo(cachedOrientation);
        return;
    }
    long best = -1;
    int winner = 0;
    for (int k = 0; k < 4; ++k) {
        const FootprintBits& f = footprints[std::size_t(k)];
        // An orientation with exactly `limit` rows is left out too.
        if (f.rows >= limit || (alternate && k == cachedOrientation))
            continue;
        const int rowBytes = f.RowBytes();
        auto byteAt = [&](int row, int b) {
            return f.bits[std::size_t(row) * std::size_t(rowBytes) + std::size_t(b)];
        };
        // Empty rows at the top of the plane are skipped, or they would count as room to nest in.
        int firstRow = 0;
        while (firstRow < f.rows && f.extents[std::size_t(firstRow)].IsEmpty())
            ++firstRow;
        long score = 1;
        if (!alternate) {
            // Columns whose material starts low under the first row leave
            // room above them: such an orientation nests with its neighbours.
            for (int b = 0; b < rowBytes; ++b)
                for (int row = firstRow; row < f.rows; ++row)
                    if (byteAt(row, b)) {
                        // Counts once for each byte column, at its first row with material. Byte
                        // column 3 that starts 5 rows down adds 3 + 500 = 503, so depth outweighs
                        // the column's position.
                        score += b + 100L * (row - firstRow);
                        break;
                    }
        } else {
            int lastColumn = 0;
            for (int row = 0; row < f.rows; ++row)
                for (int b = rowBytes - 1; b >= 0; --b)
                    if (byteAt(row, b)) {
                        lastColumn = std::max(lastColumn, b);
                        break;
                    }
            for (int row = 0; row < f.rows; ++row) {
                int last = -1;
                for (int b = rowBytes - 1; b >= 0; --b)
                    if (byteAt(row, b)) {
                        last = b;
                        break;
                    }
                if (last >= 0)
                    score += lastColumn - last;
            }
        }
        if (score > best) {
            best = score;
            winner = k;
        }
    }
    // Equal scores keep the smaller turn, as the comparison above is strict. When the limit rules
    // out all the orientations, the item stands unturned.
    TurnTo(best < 0 ? 0 : winner);
    if (!alternate)
        cachedOrientation = angle;
}

// Gives the content at `mm` in tray pixels for the item's present turn and position. Heights above
// the last one measured use that last one: with 13 entries, mm = 40 reads entry 12. Without
// entries the whole footprint rectangle stands in.
PixelRect PackItem::ContentRect(int mm) const {
    if (heights.empty())
        return Rect();
    const PixelRect& frame = heights.front();
    // A counter-clockwise quarter turn of the footprint is RotateRect's 270.
    PixelRect r = RotateRect(heights[std::size_t(std::clamp(mm, 0, int(heights.size()) - 1))],
                             (360 - 90 * angle) % 360, frame.right, frame.bottom);
    return {r.left + x, r.top + y, r.right + x, r.bottom + y};
}

// An item that found no place is saved too, as not placed, so that a later restore does not leave
// it standing where a worse attempt put it.
void PackItem::SavePlacement() {
    saved = {true, angle, x, y, placed};
}

// Changes the item's fields alone; the raster and the used rectangle have to be rebuilt from them,
// as Attempts::RestoreBest does.
void PackItem::RestorePlacement() {
    if (!saved.valid)
        return;
    angle = saved.angle;
    x = saved.x;
    y = saved.y;
    placed = saved.placed;
}

// Layout rows are turned into print rows, taken to a pass boundary and turned back; both
// conversions drop the fraction. At a ratio of 2, 100 rows are looked up as 200 print rows. A
// ratio of 0 or less counts as 1.
int PassGeometry::BandRows(int rows) const {
    const float r = ratio > 0 ? ratio : 1;
    const int printRows = int(float(std::max(rows, 0)) * r);
    return int(float(NextPassBoundary(printRows, nozzles, scatter, interlace)) / r);
}

int PassGeometry::Passes(int rows) const {
    if (nozzles <= 0 || rows <= 0)
        return 0;
    const float r = ratio > 0 ? ratio : 1;
    const int printRows = interlace + int(float(rows) * r);
    // Example with 500 nozzles, scatter 20, interlace 3 and ratio 1: 460 rows give (463 + 19) /
    // 500 + 1 = 1 pass, and 1000 rows give (1003 + 19) / 500 + 1 = 3.
    return (printRows + scatter - 1) / nozzles + 1;
}

// ---- Layout ----

CPackLayout::CPackLayout(int width, int height, PassGeometry pass)
    : m_nWidth(std::max(width, 0)), m_nHeight(std::max(height, 0)), m_Pass(pass) {}

// Must run before each attempt. A single item has nothing to collide with, so no raster is kept
// and Collides tests the tray's borders instead.
void CPackLayout::Reset(int items) {
    m_Used = {};
    m_nPlaced = 0;
    m_bRaster = items > 1;
    if (m_bRaster)
        m_Raster.Reset(m_nWidth, m_nHeight);
}

bool CPackLayout::Collides(const FootprintBits& f, int x, int y) const {
    if (f.IsEmpty())
        return false;
    if (!m_bRaster)
        return x < 0 || y < 0 || x + f.width > m_nWidth || y + f.rows > m_nHeight;
    const uint8_t* raster = m_Raster.Bits();
    const int rasterBytes = PlaneRowBytes(m_nWidth);
    const int rowBytes = f.RowBytes();
    // Keeps the shift in 0..7 for a negative x as well, and makes the division below exact: x = 13
    // gives shift 5 and byte 1, x = -3 gives shift 5 and byte -1.
    const int shift = ((x % 8) + 8) % 8;
    const int firstByte = (x - shift) / 8;
    for (int r = 0; r < f.rows; ++r) {
        const RowSpan& extent = f.extents[std::size_t(r)];
        if (extent.IsEmpty())
            continue;
        const int ty = y + r;
        // Material outside the raster is a collision.
        if (ty < 0 || ty >= m_nHeight || x + extent.first < 0 || x + extent.last >= m_nWidth)
            return true;
        const uint8_t* src = f.bits.data() + std::size_t(r) * std::size_t(rowBytes);
        const uint8_t* dst = raster + std::size_t(ty) * std::size_t(rasterBytes);
        const int b0 = extent.first / 8, b1 = extent.last / 8;
        for (int b = b0; b <= b1; ++b) {
            const unsigned v = src[b];
            if (!v)
                continue;
            const int t = firstByte + b;
            // The leftmost pixel is the highest bit, so a shifted byte covers two raster bytes. At
            // shift 5 its upper 3 bits meet the end of dst[t] and its lower 5 the start of dst[t +
            // 1]. The test against rasterBytes keeps the second half from reading into the next
            // row.
            if ((dst[t] & (v >> shift)) ||
                (shift && t + 1 < rasterBytes && (dst[t + 1] & uint8_t(v << (8 - shift)))))
                return true;
        }
    }
    return false;
}

// Finds the lowest place and, in that row, the leftmost one, without marking it; the caller
// commits. `out` is written only on success. The item keeps its present orientation.
bool CPackLayout::Fit(const PackItem& item, int right, int bottom, int topLimit,
                      PixelRect& out) const {
    const FootprintBits& f = item.Footprint();
    const int w = f.width, h = f.rows;
    if (f.IsEmpty() || h > bottom - std::max(topLimit, 0))
        return false;
    const PocketOffsets pocket = item.Pocket();
    const int dx = pocket.dx, dy = pocket.dy;
    if (m_Used.IsEmpty()) {
        // The first model goes to the bottom-left corner, beside the pocket
        // or in front of it.
        auto at = [&](int x, int b) {
            if (x + w > std::min(right, m_nWidth) || b - h < std::max(topLimit, 0))
                return false;
            out = {x, b - h, x + w, b};
            return true;
        };
        // With more than half of the pocket's height to clear, the model goes beside the pocket if
        // the limit leaves room, else in front. Otherwise in front is tried first. `at` writes
        // `out` only when the place holds, so a failed first try leaves nothing behind.
        if (dy > m_nPocketH / 2)
            return right >= w + dx ? at(dx, bottom) : at(0, bottom - dy);
        if (dy + h <= bottom)
            return at(0, bottom - dy) || at(dx, bottom);
        return at(dx, bottom);
    }
    const int ref = f.referenceRow;
    const RowSpan span = f.spans[std::size_t(ref)];
    // One row stands for the whole footprint: where its longest run finds no free run, the model
    // cannot lie either, and the costly bit test is spared. `right` limits this run, not the full
    // width; other rows may reach past it, and Collides keeps them inside the tray.
    if (span.IsEmpty() || right < span.Length())
        return false;
    for (int B = bottom; B - h >= topLimit; --B) {
        const int i = B - h + ref;
        if (i < 0 || i >= m_nHeight)
            continue;
        for (const FreeRun& run : m_Raster.Runs(i)) {
            const int e = std::min(run.end, right);
            if (e - run.start + 1 < span.Length())
                continue;
            // The reference row's longest run inside the free run.
            const int x0 = std::max(0, run.start - span.first);
            // Example: a run starting at column 4 of the footprint, 20 long, in a free run from 10
            // to 39. x0 is 10 - 4 = 6 and x1 is 6 + (30 - 20) = 16, where the run covers columns
            // 20 to 39.
            int x1 = run.start - span.first + (e - run.start + 1 - span.Length());
            if (e == right)
                ++x1;
            // Beside the pocket while the model's last row lies in front of it.
            const int first = B > bottom - dy ? std::max(x0, dx) : x0;
            for (int x = first; x <= x1; ++x)
                if (!Collides(f, x, B - h)) {
                    out = {x, B - h, x + w, B};
                    return true;
                }
        }
    }
    return false;
}

// Compares millimetre by millimetre the passes the item's content needs by itself with those the
// placed items need from the tray's bottom edge up to their highest row. Where no other item
// reaches, theirs is 0, so an item taller than all the others adds passes. Without nozzles nothing
// is added.
bool CPackLayout::AddsPasses(const PackItem& item, const std::vector<PackItem>& items) const {
    if (m_Pass.nozzles <= 0)
        return false;
    const int top = std::min(int(std::ceil(item.top)), 1000);
    for (int h = 0; h < top; ++h) {
        const PixelRect own = item.ContentRect(h);
        if (own.IsEmpty())
            continue;
        PixelRect others;
        for (const PackItem& other : items) {
            if (&other == &item || !other.placed || float(h) >= other.top)
                continue;
            const PixelRect r = other.ContentRect(h);
            if (!r.IsEmpty())
                others = others.IsEmpty() ? r : others.Union(r);
        }
        const int theirs = others.IsEmpty() ? 0 : m_Pass.Passes(m_nHeight - others.top);
        if (m_Pass.Passes(own.Height()) > theirs)
            return true;
    }
    return false;
}

bool CPackLayout::TryOrientations(PackItem& item, int right, int top, bool mayTurn, PixelRect& out,
                                  bool checkPasses) {
    if (!mayTurn)
        return Fit(item, right, m_nHeight, top, out);
    // The cheapest of the four: low and to the left, the first orientation
    // favoured a little.
    long best = LONG_MAX;
    int bestAngle = -1;
    PixelRect bestRect;
    const int start = item.angle;
    for (int k = 0; k < 4; ++k) {
        PixelRect r;
        // An orientation that lengthens the layers is given up when the
        // model is fitted into a region of its own.
        if (Fit(item, right, m_nHeight, top, r) &&
            !(checkPasses && m_pItems && AddsPasses(item, *m_pItems))) {
            // Rows grow downwards, so a larger top is cheaper, and one row lower is worth three
            // columns to the left. Left 40, top 200 costs 40 - 600 = -560 and beats left 10, top
            // 185 with 10 - 555 = -545.
            const long cost = long(r.left) - 3L * r.top - (k == 0 ? 10 : 0);
            if (cost < best) {
                best = cost;
                bestAngle = item.angle;
                bestRect = r;
            }
        }
        item.Rotate90();
    }
    // Four quarter turns have brought the item back to where it began; it now takes the winning
    // turn, which must match the rectangle given out. After a failure it is left as it came.
    item.TurnTo(bestAngle >= 0 ? bestAngle : start);
    if (bestAngle < 0)
        return false;
    out = bestRect;
    return true;
}

// On success the item is left in the orientation that `out` belongs to, so Commit has to follow
// before it is turned again. An empty region means that the whole tray is searched at once.
bool CPackLayout::FindPlace(PackItem& item, const PixelRect& region, bool alternate, bool mayTurn,
                            PixelRect& out) {
    const int W = m_nWidth, H = m_nHeight;
    const int m = std::min(item.boxWidth, item.boxDepth);
    const bool turn = mayTurn && item.mayTurn;
    // In a region other than the used rectangle the model is turned so as
    // not to add passes to the layers.
    const bool checkPasses = turn && m_pItems && !region.IsEmpty() && !(region == m_Used);
    if (turn) {
        item.ChooseOrientation(std::min(H, m_Pass.BandRows(std::max(region.Height(), m) - 1)),
                               alternate);
        if (checkPasses && AddsPasses(item, *m_pItems))
            item.ChooseOrientation(std::min(H, m_Pass.BandRows(m - 1)), alternate);
    }
    if (region.IsEmpty())
        return Fit(item, W, H, 0, out);

    // Bands of whole print passes from the bottom up; in each, X limits that
    // grow until the model finds a place.
    int T = H - m_Pass.BandRows(std::max(m, region.Height()) - 1);
    const bool manyTurns = turn && item.HasTurns();
    while (T >= 0) {
        // Example for an item of 100 x 150 pixels and a narrower region: the normal order tries
        // limits of 100, then 260 (10 + 150 more); the alternate order creeps through 100, 110,
        // 120. The last limit is cut to the tray's width and tried once.
        int X = std::max(region.Width(), item.Width());
        while (X <= W) {
            if (TryOrientations(item, X, T, manyTurns, out, checkPasses))
                return true;
            if (X == W)
                break;
            // A narrow model in the alternate order would not move the limit
            // at all: it grows by a pixel at least.
            X += std::max(1, item.Width() / 10 +
                                 (alternate ? 0 : std::max(item.Width(), item.Height())));
            X = std::min(X, W);
        }
        // The pass check is dropped here: in this band, a place that lengthens the layers is taken
        // before the search moves further up.
        if (Fit(item, W, H, T, out))
            return true;
        // Goes up by the smaller of two steps, half of the item's shorter side or the next pass
        // boundary. If neither moves T, as with m = 1 where m / 2 is 0, it goes up by one row at
        // least, so the loop ends.
        int next = std::max(T - m / 2, H - m_Pass.BandRows(H - T + 10));
        if (next >= T)
            next = T - std::max(1, m / 2);
        T = next;
    }
    // The whole height.
    if (TryOrientations(item, W, 0, manyTurns, out, false))
        return true;
    return Fit(item, W, H, 0, out);
}

// `rect` must come from the item's present orientation, since the bits marked are those of its
// current footprint. Without a raster the result is false although the item is placed.
bool CPackLayout::Commit(PackItem& item, const PixelRect& rect) {
    item.x = rect.left;
    item.y = rect.top;
    item.placed = true;
    m_Used = m_Used.IsEmpty() ? rect : m_Used.Union(rect);
    m_Used = {std::max(m_Used.left, 0), std::max(m_Used.top, 0), std::min(m_Used.right, m_nWidth),
              std::min(m_Used.bottom, m_nHeight)};
    ++m_nPlaced;
    if (!m_bRaster)
        return false;
    return m_Raster.Commit(item.Footprint().bits.data(), rect);
}

// ---- Orders ----

bool CompareByHeight(const PackItem& a, const PackItem& b) {
    // The orders compare footprints[0], the unturned one, so turning an item during an attempt
    // does not change its rank.
    if (a.top != b.top)
        return a.top > b.top;
    if (a.footprints[0].rows != b.footprints[0].rows)
        return a.footprints[0].rows > b.footprints[0].rows;
    return a.footprints[0].width > b.footprints[0].width;
}

bool CompareByArea(const PackItem& a, const PackItem& b) {
    return long(a.footprints[0].width) * a.footprints[0].rows >
           long(b.footprints[0].width) * b.footprints[0].rows;
}

bool CompareTallFirst(const PackItem& a, const PackItem& b, int height) {
    const int ra = a.footprints[0].rows, rb = b.footprints[0].rows;
    // The quarter is a whole number of rows. On a tray of 400 rows an item of 150 rows comes
    // before one of 90 however high the latter stands; two items of at most 100 rows are ordered
    // by height.
    if (float(std::max(ra, rb)) > float(height / 4)) {
        if (ra != rb)
            return ra > rb;
        if (a.top != b.top)
            return a.top > b.top;
        return a.footprints[0].width > b.footprints[0].width;
    }
    return CompareByHeight(a, b);
}

// ---- The attempts ----

namespace {

// Sorts `order`, a list of indices, and leaves the items where they are, because the layout holds
// a pointer to their vector and the caller knows them by index. bestPlaced starts at -1, so the
// first attempt is kept whatever it places.
struct Attempts {
    std::vector<PackItem>& items;
    std::vector<std::size_t> order;
    CPackLayout layout;
    bool mayTurn;
    const LayoutTimeFunction& time;
    int bestPlaced = -1;
    double bestTime = 0;
    int tooLarge = 0;
    int count = 0;

    bool TooLarge(const PackItem& item) const {
        // The last condition rejects an item that fits neither beside the pocket nor in front of
        // it; one of the two is enough. On a 400 x 300 tray with offsets 150 and 100, a box of 300
        // x 150 is too wide beside (450) but fits in front (250).
        return item.tooLarge || item.Footprint().IsEmpty() || layout.Width() < item.boxWidth ||
               layout.Height() < item.boxDepth ||
               (layout.Width() < item.pocket[0].dx + item.boxWidth &&
                layout.Height() < item.pocket[0].dy + item.boxDepth);
    }

    int Place(const PixelRect& given, bool alternate) {
        tooLarge = 0;
        for (std::size_t k : order) {
            PackItem& item = items[k];
            item.placed = false;
            if (TooLarge(item)) {
                ++tooLarge;
                continue;
            }
            PixelRect region = given.IsEmpty() ? layout.Used() : given;
            // With a given region the rows stay fixed while the right edge follows the used
            // rectangle, which grows as the items go in.
            if (!region.IsEmpty())
                region.right = layout.Used().right;
            PixelRect out;
            if (layout.FindPlace(item, region, alternate, mayTurn, out))
                layout.Commit(item, out);
        }
        return layout.Placed();
    }

    // Rebuilds the raster and the used rectangle from the saved placements. PackItems reads Used()
    // after an attempt, and it must describe the best layout even when that attempt lost.
    void RestoreBest() {
        layout.Reset(int(items.size()));
        for (std::size_t k : order) {
            PackItem& item = items[k];
            item.placed = false;
            if (TooLarge(item) || !item.saved.valid)
                continue;
            item.RestorePlacement();
            if (item.placed)
                layout.Commit(item, item.Rect());
        }
    }

    void Keep(int placed) {
        if (placed < bestPlaced) {
            RestoreBest();
            return;
        }
        const double t = time ? time(items, layout.Used()) : 0;
        // The time decides only between attempts that placed equally many; one that places more
        // wins even if it takes longer. Without a time function both times are 0 and the later of
        // two equal attempts stays.
        if (bestTime > 0 && t >= bestTime && placed == bestPlaced) {
            RestoreBest();
            return;
        }
        bestPlaced = placed;
        bestTime = t;
        for (PackItem& item : items)
            item.SavePlacement();
    }

    void Attempt(const PixelRect& region, bool alternate) {
        if (count++ > 0)
            layout.Reset(int(items.size()));
        Keep(Place(region, alternate));
    }

    void SortBy(const std::function<bool(const PackItem&, const PackItem&)>& before) {
        // Stable, and it starts from the order already there, so items that the new comparison
        // calls equal keep their order from the previous sort.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return before(items[a], items[b]); });
    }
};

} // namespace

PackOutcome PackItems(std::vector<PackItem>& items, int width, int height, bool mayTurn,
                      const PassGeometry& pass, const LayoutTimeFunction& time) {
    return PackItems(items, width, height, 0, 0, mayTurn, pass, time);
}

PackOutcome PackItems(std::vector<PackItem>& items, int width, int height, int pocketW, int pocketH,
                      bool mayTurn, const PassGeometry& pass, const LayoutTimeFunction& time) {
    Attempts run{items, {}, CPackLayout(width, height, pass), mayTurn, time};
    run.layout.SetPocket(pocketW, pocketH);
    // The layout keeps this pointer, so `items` may not grow or shrink during the run.
    run.layout.CheckPassesAgainst(&items);
    for (std::size_t i = 0; i < items.size(); ++i) {
        run.order.push_back(i);
        items[i].placed = false;
        // Clears what an earlier run left in the items; an old saved placement could otherwise be
        // restored as if it belonged to this tray.
        items[i].saved = {};
        items[i].cachedOrientation = -1;
        items[i].angle = 0;
    }
    run.layout.Reset(int(items.size()));
    const int n = int(items.size());
    run.SortBy(CompareByHeight);
    run.Attempt({}, false);
    const bool allPlaced = run.bestPlaced == n;
    // When all items are placed, or one can never be, the further attempts look for a shorter time
    // or a place for the rest with other turns and regions. Otherwise the order is changed, to get
    // more items in.
    if (n > 1 && (allPlaced || run.tooLarge > 0)) {
        run.Attempt({}, true);
        const PixelRect R = run.layout.Used();
        // Takes over the rows of the best layout so far but a width of 1, so that the X limit
        // starts from each item's own width or the used width and the tray fills within those rows
        // first.
        const PixelRect region{0, R.top, 1, R.bottom};
        if (!R.IsEmpty()) {
            run.Attempt(region, false);
            run.Attempt(region, true);
        }
    } else if (n > 1) {
        run.SortBy(
            [&](const PackItem& a, const PackItem& b) { return CompareTallFirst(a, b, height); });
        run.Attempt({}, false);
        // Sorting by area is a last resort, skipped once the tall-first order has placed
        // everything.
        if (run.bestPlaced < n) {
            run.SortBy(CompareByArea);
            run.Attempt({}, false);
        }
    }
    // Every item back at the best layout.
    for (PackItem& item : items)
        item.RestorePlacement();
    PackOutcome outcome;
    outcome.placed = std::max(run.bestPlaced, 0);
    outcome.timeS = run.bestTime;
    outcome.attempts = run.count;
    for (const PackItem& item : items)
        outcome.tooLarge += run.TooLarge(item) ? 1 : 0;
    return outcome;
}
