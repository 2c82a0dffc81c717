#pragma once
// The packed 7530-byte record of slicing parameters that the job build engine
// fills for each model and the slicer reads. Its byte offsets are part of the
// interface between the two libraries: every field sits at a fixed offset,
// little-endian, no gaps. Lengths in mm, angles in degrees, t = LayerThickness.
// Thread rule: a plain value; one thread at a time.
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// A composite grid record (compound split, coat or hollow phase grid).
struct CompositeGrid {
    uint8_t Material1; // target of the pixels that stay: 0 model, 4 support, other third
    uint8_t Material2; // target of the moved pixels: 0 model, 4 support, 3 vanish, other third
    double SpaceX;
    double SpaceY;
    double SpaceZ;
    double WidthX;
    double WidthY;
    double WidthZ;
    float PhaseZ;  // band thickness of this record in its pair's cycle
    float OffsetX; // grid phase, used when TaperLayers is 0
    float OffsetY;
    float AddOffsetX; // phase added per step of the additional-offset cycle
    float AddOffsetY;
    int32_t AddOffsetCycle; // steps of that cycle, 0 = off
    uint8_t AddOffsetSmooth;
    uint8_t AirSupport;  // moved pixels are dropped
    int16_t TaperLayers; // reserved in CompositeC and CompositeD
    double MaxWidthX;    // reserved in CompositeC and CompositeD
    double MaxWidthY;    // reserved in CompositeC and CompositeD
};

// One sortable entry of a wall-coat record; only the key has a meaning here.
struct WallCoatEntry {
    float Key;
    uint8_t Data[32];
};

// A wall-coat (shell section) record.
struct WallCoatRecord {
    int32_t Value;
    int32_t EntryCount;
    WallCoatEntry Entries[11];
};

class SOLIDSLICER_API SliceProperties {
public:
    static constexpr int kLutSize = 50;
    static constexpr int kMaxCoats = 10;

    SliceProperties();
    SliceProperties(const SliceProperties& other);
    // Copies field by field; the reserved bytes (5916, and 76..93 of CompositeC
    // and CompositeD) keep the destination's values. Only the first CoatCount
    // coats and wall-coat records are copied.
    SliceProperties& operator=(const SliceProperties& other);

    // Leading entries (at most 50) whose key or value is above 0. The tables
    // sit unaligned inside the packed record, so they are passed as bytes.
    static int LutCount(const void* keys, const void* values);
    bool AirGapInForce() const;
    int VacancyDistCount() const;
    bool HasShellGrid() const;
    // CoatCount bounded to the ten coats the record holds.
    int ClampedCoatCount() const;

    double OriginX;
    double OriginY;
    double BottomZ;
    double PixelSizeX;
    double PixelSizeY;
    double LayerThickness;
    int32_t SubSampleX;
    int32_t SubSampleY;
    int32_t Width;
    int32_t Height;
    float InterfWidthX;
    float InterfWidthZUp;
    float InterfWidthZDown;
    float FineOutlineXY;
    float FineOutlineZ;
    float ThickenModelX;
    float ThickenModelY;
    float ThickenSupportX;
    float ThickenSupportY;
    int32_t GridType;
    double GridSpaceX;
    double GridSpaceY;
    double GridSpaceZ;
    double GridWidthX;
    double GridWidthY;
    double GridWidthZ;
    float FineGridSpaceX;
    float FineGridSpaceY;
    float FineGridWidthX;
    float FineGridWidthY;
    int16_t GridCycleLayers;
    uint8_t AirSupportGrid;
    double PedestalGap;
    double PedestalSpaceX;
    double PedestalSpaceY;
    double PedestalSpaceZ;
    double PedestalWidthX;
    double PedestalWidthY;
    double PedestalWidthZ;
    double BaseGridSpaceX;
    double BaseGridSpaceY;
    double BaseGridSpaceZ;
    double BaseGridWidthX;
    double BaseGridWidthY;
    double BaseGridWidthZ;
    double ShellGridRadius1;
    double ShellGridRadius2;
    int32_t SliceMode;
    float OffsetEdge0;
    float OffsetEdge1;
    float OffsetEdge2;
    float OffsetEdge3;
    float OffsetEdge4;
    double ScaleX;
    double ScaleY;
    double ScaleZ;
    double MinVertAngle;
    double MaxVertAngle;
    float MaxThinWallThick;
    float MinThinWallHeight;
    float VertParam1;
    float VertParam2;
    float MinVertWallHeight;
    float VacancyBorderDist;
    float VacancyMaxSupportDepth;
    double VacancyDist[kLutSize];
    double VacancySize[kLutSize];
    float LessOutlineZ;
    float LessOutlineXY;
    float LessGradOutlineXY;
    float FillFractionModel;
    float FillFractionSupport;
    float CarpetThicken;
    float CarpetProtectorXY;
    int16_t CarpetLayers;
    int16_t BaseLayers;
    float CarpetGridSpaceX;
    float CarpetGridSpaceY;
    float CarpetGridSpaceZ;
    float CarpetGridWidthX;
    float CarpetGridWidthY;
    float CarpetGridWidthZ;
    uint8_t Insertion;
    uint8_t HollowInsertion;
    float InsertDist;
    float HollowInsertWidth;
    double HollowGridStep;
    double HollowGridWall;
    double InsertBottomThick;
    double OutlineThickness;
    double SlopeAngle;
    uint8_t InsertOnPedestal;
    uint8_t SubSampledOffset;
    int16_t CoverLayers;
    uint8_t Style;
    float SatinVertWallH;
    float CleanParam;
    float MinSupThinWall0;
    float MinSupThinWall200;
    float MinModelThinWall;
    double MinRemainSupport;
    double AirGapSize;
    int32_t CarpetTopLayers;
    uint8_t ZBufQuickMode;
    CompositeGrid CompositeA;
    CompositeGrid CompositeB;
    int32_t CoatCount;
    float CoatValue1[kMaxCoats];
    float CoatValue2[kMaxCoats];
    float CoatValue3[kMaxCoats];
    float Coat0Value4;
    float Coat0Value5;
    float Coat0Value6;
    int32_t WallCoatCount;
    WallCoatRecord WallCoats[kMaxCoats];
    float HollowOutlineXY;
    int32_t SplitPattern;
    uint8_t BaseShift;
    uint8_t CoatShells;
    CompositeGrid CompositeC;
    CompositeGrid CompositeD;
    float BaseShiftX;
    float BaseShiftY;
    float BaseShiftZ;
    uint8_t SupportAsMaterial;
    uint8_t OutlineAsMaterial;
    uint8_t FineGridAsMaterial;
    uint8_t Reserved5916;
    uint8_t DigitalOffset;
    float OffsetLutXKeys[kLutSize];
    float OffsetLutXValues[kLutSize];
    float OffsetLutYKeys[kLutSize];
    float OffsetLutYValues[kLutSize];
    float AirGapLutXKeys[kLutSize];
    float AirGapLutXValues[kLutSize];
    float AirGapLutYKeys[kLutSize];
    float AirGapLutYValues[kLutSize];
    double VacancyDepth;
    int32_t ModelId;
};

#pragma pack(pop)

static_assert(sizeof(CompositeGrid) == 94);
static_assert(offsetof(CompositeGrid, PhaseZ) == 50);
static_assert(offsetof(CompositeGrid, AddOffsetCycle) == 70);
static_assert(offsetof(CompositeGrid, TaperLayers) == 76);
static_assert(offsetof(CompositeGrid, MaxWidthY) == 86);
static_assert(sizeof(WallCoatEntry) == 36);
static_assert(sizeof(WallCoatRecord) == 404);

static_assert(sizeof(SliceProperties) == 7530);
static_assert(offsetof(SliceProperties, PixelSizeX) == 24);
static_assert(offsetof(SliceProperties, SubSampleX) == 48);
static_assert(offsetof(SliceProperties, Width) == 56);
static_assert(offsetof(SliceProperties, InterfWidthX) == 64);
static_assert(offsetof(SliceProperties, FineOutlineXY) == 76);
static_assert(offsetof(SliceProperties, ThickenModelX) == 84);
static_assert(offsetof(SliceProperties, GridType) == 100);
static_assert(offsetof(SliceProperties, GridSpaceX) == 104);
static_assert(offsetof(SliceProperties, FineGridSpaceX) == 152);
static_assert(offsetof(SliceProperties, GridCycleLayers) == 168);
static_assert(offsetof(SliceProperties, AirSupportGrid) == 170);
static_assert(offsetof(SliceProperties, PedestalGap) == 171);
static_assert(offsetof(SliceProperties, PedestalSpaceX) == 179);
static_assert(offsetof(SliceProperties, BaseGridSpaceX) == 227);
static_assert(offsetof(SliceProperties, BaseGridWidthZ) == 267);
static_assert(offsetof(SliceProperties, ShellGridRadius1) == 275);
static_assert(offsetof(SliceProperties, SliceMode) == 291);
static_assert(offsetof(SliceProperties, OffsetEdge0) == 295);
static_assert(offsetof(SliceProperties, ScaleX) == 315);
static_assert(offsetof(SliceProperties, MinVertAngle) == 339);
static_assert(offsetof(SliceProperties, MaxThinWallThick) == 355);
static_assert(offsetof(SliceProperties, MinVertWallHeight) == 371);
static_assert(offsetof(SliceProperties, VacancyBorderDist) == 375);
static_assert(offsetof(SliceProperties, VacancyDist) == 383);
static_assert(offsetof(SliceProperties, VacancySize) == 783);
static_assert(offsetof(SliceProperties, LessOutlineZ) == 1183);
static_assert(offsetof(SliceProperties, FillFractionModel) == 1195);
static_assert(offsetof(SliceProperties, CarpetThicken) == 1203);
static_assert(offsetof(SliceProperties, CarpetLayers) == 1211);
static_assert(offsetof(SliceProperties, BaseLayers) == 1213);
static_assert(offsetof(SliceProperties, CarpetGridSpaceX) == 1215);
static_assert(offsetof(SliceProperties, CarpetGridWidthZ) == 1235);
static_assert(offsetof(SliceProperties, Insertion) == 1239);
static_assert(offsetof(SliceProperties, InsertDist) == 1241);
static_assert(offsetof(SliceProperties, HollowGridStep) == 1249);
static_assert(offsetof(SliceProperties, SlopeAngle) == 1281);
static_assert(offsetof(SliceProperties, InsertOnPedestal) == 1289);
static_assert(offsetof(SliceProperties, SubSampledOffset) == 1290);
static_assert(offsetof(SliceProperties, CoverLayers) == 1291);
static_assert(offsetof(SliceProperties, Style) == 1293);
static_assert(offsetof(SliceProperties, SatinVertWallH) == 1294);
static_assert(offsetof(SliceProperties, MinModelThinWall) == 1310);
static_assert(offsetof(SliceProperties, MinRemainSupport) == 1314);
static_assert(offsetof(SliceProperties, AirGapSize) == 1322);
static_assert(offsetof(SliceProperties, CarpetTopLayers) == 1330);
static_assert(offsetof(SliceProperties, ZBufQuickMode) == 1334);
static_assert(offsetof(SliceProperties, CompositeA) == 1335);
static_assert(offsetof(SliceProperties, CompositeB) == 1429);
static_assert(offsetof(SliceProperties, CompositeB) + offsetof(CompositeGrid, PhaseZ) == 1479);
static_assert(offsetof(SliceProperties, CoatCount) == 1523);
static_assert(offsetof(SliceProperties, CoatValue1) == 1527);
static_assert(offsetof(SliceProperties, CoatValue2) == 1567);
static_assert(offsetof(SliceProperties, CoatValue3) == 1607);
static_assert(offsetof(SliceProperties, Coat0Value4) == 1647);
static_assert(offsetof(SliceProperties, Coat0Value6) == 1655);
static_assert(offsetof(SliceProperties, WallCoatCount) == 1659);
static_assert(offsetof(SliceProperties, WallCoats) == 1663);
static_assert(offsetof(SliceProperties, HollowOutlineXY) == 5703);
static_assert(offsetof(SliceProperties, SplitPattern) == 5707);
static_assert(offsetof(SliceProperties, BaseShift) == 5711);
static_assert(offsetof(SliceProperties, CoatShells) == 5712);
static_assert(offsetof(SliceProperties, CompositeC) == 5713);
static_assert(offsetof(SliceProperties, CompositeD) == 5807);
static_assert(offsetof(SliceProperties, BaseShiftX) == 5901);
static_assert(offsetof(SliceProperties, SupportAsMaterial) == 5913);
static_assert(offsetof(SliceProperties, Reserved5916) == 5916);
static_assert(offsetof(SliceProperties, DigitalOffset) == 5917);
static_assert(offsetof(SliceProperties, OffsetLutXKeys) == 5918);
static_assert(offsetof(SliceProperties, OffsetLutXValues) == 6118);
static_assert(offsetof(SliceProperties, OffsetLutYKeys) == 6318);
static_assert(offsetof(SliceProperties, OffsetLutYValues) == 6518);
static_assert(offsetof(SliceProperties, AirGapLutXKeys) == 6718);
static_assert(offsetof(SliceProperties, AirGapLutXValues) == 6918);
static_assert(offsetof(SliceProperties, AirGapLutYKeys) == 7118);
static_assert(offsetof(SliceProperties, AirGapLutYValues) == 7318);
static_assert(offsetof(SliceProperties, VacancyDepth) == 7518);
static_assert(offsetof(SliceProperties, ModelId) == 7526);
