#pragma once
// The printer's machine parameters: head geometry, carriage times and speeds,
// purge and wipe maintenance, consumption estimation factors, tray offsets,
// the build mode in use, accelerations, travel overheads and weights.
//
// A fixed 553-byte little-endian image: the record is copied whole between
// libraries, into the build engine and across the job-queue link (request 9:
// a 32-bit integer and these bytes; request 17: MainFrame_Var then this), so
// every field sits at the offset noted beside it and checked below. Fixed-width
// types only; nothing here changes size on a 64-bit build.
// Thread rule: a plain value; one thread at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr int MAX_NAM_PASSES = 7;

#pragma pack(push, 1)

struct Machine_Var {
    // Every byte zero, then the non-zero defaults. Every deliverable that
    // declares a Machine_Var starts from this one definition.
    Machine_Var() { Reset(); }
    void Reset();

    // Two records are the same when all 553 bytes are (the name fields'
    // bytes after their terminators included).
    bool operator==(const Machine_Var& other) const {
        return std::memcmp(this, &other, sizeof(Machine_Var)) == 0;
    }

    float CONDENCE_PARAM;            // 0: material condensation factor of the consumption estimate
    float MODEL_EVAP_FACTOR;         // 4: evaporation factor of the model material
    float SUPPORT_EVAP_FACTOR;       // 8: evaporation factor of the support material
    float MYSTERY_FACTOR;            // 12: further estimation factor
    int32_t NUMBER_OF_NOZZLES;       // 16: nozzles per print head
    float HEAD_DPI;                  // 20: head resolution in dots per inch
    int32_t HEAD_PPN;                // 24: head passes per nozzle pitch
    float MIN_MOTION_X;              // 28: shortest carriage stroke in X
    float TIME_NEXT_PASS_X;          // 32: time to the next pass in X
    float TIME_NEXT_PASS_X2;         // 36: second time to the next pass in X
    float MAX_MOTION_X;              // 40: longest carriage stroke in X
    float SPEED_X[2];                // 44: carriage speed at 600 and at 1200 dpi
    float TIME_FIRST_PASS_X;         // 52: time of the first pass in X
    float TIME_SKIPPED_PASS_Y;       // 56: time of a skipped pass in Y
    float T[7];                      // 60: pass-time table, MAX_NAM_PASSES = 7 entries
    float longPurgeDuration;         // 88: duration of a long purge
    float shortPurgeDuration;        // 92: duration of a short purge
    float extraPurgeDuration;        // 96: duration of an extra purge
    float wipeDuration;              // 100: duration of a wipe
    float fireAllDuration;           // 104: duration of a fire-all
    float longPurgeConsumption;      // 108: material used by a long purge
    float shortPurgeConsumption;     // 112: material used by a short purge
    float extraPurgeConsumption;     // 116: material used by an extra purge
    float fireAllConsumption;        // 120: material used by a fire-all
    double Materl_Estim_Add_Factor;  // 124: additive term of the material estimate
    double Materl_Estim_Div_Factor;  // 132: divisor of the material estimate
    double Materl_Estim_Spprt_Ratio; // 140: support ratio of the material estimate
    int32_t EstimHeatingTime;        // 148: heating time added to the time estimate, seconds
    int32_t numScatterNozzles;       // 152: nozzles used for scattering
    int32_t MaxScatter;              // 156: largest scatter
    int32_t YInterlace;              // 160: interlace steps in Y
    int32_t TrayRearOffset;          // 164: rear tray margin
    int32_t TrayFrontOffset;         // 168: front tray margin
    int32_t TrayYSize;               // 172: tray size in Y
    int32_t longPurgePeriod;         // 176: seconds of printing between long purges
    int32_t shortPurgePeriod;        // 180: seconds of printing between short purges
    int32_t extraPurgePeriod;        // 184: seconds of printing between extra purges
    int32_t wipePeriod;              // 188: seconds of printing between wipes
    int32_t fireAllPeriod;           // 192: seconds of printing between fire-alls
    int32_t ResolutionType; // 196: the build mode in use (same numbering as the mode byte of
                            // MainFrame_Var)
    float AverageLayer[2];  // 200: layer thickness in micrometres: [0] for the even modes (high
                            // quality), [1] for the odd modes (high speed)
    float ModelResolutionX; // 208: model resolution in X, dots per inch
    float ModelResolutionY; // 212: model resolution in Y, dots per inch
    float version;          // 216: machine parameter version
    int32_t PrinterType;    // 220: printer type number (the machine type;
    uint8_t UsePassMask;    // 224: pass mask in use (0/1)
    uint8_t YScanMode;      // 225: scan mode in Y
    uint8_t PlatFormType;   // 226: platform type number
    float Offset_Edge[5];   // 227: edge offsets: selective offset, min and max model size, min and
                            // max support size, millimetres
    float Scale_FactorX;    // 247: scale factor X
    float Scale_FactorY;    // 251: scale factor Y
    float Scale_FactorZ;    // 255: scale factor Z
    uint8_t bDcrYRes_FG;    // 259: decrease the Y resolution of the fine grid (0/1)
    char m_sAdditionalModel[120]; // 260: name of an additional model material, NUL-terminated
    int32_t AtLeastDelayTimeBetweenLayers; // 380: least delay between layers
    char m_sAdditionalModel2[120];         // 384: name of a second additional model material
    uint8_t m_iEnableModes; // 504: bit set of the build modes the machine allows (bit n = mode n)
    float fAccelX;          // 505: acceleration in X
    float fAccelY;          // 509: acceleration in Y
    float fMax_SPEED_Y;     // 513: greatest speed in Y
    float
        fTravelOH[5]; // 517: travel overheads: per pass, second, third, last in path, last in slice
    int32_t YInterlaceB;        // 537: second interlace count in Y
    float fMaxTrayWeight;       // 541: greatest tray load
    float fCartridgeFullWeight; // 545: weight of a full cartridge
    float fWasteFullWeight;     // 549: weight of a full waste container
};

#pragma pack(pop)

static_assert(sizeof(Machine_Var) == 553);
static_assert(offsetof(Machine_Var, CONDENCE_PARAM) == 0);
static_assert(offsetof(Machine_Var, MODEL_EVAP_FACTOR) == 4);
static_assert(offsetof(Machine_Var, SUPPORT_EVAP_FACTOR) == 8);
static_assert(offsetof(Machine_Var, MYSTERY_FACTOR) == 12);
static_assert(offsetof(Machine_Var, NUMBER_OF_NOZZLES) == 16);
static_assert(offsetof(Machine_Var, HEAD_DPI) == 20);
static_assert(offsetof(Machine_Var, HEAD_PPN) == 24);
static_assert(offsetof(Machine_Var, MIN_MOTION_X) == 28);
static_assert(offsetof(Machine_Var, TIME_NEXT_PASS_X) == 32);
static_assert(offsetof(Machine_Var, TIME_NEXT_PASS_X2) == 36);
static_assert(offsetof(Machine_Var, MAX_MOTION_X) == 40);
static_assert(offsetof(Machine_Var, SPEED_X) == 44);
static_assert(offsetof(Machine_Var, TIME_FIRST_PASS_X) == 52);
static_assert(offsetof(Machine_Var, TIME_SKIPPED_PASS_Y) == 56);
static_assert(offsetof(Machine_Var, T) == 60);
static_assert(offsetof(Machine_Var, longPurgeDuration) == 88);
static_assert(offsetof(Machine_Var, shortPurgeDuration) == 92);
static_assert(offsetof(Machine_Var, extraPurgeDuration) == 96);
static_assert(offsetof(Machine_Var, wipeDuration) == 100);
static_assert(offsetof(Machine_Var, fireAllDuration) == 104);
static_assert(offsetof(Machine_Var, longPurgeConsumption) == 108);
static_assert(offsetof(Machine_Var, shortPurgeConsumption) == 112);
static_assert(offsetof(Machine_Var, extraPurgeConsumption) == 116);
static_assert(offsetof(Machine_Var, fireAllConsumption) == 120);
static_assert(offsetof(Machine_Var, Materl_Estim_Add_Factor) == 124);
static_assert(offsetof(Machine_Var, Materl_Estim_Div_Factor) == 132);
static_assert(offsetof(Machine_Var, Materl_Estim_Spprt_Ratio) == 140);
static_assert(offsetof(Machine_Var, EstimHeatingTime) == 148);
static_assert(offsetof(Machine_Var, numScatterNozzles) == 152);
static_assert(offsetof(Machine_Var, MaxScatter) == 156);
static_assert(offsetof(Machine_Var, YInterlace) == 160);
static_assert(offsetof(Machine_Var, TrayRearOffset) == 164);
static_assert(offsetof(Machine_Var, TrayFrontOffset) == 168);
static_assert(offsetof(Machine_Var, TrayYSize) == 172);
static_assert(offsetof(Machine_Var, longPurgePeriod) == 176);
static_assert(offsetof(Machine_Var, shortPurgePeriod) == 180);
static_assert(offsetof(Machine_Var, extraPurgePeriod) == 184);
static_assert(offsetof(Machine_Var, wipePeriod) == 188);
static_assert(offsetof(Machine_Var, fireAllPeriod) == 192);
static_assert(offsetof(Machine_Var, ResolutionType) == 196);
static_assert(offsetof(Machine_Var, AverageLayer) == 200);
static_assert(offsetof(Machine_Var, ModelResolutionX) == 208);
static_assert(offsetof(Machine_Var, ModelResolutionY) == 212);
static_assert(offsetof(Machine_Var, version) == 216);
static_assert(offsetof(Machine_Var, PrinterType) == 220);
static_assert(offsetof(Machine_Var, UsePassMask) == 224);
static_assert(offsetof(Machine_Var, YScanMode) == 225);
static_assert(offsetof(Machine_Var, PlatFormType) == 226);
static_assert(offsetof(Machine_Var, Offset_Edge) == 227);
static_assert(offsetof(Machine_Var, Scale_FactorX) == 247);
static_assert(offsetof(Machine_Var, Scale_FactorY) == 251);
static_assert(offsetof(Machine_Var, Scale_FactorZ) == 255);
static_assert(offsetof(Machine_Var, bDcrYRes_FG) == 259);
static_assert(offsetof(Machine_Var, m_sAdditionalModel) == 260);
static_assert(offsetof(Machine_Var, AtLeastDelayTimeBetweenLayers) == 380);
static_assert(offsetof(Machine_Var, m_sAdditionalModel2) == 384);
static_assert(offsetof(Machine_Var, m_iEnableModes) == 504);
static_assert(offsetof(Machine_Var, fAccelX) == 505);
static_assert(offsetof(Machine_Var, fAccelY) == 509);
static_assert(offsetof(Machine_Var, fMax_SPEED_Y) == 513);
static_assert(offsetof(Machine_Var, fTravelOH) == 517);
static_assert(offsetof(Machine_Var, YInterlaceB) == 537);
static_assert(offsetof(Machine_Var, fMaxTrayWeight) == 541);
static_assert(offsetof(Machine_Var, fCartridgeFullWeight) == 545);
static_assert(offsetof(Machine_Var, fWasteFullWeight) == 549);
inline void Machine_Var::Reset() {
    std::memset(static_cast<void*>(this), 0, sizeof(Machine_Var));
    NUMBER_OF_NOZZLES = 384;
    HEAD_DPI = 298.4f;
    HEAD_PPN = 2;
    numScatterNozzles = 100;
    YInterlace = 5;
    longPurgePeriod = 3600;
    fireAllPeriod = 1200;
    AverageLayer[0] = 16.0f;
    AverageLayer[1] = 28.0f;
    ModelResolutionX = 600.0f;
    ModelResolutionY = 300.0f;
    version = 2.018f;
    PrinterType = -1;
    UsePassMask = 1;
    YScanMode = 1;
    const float edges[5] = {-0.14f, 1.0f, 2.0f, 0.5f, 1.5f};
    std::memcpy(Offset_Edge, edges, sizeof(edges));
    Scale_FactorX = Scale_FactorY = Scale_FactorZ = 1.03f;
    bDcrYRes_FG = 1;
    m_iEnableModes = 3;
    fAccelX = 2500.0f;
    fAccelY = 423.0f;
    fMax_SPEED_Y = 190.0f;
    const float travels[5] = {0.26f, 0.26f, 0.26f, 0.33f, 0.66f};
    std::memcpy(fTravelOH, travels, sizeof(travels));
    YInterlaceB = 10;
}
