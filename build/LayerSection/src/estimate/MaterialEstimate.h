#pragma once
// Material amounts of the estimate: model volumes (mm^3) into weights (mg),
// the waste the printer's purges and evaporation put into its waste
// container, the split of the maintenance waste over the tanks, and the
// search for the slice at which a tank runs out.
//
// Thread rule: plain functions; the search calls back on its caller's thread.
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include <array>
#include <cstdint>
#include <functional>

inline constexpr int kMaxModelChannels = 8;
// A tank that holds less than this (mg) is empty.
inline constexpr float kEmptyTankMg = 10.0f;
// The amount of a channel the search does not follow (mg).
inline constexpr float kUnlimitedMg = 100000.0f;

// Weights per model-material channel and of the support, in mg.
struct MaterialAmounts {
    std::array<float, kMaxModelChannels> model{};
    float support = 0;
    MaterialAmounts& operator+=(const MaterialAmounts& o) {
        for (int i = 0; i < kMaxModelChannels; ++i)
            model[std::size_t(i)] += o.model[std::size_t(i)];
        support += o.support;
        return *this;
    }
};

// mg of material per mm^3 printed, before the evaporation factors; 0 for a
// record without a layer thickness or a configuration without a divisor.
double MaterialWeightFactor(const MainFrame_Var& record, const Machine_Var& machine);
float ModelWeightMg(const MainFrame_Var& record, const Machine_Var& machine, double volume);
float SupportWeightMg(const MainFrame_Var& record, const Machine_Var& machine, double volume);
// Waste (mg) of printing `modelVolume` and `supportVolume` mm^3.
float WasteMg(const MainFrame_Var& record, const Machine_Var& machine, double modelVolume,
              double supportVolume);
// Weight in grams of a tray's volumes as it comes off the printer.
float TrayWeightG(const Machine_Var& machine, double modelVolume, double supportVolume);

// The maintenance waste W (mg) added to the materials: half of it to every
// model channel in use with several model materials, all of it to the first
// with one; the support takes W, or W / 2 on a three-material printer.
void AddMaintenanceWaste(MaterialAmounts& amounts, float waste, int channels, bool trivane);

// The consumption (mg) the printer is told of for one slice packet from the
// pixels it lays down: C = ((Z x 1000 + add) / div) x 10 x pixel width x line
// length x MYSTERY_FACTOR a pixel; model pixels x C x MODEL_EVAP_FACTOR to
// their channel (0, then the extra planes 1 and 2), support pixels x C x
// Materl_Estim_Spprt_Ratio x SUPPORT_EVAP_FACTOR.
MaterialAmounts PacketConsumptionMg(const MainFrame_Var& record, const Machine_Var& machine,
                                    uint64_t modelPixels, uint64_t supportPixels,
                                    const uint64_t extraPixels[2]);

// The model-material channel that prints a layer's support grid: material
// numbers 0 to 3 name the job's first model material, 4 + k its extra
// material k + 1 (channel k + 1). The layers of a carpet printed as slices
// take the carpet's material. A number naming no material of the job
// prints in the first.
int GridChannel(const MainFrame_Var& record, int extraMaterials, bool carpetLayer);

// A one-material job on a printer that holds further model materials draws
// its model material from all of the printer's tanks evenly: channel 0's
// amount spread over the first `channels` (1: nothing to spread).
void SpreadModelMaterial(MaterialAmounts& amounts, int channels);

// Weights used between slices a and b (a < b), in mg.
using ConsumptionBetween = std::function<MaterialAmounts(int a, int b)>;

// The last slice up to which every followed channel (the first `channels`)
// and the support last, from slice a to slice b; `available` is reduced by
// what is used up to the slice returned.
int FindMaterialEndSlice(int a, int b, MaterialAmounts& available, int channels,
                         const ConsumptionBetween& used);
