#pragma once
// Layer times built on the head model: the time of one layer of a tray box
// and the shrink compensation that depends on it, the scale factors of a
// record recalculated from a measured print, the tray's minimum layer time
// from its models' materials, and the tray time of a packing candidate.
//
// Longer layers give the material more time to shrink before the next one
// covers it: the compensation lowers the X scale by `fScaleFactorLnr` percent
// for every 35 s of layer time.
//
// Thread rule: plain functions on the caller's thread; they write only the
// head model and records they are given.
#include "estimate/HeadModel.h"

#include <array>
#include <functional>
#include <vector>

// Seconds of one layer of a tray box of `xMm` by `yMm`, the Y size counted in
// lines of `yPixelMm`.
double TrayBoxLayerTime(CHeadModel& head, double xMm, double yMm, double yPixelMm, bool newEngine);

// The compensated scale factors of a record for a layer time of `seconds`:
// Scale_FactorX = ((fScaleFactorCnst - 1) x 100 - fScaleFactorLnr x T / 35)
// / 100 + 1 and Scale_FactorY = HEAD_DPI x Scale_FactorX / 300 x factorY.
// A record without a positive fScaleFactorCnst (never read from a
// configuration) keeps its factors; one without a positive factorY its Y one.
void ApplyLayerTimeScale(MainFrame_Var& record, const Machine_Var& machine, double seconds);

// What the compensation of a tray changes: the records of the job's extra
// materials (compensated with the layer time itself), those of assemblies and
// the record in use (with the layer time raised to the minimum layer time).
struct LayerTimeScaleRecords {
    std::vector<MainFrame_Var>* additional = nullptr;
    std::vector<MainFrame_Var>* assemblies = nullptr;
    MainFrame_Var* inUse = nullptr;
};

// The layer time of the tray box (six floats in mm: min X, max X, min Y,
// max Y, min Z, max Z) and the compensation of every record, twice: after the
// first round `rescan` (may be empty) lays the models out again with the new
// scales and gives the new box. `sliceWaitMs` (may be null) receives the
// time-out for a slice: the layer time x `sliceWaitFactor`, in ms. Returns
// Scale_FactorX of the record in use (1 without one).
float CalcLayerTimeScale(CHeadModel& head, float box[6], double yPixelMm, bool newEngine,
                         const LayerTimeScaleRecords& records,
                         const std::function<bool(float box[6])>& rescan, double sliceWaitFactor,
                         int* sliceWaitMs);

// A model of a tray as the compensation measures the tray: its box as placed
// and the records whose factors scale it when it is made (the parts of an
// assembly take their master's X and Y factors, each model its own Z one).
struct ScaledModelBox {
    double box[6] = {}; // min X, max X, min Y, max Y, min Z, max Z (mm), unscaled
    const MainFrame_Var* scaleXY = nullptr; // null: not scaled
    const MainFrame_Var* scaleZ = nullptr;
    // The parts of one assembly (one unit >= 0) scale about their common
    // lower corner, the other models each about its own.
    int unit = -1;
};
// Each model's box as its factors scale it.
std::vector<std::array<double, 6>> ScaledBoxes(const std::vector<ScaledModelBox>& models);
// The tray box (six floats) of the models as their factors scale them;
// empty (all 0) without a model.
void ScaledTrayBox(const std::vector<ScaledModelBox>& models, float box[6]);

// The scale factors of a record recalculated from a print: nominal and
// measured X and Y sizes in tenths of a millimetre. The X factor becomes the
// constant that, compensated for the layer time of a part of the nominal
// size, prints it at its nominal size; the Y factor follows the measured Y
// against X. False (nothing changed) for sizes of 0 or less.
bool RecalculateScaleFactors(MainFrame_Var& record, const Machine_Var& machine, int nominalX,
                             int nominalY, int measuredX, int measuredY, bool newEngine);

// One model of the tray as the minimum layer time sees it.
struct LayerDelayModel {
    // The record of the model's material (the extra material's, else the
    // record in use).
    const MainFrame_Var* record = nullptr;
    float size[3] = {}; // box X, Y, Z in mm
};

// The tray's minimum layer time: the largest of the models'. A model smaller
// than its material's no-delay part in X, Y and Z needs none (0); any other
// takes its material's AtLeastDelayTimeBetweenLayers when that is positive.
// -1 when no model sets one.
float TrayMinLayerTime(const std::vector<LayerDelayModel>& models);

// A model placed by the packing, as the tray time of a candidate reads it.
struct PackedModelLayers {
    bool excluded = false;
    float raiseMm = 0; // the model lifted above the tray (mm)
    int angle = 0;     // 0, 90, 180 or 270
    int offsetX = 0, offsetY = 0;
    // The union of the model's content bands at each whole millimetre of
    // height (entry 0 the bottom); entry 0 is also the frame it turns in.
    const std::vector<PixelRect>* heights = nullptr;
};

// Seconds of the layers of a packing candidate: for each whole millimetre
// below `topMm` the union of the placed models' content, turned and moved
// into the tray and cut to `tray`, timed as one layer (`EstimateLayerTime`);
// `passes` (may be null) receives the passes summed over the heights.
double EstimateTrayTime(CHeadModel& head, const std::vector<PackedModelLayers>& models,
                        PixelRect tray, float topMm, float factor, bool newEngine, int* passes);
