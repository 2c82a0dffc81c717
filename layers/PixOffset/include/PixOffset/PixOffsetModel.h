#pragma once
// Digital offset of layer bitmaps by look-up tables.
#include "PixOffset/PixOffJob.h"
#include "PixOffset/PixOffsetExport.h"

#include <memory>
#include <string>

namespace PixOffset {

class COffsetWork;

// Trims every run of set pixels along the rows and along the columns of a layer
// bitmap at both ends, by the table of the end's kind (matte where it borders a
// second bitmap, glossy elsewhere), with the refinements the job's option bits
// ask for. One model per sliced model; the job may be swapped before every call.
//
// Bitmaps: 1 bit a pixel, rows of dim_x / 8 bytes, row 0 first, leftmost pixel
// in the most significant bit; every bitmap passed holds dim_y such rows.
// Thread rule: one thread at a time.
class PIXOFFSET_API PixOffsetModel {
public:
    explicit PixOffsetModel(const PixOffJob& job);
    ~PixOffsetModel();
    PixOffsetModel(const PixOffsetModel&) = delete;
    PixOffsetModel& operator=(const PixOffsetModel&) = delete;

    // False, with the model unchanged, for a job that fails CheckJob. A job of
    // the same size and option bits 0..2 keeps the working storage; any other
    // releases it, to be rebuilt for the new size by the next ProcessSlice.
    bool SetJob_(const PixOffJob& job);

    // Offsets `src`, with `other` (the second material; null counts as empty)
    // deciding the matte ends:
    //   dst == src : src becomes the offset bitmap;
    //   dst other  : dst becomes the offset bitmap, src keeps its content;
    //   dst null   : src becomes the removed pixels, and `support` is ignored.
    // With `support`, it becomes (removed pixels) OR other; `support` may be
    // `other` itself. The first and last row and the first and last pixel of
    // every row of src are never offset: they stay in src (in the null-dst case
    // they join the removed pixels) and, with a separate dst, are copied into dst.
    // False for an invalid job, a null src, or working storage that cannot be
    // allocated; the bitmaps are then unchanged.
    bool ProcessSlice(unsigned char* src, const unsigned char* other, unsigned char* dst,
                      unsigned char* support);

    // Converts an offset curve in millimetres (n points of extent and offset,
    // ascending in offset) into a pixel table: out[k] is the smallest extent in
    // pixels whose offset reaches k + 1 pixels. `resolution` is in dots per inch;
    // `out` holds `maxSize` entries; (minExtent, minOffset) is put in front of a
    // curve whose first offset exceeds one pixel. Returns the number of entries
    // written, or 0 or less when none was; `message` says why, or lists the
    // interpolated values when the table had to be adjusted.
    static int ConvertLut(int n, const float* extents, const float* offsets, float resolution,
                          int maxSize, int* out, int minExtent, int minOffset,
                          std::string& message);

private:
    PixOffJob m_Job;
    int m_nWidth;
    int m_nHeight;
    std::unique_ptr<COffsetWork> m_pWork; // null until the next ProcessSlice
};

} // namespace PixOffset
