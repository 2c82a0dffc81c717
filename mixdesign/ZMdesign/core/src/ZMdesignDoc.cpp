/*
 * Keeps one open unit in step across its settings, its cell grid and the view it is sliced
 * through. New and opened documents fill m_Settings and m_Grid, pass through PrepareDocument, and
 * end in Relayout, which sizes the slice counts and refreshes the totals. Slice access and sizes
 * go through m_Map, which depends on both direction and grid, so a change of either must rebuild
 * it. Saving recounts first and writes the settings as a record, while closing hands them back to
 * the designer. Refused operations return false, and several leave the reason in m_sError.
 */
#include "ZMdesign/ZMdesignDoc.h"

#include "ZMManager/IZMManager.h"
#include "ZMManager/ZMUnitFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace zmd {

namespace zmdesign_doc {

ZMUnitRecord ToRecord(const UnitSettings& s) {
    ZMUnitRecord r;
    r.sizeX = s.SizeX;
    r.sizeY = s.SizeY;
    r.sizeZ = s.SizeZ;
    r.dpiX = s.DpiX;
    r.dpiY = s.DpiY;
    r.dpiZ = s.DpiZ;
    r.random = s.Random != 0;
    r.randomShares = s.RandomShare;
    r.randomSupportShare = s.SupportShare;
    r.coatingNames = s.CoatingName;
    r.coatingValues = s.CoatingValue;
    r.materials = s.ModelMaterial;
    r.materialCount = s.ModelCount;
    r.text = s.Description;
    r.color = s.Color;
    r.visible = s.Visible != 0;
    for (int k = 0; k < kSlotCount; ++k)
        r.distribution[k] = s.Totals[k];
    return r;
}

// Sets only what a record carries. Tool, PrimaryMaterial, DrawWith and View are not among it, so
// they keep their values when a unit is opened. A field added here needs its counterpart in
// ToRecord, or it is lost on save.
void FromRecord(const ZMUnitRecord& r, UnitSettings& s) {
    s.SizeX = r.sizeX;
    s.SizeY = r.sizeY;
    s.SizeZ = r.sizeZ;
    s.DpiX = r.dpiX;
    s.DpiY = r.dpiY;
    s.DpiZ = r.dpiZ;
    s.Random = r.random;
    s.RandomShare = r.randomShares;
    s.SupportShare = r.randomSupportShare;
    s.CoatingName = r.coatingNames;
    s.CoatingValue = r.coatingValues;
    s.ModelMaterial = r.materials;
    s.ModelCount = r.materialCount;
    s.Description = r.text;
    s.Color = r.color;
    s.Visible = r.visible;
    for (int k = 0; k < kSlotCount; ++k)
        s.Totals[k] = r.distribution[k];
}

// Stops at eight names whatever ModelCount says, since a count read from a file reaches this code
// unclamped.
std::vector<std::string> ModelNames(const UnitSettings& s) {
    std::vector<std::string> names;
    for (int i = 0; i < s.ModelCount && i < 8; ++i)
        names.push_back(s.ModelMaterial[i]);
    return names;
}

} // namespace zmdesign_doc

bool CheckUnitSize(int64_t x, int64_t y, int64_t z, std::string& error) {
    char text[96];
    // The sides are checked before the volume, so the 64-bit product below is formed only from
    // values between 1 and kMaxUnitSize.
    if (x < 1 || y < 1 || z < 1 || x > kMaxUnitSize || y > kMaxUnitSize || z > kMaxUnitSize) {
        std::snprintf(text, sizeof text, "Unit dimensions must be between 1 and %d", kMaxUnitSize);
        error = text;
        return false;
    }
    if (x * y * z > kMaxUnitVolume) {
        std::snprintf(text, sizeof text, "Unit volume may not exceed %d", int(kMaxUnitVolume));
        error = text;
        return false;
    }
    return true;
}

CZMdesignDoc::CZMdesignDoc(CDesigner& designer, uint32_t seed)
    : m_Designer(designer), m_Random(seed) {
    ResetMaterialColors(m_Settings.View, designer.ModelMaterialCount());
}

bool CZMdesignDoc::CheckSizes(int x, int y, int z) {
    return CheckUnitSize(x, y, z, m_sError);
}

bool CZMdesignDoc::OnNewDocument() {
    // Only the first new document takes the designer's settings; later ones start from what
    // m_Settings holds by then. Opening a unit does not set the flag, so a first new unit after an
    // open still starts from the designer's.
    if (!m_bSettingsInitialised) {
        CopyUnitSettings(m_Settings, m_Designer.Settings());
        m_bSettingsInitialised = true;
    }
    m_Settings.Visible = 1;
    m_Settings.ModelCount = m_Designer.ModelMaterialCount();
    m_Settings.Random = 0;
    if (!CheckSizes(m_Settings.SizeX, m_Settings.SizeY, m_Settings.SizeZ))
        return false;
    // Without this, EnsureGridSize would find a grid of the same size and return early, and the
    // new unit would keep the old cells.
    m_Grid.reset();
    if (!EnsureGridSize(0, m_Settings.SizeX, m_Settings.SizeY, m_Settings.SizeZ))
        return false;
    m_sPath.clear();
    m_bEncoded = false;
    PrepareDocument(true);
    Relayout();
    return true;
}

void CZMdesignDoc::TakeDrawingSettings(const UnitSettings& from) {
    m_Settings.Tool = from.Tool;
    m_Settings.PrimaryMaterial = from.PrimaryMaterial;
    m_Settings.DrawWith = from.DrawWith;
    m_Settings.MeasurementUnits = from.MeasurementUnits;
    m_Settings.PenWidth = from.PenWidth;
    m_Settings.Multislice = from.Multislice;
    // The view is copied whole, so the direction is put back afterwards: m_Map has already been
    // built for it.
    const int direction = m_Settings.View.ViewDirection;
    m_Settings.View = from.View;
    m_Settings.View.ViewDirection = direction;
}

// Callers must follow with Relayout, because the direction is set here without one. The database
// flag is cleared too, so a caller that knows better sets it afterwards.
void CZMdesignDoc::PrepareDocument(bool validateMaterials) {
    m_bInDatabase = false;
    if (validateMaterials)
        m_Designer.ValidateModelMaterials(m_Settings);
    SetViewDirection(m_Settings.View.ViewDirection, false);
    m_nCurrentSlice = 0;
}

bool CZMdesignDoc::OnOpenDocument(const std::string& path) {
    if (!m_bSettingsInitialised)
        CopyUnitSettings(m_Settings, m_Designer.Settings());
    // The reader gives the unit's own values, the initial ones where its
    // file is silent: nothing of the unit open before is carried over.
    ZMUnitRecord record;
    std::vector<uint8_t> cells;
    ZMUnitReadOptions options;
    options.random = &m_Random;
    ZMUnitReadInfo info;
    if (!ReadUnitFile(path, record, &cells, options, &info)) {
        m_sError = path + ": " + info.error;
        return false;
    }
    // Cells index the slot counters: a value above air is not a unit's.
    for (uint8_t cell : cells)
        if (cell >= kSlotCount) {
            m_sError = path + ": a cell holds " + std::to_string(cell) + ", not a material slot";
            return false;
        }
    // The settings take the record, and the grid and path are replaced, only once the file has
    // been read and its cells checked.
    zmdesign_doc::FromRecord(record, m_Settings);
    m_bEncoded = info.encoded;
    UnitGrid grid;
    grid.X = record.sizeX;
    grid.Y = record.sizeY;
    grid.Z = record.sizeZ;
    grid.cells = std::move(cells);
    m_Grid = std::move(grid);
    m_Settings.View.ViewDirection = kViewTop;
    m_Map = MapForDirection(kViewTop, *m_Grid);
    // A count outside 1 to kMaxModelMaterials is not passed to the designer, and an unchanged
    // count leaves the colours alone.
    if (m_Settings.ModelCount >= 1 && m_Settings.ModelCount <= kMaxModelMaterials &&
        m_Settings.ModelCount != m_Designer.ModelMaterialCount()) {
        m_Designer.SetModelMaterialCount(m_Settings.ModelCount);
        // The stored drawing and view settings name slots by the names of
        // the count: those read for the new count are the ones meant.
        if (!m_bSettingsInitialised)
            TakeDrawingSettings(m_Designer.Settings());
        // Comes after TakeDrawingSettings, which replaces the whole View this call works on.
        ResetMaterialColors(m_Settings.View, m_Settings.ModelCount);
    }
    m_sPath = path;
    // An opened unit keeps the materials its file names, offered by this
    // printer or not: put in their place, "Generic" would be shown for them
    // without a word, and a save would write the unit with materials the
    // user never chose, moving it out of its own pair's list.
    PrepareDocument(false);
    Relayout();
    // Relayout marks the document modified and PrepareDocument clears the database flag, so both
    // are set only after those calls.
    m_bModified = false;
    m_bInDatabase = IsInDatabaseFolder(path);
    return true;
}

bool CZMdesignDoc::OnSaveDocument(const std::string& path) {
    if (!m_Grid) {
        m_sError = "no unit to save";
        return false;
    }
    // The record's distribution is copied from Totals, so they must match the cells before
    // ToRecord runs.
    RecountMaterials(-1);
    const ZMUnitRecord record = zmdesign_doc::ToRecord(m_Settings);
    std::string error;
    if (!WriteUnitFile(path, record, m_Grid->cells.data(), m_Grid->cells.size(), m_bEncoded,
                       m_Designer.Machine().sName, &error)) {
        m_sError = path + ": " + error;
        return false;
    }
    m_sPath = path;
    m_bModified = false;
    return true;
}

bool CZMdesignDoc::OnCloseDocument() {
    CopyUnitSettings(m_Designer.Settings(), m_Settings);
    return m_Designer.SaveUnitSettings();
}

// Without a grid the outputs stay unset, so callers must test the result before using them.
bool CZMdesignDoc::GetViewSize(int& width, int& height, int& slices) const {
    if (!m_Grid)
        return false;
    const auto extents = ViewExtents(m_Map, *m_Grid);
    width = std::abs(extents[0]);
    height = std::abs(extents[1]);
    slices = std::abs(extents[2]);
    return true;
}

std::array<float, 3> CZMdesignDoc::GetCellMicrons() const {
    const float dpi[3] = {m_Settings.DpiX, m_Settings.DpiY, m_Settings.DpiZ};
    std::array<float, 3> microns{};
    for (int k = 0; k < 3; ++k) {
        const float d = dpi[m_Map.axes[k].axis];
        // An inch is 25400 microns: 100 dpi gives 254 and 400 dpi gives 63.5. The order follows
        // the view's axes, not X, Y, Z, and a resolution that is not positive gives 0.
        microns[k] = d > 0 ? 25400.0f / d : 0.0f;
    }
    return microns;
}

// Mode 0 starts from no grid, other modes hand the current one to the resize, and mode 2 also sets
// its last argument. A grid already of this size is kept untouched in any mode.
bool CZMdesignDoc::EnsureGridSize(int mode, int x, int y, int z) {
    if (m_Grid && m_Grid->X == x && m_Grid->Y == y && m_Grid->Z == z)
        return true;
    UnitGrid grid = ResizeUnitGrid(mode == 0 || !m_Grid ? nullptr : &*m_Grid, x, y, z,
                                   uint8_t(m_Settings.PrimaryMaterial), mode == 2);
    if (!grid.HasCells()) {
        // Called for its message alone: it puts the reason for refused sizes into m_sError.
        CheckSizes(x, y, z);
        return false;
    }
    SetGrid(std::move(grid));
    return true;
}

void CZMdesignDoc::SetGrid(UnitGrid grid) {
    m_Settings.SizeX = grid.X;
    m_Settings.SizeY = grid.Y;
    m_Settings.SizeZ = grid.Z;
    m_Grid = std::move(grid);
    m_Map = MapForDirection(m_Settings.View.ViewDirection, *m_Grid);
}

// Neither the counts nor m_bModified change here. The buffer holds one slice of the current view,
// width times height cells.
bool CZMdesignDoc::PutSlice(int index, const uint8_t* cells) {
    return m_Grid && InsertSlice(*m_Grid, m_Map, ResolveSlice(index), cells);
}

bool CZMdesignDoc::GetSlice(int index, uint8_t* cells) const {
    return m_Grid && ExtractSlice(*m_Grid, m_Map, ResolveSlice(index), cells);
}

bool CZMdesignDoc::SetCurrentSlice(int index) {
    int w, h, d;
    if (!GetViewSize(w, h, d) || index < 0 || index >= d)
        return false;
    m_nCurrentSlice = index;
    return true;
}

// The map is rebuilt even for an unchanged direction, but the slice counts follow only through
// Relayout, as they belong to slices along the old axis.
void CZMdesignDoc::SetViewDirection(int direction, bool relayout) {
    const bool changed = direction != m_Settings.View.ViewDirection;
    m_Settings.View.ViewDirection = direction;
    if (m_Grid)
        m_Map = MapForDirection(direction, *m_Grid);
    if (changed && relayout)
        Relayout();
}

void CZMdesignDoc::Relayout() {
    int w, h, d;
    // The depth comes from the map as it stands, so SetGrid or SetViewDirection must have matched
    // it to the grid and direction beforehand.
    if (!GetViewSize(w, h, d))
        return;
    m_Map = MapForDirection(m_Settings.View.ViewDirection, *m_Grid);
    m_SliceCounts.assign(std::size_t(d), SliceCounts{});
    // Turning the view can shorten the stack: slice 29 becomes slice 9 when only 10 remain.
    if (m_nCurrentSlice >= d)
        m_nCurrentSlice = d - 1;
    RecountMaterials(-1);
    m_bModified = true;
}

// A negative slice recounts the whole unit; otherwise one slice is recounted and the totals are
// summed again from all stored counts. A random unit gets its totals from the shares, and its
// cells are not read.
void CZMdesignDoc::RecountMaterials(int slice) {
    int w, h, d;
    if (!GetViewSize(w, h, d))
        return;
    if (m_Settings.Random) {
        // Model slots from their shares, support from the support share and
        // air as the rest: the support and air entries of the share table are
        // not set by anything, so reading them would show nonsense totals.
        const double volume = double(m_Settings.SizeX) * m_Settings.SizeY * m_Settings.SizeZ;
        // With n models, support is slot n and air slot n + 1, so the clamp also bounds those two
        // indexes.
        const int n = std::clamp(m_Settings.ModelCount, 0, kMaxModelMaterials);
        m_Settings.Totals = {};
        int64_t sum = 0;
        for (int k = 0; k < n; ++k) {
            m_Settings.Totals[k] = int(std::floor(volume * m_Settings.RandomShare[k] + 0.5));
            sum += m_Settings.Totals[k];
        }
        m_Settings.Totals[n] = int(std::floor(volume * m_Settings.SupportShare + 0.5));
        sum += m_Settings.Totals[n];
        // Rounding can overshoot: 3 cells with two shares of 0.5 give 2 + 2 = 4, leaving -1, which
        // becomes 0 air. With 6 cells and shares 0.5 and 0.3 it is 3 + 2, leaving 1.
        m_Settings.Totals[n + 1] = int(std::max<int64_t>(0, int64_t(volume) - sum));
        return;
    }
    if (m_SliceCounts.size() != std::size_t(d))
        m_SliceCounts.assign(std::size_t(d), SliceCounts{});
    std::vector<uint8_t> cells(std::size_t(w) * h);
    const int first = slice < 0 ? 0 : ResolveSlice(slice);
    // A slice at or past the depth makes the range empty, so nothing is read for it.
    const int last = slice < 0 ? d : std::min(first + 1, d);
    for (int s = first; s < last; ++s) {
        // Starts from zero and replaces the stored entry, so recounting a slice does not add it
        // twice.
        SliceCounts counts{};
        ExtractSlice(*m_Grid, m_Map, s, cells.data());
        for (uint8_t cell : cells)
            if (cell < kSlotCount)
                ++counts[cell];
        m_SliceCounts[s] = counts;
    }
    m_Settings.Totals = SumTotals();
}

SliceCounts CZMdesignDoc::SumTotals() const {
    SliceCounts totals{};
    for (const SliceCounts& counts : m_SliceCounts)
        for (int k = 0; k < kSlotCount; ++k)
            totals[k] += counts[k];
    return totals;
}

std::string CZMdesignDoc::AxisLabel(int k, int sign) const {
    static const char* const kNames[] = {"X", "Y", "Z"};
    const AxisMap& axis = m_Map.axes[std::clamp(k, 0, 2)];
    // The minus appears when the axis's flip differs from the sign asked for: an unflipped X is
    // "X" for sign 0 and "-X" for sign 1.
    return std::string(axis.flipped == sign ? "" : "-") + kNames[axis.axis];
}

// Relies on m_Settings already naming this unit's materials, so OnOpenDocument calls it last.
bool CZMdesignDoc::IsInDatabaseFolder(const std::string& path) {
    if (path.empty())
        return false;
    // A unit that misses a material's name has no folder of its own: asking
    // for one would make a folder of empty names in the database.
    const auto names = zmdesign_doc::ModelNames(m_Settings);
    if (names.empty() ||
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); }))
        return false;
    std::string folder;
    if (m_Designer.Database().GetZentileMaterialFolderEx(names, "", 1, folder) != kZMOk)
        return false;
    const std::string own = std::filesystem::path(path).parent_path().string() + "/";
    // Compares plain text: the database's folder must end in a slash, and the same folder spelled
    // another way does not match.
    return own == folder;
}

// Once Random is cleared, RecountMaterials counts real cells again, but the totals stay as they
// were until it is called.
bool CZMdesignDoc::ConfirmLosingRandom() {
    if (!m_Settings.Random)
        return true;
    if (!m_Designer.Confirm("Material will cease to be pure random.\nProceed anyway?"))
        return false;
    m_Settings.Random = 0;
    return true;
}

} // namespace zmd
