#pragma once
// Helpers of the composition tests: tray pixel images and models sliced by
// the slicer alone, placed as the engine must place them.
#include "ComposeSliceProperties.h"
#include "LayerPlanes.h"
#include "PlaneBytes.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"

#include "LayerSection/SlicePacket.h"

#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace composefixtures {

// Tray images come and go several times a layer, each of megabytes: a
// fresh block of that size is a new mapping whose pages all fault in (under
// the sanitizers every time), so images hand their storage back here and the
// next image of the thread takes it, cleared.
class ImageStore {
public:
    static std::vector<uint8_t> Take(std::size_t bytes) {
        std::vector<std::vector<uint8_t>>& spare = Spare();
        for (std::size_t i = spare.size(); i-- > 0;)
            if (spare[i].capacity() >= bytes) {
                std::vector<uint8_t> px = std::move(spare[i]);
                spare.erase(spare.begin() + std::ptrdiff_t(i));
                px.assign(bytes, 0);
                return px;
            }
        return std::vector<uint8_t>(bytes);
    }
    static void GiveBack(std::vector<uint8_t>&& px) {
        std::vector<std::vector<uint8_t>>& spare = Spare();
        if (px.capacity() >= kWorthKeeping && spare.size() < kMostKept)
            spare.push_back(std::move(px));
    }

private:
    static constexpr std::size_t kWorthKeeping = 64 * 1024, kMostKept = 24;
    static std::vector<std::vector<uint8_t>>& Spare() {
        thread_local std::vector<std::vector<uint8_t>> spare;
        return spare;
    }
};

// A pixel image of the tray, one bool a pixel, row 0 the plane's first row.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    Image(int width, int height)
        : w(width), h(height), px(ImageStore::Take(std::size_t(width) * height)) {}
    Image(const Image&) = default;
    Image(Image&&) = default;
    Image& operator=(const Image&) = default;
    Image& operator=(Image&&) = default;
    ~Image() { ImageStore::GiveBack(std::move(px)); }
    uint8_t& at(int x, int y) { return px[std::size_t(y) * w + x]; }
};

// The helpers below walk every pixel of a tray image several times a layer;
// the test programs are built unoptimised, so they go through plain pointers
// rather than the vectors' calls, and pass over bytes without a set pixel.

inline Image FromPlane(const uint8_t* plane, int w, int h) {
    Image img(w, h);
    const int row = ((w + 31) & ~31) / 8;
    uint8_t* px = img.px.data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* bits = plane + std::size_t(y) * row;
        uint8_t* out = px + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint8_t byte = bits[x / 8];
            if (!byte) {
                x |= 7; // the image came cleared
                continue;
            }
            out[x] = (byte >> (7 - x % 8)) & 1;
        }
    }
    return img;
}

// One model sliced by the slicer alone, with the record the engine gives it.
// The slicer keeps state from layer to layer (its look-ahead), so a model is
// asked for the same heights in the same order as the engine asks.
struct DirectSlice {
    std::vector<uint8_t> planes[3];
    int width = 0, rows = 0, left = 0, top = 0;
};

class DirectSlicer {
public:
    // inAssembly: a part of an assembly, scaled about `shift` (see
    // ComposeSliceProperties); `settings` the engine's composition settings.
    DirectSlicer(const std::string& path, const float* matrix, const MainFrame_Var& r,
                 bool alignToBytes, bool inAssembly = false, const float* shift = nullptr,
                 const SliceComposeSettings& settings = {}) {
        const float none[3] = {0, 0, 0};
        const float* d = shift ? shift : none;
        ComposeSliceProperties(m_Props, r, 0, 0, inAssembly, d[0], d[1], d[2], settings);
        float m[16];
        std::copy(matrix, matrix + 16, m);
        EXPECT_TRUE(m_Slicer.Init(path.c_str(), "", m, &m_Props, 200, false, true));
        int bytes = 0;
        m_Slicer.GetSliceSize(bytes, m_Slice.width, m_Slice.rows);
        for (auto& p : m_Slice.planes)
            p.assign(std::size_t(bytes), 0);
        // The slice rectangle's origin as the slicer wrote it, in tray pixels.
        m_Slice.left = int(m_Props.OriginX / r.ResolutionX + 0.49);
        m_Slice.top = int(m_Props.OriginY / r.ResolutionY + 0.49);
        if (alignToBytes && m_Slice.left % 8)
            m_Slice.left += 8 - m_Slice.left % 8;
    }
    // A model whose top layer lies below z takes no part in the tray layer.
    const DirectSlice& At(float z) {
        for (auto& p : m_Slice.planes)
            std::fill(p.begin(), p.end(), 0);
        const double t = m_Props.LayerThickness;
        if ((m_Slicer.GetNumSlices() - 1) * t + t / 2 + 1e-5 < z)
            return m_Slice;
        unsigned char* ptr[3] = {m_Slice.planes[0].data(), m_Slice.planes[1].data(),
                                 m_Slice.planes[2].data()};
        if (m_Slicer.GetSlice(z, &ptr[0], &ptr[1], &ptr[2], -1) < 0)
            for (auto& p : m_Slice.planes)
                std::fill(p.begin(), p.end(), 0);
        return m_Slice;
    }

    // The slicer's vacancy pass over the first `rows` rows of the last slice.
    bool Vacancy(int rows) {
        return m_Slicer.DoVacancy(m_Slice.planes[0].data(), m_Slice.planes[1].data(),
                                  m_Slice.planes[2].data(), rows);
    }
    DirectSlice& Last() { return m_Slice; }
    // For layers the slicer hands to buffers of the caller (fine grid,
    // outline).
    CSolidSlicer& Slicer() { return m_Slicer; }

private:
    SliceProperties m_Props;
    // Declared first: the slicer keeps writing into the planes it was given.
    DirectSlice m_Slice;
    CSolidSlicer m_Slicer;
};

// ORs plane `which` of the slice into the image, the tray upside down.
inline void PlaceFlipped(Image& img, const DirectSlice& s, int which) {
    const int row = ((s.width + 31) & ~31) / 8;
    const uint8_t* plane = s.planes[which].data();
    uint8_t* px = img.px.data();
    for (int y = 0; y < s.rows; ++y) {
        const uint8_t* bits = plane + std::size_t(y) * row;
        for (int x = 0; x < s.width; ++x) {
            const uint8_t byte = bits[x / 8];
            if (!byte) {
                x |= 7;
                continue;
            }
            if ((byte >> (7 - x % 8)) & 1) {
                const int tx = s.left + x, ty = img.h - 1 - (s.top + y);
                ASSERT_TRUE(tx >= 0 && tx < img.w && ty >= 0 && ty < img.h);
                px[std::size_t(ty) * img.w + tx] = 1;
            }
        }
    }
}

// A test folder holding block.stl and arch.stl, and the trays written into it.
class BlockAndArchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::WriteFile(m_Dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        fixtures::WriteFile(m_Dir.Path("arch.stl"), fixtures::BinaryStl(trayfixtures::Arch()));
    }

    std::string Tray(const std::string& name, const std::vector<trayfixtures::Node>& nodes) {
        const std::string path = m_Dir.Path(name);
        EXPECT_TRUE(trayfixtures::WriteTray(path, nodes));
        return path;
    }

    fixtures::TempDir m_Dir;
};

// The four planes a tray layer of two materials must hold, from what each
// plane's models claim and where the support lies: the second material wins
// over the first, a model over support, support material over the grid.
struct ResolvedPlanes {
    Image e0, e1, e2, e3;
};

inline ResolvedPlanes ResolvePlanes(const Image& m0, const Image& m3, const Image& grid,
                                    const Image& supp) {
    ResolvedPlanes e{Image(m0.w, m0.h), Image(m0.w, m0.h), Image(m0.w, m0.h), Image(m0.w, m0.h)};
    const uint8_t *a0 = m0.px.data(), *a3 = m3.px.data(), *g = grid.px.data(), *sp = supp.px.data();
    uint8_t *o0 = e.e0.px.data(), *o1 = e.e1.px.data(), *o2 = e.e2.px.data(), *o3 = e.e3.px.data();
    const std::size_t n = m0.px.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The images came cleared: a pixel no input claims stays 0 everywhere.
        if (!(a0[i] | a3[i] | g[i] | sp[i]))
            continue;
        const bool p3 = a3[i], p0 = a0[i] && !p3;
        o0[i] = p0;
        o3[i] = p3;
        o1[i] = g[i] && !(p0 || p3 || sp[i]);
        o2[i] = sp[i] && !(p3 || p0);
    }
    return e;
}

// Every pixel of each plane of a composed layer lies inside the plane's bound,
// and the packet read within the bounds is the packet of every row read
// (packed from copies: packing merges the grid into its plane).
inline void ExpectPixelsWithinBounds(const CLayerPlanes& planes, const std::string& what) {
    const int count = std::min(planes.Count(), 5);
    const int rowBytes = planes.RowBytes(), h = planes.Height();
    for (int i = 0; i < count; ++i) {
        const PlaneBound& bound = planes.Bound(i);
        std::vector<bool> rows(std::size_t(h), false);
        for (const RowRun& run : bound.runs)
            for (int y = std::max(run.first, 0); y < std::min(run.end, h); ++y)
                rows[std::size_t(y)] = true;
        int outside = 0;
        const uint8_t* plane = planes.Plane(i);
        for (int y = 0; y < h; ++y) {
            const uint8_t* bits = plane + std::size_t(y) * rowBytes;
            const bool rowKept = rows[std::size_t(y)];
            for (int b = 0; b < rowBytes; ++b) {
                const uint8_t byte = bits[b];
                for (int bit = 0; byte != 0 && bit < 8; ++bit) {
                    const int x = b * 8 + bit;
                    if (((byte >> (7 - bit)) & 1) &&
                        (!rowKept || x < bound.left || x >= bound.right))
                        ++outside;
                }
            }
        }
        EXPECT_EQ(outside, 0) << what << ": pixels of plane " << i << " outside its bound";
    }
    // The copies are megabytes a plane and a layer: kept from layer to layer
    // of the thread, so that each is only copied over rather than made (and
    // its pages faulted in and cleared) anew.
    thread_local std::vector<std::vector<uint8_t>> copies[2];
    SliceLayer layers[2] = {LayerToPack(planes, count), LayerToPack(planes, count)};
    const std::size_t planeBytes = planes.PlaneBytes();
    for (int k = 0; k < 2; ++k) {
        if (copies[k].size() < std::size_t(count))
            copies[k].resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t>& copy = copies[k][std::size_t(i)];
            copy.resize(planeBytes);
            std::memcpy(copy.data(), planes.Plane(i), planeBytes);
            layers[k].planes[std::size_t(i)] = copy.data();
        }
    }
    layers[1].rowRuns.clear();
    for (SlicePlaneBound& bound : layers[1].bounds)
        bound.known = false;
    SlicePacketOptions options;
    options.extraMaterials = count > 3 ? 2 : 0;
    options.multiMaterialMachine = count > 3;
    std::vector<uint8_t> frames[2];
    for (int k = 0; k < 2; ++k) {
        CSlicePacker packer;
        ASSERT_TRUE(packer.Create(layers[k], options, 0.03f, 0, false, frames[k])) << what;
    }
    EXPECT_TRUE(frames[0] == frames[1]) << what << ": the bounds changed the packet";
}

} // namespace composefixtures
