#include "estimate/MaterialEstimate.h"

#include <algorithm>

double MaterialWeightFactor(const MainFrame_Var& record, const Machine_Var& machine) {
    const double z = record.ResolutionZ;
    const double div = machine.Materl_Estim_Div_Factor;
    if (!(z > 0) || div == 0)
        return 0;
    return (z * 1000 + machine.Materl_Estim_Add_Factor) / div * 10 / z * machine.MYSTERY_FACTOR;
}

float ModelWeightMg(const MainFrame_Var& record, const Machine_Var& machine, double volume) {
    return float(machine.MODEL_EVAP_FACTOR * MaterialWeightFactor(record, machine) * volume);
}

float SupportWeightMg(const MainFrame_Var& record, const Machine_Var& machine, double volume) {
    return float(machine.Materl_Estim_Spprt_Ratio * MaterialWeightFactor(record, machine) *
                 machine.SUPPORT_EVAP_FACTOR * volume);
}

float WasteMg(const MainFrame_Var& record, const Machine_Var& machine, double modelVolume,
              double supportVolume) {
    const double f = MaterialWeightFactor(record, machine);
    return float((f - machine.CONDENCE_PARAM) * modelVolume +
                 (machine.Materl_Estim_Spprt_Ratio * f - machine.CONDENCE_PARAM) * supportVolume);
}

float TrayWeightG(const Machine_Var& machine, double modelVolume, double supportVolume) {
    return float(
        (machine.SUPPORT_EVAP_FACTOR * supportVolume + machine.MODEL_EVAP_FACTOR * modelVolume) *
        machine.CONDENCE_PARAM / 1000);
}

MaterialAmounts PacketConsumptionMg(const MainFrame_Var& record, const Machine_Var& machine,
                                    uint64_t modelPixels, uint64_t supportPixels,
                                    const uint64_t extraPixels[2]) {
    MaterialAmounts out;
    const double div = machine.Materl_Estim_Div_Factor;
    if (div == 0 || !(record.BuildResY > 0))
        return out;
    const double C = (double(record.ResolutionZ) * 1000 + machine.Materl_Estim_Add_Factor) / div *
                     10 * record.ResolutionX * (25.4 / record.BuildResY) * machine.MYSTERY_FACTOR;
    out.model[0] = float(double(modelPixels) * C * machine.MODEL_EVAP_FACTOR);
    for (int i = 0; i < 2 && extraPixels; ++i)
        out.model[std::size_t(i + 1)] =
            float(double(extraPixels[i]) * C * machine.MODEL_EVAP_FACTOR);
    out.support = float(double(supportPixels) * C * machine.Materl_Estim_Spprt_Ratio *
                        machine.SUPPORT_EVAP_FACTOR);
    return out;
}

int GridChannel(const MainFrame_Var& record, int extraMaterials, bool carpetLayer) {
    if (extraMaterials <= 0)
        return 0;
    const int g = (carpetLayer ? int(record.iCarpet_Resin) : int(record.Grid_Resin)) - 3;
    return g >= 1 && g <= extraMaterials ? g : 0;
}

void SpreadModelMaterial(MaterialAmounts& amounts, int channels) {
    channels = std::clamp(channels, 1, kMaxModelChannels);
    if (channels == 1)
        return;
    const float each = amounts.model[0] / float(channels);
    amounts.model[0] = 0;
    for (int i = 0; i < channels; ++i)
        amounts.model[std::size_t(i)] += each;
}

void AddMaintenanceWaste(MaterialAmounts& amounts, float waste, int channels, bool trivane) {
    channels = std::clamp(channels, 1, kMaxModelChannels);
    if (channels > 1) {
        for (int i = 0; i < channels; ++i)
            amounts.model[std::size_t(i)] += waste * 0.5f;
        amounts.support += trivane ? waste / 2 : waste;
    } else {
        amounts.model[0] += waste;
        amounts.support += waste;
    }
}

namespace {

bool Lasts(const MaterialAmounts& available, const MaterialAmounts& used, int channels) {
    for (int i = 0; i < channels; ++i)
        if (!(available.model[std::size_t(i)] > used.model[std::size_t(i)]))
            return false;
    return available.support > used.support;
}

void Take(MaterialAmounts& available, const MaterialAmounts& used, int channels) {
    for (int i = 0; i < channels; ++i)
        available.model[std::size_t(i)] -= used.model[std::size_t(i)];
    available.support -= used.support;
}

} // namespace

int FindMaterialEndSlice(int a, int b, MaterialAmounts& available, int channels,
                         const ConsumptionBetween& used) {
    channels = std::clamp(channels, 1, kMaxModelChannels);
    // A halving search, walked as a loop: each round either the whole span
    // lasts (take it, go on after it) or the end lies in its first half.
    while (a < b) {
        const MaterialAmounts u = used(a, b);
        if (Lasts(available, u, channels)) {
            Take(available, u, channels);
            return b;
        }
        if (a + 1 == b) {
            Take(available, u, channels);
            return a;
        }
        const int m = a + (b - a) / 2;
        const int r = FindMaterialEndSlice(a, m, available, channels, used);
        if (r < m)
            return r;
        a = m;
    }
    return a;
}
