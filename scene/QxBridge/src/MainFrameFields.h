#pragma once
// The fields of the 9023-byte process parameter record that the node functions
// read, taken at their byte offsets in the packed record (the record itself
// belongs to the properties library).
#include <cstdint>
#include <cstring>

struct MainFrame_Var;

struct MainFrameFields {
    float ResolutionZ; // layer thickness, mm
    float Scale_FactorX, Scale_FactorY, Scale_FactorZ;
    int32_t Style;             // default build style
    float thickening_supp[4];  // mm per build style
    float thickening_model[4]; // mm per build style
    int16_t thick_cover[2];    // layers, build styles 0 and 1
    int32_t doPedestal;
    float PedestThick; // mm

    static MainFrameFields Read(const MainFrame_Var* record) {
        const auto* b = reinterpret_cast<const unsigned char*>(record);
        MainFrameFields f;
        std::memcpy(&f.ResolutionZ, b + 32, 4);
        std::memcpy(&f.Scale_FactorX, b + 272, 4);
        std::memcpy(&f.Scale_FactorY, b + 276, 4);
        std::memcpy(&f.Scale_FactorZ, b + 280, 4);
        std::memcpy(&f.Style, b + 288, 4);
        std::memcpy(f.thickening_supp, b + 292, 16);
        std::memcpy(f.thickening_model, b + 308, 16);
        std::memcpy(f.thick_cover, b + 344, 4);
        std::memcpy(&f.doPedestal, b + 368, 4);
        std::memcpy(&f.PedestThick, b + 372, 4);
        return f;
    }
};
