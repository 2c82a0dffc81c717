/*
 * Trims one slice at a time, in place or into a second bitmap. The working storage is built by the
 * first slice that needs it and reused until the size or a storage option changes. The analysis
 * steps only fill removal maps; the outputs are written after the last step that can throw, so a
 * failed call leaves them as they were.
 */
#include "PixOffset/PixOffsetModel.h"

#include "OffsetWork.h"

#include <cstring>
#include <exception>

namespace PixOffset {

namespace {

// Option bits that shape the working storage.
constexpr int kStorageOptions = kEliminateBlobs | kInnerCornerMap | kCorrectMinimumExtent;

} // namespace

PixOffsetModel::PixOffsetModel(const PixOffJob& job)
    : m_Job(job), m_nWidth(job.dim_x), m_nHeight(job.dim_y) {}

PixOffsetModel::~PixOffsetModel() = default;

// A refused job leaves the current job and its storage in place.
bool PixOffsetModel::SetJob_(const PixOffJob& job) {
    if (!job.CheckJob())
        return false;
    // New tables alone do not drop the storage, since they are read from the job on each slice.
    const bool sameStorage =
        job.dim_x == m_nWidth && job.dim_y == m_nHeight &&
        (job.comp_options & kStorageOptions) == (m_Job.comp_options & kStorageOptions);
    if (!sameStorage) {
        m_pWork.reset();
        m_nWidth = job.dim_x;
        m_nHeight = job.dim_y;
    }
    m_Job = job;
    return true;
}

bool PixOffsetModel::ProcessSlice(unsigned char* src, const unsigned char* other,
                                  unsigned char* dst, unsigned char* support) {
    // The constructor takes its job unchecked, so the test is repeated here.
    if (src == nullptr || !m_Job.CheckJob())
        return false;
    try {
        if (!m_pWork)
            m_pWork = std::make_unique<COffsetWork>(m_nWidth, m_nHeight);
    } catch (const std::exception&) {
        return false;
    }
    COffsetWork& work = *m_pWork;
    const int options = m_Job.comp_options;
    const BitRows source(src, m_nWidth, m_nHeight);
    const BitRows second(const_cast<unsigned char*>(other), m_nWidth, m_nHeight);

    // From here on every way out must call RestoreMargins(), because the steps work on src with
    // its margins cleared.
    work.SaveMargins(source);
    try {
        work.FindBorders(source, other != nullptr ? &second : nullptr, m_Job);
        if (options & kEliminateBlobs)
            work.EliminateBlobs();
        if (options & kInnerCornerMap)
            work.MapInnerCorners();
        // Needs the records and corners found above, and must come before the correction, which
        // gives back pixels from the maps filled here.
        work.MarkRemoved(source, (options & kInnerCornerMap) != 0);
        if (options & kCorrectMinimumExtent)
            work.CorrectMinimumExtent(source);
    } catch (const std::exception&) {
        // Only the margins of src were touched so far; the removal maps may be
        // dirty, so the storage is dropped and rebuilt by the next call.
        work.RestoreMargins(source);
        m_pWork.reset();
        return false;
    }

    // From here on nothing allocates: the outputs are written.
    const std::size_t bytes = source.Bytes();
    const bool nullDst = dst == nullptr;
    const bool inPlace = dst == src;
    // The copy is taken while the margins of src are cleared, so dst needs its own
    // RestoreMargins() at the end.
    if (!nullDst && !inPlace)
        std::memcpy(dst, src, bytes);
    unsigned char* supportOut = nullDst ? nullptr : support;
    // The support bitmap starts as a copy of other, or empty without one, and gains the removed
    // pixels. If it is the same buffer as other, it already holds that start.
    if (supportOut != nullptr && supportOut != other) {
        if (other != nullptr)
            std::memcpy(supportOut, other, bytes);
        else
            std::memset(supportOut, 0, bytes);
    }
    // Without dst, src itself becomes the bitmap of removed pixels, and support is ignored.
    if (nullDst)
        std::memset(src, 0, bytes);
    unsigned char* target = nullDst ? src : dst;
    work.FlushRemoved([&](std::size_t word, uint32_t removed) {
        unsigned char* p = target + word * 4;
        if (nullDst) {
            StoreWord(p, LoadWord(p) | removed);
            return;
        }
        StoreWord(p, LoadWord(p) & ~removed);
        if (supportOut != nullptr) {
            unsigned char* q = supportOut + word * 4;
            StoreWord(q, LoadWord(q) | removed);
        }
    });
    work.RestoreMargins(source);
    if (!nullDst && !inPlace)
        work.RestoreMargins(BitRows(dst, m_nWidth, m_nHeight));
    return true;
}

} // namespace PixOffset
