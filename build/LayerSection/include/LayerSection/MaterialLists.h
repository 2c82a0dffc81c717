#pragma once
// The engine's material parameter lists: one process record per additional
// (further model) material and per composite (material-mix) material, keyed
// by the material's name. The applications fill them before a job is
// prepared; every model of that material is then sliced with its record.
//
// Thread rule: any thread; the lists must not change while a tray is
// prepared or built.
#include "LayerSection/LayerSectionExport.h"

struct MainFrame_Var;
class VxNode;

extern "C" {
// Stores a copy of the record under the name (replacing any) and lists the
// name as an additional material (again when it was listed).
LAYERSECTION_API void SetAdditionalLiquidParams(const char* name, const MainFrame_Var* record);
// Copies the stored record; non-zero when found.
LAYERSECTION_API int GetAdditionalLiquidParams(const char* name, MainFrame_Var* record);
LAYERSECTION_API int IsAdditionalLiquidAdded(const char* name);
// Empties the records (composite ones too) and the additional names.
LAYERSECTION_API void ResetAdditionalLiquidParams();
// Stores a copy of a composite material's record under its name.
LAYERSECTION_API void SetComplexLiquidParams(const char* name, const MainFrame_Var* record);
// Empties the records and the composite names.
LAYERSECTION_API void EmptyComplexLiquidParamsList();
// The record of the node's material ("VxMaterial"), else the engine's record
// in use: a copy valid on the calling thread until its next call.
LAYERSECTION_API MainFrame_Var* GeMaterialParams(VxNode* node);
// 1 when the tray (the tray file's path) may be built under one UV lamp.
LAYERSECTION_API int UseSingleUV(const char* document);
}
