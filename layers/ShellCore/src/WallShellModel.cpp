// Initialisation of WallShellModel: every table the per-layer passes read.
#include "WallShellModel.h"

#include "Pixels.h"

#include "ShellCore/Sector.h"
#include "ShellCore/ShellManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace ShellLib {
namespace {

// Converts a length to whole pixels, with negative results raised to 0 so that they can serve as
// radii and table sizes.
int Round(float mm, float pix) {
    return std::max(0, RoundHalfUp(mm / pix));
}

// Tells whether a sector lies in an inclusive span whose first value may be greater than its
// second. The span {250, 5} holds 252 and 3 but not 100.
bool SpanHolds(const std::pair<int32_t, int32_t>& span, int sector) {
    if (span.first <= span.second)
        return span.first <= sector && sector <= span.second;
    return sector >= span.first || sector <= span.second; // wraps through 0
}

} // namespace

WallShellModel::WallShellModel(ShellManager* manager, const WallCoatJob& job, int width, int height,
                               uint8_t* flagMap, std::string diagnosticFolder)
    : m_pManager(manager), m_Job(job), m_pFlags(flagMap),
      m_sDiagnosticFolder(std::move(diagnosticFolder)), m_bOwnsMap(flagMap == nullptr) {
    // Pads the width to whole 32-pixel words, so 33 becomes 64. The upper limit keeps width + 31
    // from overflowing, and a width outside the range becomes 0, which makes the model invalid. A
    // shared flag map must have room for the padded width times the height.
    m_nWidth = width > 0 && width <= INT32_MAX - 31 ? (width + 31) / 32 * 32 : 0;
    m_nHeight = std::max(0, height);
    m_bValid = manager != nullptr &&
               IsUsableResolution(manager->GetResolutionX(), manager->GetResolutionY(),
                                  manager->GetResolutionZ()) &&
               m_nWidth > 0 && m_nHeight > 0;
}

WallShellModel::~WallShellModel() = default;

void WallShellModel::Initialise() {
    if (m_bInitialised)
        return;
    // Set before any work, so a failed attempt is not repeated; ProcessSlice refuses such a model
    // through m_bValid or m_bFailed.
    m_bInitialised = true;
    if (!m_bValid)
        return;
    try {
        m_fPixX = 25.4f / m_pManager->GetResolutionX();
        m_fPixY = 25.4f / m_pManager->GetResolutionY();
        m_bUseMatte = m_Job.GetUseMatte();
        m_nChecked = m_Job.GetCheckWallShellNum();
        m_nCoats = m_Job.CoatCount();
        m_nLevels = m_Job.LevelCount();
        // Has to come before the radii, because they are converted to integers and then decide the
        // sizes of the tables.
        if (!HasSensibleLengths()) {
            m_bFailed = true;
            return;
        }
        // The order matters: the radii set the size of every table, and InitWedges reads the
        // sector corners that InitWallTables stores.
        InitRadii();
        InitLevelWindows();
        InitSectorWindow();
        InitWallTables();
        InitWedges();
        for (int j = m_nChecked; j < m_nCoats; ++j) {
            for (int s = 0; s < 2; ++s) {
                // The sets are kept as plain pointers, and this class does not free them. One
                // missing set fails the whole model, so StampLaterCoat can use them without a
                // test.
                m_pPlainBrushes[j][s] =
                    m_pManager->GetEllipseSet(m_nPlainRadiusX[j][s], m_nPlainRadiusY[j][s]);
                if (!m_pPlainBrushes[j][s])
                    m_bFailed = true;
            }
        }
        if (m_bOwnsMap) {
            m_OwnFlags.assign(std::size_t(m_nWidth) * m_nHeight, 0);
            m_pFlags = m_OwnFlags.data();
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory or asking for an oversized table becomes a failed model, not an
        // exception for the caller.
        m_bFailed = true;
    } catch (const std::length_error&) {
        m_bFailed = true;
    }
}

bool WallShellModel::HasSensibleLengths() const {
    // The sums that become radii, built the way InitRadii builds them, with
    // magnitudes so that no mix of signs hides a huge value.
    float levelX[2][kMaxWallLevels + 1] = {};
    float levelY[2][kMaxWallLevels + 1] = {};
    float plainX[2] = {};
    float plainY[2] = {};
    auto sensible = [&](float x, float y) {
        return IsSensibleLength(x, m_fPixX) && IsSensibleLength(y, m_fPixY);
    };
    for (int d = 0; d < m_nCoats; ++d) {
        const WallCoatEntry& entry = m_Job.m_Entries[d];
        for (int s = 0; s < 2; ++s) {
            // A coat without matte uses its glossy side for both running sums, so its second side
            // is never read. InitRadii makes the same choice, and the two must stay in step.
            const WallCoatSide& side = entry.m_Sides[entry.m_bUseMatte ? s : 0];
            if (d < m_nChecked) {
                for (int l = 0; l <= m_nLevels; ++l) {
                    const Point3D<float>& t = l < m_nLevels && side.m_bCheckWall
                                                  ? side.m_LevelThickness[l]
                                                  : side.m_Thickness;
                    levelX[s][l] += std::fabs(t.x);
                    levelY[s][l] += std::fabs(t.y);
                    if (!sensible(levelX[s][l], levelY[s][l]))
                        return false;
                }
            } else {
                plainX[s] += std::fabs(side.m_Thickness.x);
                plainY[s] += std::fabs(side.m_Thickness.y);
                if (!sensible(plainX[s], plainY[s]))
                    return false;
            }
        }
    }
    for (int l = 0; l < m_nLevels; ++l)
        if (!sensible(m_Job.m_fLevelBounds[l], m_Job.m_fLevelBounds[l]))
            return false;
    return true;
}

void WallShellModel::InitRadii() {
    // Running sums per side: one per level for the wall-checked coats, one
    // for the later coats (counted from the first of them).
    float levelX[2][kMaxWallLevels + 1] = {};
    float levelY[2][kMaxWallLevels + 1] = {};
    float plainX[2] = {};
    float plainY[2] = {};
    for (int d = 0; d < m_nCoats; ++d) {
        const WallCoatEntry& entry = m_Job.m_Entries[d];
        for (int s = 0; s < 2; ++s) {
            const WallCoatSide& side = entry.m_Sides[entry.m_bUseMatte ? s : 0];
            if (d < m_nChecked) {
                for (int l = 0; l <= m_nLevels; ++l) {
                    // The slot at index m_nLevels, one past the real levels, holds the coat's full
                    // thickness. A side without a wall check uses that thickness at every level.
                    const Point3D<float>& t = l < m_nLevels && side.m_bCheckWall
                                                  ? side.m_LevelThickness[l]
                                                  : side.m_Thickness;
                    levelX[s][l] += t.x;
                    levelY[s][l] += t.y;
                    // The running sum is rounded, not each coat, so rounding errors do not pile
                    // up. Two coats of 0.1 mm at 600 dpi (0.0423 mm pixels) give radii 2 and 5,
                    // where adding rounded values would give 4 for the second.
                    m_nLevelRadiusX[d][s][l] = Round(levelX[s][l], m_fPixX);
                    m_nLevelRadiusY[d][s][l] = Round(levelY[s][l], m_fPixY);
                }
            } else {
                plainX[s] += side.m_Thickness.x;
                plainY[s] += side.m_Thickness.y;
                m_nPlainRadiusX[d][s] = Round(plainX[s], m_fPixX);
                m_nPlainRadiusY[d][s] = Round(plainY[s], m_fPixY);
            }
        }
    }
    for (int d = 0; d < m_nCoats; ++d) {
        if (d < m_nChecked) {
            const int glossy = m_nLevelRadiusX[d][0][m_nLevels];
            const int matte = m_nLevelRadiusX[d][1][m_nLevels];
            // Picks the side with the larger horizontal radius: 1 matte, 0 glossy, -1 equal. Later
            // coats have no -1, so equal radii count as glossy there.
            m_nDirection[d] = glossy == matte ? -1 : (matte > glossy ? 1 : 0);
            const int side = m_nDirection[d] == 1 ? 1 : 0;
            // Only wall-checked coats enter the largest radii, because these size the sector table
            // that FindBorderPoint uses for such coats.
            m_nLargestX = std::max(m_nLargestX, m_nLevelRadiusX[d][side][m_nLevels]);
            m_nLargestY = std::max(m_nLargestY, m_nLevelRadiusY[d][side][m_nLevels]);
        } else {
            m_nDirection[d] = m_nPlainRadiusX[d][1] > m_nPlainRadiusX[d][0] ? 1 : 0;
        }
    }
    // The last bound sets how far the wall search reaches. With no levels the bound radii stay 0,
    // so FindBorderPoint looks at the pixel alone, finds no border and leaves the band as it is.
    if (m_nLevels > 0) {
        const float bound = m_Job.m_fLevelBounds[m_nLevels - 1];
        m_nBoundX = Round(bound, m_fPixX);
        m_nBoundY = Round(bound, m_fPixY);
    }
}

void WallShellModel::InitLevelWindows() {
    for (int d = 0; d < m_nChecked; ++d) {
        for (int s = 0; s < 2; ++s) {
            const int rx = m_nLevelRadiusX[d][s][m_nLevels];
            const int ry = m_nLevelRadiusY[d][s][m_nLevels];
            // Leaves rx at -1, which the stamping and the look-ups take as no window.
            if (rx == 0 && ry == 0)
                continue;
            LevelWindow& window = m_Windows[d][s];
            window.rx = rx;
            window.ry = ry;
            const int cols = 2 * rx + 1;
            // The starting value, level count + 1, marks cells that no ellipse covers.
            window.levels.assign(std::size_t(cols) * (2 * ry + 1), m_nLevels + 1);
            // Deeper levels first, so each cell keeps the lowest level whose
            // ellipse holds it; a lower level's ellipse larger than the top
            // one's is clipped to the window.
            for (int l = m_nLevels; l >= 0; --l) {
                const int lx = m_nLevelRadiusX[d][s][l];
                const int ly = m_nLevelRadiusY[d][s][l];
                std::vector<int> half(std::size_t(ly) + 1);
                ShellManager::GetEllipseSegments(lx, ly, half.data());
                for (int j = -ly; j <= ly; ++j) {
                    if (std::abs(j) > ry)
                        continue;
                    const int w = half[std::abs(j)];
                    for (int i = std::max(-w, -rx); i <= std::min(w, rx); ++i)
                        window.levels[std::size_t(j + ry) * cols + (i + rx)] = l;
                }
            }
            // Level 0 cells get both bits, and ProcessSlice exempts them from the wall check on
            // account of the second.
            window.band.resize(window.levels.size());
            for (std::size_t c = 0; c < window.levels.size(); ++c)
                window.band[c] = window.levels[c] == 0           ? kBand | kLevel0
                                 : window.levels[c] <= m_nLevels ? kBand
                                                                 : 0;
            window.spans.resize(std::size_t(2 * ry + 1));
            for (int row = 0; row < 2 * ry + 1; ++row) {
                // Cuts the row into runs of equal flags so that stamping works on spans instead of
                // cells. Flags 8 8 24 24 24 8 8 with rx = 3 become the spans -3 to -2, -1 to 1 and
                // 2 to 3; runs of 0 are left out.
                const uint8_t* band = window.band.data() + std::size_t(row) * cols;
                for (int c = 0; c < cols;) {
                    int e = c;
                    while (e + 1 < cols && band[e + 1] == band[c])
                        ++e;
                    if (band[c])
                        window.spans[row].push_back({c - rx, e - rx, band[c]});
                    c = e + 1;
                }
            }
        }
    }
}

// Cell (i, j) stands for a border point at row offset i - Y and column offset j - X from the
// pixel. Both differences are negated in the call, giving the direction from the border point to
// the pixel, the same sense in which the wedges are laid out.
void WallShellModel::InitSectorWindow() {
    const int cols = 2 * m_nLargestX + 1;
    const int rows = 2 * m_nLargestY + 1;
    m_SectorWindow.resize(std::size_t(cols) * rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            m_SectorWindow[std::size_t(i) * cols + j] =
                GetSector(float(m_nLargestY - i), float(m_nLargestX - j));
}

void WallShellModel::InitWallTables() {
    const int rx = m_nBoundX;
    const int ry = m_nBoundY;
    const int cols = 2 * rx + 1;
    const std::size_t cells = std::size_t(cols) * (2 * ry + 1);
    m_WallLevel.assign(cells, 0);
    m_WallDistance.assign(cells, 0);
    m_SectorCorners.assign(cells, {0, 0});
    const float bx = float(rx) * m_fPixX;
    const float by = float(ry) * m_fPixY;
    const float reach = std::sqrt(bx * bx + by * by);
    for (int dy = -ry; dy <= ry; ++dy) {
        for (int dx = -rx; dx <= rx; ++dx) {
            const std::size_t c = std::size_t(dy + ry) * cols + (dx + rx);
            const float ex = float(dx) * m_fPixX;
            const float ey = float(dy) * m_fPixY;
            const float length = std::sqrt(ex * ex + ey * ey);
            // Scales the distance so that the corner of the bound window gets 10000. With square 1
            // mm pixels and bound radii 4 and 3 the reach is 5 mm, so an offset of 3 columns gives
            // 6000. A reach of 0 would divide by zero and gives 0 instead.
            m_WallDistance[c] = reach > 0 ? RoundHalfUp(length * 10000.0f / reach) : 0;
            const int m = std::max(std::abs(dx), std::abs(dy));
            if (m > 0) {
                // The distance shortened by one cell, so that a border one
                // step away never counts as a wall.
                const float e = length * float(m - 1) / float(m);
                int level = 0;
                // Stops at the first bound that is not below e, so the bounds need to ascend. With
                // bounds 0.2 and 0.5 a length of 0.3 gets level 1, and one beyond both gets the
                // level count.
                while (level < m_nLevels && m_Job.m_fLevelBounds[level] < e)
                    ++level;
                m_WallLevel[c] = level;
            }
            int corners[4];
            int n = 0;
            for (float oy : {-0.5f, 0.5f})
                for (float ox : {-0.5f, 0.5f})
                    corners[n++] = GetSector(float(dy) + oy, float(dx) + ox);
            const int least = *std::min_element(corners, corners + 4);
            const int greatest = *std::max_element(corners, corners + 4);
            // The directions to the four corners of the cell tell which sectors it touches, so a
            // thin wedge does not slip between cell centres.
            std::pair<int32_t, int32_t> span{least, greatest};
            // Corners on both sides of sector 0 would otherwise give a span around the whole
            // circle. Corners 250, 253, 2 and 5 become {250, 5}, which SpanHolds reads as
            // wrapping.
            if (least < 64 && greatest > 196) {
                int start = 256;
                int end = -1;
                for (int s : corners) {
                    if (s >= 64)
                        start = std::min(start, s);
                    else
                        end = std::max(end, s);
                }
                span = {start, end};
            }
            m_SectorCorners[c] = span;
        }
    }
}

// Lists for each of the 256 sectors the cells around a border point that the sector touches, one
// column span per row. WallCheckPasses then visits only those cells instead of the whole bound
// window.
void WallShellModel::InitWedges() {
    const int cols = 2 * m_nBoundX + 1;
    const int rows = 2 * m_nBoundY + 1;
    m_WedgeSpans.clear();
    for (int s = 0; s < 256; ++s) {
        Wedge& wedge = m_Wedges[s];
        wedge = Wedge{};
        wedge.firstSpan = int(m_WedgeSpans.size());
        bool started = false;
        for (int row = 0; row < rows; ++row) {
            int first = -1;
            int last = -1;
            for (int col = 0; col < cols; ++col) {
                const bool holds = SpanHolds(m_SectorCorners[std::size_t(row) * cols + col], s);
                if (holds && first < 0)
                    first = col;
                if (holds)
                    last = col;
                // A row has room for one span, so the search ends with the first unbroken run.
                if (!holds && first >= 0)
                    break;
            }
            if (first < 0) {
                // Ending at the first empty row after the start keeps the rows consecutive.
                // WallCheckPasses depends on this when it adds the same r to firstRow and to
                // firstSpan.
                if (started)
                    break;
                continue;
            }
            if (!started) {
                started = true;
                wedge.firstRow = row;
            }
            m_WedgeSpans.push_back({first, last});
            ++wedge.rowCount;
        }
    }
}

int WallShellModel::GetLevelAt(int coat, int side, int dx, int dy) const {
    const LevelWindow& window = m_Windows[coat][side];
    // The window test comes first because a side without a window has an empty level table. The
    // value returned here is above every wall level in the table.
    if (window.rx < 0 || std::abs(dx) > window.rx || std::abs(dy) > window.ry)
        return m_nLevels + 1;
    return window.levels[std::size_t(dy + window.ry) * (2 * window.rx + 1) + (dx + window.rx)];
}

} // namespace ShellLib
