#pragma once
// The three 1-bit bitmaps of one model layer over the layer frame:
//   model   the inside of the layer's contours;
//   support the pixels under the model's column (Z-buffer cell above the
//           layer index) that the model does not fill;
//   second  by slicing mode: 3 the interface band (the model's edges grown by
//           the interface width) where there is support, 2 all of the
//           support, 1 nothing.
// Bitmaps: rows of m_Width / 8 bytes (m_Width padded to 32 pixels), row 0
// first and lowest in y, leftmost pixel in the most significant bit, on the
// grid of the model's Z-buffer.
//
// Use: construct with the work buffer, Init, optionally set m_pOutlineCopy,
// RasterizeLayer, DiscardSupport + GetSupport (so the mode rule applies to the
// support), optionally AddOutlineSupport, read the bitmaps. Init may be called
// again for the next layer: the bitmaps are kept (when the frame is the same
// size) and cleared, and the rasters start again with the fill rule given, so
// a layer loop allocates no bitmap after its first layer.
//
// Thread rule: one thread at a time. The work buffer belongs to the owner
// (the slice manager) and must not be in use elsewhere during RasterizeLayer.
// Allocation failures throw std::bad_alloc; the set stays destructible.
#include "Raster.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CZBuffer;
class SliceSegments;

class LayerRasterSet {
public:
    // `work`: optional scratch of at least m_Width x m_Height bytes (one byte a
    // pixel) for the interface band; not owned; may be null (the band then
    // takes its own).
    explicit LayerRasterSet(uint8_t* work);
    ~LayerRasterSet();
    LayerRasterSet(const LayerRasterSet&) = delete;
    LayerRasterSet& operator=(const LayerRasterSet&) = delete;

    // Sets the frame (width rounded up to 32 pixels; sizes in mm), clears the
    // bitmaps and gives the set a zeroed support bitmap. interfaceWidth (mm) 0
    // switches the interface band off; extraDistance is not used (callers pass
    // 0); assemble joins a mesh cut's segments into contours before it is
    // filled. Throws std::bad_alloc for a frame whose bitmap does not fit.
    void Init(int32_t width, int32_t height, double pixelX, double pixelY, double originX,
              double originY, int32_t layerIndex, double interfaceWidth, double extraDistance,
              int32_t smart, int32_t initialSense, uint8_t assemble);

    // Fills the model, support and second bitmaps of the layer cut in `segs`
    // against the model's Z-buffer. mode: the slicing mode (1, 2, 3);
    // withInterface: lay the interface band in mode 3.
    void RasterizeLayer(SliceSegments& segs, CZBuffer& zbuf, int32_t mode, uint8_t withInterface);

    // The support bitmap; computed afresh under the mode rule (mode 3 without
    // the second bitmap's pixels, mode 2 empty) when the set has none.
    uint8_t* GetSupport(SliceSegments& segs, const CZBuffer& zbuf, int32_t mode);
    // Drops the cached support bitmap (its memory stays with the set), so that
    // the next GetSupport computes it.
    void DiscardSupport() {
        m_bHasSupport = false;
        m_pPendingSupport = nullptr;
    }
    // The support bitmap under the mode rule, settled from the one that
    // RasterizeLayer has just built: the same as DiscardSupport + GetSupport
    // against an unchanged Z-buffer, without reading the Z-buffer again.
    void SettleSupport(int32_t mode);

    // Writes the support rule for layer m_LayerIndex into the support bitmap.
    // False, nothing written, when the Z-buffer's grid differs from the set's.
    // With the Z-buffer's run summary the cost follows the runs that reach
    // above the layer.
    bool BuildSupport(const CZBuffer& zbuf);

    // The band within the interface width of the model bitmap's edges, into
    // the second bitmap. A Z-buffer on another grid gives no band.
    void AddInterfaceBand(SliceSegments& segs, CZBuffer& zbuf);

    // ORs into `out` the ring of support around the layer's contours grown by
    // d mm that neither the model nor the second bitmap holds (only where the
    // support bitmap has support, when it exists), and takes those pixels out
    // of the support bitmap. Leaves `segs` without segments and edges; its
    // contours stay.
    void AddOutlineSupport(double pixelX, double pixelY, double originX, double originY,
                           int32_t smart, SliceSegments& segs, uint8_t* out, float d);

    uint8_t* ModelBits() const { return m_pModelBits; }
    uint8_t* SecondBits() const { return m_pSecondBits; }
    // True when the second bitmap is known to hold no pixel.
    bool SecondIsClear() const;
    // Null after DiscardSupport until GetSupport. The bitmaps are the set's:
    // callers read them (the set clears only what it wrote).
    // In mode 3 without an interface band the rule runs when the support is
    // first asked for (many layers are only aged by their model bitmap).
    uint8_t* Support() {
        SettlePending();
        return m_bHasSupport ? m_pSupport.get() : nullptr;
    }
    int32_t Size() const { return m_Size; }
    int32_t Width() const { return m_Width; }
    int32_t Height() const { return m_Height; }
    // The model raster's fill rule: 0 once it fell back to even-odd for this layer.
    int32_t ModelSmart() const;
    // Takes on what `other` keeps of the height map's runs for the support
    // rule (both then keep it together): sets on one thread that walk nearby
    // layers over the same Z-buffer read its cells once.
    void ShareRunWords(const LayerRasterSet& other) { m_pRunWords = other.m_pRunWords; }
    // This set keeps the support rule's result of its last two layers (with
    // the model bits the rule read) for `next`, which takes it over instead
    // of running the rule when it comes to one of those layers over the same
    // Z-buffer's summary with the same model bits wherever the rule reads
    // them: a window's entering layer is the current layer of the next call.
    // Both sets on one thread.
    void CarrySupportTo(LayerRasterSet& next);

    // When set (by the owner, m_Size bytes), receives a copy of the second
    // bitmap after every RasterizeLayer. Not owned.
    uint8_t* m_pOutlineCopy = nullptr;

private:
    class CLayerRaster;

    // Joins the segments into contours when the layer has segments but no
    // contours yet.
    static void AssembleIfNeeded(SliceSegments& segs);
    // The support rule (BuildSupport); with the run summary it writes only
    // the stretches that reach above the layer and records them, the rest
    // being cleared.
    bool WriteSupport(const CZBuffer& zbuf);
    // The columns of a run the layer cuts through, kept for the layers from
    // low to high - 1 (its nearest cells at or below the layer and above).
    struct RunWord {
        uint32_t columns;
        uint16_t low;
        uint16_t high;
    };
    // Two such ranges a run: sets that share them walk two heights a layer
    // apart (the layer entering a window and the current one).
    struct RunWords {
        RunWord way[2];
    };
    struct RunWordCache {
        std::vector<RunWords> words; // per run of the summary's stretches
        uint64_t of = 0;             // the summary they belong to
    };
    // Where the support bitmap may hold pixels (byte stretches of rows).
    struct Span {
        uint32_t offset;
        uint32_t bytes;
    };
    // The rule's result for one layer: its spans, the support bits within
    // them, and the model bits it read (the spans and a word either side
    // within the row).
    struct CarriedLayer {
        bool valid = false;
        int32_t layer = 0;
        uint64_t of = 0; // the summary the rule ran against
        int32_t width = 0;
        int32_t height = 0;
        std::vector<Span> spans;
        std::vector<uint8_t> model;
        std::vector<uint8_t> support;
    };
    struct SupportCarry {
        CarriedLayer layers[2]; // by the layer index's parity
    };
    // The columns of runs first..end-1 of one row from the run summary; kept
    // is indexed by run like the summary.
    void SupportRuleRun(const uint16_t* cells, const uint16_t* runMin, const uint16_t* runMax,
                        RunWords* kept, int first, int end, uint16_t h, uint32_t* columns);
    // The model bytes the rule reads for a span: the span and a word on
    // either side within its row.
    void RuleReach(const Span& span, std::size_t& from, std::size_t& to) const;
    // The kept result of this layer into the (cleared) support bitmap when
    // it applies; false when the rule must run.
    bool TakeCarried(const CZBuffer& zbuf);
    void KeepCarried(const CZBuffer& zbuf);
    // Runs the support rule put off by RasterizeLayer, against the Z-buffer it
    // was given (which does not change while a layer is sliced).
    void SettlePending() {
        if (m_pPendingSupport) {
            const CZBuffer* zbuf = m_pPendingSupport;
            m_pPendingSupport = nullptr;
            WriteSupport(*zbuf);
        }
    }
    // Zeroes the support bitmap: only the stretches written since it was last
    // zero, when they are known.
    void ClearSupport(std::size_t bytes);
    bool SameGrid(const CZBuffer& zbuf) const;

    std::unique_ptr<CLayerRaster> m_pModelRaster;   // retries with even-odd
    std::unique_ptr<CLayerRaster> m_pSecondRaster;  // its bitmap is the second bitmap
    std::unique_ptr<CLayerRaster> m_pOutlineRaster; // the outline mask, made on first use
    std::unique_ptr<uint8_t[]> m_pSupport;
    bool m_bHasSupport = false;
    uint8_t* m_pModelBits = nullptr;
    uint8_t* m_pSecondBits = nullptr;
    uint8_t* m_pWork = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Size = 0; // bytes of each bitmap
    double m_PixelX = 0;
    double m_PixelY = 0;
    double m_OriginX = 0;
    double m_OriginY = 0;
    int32_t m_Smart = 0;
    int32_t m_InitialSense = 0;
    int32_t m_LayerIndex = 0; // its low 16 bits are compared with the cells
    double m_InterfaceWidth = 0;
    uint8_t m_Assemble = 0;
    std::vector<uint8_t> m_RowFlags;    // BuildSupport's columns of one run, a byte a pixel
    std::vector<uint8_t> m_RunCut;      // the runs of a stretch the layer cuts through
    std::vector<uint32_t> m_RowColumns; // and of one row, a bit a pixel
    // Where the support bitmap may hold pixels: byte stretches written by the
    // rule since it was last zero (nothing else in the set sets a pixel, and
    // callers only read the bitmaps); m_SupportSpansKnown false: anywhere.
    std::vector<Span> m_SupportSpans;
    std::shared_ptr<RunWordCache> m_pRunWords = std::make_shared<RunWordCache>();
    std::shared_ptr<SupportCarry> m_pKeepFor;  // this set keeps its rule's results here
    std::shared_ptr<SupportCarry> m_pTakeFrom; // and takes them over from here
    bool m_SupportSpansKnown = true;
    const CZBuffer* m_pPendingSupport = nullptr; // the rule not run yet (zero bitmap)
};
