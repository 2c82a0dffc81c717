// Set-up, tables, bitmap conversion and the helpers shared by the three passes.
#include "PixelOffsetter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

namespace {

constexpr double kExactPi = std::numbers::pi;
constexpr double kExactDegToRad = kExactPi / 180.0;
constexpr double kExactRadToDeg = 180.0 / kExactPi;

// Pixel coordinates far outside any image are clamped so that they stay valid
// integers; they are outside the image either way.
constexpr double kCoordinateLimit = 1 << 30;

// Rounds toward minus infinity, so -0.5 becomes -1: a coordinate just left of or above the image
// does not fall into pixel 0, as truncation would make it. The clamp happens before the cast,
// because converting a double outside the integer's range is undefined.
long long FloorClamp(double v) {
    return (long long)std::floor(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// Rounds toward zero, for sizes and counts rather than coordinates. The clamp at 2^30 leaves room
// for callers to add small margins such as + 1 without overflowing an int.
int TruncClamp(double v) {
    return int(std::trunc(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)));
}

// Eight image bytes (0 or 1) for each bitmap byte, most significant bit first.
const std::array<std::array<uint8_t, 8>, 256>& ExpandTable() {
    // The table is built on the first call and shared by later ones; C++ makes the initialisation
    // of a local static thread-safe. Entry 0x81 is 1,0,0,0,0,0,0,1.
    static const auto table = [] {
        std::array<std::array<uint8_t, 8>, 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k)
                t[b][k] = uint8_t((b >> (7 - k)) & 1);
        return t;
    }();
    return table;
}

} // namespace

// The areas come from std::aligned_alloc, so they must go back through std::free; delete would be
// undefined behaviour.
void PixelOffsetter::FreeDeleter::operator()(uint8_t* p) const {
    std::free(p);
}

PixelOffsetter::PixelOffsetter() {
    Reset();
}

PixelOffsetter::~PixelOffsetter() {
    Release();
}

// Goes further than Release: it also forgets the caller's buffers and the failure reason.
// SetBuffers accepts new buffers after this call, whereas Release alone leaves the old caller
// pointers registered.
void PixelOffsetter::Reset() {
    Release();
    m_pCallerModel = nullptr;
    m_pCallerOther = nullptr;
    m_nCallerModelBytes = 0;
    m_nCallerOtherBytes = 0;
    m_sReason.clear();
}

// Registers caller memory for the byte images that the next full Init may use. The first buffer
// wins: a later one is ignored while a caller buffer is registered or the object owns that image.
// AllocateAreas compares the size with what is needed and allocates its own image if the buffer is
// too small.
void PixelOffsetter::SetBuffers(uint8_t* otherImage, uint8_t* modelImage, std::size_t bytes) {
    if (otherImage && !m_pCallerOther && !m_OwnOther) {
        m_pCallerOther = otherImage;
        m_nCallerOtherBytes = bytes;
    }
    if (modelImage && !m_pCallerModel && !m_OwnModel) {
        m_pCallerModel = modelImage;
        m_nCallerModelBytes = bytes;
    }
}

// Returns the object to the state before Init. The caller's buffer pointers and m_sReason are kept
// on purpose: Init calls this before it rebuilds and still needs the buffers, and Fail needs its
// reason to survive.
void PixelOffsetter::Release() {
    m_bReady = 0;
    m_bSliceBegun = 0;
    m_bVacancyTable = 0;
    m_OwnModel.reset();
    m_OwnOther.reset();
    m_OwnMark.reset();
    m_pModelImage = m_pOtherImage = m_pMarkImage = nullptr;
    m_pModelBits = m_pReceivingBits = m_pMergedBits = nullptr;
    m_DistanceTable = {};
    m_Rays = {};
    m_Sectors = {};
    m_EdgePixels = {};
    m_RayPixels = {};
    m_RunList = {};
    m_BorderDisc = {};
    m_nWidth = m_nHeight = 0;
    m_nPixelCount = 0;
    m_nListCapacity = 0;
    m_Settings = {};
    m_FirstEdge = {};
    m_PreviousEdge = {};
}

// Every set-up step reports failure through here, so a failed Init leaves no half-built tables
// behind and m_bReady at 0. The false return lets a step end with "return Fail(...)".
bool PixelOffsetter::Fail(const char* reason) {
    m_sReason = reason;
    Release();
    return false;
}

// Returns 1 when the object is ready and 0 on failure, with the reason in m_sReason. Parameters
// are gathered into one Settings value first, so that a repeated call can be recognised by a
// single comparison. Either way out with 1, the images are zeroed and BeginSlice has to be called
// before a slice counts as begun.
int PixelOffsetter::Init(int width, int height, double px, double py, double offsetEdge0,
                         double offsetEdge1, double offsetEdge2, double offsetEdge3,
                         double offsetEdge4, double step, double minRemainSupport,
                         double airGapSize, const double* vacancyDist, const double* vacancySize,
                         double vacancyBorderDist, double vacancyMaxSupportDepth, int /*mode*/) {
    Settings s;
    s.width = width;
    s.height = height;
    s.px = px;
    s.py = py;
    s.edge0 = offsetEdge0;
    s.edge1 = offsetEdge1;
    s.edge2 = offsetEdge2;
    s.edge3 = offsetEdge3;
    s.edge4 = offsetEdge4;
    s.step = step;
    s.minRemainSupport = minRemainSupport;
    s.airGapSize = airGapSize;
    // Both arrays are needed for a vacancy table; if either is null the table is treated as
    // absent, which is not an error. The values are copied, so the caller's arrays need not
    // outlive the call.
    s.hasVacancy = vacancyDist && vacancySize;
    if (s.hasVacancy) {
        std::copy_n(vacancyDist, kVacancyPairs, s.vacancyDist);
        std::copy_n(vacancySize, kVacancyPairs, s.vacancySize);
    }
    s.borderDist = vacancyBorderDist;
    s.maxSupportDepth = vacancyMaxSupportDepth;

    // The slice manager initialises again for every layer with the same values:
    // keep the tables and areas, only the images start empty again.
    if (m_bReady && s == m_Settings) {
        m_bSliceBegun = 0;
        ClearImages();
        return 1;
    }

    Release();
    m_sReason.clear();
    // The order matters. CheckParameters fills the members the later steps compute with,
    // SetUpVacancy sets the wall search length that AllocateAreas sizes the run list by,
    // ComputeSizes sets the list capacity, and BuildRays further down draws into m_EdgePixels,
    // which must have been allocated. The || chain stops at the first failure.
    if (!CheckParameters(s) || !SetUpVacancy(s) || !ComputeSizes() || !AllocateAreas())
        return 0;
    ClearImages();
    FillDistanceTable();
    if (!BuildRays())
        return 0;
    if (m_bCornerDiscs && !BuildSectors())
        return 0;
    // Stored only after the last step that can fail, so the shortcut above can match nothing but a
    // complete set-up.
    m_Settings = s;
    m_bReady = 1;
    return 1;
}

// Rejects unusable values, then derives the member values from them. The width must be a multiple
// of 8 because the bitmaps are converted in whole bytes with no padding at the end of a row.
bool PixelOffsetter::CheckParameters(const Settings& s) {
    if (s.width <= 0 || s.width % 8 != 0)
        return Fail("width must be a positive multiple of 8");
    if (s.height <= 0)
        return Fail("height must be positive");
    const double values[] = {s.px,         s.py,         s.edge0,
                             s.edge1,      s.edge2,      s.edge3,
                             s.edge4,      s.step,       s.minRemainSupport,
                             s.airGapSize, s.borderDist, s.maxSupportDepth};
    // Runs before the range checks and the derived values, so that no infinity or NaN can reach
    // the size calculations.
    for (double v : values)
        if (!std::isfinite(v))
            return Fail("parameter is not a finite number");
    if (!(s.px > 0) || !(s.py > 0))
        return Fail("pixel size must be positive");
    if (!(s.edge1 > 0) || !(s.edge1 < s.edge2))
        return Fail("model depth ramp must satisfy 0 < OffsetEdge1 < OffsetEdge2");
    if (!(s.edge3 < s.edge4))
        return Fail("support ramp must satisfy OffsetEdge3 < OffsetEdge4");
    if (!(s.step > 0))
        return Fail("step must be positive");
    if (!(s.airGapSize >= 0))
        return Fail("air gap must not be negative");

    m_nWidth = s.width;
    m_nHeight = s.height;
    m_dPx = s.px;
    m_dPy = s.py;
    m_dHalfPixel = std::min(s.px, s.py) / 2;
    m_dDiag = std::sqrt(s.px * s.px + s.py * s.py);
    m_dBand = std::fabs(s.edge0);
    m_dDepthLow = s.edge1;
    m_dDepthHigh = s.edge2;
    m_dSupportLow = s.edge3;
    m_dSupportHigh = s.edge4;
    m_fStep = float(s.step);
    m_fStepSquare = m_fStep * m_fStep;
    // The reach covers the longer of the support ramp plus two steps and the model depth ramp,
    // with four pixel diagonals to spare. With a ramp end of 1.0, a step of 0.1, a depth end of
    // 0.8 and a diagonal of 0.07 it is max(1.2, 0.8) + 0.28 = 1.48 mm.
    m_dRayReach = std::max(m_dSupportHigh + 2.0 * m_fStep, m_dDepthHigh) + 4 * m_dDiag;
    m_dGap = s.airGapSize;
    m_dMinSupport = s.minRemainSupport;
    m_dGapSearch = m_dGap + m_dHalfPixel;
    m_dGapShareLimit = m_dMinSupport + 2 * m_dGap;
    m_dBorderDist = s.borderDist;
    m_dMaxSupportDepth = s.maxSupportDepth;
    // The sign of OffsetEdge0 is dropped above, so a negative band counts by its width. At 0.01 or
    // less no sectors are built, and the band's size limits in ComputeSizes and BuildSectors do
    // not apply.
    m_bCornerDiscs = m_dBand > 0.01;
    m_nSearchDepth = s.px < 0.04 ? 20 : 10;
    return true;
}

// Reads the table of (wall width, size) pairs up to the first pair whose size is 0. That ending
// pair is stored too, because its width is the upper end of the last range, but it is not counted
// in m_nVacancyPairs. Without a table the function succeeds with m_bVacancyTable at 0 and no
// border disc.
bool PixelOffsetter::SetUpVacancy(const Settings& s) {
    m_bVacancyTable = 0;
    m_nVacancyPairs = 0;
    m_dVacMin = m_dVacMax = m_dMaxValue = 0;
    m_nVacMinPx = m_nVacMaxPx = m_nMaxSupportPx = m_nWallSearchPx = m_nClearPx = 0;
    m_bClearanceTest = s.maxSupportDepth > 0;
    if (!s.hasVacancy)
        return true;

    int ending = -1;
    double previous = 0;
    for (int i = 0; i < kVacancyPairs; ++i) {
        if (!std::isfinite(s.vacancyDist[i]) || !std::isfinite(s.vacancySize[i]))
            return Fail("vacancy table holds a value that is not a finite number");
        if (s.vacancySize[i] == 0) {
            ending = i;
            break;
        }
        // VacancyLookup takes the first key that is not below the width, which works only if the
        // keys rise. As previous starts at 0, this also forces the first width above 0.
        if (!(s.vacancyDist[i] > previous))
            return Fail("vacancy wall widths must be above 0 and increasing");
        previous = s.vacancyDist[i];
    }
    if (ending < 0)
        return Fail("vacancy table has no ending pair within 50 entries");

    m_nVacancyPairs = ending;
    m_dMaxValue = 0;
    for (int i = 0; i <= ending; ++i) {
        m_VacancyKeys[i] = s.vacancyDist[i];
        m_VacancyValues[i] = s.vacancySize[i];
        m_dMaxValue = i == 0 ? s.vacancySize[i] : std::max(m_dMaxValue, s.vacancySize[i]);
    }
    const double minPixel = std::min(m_dPx, m_dPy);
    // The limits are widened by 0.1 % at each end, so a wall measured right at a table width is
    // not lost to rounding.
    m_dVacMin = 0.999 * m_VacancyKeys[0];
    m_dVacMax = 1.001 * m_VacancyKeys[ending];
    // The table is switched on only if its largest size is at least one pixel and the width range
    // is not empty.
    m_bVacancyTable = minPixel <= m_dMaxValue && 0 < m_dVacMin && m_dVacMin < m_dVacMax;
    // Adding 0.8 before truncating rounds up from a fraction of 0.2: 10.1 pixels give 10, 10.3
    // give 11.
    m_nVacMinPx = TruncClamp(m_dVacMin / m_dPx + 0.8);
    m_nVacMaxPx = TruncClamp(m_dVacMax / m_dPx + 0.8);
    m_nMaxSupportPx = TruncClamp(m_dMaxSupportDepth / m_dPx + 0.8);
    // Divides by the shorter pixel side so that the count is enough along either axis, adds three
    // pixels to spare and keeps at least one step.
    m_nWallSearchPx = std::max(1, TruncClamp(m_dVacMax / minPixel + 3));
    m_nClearPx = TruncClamp(m_dMaxSupportDepth / minPixel + 3);
    BuildBorderDisc();
    return true;
}

// Works out how many pixels the work lists must hold and refuses settings whose reach would make
// them huge. It needs the values of CheckParameters and must run before AllocateAreas.
bool PixelOffsetter::ComputeSizes() {
    m_nPixelCount = std::size_t(m_nWidth) * std::size_t(m_nHeight);
    const double minPixel = std::min(m_dPx, m_dPy);
    const double measureReach =
        std::max(2.0 * m_fStep + m_dSupportHigh, 4 * m_dDiag + m_dDepthHigh);
    // The search depth is a count of pixels, so it is turned into mm with the longer pixel side,
    // plus three spare pixels, before the share limit in mm is added.
    m_dGapReach = std::max(m_dPx, m_dPy) * (m_nSearchDepth + 3) + m_dGapShareLimit;
    const double reach = std::max(6 * m_dGap, 2 * std::max(measureReach, m_dGapReach));
    if (!(std::max(reach, 2 * m_dRayReach) / minPixel <= kMaxReachPixels))
        return Fail("outline, support or air-gap reach is longer than 16384 pixels");
    if (m_bCornerDiscs && !(m_dBand / minPixel <= kMaxBandPixels))
        return Fail("outline band is wider than 64 pixels");
    // Adding 63 and removing the remainder rounds up to a multiple of 64: a reach of 100 pixels on
    // a 1000 pixel image gives 1163, then 1152. The limit checked above keeps the reach part
    // small.
    const long long capacity = (long long)(reach / minPixel + std::max(m_nWidth, m_nHeight)) + 63;
    m_nListCapacity = int(capacity - capacity % 64);
    return true;
}

// Uses a caller's buffer for an image if it is large enough, slack included, and allocates
// otherwise; the mark image is always the object's own. Caller buffers are never freed here.
bool PixelOffsetter::AllocateAreas() {
    const std::size_t imageBytes = m_nPixelCount + kImageSlack;
    // std::aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up
    // to 64 bytes.
    const std::size_t rounded = (imageBytes + 63) / 64 * 64;
    auto allocate = [&](Area& own) {
        own.reset(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
        return own.get();
    };
    m_pModelImage =
        m_pCallerModel && m_nCallerModelBytes >= imageBytes ? m_pCallerModel : allocate(m_OwnModel);
    m_pOtherImage =
        m_pCallerOther && m_nCallerOtherBytes >= imageBytes ? m_pCallerOther : allocate(m_OwnOther);
    m_pMarkImage = allocate(m_OwnMark);
    if (!m_pModelImage || !m_pOtherImage || !m_pMarkImage)
        return Fail("not enough memory for the byte images");
    try {
        m_EdgePixels.resize(std::size_t(m_nListCapacity));
        m_RayPixels.resize(std::size_t(m_nListCapacity));
        // A wall walk advances one pixel along an axis per step and stops at the
        // image border, so no run is longer than the image; each half of the run
        // list holds the longest run either way.
        const int half = std::min(m_nWallSearchPx, std::max(m_nWidth, m_nHeight) + 1);
        m_RunList.resize(std::size_t(2 * half + 1));
        m_DistanceTable.resize(std::size_t(kDistanceTableSize) * kDistanceTableSize);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory for the work lists");
    }
    return true;
}

// Clears the slack behind the pixels as well. Where a caller's buffer is in use, its contents are
// overwritten here.
void PixelOffsetter::ClearImages() {
    const std::size_t bytes = m_nPixelCount + kImageSlack;
    std::memset(m_pModelImage, 0, bytes);
    std::memset(m_pOtherImage, 0, bytes);
    std::memset(m_pMarkImage, 0, bytes);
}

void PixelOffsetter::FillDistanceTable() {
    for (int i = 0; i < kDistanceTableSize; ++i)
        for (int j = 0; j < kDistanceTableSize; ++j)
            m_DistanceTable[std::size_t(i) * kDistanceTableSize + j] =
                float(std::sqrt((i * m_dPx) * (i * m_dPx) + (j * m_dPy) * (j * m_dPy)));
}

double PixelOffsetter::Distance(int di, int dj) const {
    di = std::abs(di);
    dj = std::abs(dj);
    if (di < kDistanceTableSize && dj < kDistanceTableSize)
        return m_DistanceTable[std::size_t(di) * kDistanceTableSize + dj];
    // Past the table: the value the table would hold, computed the same way.
    return float(std::sqrt((di * m_dPx) * (di * m_dPx) + (dj * m_dPy) * (dj * m_dPy)));
}

// Builds one pixel ray per degree for 0 to 179 degrees; the offsets run to both sides of the
// centre, so the opposite directions are covered as well. Every ray has 2 x centre + 1 offsets,
// with (0, 0) in the middle.
bool PixelOffsetter::BuildRays() {
    if (m_dRayReach < m_dPx || m_dRayReach < m_dPy)
        return Fail("ray reach is shorter than one pixel");
    const double length = 2 * (m_dRayReach + 2 * std::max(m_dPx, m_dPy));
    m_Rays.assign(180, Ray{});
    double angle = 0;
    for (int a = 0; a < 180; ++a, angle += kExactDegToRad) {
        const double c = std::cos(angle), s = std::sin(angle);
        const int drawn = DrawLine(0, 0, c, s, length, m_EdgePixels.data());
        const int n = drawn - 1;
        if (n < 3)
            return Fail("ray reach is shorter than one pixel");
        // The line's first pixel is dropped and the middle of the rest becomes the centre. With 10
        // pixels drawn, n is 9 and j is 4: the origin is pixel 5 and pixels 1 to 9 are used. With
        // 11 drawn, the last one is dropped too, to keep the count odd.
        const int j = (n - 1) / 2;
        Ray& ray = m_Rays[a];
        ray.centre = j;
        ray.offsets.resize(std::size_t(2 * j + 1));
        const Pixel origin = m_EdgePixels[std::size_t(j + 1)];
        for (int k = 0; k <= 2 * j; ++k) {
            const Pixel p = m_EdgePixels[std::size_t(k + 1)];
            ray.offsets[std::size_t(k)] = {p.x - origin.x, p.y - origin.y};
        }
        // Mirror the outer half so the ray is symmetric about its centre.
        for (int k = 1; k <= j; ++k) {
            const Pixel p = ray.offsets[std::size_t(j + k)];
            // DrawLine floors the minor coordinate, so the two halves can differ by a pixel;
            // copying one half with its signs reversed removes that.
            ray.offsets[std::size_t(j - k)] = {-p.x, -p.y};
        }
        ray.outer.resize(std::size_t(j + 1));
        ray.inner.resize(std::size_t(j + 1));
        const double sa = std::fabs(s), ca = std::fabs(c);
        for (int k = 0; k <= j; ++k) {
            const Pixel p = ray.offsets[std::size_t(j + k)];
            const double ax = std::abs(p.x), ay = std::abs(p.y);
            // Lengths along the ray in mm. The inner one is the distance between the two pixels'
            // centres projected on the ray; the outer one adds a pixel on both axes and so spans
            // both pixels completely. At 0 degrees with 0.05 mm pixels, k = 3 gives 0.15 and 0.20.
            ray.outer[std::size_t(k)] = sa * m_dPy * (ay + 1) + ca * m_dPx * (ax + 1);
            ray.inner[std::size_t(k)] = sa * m_dPy * ay + ca * m_dPx * ax;
        }
    }
    return true;
}

// For each whole degree, lists the pixels of a disc of the band's radius that lie within 45
// degrees of that direction, farthest along the direction first. A degree without such pixels
// keeps an empty list.
bool PixelOffsetter::BuildSectors() {
    if (m_dBand < 2 * std::min(m_dPx, m_dPy))
        return Fail("outline band is narrower than two pixels");
    struct DiscEntry {
        int i, j;
        double angle;
    };
    std::vector<DiscEntry> disc;
    const int iMax = TruncClamp(m_dBand / m_dPx) + 1;
    const int jMax = TruncClamp(m_dBand / m_dPy) + 1;
    for (int j = -jMax; j <= jMax; ++j)
        for (int i = -iMax; i <= iMax; ++i) {
            if (i == 0 && j == 0)
                continue;
            // Measures to the far side of the pixel rather than its centre, so a pixel counts only
            // if it fits in the band completely. With 0.05 mm pixels and a band of 0.2, i = 3 on
            // the axis gives 0.20 and is taken; i = 4 gives 0.25 and is not.
            const double lx = i == 0 ? 0 : (std::abs(i) + 1) * m_dPx;
            const double ly = j == 0 ? 0 : (std::abs(j) + 1) * m_dPy;
            if (std::sqrt(lx * lx + ly * ly) > m_dBand + 0.00001)
                continue;
            double angle = std::atan2(j * m_dPy, i * m_dPx) * kExactRadToDeg;
            if (angle < 0)
                angle += 360;
            disc.push_back({i, j, angle});
        }
    std::stable_sort(disc.begin(), disc.end(),
                     [](const DiscEntry& a, const DiscEntry& b) { return a.angle < b.angle; });

    m_Sectors.assign(360, {});
    struct Candidate {
        SectorEntry entry;
        double offset; // angle relative to the sector's degree, -45 .. 45
    };
    std::vector<Candidate> candidates;
    for (int d = 0; d < 360; ++d) {
        candidates.clear();
        const double c = std::cos(d * kExactDegToRad), s = std::sin(d * kExactDegToRad);
        for (const DiscEntry& e : disc) {
            // std::remainder brings the difference into -180 to 180 across the wrap at 360: an
            // entry at 359 degrees seen from degree 1 is at -2, not 358. The small tolerance below
            // keeps entries at exactly 45 degrees.
            double offset = std::remainder(e.angle - d, 360.0);
            if (std::fabs(offset) > 45 + 0.00001)
                continue;
            const int ci = e.i >= 0 ? e.i + 1 : e.i - 1;
            const int cj = e.j >= 0 ? e.j + 1 : e.j - 1;
            double projection = m_dPx * c * ci + m_dPy * s * cj;
            if (std::fabs(projection) < 0.00001)
                projection = 0;
            candidates.push_back({{e.i, e.j, projection}, offset});
        }
        // Walk the sector from d - 45 to d + 45, then largest projection first.
        std::stable_sort(
            candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.offset < b.offset; });
        if (candidates.empty() ||
            candidates.back().offset - candidates.front().offset > 90 + 0.00002)
            continue;
        // The sort is stable, so pixels with equal projection stay in the angular order set by the
        // sort before it. Replacing either with an unstable sort could change the order of ties.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) {
                             return a.entry.projection > b.entry.projection;
                         });
        auto& sector = m_Sectors[std::size_t(d)];
        sector.reserve(candidates.size());
        for (const Candidate& cand : candidates)
            sector.push_back(cand.entry);
    }
    return true;
}

// Lists the pixel offsets within the border distance, nearest first and without (0, 0), for
// BorderDiscInModel. A distance of 0 or less leaves the list empty, and that test then passes
// everywhere.
void PixelOffsetter::BuildBorderDisc() {
    m_BorderDisc.clear();
    if (!(m_dBorderDist > 0))
        return;
    int a = std::max(0, TruncClamp(m_dBorderDist / m_dPx + 0.5));
    int b = std::max(0, TruncClamp(m_dBorderDist / m_dPy + 0.5));
    // Only the kMaxBorderDisc shortest offsets are kept. A box of at least that
    // many offsets, balanced in mm, bounds their length, so a wide disc is not
    // enumerated beyond that length.
    if ((2.0 * a + 1) * (2.0 * b + 1) - 1 > kMaxBorderDisc) {
        // The box starts at about 50 pixels to each side and grows by a quarter until it holds
        // enough offsets. All of them are no longer than the box's corner, so the shortest ones
        // wanted lie within that length, and a and b can be cut to it.
        double s = 50 * std::sqrt(m_dPx * m_dPy);
        double a0 = 0, b0 = 0;
        for (;;) {
            a0 = std::floor(s / m_dPx);
            b0 = std::floor(s / m_dPy);
            if ((2 * a0 + 1) * (2 * b0 + 1) - 1 >= kMaxBorderDisc)
                break;
            s *= 1.25;
        }
        const double bound = std::sqrt((a0 * m_dPx) * (a0 * m_dPx) + (b0 * m_dPy) * (b0 * m_dPy));
        a = std::min(a, TruncClamp(bound / m_dPx) + 1);
        b = std::min(b, TruncClamp(bound / m_dPy) + 1);
    }
    struct Entry {
        Pixel offset;
        double length;
    };
    std::vector<Entry> entries;
    for (int j = -b; j <= b; ++j)
        for (int i = -a; i <= a; ++i) {
            if (i == 0 && j == 0)
                continue;
            const double length = std::sqrt((i * m_dPx) * (i * m_dPx) + (j * m_dPy) * (j * m_dPy));
            if (length <= m_dBorderDist)
                entries.push_back({{i, j}, length});
        }
    // Equal lengths keep their row order, so which offsets survive the cut below does not depend
    // on the sort's implementation.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& x, const Entry& y) { return x.length < y.length; });
    const std::size_t kept = std::min<std::size_t>(entries.size(), kMaxBorderDisc);
    m_BorderDisc.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k)
        m_BorderDisc.push_back(entries[k].offset);
}

// Writes one pixel per step along the axis on which the line crosses more pixels, and returns the
// count. Start, direction and length are in mm, scaled by the pixel size per axis. `out` must hold
// m_nListCapacity pixels; longer lines are cut there. With 1 mm pixels, a line from (0, 0) towards
// (0.8, 0.6) of length 10 runs 9 columns with slope 0.75; at i = 3 the row is floor(2.25) = 2.
int PixelOffsetter::DrawLine(double x0, double y0, double ux, double uy, double length,
                             Pixel* out) const {
    const double sx = x0 / m_dPx, sy = y0 / m_dPy;
    const double ex = (x0 + ux * length) / m_dPx, ey = (y0 + uy * length) / m_dPy;
    const bool majorY = std::fabs(uy * m_dPx) >= std::fabs(ux * m_dPy);
    const double sMajor = majorY ? sy : sx, eMajor = majorY ? ey : ex;
    const double sMinor = majorY ? sx : sy, eMinor = majorY ? ex : ey;
    const long long first = FloorClamp(sMajor), last = FloorClamp(eMajor);
    const int dir = last >= first ? 1 : -1;
    // The slope is per pixel of the major axis and keeps its sign through dir * i below. A line of
    // no length would divide by zero and takes slope 0, giving one pixel.
    const double slope = eMajor != sMajor ? (eMinor - sMinor) / (eMajor - sMajor) : 0;
    const long long count =
        std::min<long long>(std::llabs(last - first) + 1, (long long)m_nListCapacity);
    for (long long i = 0; i < count; ++i) {
        const int major = int(first + dir * i);
        const int minor = int(FloorClamp(sMinor + slope * double(dir * i)));
        out[i] = majorY ? Pixel{minor, major} : Pixel{major, minor};
    }
    return int(count);
}

// Nearest whole degree of a direction, 0 to 359. The final remainder matters just below a full
// turn: 359.6 rounds to 360 and must become 0, as a table with 360 entries has no place for it.
int PixelOffsetter::DirectionIndex(double x, double y) {
    double a = std::atan2(y, x);
    if (a < 0)
        a += 2 * kExactPi;
    return int(std::floor(a * kExactRadToDeg + 0.5)) % 360;
}

// Gives the unit direction from the first point to the second and the normal a quarter turn from
// it: (1, 0) has the normal (0, 1). Returns false for points closer than 1e-7 or values that are
// not finite; ux, uy, nx and ny are then not written. The negated comparison also catches a NaN
// length.
bool PixelOffsetter::UnitVectors(double x0, double y0, double x1, double y1, double& ux, double& uy,
                                 double& nx, double& ny, double& length) {
    const double dx = x1 - x0, dy = y1 - y0;
    length = std::sqrt(dx * dx + dy * dy);
    if (!(length >= 1e-7) || !std::isfinite(length) || !std::isfinite(x0) || !std::isfinite(y0))
        return false;
    ux = dx / length;
    uy = dy / length;
    nx = -uy;
    ny = ux;
    return true;
}

// Turns a bitmap into one byte of 0 or 1 per pixel. Only whole groups of 8 are converted; the
// width check in CheckParameters ensures that an image leaves no remainder.
void PixelOffsetter::Unpack(const uint8_t* bits, uint8_t* image, std::size_t pixels) {
    const auto& table = ExpandTable();
    for (std::size_t b = 0; b < pixels / 8; ++b)
        std::memcpy(image + 8 * b, table[bits[b]].data(), 8);
}

// The reverse of Unpack, except that any non-zero byte counts as set, not just 1.
void PixelOffsetter::Pack(const uint8_t* image, uint8_t* bits, std::size_t pixels) {
    for (std::size_t b = 0; b < pixels / 8; ++b) {
        const uint8_t* p = image + 8 * b;
        // Byte k of the group at bit 8k whatever the machine's byte order.
        uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, p, 8);
        } else {
            for (int k = 0; k < 8; ++k)
                v |= uint64_t(p[k]) << (8 * k);
        }
        // Skips the bit folding for eight empty pixels.
        if (v == 0) {
            bits[b] = 0;
            continue;
        }
        // Fold every byte onto its lowest bit, then gather byte k's bit at bit 7 - k.
        v |= v >> 4;
        // The shifts also pull bits of the next byte into the upper part of each byte, but never
        // into its lowest bit, which the mask then isolates. A byte 0x80 reaches bit 3, then bit
        // 1, then bit 0.
        v |= v >> 2;
        v |= v >> 1;
        v &= 0x0101010101010101ull;
        // The product puts each pair of a pixel bit and a multiplier bit at a different position,
        // so nothing carries. Byte k's bit lands at 63 - k, and the shift brings it to 7 - k.
        bits[b] = uint8_t((v * 0x8040201008040201ull) >> 56);
    }
}

// Starts a layer after a successful Init. The merged bitmap is optional. If the object is not
// ready or a required bitmap is null, m_bSliceBegun stays 0. The bitmap pointers are kept, not
// copied, so the bitmaps must stay valid while the slice is worked on.
void PixelOffsetter::BeginSlice(uint8_t* model, uint8_t* receiving, uint8_t* merged) {
    m_bSliceBegun = 0;
    if (!m_bReady || !model || !receiving)
        return;
    const std::size_t bytes = m_nPixelCount / 8;
    if (merged)
        for (std::size_t i = 0; i < bytes; ++i)
            receiving[i] |= merged[i];
    // The merge above has to come first so that the other image shows both bitmaps; it changes the
    // caller's receiving bitmap in place.
    Unpack(model, m_pModelImage, m_nPixelCount);
    Unpack(receiving, m_pOtherImage, m_nPixelCount);
    std::memset(m_pMarkImage, 0, m_nPixelCount + kImageSlack);
    m_pModelBits = model;
    m_pReceivingBits = receiving;
    m_pMergedBits = merged;
    m_FirstEdge = {};
    m_PreviousEdge = {};
    m_bSliceBegun = 1;
}

// True if no pixel of the border disc around (x, y) is empty in the model image. Positions outside
// the image are skipped rather than counted as empty, and the pixel itself is not tested.
bool PixelOffsetter::BorderDiscInModel(int x, int y) const {
    for (const Pixel& o : m_BorderDisc) {
        const int cx = x + o.x, cy = y + o.y;
        if (Inside(cx, cy) && m_pModelImage[Index(cx, cy)] == 0)
            return false;
    }
    return true;
}

// Finds the size for a wall width; each range excludes its lower key and includes its upper one.
// With keys 1, 2, 4 and values 0.5, 0.8, 0, there are two pairs: width 1.5 gives 0.5, width 3
// gives 0.8, and widths up to 1 or above 4 give 0. Reading key k + 1 stays valid because the
// ending key is stored.
double PixelOffsetter::VacancyLookup(double width) const {
    if (m_nVacancyPairs <= 0 || width <= m_VacancyKeys[0])
        return 0;
    for (int k = 0; k < m_nVacancyPairs; ++k)
        if (width <= m_VacancyKeys[k + 1])
            return m_VacancyValues[k];
    return 0;
}
