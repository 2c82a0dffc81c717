// The digital offset and vacancy objects of a slicing set-up: the look-up
// tables of the record (mm) converted to pixel tables, the offset and air-gap
// jobs, the PixOffsetModel and the VacancyModel.
#include "SliceMgr.h"

#include "platform/Debug.h"
#include "platform/Folders.h"
#include "platform/Format.h"

#include "PixOffset/PixOffset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using PixOffset::PixOffJob;
using PixOffset::PixOffLut;

// One millimetre table of the record, in aligned copies.
struct MmTable {
    int n = 0;
    std::array<float, SliceProperties::kLutSize> extents{};
    std::array<float, SliceProperties::kLutSize> offsets{};

    // Both pointers must lead to kLutSize floats: the whole arrays are copied whatever LutCount
    // returns, and n alone tells how many entries count. memcpy is used because the fields of the
    // packed record may sit unaligned, which a float pointer must not.
    MmTable(const void* keys, const void* values) {
        n = SliceProperties::LutCount(keys, values);
        std::memcpy(extents.data(), keys, sizeof(float) * SliceProperties::kLutSize);
        std::memcpy(offsets.data(), values, sizeof(float) * SliceProperties::kLutSize);
    }
};

struct PixelTable {
    int count = 0;
    std::array<int, SliceProperties::kLutSize> values{};
    std::string message;
};

// Each conversion is logged here right away, whatever its outcome. The message goes to the log
// alone; the jobs in SetUpPixOffset are built from count and values.
PixelTable Convert(const char* modelName, const char* tableName, const MmTable& mm,
                   float resolution) {
    PixelTable out;
    out.count = PixOffset::PixOffsetModel::ConvertLut(mm.n, mm.extents.data(), mm.offsets.data(),
                                                      resolution, SliceProperties::kLutSize,
                                                      out.values.data(), 4, 1, out.message);
    DumpLut(modelName, tableName, resolution, mm.n, mm.extents.data(), mm.offsets.data(), out.count,
            out.values.data(), out.message);
    return out;
}

PixOffLut Lut(const PixelTable& table) {
    return PixOffLut(table.count, table.values.data());
}

} // namespace

void DumpLut(const char* modelName, const char* tableName, float resolution, int n,
             const float* extents, const float* offsets, int converted, const int* table,
             const std::string& message) {
    // A developer's log: written only while debugging, into the temporary folder.
    if (!platform::debug::IsEnabled())
        return;
    // Opened for appending, so the tables of successive calls collect in one file. A file that
    // cannot be opened costs only the log.
    const std::string path = platform::folders::TempFolder() + "/Lut.txt";
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        return;
    using platform::format::Format;
    std::string text = Format("\nModel - %s\n%s Resolution: %f\nOriginal Lut:\n",
                              modelName ? modelName : "", tableName, double(resolution));
    // The clamp keeps the index inside the arrays: a negative count prints nothing, and one above
    // kLutSize stops at the last entry.
    for (int i = 0; i < std::clamp(n, 0, SliceProperties::kLutSize); ++i)
        text += Format("%f = %f\n", double(extents[i]), double(offsets[i]));
    text += Format("\nConverted Lut: %s\n", message.c_str());
    // Both sides are printed counting from one: a 4 in table[0] appears as "5 = 1".
    for (int i = 0; i < std::clamp(converted, 0, SliceProperties::kLutSize); ++i)
        text += Format("%d = %d\n", table[i] + 1, i + 1);
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

bool CSliceMgr::SetUpPixOffset(const char* modelName) {
    const SliceProperties& p = *m_pProps;
    // Rounds the width up to a multiple of 32: 1000 becomes 1031 & ~31 = 1024, and 1024 stays
    // 1024. A negative Width counts as 0.
    const int W = (std::max(int(p.Width), 0) + 31) & ~31, H = p.Height;
    const double px = p.PixelSizeX, py = p.PixelSizeY;
    // Pixels per inch from a pixel size in mm: 0.0254 mm gives 1000.
    const float resX = float(25.4 / px), resY = float(25.4 / py);

    const PixelTable offX =
        Convert(modelName, "Offset X LUT", MmTable(p.OffsetLutXKeys, p.OffsetLutXValues), resX);
    const PixelTable offY =
        Convert(modelName, "Offset Y LUT", MmTable(p.OffsetLutYKeys, p.OffsetLutYValues), resY);
    // The old model was built from the old job, so it goes before the next statement replaces that
    // job.
    m_pPixOffsetModel.reset();
    m_pOffsetJob = std::make_unique<PixOffJob>(W, H, 15, Lut(offX), Lut(offY), PixOffset::LutEmpty,
                                               PixOffset::LutEmpty);
    m_pPixOffsetModel = std::make_unique<PixOffset::PixOffsetModel>(*m_pOffsetJob);

    // Cleared in either case, so a record without an air gap does not keep the job of an earlier
    // set-up.
    m_pAirGapJob.reset();
    if (p.AirGapInForce()) {
        const PixelTable gapX = Convert(modelName, "Air Gap X LUT",
                                        MmTable(p.AirGapLutXKeys, p.AirGapLutXValues), resX);
        const PixelTable gapY = Convert(modelName, "Air Gap Y LUT",
                                        MmTable(p.AirGapLutYKeys, p.AirGapLutYValues), resY);
        m_pAirGapJob = std::make_unique<PixOffJob>(W, H, 7, Lut(gapX), Lut(gapY),
                                                   PixOffset::LutEmpty, PixOffset::LutEmpty);
    }

    std::array<double, SliceProperties::kLutSize> dist{}, size{};
    for (int i = 0; i < SliceProperties::kLutSize; ++i) {
        dist[i] = p.VacancyDist[i];
        size[i] = p.VacancySize[i];
    }
    const double t = p.LayerThickness;
    // Depth in whole layers, halves rounded up: 1.0 mm at 0.03 mm is 33.3 layers and gives 33. The
    // clamp comes before the cast because converting a double beyond the range of int is
    // undefined.
    const int zRange = int(std::clamp(std::floor(double(p.VacancyDepth) / t + 0.5), -1.0, 1e6));
    const PixOffset::VacancyJob job(W, H, p.VacancyDistCount(), dist.data(), size.data(), px,
                                    zRange, px < 50 ? 2 : 1, py < 50 ? 2 : 1);
    m_pVacancyModel.reset();
    m_pVacancyModel = std::make_unique<PixOffset::VacancyModel>(job, nullptr);
    return true;
}
