#include "estimate/AssemblyOverlap.h"

#include "LayerSectionApp.h"

#include "SolidSlicer/SolidSlicer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr float kDefaultStep = 0.25f;

bool BoxesMeet(const double* a, const double* b) {
    for (int i = 0; i < 3; ++i)
        if (std::min(a[2 * i + 1], b[2 * i + 1]) <= std::max(a[2 * i], b[2 * i]))
            return false;
    return true;
}

// One part sliced on its own.
struct PartSlicer {
    std::size_t index = 0;
    PixelRect rect;
    float bottom = 0, top = 0;
    int width = 0, rows = 0;
    std::vector<uint8_t> planes[3];
    CSolidSlicer slicer;
};

} // namespace

CAssemblyOverlaps::CAssemblyOverlaps(const CLayerSectionApp& app, float step) {
    const EngineSettings& settings = app.Settings();
    const MainFrame_Var& r = settings.record;
    // Reduced resolutions place reduced planes: the pixels of the slices
    // would not be the tray's.
    if (settings.compose.xFactor != 1 || settings.compose.yFactor != 1 || !(r.ResolutionX > 0) ||
        !(r.ResolutionY > 0))
        return;
    const auto& models = app.Models();
    // The parts in the order the composition claims their pixels.
    std::vector<std::size_t> parts;
    for (const AssemblyGroup& group : app.Assemblies())
        for (std::size_t index : group.members)
            if (index < models.size() && !models[index]->m_bExcluded &&
                !models[index]->CloneMaster())
                parts.push_back(index);
    std::stable_sort(parts.begin(), parts.end(), [&](std::size_t a, std::size_t b) {
        return models[a]->Source().material < models[b]->Source().material;
    });
    // Only parts that meet another one can lose anything or take it.
    std::vector<std::unique_ptr<PartSlicer>> sliced;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const CModel& model = *models[parts[i]];
        bool meets = false;
        for (std::size_t j = 0; j < parts.size() && !meets; ++j)
            meets = j != i && BoxesMeet(model.Box(), models[parts[j]]->Box());
        if (!meets)
            continue;
        auto part = std::make_unique<PartSlicer>();
        part->index = parts[i];
        SliceProperties props = model.Props();
        // The outline is all that is compared: no coat shells, which would
        // join the tray's shell manager the composition is using.
        props.CoatShells = 0;
        float matrix[16];
        std::copy(std::begin(model.Source().matrix), std::end(model.Source().matrix), matrix);
        // A part that cannot be sliced again is weighed whole.
        if (!part->slicer.Init(model.Source().path.c_str(), "", matrix, &props, settings.trayBox[5],
                               model.Source().isSlc, true))
            continue;
        int bytes = 0;
        part->slicer.GetSliceSize(bytes, part->width, part->rows);
        if (bytes <= 0)
            continue;
        for (auto& p : part->planes)
            p.assign(std::size_t(bytes), 0);
        part->rect = model.GetSliceRect(r.ResolutionX, r.ResolutionY);
        part->bottom = model.GetBottomHeight();
        part->top = model.GetTopHeight();
        sliced.push_back(std::move(part));
    }
    if (sliced.size() < 2)
        return;

    PixelRect frame = sliced.front()->rect;
    float base = sliced.front()->bottom, top = sliced.front()->top;
    for (const auto& p : sliced) {
        frame = frame.Union(p->rect);
        base = std::min(base, p->bottom);
        top = std::max(top, p->top);
    }
    m_fStep = std::max(step > 0 ? step : kDefaultStep, float(r.ResolutionZ));
    m_fBase = base;
    m_dPixel = double(r.ResolutionX) * r.ResolutionY;
    const int samples = std::clamp(int(std::ceil((top - base) / m_fStep)), 0,
                                   int(std::numeric_limits<uint16_t>::max()) - 1);
    const int W = frame.Width(), H = frame.Height();
    if (W <= 0 || H <= 0 || samples <= 0)
        return;
    // The sample that last claimed each pixel of the frame.
    std::vector<uint16_t> claimed(std::size_t(W) * std::size_t(H), 0);
    std::map<std::size_t, std::vector<long long>> lost;
    for (int j = 0; j < samples; ++j) {
        const float z = base + (float(j) + 0.5f) * m_fStep;
        const uint16_t tag = uint16_t(j + 1);
        for (const auto& p : sliced) {
            if (z < p->bottom || z > p->top)
                continue;
            unsigned char* ptr[3] = {p->planes[0].data(), p->planes[1].data(), p->planes[2].data()};
            if (p->slicer.GetSlice(z, &ptr[0], &ptr[1], &ptr[2], -1) <= 0)
                continue;
            const std::size_t rowBytes = std::size_t((p->width + 31) / 32 * 4);
            long long taken = 0;
            for (int y = 0; y < p->rows; ++y) {
                const int fy = p->rect.top - frame.top + y;
                if (fy < 0 || fy >= H)
                    continue;
                const uint8_t* row = p->planes[0].data() + std::size_t(y) * rowBytes;
                for (int x = 0; x < p->width; ++x) {
                    if (!(row[x / 8] & (0x80 >> (x % 8))))
                        continue;
                    const int fx = p->rect.left - frame.left + x;
                    if (fx < 0 || fx >= W)
                        continue;
                    uint16_t& cell = claimed[std::size_t(fy) * std::size_t(W) + std::size_t(fx)];
                    if (cell == tag)
                        ++taken;
                    else
                        cell = tag;
                }
            }
            if (taken > 0) {
                std::vector<long long>& table = lost[p->index];
                table.resize(std::size_t(samples), 0);
                table[std::size_t(j)] = taken;
            }
        }
    }
    m_Lost = std::move(lost);
}

double CAssemblyOverlaps::Lost(std::size_t index, float lo, float hi) const {
    const auto it = m_Lost.find(index);
    if (it == m_Lost.end())
        return 0;
    const double end = hi > 0 ? double(hi) : std::numeric_limits<double>::infinity();
    double volume = 0;
    for (std::size_t j = 0; j < it->second.size(); ++j) {
        if (it->second[j] == 0)
            continue;
        const double a = m_fBase + double(j) * m_fStep, b = a + m_fStep;
        const double len = std::min(b, end) - std::max(a, double(lo));
        if (len > 0)
            volume += double(it->second[j]) * m_dPixel * len;
    }
    return volume;
}
