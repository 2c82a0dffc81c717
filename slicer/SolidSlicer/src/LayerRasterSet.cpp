#include "LayerRasterSet.h"

#include "ContourAssembly.h"
#include "ContourList.h"
#include "SliceSegments.h"
#include "ZBuffer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Endpoint tolerances of the contour assembly (mm): the first step and the
// widest sweep.
constexpr double kAssemblyStep = 0.001;
constexpr double kAssemblyMax = 0.01;

// Edge records a cut keeps ready for its offset contours.
constexpr int kEdgeReserve = 1024;

// Bitmaps are combined a 32-pixel word at a time; memcpy keeps the loads free
// of alignment and aliasing assumptions.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
void StoreWord(uint8_t* p, uint32_t w) {
    std::memcpy(p, &w, 4);
}

template <typename Op>
void CombineWords(uint8_t* dst, const uint8_t* src, std::size_t bytes, Op op) {
    for (std::size_t i = 0; i + 4 <= bytes; i += 4)
        StoreWord(dst + i, op(LoadWord(dst + i), LoadWord(src + i)));
}

// A 32-pixel group of a row in pixel order: the group's first pixel in bit 31,
// as the bytes hold it (most significant bit leftmost).
uint32_t LoadPixels(const uint8_t* p) {
    uint32_t w = LoadWord(p);
    if constexpr (std::endian::native == std::endian::little)
        w = __builtin_bswap32(w);
    return w;
}
void StorePixels(uint8_t* p, uint32_t w) {
    if constexpr (std::endian::native == std::endian::little)
        w = __builtin_bswap32(w);
    StoreWord(p, w);
}

// One byte a pixel, 1 where the column of material reaches above layer h; a
// plain loop the compiler turns into wide compares.
void ColumnFlags(const uint16_t* cells, int count, uint16_t h, uint8_t* flags) {
    for (int i = 0; i < count; ++i)
        flags[i] = cells[i] > h;
}

// 32 such flags as a word in pixel order (the first in bit 31): each group of
// eight 0/1 bytes gathers into one byte by a multiply, the first flag landing
// in the top bit.
uint32_t PackFlags(const uint8_t* flags) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
        uint64_t x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&x, flags + 8 * k, 8); // the first flag in the low byte
        } else {
            for (int j = 0; j < 8; ++j)
                x |= uint64_t(flags[8 * k + j]) << (8 * j);
        }
        w = w << 8 | uint32_t((x * 0x8040201008040201ull) >> 56);
    }
    return w;
}

} // namespace

// A raster whose bitmap and work arrays outlive one layer: starting it again
// clears the bitmap and restores the fill rule instead of allocating anew.
// The bitmap is cleared where it was written since it was last zero (the
// spans the fill drew), so that the clearing follows the layer's content.
class LayerRasterSet::CLayerRaster : public CRaster {
public:
    void Start(int width, int height, double pixelX, double pixelY, double originX, double originY,
               int smart, int initialSense) {
        const int rounded = (std::max(width, 0) + 31) & ~31;
        const int rows = std::max(height, 0);
        if (m_pBits && rounded == m_nWidth && rows == m_nHeight) {
            SetFrame(width, height, pixelX, pixelY, originX, originY, smart, initialSense);
            Clear();
        } else {
            Init(width, height, pixelX, pixelY, originX, originY, smart, initialSense);
            MarkClear();
        }
        m_bFilled = 0;
        if (!m_pBits && RowBytes() * std::size_t(m_nHeight) > 0)
            throw std::bad_alloc();
    }

    void FillSpan(int row, int first, int last, int openEdge, int closeEdge) override {
        CRaster::FillSpan(row, first, last, openEdge, closeEdge);
        last = std::min(last, m_nWidth - 1);
        first = std::max(first, 0);
        if (last < first || row < 0 || row >= m_nHeight || !m_bKnown)
            return;
        const std::size_t from = std::size_t(row) * RowBytes() + std::size_t(first >> 3);
        const std::size_t to = std::size_t(row) * RowBytes() + std::size_t(last >> 3) + 1;
        if (!m_Written.empty() && m_Written.back().from <= from && from <= m_Written.back().to)
            m_Written.back().to = std::max(m_Written.back().to, to);
        else
            m_Written.push_back({from, to});
    }

    // The set wrote the bitmap itself: anywhere, or nothing (it is zero).
    void MarkWritten() { m_bKnown = false; }
    void MarkClear() {
        m_Written.clear();
        m_bKnown = true;
    }
    bool IsClear() const { return m_bKnown && m_Written.empty(); }
    void Clear() {
        if (m_bKnown) {
            for (const Range& range : m_Written)
                std::memset(m_pBits + range.from, 0, range.to - range.from);
        } else if (m_pBits) {
            std::memset(m_pBits, 0, RowBytes() * std::size_t(m_nHeight));
        }
        MarkClear();
    }

private:
    struct Range {
        std::size_t from, to;
    };
    std::vector<Range> m_Written;
    bool m_bKnown = true;
};

LayerRasterSet::LayerRasterSet(uint8_t* work)
    : m_pModelRaster(std::make_unique<CLayerRaster>()),
      m_pSecondRaster(std::make_unique<CLayerRaster>()), m_pWork(work) {}

LayerRasterSet::~LayerRasterSet() = default;

bool LayerRasterSet::SecondIsClear() const {
    return m_pSecondRaster->IsClear();
}

int32_t LayerRasterSet::ModelSmart() const {
    return m_pModelRaster->Smart();
}

void LayerRasterSet::Init(int32_t width, int32_t height, double pixelX, double pixelY,
                          double originX, double originY, int32_t layerIndex, double interfaceWidth,
                          double /*extraDistance*/, int32_t smart, int32_t initialSense,
                          uint8_t assemble) {
    const int64_t paddedWidth = (int64_t(std::max(width, 0)) + 31) & ~int64_t(31);
    const int64_t rows = std::max(height, 0);
    const int64_t size = paddedWidth * rows / 8;
    // The bitmap sizes are 32-bit counts of bytes: a larger frame cannot be held.
    if (paddedWidth > INT32_MAX || size > INT32_MAX)
        throw std::bad_alloc();

    // A failed Init leaves an empty set, never one whose sizes outrun its bitmaps.
    const int32_t oldSize = m_Size;
    m_Size = m_Width = m_Height = 0;
    m_pModelBits = m_pSecondBits = nullptr;
    m_bHasSupport = false;
    m_pPendingSupport = nullptr; // never run: the bitmap holds nothing of it
    if (!m_pSupport || size != oldSize) {
        m_pSupport = std::make_unique<uint8_t[]>(std::size_t(size)); // zeroed
        m_SupportSpans.clear();
        m_SupportSpansKnown = true;
    } else {
        ClearSupport(std::size_t(size)); // same size, so non-null
    }

    m_pModelRaster->Start(width, height, pixelX, pixelY, originX, originY, smart, initialSense);
    m_pModelRaster->SetRetryAllowed(true);
    m_pSecondRaster->Start(width, height, pixelX, pixelY, originX, originY, smart, initialSense);

    m_Width = int32_t(paddedWidth);
    m_Height = int32_t(rows);
    m_Size = int32_t(size);
    m_PixelX = pixelX;
    m_PixelY = pixelY;
    m_OriginX = originX;
    m_OriginY = originY;
    m_LayerIndex = layerIndex;
    m_InterfaceWidth = interfaceWidth;
    m_Smart = smart;
    m_InitialSense = initialSense;
    m_Assemble = assemble;
    m_pModelBits = m_pModelRaster->Bits();
    m_pSecondBits = m_pSecondRaster->Bits();
    m_bHasSupport = true;
}

void LayerRasterSet::AssembleIfNeeded(SliceSegments& segs) {
    if (segs.m_pContours->HasArray() || !segs.Segments() || segs.SegmentCount() <= 0)
        return;
    int32_t flags = 0; // open chains are still written; nothing here depends on them
    AssembleContours(segs.Segments(), segs.SegmentCount(), *segs.m_pContours, kAssemblyStep,
                     kAssemblyMax, flags);
    SliceSegments::SetOrientationFlags(segs.m_pContours.get());
}

bool LayerRasterSet::SameGrid(const CZBuffer& zbuf) const {
    return zbuf.m_Width == m_Width && zbuf.m_Height == m_Height;
}

void LayerRasterSet::RasterizeLayer(SliceSegments& segs, CZBuffer& zbuf, int32_t mode,
                                    uint8_t withInterface) {
    if (m_Assemble)
        AssembleIfNeeded(segs);
    // A layer read as contours (SLC), or one whose segments were released
    // after an earlier fill, is filled from its contours.
    if (!segs.Segments())
        segs.SegmentsFromContours(*segs.m_pContours);
    m_pModelRaster->Rasterize(segs.Segments(), segs.SegmentCount());
    if (m_Assemble)
        segs.ReleaseSegments();

    const std::size_t bytes = std::size_t(m_Size);
    m_pPendingSupport = nullptr;
    if (!m_bHasSupport) {
        ClearSupport(std::size_t(m_Size));
        m_bHasSupport = true;
    }
    if (withInterface && mode == 3 && m_InterfaceWidth != 0) {
        AddInterfaceBand(segs, zbuf);
        WriteSupport(zbuf);
    } else {
        if (bytes && !m_pSecondRaster->IsClear())
            m_pSecondRaster->Clear();
        // With an empty second bitmap, mode 3 reads the support only where a
        // caller asks for it: the rule waits until then.
        if (mode == 3 && SameGrid(zbuf) && zbuf.m_pUpper && zbuf.UpperStretches()) {
            ClearSupport(bytes);
            m_pPendingSupport = &zbuf;
        } else if (mode != 1) {
            WriteSupport(zbuf);
        }
    }
    if (m_pOutlineCopy && bytes)
        std::memcpy(m_pOutlineCopy, m_pSecondBits, bytes);

    if (mode == 3) {
        // An empty second bitmap stays empty.
        if (!m_pSecondRaster->IsClear())
            CombineWords(m_pSecondBits, m_pSupport.get(), bytes,
                         [](uint32_t second, uint32_t support) { return second & support; });
    } else if (mode == 2) {
        if (bytes) {
            std::memcpy(m_pSecondBits, m_pSupport.get(), bytes);
            m_pSecondRaster->MarkWritten();
            ClearSupport(std::size_t(m_Size));
        }
    }
}

uint8_t* LayerRasterSet::GetSupport(SliceSegments& /*segs*/, const CZBuffer& zbuf, int32_t mode) {
    SettlePending();
    if (m_bHasSupport)
        return m_pSupport.get();
    // Modes 1 and 2 keep no support: nothing to build, the rule clears it.
    if (mode != 1 && mode != 2) {
        ClearSupport(std::size_t(m_Size)); // a grid mismatch builds none
        WriteSupport(zbuf);
    }
    SettleSupport(mode);
    return m_pSupport.get();
}

bool LayerRasterSet::BuildSupport(const CZBuffer& zbuf) {
    m_pPendingSupport = nullptr;
    // The caller may have written anywhere in the bitmap.
    if (SameGrid(zbuf) && zbuf.m_pUpper)
        m_SupportSpansKnown = false;
    return WriteSupport(zbuf);
}

void LayerRasterSet::ClearSupport(std::size_t bytes) {
    if (m_SupportSpansKnown) {
        for (const Span& span : m_SupportSpans)
            std::memset(m_pSupport.get() + span.offset, 0, span.bytes);
    } else if (bytes) {
        std::memset(m_pSupport.get(), 0, bytes);
    }
    m_SupportSpans.clear();
    m_SupportSpansKnown = true;
}

namespace {

// 1 for each run the layer cuts through (its lowest cell at or below the
// layer, its highest above); a plain loop the compiler widens.
void CutRuns(const uint16_t* runMin, const uint16_t* runMax, int count, uint16_t h, uint8_t* cut) {
    for (int i = 0; i < count; ++i)
        cut[i] = uint8_t((runMin[i] <= h) & (h < runMax[i]));
}

} // namespace

void LayerRasterSet::SupportRuleRun(const uint16_t* cells, const uint16_t* runMin,
                                    const uint16_t* runMax, RunWords* kept, int first, int end,
                                    uint16_t h, uint32_t* columns) {
    // Most runs lie wholly above or below the layer: the summary settles
    // them without reading their cells. A run the layer cuts through keeps
    // its columns for every layer between its nearest cells below and above,
    // so that a walk through the layers reads its cells (far apart in a large
    // height map) once per height it holds, not once per layer.
    for (int w = first; w < end; ++w)
        columns[w] = runMin[w] > h ? ~0u : 0u;
    const int count = end - first;
    if (m_RunCut.size() < std::size_t(count) + 8)
        m_RunCut.resize(std::size_t(count) + 8);
    uint8_t* cut = m_RunCut.data();
    CutRuns(runMin + first, runMax + first, count, h, cut);
    std::memset(cut + count, 0, 8);
    // Eight runs at a look: the runs the layer cuts through are few.
    for (int i = 0; i < count; i += 8) {
        uint64_t any;
        std::memcpy(&any, cut + i, 8);
        for (int j = i; any && j < i + 8 && j < count; ++j) {
            if (!cut[j])
                continue;
            const int w = first + j;
            RunWord* way = kept[w].way;
            if (way[0].low <= h && h < way[0].high) {
                columns[w] = way[0].columns;
                continue;
            }
            if (way[1].low <= h && h < way[1].high) {
                columns[w] = way[1].columns;
                continue;
            }
            const uint16_t* run = cells + 32 * std::size_t(w);
            ColumnFlags(run, 32, h, m_RowFlags.data());
            columns[w] = PackFlags(m_RowFlags.data());
            uint16_t low = 0, high = UINT16_MAX;
            for (int k = 0; k < 32; ++k) {
                if (run[k] <= h)
                    low = std::max(low, run[k]);
                else
                    high = std::min(high, run[k]);
            }
            // The range lower down gives way (a walk goes up).
            way[way[0].high <= way[1].high ? 0 : 1] = {columns[w], low, high};
        }
    }
}

namespace {

// The rule for one word of a row from the model words before, at and after
// it and the columns around it: a pixel with a column above the layer and
// no model, unless it sits beside the model with open space on its other
// side (no one-pixel column of support between the model and open space).
inline uint32_t SupportRuleWord(uint32_t prevM, uint32_t curM, uint32_t nextM, uint32_t prevC,
                                uint32_t curC, uint32_t nextC) {
    // Bit 31 is the leftmost pixel: the left neighbour sits one bit up.
    const uint32_t leftM = curM >> 1 | prevM << 31;
    const uint32_t rightM = curM << 1 | nextM >> 31;
    const uint32_t leftC = curC >> 1 | prevC << 31;
    const uint32_t rightC = curC << 1 | nextC >> 31;
    return curC & ~curM & ~(leftM & ~rightC) & ~(rightM & ~leftC);
}

// The rule over words first..end-1 of one row; columns[first - 1] and
// columns[end] must hold the neighbours. Past the row's ends there is no
// model. Each word is worked out on its own, so that the compiler can widen
// the loop.
__attribute__((target_clones("avx2", "default"))) void SupportRuleWords(const uint8_t* model,
                                                                        const uint32_t* columns,
                                                                        int first, int end,
                                                                        int words, uint8_t* out) {
    const auto modelAt = [&](int w) {
        return w >= 0 && w < words ? LoadPixels(model + 4 * w) : 0u;
    };
    const auto edge = [&](int w) {
        StorePixels(out + 4 * w, SupportRuleWord(modelAt(w - 1), modelAt(w), modelAt(w + 1),
                                                 columns[w - 1], columns[w], columns[w + 1]));
    };
    if (first < end && first == 0)
        edge(first++);
    if (first < end && end == words)
        edge(--end);
    for (int w = first; w < end; ++w)
        StorePixels(out + 4 * w,
                    SupportRuleWord(LoadPixels(model + 4 * (w - 1)), LoadPixels(model + 4 * w),
                                    LoadPixels(model + 4 * (w + 1)), columns[w - 1], columns[w],
                                    columns[w + 1]));
}

} // namespace

bool LayerRasterSet::WriteSupport(const CZBuffer& zbuf) {
    if (!SameGrid(zbuf) || !zbuf.m_pUpper)
        return false;
    const uint16_t h = uint16_t(m_LayerIndex);
    const int words = m_Width / 32;
    const std::size_t rowBytes = std::size_t(m_Width) / 8;
    const uint16_t* runMin = zbuf.UpperRunMin();
    const uint16_t* runMax = zbuf.UpperRunMax();
    const CZBuffer::RunStretch* stretches = zbuf.UpperStretches();
    const uint32_t* rowStretches = zbuf.UpperRowStretches();
    // Kept from layer to layer: the columns of one row as words in pixel
    // order, with one word of open column on either side, and one run's flags.
    m_RowColumns.assign(std::size_t(words) + 2, ~0u);
    m_RowFlags.resize(32);
    uint32_t* columns = m_RowColumns.data() + 1;
    if (!runMin || !stretches) {
        for (int row = 0; row < m_Height; ++row) {
            const uint16_t* cells = zbuf.m_pUpper.get() + std::size_t(row) * std::size_t(m_Width);
            for (int w = 0; w < words; ++w) {
                ColumnFlags(cells + 32 * std::size_t(w), 32, h, m_RowFlags.data());
                columns[w] = PackFlags(m_RowFlags.data());
            }
            SupportRuleWords(m_pModelBits + std::size_t(row) * rowBytes, columns, 0, words, words,
                             m_pSupport.get() + std::size_t(row) * rowBytes);
        }
        m_SupportSpans.clear();
        m_SupportSpansKnown = false;
        return true;
    }
    // Only the stretches of runs that reach above the layer can hold support;
    // the rest of the bitmap is (made) zero. A run outside every stretch has
    // no column, so a stretch's neighbours are open space, except past the
    // row's ends, where the frame counts as column.
    const bool clear = m_SupportSpansKnown && m_SupportSpans.empty();
    if (!clear)
        ClearSupport(std::size_t(m_Size));
    if (TakeCarried(zbuf))
        return true;
    RunWordCache& cache = *m_pRunWords;
    if (cache.of != zbuf.UpperSummaryId()) {
        // Nothing kept yet: a run's ranges hold no layer.
        cache.words.assign(zbuf.UpperStretchRuns(), RunWords{{{0, 1, 0}, {0, 1, 0}}});
        cache.of = zbuf.UpperSummaryId();
    }
    for (int row = 0; row < m_Height; ++row) {
        const std::size_t first = std::size_t(row) * std::size_t(words);
        const uint16_t* cells = zbuf.m_pUpper.get() + first * 32;
        const uint8_t* model = m_pModelBits + std::size_t(row) * rowBytes;
        uint8_t* out = m_pSupport.get() + std::size_t(row) * rowBytes;
        for (uint32_t i = rowStretches[row]; i < rowStretches[row + 1]; ++i) {
            const CZBuffer::RunStretch& s = stretches[i];
            if (s.top <= h)
                continue;
            const int a = int(s.first), b = int(s.end);
            columns[a - 1] = a > 0 ? 0u : ~0u;
            columns[b] = b < words ? 0u : ~0u;
            SupportRuleRun(cells, runMin + first, runMax + first,
                           cache.words.data() + s.at - s.first, a, b, h, columns);
            SupportRuleWords(model, columns, a, b, words, out);
            m_SupportSpans.push_back({uint32_t(std::size_t(row) * rowBytes + 4 * std::size_t(a)),
                                      uint32_t(4 * (b - a))});
        }
    }
    KeepCarried(zbuf);
    return true;
}

void LayerRasterSet::CarrySupportTo(LayerRasterSet& next) {
    if (!m_pKeepFor)
        m_pKeepFor = std::make_shared<SupportCarry>();
    next.m_pTakeFrom = m_pKeepFor;
}

void LayerRasterSet::RuleReach(const Span& span, std::size_t& from, std::size_t& to) const {
    // A word's rule reads the nearest pixel of the model words beside it.
    const std::size_t rowBytes = std::size_t(m_Width) / 8;
    const std::size_t rowStart = span.offset / rowBytes * rowBytes;
    from = std::max<std::size_t>(span.offset, rowStart + 4) - 4;
    to = std::min<std::size_t>(span.offset + span.bytes + 4, rowStart + rowBytes);
}

bool LayerRasterSet::TakeCarried(const CZBuffer& zbuf) {
    if (!m_pTakeFrom)
        return false;
    const CarriedLayer& kept = m_pTakeFrom->layers[m_LayerIndex & 1];
    if (!kept.valid || kept.layer != m_LayerIndex || kept.of != zbuf.UpperSummaryId() ||
        kept.width != m_Width || kept.height != m_Height)
        return false;
    std::size_t at = 0;
    for (const Span& span : kept.spans) {
        std::size_t from = 0, to = 0;
        RuleReach(span, from, to);
        if (std::memcmp(m_pModelBits + from, kept.model.data() + at, to - from) != 0)
            return false;
        at += to - from;
    }
    at = 0;
    for (const Span& span : kept.spans) {
        std::memcpy(m_pSupport.get() + span.offset, kept.support.data() + at, span.bytes);
        at += span.bytes;
    }
    m_SupportSpans = kept.spans;
    return true;
}

void LayerRasterSet::KeepCarried(const CZBuffer& zbuf) {
    if (!m_pKeepFor)
        return;
    CarriedLayer& kept = m_pKeepFor->layers[m_LayerIndex & 1];
    kept.valid = false;
    std::size_t modelBytes = 0, supportBytes = 0;
    for (const Span& span : m_SupportSpans) {
        std::size_t from = 0, to = 0;
        RuleReach(span, from, to);
        modelBytes += to - from;
        supportBytes += span.bytes;
    }
    kept.model.resize(modelBytes);
    kept.support.resize(supportBytes);
    std::size_t atModel = 0, atSupport = 0;
    for (const Span& span : m_SupportSpans) {
        std::size_t from = 0, to = 0;
        RuleReach(span, from, to);
        std::memcpy(kept.model.data() + atModel, m_pModelBits + from, to - from);
        std::memcpy(kept.support.data() + atSupport, m_pSupport.get() + span.offset, span.bytes);
        atModel += to - from;
        atSupport += span.bytes;
    }
    kept.spans = m_SupportSpans;
    kept.layer = m_LayerIndex;
    kept.of = zbuf.UpperSummaryId();
    kept.width = m_Width;
    kept.height = m_Height;
    kept.valid = true;
}

void LayerRasterSet::SettleSupport(int32_t mode) {
    SettlePending();
    const std::size_t bytes = std::size_t(m_Size);
    m_bHasSupport = true;
    const auto andNot = [](uint32_t support, uint32_t second) { return support & ~second; };
    if (mode == 3 && m_pSecondRaster->IsClear()) {
        // Nothing to take out.
    } else if (mode == 3 && m_SupportSpansKnown) {
        // Support lies only within what the rule wrote.
        for (const Span& span : m_SupportSpans)
            CombineWords(m_pSupport.get() + span.offset, m_pSecondBits + span.offset, span.bytes,
                         andNot);
    } else if (mode == 3) {
        CombineWords(m_pSupport.get(), m_pSecondBits, bytes, andNot);
    } else if (mode == 1 || mode == 2) {
        ClearSupport(std::size_t(m_Size));
    }
}

void LayerRasterSet::AddInterfaceBand(SliceSegments& segs, CZBuffer& zbuf) {
    const std::size_t bytes = std::size_t(m_Size);
    if (bytes && SameGrid(zbuf)) {
        // The band's own failure is a lack of memory: report it as one rather
        // than go on with a layer that silently lost its interface.
        m_pSecondRaster->MarkWritten();
        if (!zbuf.EdgeBand(m_InterfaceWidth, m_InterfaceWidth, m_pModelBits, m_pSecondBits,
                           m_pWork))
            throw std::bad_alloc();
    } else if (bytes) {
        // A Z-buffer on another grid cannot be laid over these bitmaps.
        m_pSecondRaster->Clear();
    }
    segs.ResetOffsetContours();
    segs.ReserveEdges(kEdgeReserve);
}

void LayerRasterSet::AddOutlineSupport(double pixelX, double pixelY, double originX, double originY,
                                       int32_t smart, SliceSegments& segs, uint8_t* out, float d) {
    if (!m_pOutlineRaster)
        m_pOutlineRaster = std::make_unique<CLayerRaster>();
    m_pOutlineRaster->Start(m_Width, m_Height, pixelX, pixelY, originX, originY, smart, 0);

    // A cut filled without assembly has segments but no contours; the outline
    // needs its contours, and once the segments are released below the layer
    // can only be filled again from them.
    AssembleIfNeeded(segs);
    segs.ResetOffsetContours();
    ContourList grown;
    grown.CopyFrom(*segs.m_pContours);
    SliceSegments::SimplifyContours(&grown, d);
    SliceSegments::DropClosingContours(&grown, d);
    SliceSegments::OffsetContours(&grown, segs.m_pOffsetContours.get(), d);
    segs.EdgesFromContours(*segs.m_pOffsetContours);
    m_pOutlineRaster->Rasterize(segs.Edges(), segs.EdgeCount());
    segs.ResetOffsetContours();
    segs.ReserveEdges(0);
    segs.ReserveSegments(0);

    uint8_t* mask = m_pOutlineRaster->Bits();
    const std::size_t bytes = std::size_t(m_Size);
    uint8_t* support = Support();
    for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t m =
            LoadWord(mask + i) & ~(LoadWord(m_pModelBits + i) | LoadWord(m_pSecondBits + i));
        if (support) {
            const uint32_t s = LoadWord(support + i);
            m &= s;
            StoreWord(support + i, s & ~m);
        }
        if (out)
            StoreWord(out + i, LoadWord(out + i) | m);
    }
}
