/*
 * Clears, copies and queries the packed record of slice settings. Copying works on byte ranges cut
 * at field offsets, so it depends on the order of the fields in the header: a field moved or
 * inserted there can drop out of the copy. The other methods only read the record, and the air gap
 * test relies on LutCount to see whether a table has entries.
 */
#include "SolidSlicer/SliceProperties.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the bytes of fields [first, last) between two records.
void CopyRange(SliceProperties& to, const SliceProperties& from, std::size_t first,
               std::size_t last) {
    std::memcpy(reinterpret_cast<unsigned char*>(&to) + first,
                reinterpret_cast<const unsigned char*>(&from) + first, last - first);
}

// The part of a composite record that the copy carries: offsets 0 to 75.
constexpr std::size_t kCompositeCopied = offsetof(CompositeGrid, TaperLayers);

} // namespace

SliceProperties::SliceProperties() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

// Clearing comes first because the assignment skips some bytes; in a new copy those read as zero
// instead of being indeterminate.
SliceProperties::SliceProperties(const SliceProperties& other) : SliceProperties() {
    *this = other;
}

int SliceProperties::ClampedCoatCount() const {
    const int32_t count = CoatCount; // a copy: the packed field may sit unaligned
    return std::clamp<int32_t>(count, 0, kMaxCoats);
}

SliceProperties& SliceProperties::operator=(const SliceProperties& other) {
    if (this == &other)
        return *this;
    // Every scalar field from OriginX through CompositeB, in order.
    CopyRange(*this, other, 0, offsetof(SliceProperties, CoatCount));
    // Carried over unclamped, so code that indexes the coat arrays needs ClampedCoatCount, not
    // this field.
    CoatCount = other.CoatCount;
    WallCoatCount = other.WallCoatCount;
    // A count past the ten coats the record holds would read past the arrays.
    const int coats = other.ClampedCoatCount();
    // With a count of 3, entries 0 to 2 are copied and the target keeps its own values from entry
    // 3 on.
    for (int i = 0; i < coats; ++i) {
        CoatValue1[i] = other.CoatValue1[i];
        CoatValue2[i] = other.CoatValue2[i];
        CoatValue3[i] = other.CoatValue3[i];
        WallCoats[i] = other.WallCoats[i];
    }
    if (coats > 0) {
        Coat0Value4 = other.Coat0Value4;
        Coat0Value5 = other.Coat0Value5;
        Coat0Value6 = other.Coat0Value6;
    }
    CopyRange(*this, other, offsetof(SliceProperties, HollowOutlineXY),
              offsetof(SliceProperties, CompositeC));
    // In these two composites the target keeps its own TaperLayers and whatever follows it.
    std::memcpy(&CompositeC, &other.CompositeC, kCompositeCopied);
    std::memcpy(&CompositeD, &other.CompositeD, kCompositeCopied);
    CopyRange(*this, other, offsetof(SliceProperties, BaseShiftX),
              offsetof(SliceProperties, Reserved5916));
    // The bytes from Reserved5916 up to DigitalOffset are left out and stay as they were in the
    // target.
    CopyRange(*this, other, offsetof(SliceProperties, DigitalOffset), sizeof(SliceProperties));
    return *this;
}

int SliceProperties::LutCount(const void* keys, const void* values) {
    auto at = [](const void* table, int i) {
        float v;
        std::memcpy(&v, static_cast<const unsigned char*>(table) + i * sizeof(float), sizeof(v));
        return v;
    };
    int count = 0;
    // An entry counts while its key or its value is positive, so a zero key with a real value does
    // not end the table. Keys 0, 5, 0 with values 0.1, 0, 0 give 2.
    while (count < kLutSize && (at(keys, count) > 0 || at(values, count) > 0))
        ++count;
    return count;
}

bool SliceProperties::AirGapInForce() const {
    // With DigitalOffset set the tables alone decide and AirGapSize is ignored; one used entry on
    // either axis is enough.
    if (DigitalOffset)
        return LutCount(AirGapLutXKeys, AirGapLutXValues) != 0 ||
               LutCount(AirGapLutYKeys, AirGapLutYValues) != 0;
    return AirGapSize > 0;
}

int SliceProperties::VacancyDistCount() const {
    int count = 0;
    while (count < kLutSize && VacancyDist[count] > 0)
        ++count;
    return count;
}

bool SliceProperties::HasShellGrid() const {
    if (!(ShellGridRadius1 > 0 || ShellGridRadius2 > 0))
        return false;
    const double base[] = {BaseGridSpaceX, BaseGridSpaceY, BaseGridSpaceZ,
                           BaseGridWidthX, BaseGridWidthY, BaseGridWidthZ};
    const double pedestal[] = {PedestalSpaceX, PedestalSpaceY, PedestalSpaceZ,
                               PedestalWidthX, PedestalWidthY, PedestalWidthZ};
    // The comparison is exact, with no tolerance: a pedestal grid equal to the base grid in all
    // six values means no separate shell grid.
    for (int i = 0; i < 6; ++i)
        if (base[i] != pedestal[i])
            return true;
    return false;
}
