/*
 * Carries out the editing commands on a document's unit, slice by slice in the current view:
 * erasing, replicating, filling, replacing materials, turning, resizing, copying, pasting and
 * drawing. A command checks its arguments first, sets the document's error and returns false when
 * one is wrong, and then changes cells through PutSlice or builds a new grid and hands it over
 * with SetGrid. Edits that keep the size finish by recounting materials and marking the document
 * modified; edits of the shape finish with a new layout. Random fills draw from the document's
 * generator, particle fills from the seed in their parameters.
 */
#include "ZMdesign/SliceEditing.h"

#include "ZMdesign/DrawTools.h"
#include "ZMdesign/ParticlePlacement.h"
#include "ZMdesign/ZMdesignDoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace zmd {

namespace slice_editing {

// Size of one slice as the view shows it, and the number of slices d. With another view direction
// the same unit has another shape.
struct SliceShape {
    int w = 0, h = 0, d = 0;
    std::size_t Bytes() const { return std::size_t(w) * h; }
};

bool Shape(CZMdesignDoc& doc, SliceShape& shape) {
    if (!doc.GetViewSize(shape.w, shape.h, shape.d)) {
        doc.SetError("no unit");
        return false;
    }
    return true;
}

// The slices resolved and checked against the unit; false with a reason.
bool ResolveSlices(CZMdesignDoc& doc, const std::vector<int>& slices, const SliceShape& shape,
                   std::vector<int>& resolved) {
    // Order and duplicates are kept as given, so a caller that counts slices has to remove
    // duplicates itself, as RemoveSlices does.
    resolved.clear();
    for (int s : slices) {
        const int index = doc.ResolveSlice(s);
        if (index < 0 || index >= shape.d) {
            doc.SetError("slice " + std::to_string(index) + " is not in the unit (0 .. " +
                         std::to_string(shape.d - 1) + ")");
            return false;
        }
        resolved.push_back(index);
    }
    // An empty selection is an error, so callers may use front() on the result.
    if (resolved.empty()) {
        doc.SetError("no slice selected");
        return false;
    }
    return true;
}

void AfterCellChange(CZMdesignDoc& doc, std::size_t processed) {
    (void)processed;
    // The material counts are stale once cells have been written, so this belongs after the last
    // PutSlice and not inside the loop.
    doc.RecountMaterials(-1);
    doc.SetModifiedFlag();
}

void AfterShapeChange(CZMdesignDoc& doc) {
    doc.Relayout();
}

// Least significant byte first, built byte by byte, so the block needs no alignment and reads the
// same on any machine. The casts come before the shifts because shifting a large byte by 24 would
// overflow an int.
int32_t ReadInt(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

void WriteInt(std::vector<uint8_t>& out, int32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(value) >> (8 * i)));
}

} // namespace slice_editing

bool EraseSlices(CZMdesignDoc& doc, const std::vector<int>& slices) {
    slice_editing::SliceShape shape;
    std::vector<int> resolved;
    if (!slice_editing::Shape(doc, shape) ||
        !slice_editing::ResolveSlices(doc, slices, shape, resolved))
        return false;
    // This can refuse, so it comes after the checks and before the first write; a false result
    // leaves the cells as they were.
    if (!doc.ConfirmLosingRandom()) {
        doc.SetError("cancelled");
        return false;
    }
    std::vector<uint8_t> cells(shape.Bytes(), uint8_t(doc.Settings().PrimaryMaterial));
    for (int s : resolved)
        doc.PutSlice(s, cells.data());
    slice_editing::AfterCellChange(doc, resolved.size());
    return true;
}

bool ReplicateSlices(CZMdesignDoc& doc, int first, int count, const ReplicateParams& params) {
    slice_editing::SliceShape shape;
    if (!slice_editing::Shape(doc, shape))
        return false;
    // Added in 64 bits, so a huge count cannot overflow and slip past the test.
    if (first < 0 || count < 1 || first + int64_t(count) > shape.d) {
        doc.SetError("the slices to replicate are not in the unit");
        return false;
    }
    if (params.dx < -5 || params.dx > 5 || params.dy < -5 || params.dy > 5) {
        doc.SetError("offsets must be between -5 and 5");
        return false;
    }
    // Without a step the copies lie end to end, one block of count slices after the other.
    const int step = params.step > 0 ? params.step : count;
    if (!doc.ConfirmLosingRandom()) {
        doc.SetError("cancelled");
        return false;
    }
    const int fill = params.cyclic ? -1 : 0;
    std::vector<uint8_t> source(shape.Bytes()), shifted(shape.Bytes());
    for (int i = 0; i < count; ++i) {
        const int s = first + i;
        doc.GetSlice(s, source.data());
        if (params.up) {
            // No more copies than fit towards slice 0: from slice 7 with a step of 3 there are 7 /
            // 3 = 2, at 4 and 1.
            const int k = std::min(params.upCount, s / step);
            for (int j = 1; j <= k; ++j) {
                // The offset grows with the distance: the third copy is shifted by three times dx
                // and dy. It always starts from the source, not from the previous copy.
                ShiftSlice(shape.w, shape.h, j * params.dx, j * params.dy, shifted.data(),
                           source.data(), fill);
                doc.PutSlice(s - j * step, shifted.data());
            }
        }
        if (params.down) {
            const int most = (shape.d - s - 1) / step;
            // A negative downCount means as many as fit: in a unit of 10 slices, slice 2 with a
            // step of 3 has (10 - 2 - 1) / 3 = 2 copies, at 5 and 8.
            const int k = params.downCount < 0 ? most : std::min(params.downCount, most);
            for (int j = 1; j <= k; ++j) {
                ShiftSlice(shape.w, shape.h, j * params.dx, j * params.dy, shifted.data(),
                           source.data(), fill);
                doc.PutSlice(s + j * step, shifted.data());
            }
        }
    }
    slice_editing::AfterCellChange(doc, 2);
    return true;
}

// Gives each cell a random slot: 0 .. n - 1 for the models, n for the support, and n + 1 for
// whatever the percentages leave over from 100.
bool FillRandomPixels(CZMdesignDoc& doc, const std::vector<int>& modelPercent, int supportPercent,
                      bool entire, const std::vector<int>& slices) {
    slice_editing::SliceShape shape;
    if (!slice_editing::Shape(doc, shape))
        return false;
    UnitSettings& settings = doc.Settings();
    // Clamped because it sizes the loops over RandomShare and bounds, which hold at most
    // kMaxModelMaterials models.
    const int n = std::clamp(settings.ModelCount, 1, kMaxModelMaterials);
    int sum = supportPercent;
    for (int p : modelPercent)
        sum += p;
    if (int(modelPercent.size()) != n || supportPercent < 0 || sum > 100 ||
        std::any_of(modelPercent.begin(), modelPercent.end(), [](int p) { return p < 0; })) {
        doc.SetError("give " + std::to_string(n) +
                     " model percentages and a support percentage, 0 .. 100 in all");
        return false;
    }
    std::vector<int> resolved;
    if (entire) {
        for (int s = 0; s < shape.d; ++s)
            resolved.push_back(s);
    } else if (!slice_editing::ResolveSlices(doc, slices, shape, resolved)) {
        return false;
    }
    if (entire) {
        // The shares are stored only when the whole unit is filled; a fill of selected slices
        // leaves the settings alone.
        settings.Random = 1;
        settings.RandomShare = {};
        for (int i = 0; i < n; ++i)
            settings.RandomShare[i] = float(modelPercent[i]) / 100.0f;
        settings.SupportShare = float(supportPercent) / 100.0f;
    }
    // A draw r of 0 .. 32767 falls in a share of p % when r * 100 < P * 32768
    // for the running sum P: exactly p % of the draws, so 100 % is every cell
    // and 0 % none (comparing with P * 32767 let the top draw escape a full
    // share).
    std::array<int64_t, kMaxModelMaterials + 1> bounds{};
    int running = 0;
    for (int i = 0; i < n; ++i) {
        running += modelPercent[i];
        // For models of 30 and 20 % and a support of 10 % the bounds are 983040, 1638400 and
        // 1966080. A draw of 10000 counts as 1000000, which lies past the first bound and below
        // the second, so the cell gets slot 1.
        bounds[i] = int64_t(running) * 32768;
    }
    bounds[n] = int64_t(running + supportPercent) * 32768;
    std::vector<uint8_t> cells(shape.Bytes());
    platform::random::Random15& random = doc.Random();
    for (int s : resolved) {
        for (uint8_t& cell : cells) {
            const int64_t r = int64_t(random.Next()) * 100;
            // Stays at this slot when the draw lies past the last bound.
            int slot = n + 1;
            for (int i = 0; i <= n; ++i)
                if (bounds[i] > r) {
                    slot = i;
                    break;
                }
            cell = uint8_t(slot);
        }
        doc.PutSlice(s, cells.data());
    }
    slice_editing::AfterCellChange(doc, resolved.size());
    return true;
}

bool FillParticles(CZMdesignDoc& doc, const ParticleParams& params) {
    UnitGrid* grid = doc.Grid();
    if (!grid) {
        doc.SetError("no unit");
        return false;
    }
    if (params.model1Percent < 0 || params.model1Percent > 100 || !(params.brickX > 0) ||
        !(params.brickY > 0) || !(params.brickZ > 0) || !(params.gap >= 0)) {
        doc.SetError("bricks need positive sizes, the gap 0 or more and Model 1 0 .. 100 %");
        return false;
    }
    const UnitSettings& s = doc.Settings();
    // The placement runs on a copy, so the document keeps its cells if the particles do not fit.
    UnitGrid work = *grid;
    ParticleJob job;
    job.grid = &work;
    job.brickX = params.brickX;
    job.brickY = params.brickY;
    job.brickZ = params.brickZ;
    job.gap = params.gap;
    job.flags = params.flags;
    job.dpiX = s.DpiX;
    job.dpiY = s.DpiY;
    job.dpiZ = s.DpiZ;
    // The particles take what Model 1 leaves: 30 % of Model 1 makes a fraction of 0.7. They are
    // written as slot 1 and the rest as slot 0.
    job.fraction = float(100 - params.model1Percent) / 100.0f;
    job.value = 1;
    job.seed = params.seed;
    if (!PlaceParticles(job)) {
        doc.SetError("Failed to generate required number of particles");
        return false;
    }
    *grid = std::move(work);
    slice_editing::AfterCellChange(doc, 2);
    return true;
}

// Entry i of the map is the new slot for slot i.
bool ReplaceMaterials(CZMdesignDoc& doc, const std::array<int, 5>& map, bool entire,
                      const std::vector<int>& slices) {
    slice_editing::SliceShape shape;
    if (!slice_editing::Shape(doc, shape))
        return false;
    // Checked before anything is written, since the cells store these values as they are.
    for (int target : map)
        if (target < 0 || target >= kSlotCount) {
            doc.SetError("a material slot must be 0 .. 4");
            return false;
        }
    std::vector<int> resolved;
    if (entire) {
        for (int s = 0; s < shape.d; ++s)
            resolved.push_back(s);
    } else if (!slice_editing::ResolveSlices(doc, slices, shape, resolved)) {
        return false;
    }
    if (!doc.ConfirmLosingRandom()) {
        doc.SetError("cancelled");
        return false;
    }
    std::vector<uint8_t> cells(shape.Bytes());
    for (int s : resolved) {
        doc.GetSlice(s, cells.data());
        // One lookup per cell in the old values, so a map of 1, 0, 2, 3, 4 swaps the first two
        // slots without mixing them. Values past the known slots stay as they are.
        for (uint8_t& cell : cells)
            cell = uint8_t(cell < kSlotCount ? map[cell] : cell);
        doc.PutSlice(s, cells.data());
    }
    slice_editing::AfterCellChange(doc, resolved.size());
    return true;
}

// Turns the unit a quarter about the axis the view looks along. With metric the cell counts are
// then rescaled, so the physical size survives axes of different resolution.
bool RotateUnit(CZMdesignDoc& doc, bool clockwise, bool metric) {
    const UnitGrid* old = doc.Grid();
    if (!old) {
        doc.SetError("no unit");
        return false;
    }
    const DirectionMap& view = doc.Map();
    const DirectionMap& turn = clockwise ? QuarterTurnCwMap : QuarterTurnCcwMap;
    // The turn is put between the view and its inverse, so it acts on the picture as seen and the
    // result applies to the grid's own axes.
    DirectionMap t =
        ComposeDirectionMaps(view, ComposeDirectionMaps(turn, InvertDirectionMap(view)));
    // The origin depends on the finished axes, so it is set after composing them.
    t.origin = DirectionOrigin(t, *old);
    const auto extents = ViewExtents(t, *old);
    // Extents can be negative for an axis that runs backwards, hence the absolute values.
    UnitGrid grid =
        ResizeUnitGrid(nullptr, std::abs(extents[0]), std::abs(extents[1]), std::abs(extents[2]),
                       uint8_t(doc.Settings().PrimaryMaterial), false);
    if (!grid.HasCells()) {
        doc.SetError("the turned unit cannot be made");
        return false;
    }
    int scaled[3] = {grid.X, grid.Y, grid.Z};
    if (metric) {
        // The physical extent stays: each axis takes the resolution of the
        // axis that turned into it.
        const UnitSettings& s = doc.Settings();
        const float dpi[3] = {s.DpiX, s.DpiY, s.DpiZ};
        for (int k = 0; k < 3; ++k) {
            // A unit read from a file may carry any resolution: one that is
            // no positive number, or a ratio past any size, has no turned unit.
            const double size = std::floor(double(scaled[k]) * dpi[k] / dpi[t.axes[k].axis] + 0.5);
            // The tests are written so that a NaN fails them, and the upper limit comes before the
            // cast, since converting a double beyond int's range is undefined.
            if (!(dpi[k] > 0) || !(dpi[t.axes[k].axis] > 0) || !(size >= 0 && size < 1e9)) {
                doc.SetError("the unit's resolution cannot be turned");
                return false;
            }
            scaled[k] = int(size);
        }
        std::string error;
        // The final size is checked before SetGrid, so a size that is refused leaves the unit
        // unturned.
        if (!CheckUnitSize(scaled[0], scaled[1], scaled[2], error)) {
            doc.SetError(error);
            return false;
        }
    }
    const std::size_t plane = std::size_t(grid.X) * grid.Y;
    // A slice of the turned map is exactly one Z plane of the new grid, so it is extracted
    // straight into place.
    for (int z = 0; z < grid.Z; ++z)
        ExtractSlice(*old, t, z, grid.cells.data() + plane * z);
    // old points at the document's grid, so the last read from it has to come before this.
    doc.SetGrid(std::move(grid));
    if (metric && !doc.EnsureGridSize(2, scaled[0], scaled[1], scaled[2]))
        return false;
    slice_editing::AfterShapeChange(doc);
    return true;
}

bool RescaleUnit(CZMdesignDoc& doc, int x, int y, int z) {
    std::string error;
    if (!doc.Grid()) {
        doc.SetError("no unit");
        return false;
    }
    if (!CheckUnitSize(x, y, z, error)) {
        doc.SetError(error);
        return false;
    }
    // Asked only once the size is known to be acceptable, and before the grid is touched.
    if (!doc.ConfirmLosingRandom()) {
        doc.SetError("cancelled");
        return false;
    }
    // Mode 2 is also what RotateUnit uses for its metric rescaling, while ResizeUnit passes 1.
    if (!doc.EnsureGridSize(2, x, y, z))
        return false;
    slice_editing::AfterShapeChange(doc);
    return true;
}

bool ResizeUnit(CZMdesignDoc& doc, int x, int y, int z) {
    std::string error;
    if (!doc.Grid()) {
        doc.SetError("no unit");
        return false;
    }
    if (!CheckUnitSize(x, y, z, error)) {
        doc.SetError(error);
        return false;
    }
    // Mode 1 instead of RescaleUnit's 2, and no question about losing the random fill beforehand.
    if (!doc.EnsureGridSize(1, x, y, z))
        return false;
    slice_editing::AfterShapeChange(doc);
    return true;
}

bool InsertSlices(CZMdesignDoc& doc, int count) {
    slice_editing::SliceShape shape;
    if (!slice_editing::Shape(doc, shape))
        return false;
    if (count < 1 || count > 1000) {
        doc.SetError("the number of slices to insert must be between 1 and 1000");
        return false;
    }
    const UnitGrid& old = *doc.Grid();
    const DirectionMap map = doc.Map();
    const int c = doc.CurrentSlice();
    int sizes[3] = {old.X, old.Y, old.Z};
    // Slices are counted along the grid axis the view looks along, which need not be Z.
    sizes[map.axes[2].axis] += count;
    std::string error;
    if (!CheckUnitSize(sizes[0], sizes[1], sizes[2], error)) {
        doc.SetError(error);
        return false;
    }
    // The grid starts out filled with the primary material. The inserted slices are simply those
    // the loop below never writes.
    UnitGrid grid = ResizeUnitGrid(nullptr, sizes[0], sizes[1], sizes[2],
                                   uint8_t(doc.Settings().PrimaryMaterial), false);
    DirectionMap target = map;
    // An origin depends on the grid's size, so the old map's origin would be wrong for the longer
    // grid.
    target.origin = DirectionOrigin(target, grid);
    std::vector<uint8_t> cells(shape.Bytes());
    for (int s = 0; s < shape.d; ++s) {
        ExtractSlice(old, map, s, cells.data());
        // Slices before the current one stay and the rest move up: with the current slice 3 and a
        // count of 2, slice 2 stays, slice 3 goes to 5, and 3 and 4 are new.
        InsertSlice(grid, target, s < c ? s : s + count, cells.data());
    }
    doc.SetGrid(std::move(grid));
    slice_editing::AfterShapeChange(doc);
    return true;
}

bool RemoveSlices(CZMdesignDoc& doc, const std::vector<int>& slices) {
    slice_editing::SliceShape shape;
    std::vector<int> resolved;
    if (!slice_editing::Shape(doc, shape) ||
        !slice_editing::ResolveSlices(doc, slices, shape, resolved))
        return false;
    // A slice named twice must be counted once, or the new grid would come out too short.
    const std::set<int> gone(resolved.begin(), resolved.end());
    if (int(gone.size()) >= shape.d) {
        doc.SetError("at least one slice must stay");
        return false;
    }
    const UnitGrid& old = *doc.Grid();
    const DirectionMap map = doc.Map();
    int sizes[3] = {old.X, old.Y, old.Z};
    sizes[map.axes[2].axis] -= int(gone.size());
    // The fill value does not matter here, as the loop writes each slice of the new grid.
    UnitGrid grid = ResizeUnitGrid(nullptr, sizes[0], sizes[1], sizes[2], 0, false);
    DirectionMap target = map;
    target.origin = DirectionOrigin(target, grid);
    std::vector<uint8_t> cells(shape.Bytes());
    int next = 0;
    for (int s = 0; s < shape.d; ++s) {
        if (gone.count(s))
            continue;
        ExtractSlice(old, map, s, cells.data());
        // The kept slices close up: removing 1 and 3 of five puts 0, 2 and 4 at 0, 1 and 2.
        InsertSlice(grid, target, next++, cells.data());
    }
    doc.SetGrid(std::move(grid));
    slice_editing::AfterShapeChange(doc);
    return true;
}

// Writes a block for PasteSlices: width, height and count, then one offset per slice, each a
// 4-byte integer, then the cells of the slices in the same order.
bool CopySlices(CZMdesignDoc& doc, const std::vector<int>& slices, std::vector<uint8_t>& block) {
    slice_editing::SliceShape shape;
    std::vector<int> resolved;
    if (!slice_editing::Shape(doc, shape) ||
        !slice_editing::ResolveSlices(doc, slices, shape, resolved))
        return false;
    block.clear();
    slice_editing::WriteInt(block, shape.w);
    slice_editing::WriteInt(block, shape.h);
    slice_editing::WriteInt(block, int32_t(resolved.size()));
    // Offsets are relative to the first slice listed. It has to be the lowest one, because
    // PasteSlices refuses negative offsets.
    for (int s : resolved)
        slice_editing::WriteInt(block, s - resolved.front());
    std::vector<uint8_t> cells(shape.Bytes());
    for (int s : resolved) {
        doc.GetSlice(s, cells.data());
        block.insert(block.end(), cells.begin(), cells.end());
    }
    return true;
}

bool PasteSlices(CZMdesignDoc& doc, const uint8_t* block, std::size_t size) {
    slice_editing::SliceShape shape;
    if (!slice_editing::Shape(doc, shape))
        return false;
    // The three integers read next take 12 bytes.
    if (size < 12) {
        doc.SetError("the slice block is shorter than its header");
        return false;
    }
    const int32_t w = slice_editing::ReadInt(block);
    const int32_t h = slice_editing::ReadInt(block + 4);
    const int32_t count = slice_editing::ReadInt(block + 8);
    if (w != shape.w || h != shape.h) {
        doc.SetError("the slices are " + std::to_string(w) + " x " + std::to_string(h) +
                     ", the unit's " + std::to_string(shape.w) + " x " + std::to_string(shape.h));
        return false;
    }
    // The counts come from outside: the block must hold exactly what they say
    // before anything is read from it.
    const uint64_t expected = 12 + uint64_t(uint32_t(count)) * (4 + shape.Bytes());
    if (count < 1 || expected != size) {
        doc.SetError("the slice block's count and length disagree");
        return false;
    }
    // The offsets are checked in a pass of their own, so a bad one is found before the first slice
    // is overwritten.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t offset = slice_editing::ReadInt(block + 12 + 4 * std::size_t(k));
        if (offset < 0) {
            doc.SetError("the slice block holds a negative offset");
            return false;
        }
    }
    const uint8_t* cells = block + 12 + 4 * std::size_t(count);
    const int current = doc.CurrentSlice();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t offset = slice_editing::ReadInt(block + 12 + 4 * std::size_t(k));
        // Slices past the end wrap to the start: current slice 8 and offset 3 in a unit of 10 give
        // slice 1. The sum is 64-bit because the offset may be as large as an int holds.
        const int target = int((int64_t(current) + offset) % shape.d);
        doc.PutSlice(target, cells + std::size_t(k) * shape.Bytes());
    }
    doc.RecountMaterials(-1);
    doc.SetModifiedFlag();
    return true;
}

// Draws one stroke through the given cells on a slice and stamps the same stroke onto the slices
// in repeatOn. Cells may lie outside the slice, since the tool wraps them.
bool DrawStroke(CZMdesignDoc& doc, const StrokeParams& params, int slice,
                const std::vector<std::pair<int, int>>& cells, const std::vector<int>& repeatOn) {
    slice_editing::SliceShape shape;
    std::vector<int> targets;
    if (!slice_editing::Shape(doc, shape) ||
        !slice_editing::ResolveSlices(doc, {slice}, shape, targets))
        return false;
    std::vector<int> others;
    // An empty repeatOn is valid and means no repetition, so it must not reach ResolveSlices,
    // which would report it as an error.
    if (!repeatOn.empty() && !slice_editing::ResolveSlices(doc, repeatOn, shape, others))
        return false;
    if (cells.empty()) {
        doc.SetError("a stroke needs at least one cell");
        return false;
    }
    // The models plus two more slots, the same layout FillRandomPixels uses: 3 models allow
    // materials 0 .. 4.
    const int slotCount = std::clamp(doc.Settings().ModelCount, 0, kMaxModelMaterials) + 2;
    if (params.material < 0 || params.material >= slotCount) {
        doc.SetError("the material must be a slot 0 .. " + std::to_string(slotCount - 1));
        return false;
    }
    if (params.pen < 1 || params.pen > 100000) {
        doc.SetError("the pen must be 1 .. 100000");
        return false;
    }
    std::unique_ptr<DragDrawTool> tool = MakeDrawTool(params.tool);
    if (!tool) {
        doc.SetError("no drawing tool " + std::to_string(params.tool));
        return false;
    }
    if (!doc.ConfirmLosingRandom()) {
        doc.SetError("cancelled");
        return false;
    }
    const auto microns = doc.GetCellMicrons();
    std::vector<uint8_t> buffer(shape.Bytes());
    doc.GetSlice(targets.front(), buffer.data());
    // The cell size has to be set before the pen: SetPen converts microns with it and falls back
    // to a pen of one cell without it.
    tool->SetCellSize(microns[0], microns[1]);
    tool->SetMaterial(params.material);
    tool->SetPen(params.pen, params.microns);
    // The tool draws directly into buffer, so buffer must stay in place until the stroke is
    // finished.
    tool->SetSlice(shape.w, shape.h, buffer.data());
    tool->BeginDrag(cells.front().first, cells.front().second);
    // The first cell is passed again after BeginDrag, and the tool draws it because it is the
    // first step. A stroke of a single cell therefore still leaves a mark.
    for (const auto& [x, y] : cells)
        tool->DragTo(x, y);
    tool->EndDrag(true);
    doc.PutSlice(targets.front(), buffer.data());
    std::vector<uint8_t> other(shape.Bytes());
    for (int s : others) {
        // This slice already has the stroke.
        if (s == targets.front())
            continue;
        doc.GetSlice(s, other.data());
        // Only the stroke's cells are replaced, so the other slices keep their own contents around
        // it.
        tool->ApplyToSlice(other.data());
        doc.PutSlice(s, other.data());
    }
    slice_editing::AfterCellChange(doc, 1 + others.size());
    return true;
}

} // namespace zmd
