#include "estimate/AssemblyOverlap.h"

#include "LayerSectionApp.h"
#include "estimate/ModelVolumes.h"

#include "SolidSlicer/SolidSlicer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

constexpr float kDefaultStep = 0.25f;

// One part sliced on its own.
struct PartSlicer {
    const CModel* model = nullptr;
    std::size_t index = 0;
    int left = 0, top = 0; // in the slicers' pixels of the tray
    float bottom = 0, top_z = 0;
    int width = 0, rows = 0;
    std::vector<uint8_t> planes[3];
    bool sliced = false; // the planes hold the current sample
    CSolidSlicer slicer;
};

// The box a part fills in the tray, its support's column down to the tray
// counted in (X from, X to, Y from, Y to, Z from, Z to).
void Reach(const CModel& model, double out[6]) {
    std::copy(model.Box(), model.Box() + 6, out);
    if (model.Record().Type_support >= 1)
        out[4] = std::min(out[4], 0.0);
}

bool Meet(const double* a, const double* b) {
    for (int i = 0; i < 3; ++i)
        if (std::min(a[2 * i + 1], b[2 * i + 1]) <= std::max(a[2 * i], b[2 * i]))
            return false;
    return true;
}

bool Bit(const uint8_t* row, int x) {
    return (row[x / 8] & (0x80 >> (x % 8))) != 0;
}

void PutBytes(std::string& key, const void* data, std::size_t size) {
    key.append(static_cast<const char*>(data), size);
}

template <class T> void Put(std::string& key, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    PutBytes(key, &value, sizeof value);
}

void PutText(std::string& key, const std::string& text) {
    Put(key, text.size());
    key += text;
}

// Everything the constructor reads of the tray, as bytes: equal keys measure
// the same overlaps. The models are named by their addresses, which only
// the models prepared now can hold, and their files by size and time, so
// that a tray prepared again from changed files is measured again.
std::string MeasuredFrom(const CLayerSectionApp& app, bool copySlicers) {
    std::string key;
    const EngineSettings& settings = app.Settings();
    Put(key, settings.record.ResolutionX);
    Put(key, settings.record.ResolutionY);
    Put(key, settings.record.ResolutionZ);
    Put(key, settings.compose.xFactor);
    Put(key, settings.compose.yFactor);
    Put(key, settings.trayBox[5]);
    Put(key, copySlicers);
    Put(key, ModelRenderingAllowed());
    const auto& models = app.Models();
    Put(key, models.size());
    for (const AssemblyGroup& group : app.Assemblies()) {
        Put(key, group.members.size());
        for (std::size_t index : group.members) {
            Put(key, index);
            if (index >= models.size())
                continue;
            const CModel& model = *models[index];
            const ModelSource& source = model.Source();
            Put(key, &model);
            Put(key, model.CloneMaster());
            PutBytes(key, model.Box(), 6 * sizeof(double));
            Put(key, model.Record().Type_support);
            // The slicer's own record, compared as the slicer compares it.
            PutBytes(key, &model.Props(), sizeof(SliceProperties));
            PutText(key, source.path);
            PutText(key, source.material);
            Put(key, source.matrix);
            Put(key, source.isSlc);
            Put(key, &model.Slicer());
            Put(key, model.Slicer().GetInitResult());
            Put(key, model.GetSliceRect(settings.record.ResolutionX, settings.record.ResolutionY));
            Put(key, model.GetBottomHeight());
            Put(key, model.GetTopHeight());
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(source.path, ec);
            Put(key, ec ? std::uintmax_t(0) : size);
            const auto written = std::filesystem::last_write_time(source.path, ec);
            Put(key, ec ? 0 : written.time_since_epoch().count());
        }
    }
    return key;
}

} // namespace

std::shared_ptr<const CAssemblyOverlaps> CAssemblyOverlaps::Measured(const CLayerSectionApp& app,
                                                                     bool copySlicers) {
    std::string key = MeasuredFrom(app, copySlicers);
    CLayerSectionApp::MeasuredOverlaps& last = app.LastOverlaps();
    {
        std::lock_guard lock(last.mutex);
        if (last.overlaps && last.key == key)
            return last.overlaps;
    }
    auto made = std::make_shared<const CAssemblyOverlaps>(app, 0, copySlicers);
    std::lock_guard lock(last.mutex);
    last.key = std::move(key);
    last.overlaps = made;
    return made;
}

CAssemblyOverlaps::CAssemblyOverlaps(const CLayerSectionApp& app, float step, bool copySlicers) {
    const EngineSettings& settings = app.Settings();
    const MainFrame_Var& r = settings.record;
    if (!(r.ResolutionX > 0) || !(r.ResolutionY > 0))
        return;
    // The slicers cut finer than the tray by the resolution factors; the
    // layers are reduced to the tray's pixels afterwards.
    const int fx = std::max(1, settings.compose.xFactor),
              fy = std::max(1, settings.compose.yFactor);
    const auto& models = app.Models();
    // The parts in the order the composition claims their pixels. Parts
    // excluded now are measured too: they may be taken back.
    std::vector<std::size_t> parts;
    for (const AssemblyGroup& group : app.Assemblies())
        for (std::size_t index : group.members)
            if (index < models.size() && !models[index]->CloneMaster())
                parts.push_back(index);
    std::stable_sort(parts.begin(), parts.end(), [&](std::size_t a, std::size_t b) {
        return models[a]->Source().material < models[b]->Source().material;
    });
    // Only parts that meet another one can lose anything or take it.
    std::vector<std::unique_ptr<PartSlicer>> sliced;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const CModel& model = *models[parts[i]];
        double mine[6], other[6];
        Reach(model, mine);
        bool meets = false;
        for (std::size_t j = 0; j < parts.size() && !meets; ++j) {
            Reach(*models[parts[j]], other);
            meets = j != i && Meet(mine, other);
        }
        if (!meets)
            continue;
        auto part = std::make_unique<PartSlicer>();
        part->model = &model;
        part->index = parts[i];
        SliceProperties props = model.Props();
        // The outline is all that is compared: no coat shells, which would
        // join the tray's shell manager the composition is using.
        props.CoatShells = 0;
        float matrix[16];
        std::copy(std::begin(model.Source().matrix), std::end(model.Source().matrix), matrix);
        // A copy of the engine's slicer cuts the same slices when the coat
        // shells (left out here) play no part and the thin-wall reference is
        // the copy's.
        const bool copy = copySlicers && ModelRenderingAllowed() && !model.Source().isSlc &&
                          settings.trayBox[5] == 200.0f && props.ClampedCoatCount() == 0 &&
                          !(props.Coat0Value6 > props.CoatValue3[0]) &&
                          model.Slicer().GetInitResult() > 0;
        if (copy && part->slicer.Copy(model.Slicer()) > 0) {
            // Taken as copied.
        } else if (!part->slicer.Init(model.Source().path.c_str(), "", matrix, &props,
                                      settings.trayBox[5], model.Source().isSlc, true)) {
            // A part that cannot be sliced again is weighed whole.
            continue;
        }
        int bytes = 0;
        part->slicer.GetSliceSize(bytes, part->width, part->rows);
        if (bytes <= 0 || part->width <= 0 || part->rows <= 0)
            continue;
        for (auto& p : part->planes)
            p.assign(std::size_t(bytes), 0);
        const PixelRect rect = model.GetSliceRect(r.ResolutionX, r.ResolutionY);
        part->left = rect.left * fx;
        part->top = rect.top * fy;
        part->bottom = mine[4] < model.GetBottomHeight() ? 0.0f : model.GetBottomHeight();
        part->top_z = model.GetTopHeight();
        sliced.push_back(std::move(part));
    }
    if (sliced.size() < 2)
        return;

    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    int top = left, bottom = right;
    float base = sliced.front()->bottom, highest = sliced.front()->top_z;
    for (const auto& p : sliced) {
        left = std::min(left, p->left);
        right = std::max(right, p->left + p->width);
        top = std::min(top, p->top);
        bottom = std::max(bottom, p->top + p->rows);
        base = std::min(base, p->bottom);
        highest = std::max(highest, p->top_z);
    }
    m_fStep = std::max(step > 0 ? step : kDefaultStep, float(r.ResolutionZ));
    m_fBase = base;
    m_dPixel = double(r.ResolutionX) / fx * double(r.ResolutionY) / fy;
    const int samples = std::max(0, int(std::ceil((highest - base) / m_fStep)));
    const int W = right - left;
    if (W <= 0 || bottom <= top || samples <= 0)
        return;
    const std::size_t words = (sliced.size() + 63) / 64;
    // Who covers each pixel of one row: models, then supports.
    std::vector<uint64_t> row(static_cast<std::size_t>(W) * 2 * words, 0);
    std::vector<uint8_t> covered(static_cast<std::size_t>(W), 0); // parts on the pixel (up to 2)
    std::map<std::vector<uint64_t>, uint32_t> keyIds;
    std::vector<std::vector<std::pair<uint32_t, long long>>> table(
        static_cast<std::size_t>(samples));
    std::vector<uint64_t> key(2 * words);
    for (int j = 0; j < samples; ++j) {
        const float z = base + (float(j) + 0.5f) * m_fStep;
        int active = 0;
        for (const auto& p : sliced) {
            p->sliced = false;
            if (z < p->bottom || z > p->top_z)
                continue;
            unsigned char* ptr[3] = {p->planes[0].data(), p->planes[1].data(), p->planes[2].data()};
            for (auto& plane : p->planes)
                std::fill(plane.begin(), plane.end(), 0);
            p->sliced = p->slicer.GetSlice(z, &ptr[0], &ptr[1], &ptr[2], -1) > 0;
            active += p->sliced ? 1 : 0;
        }
        if (active < 2)
            continue;
        std::map<uint32_t, long long> shared;
        for (int y = top; y < bottom; ++y) {
            // Only where two parts' rows lie side by side can a pixel be
            // shared: the spans covered twice or more.
            std::vector<std::pair<int, int>> edges;
            for (const auto& p : sliced)
                if (p->sliced && y >= p->top && y < p->top + p->rows) {
                    edges.emplace_back(p->left - left, 1);
                    edges.emplace_back(p->left - left + p->width, -1);
                }
            if (edges.size() < 4)
                continue;
            std::sort(edges.begin(), edges.end());
            std::vector<std::pair<int, int>> spans;
            int depth = 0;
            for (const auto& [x, d] : edges) {
                const int was = depth;
                depth += d;
                if (was < 2 && depth >= 2)
                    spans.emplace_back(x, x);
                else if (was >= 2 && depth < 2)
                    spans.back().second = x;
            }
            for (const auto& [from, to] : spans) {
                if (to <= from)
                    continue;
                std::fill(row.begin() + std::ptrdiff_t(std::size_t(from) * 2 * words),
                          row.begin() + std::ptrdiff_t(std::size_t(to) * 2 * words), 0);
                std::fill(covered.begin() + from, covered.begin() + to, 0);
                for (std::size_t b = 0; b < sliced.size(); ++b) {
                    const PartSlicer& p = *sliced[b];
                    if (!p.sliced || y < p.top || y >= p.top + p.rows)
                        continue;
                    const int x0 = std::max(from - (p.left - left), 0);
                    const int x1 = std::min(to - (p.left - left), p.width);
                    if (x1 <= x0)
                        continue;
                    const std::size_t rowBytes = std::size_t((p.width + 31) / 32 * 4);
                    const std::size_t at = std::size_t(y - p.top) * rowBytes;
                    const uint8_t* model = p.planes[0].data() + at;
                    const uint8_t* grid = p.planes[1].data() + at;
                    const uint8_t* support = p.planes[2].data() + at;
                    const uint64_t bit = uint64_t(1) << (b % 64);
                    for (int x = x0; x < x1; ++x) {
                        const int byte = x / 8;
                        if (x % 8 == 0 && x + 8 <= x1 &&
                            !(model[byte] | grid[byte] | support[byte])) {
                            x += 7;
                            continue;
                        }
                        const bool m = Bit(model, x);
                        if (!m && !Bit(grid, x) && !Bit(support, x))
                            continue;
                        const int fxp = p.left - left + x;
                        uint64_t* cell = &row[std::size_t(fxp) * 2 * words];
                        cell[(m ? 0 : words) + b / 64] |= bit;
                        uint8_t& n = covered[std::size_t(fxp)];
                        n = uint8_t(std::min(2, n + 1));
                    }
                }
                // Neighbouring pixels are mostly shared by the same parts.
                uint32_t id = 0;
                bool known = false;
                for (int x = from; x < to; ++x) {
                    if (covered[std::size_t(x)] < 2)
                        continue;
                    const uint64_t* cell = &row[std::size_t(x) * 2 * words];
                    if (!known || !std::equal(cell, cell + 2 * words, key.begin())) {
                        key.assign(cell, cell + 2 * words);
                        auto found = keyIds.find(key);
                        if (found == keyIds.end())
                            found = keyIds.emplace(key, uint32_t(keyIds.size())).first;
                        id = found->second;
                        known = true;
                    }
                    ++shared[id];
                }
            }
        }
        table[std::size_t(j)].assign(shared.begin(), shared.end());
    }
    if (keyIds.empty())
        return;
    m_Keys.resize(keyIds.size());
    for (auto& [k, id] : keyIds)
        m_Keys[id] = k;
    m_Samples = std::move(table);
    m_nWords = words;
    for (std::size_t b = 0; b < sliced.size(); ++b) {
        m_Parts.push_back(sliced[b]->model);
        m_PartOf[sliced[b]->index] = b;
    }
}

PartLoss CAssemblyOverlaps::Lost(std::size_t index, float lo, float hi) const {
    PartLoss out;
    const auto it = m_PartOf.find(index);
    if (it == m_PartOf.end())
        return out;
    const std::size_t b = it->second;
    // The parts that print now, and those of them claiming before this one.
    std::vector<uint64_t> printing(m_nWords, 0), earlier(m_nWords, 0);
    for (std::size_t i = 0; i < m_Parts.size(); ++i) {
        if (m_Parts[i]->m_bExcluded)
            continue;
        printing[i / 64] |= uint64_t(1) << (i % 64);
        if (i < b)
            earlier[i / 64] |= uint64_t(1) << (i % 64);
    }
    const std::size_t w = b / 64;
    const uint64_t mine = uint64_t(1) << (b % 64);
    auto meets = [&](const uint64_t* set, const std::vector<uint64_t>& mask) {
        for (std::size_t i = 0; i < m_nWords; ++i)
            if (set[i] & mask[i])
                return true;
        return false;
    };
    // Pixels given up per key, worked out once per call.
    std::vector<signed char> model(m_Keys.size(), -1), support(m_Keys.size(), -1);
    const double end = hi > 0 ? double(hi) : std::numeric_limits<double>::infinity();
    double modelPixels = 0, supportPixels = 0;
    for (std::size_t j = 0; j < m_Samples.size(); ++j) {
        if (m_Samples[j].empty())
            continue;
        const double a = m_fBase + double(j) * m_fStep, c = a + m_fStep;
        const double len = std::min(c, end) - std::max(a, double(lo));
        if (len <= 0)
            continue;
        for (const auto& [id, n] : m_Samples[j]) {
            const uint64_t* k = m_Keys[id].data();
            if (model[id] < 0) {
                model[id] = (k[w] & mine) && meets(k, earlier) ? 1 : 0;
                // A support gives way to every model and to earlier supports.
                support[id] =
                    (k[m_nWords + w] & mine) && (meets(k, printing) || meets(k + m_nWords, earlier))
                        ? 1
                        : 0;
            }
            if (model[id])
                modelPixels += double(n) * len;
            if (support[id])
                supportPixels += double(n) * len;
        }
    }
    out.model = modelPixels * m_dPixel;
    out.support = supportPixels * m_dPixel;
    return out;
}
