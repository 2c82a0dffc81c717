#pragma once
// The sphere field and the memory probes shared by the height-map benchmarks:
// 8 x 8 floating spheres of 8 mm, 18 mm apart, at 600 x 600 dpi and 28 um.
#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"

#include <cmath>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>

namespace zbench {

constexpr double kPixel = 25.4 / 600;
constexpr double kLayer = 0.028;
constexpr int kGrid = 8;          // spheres per row and column
constexpr double kSpacing = 18.0; // mm between sphere centres
constexpr double kRadius = 8.0;   // mm
constexpr double kMargin = 1.0;   // mm of frame around the field

inline double ProcessPeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A figure of /proc/self/status ("VmRSS:", "VmHWM:") in MB, or -1 when the
// kernel does not say.
inline double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = key;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return -1;
}

inline bool ResetHighWater() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear);
}

// Frees what the heap holds, resets the high-water mark and runs the pass
// once; returns the memory the pass needed beyond what was held before it, or
// -1 when the kernel cannot say.
template <typename Pass> double ExtraMemoryOfOneRun(Pass pass) {
    malloc_trim(0);
    const double before = StatusMb("VmRSS:");
    const bool reset = ResetHighWater();
    pass();
    return reset ? StatusMb("VmHWM:") - before : -1;
}

inline double SphereZ(int i, int j) {
    return kRadius + 2 + 3.0 * ((i * 3 + j * 5) % 7);
}
inline double SphereX(int i) {
    return kMargin + kRadius + 1 + kSpacing * i;
}

// Loads the field into `db` with its origin at 0, quantized as the slicer does.
inline void LoadSphereField(Database& db) {
    fixtures::Mesh field;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
            fixtures::Append(field, fixtures::MakeSphere(SphereX(i), SphereX(j), SphereZ(i, j),
                                                         kRadius, 128, 64));
    fixtures::Load(db, field);
    db.m_dOriginX = db.m_dOriginY = 0;
    db.QuantizeVertices(float(kPixel / 2), float(kPixel / 4), float(kLayer / 2), float(kLayer / 2));
}

// The frame in pixels: width padded to 32.
inline int FieldWidth() {
    return (int(std::ceil((2 * kMargin + kSpacing * kGrid) / kPixel)) + 31) & ~31;
}
inline int FieldHeight() {
    return int(std::ceil((2 * kMargin + kSpacing * kGrid) / kPixel));
}

inline int LayersOf(const Database& db) {
    double minX, maxX, minY, maxY, minZ, maxZ;
    db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    return int(maxZ / kLayer + 1.49);
}

} // namespace zbench
