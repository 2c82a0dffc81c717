#pragma once
// Helpers of the coat tests: a record on 0.1 mm pixels and layers, models
// prepared through the slice manager, wall-coat records written byte by byte,
// layer stacks drawn from point tests, and the manager's coat pass run over a
// stack in the order the shell library asks for.
#include "SliceMgr.h"
#include "SlicerRecord.h"

#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"

#include "ShellCore/ShellModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace coatfixture {

// 0.1 mm pixels and layers: 254 dots per inch in x, y and z.
constexpr double kPix = 0.1;
constexpr float kDpi = float(25.4 / kPix);

inline SliceProperties Props() {
    return fixtures::Props(kPix, kPix, kPix);
}

inline std::array<float, 16> Identity() {
    std::array<float, 16> m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

inline std::unique_ptr<Database> Db(const fixtures::Mesh& mesh) {
    auto db = std::make_unique<Database>(1);
    fixtures::Load(*db, mesh);
    return db;
}

inline int Prepare(CSliceMgr& mgr, const fixtures::Mesh& mesh, SliceProperties p) {
    int layers = 0;
    return mgr.PrepareModel(Db(mesh), layers, Identity().data(), &p, 100, 0, 0, 200, true, false,
                            false, 0, 0, 0);
}

// ---- Wall-coat records written byte by byte as the record lays them out ----

struct Level {
    float start, end;
    int matte;
    std::array<float, 3> glossy, matteSide;
};

inline void PutFloat(uint8_t* at, float v) {
    std::memcpy(at, &v, 4);
}

// Record k: entry count at +4, 36-byte entries from +8.
// The entry count written when a case does not give its own.
constexpr int kAsGiven = std::numeric_limits<int>::min();

inline void WriteRecord(SliceProperties& p, int k, const std::vector<Level>& levels,
                        int count = kAsGiven) {
    auto* base = reinterpret_cast<uint8_t*>(&p) + offsetof(SliceProperties, WallCoats) + 404 * k;
    std::memset(base, 0, 404);
    const int32_t n = count != kAsGiven ? count : int32_t(levels.size());
    std::memcpy(base + 4, &n, 4);
    for (std::size_t i = 0; i < levels.size() && i < 11; ++i) {
        uint8_t* e = base + 8 + 36 * i;
        const Level& l = levels[i];
        PutFloat(e, l.start);
        PutFloat(e + 4, l.end);
        std::memcpy(e + 8, &l.matte, 4);
        for (int c = 0; c < 3; ++c) {
            PutFloat(e + 12 + 4 * c, l.glossy[c]);
            PutFloat(e + 24 + 4 * c, l.matteSide[c]);
        }
    }
}

inline Level L(float start, float end, float g, int matte = 0, float m = 0) {
    return {start, end, matte, {g, g, g / 2}, {m, m, m / 2}};
}

inline void TwoCoats(SliceProperties& p) {
    p.CoatCount = 2;
    for (int i = 0; i < 2; ++i)
        p.CoatValue1[i] = p.CoatValue2[i] = p.CoatValue3[i] = 0.2f;
    p.Coat0Value4 = p.Coat0Value5 = p.Coat0Value6 = 0.2f;
    p.CoatShells = 1;
}

using Bitmap = std::vector<uint8_t>;

// Layer bitmaps of a solid given by a point test, over the manager's frame:
// pixel (k, r) of layer l at its centre.
inline std::vector<Bitmap> Stack(const SliceProperties& p, int layers,
                                 const std::function<bool(double, double, double)>& inside) {
    const int w = p.Width, h = p.Height;
    std::vector<Bitmap> stack(layers, Bitmap(std::size_t(w / 8) * h, 0));
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < w; ++k) {
                const double x = p.OriginX + (k + 0.5) * kPix;
                const double y = p.OriginY + (r + 0.5) * kPix;
                const double z = p.BottomZ + (l + 0.5) * kPix;
                if (inside(x, y, z))
                    stack[l][std::size_t(r) * (w / 8) + k / 8] |= uint8_t(0x80 >> (k % 8));
            }
    return stack;
}

// Feeds slice s of a run that starts at 0 the way the shell library's order
// rules ask: all slices up to z ahead at the start, then one new slice each.
template <class Put> void FeedAhead(int s, int z, int n, Put put) {
    if (s == 0) {
        for (int j = 0; j <= std::min(n - 1, z); ++j)
            put(j);
    } else if (s + z < n) {
        put(s + z);
    }
}

struct Coats {
    std::vector<std::vector<Bitmap>> layers; // [layer][coat]
};

// The manager's coat pass on every layer of the stack.
inline Coats ManagerCoats(CSliceMgr& mgr, const std::vector<Bitmap>& stack) {
    ShellLib::ShellModel* model = mgr.GetShellModel();
    const int n = int(stack.size());
    const int z = model->GetZLookupHeight();
    const std::size_t bytes = stack[0].size();
    Bitmap support(bytes, 0), third(bytes, 0);
    std::vector<Bitmap> current(n);
    Coats out;
    const int coats = mgr.Props().ClampedCoatCount();
    for (int s = 0; s < n; ++s) {
        model->PrepareSlice(s);
        FeedAhead(s, z, n, [&](int j) {
            EXPECT_TRUE(mgr.PutShellSlice(j, 0, stack[j].data())) << j;
            if (mgr.m_TwoMaterialShells) {
                EXPECT_TRUE(mgr.PutShellSlice(j, 1, support.data())) << j;
            }
        });
        current[s] = stack[s];
        mgr.m_CurLayer = s;
        mgr.m_pModel = current[s].data();
        mgr.m_pSupport = support.data();
        mgr.m_pThird = third.data();
        mgr.SetSliceType(-1);
        EXPECT_EQ(mgr.CoatSlice(nullptr), 1) << s;
        std::vector<Bitmap> layer;
        for (int c = 0; c < coats; ++c)
            layer.emplace_back(mgr.GetCoatBuffer(c), mgr.GetCoatBuffer(c) + bytes);
        out.layers.push_back(std::move(layer));
        EXPECT_EQ(current[s], stack[s]) << "the model of layer " << s << " stays";
    }
    return out;
}

inline std::size_t Count(const Bitmap& b) {
    std::size_t n = 0;
    for (uint8_t v : b)
        n += std::size_t(std::popcount(v));
    return n;
}

inline bool InBox(double x, double y, double z) {
    return x > 0 && x < 4 && y > 0 && y < 3 && z > 0 && z < 2;
}

inline bool InSphere(double x, double y, double z) {
    return (x - 3) * (x - 3) + (y - 3) * (y - 3) + (z - 1.5) * (z - 1.5) < 1.5 * 1.5;
}

} // namespace coatfixture
