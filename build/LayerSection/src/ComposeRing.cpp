// Layers composed ahead. Each model that renders has a ring of slots, one
// per layer ahead; its worker renders the model's next layer into the
// model's own planes, copies it into the slot of that layer and goes on with
// the following one while a slot is free. The composing thread hands the
// layers out in order: it waits until every model of the layer has it,
// places the models from their slots into the tray planes and frees the
// slots. No model waits for the slowest one at every layer, and memory
// stays at AheadDepth() copies of each model's planes whatever the height.
//
// Thread rule: the ring's state (slot states, next layers, the window, the
// epoch) is under m_RingMutex. A slot's planes are written only by the
// model's worker while the slot is rendering and read only by the composing
// thread once it is ready. A model is touched only by its own ring task
// while the ring runs; the composing thread stops the ring (and waits for
// its tasks) before it renders or frees anything itself.
#include "LayerSectionApp.h"

#include "ErrorTexts.h"

#include "platform/Format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Bytes of tray rows (all planes) a band of the composing thread holds: with
// the models' rows asked for ahead of them, well inside a core's second-level
// cache; the longer runs of each model's rows keep the memory busy.
constexpr int kCacheBandBytes = 256 << 10;

// The model renders slice `slice` (not above its top).
bool Reaches(const CModel& model, float z) {
    return !(model.GetTopHeight() < z);
}

} // namespace

bool CLayerSectionApp::RingServes(int s, float z) const {
    std::lock_guard<std::mutex> lock(m_RingMutex);
    return m_nRingFirst >= 0 && m_nRingFirst == s && std::fabs(SliceHeight(s) - z) < 1e-6f &&
           SameExclusions(m_RingExcluded);
}

int CLayerSectionApp::AheadDepth() {
    if (m_Settings.aheadLayers > 0)
        return m_Settings.aheadLayers;
    return std::clamp(Pool().Threads(), 4, 8);
}

void CLayerSectionApp::StartRing(int first, int last) {
    const int depth = AheadDepth();
    std::lock_guard<std::mutex> lock(m_RingMutex);
    ++m_nRingEpoch;
    m_bRingHalted = false;
    m_nRingFirst = first;
    m_nRingLast = last;
    m_RingWorkers = CTaskGroup();
    m_RingExcluded.clear();
    for (const auto& model : m_Models)
        m_RingExcluded.push_back(model->m_bExcluded ? 1 : 0);
    m_Rings.resize(m_Models.size());
    for (std::size_t i = 0; i < m_Models.size(); ++i) {
        ModelRing& ring = m_Rings[i];
        CModel* model = m_Models[i].get();
        ring.model = model;
        // Slots keep their planes from ring to ring: allocated once a job.
        if (int(ring.layers.size()) != depth) {
            ring.layers.clear();
            ring.layers.resize(std::size_t(depth));
        }
        for (RingSlot& slot : ring.layers) {
            slot.state = RingSlot::kFree;
            slot.slice = -1;
        }
        ring.next = first;
        ring.queued = false;
        ring.failed = false;
        // Twins print their master's layers; excluded models none.
        ring.active = !m_RingExcluded[i] && !model->CloneMaster();
        ring.parity = m_bHalfY ? InterleaveParity(*model, 0) : 0;
        KickRing(i);
    }
}

bool CLayerSectionApp::RingCanRender(const ModelRing& ring, int k) const {
    return k <= m_nRingLast && Reaches(*ring.model, SliceHeight(k)) &&
           ring.layers[std::size_t(k) % ring.layers.size()].state == RingSlot::kFree;
}

void CLayerSectionApp::KickRing(std::size_t index) {
    ModelRing& ring = m_Rings[index];
    if (!ring.active || ring.queued || ring.failed || m_bRingHalted)
        return;
    const int k = ring.next;
    if (!RingCanRender(ring, k))
        return;
    // A model whose layer the composition waits for renders at once; one
    // further ahead waits until half its ring is free and then renders those
    // layers in one task: its slicer's state stays in the worker's cache from
    // layer to layer instead of being pushed out by every other model's.
    if (k > m_nRingFirst) {
        const int batch = std::max(1, int(ring.layers.size()) / 2);
        for (int j = k + 1; j < k + batch && Reaches(*ring.model, SliceHeight(j)); ++j)
            if (!RingCanRender(ring, j))
                return;
    }
    ring.queued = true;
    const uint64_t epoch = m_nRingEpoch;
    m_RingWorkers.Run(Pool(), [this, index, epoch] { RingTask(index, epoch); });
}

void CLayerSectionApp::RingTask(std::size_t index, uint64_t epoch) {
    // The task goes on with the model's next layers while their slots are
    // free.
    while (RenderRingLayer(index, epoch)) {
    }
}

bool CLayerSectionApp::RenderRingLayer(std::size_t index, uint64_t epoch) {
    ModelRing& ring = m_Rings[index];
    int k = 0;
    RingSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_RingMutex);
        if (epoch != m_nRingEpoch)
            return false;
        ring.queued = false;
        if (m_bStop || m_bCancel) {
            m_bRingHalted = true;
            m_RingChanged.notify_all();
            return false;
        }
        k = ring.next;
        slot = &ring.layers[std::size_t(k) % ring.layers.size()];
        if (k > m_nRingLast || slot->state != RingSlot::kFree)
            return false;
        ring.queued = true;
        slot->state = RingSlot::kRendering;
        slot->slice = k;
    }
    CModel& model = *ring.model;
    const float z = SliceHeight(k);
    if (m_bHalfY)
        model.m_nInterleaveParity = (ring.parity + k) & 1;
    int result = 0;
    try {
        result = model.RenderSlice(z, LayerType(k, z));
    } catch (...) {
        result = 0;
    }
    std::string error;
    if (result == 1) {
        // Planes 0-2 are the model's own, 3 and 4 the slicer's scratch
        // planes of further materials: all of the slicer's slice size.
        const ModelLayer own = OwnLayer(model);
        const std::size_t bytes = model.LayerBytes();
        slot->layer.rows = own.rows;
        // The model's own planes go into the slot as they are, and the
        // slot's free ones become the model's; the slicer's scratch planes
        // are copied.
        const bool traded = model.TradePlanes(slot->planes, slot->bytes);
        for (int p = 0; p < 5; ++p) {
            slot->layer.planes[p] = nullptr;
            if (!own.planes[p])
                continue;
            if (traded && p < 3) {
                slot->layer.planes[p] = slot->planes[p].get();
                continue;
            }
            if (!slot->planes[p] || slot->bytes[p] < bytes) {
                slot->planes[p] = AllocAligned(bytes);
                slot->bytes[p] = slot->planes[p] ? bytes : 0;
            }
            if (!slot->planes[p]) {
                result = 0;
                error = model.Source().name + ": no memory for the layers composed ahead";
                break;
            }
            std::memcpy(slot->planes[p].get(), own.planes[p], bytes);
            slot->layer.planes[p] = slot->planes[p].get();
        }
        // Found here, while the planes are in this worker's cache: the
        // composing thread then reads and places only the rows with pixels.
        slot->scanned = bytes;
        for (int p = 0; p < 5; ++p)
            slot->content[p] =
                slot->layer.planes[p] ? NonZeroSpan(slot->layer.planes[p], bytes) : ByteSpan{};
    } else {
        error = SliceFailureText(model, z, result);
    }
    std::lock_guard<std::mutex> lock(m_RingMutex);
    if (epoch != m_nRingEpoch)
        return false;
    ring.queued = false;
    slot->state = RingSlot::kReady;
    slot->result = result;
    slot->error = std::move(error);
    ring.next = k + 1;
    // A model that failed renders no further: the failure ends the job when
    // its layer is asked for.
    ring.failed = result != 1;
    const bool more = !ring.failed && !m_bRingHalted && RingCanRender(ring, ring.next);
    if (more)
        ring.queued = true;
    else
        KickRing(index);
    // The composing thread is woken once the layer it takes next is
    // complete (or failed), not by every model of every layer: a wake-up
    // costs a system call on both sides.
    if (ring.failed || (k == m_nRingFirst && RingHolds(k)))
        m_RingChanged.notify_all();
    return more;
}

bool CLayerSectionApp::RingHolds(int s) const {
    const float z = SliceHeight(s);
    for (const ModelRing& ring : m_Rings) {
        if (!ring.active || !Reaches(*ring.model, z))
            continue;
        const RingSlot& slot = ring.layers[std::size_t(s) % ring.layers.size()];
        if (slot.state != RingSlot::kReady || slot.slice != s)
            return false;
    }
    return true;
}

bool CLayerSectionApp::WaitRing(int s, bool& halted) {
    halted = false;
    const float z = SliceHeight(s);
    const std::size_t at = std::size_t(s);
    const CModel* failed = nullptr;
    std::string failure;
    std::unique_lock<std::mutex> lock(m_RingMutex);
    // Done when every model of the slice has it; a failed model's slot
    // holds its error.
    auto done = [&] {
        failed = nullptr;
        bool pending = false;
        for (const ModelRing& ring : m_Rings) {
            if (!ring.active || !Reaches(*ring.model, z))
                continue;
            const RingSlot& slot = ring.layers[at % ring.layers.size()];
            if (slot.state == RingSlot::kReady && slot.slice == s) {
                if (slot.result != 1 && !failed) {
                    failed = ring.model;
                    failure = slot.error;
                }
            } else {
                pending = true;
            }
        }
        halted = pending && m_bRingHalted;
        return !pending || halted;
    };
    if (!m_RingChanged.wait_for(lock, LayerWait(), done)) {
        // The late workers keep their models; the tray waits for them.
        m_StaleWorkers.push_back(m_RingWorkers);
        m_RingWorkers = CTaskGroup();
        ++m_nRingEpoch;
        m_nRingFirst = -1;
        lock.unlock();
        const std::string text = EngineMessage(58128);
        SetError(kErrWorkerTimeout, text);
        m_Log.WriteLogStr(text, 1);
        m_nJobStatus = kJobError;
        return false;
    }
    if (halted)
        return false;
    if (failed) {
        lock.unlock();
        SetError(kErrSliceFailed, failure);
        m_nJobStatus = kJobError;
        return false;
    }
    return true;
}

bool CLayerSectionApp::PlaceFromRing(int s, bool& placeLater, std::optional<bool> settle) {
    const float z = SliceHeight(s);
    const std::size_t at = std::size_t(s);
    m_Layers.assign(m_Models.size(), ModelLayer{});
    struct Content {
        ByteSpan spans[5];
        std::size_t scanned = 0;
    };
    std::vector<Content> contents(m_Models.size());
    std::vector<std::size_t> placed;
    {
        std::lock_guard<std::mutex> lock(m_RingMutex);
        for (std::size_t i = 0; i < m_Rings.size(); ++i) {
            const ModelRing& ring = m_Rings[i];
            if (!ring.active || !Reaches(*ring.model, z))
                continue;
            const RingSlot& slot = ring.layers[at % ring.layers.size()];
            m_Layers[i] = slot.layer;
            std::copy(std::begin(slot.content), std::end(slot.content), contents[i].spans);
            contents[i].scanned = slot.scanned;
            placed.push_back(i);
        }
    }
    // Where each layer goes, found first: one outside the tray rectangle
    // sends every model to a new rectangle.
    struct Placement {
        const uint8_t* planes[5];
        PixelRect rects[5];
    };
    std::vector<Placement> list;
    const int w = m_Planes.Width(), h = m_Planes.Height();
    const PixelRect bounds{0, 0, (w + 31) & ~31, h};
    const bool flip = Flipped();
    const int count = std::min(m_Planes.Count(), 5);
    std::vector<RowRun> runs;
    // Where each plane gets pixels: the packer reads only there.
    PlaneBound planeBounds[5];
    auto add = [&](const CModel& model, const ModelLayer& layer, const Content& content) {
        const PixelRect rect = ModelTrayRect(model, layer.rows);
        if (!bounds.Contains(rect)) {
            m_Log.Trace(
                platform::format::Format("Error Model placement %d, %d", rect.left, rect.top));
            placeLater = true;
            return;
        }
        // Each plane goes in with the rows that hold its pixels; the rows
        // past what the worker looked at count as pixels.
        const std::size_t srcRow = std::size_t(PlaneRowBytes(rect.Width()));
        const int rows = rect.Height();
        const int known = int(std::min<std::size_t>(std::size_t(rows), content.scanned / srcRow));
        Placement p{};
        for (int i = 0; i < count; ++i) {
            if (!layer.planes[i])
                continue;
            const ByteSpan& span = content.spans[i];
            int from = known, to = rows;
            if (!span.IsEmpty()) {
                from = int(std::min<std::size_t>(std::size_t(known), span.first / srcRow));
                if (known == rows)
                    to = int(
                        std::min<std::size_t>(std::size_t(rows), (span.end + srcRow - 1) / srcRow));
            }
            if (from >= to)
                continue;
            p.planes[i] = layer.planes[i] + std::size_t(from) * srcRow;
            p.rects[i] = {rect.left, rect.top + from, rect.right, rect.top + to};
            // The model's rows are whole words wide: what its padding holds
            // lands right of the rectangle.
            PlaneBound& bound = planeBounds[i];
            const PixelRect& r = p.rects[i];
            const int right = rect.left + int(srcRow) * 8;
            bound.left = bound.runs.empty() ? rect.left : std::min(bound.left, rect.left);
            bound.right = bound.runs.empty() ? right : std::max(bound.right, right);
            AddRowRun(bound.runs, flip ? h - r.bottom : r.top, flip ? h - r.top : r.bottom);
        }
        list.push_back(p);
        // The model's whole rectangle counts as written, as for every other
        // placement: what is composed into these rows after the models
        // (assembly parts, a pedestal) may count on them being cleared.
        AddRowRun(runs, flip ? h - rect.bottom : rect.top, flip ? h - rect.top : rect.bottom);
    };
    for (std::size_t i : placed) {
        const CModel& model = *m_Models[i];
        // Parts of assemblies are placed once their overlaps are settled.
        if (!model.Source().assemblyId.empty())
            continue;
        add(model, m_Layers[i], contents[i]);
        for (const CModel* clone : model.Clones())
            if (!clone->m_bExcluded)
                add(*clone, m_Layers[i], contents[i]);
    }
    if (placeLater) {
        m_Planes.ClearAll();
        return false;
    }
    // The rows the last layer left are cleared band by band as the new
    // layer is placed into them; rows no model reaches stay untouched.
    const std::vector<RowRun> old = m_Planes.DirtyRuns();
    int from = h, to = 0;
    auto span = [&](const std::vector<RowRun>& rows) {
        if (!rows.empty()) {
            from = std::min(from, rows.front().first);
            to = std::max(to, rows.back().end);
        }
    };
    span(old);
    span(runs);
    m_Planes.SetDirtyRuns(std::move(runs));
    for (int i = 0; i < count; ++i)
        m_Planes.SetBound(i, planeBounds[i]);
    const int extra = m_Planes.Count() > 3 ? int(m_Settings.materials.size()) - 1 : 0;
    // Settling takes from a plane only what another plane holds: after the
    // clear, the rows where at most one plane was placed stay as they are.
    std::vector<RowRun> meet;
    if (settle) {
        std::vector<uint8_t> placedPlanes(std::size_t(h), 0);
        for (const Placement& p : list)
            for (int i = 0; i < count; ++i) {
                if (!p.planes[i])
                    continue;
                const PixelRect& r = p.rects[i];
                const int r0 = std::max(0, flip ? h - r.bottom : r.top);
                const int r1 = std::min(h, flip ? h - r.top : r.bottom);
                for (int y = r0; y < r1; ++y)
                    placedPlanes[std::size_t(y)] |= uint8_t(1u << i);
            }
        auto meets = [&](int y) { return std::popcount(placedPlanes[std::size_t(y)]) > 1; };
        for (int y = 0; y < h; ++y) {
            if (!meets(y))
                continue;
            const int first = y;
            while (y < h && meets(y))
                ++y;
            meet.push_back({first, y});
        }
    }
    RunRowBands(from, to, [&](int b0, int b1) {
        // The models' rows of the band were rendered on other cores: they are
        // asked for first and come while the band's old rows are cleared.
        for (const Placement& p : list)
            for (int i = 0; i < count; ++i)
                if (p.planes[i])
                    PrefetchTrayRows(p.planes[i], p.rects[i], w, h, flip, b0, b1);
        for (const RowRun& run : old)
            m_Planes.ClearRows(std::max(b0, run.first), std::min(b1, run.end));
        for (const Placement& p : list)
            for (int i = 0; i < count; ++i)
                if (p.planes[i])
                    PlaceInTrayRows(p.planes[i], p.rects[i], m_Planes.Plane(i), w, h, flip, b0, b1);
        if (settle)
            for (const RowRun& run : meet)
                ResolvePlaneOverlapsRows(m_Planes, extra, *settle, std::max(b0, run.first),
                                         std::min(b1, run.end));
    });
    return settle.has_value();
}

void CLayerSectionApp::RunRowBands(int first, int end, const std::function<void(int, int)>& fn) {
    if (end <= first)
        return;
    // A few bands per worker, so that a worker that comes late finds some.
    const int threads = Pool().Threads();
    const int rows = end - first;
    const int bandRows = std::max(32, (rows + 4 * threads - 1) / (4 * threads));
    const int count = (rows + bandRows - 1) / bandRows;
    if (count < 2 || threads < 2) {
        // Alone, the composing thread still goes band by band: the rows it
        // clears, places and settles stay in its cache from one pass to the
        // next, instead of the whole tray going through memory three times.
        const int rowBytes = std::max(1, m_Planes.RowBytes() * std::max(1, m_Planes.Count()));
        const int cacheRows = std::max(8, kCacheBandBytes / rowBytes);
        for (int b0 = first; b0 < end; b0 += cacheRows)
            fn(b0, std::min(end, b0 + cacheRows));
        return;
    }
    struct Bands {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        std::mutex mutex;
        std::condition_variable finished;
    };
    // A helper that starts after the last band was taken ends at once: it
    // never reaches `fn`, which lives only as long as this call.
    auto bands = std::make_shared<Bands>();
    auto work = [bands, count, first, end, bandRows, f = &fn] {
        for (int k = bands->next++; k < count; k = bands->next++) {
            const int b0 = first + k * bandRows;
            (*f)(b0, std::min(end, b0 + bandRows));
            if (++bands->done == count) {
                std::lock_guard<std::mutex> lock(bands->mutex);
                bands->finished.notify_all();
            }
        }
    };
    for (int t = 0; t < std::min(threads, count - 1); ++t)
        Pool().SubmitFirst(work);
    work();
    std::unique_lock<std::mutex> lock(bands->mutex);
    bands->finished.wait(lock, [&] { return bands->done == count; });
}

void CLayerSectionApp::SettleOverlaps(int extraMaterials, bool gridWins) {
    // (Bands between the dirty runs find nothing to do.)
    RunRowBands(m_Planes.DirtyFirst(), m_Planes.DirtyEnd(), [&](int b0, int b1) {
        ResolvePlaneOverlapsRows(m_Planes, extraMaterials, gridWins, b0, b1);
    });
}

void CLayerSectionApp::ReleaseRing(int s, int last) {
    std::lock_guard<std::mutex> lock(m_RingMutex);
    for (ModelRing& ring : m_Rings) {
        if (ring.layers.empty())
            continue;
        RingSlot& slot = ring.layers[std::size_t(s) % ring.layers.size()];
        if (slot.slice == s && slot.state == RingSlot::kReady)
            slot.state = RingSlot::kFree;
    }
    m_nRingFirst = s + 1;
    m_nRingLast = std::max(m_nRingLast, last);
    for (std::size_t i = 0; i < m_Rings.size(); ++i)
        KickRing(i);
}

bool CLayerSectionApp::DropRing() {
    CTaskGroup group;
    {
        std::lock_guard<std::mutex> lock(m_RingMutex);
        ++m_nRingEpoch;
        m_nRingFirst = -1;
        group = m_RingWorkers;
    }
    // What the dropped layers' models reported does not count; only a
    // worker that does not end holds the tray up.
    if (group.WaitFor(LayerWait()))
        return true;
    {
        std::lock_guard<std::mutex> lock(m_RingMutex);
        m_StaleWorkers.push_back(group);
        m_RingWorkers = CTaskGroup();
    }
    const std::string text = EngineMessage(58128);
    SetError(kErrWorkerTimeout, text);
    m_Log.WriteLogStr(text, 1);
    m_nJobStatus = kJobError;
    return false;
}

void CLayerSectionApp::StopRing() {
    CTaskGroup group;
    {
        // The layers composed ahead are not wanted any more: the workers end
        // after the layer they render.
        std::lock_guard<std::mutex> lock(m_RingMutex);
        ++m_nRingEpoch;
        m_nRingFirst = -1;
        group = m_RingWorkers;
    }
    group.Wait();
}
