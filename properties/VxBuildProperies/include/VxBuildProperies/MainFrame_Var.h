#pragma once
// The process (build) parameters of one material in one build mode: carpet,
// resolution, the three support-grid groups (Standard, Heavy, Lite), selective
// offsets, shrink compensation, thickening, pedestal, thin walls, less-dense
// treatment, insertion, hollowing, grid phases, coating materials and their
// wall-width ranges, material names, one-lamp limits, feature-extent tables and
// vacancy tables. Lengths in millimetres unless noted.
//
// A fixed 9023-byte little-endian image: the record crosses libraries and the
// job-queue link whole (request 22: a 32-bit integer and these bytes; request
// 17: these bytes then Machine_Var), so every field sits at the offset noted
// beside it and checked below. Fixed-width types only.
// Thread rule: a plain value; one thread at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>

// Build mode byte (iJobType, Machine_Var::ResolutionType): bits 0-2 the mode,
// plus 8 for a one-lamp variant; 255 means no mode chosen yet.
enum BuildMode : uint8_t {
    kModeHighQuality = 0,
    kModeHighSpeed = 1,
    kModeMultiMaterial = 2,
    kModeMultiMaterial2 = 3,
    kModeDraft = 4,
    kModeOneLamp = 8,
    kModeNone = 255,
};

inline constexpr int kMaxCoatings = 10;
inline constexpr int kMaxWallRanges = 11;
inline constexpr int kLutPoints = 50;
inline constexpr int kVacancyEntries = 50;

// Which surface a wall range's thicknesses apply to.
enum UseMode : int32_t { UM_All = 0, UM_Glossy = 1, UM_Matte = 2 };
// Whether a coating material's thicknesses depend on the wall width.
enum SplitRange : int32_t { SR_Undefined = 0, SR_False = 1, SR_True = 2 };

#pragma pack(push, 1)

// One wall-width range of a coating material, 36 bytes.
struct WallRange {
    float fFrom;      // 0: wall width from (mm)
    float fTo;        // 4: wall width to (mm); 100 when open upwards
    int32_t iUseMode; // 8: UseMode
    float fGlossy[3]; // 12: glossy coating thickness X, Y, Z
    float fMatte[3];  // 24: matte coating thickness X, Y, Z
};

// The wall-width ranges of one coating material, 404 bytes.
struct ShellSection {
    int32_t split_range; // 0: SplitRange
    int32_t range_num;   // 4: ranges in use, at most kMaxWallRanges
    WallRange range[kMaxWallRanges];
};

struct MainFrame_Var {
    // Every byte zero, then m_iEnableModes 255 and m_iSutableforGrid 100, in
    // every deliverable that declares one.
    MainFrame_Var() { Reset(); }
    void Reset() {
        std::memset(static_cast<void*>(this), 0, sizeof(MainFrame_Var));
        m_iEnableModes = 255;
        m_iSutableforGrid = 100;
    }
    // Two records are the same when all 9023 bytes are.
    bool operator==(const MainFrame_Var& other) const {
        return std::memcmp(this, &other, sizeof(MainFrame_Var)) == 0;
    }
    // Entries of pVacancyDist/pVacancySize in use: up to the first position
    // where both hold 0 or less.
    int VacancyCount() const {
        for (int i = 0; i < kVacancyEntries; ++i)
            if (pVacancyDist[i] <= 0 && pVacancySize[i] <= 0)
                return i;
        return kVacancyEntries;
    }

    int32_t SendCarpet;       // 0: carpet kind sent to the printer: 0 no carpet (CarpetHeight 0), 1
                              // carpet without protector (protector_Z 0), 2 carpet with protector
    float CarpetHeight;       // 4: carpet height
    float CarpetThicken;      // 8: carpet thickening
    float protector_XY;       // 12: carpet protector width in XY
    float protector_Z;        // 16: carpet protector height
    int32_t top_protector_Z;  // 20: protector above the carpet, in layers
    int32_t Carpet_grid_type; // 24: grid type of the carpet
    float Carpet_grid_width;  // 28: grid width of the carpet
    float ResolutionZ;        // 32: layer thickness (mm)
    float ResolutionX;        // 36: pixel size in X (mm)
    float ResolutionY;        // 40: pixel size in Y (mm)
    float BuildResX;          // 44: build resolution in X (dpi)
    float BuildResY;          // 48: build resolution in Y (dpi): 600 or 300
    int32_t Grid_style;       // 52: support grid style
    int32_t Grid_type[3];     // 56: grid type per grid group (Standard, Heavy, Lite)
    int32_t do_Fine_grid[3];  // 68: fine grid on per group
    float Grid_spaceX[3];     // 80: grid spacing X per group
    float Grid_spaceY[3];     // 92: grid spacing Y
    float Grid_spaceZ[3];     // 104: grid spacing Z
    float Grid_widthX[3];     // 116: grid line width X
    float Grid_widthY[3];     // 128: grid line width Y
    float Grid_widthZ[3];     // 140: grid line width Z
    float gridOffstCycleH[3]; // 152: height of one grid offset cycle
    float FineGrid_space[3];  // 164: fine grid spacing
    float FineGrid_width[3];  // 176: fine grid width
    float Fine_grid_outline[3];   // 188: fine grid outline thickness in XY
    float Fine_grid_outline_z[3]; // 200: fine grid outline thickness in Z
    float Interf_widthX[3];       // 212: interface width in XY
    float Interf_widthZUp[3];     // 224: interface width upwards
    float Interf_widthZDown[3];   // 236: interface width downwards
    int32_t Type_support;         // 248: support type
    float Offset_Edge[5]; // 252: selective offset; min and max model size; min and max support size
    float Scale_FactorX;  // 272: shrink compensation factor in X (1 + percent / 100)
    float Scale_FactorY;  // 276: shrink compensation factor in Y
    float Scale_FactorZ;  // 280: shrink compensation factor in Z
    float factorY;        // 284: Y correction factor
    int32_t Style;        // 288: building style
    float thickening_supp[4];  // 292: support thickening: matte, satin, full glossy, matte again
    float thickening_model[4]; // 308: model thickening: matte, satin, 0, matte again
    float min_vert_angle[4];   // 324: angles: matte, matte again, min gloss, gloss
    float max_vert_angle;      // 340: largest gloss angle
    int16_t thick_cover[2];    // 344: covering of matte and satin thickening, in layers
    float min_sup_thin_wall_size0;       // 348: least support thin wall at 0
    float min_sup_thin_wall_size200;     // 352: least support thin wall at 200
    float min_model_thin_wall_size;      // 356: least model thin wall
    float cleanParam;                    // 360: thin-wall cleaning space
    float satenVertWallH;                // 364: satin vertical wall least height
    int32_t doPedestal;                  // 368: build a pedestal
    float PedestThick;                   // 372: pedestal thickness
    float separatePedestal;              // 376: gap between pedestal and model
    float PedestalGrid_widthX;           // 380: pedestal grid width X
    float PedestalGrid_widthY;           // 384: pedestal grid width Y
    float PedestalGrid_widthZ;           // 388: pedestal grid width Z
    float PedestalGrid_spaceX;           // 392: pedestal grid spacing X
    float PedestalGrid_spaceY;           // 396: pedestal grid spacing Y
    float PedestalGrid_spaceZ;           // 400: pedestal grid spacing Z
    int32_t CanDoReinforcedPedestal;     // 404: a reinforced pedestal is possible
    int32_t DoReinforcedPedestal;        // 408: build a reinforced pedestal
    float ReinforcedPedestalGrid_widthX; // 412: reinforced pedestal grid width X
    float ReinforcedPedestalGrid_widthY; // 416: width Y
    float ReinforcedPedestalGrid_widthZ; // 420: width Z
    float ReinforcedPedestalGrid_spaceX; // 424: spacing X
    float ReinforcedPedestalGrid_spaceY; // 428: spacing Y
    float ReinforcedPedestalGrid_spaceZ; // 432: spacing Z
    float ReinforcedPedestalOutlineX;    // 436: outline X
    float ReinforcedPedestalOutlineY;    // 440: outline Y
    float max_thin_wall_thick;           // 444: sample size of the thin-wall test
    float min_thin_wall_height;          // 448: least thin-wall height
    float vert_param1;                   // 452: vertical wall least thickness
    float vert_param2;                   // 456: vertical wall height of largest thickening
    float min_vert_wall_height;          // 460: vertical wall least height
    float lessOutlineZ;                  // 464: less-dense treatment outline in Z
    float lessOutlineXY;                 // 468: outline in XY
    float lessGradOutlineXY;             // 472: gradual distance in XY
    float MaxLessDensityModel;           // 476: model density
    float MaxLessDensitySuprt;           // 480: support density
    float densityFactor;                 // 484: density factor
    uint8_t doLessAsGrid;                // 488: treat less-dense areas as grid (0/1)
    uint8_t doInsertion;                 // 489: build insertions (0/1)
    uint8_t doHollowInsertion;           // 490: hollow insertions (0/1)
    float upIsertDst;                    // 491: insertion offset
    float HollowInsertionWidth;          // 495: insertion shield width
    float dHollowGridStep;               // 499: insertion grid step
    float dHollowGridWall;               // 503: insertion grid wall
    float dInsertionBottomThickness;     // 507: insertion bottom
    float dOutlineThickness;             // 511: insertion outline
    float dSlopeAngleGrad;               // 515: slope angle in degrees
    uint8_t bIcludePedestalinIsrtn;      // 519: include the pedestal in insertions (0/1)
    float dMinRemainSupport;             // 520: least remaining support
    float dAirGapSize;                   // 524: air gap (outline gap) size
    uint8_t iJobType;                    // 528: build mode byte (see below)
    float fScaleFactorCnst;              // 529: constant shrink factor (copy of Scale_FactorX)
    float fScaleFactorLnr;               // 533: linear shrink factor in X
    uint8_t bAirSpprtGrid;               // 537: air support grid (0/1)
    uint8_t bLockOrientation;            // 538: model orientation locked (0/1)
    uint8_t doHollow;                    // 539: hollow the model (low byte of the value read)
    uint8_t bHollowExact;          // 540: exact shield (1 only when the value read is exactly 1)
    float shieldThick;             // 541: hollow shield thickness
    float hollowOutlineXY;         // 545: inside outline width in XY
    int32_t hollow_grid_type;      // 549: grid type inside hollows
    float hollow_Grid_spaceX;      // 553: hollow grid spacing X
    float hollow_Grid_spaceY;      // 557: spacing Y
    float hollow_Grid_spaceZ;      // 561: spacing Z
    float hollow_Grid_widthX;      // 565: width X
    float hollow_Grid_widthY;      // 569: width Y
    float hollow_Grid_widthZ;      // 573: width Z
    float hollow_Grid_TapezZ;      // 577: trapezoid height in Z
    float hollow_Grid_max_widthX;  // 581: largest width X
    float hollow_Grid_max_widthY;  // 585: largest width Y
    uint8_t bhollow_AirSpprtGrid;  // 589: air support grid inside hollows (0/1)
    uint8_t phaseColMaterial[2];   // 590: column material of the main and second phase
    uint8_t phaseSpaceMaterial[2]; // 592: space material per phase
    float phaseZ[2];               // 594: phase thickness in Z
    float phase_Grid_spaceX[2];    // 602: phase grid spacing X
    float phase_Grid_spaceY[2];    // 610: spacing Y
    float phase_Grid_spaceZ[2];    // 618: spacing Z
    float phase_Grid_widthX[2];    // 626: width X
    float phase_Grid_widthY[2];    // 634: width Y
    float phase_Grid_widthZ[2];    // 642: width Z
    float phase_offset_x[2];       // 650: grid offset X
    float phase_offset_y[2];       // 658: grid offset Y
    float add_phase_offset_x[2];   // 666: additive offset X
    float add_phase_offset_y[2];   // 674: additive offset Y
    int32_t add_phase_offset_cycle[2];  // 682: additive offset cycle
    uint8_t add_phase_offset_smooth[2]; // 690: smooth the additive offset (0/1)
    int32_t iCoating;                   // 692: number of coating materials, 0 to 10
    float coatPhaseThick[10][6];     // 696: per coating material: glossy thickness X, Y, Z, matte
                                     // thickness X, Y, Z
    char coatMaterials[10][100];     // 936: coating material names
    int32_t coatMaterial[2];         // 1936: coat phase materials
    int32_t coatSpaceMaterial[2];    // 1944: coat phase space materials
    float coat_phaseZ[2];            // 1952: coat phase thickness
    float coat_phase_Grid_spaceX[2]; // 1960: coat phase grid spacing X
    float coat_phase_Grid_spaceY[2]; // 1968: spacing Y
    float coat_phase_Grid_widthX[2]; // 1976: width X
    float coat_phase_Grid_widthY[2]; // 1984: width Y
    float coat_phase_offset_x[2];    // 1992: offset X
    float coat_phase_offset_y[2];    // 2000: offset Y
    int32_t shell_section_num;       // 2008: number of valid shell sections
    ShellSection
        shell_section[kMaxCoatings]; // 2012: wall-width ranges per coating material, 404 bytes each
    int16_t Grid_Resin;              // 6052: material of the support grid
    float m_fAutoLayoutDist;         // 6054: distance kept between models by automatic layout
    uint8_t m_iEnableModes;          // 6058: bit set of the build modes the material allows
    uint8_t m_iSutableforGrid;       // 6059: grid suitability of the material
    int32_t m_buseinZMOnly;          // 6060: material used only in material-mixing mode
    char m_sSupportAsMaterial[100];  // 6064: material printed as support
    char m_sOutlineAsMaterial[100];  // 6164: material printed as outline
    char m_sFineGridAsMaterial[100]; // 6264: material printed as fine grid
    char m_sModelAsMaterial[200];    // 6364: material printed as model
    uint8_t m_iSutableforCarpet;     // 6564: carpet suitability of the material
    uint8_t iCarpet_Resin;           // 6565: carpet material
    int32_t doDoubleDrop;            // 6566: double drop (doubles the model X resolution)
    float fMinTrayX_1Lamp;           // 6570: least tray X for printing with one lamp
    float fMinTrayY_1Lamp;           // 6574: least tray Y for one lamp
    float fMinPartX_1Lamp;           // 6578: least part X for one lamp
    float fMinPartY_1Lamp;           // 6582: least part Y for one lamp
    int32_t iUseLamps;               // 6586: lamps in use
    float fMinPartX_NoDelay;         // 6590: least part X that needs no delay
    float fMinPartY_NoDelay;         // 6594: least part Y that needs no delay
    float fMinPartZ_NoDelay;         // 6598: least part Z that needs no delay
    int32_t AtLeastDelayTimeBetweenLayers; // 6602: least delay between layers
    uint8_t bUseNewAlgorithms;             // 6606: use the feature-extent lookup tables (0/1)
    float iOffsetLutX[2][50];     // 6607: offset table in X: row 0 feature extents, row 1 offsets
    float iOffsetLutY[2][50];     // 7007: offset table in Y
    float iBarrierPxsLutX[2][50]; // 7407: outline-gap (barrier) table in X
    float iBarrierPxsLutY[2][50]; // 7807: outline-gap table in Y
    float distVacancyFromBorder;  // 8207: vacancy wall size
    float maxVacancySupportDepth; // 8211: depth to which vacancy looks into support
    double pVacancyDist[50];      // 8215: vacancy distances
    double pVacancySize[50];      // 8615: vacancy sizes
    double VacancyVertDist;       // 9015: vertical vacancy distance
};

#pragma pack(pop)

static_assert(sizeof(WallRange) == 36);
static_assert(offsetof(WallRange, iUseMode) == 8);
static_assert(offsetof(WallRange, fGlossy) == 12);
static_assert(offsetof(WallRange, fMatte) == 24);
static_assert(sizeof(ShellSection) == 404);
static_assert(offsetof(ShellSection, range) == 8);
static_assert(sizeof(MainFrame_Var) == 9023);
static_assert(offsetof(MainFrame_Var, SendCarpet) == 0);
static_assert(offsetof(MainFrame_Var, CarpetHeight) == 4);
static_assert(offsetof(MainFrame_Var, CarpetThicken) == 8);
static_assert(offsetof(MainFrame_Var, protector_XY) == 12);
static_assert(offsetof(MainFrame_Var, protector_Z) == 16);
static_assert(offsetof(MainFrame_Var, top_protector_Z) == 20);
static_assert(offsetof(MainFrame_Var, Carpet_grid_type) == 24);
static_assert(offsetof(MainFrame_Var, Carpet_grid_width) == 28);
static_assert(offsetof(MainFrame_Var, ResolutionZ) == 32);
static_assert(offsetof(MainFrame_Var, ResolutionX) == 36);
static_assert(offsetof(MainFrame_Var, ResolutionY) == 40);
static_assert(offsetof(MainFrame_Var, BuildResX) == 44);
static_assert(offsetof(MainFrame_Var, BuildResY) == 48);
static_assert(offsetof(MainFrame_Var, Grid_style) == 52);
static_assert(offsetof(MainFrame_Var, Grid_type) == 56);
static_assert(offsetof(MainFrame_Var, do_Fine_grid) == 68);
static_assert(offsetof(MainFrame_Var, Grid_spaceX) == 80);
static_assert(offsetof(MainFrame_Var, Grid_spaceY) == 92);
static_assert(offsetof(MainFrame_Var, Grid_spaceZ) == 104);
static_assert(offsetof(MainFrame_Var, Grid_widthX) == 116);
static_assert(offsetof(MainFrame_Var, Grid_widthY) == 128);
static_assert(offsetof(MainFrame_Var, Grid_widthZ) == 140);
static_assert(offsetof(MainFrame_Var, gridOffstCycleH) == 152);
static_assert(offsetof(MainFrame_Var, FineGrid_space) == 164);
static_assert(offsetof(MainFrame_Var, FineGrid_width) == 176);
static_assert(offsetof(MainFrame_Var, Fine_grid_outline) == 188);
static_assert(offsetof(MainFrame_Var, Fine_grid_outline_z) == 200);
static_assert(offsetof(MainFrame_Var, Interf_widthX) == 212);
static_assert(offsetof(MainFrame_Var, Interf_widthZUp) == 224);
static_assert(offsetof(MainFrame_Var, Interf_widthZDown) == 236);
static_assert(offsetof(MainFrame_Var, Type_support) == 248);
static_assert(offsetof(MainFrame_Var, Offset_Edge) == 252);
static_assert(offsetof(MainFrame_Var, Scale_FactorX) == 272);
static_assert(offsetof(MainFrame_Var, Scale_FactorY) == 276);
static_assert(offsetof(MainFrame_Var, Scale_FactorZ) == 280);
static_assert(offsetof(MainFrame_Var, factorY) == 284);
static_assert(offsetof(MainFrame_Var, Style) == 288);
static_assert(offsetof(MainFrame_Var, thickening_supp) == 292);
static_assert(offsetof(MainFrame_Var, thickening_model) == 308);
static_assert(offsetof(MainFrame_Var, min_vert_angle) == 324);
static_assert(offsetof(MainFrame_Var, max_vert_angle) == 340);
static_assert(offsetof(MainFrame_Var, thick_cover) == 344);
static_assert(offsetof(MainFrame_Var, min_sup_thin_wall_size0) == 348);
static_assert(offsetof(MainFrame_Var, min_sup_thin_wall_size200) == 352);
static_assert(offsetof(MainFrame_Var, min_model_thin_wall_size) == 356);
static_assert(offsetof(MainFrame_Var, cleanParam) == 360);
static_assert(offsetof(MainFrame_Var, satenVertWallH) == 364);
static_assert(offsetof(MainFrame_Var, doPedestal) == 368);
static_assert(offsetof(MainFrame_Var, PedestThick) == 372);
static_assert(offsetof(MainFrame_Var, separatePedestal) == 376);
static_assert(offsetof(MainFrame_Var, PedestalGrid_widthX) == 380);
static_assert(offsetof(MainFrame_Var, PedestalGrid_widthY) == 384);
static_assert(offsetof(MainFrame_Var, PedestalGrid_widthZ) == 388);
static_assert(offsetof(MainFrame_Var, PedestalGrid_spaceX) == 392);
static_assert(offsetof(MainFrame_Var, PedestalGrid_spaceY) == 396);
static_assert(offsetof(MainFrame_Var, PedestalGrid_spaceZ) == 400);
static_assert(offsetof(MainFrame_Var, CanDoReinforcedPedestal) == 404);
static_assert(offsetof(MainFrame_Var, DoReinforcedPedestal) == 408);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalGrid_widthX) == 412);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalGrid_widthY) == 416);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalGrid_widthZ) == 420);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalGrid_spaceX) == 424);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalGrid_spaceY) == 428);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalGrid_spaceZ) == 432);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalOutlineX) == 436);
static_assert(offsetof(MainFrame_Var, ReinforcedPedestalOutlineY) == 440);
static_assert(offsetof(MainFrame_Var, max_thin_wall_thick) == 444);
static_assert(offsetof(MainFrame_Var, min_thin_wall_height) == 448);
static_assert(offsetof(MainFrame_Var, vert_param1) == 452);
static_assert(offsetof(MainFrame_Var, vert_param2) == 456);
static_assert(offsetof(MainFrame_Var, min_vert_wall_height) == 460);
static_assert(offsetof(MainFrame_Var, lessOutlineZ) == 464);
static_assert(offsetof(MainFrame_Var, lessOutlineXY) == 468);
static_assert(offsetof(MainFrame_Var, lessGradOutlineXY) == 472);
static_assert(offsetof(MainFrame_Var, MaxLessDensityModel) == 476);
static_assert(offsetof(MainFrame_Var, MaxLessDensitySuprt) == 480);
static_assert(offsetof(MainFrame_Var, densityFactor) == 484);
static_assert(offsetof(MainFrame_Var, doLessAsGrid) == 488);
static_assert(offsetof(MainFrame_Var, doInsertion) == 489);
static_assert(offsetof(MainFrame_Var, doHollowInsertion) == 490);
static_assert(offsetof(MainFrame_Var, upIsertDst) == 491);
static_assert(offsetof(MainFrame_Var, HollowInsertionWidth) == 495);
static_assert(offsetof(MainFrame_Var, dHollowGridStep) == 499);
static_assert(offsetof(MainFrame_Var, dHollowGridWall) == 503);
static_assert(offsetof(MainFrame_Var, dInsertionBottomThickness) == 507);
static_assert(offsetof(MainFrame_Var, dOutlineThickness) == 511);
static_assert(offsetof(MainFrame_Var, dSlopeAngleGrad) == 515);
static_assert(offsetof(MainFrame_Var, bIcludePedestalinIsrtn) == 519);
static_assert(offsetof(MainFrame_Var, dMinRemainSupport) == 520);
static_assert(offsetof(MainFrame_Var, dAirGapSize) == 524);
static_assert(offsetof(MainFrame_Var, iJobType) == 528);
static_assert(offsetof(MainFrame_Var, fScaleFactorCnst) == 529);
static_assert(offsetof(MainFrame_Var, fScaleFactorLnr) == 533);
static_assert(offsetof(MainFrame_Var, bAirSpprtGrid) == 537);
static_assert(offsetof(MainFrame_Var, bLockOrientation) == 538);
static_assert(offsetof(MainFrame_Var, doHollow) == 539);
static_assert(offsetof(MainFrame_Var, bHollowExact) == 540);
static_assert(offsetof(MainFrame_Var, shieldThick) == 541);
static_assert(offsetof(MainFrame_Var, hollowOutlineXY) == 545);
static_assert(offsetof(MainFrame_Var, hollow_grid_type) == 549);
static_assert(offsetof(MainFrame_Var, hollow_Grid_spaceX) == 553);
static_assert(offsetof(MainFrame_Var, hollow_Grid_spaceY) == 557);
static_assert(offsetof(MainFrame_Var, hollow_Grid_spaceZ) == 561);
static_assert(offsetof(MainFrame_Var, hollow_Grid_widthX) == 565);
static_assert(offsetof(MainFrame_Var, hollow_Grid_widthY) == 569);
static_assert(offsetof(MainFrame_Var, hollow_Grid_widthZ) == 573);
static_assert(offsetof(MainFrame_Var, hollow_Grid_TapezZ) == 577);
static_assert(offsetof(MainFrame_Var, hollow_Grid_max_widthX) == 581);
static_assert(offsetof(MainFrame_Var, hollow_Grid_max_widthY) == 585);
static_assert(offsetof(MainFrame_Var, bhollow_AirSpprtGrid) == 589);
static_assert(offsetof(MainFrame_Var, phaseColMaterial) == 590);
static_assert(offsetof(MainFrame_Var, phaseSpaceMaterial) == 592);
static_assert(offsetof(MainFrame_Var, phaseZ) == 594);
static_assert(offsetof(MainFrame_Var, phase_Grid_spaceX) == 602);
static_assert(offsetof(MainFrame_Var, phase_Grid_spaceY) == 610);
static_assert(offsetof(MainFrame_Var, phase_Grid_spaceZ) == 618);
static_assert(offsetof(MainFrame_Var, phase_Grid_widthX) == 626);
static_assert(offsetof(MainFrame_Var, phase_Grid_widthY) == 634);
static_assert(offsetof(MainFrame_Var, phase_Grid_widthZ) == 642);
static_assert(offsetof(MainFrame_Var, phase_offset_x) == 650);
static_assert(offsetof(MainFrame_Var, phase_offset_y) == 658);
static_assert(offsetof(MainFrame_Var, add_phase_offset_x) == 666);
static_assert(offsetof(MainFrame_Var, add_phase_offset_y) == 674);
static_assert(offsetof(MainFrame_Var, add_phase_offset_cycle) == 682);
static_assert(offsetof(MainFrame_Var, add_phase_offset_smooth) == 690);
static_assert(offsetof(MainFrame_Var, iCoating) == 692);
static_assert(offsetof(MainFrame_Var, coatPhaseThick) == 696);
static_assert(offsetof(MainFrame_Var, coatMaterials) == 936);
static_assert(offsetof(MainFrame_Var, coatMaterial) == 1936);
static_assert(offsetof(MainFrame_Var, coatSpaceMaterial) == 1944);
static_assert(offsetof(MainFrame_Var, coat_phaseZ) == 1952);
static_assert(offsetof(MainFrame_Var, coat_phase_Grid_spaceX) == 1960);
static_assert(offsetof(MainFrame_Var, coat_phase_Grid_spaceY) == 1968);
static_assert(offsetof(MainFrame_Var, coat_phase_Grid_widthX) == 1976);
static_assert(offsetof(MainFrame_Var, coat_phase_Grid_widthY) == 1984);
static_assert(offsetof(MainFrame_Var, coat_phase_offset_x) == 1992);
static_assert(offsetof(MainFrame_Var, coat_phase_offset_y) == 2000);
static_assert(offsetof(MainFrame_Var, shell_section_num) == 2008);
static_assert(offsetof(MainFrame_Var, shell_section) == 2012);
static_assert(offsetof(MainFrame_Var, Grid_Resin) == 6052);
static_assert(offsetof(MainFrame_Var, m_fAutoLayoutDist) == 6054);
static_assert(offsetof(MainFrame_Var, m_iEnableModes) == 6058);
static_assert(offsetof(MainFrame_Var, m_iSutableforGrid) == 6059);
static_assert(offsetof(MainFrame_Var, m_buseinZMOnly) == 6060);
static_assert(offsetof(MainFrame_Var, m_sSupportAsMaterial) == 6064);
static_assert(offsetof(MainFrame_Var, m_sOutlineAsMaterial) == 6164);
static_assert(offsetof(MainFrame_Var, m_sFineGridAsMaterial) == 6264);
static_assert(offsetof(MainFrame_Var, m_sModelAsMaterial) == 6364);
static_assert(offsetof(MainFrame_Var, m_iSutableforCarpet) == 6564);
static_assert(offsetof(MainFrame_Var, iCarpet_Resin) == 6565);
static_assert(offsetof(MainFrame_Var, doDoubleDrop) == 6566);
static_assert(offsetof(MainFrame_Var, fMinTrayX_1Lamp) == 6570);
static_assert(offsetof(MainFrame_Var, fMinTrayY_1Lamp) == 6574);
static_assert(offsetof(MainFrame_Var, fMinPartX_1Lamp) == 6578);
static_assert(offsetof(MainFrame_Var, fMinPartY_1Lamp) == 6582);
static_assert(offsetof(MainFrame_Var, iUseLamps) == 6586);
static_assert(offsetof(MainFrame_Var, fMinPartX_NoDelay) == 6590);
static_assert(offsetof(MainFrame_Var, fMinPartY_NoDelay) == 6594);
static_assert(offsetof(MainFrame_Var, fMinPartZ_NoDelay) == 6598);
static_assert(offsetof(MainFrame_Var, AtLeastDelayTimeBetweenLayers) == 6602);
static_assert(offsetof(MainFrame_Var, bUseNewAlgorithms) == 6606);
static_assert(offsetof(MainFrame_Var, iOffsetLutX) == 6607);
static_assert(offsetof(MainFrame_Var, iOffsetLutY) == 7007);
static_assert(offsetof(MainFrame_Var, iBarrierPxsLutX) == 7407);
static_assert(offsetof(MainFrame_Var, iBarrierPxsLutY) == 7807);
static_assert(offsetof(MainFrame_Var, distVacancyFromBorder) == 8207);
static_assert(offsetof(MainFrame_Var, maxVacancySupportDepth) == 8211);
static_assert(offsetof(MainFrame_Var, pVacancyDist) == 8215);
static_assert(offsetof(MainFrame_Var, pVacancySize) == 8615);
static_assert(offsetof(MainFrame_Var, VacancyVertDist) == 9015);
