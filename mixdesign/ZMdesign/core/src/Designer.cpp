/*
 * Keeps the designer's machine, slot names, offered materials and unit settings, and moves the
 * settings to and from the profile ZMdesign.ini. SetMachine and SetModelMaterialCount both rename
 * the slots and rebuild the material list, but the latter also reloads the settings. Material
 * choices and colours are stored under slot names rather than numbers, so the names must fit the
 * model count before a load or save. Loading leaves a setting alone when its key is missing, which
 * makes the values already in the structure the defaults.
 */
#include "ZMdesign/Designer.h"

#include "ZMManager/IZMManager.h"
#include "platform/Profile.h"

#include <cstdio>
#include <filesystem>

namespace zmd {

namespace designer {

constexpr const char* kGenericNames[] = {"Generic", "Generic Hard", "Generic Soft", "Support",
                                         "Air"};

// Loading and PutUnitSettings share these section names; a key changed on one side must change on
// the other or the setting no longer survives a save and load.
constexpr const char* kBase = "Configuration";
constexpr const char* kUnit = "Configuration\\Unit";
constexpr const char* kView = "Configuration\\View";
constexpr const char* kColors = "Configuration\\View\\Colors";
constexpr const char* kTransparency = "Configuration\\View\\Transparency";
constexpr const char* kDraw = "Configuration\\Draw";

// Searches the model slots and the two after them, so slots 0 to 3 for two models. Unnamed slots
// are skipped, which means an empty text gives -1 rather than the first unnamed slot.
int SlotIndex(const MaterialSlotNames& names, int modelCount, std::string_view text) {
    for (int k = 0; k < modelCount + 2 && k < kSlotCount; ++k)
        if (!names[k].empty() && names[k] == text)
            return k;
    return -1;
}

// A value of the section when present, as an int.
void ReadDword(const platform::profile::Document& ini, const char* section, const char* key,
               int& field) {
    if (auto value = ini.Find(section, key))
        field = platform::profile::ParseInt(*value, field);
}

// Goes through the int overload and then keeps the low 8 bits, so a stored 300 would become 44.
void ReadDword(const platform::profile::Document& ini, const char* section, const char* key,
               uint8_t& field) {
    int value = field;
    ReadDword(ini, section, key, value);
    field = uint8_t(value);
}

void ReadColor(const platform::profile::Document& ini, const char* section, const std::string& key,
               ColorRef& field) {
    if (auto value = ini.Find(section, key))
        field = ColorRef(platform::profile::ParseInt(*value, int32_t(field)));
}

// A name that is no slot under the present model count leaves the field unchanged, for example a
// material saved with more models than are now set.
void ReadSlot(const platform::profile::Document& ini, const char* section, const char* key,
              const MaterialSlotNames& names, int modelCount, int& field) {
    if (auto value = ini.Find(section, key)) {
        const int k = SlotIndex(names, modelCount, *value);
        if (k >= 0)
            field = k;
    }
}

std::string Decimal(long long value) {
    return std::to_string(value);
}

// A slot out of range is written as empty text, which ReadSlot later ignores, so the field then
// keeps its default.
std::string SlotText(const MaterialSlotNames& names, int slot) {
    return slot >= 0 && slot < kSlotCount ? names[slot] : std::string();
}

} // namespace designer

// Takes ownership of the database and reads no settings yet; they are first loaded through
// SetModelMaterialCount or LoadUnitSettings. The database may not be null once SetMachine gets a
// machine with models, since it is used there without a check.
CDesigner::CDesigner(std::string iniFolder, std::unique_ptr<IZMManager> database)
    : m_sIniFolder(std::move(iniFolder)), m_pDatabase(std::move(database)) {
    SetMaterialSlotNames(m_SlotNames, 0);
    // Slots of no machine: nothing is named before a count is known.
    m_SlotNames = {};
}

// Defined here because deleting through the unique_ptr needs the complete IZMManager type, which
// this file includes.
CDesigner::~CDesigner() = default;

std::string CDesigner::ProfilePath() const {
    return (std::filesystem::path(m_sIniFolder) / "ZMdesign.ini").string();
}

// With a model count of 0 just the machine and the count are stored, and the database, slot names
// and material list stay as they were. The unit settings are not reloaded in either case.
void CDesigner::SetMachine(const MachineInfo& machine) {
    m_Machine = machine;
    m_nModelMaterialCount = machine.nModelCount;
    if (m_nModelMaterialCount == 0)
        return;
    m_pDatabase->sMhneName(machine.sName);
    SetMaterialSlotNames(m_SlotNames, m_nModelMaterialCount);
    BuildMaterialList();
}

void CDesigner::BuildMaterialList() {
    m_MaterialList.clear();
    if (m_Machine.nModelCount == 0)
        return;
    for (const std::string& name : m_Machine.materials)
        m_MaterialList.push_back({GetMaterialClass(name), name});
    // Tests the designer's current count, not the machine's; the two can differ after
    // SetModelMaterialCount.
    if (m_nModelMaterialCount == 3) {
        // Two entries that are never offered.
        m_MaterialList.push_back({});
        m_MaterialList.push_back({});
        return;
    }
    // The generic names get their position, 0 to 4, as class, whereas the machine's own materials
    // are classed by GetMaterialClass.
    for (int i = 0; i < 5; ++i)
        m_MaterialList.push_back({i, designer::kGenericNames[i]});
}

// A count out of range is ignored. The order matters: LoadUnitSettings looks up colours and
// materials by the new slot names, and the values it finds in the profile replace the current
// settings.
void CDesigner::SetModelMaterialCount(int n) {
    if (n < 1 || n > kMaxModelMaterials)
        return;
    SetMaterialSlotNames(m_SlotNames, n);
    m_nModelMaterialCount = n;
    BuildMaterialList();
    LoadUnitSettings();
}

// Replaces each model material that is not in the list and returns false if it replaced any. An
// empty list accepts everything, as there is nothing to compare with.
bool CDesigner::ValidateModelMaterials(UnitSettings& settings) const {
    if (m_MaterialList.empty())
        return true;
    bool valid = true;
    for (int i = 0; i < m_nModelMaterialCount; ++i) {
        bool found = false;
        for (const MaterialEntry& entry : m_MaterialList)
            found = found || entry.sName == settings.ModelMaterial[i];
        if (!found) {
            // With three models no generic names are listed, so the first entry stands in. For
            // other counts "Generic" is itself in the list, so a second call finds it valid.
            settings.ModelMaterial[i] =
                m_nModelMaterialCount == 3 ? m_MaterialList.front().sName : "Generic";
            valid = false;
        }
    }
    return valid;
}

void CDesigner::LoadUnitSettings() {
    LoadUnitSettingsFrom(ProfilePath(), m_nModelMaterialCount, m_SlotNames, m_Settings);
}

bool CDesigner::SaveUnitSettings() const {
    return SaveUnitSettingsTo(ProfilePath(), m_nModelMaterialCount, m_SlotNames, m_Settings);
}

// Fills `settings` from the profile at `path`; a file that does not load changes nothing. The
// model count indexes ModelMaterial without a cap here, so the caller must keep it within that
// array.
void LoadUnitSettingsFrom(const std::string& path, int modelCount,
                          const MaterialSlotNames& slotNames, UnitSettings& settings) {
    using namespace designer;
    platform::profile::Document ini;
    if (!ini.Load(path))
        return;
    for (int i = 0; i < modelCount; ++i)
        if (auto value = ini.Find(kBase, "Model" + std::to_string(i + 1)))
            settings.ModelMaterial[i] = std::string(*value);
    if (auto value = ini.Find(kUnit, "Pixel Dim")) {
        int x, y, z;
        // Sizes are taken all three or not at all: "64, 64" leaves X, Y and Z untouched. The DPI
        // values below follow the same rule.
        if (std::sscanf(std::string(*value).c_str(), "%d, %d, %d", &x, &y, &z) == 3) {
            settings.SizeX = x;
            settings.SizeY = y;
            settings.SizeZ = z;
        }
    }
    if (auto value = ini.Find(kUnit, "DPI")) {
        float x, y, z;
        if (std::sscanf(std::string(*value).c_str(), "%f, %f, %f", &x, &y, &z) == 3) {
            settings.DpiX = x;
            settings.DpiY = y;
            settings.DpiZ = z;
        }
    }
    ReadDword(ini, kUnit, "Save Configuration", settings.SaveConfiguration);
    ViewSettings& view = settings.View;
    if (auto value = ini.Find(kView, "View Direction")) {
        int direction;
        if (ParseViewDirection(std::string(*value), direction))
            view.ViewDirection = direction;
    }
    ReadDword(ini, kView, "Keep Aspect", view.KeepAspect);
    ReadDword(ini, kView, "Cell Size", view.CellSize);
    ReadDword(ini, kView, "Grid Width", view.GridWidth);
    ReadDword(ini, kView, "Border Width", view.BorderWidth);
    ReadDword(ini, kView, "Mosaic Dim", view.MosaicDim);
    // Each colour's key is the slot's name, so a colour follows its material name and not its
    // number.
    for (int k = 0; k < modelCount + 2 && k < kSlotCount; ++k)
        ReadColor(ini, kColors, slotNames[k], view.MaterialColors[k].colour);
    ReadColor(ini, kColors, "Grid", view.GridColor);
    ReadColor(ini, kColors, "Border", view.BorderColor);
    ReadDword(ini, kTransparency, "Enable", view.TransparencyEnable);
    ReadDword(ini, kTransparency, "Layers Num", view.LayersNum);
    ReadSlot(ini, kTransparency, "Transparent Material", slotNames, modelCount,
             view.TransparentMaterial);
    ReadDword(ini, kTransparency, "Transparency Factor", view.TransparencyFactor);
    if (auto value = ini.Find(kDraw, "Tool")) {
        // An unknown tool name gives a negative index and the current tool stays.
        const int tool = FindDrawTool(std::string(*value));
        if (tool >= 0)
            settings.Tool = tool;
    }
    ReadSlot(ini, kDraw, "Primary Material", slotNames, modelCount, settings.PrimaryMaterial);
    ReadSlot(ini, kDraw, "Draw With", slotNames, modelCount, settings.DrawWith);
    ReadDword(ini, kDraw, "Measurement Units", settings.MeasurementUnits);
    ReadDword(ini, kDraw, "Pen Width", settings.PenWidth);
    ReadDword(ini, kDraw, "Multislice", settings.Multislice);
}

namespace designer {

// Writes into `text` the keys that LoadUnitSettingsFrom reads, in the same formats. It serves both
// the profile file and FormatUnitSettings, so a new setting added here reaches both.
void PutUnitSettings(std::string& text, int modelCount, const MaterialSlotNames& slotNames,
                     const UnitSettings& settings) {
    using platform::profile::SetValue;
    char buffer[128];
    for (int i = 0; i < modelCount; ++i)
        SetValue(text, kBase, "Model" + std::to_string(i + 1), settings.ModelMaterial[i]);
    std::snprintf(buffer, sizeof buffer, "%d, %d, %d", settings.SizeX, settings.SizeY,
                  settings.SizeZ);
    SetValue(text, kUnit, "Pixel Dim", buffer);
    // Six decimals per value: 600 is written as "600.000000", which the "%f, %f, %f" scan reads
    // back.
    std::snprintf(buffer, sizeof buffer, "%f, %f, %f", settings.DpiX, settings.DpiY, settings.DpiZ);
    SetValue(text, kUnit, "DPI", buffer);
    SetValue(text, kUnit, "Save Configuration", Decimal(settings.SaveConfiguration));
    const ViewSettings& view = settings.View;
    SetValue(text, kView, "View Direction", ViewDirectionName(view.ViewDirection));
    SetValue(text, kView, "Keep Aspect", Decimal(view.KeepAspect));
    SetValue(text, kView, "Cell Size", Decimal(view.CellSize));
    SetValue(text, kView, "Grid Width", Decimal(view.GridWidth));
    SetValue(text, kView, "Border Width", Decimal(view.BorderWidth));
    SetValue(text, kView, "Mosaic Dim", Decimal(view.MosaicDim));
    // An unnamed slot has no key to store its colour under.
    for (int k = 0; k < modelCount + 2 && k < kSlotCount; ++k)
        if (!slotNames[k].empty())
            SetValue(text, kColors, slotNames[k], Decimal(view.MaterialColors[k].colour));
    SetValue(text, kColors, "Grid", Decimal(view.GridColor));
    SetValue(text, kColors, "Border", Decimal(view.BorderColor));
    SetValue(text, kTransparency, "Enable", Decimal(view.TransparencyEnable));
    SetValue(text, kTransparency, "Layers Num", Decimal(view.LayersNum));
    SetValue(text, kTransparency, "Transparent Material",
             SlotText(slotNames, view.TransparentMaterial));
    SetValue(text, kTransparency, "Transparency Factor", Decimal(view.TransparencyFactor));
    SetValue(text, kDraw, "Tool", DrawToolName(settings.Tool));
    SetValue(text, kDraw, "Primary Material", SlotText(slotNames, settings.PrimaryMaterial));
    SetValue(text, kDraw, "Draw With", SlotText(slotNames, settings.DrawWith));
    SetValue(text, kDraw, "Measurement Units", Decimal(settings.MeasurementUnits));
    SetValue(text, kDraw, "Pen Width", Decimal(settings.PenWidth));
    SetValue(text, kDraw, "Multislice", Decimal(settings.Multislice));
}

} // namespace designer

bool SaveUnitSettingsTo(const std::string& path, int modelCount, const MaterialSlotNames& slotNames,
                        const UnitSettings& settings) {
    // An error in making the folder is not reported here; the result is that of EditFile.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return platform::profile::EditFile(path, [&](std::string& text) {
        designer::PutUnitSettings(text, modelCount, slotNames, settings);
        return true;
    });
}

// Starts from an empty text, so the result holds these settings alone and no profile file is read
// or written.
std::string FormatUnitSettings(int modelCount, const MaterialSlotNames& slotNames,
                               const UnitSettings& settings) {
    std::string text;
    designer::PutUnitSettings(text, modelCount, slotNames, settings);
    return text;
}

} // namespace zmd
