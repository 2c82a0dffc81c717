#pragma once
// Random vacancies: short gaps cut into runs of model pixels deep inside a model.
#include "PixOffset/PixOffsetExport.h"
#include "PixOffset/VacancyJob.h"

#include <cstdint>
#include <vector>

namespace PixOffset {

// Cuts one gap, centred, into every run of model pixels along a row whose
// length is in the job's range, where both pixels beside the run are clear in
// the second bitmap and the model is solid for z range layers above and below.
// The gap width follows the job's table; fractions of a pixel are reached on
// average by random rounding.
//
// Calling order per slice s: PrepareSlice(s); PutModelSlice for every slice
// that is needed (slices max(0, s - z)..s + z when s does not follow the
// previous slice, only s + z when it does); ProcessSlice once.
//
// Random draws come from a generator of the model's own, restarted for every
// slice from the model's seed and the slice number: the same seed and slices
// give the same vacancies, on any thread and in any order of models.
//
// Bitmaps: layer bitmaps of dim_x x dim_y (rows of dim_x / 8 bytes, row 0
// first, leftmost pixel in the most significant bit).
// Thread rule: one thread at a time.
class PIXOFFSET_API VacancyModel {
public:
    static constexpr uint32_t kDefaultSeed = 1;

    // `mapBuffer` (may be null) is borrowed as the solidity map and must hold
    // ceil(dim_x / step_x) * ceil(dim_y / step_y) bytes; with null the model
    // allocates its own.
    VacancyModel(const VacancyJob& job, unsigned char* mapBuffer);
    ~VacancyModel();
    VacancyModel(const VacancyModel&) = delete;
    VacancyModel& operator=(const VacancyModel&) = delete;

    // Seed of the vacancies of every later slice.
    void SetSeed(uint32_t seed) { m_nSeed = seed; }

    // Initialises the model on first use (a job failing CheckJob leaves it
    // uninitialised, and every later put and process is refused). Starts a new
    // run of slices, forgetting all solidity, unless `slice` follows the
    // previously prepared slice.
    void PrepareSlice(int slice);
    // Feeds the model bitmap of a slice. False when the slice is outside the
    // window of the prepared slice or, within a run, is not its new top slice.
    bool PutModelSlice(int slice, const unsigned char* bits);
    // Cuts the vacancies into dst (which first receives a copy of src) or, with
    // dst null, into src. `other` (the second material) may be null for none.
    // False, with nothing changed, until every needed slice has been put since
    // the last PrepareSlice, and after a ProcessSlice until the next one.
    bool ProcessSlice(unsigned char* src, const unsigned char* other, unsigned char* dst);

private:
    // Internal steps stay out of the library's exported symbols.
#define PIXOFFSET_INTERNAL __attribute__((visibility("hidden")))
    PIXOFFSET_INTERNAL bool Initialise();
    PIXOFFSET_INTERNAL void SampleRow(const unsigned char* row);
    PIXOFFSET_INTERNAL bool MapClear(int y, int x0, int x1) const;
#undef PIXOFFSET_INTERNAL

    VacancyJob m_Job;
    uint32_t m_nSeed = kDefaultSeed;
    unsigned char* m_pMap; // solidity map: borrowed, or m_OwnedMap
    std::vector<unsigned char> m_OwnedMap;
    int m_nCellsX = 0; // cells a map row
    int m_nCellsY = 0; // map rows
    int m_nCurrentSlice = -1;
    int m_nMinLength = 0; // run lengths in pixels that get a gap
    int m_nMaxLength = -1;
    std::vector<int32_t> m_GapPixels;   // whole gap pixels, by length - min length
    std::vector<int32_t> m_GapFraction; // remaining fraction, scaled to 0..32767
    int m_nPutsMissing = -1;            // -1 after a ProcessSlice
    bool m_bInitialised = false;
    bool m_bConsecutive = false;
    std::vector<unsigned char> m_Samples; // scratch: sample pixels of one map row
    std::vector<int32_t> m_Runs;          // scratch: start and length of the runs of a row
};

} // namespace PixOffset
