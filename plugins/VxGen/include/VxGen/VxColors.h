#pragma once
// Display colours of models: the colour mode of the process (1 surface
// style, 2 material colours, 3 coated, 4 assembly colour scale; 2 at start)
// and the colours "VxStudio.ini" keeps ([VxPlacementValidation] integers with
// red in the low byte, [VxMaterials] "R,G,B" per material).
// Thread rule: the scene's thread (the mode itself may be read anywhere).
#include "VxGen/VxGenExport.h"

#include "_QxScene/QxColor.h"

#include <cstdint>
#include <string>

class QxNode;
class QxScene;

VXGEN_API int VxGetColorMode();
VXGEN_API bool bVxGetSurfaceColorMode();
VXGEN_API void VxSetSurfaceColorMode();
VXGEN_API bool bVxGetMultiColorMode();
VXGEN_API void VxSetMultiColorMode();
VXGEN_API bool bVxGetCoatedColorMode();
VXGEN_API void VxSetCoatedColorMode();
VXGEN_API bool bVxGetAsmScaleColorMode();
VXGEN_API void VxSetAsmScaleColorMode();

// An integer colour (red in the low byte) as a colour.
VXGEN_API QxColor VxColorOfInt(int value);
// [VxPlacementValidation] `key` (default 0).
VXGEN_API QxColor GetColor(const char* key);
VXGEN_API QxColor GetColor(const char* key, int fallback);
// The colour of `index` in the colour mode, or with `direct` (or in the
// material colour mode) the material's [VxMaterials] entry; a direct lookup
// of index 0 reads the material's matte entry, its name followed by
// "_Matte". False, the colour left alone, for an index the mode does not
// have or a material without a readable entry.
VXGEN_API bool bVxGetMaterialColor(const char* material, QxColor& colour, int index, bool direct);
VXGEN_API void bVxSetMaterialColor(const char* material, const QxColor& colour);
VXGEN_API bool bVxGetMaterialDescription(const char* material, std::string& text);
VXGEN_API void bVxSetMaterialDescription(const char* material, const char* text);
// The node's colour in the current mode; with recurse, a group's children
// first. The scene's active selected node takes the selection colour
// instead. A node whose colour cannot be found keeps the colour it has.
VXGEN_API void SetNodeDfltColor(QxNode* node, bool recurse);
// The node's colour in the current mode, selected or not (the colour a model
// keeps in its file).
VXGEN_API void SetNodeModeColor(QxNode* node, bool recurse);

// The colours of the views, as values with red in the low byte.
// The selection colour: "${QR_ROOT}\SysDef\QrDraw.dat" [Config]
// "SelectColor" ("r,g,b"); without a readable one, the colour the views tint
// selected models with.
VXGEN_API uint32_t GetSelectColor();
// Writes it there; true when it reads back.
VXGEN_API bool bVxSetSelectColor(uint32_t colour);
// The views' two background colours: the toolkit's user data [Config]
// "BackgroundColor", "r,g,b;r,g,b". The text as it stands (false when there
// is none); the two values (false when no number reads; a colour whose three
// numbers do not read is left as given).
VXGEN_API bool bVxGetBkColor(std::string& text);
VXGEN_API bool bVxSetBkColor(const char* text);
VXGEN_API bool GetBkColor(uint32_t colours[2]);
VXGEN_API bool bVxSetBkColor(const uint32_t colours[2]);
// The tray's default material: the scene's user data "Resin Type" "Color"
// (false when it has none).
VXGEN_API bool GetSceneResinColor(const QxScene* scene, std::string& material);
// The selection colour on the node and, for a group, on every node below.
VXGEN_API void SetNodeSelectColor(QxNode* node);
// `colour` on every model part of the assembly, nested assemblies walked
// through; parts are coloured only when the assembly has a model file name.
VXGEN_API void SetAssemblyNodeColor(QxNode* assembly, const QxColor& colour);
// The scene's tray node in [VxPlacementValidation] "TrayColor", unless that
// is -1 (the default: the tray keeps its colour).
VXGEN_API void SetTrayNodeColor(QxScene* scene);
