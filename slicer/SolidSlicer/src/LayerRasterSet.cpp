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
class LayerRasterSet::CLayerRaster : public CRaster {
public:
    void Start(int width, int height, double pixelX, double pixelY, double originX, double originY,
               int smart, int initialSense) {
        const int rounded = (std::max(width, 0) + 31) & ~31;
        const int rows = std::max(height, 0);
        if (m_pBits && rounded == m_nWidth && rows == m_nHeight) {
            SetFrame(width, height, pixelX, pixelY, originX, originY, smart, initialSense);
            std::memset(m_pBits, 0, RowBytes() * std::size_t(m_nHeight));
        } else {
            Init(width, height, pixelX, pixelY, originX, originY, smart, initialSense);
        }
        m_bFilled = 0;
        if (!m_pBits && RowBytes() * std::size_t(m_nHeight) > 0)
            throw std::bad_alloc();
    }
};

LayerRasterSet::LayerRasterSet(uint8_t* work)
    : m_pModelRaster(std::make_unique<CLayerRaster>()),
      m_pSecondRaster(std::make_unique<CLayerRaster>()), m_pWork(work) {}

LayerRasterSet::~LayerRasterSet() = default;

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
    if (!m_pSupport || size != oldSize)
        m_pSupport = std::make_unique<uint8_t[]>(std::size_t(size)); // zeroed
    else
        std::memset(m_pSupport.get(), 0, std::size_t(size)); // same size, so non-null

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
    if (!m_bHasSupport) {
        if (bytes)
            std::memset(m_pSupport.get(), 0, bytes);
        m_bHasSupport = true;
    }
    if (withInterface && mode == 3 && m_InterfaceWidth != 0) {
        AddInterfaceBand(segs, zbuf);
        BuildSupport(zbuf);
    } else {
        if (bytes)
            std::memset(m_pSecondBits, 0, bytes);
        if (mode != 1)
            BuildSupport(zbuf);
    }
    if (m_pOutlineCopy && bytes)
        std::memcpy(m_pOutlineCopy, m_pSecondBits, bytes);

    if (mode == 3) {
        CombineWords(m_pSecondBits, m_pSupport.get(), bytes,
                     [](uint32_t second, uint32_t support) { return second & support; });
    } else if (mode == 2) {
        if (bytes) {
            std::memcpy(m_pSecondBits, m_pSupport.get(), bytes);
            std::memset(m_pSupport.get(), 0, bytes);
        }
    }
}

uint8_t* LayerRasterSet::GetSupport(SliceSegments& /*segs*/, const CZBuffer& zbuf, int32_t mode) {
    if (m_bHasSupport)
        return m_pSupport.get();
    // Modes 1 and 2 keep no support: nothing to build, the rule clears it.
    if (mode != 1 && mode != 2) {
        if (m_Size)
            std::memset(m_pSupport.get(), 0, std::size_t(m_Size)); // a grid mismatch builds none
        BuildSupport(zbuf);
    }
    SettleSupport(mode);
    return m_pSupport.get();
}

bool LayerRasterSet::BuildSupport(const CZBuffer& zbuf) {
    if (!SameGrid(zbuf) || !zbuf.m_pUpper)
        return false;
    const uint16_t h = uint16_t(m_LayerIndex);
    const int words = m_Width / 32;
    const std::size_t rowBytes = std::size_t(m_Width) / 8;
    const uint16_t* runMin = zbuf.UpperRunMin();
    const uint16_t* runMax = zbuf.UpperRunMax();
    // Kept from layer to layer: the columns of one row as words in pixel
    // order, with one word of open column on either side, and one run's flags.
    m_RowColumns.assign(std::size_t(words) + 2, ~0u);
    m_RowFlags.resize(32);
    uint32_t* columns = m_RowColumns.data() + 1;
    for (int row = 0; row < m_Height; ++row) {
        const std::size_t first = std::size_t(row) * std::size_t(words);
        const uint16_t* cells = zbuf.m_pUpper.get() + first * 32;
        if (runMin) {
            // Most runs lie wholly above or below the layer: the summary
            // settles them without reading their cells.
            for (int w = 0; w < words; ++w)
                columns[w] = runMin[first + w] > h ? ~0u : 0u;
            for (int w = 0; w < words; ++w) {
                if (runMin[first + w] <= h && runMax[first + w] > h) {
                    ColumnFlags(cells + 32 * std::size_t(w), 32, h, m_RowFlags.data());
                    columns[w] = PackFlags(m_RowFlags.data());
                }
            }
        } else {
            for (int w = 0; w < words; ++w) {
                ColumnFlags(cells + 32 * std::size_t(w), 32, h, m_RowFlags.data());
                columns[w] = PackFlags(m_RowFlags.data());
            }
        }
        const uint8_t* model = m_pModelBits + std::size_t(row) * rowBytes;
        uint8_t* out = m_pSupport.get() + std::size_t(row) * rowBytes;
        // Outside the row: no model and a column, so the first and the last
        // pixel pass both neighbour tests.
        uint32_t prevM = 0;
        uint32_t curM = words > 0 ? LoadPixels(model) : 0u;
        for (int w = 0; w < words; ++w) {
            const uint32_t nextM = w + 1 < words ? LoadPixels(model + 4 * (w + 1)) : 0u;
            const uint32_t prevC = columns[w - 1], curC = columns[w], nextC = columns[w + 1];
            // Bit 31 is the leftmost pixel: the left neighbour sits one bit up.
            const uint32_t leftM = curM >> 1 | prevM << 31;
            const uint32_t rightM = curM << 1 | nextM >> 31;
            const uint32_t leftC = curC >> 1 | prevC << 31;
            const uint32_t rightC = curC << 1 | nextC >> 31;
            // A pixel beside the model whose other neighbour has no column above
            // the layer is left out: no one-pixel column of support between the
            // model and open space.
            StorePixels(out + 4 * w, curC & ~curM & ~(leftM & ~rightC) & ~(rightM & ~leftC));
            prevM = curM;
            curM = nextM;
        }
    }
    return true;
}

void LayerRasterSet::SettleSupport(int32_t mode) {
    const std::size_t bytes = std::size_t(m_Size);
    m_bHasSupport = true;
    if (mode == 3)
        CombineWords(m_pSupport.get(), m_pSecondBits, bytes,
                     [](uint32_t support, uint32_t second) { return support & ~second; });
    else if ((mode == 1 || mode == 2) && bytes)
        std::memset(m_pSupport.get(), 0, bytes);
}

void LayerRasterSet::AddInterfaceBand(SliceSegments& segs, CZBuffer& zbuf) {
    const std::size_t bytes = std::size_t(m_Size);
    if (bytes && SameGrid(zbuf)) {
        // The band's own failure is a lack of memory: report it as one rather
        // than go on with a layer that silently lost its interface.
        if (!zbuf.EdgeBand(m_InterfaceWidth, m_InterfaceWidth, m_pModelBits, m_pSecondBits,
                           m_pWork))
            throw std::bad_alloc();
    } else if (bytes) {
        // A Z-buffer on another grid cannot be laid over these bitmaps.
        std::memset(m_pSecondBits, 0, bytes);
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
