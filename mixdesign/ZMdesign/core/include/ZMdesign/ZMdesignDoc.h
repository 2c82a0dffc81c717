#pragma once
// The designer's document: one material-mix unit, its `UnitSettings` and its
// `UnitGrid`, seen slice by slice along a view direction. It creates, reads
// and writes units (through the mix database's unit reader and writer), keeps
// per-slice material counts, and offers the slice services the editing,
// import and export operations use. Slice indices are those of the current
// view direction; an index below 0 stands for the current slice.
//
// Failures return false and leave the reason in Error().
//
// Thread rule: one thread (the designer's).
#include "ZMdesign/Designer.h"
#include "ZMdesign/UnitSettings.h"
#include "ZMdesign/UnitVolume.h"
#include "ZMdesign/ZMdesignCoreExport.h"
#include "platform/Random15.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zmd {

using SliceCounts = std::array<int, kSlotCount>;

class ZMDESIGNCORE_API CZMdesignDoc {
public:
    explicit CZMdesignDoc(CDesigner& designer,
                          uint32_t seed = platform::random::Random15::kDefaultSeed);

    // A new unit of the designer's settings (the first new unit of a run
    // takes them; later ones keep the sizes and materials of the one before),
    // every cell the Primary Material.
    bool OnNewDocument();
    // Reads a unit; switches the designer to the unit's model-material count.
    bool OnOpenDocument(const std::string& path);
    // Writes the unit (encoded when it was read encoded, signed with the
    // machine name when one is known) and takes `path` as its path.
    bool OnSaveDocument(const std::string& path);
    // The unit's settings become the designer's stored ones.
    bool OnCloseDocument();

    const std::string& PathName() const { return m_sPath; }
    bool IsEncoded() const { return m_bEncoded; }
    void SetEncoded(bool encoded) { m_bEncoded = encoded; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
    const std::string& Error() const { return m_sError; }
    void SetError(std::string error) { m_sError = std::move(error); }

    UnitSettings& Settings() { return m_Settings; }
    const UnitSettings& Settings() const { return m_Settings; }
    CDesigner& Designer() { return m_Designer; }
    const UnitGrid* Grid() const { return m_Grid ? &*m_Grid : nullptr; }
    UnitGrid* Grid() { return m_Grid ? &*m_Grid : nullptr; }
    const DirectionMap& Map() const { return m_Map; }
    platform::random::Random15& Random() { return m_Random; }

    // (width, height, slices) in the current direction; false without a grid.
    bool GetViewSize(int& width, int& height, int& slices) const;
    // One cell in microns along view x, view y and the slice axis.
    std::array<float, 3> GetCellMicrons() const;
    // Makes the grid X x Y x Z: mode 0 fresh, 1 cells kept at their
    // coordinates, 2 resampled; new cells the Primary Material. False (the
    // old grid stays) when the sizes cannot be made.
    bool EnsureGridSize(int mode, int x, int y, int z);
    // Replaces the grid whole (operations that build a new one).
    void SetGrid(UnitGrid grid);
    bool PutSlice(int index, const uint8_t* cells);
    bool GetSlice(int index, uint8_t* cells) const;
    int CurrentSlice() const { return m_nCurrentSlice; }
    bool SetCurrentSlice(int index);
    int ResolveSlice(int index) const { return index < 0 ? m_nCurrentSlice : index; }

    void SetViewDirection(int direction, bool relayout);
    void Relayout();
    // Recounts one slice (all when below 0) and the totals.
    void RecountMaterials(int slice);
    SliceCounts SumTotals() const;
    const std::vector<SliceCounts>& PerSliceCounts() const { return m_SliceCounts; }
    // "X", "Y" or "Z" of view axis k, with "-" unless its flip equals `sign`.
    std::string AxisLabel(int k, int sign) const;

    // True when the file lies in the database folder of the unit's materials.
    bool IsInDatabaseFolder(const std::string& path);
    bool InDatabase() const { return m_bInDatabase; }

    // For a pure random unit, asks whether it may stop being one and clears
    // the flag on OK; false when the user declined.
    bool ConfirmLosingRandom();

private:
    // `validateMaterials`: names the printer does not offer are replaced
    // (a new unit's names come from the stored settings; an opened unit
    // keeps its own).
    void PrepareDocument(bool validateMaterials);
    void TakeDrawingSettings(const UnitSettings& from);
    bool CheckSizes(int x, int y, int z);

    CDesigner& m_Designer;
    UnitSettings m_Settings;
    std::optional<UnitGrid> m_Grid;
    DirectionMap m_Map = TopMap;
    int m_nCurrentSlice = 0;
    std::vector<SliceCounts> m_SliceCounts;
    bool m_bInDatabase = false;
    bool m_bEncoded = false;
    bool m_bSettingsInitialised = false;
    bool m_bModified = false;
    std::string m_sPath;
    std::string m_sError;
    platform::random::Random15 m_Random;
};

// Refuses a size below 1 or above kMaxUnitSize, or a volume above
// kMaxUnitVolume, with the designer's message.
ZMDESIGNCORE_API bool CheckUnitSize(int64_t x, int64_t y, int64_t z, std::string& error);

} // namespace zmd
