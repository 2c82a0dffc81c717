#pragma once
// Voxel models and a slicer stand-in that feeds a ShellModel slice by slice
// in the order the slicer does.
#include "ShellCore/ShellModel.h"
#include "ShellOracle.h"

#include <gtest/gtest.h>

#include <functional>

namespace ShellTest {

// Layers of width x height pixels; voxel (x, y, l) is set when inside(x, y, l).
inline Stack MakeStack(int width, int height, int layers,
                       const std::function<bool(int, int, int)>& inside) {
    Stack stack;
    for (int l = 0; l < layers; ++l) {
        Bitmap b(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (inside(x, y, l))
                    b.Set(x, y);
        stack.push_back(std::move(b));
    }
    return stack;
}

// A voxel ellipsoid: voxel centres within half-axes (ax, ay, az) of the centre.
inline Stack Ellipsoid(int width, int height, int layers, double cx, double cy, double cz,
                       double ax, double ay, double az) {
    return MakeStack(width, height, layers, [=](int x, int y, int l) {
        const double ex = (x + 0.5 - cx) / ax, ey = (y + 0.5 - cy) / ay, ez = (l + 0.5 - cz) / az;
        return ex * ex + ey * ey + ez * ez <= 1.0;
    });
}

inline Stack Box(int width, int height, int layers, int x0, int x1, int y0, int y1, int l0,
                 int l1) {
    return MakeStack(width, height, layers, [=](int x, int y, int l) {
        return x >= x0 && x < x1 && y >= y0 && y < y1 && l >= l0 && l < l1;
    });
}

inline Stack Empty(int width, int height, int layers) {
    return MakeStack(width, height, layers, [](int, int, int) { return false; });
}

// Shells of every slice, as the slicer gets them: puts of the window at the
// start, one new slice per step, the slice itself again, then ShellSlice.
// materials[m] is the stack of material m (null when the model has none).
inline std::vector<std::vector<Bitmap>>
RunModel(ShellLib::ShellModel& model, const std::vector<const Stack*>& materials, int shellCount) {
    const Stack& first = *materials[0];
    const int n = int(first.size());
    const int z = model.GetZLookupHeight();
    std::vector<std::vector<Bitmap>> result;
    auto put = [&](int t) {
        const int* active = nullptr;
        const int count = model.GetActiveMaterials(active);
        for (int a = 0; a < count; ++a) {
            const Stack* stack = active[a] < int(materials.size()) ? materials[active[a]] : nullptr;
            EXPECT_NE(stack, nullptr) << "material " << active[a];
            if (!stack)
                return false;
            if (!model.PutModelSlice(t, active[a], (*stack)[t].Words())) {
                ADD_FAILURE() << "put of slice " << t << " material " << active[a] << " refused";
                return false;
            }
        }
        return true;
    };
    for (int s = 0; s < n; ++s) {
        model.PrepareSlice(s);
        if (s == 0) {
            for (int t = std::max(0, s - z); t <= std::min(n - 1, s + z); ++t)
                if (!put(t))
                    return result;
        } else if (!put(s + z < n ? s + z : s)) {
            return result;
        }
        if (!put(s))
            return result;
        std::vector<Bitmap> shells(shellCount, Bitmap(first[0].Width(), first[0].Height()));
        std::vector<uint32_t*> pointers;
        for (Bitmap& b : shells)
            pointers.push_back(b.Words());
        EXPECT_TRUE(model.ShellSlice(s, pointers.data())) << "slice " << s;
        result.push_back(std::move(shells));
    }
    return result;
}

// Bitmap a XOR b.
inline Bitmap Xor(const Bitmap& a, const Bitmap& b) {
    Bitmap out(a.Width(), a.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.PaddedWidth(); ++x)
            if (a.Get(x, y) != b.Get(x, y))
                out.Set(x, y);
    return out;
}

inline Bitmap Or(const Bitmap& a, const Bitmap& b) {
    Bitmap out = a;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.PaddedWidth(); ++x)
            if (b.Get(x, y))
                out.Set(x, y);
    return out;
}

} // namespace ShellTest
