#include "ShellCore/ShellManager.h"

#include "EllipseBrushSet.h"
#include "Pixels.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ShellLib {
namespace {

int MmToPixels(float mm, float dpi) {
    return RoundHalfUp(mm / 25.4f * dpi);
}

} // namespace

ShellManager::ShellManager(float dpiX, float dpiY, float dpiZ)
    : m_fResX(dpiX), m_fResY(dpiY), m_fResZ(dpiZ) {}

ShellManager::~ShellManager() = default;

int ShellManager::GetPixX(float mm) const {
    return MmToPixels(mm, m_fResX);
}
int ShellManager::GetPixY(float mm) const {
    return MmToPixels(mm, m_fResY);
}
int ShellManager::GetPixZ(float mm) const {
    return MmToPixels(mm, m_fResZ);
}

void ShellManager::GetEllipseSegments(int rx, int ry, int* out) {
    const int s = std::min(rx, ry);
    const int l = std::max(rx, ry);
    if (l <= 0) {
        out[0] = 0;
        return;
    }
    // Single precision step by step: the brushes must come out the same on
    // every machine and compiler.
    const float c = float(l) + 0.5f;
    const float d = float(s) * (1.0f + 0.5f / float(l));
    const float e = d * d;
    const float f = c * c;
    auto h = [&](int k) {
        if (k == 0)
            return s;
        const float k2 = float(k) * float(k);
        const float product = (f - k2) * e;
        const float root = std::sqrt(product);
        const float quotient = root / c;
        return int(std::floor(quotient));
    };
    if (rx <= ry) {
        for (int j = 0; j <= ry; ++j)
            out[j] = h(j);
        return;
    }
    // The long axis is horizontal: row j reaches as far as the last column
    // whose vertical half-extent still covers j. Walking the columns from the
    // far end, each one settles the rows its extent reaches first.
    int settled = -1;
    for (int k = l; k >= 0 && settled < ry; --k) {
        const int reach = std::min(h(k), ry);
        for (int j = settled + 1; j <= reach; ++j)
            out[j] = k;
        settled = std::max(settled, reach);
    }
}

const EllipseBrushSet* ShellManager::GetEllipseSet(int rx, int ry) {
    if (rx < 0 || ry < 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto& slot = m_Ellipses[{rx, ry}];
    if (!slot) {
        try {
            slot = std::make_unique<EllipseBrushSet>(rx, ry);
        } catch (const std::bad_alloc&) {
            m_Ellipses.erase({rx, ry});
            return nullptr;
        } catch (const std::length_error&) {
            m_Ellipses.erase({rx, ry});
            return nullptr;
        }
    }
    return slot.get();
}

const uint32_t* ShellManager::GetEllipse(int x, int rx, int ry, int& firstWord, int& endWord) {
    const EllipseBrushSet* set = GetEllipseSet(rx, ry);
    return set ? set->Place(x, firstWord, endWord) : nullptr;
}

void ShellManager::DrawEllipse(int x, int y, int rx, int ry, int width, int height,
                               const uint32_t* mask, uint32_t* out) {
    if (width <= 0 || height <= 0 || !mask || !out)
        return;
    if (const EllipseBrushSet* set = GetEllipseSet(rx, ry))
        set->Draw(x, y, (width + 31) / 32, height, mask, out);
}

} // namespace ShellLib
