#pragma once
// The designer's record of a unit apart from its cells (`UnitSettings`), the
// display settings inside it (`ViewSettings`), their defaults and the slot
// names under which a unit's materials are known.
//
// Slot k of a unit with n model materials: k < n model material k + 1
// ("Model%d"), n the support ("Support"), n + 1 air ("Air").
//
// Thread rule: plain values; one thread at a time.
#include "ZMdesign/ZMdesignCoreExport.h"

#include <array>
#include <cstdint>
#include <string>

namespace zmd {

// A Windows colour value, 0x00BBGGRR.
using ColorRef = uint32_t;

inline constexpr int kMaxModelMaterials = 3;
inline constexpr int kSlotCount = 5;
// Sizes a unit may take along each axis, and its largest volume in cells.
inline constexpr int kMaxUnitSize = 10000;
inline constexpr int64_t kMaxUnitVolume = 1000000000;

enum ViewDirection : int { kViewTop = 0, kViewFront = 1, kViewLeft = 2 };

struct MaterialColor {
    ColorRef colour = 0;
    float factor = 0;
};

struct ViewSettings {
    int ViewDirection = kViewTop;
    int KeepAspect = 1; // 0 square cells, 1 printing proportions
    int CellSize = 10;  // larger side of a cell in screen pixels
    int GridWidth = 1;
    int BorderWidth = 3; // pixels between mosaic copies
    int MosaicDim = 0;   // neighbour copies shown around the slice
    std::array<MaterialColor, kSlotCount> MaterialColors{
        {{0x40A040, 0.6f}, {0, 0.0f}, {0x40C0C0, 0.4f}, {0xE06060, 0.5f}, {0, 0.0f}}};
    std::array<ColorRef, 8> ModelColors{0x40A040, 0x4040A0, 0xA04040, 0, 0, 0, 0, 0};
    ColorRef GridColor = 0x800000;
    ColorRef BorderColor = 0x000080;
    uint8_t TransparencyEnable = 0;
    int TransparentMaterial = 0; // slot index
    int TransparencyFactor = 60; // 0 .. 100
    int LayersNum = 3;           // slices seen at once
};

enum DrawTool : int {
    kToolSelect = 0,
    kToolPoint,
    kToolLine,
    kToolRectangle,
    kToolSolidRectangle,
    kToolEllipse,
    kToolSolidEllipse,
    kToolCount
};

struct UnitSettings {
    int SizeX = 50, SizeY = 50, SizeZ = 30;
    // Dots per inch; the layer thickness in microns is 25400 / DpiZ.
    float DpiX = 100.0f, DpiY = 200.0f, DpiZ = 400.0f;
    uint8_t SaveConfiguration = 0;
    uint8_t Random = 0; // a pure random mix described by shares
    std::array<float, 8> RandomShare{};
    float SupportShare = 0;
    std::array<std::string, 3> CoatingName;
    std::array<float, 3> CoatingValue{};
    ViewSettings View;
    int Tool = kToolPoint;
    int PrimaryMaterial = 0;  // slot that fills new units and erased slices
    int DrawWith = 1;         // slot drawn with and given to imported models
    int MeasurementUnits = 0; // pen width in 0 pixels, 1 microns
    int PenWidth = 1;
    uint8_t Multislice = 1;
    std::array<std::string, 8> ModelMaterial;
    std::string Description;
    ColorRef Color = 0x808080;
    uint8_t Visible = 1;
    std::array<int, kSlotCount> Totals{};
    int ModelCount = 0;
};

ZMDESIGNCORE_API void CopyUnitSettings(UnitSettings& destination, const UnitSettings& source);
// Slot colours for `modelCount` model materials: model slots from ModelColors
// with factor 0.6, then support and air.
ZMDESIGNCORE_API void ResetMaterialColors(ViewSettings& settings, int modelCount);

// The five slot names for `count` model materials; entries after "Air" keep
// what `names` held (an earlier, larger count left them).
using MaterialSlotNames = std::array<std::string, kSlotCount>;
ZMDESIGNCORE_API void SetMaterialSlotNames(MaterialSlotNames& names, int count);

// "Top", "Front", "Left".
ZMDESIGNCORE_API const char* ViewDirectionName(int direction);
// Index of the exact match among the three names; -1 and false when none.
ZMDESIGNCORE_API bool ParseViewDirection(const std::string& text, int& index);
// "Select", "Point", ... "Solid Ellipse"; -1 for an unknown name.
ZMDESIGNCORE_API const char* DrawToolName(int tool);
ZMDESIGNCORE_API int FindDrawTool(const std::string& name);

// 2 when the lower-cased name contains "rimba" or "pellix", else 1.
ZMDESIGNCORE_API int GetMaterialClass(const std::string& name);

} // namespace zmd
