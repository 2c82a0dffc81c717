#pragma once
// The colours every layer picture uses, as colour values 0x00BBGGRR (red in
// the low byte). Tray planes: 0 first model material, 1 support grid, 2
// support material, 3 and 4 second and third model material.
//
// Thread rule: plain functions, any thread.
#include "LayerSectionUi/LayerSectionUiExport.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t kColorFirstMaterial = 0xFF0000;      // blue
inline constexpr uint32_t kColorOneMaterialControl = 0x00FFFF; // yellow
inline constexpr uint32_t kColorSupportGrid = 0x184987;
inline constexpr uint32_t kColorSupport = 0x87C7F9;
inline constexpr uint32_t kColorSecondMaterial = 0x00FF00; // green
inline constexpr uint32_t kColorThirdMaterial = 0x0000FF;  // red

// The material the support grid is made of: the carpet's material on the
// carpet layers (slices 0 and 1 when the carpet is sent as its own material,
// sendCarpet 2), else the grid material. 0..3 name the first model material,
// 4 the second, 5 the third.
LAYERSECTIONUI_API int GridMaterial(int sendCarpet, int carpetResin, int gridResin, int slice);

// The colour of material m (as GridMaterial numbers it).
LAYERSECTIONUI_API uint32_t MaterialColor(int m);

// The colours of the planes on screen: planes 0 to 2 for a job of one model
// material, planes 0 to 4 (first material, grid, support, second, third) with
// extra model materials; the grid takes its material's colour when the
// station colours the grid by material.
LAYERSECTIONUI_API std::vector<uint32_t> ScreenPlaneColors(int extraMaterials, bool gridByMaterial,
                                                           int gridMaterial);

// The colours of the tray slice view. Through the layer plotter (useControl):
// a job of one model material shows its material in yellow, a job with extra
// model materials as ScreenPlaneColors says. Drawn plainly: planes 0 to 2
// only, the first material blue and the grid in its own colour, whatever the
// job's materials.
LAYERSECTIONUI_API std::vector<uint32_t> TrayPlaneColors(int extraMaterials, bool useControl,
                                                         bool gridByMaterial, int gridMaterial);
