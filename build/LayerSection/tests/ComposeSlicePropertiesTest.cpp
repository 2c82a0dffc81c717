// The slicing record composed from a process record: the rules of each field
// against hand-worked values, and the byte offsets both libraries rely on.
#include "ComposeSliceProperties.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>

namespace compose_slice_properties_test {

namespace {

// The starting record for the tests here. ResolutionZ = 0.03 is the layer height behind the
// expected layer counts, for example 0.3 / 0.03 = 10. X and Y differ, so a mix-up of the two axes
// shows.
MainFrame_Var Base() {
    MainFrame_Var r;
    r.ResolutionX = 0.0423f;
    r.ResolutionY = 0.0846f;
    r.ResolutionZ = 0.03f;
    r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
    return r;
}

// Runs the composer with fixed arguments: model id 7 and the shifts 1.5, 2.5 and 3.5, which the
// assembly test looks for in the result. The defaults describe a build record outside an assembly
// with plain settings.
SliceProperties Compose(const MainFrame_Var& r, int estimateOnly = 0, SliceComposeSettings s = {},
                        bool inAssembly = false) {
    SliceProperties p;
    ComposeSliceProperties(p, r, estimateOnly, 7, inAssembly, 1.5f, 2.5f, 3.5f, s);
    return p;
}

// One case of the table: set changes a fresh Base record and check inspects what was composed from
// it. estimateOnly comes last with a default, so only rows about estimates need to name it.
struct Row {
    const char* name;
    std::function<void(MainFrame_Var&)> set;
    std::function<void(const SliceProperties&)> check;
    int estimateOnly = 0;
};

TEST(ComposeSliceProperties, FieldRules) {
    // The unary plus in the checks passes a copy of the field. The offsets tested at the end show
    // fields at odd addresses, and the EXPECT macros take their arguments by reference, which must
    // not bind to a misaligned or packed member. It also turns char-sized fields into int, so a
    // failure prints a number.
    const Row rows[] = {
        {"estimate records drop support thickening, tables and vacancy",
         [](MainFrame_Var& r) {
             // These inputs are nonzero on purpose: the zeros expected below can then only come
             // from the estimate flag, as the next row gets values through with the same support,
             // table and vacancy inputs.
             r.thickening_supp[0] = 0.2f;
             r.bUseNewAlgorithms = 1;
             r.iOffsetLutX[0][0] = 5;
             r.pVacancyDist[0] = 1;
             r.VacancyVertDist = 0.5;
             r.doHollow = 1;
             r.bHollowExact = 1;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.ThickenSupportX, 0.0f);
             EXPECT_EQ(+p.OffsetLutXKeys[0], 0.0f);
             EXPECT_EQ(+p.VacancyDist[0], 0.0);
             EXPECT_EQ(+p.VacancyDepth, 0.0);
             EXPECT_EQ(+p.CoatShells, 0);
         },
         1},
        {"a build record keeps them",
         [](MainFrame_Var& r) {
             // The single entry 0 fills both ThickenSupportX and ThickenSupportY.
             r.thickening_supp[0] = 0.2f;
             r.bUseNewAlgorithms = 1;
             // The first index of iOffsetLutX separates keys from values: [0][i] becomes
             // OffsetLutXKeys[i] and [1][i] becomes OffsetLutXValues[i].
             r.iOffsetLutX[0][0] = 5;
             r.iOffsetLutX[1][0] = 6;
             r.pVacancyDist[0] = 1;
             r.VacancyVertDist = 0.5;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.ThickenSupportX, 0.2f);
             EXPECT_EQ(+p.ThickenSupportY, 0.2f);
             EXPECT_EQ(+p.OffsetLutXKeys[0], 5.0f);
             EXPECT_EQ(+p.OffsetLutXValues[0], 6.0f);
             EXPECT_EQ(+p.VacancyDist[0], 1.0);
             EXPECT_EQ(+p.VacancyDepth, 0.5);
             EXPECT_EQ(+p.DigitalOffset, 1);
         }},
        {"no carpet with protector: carpet fields stay 0",
         [](MainFrame_Var& r) {
             // SendCarpet = 1 is not the carpet with protector, which is 2 in the next row. The
             // pedestal is switched on with a thickness of 0.6, yet BaseLayers must stay 0 as
             // well.
             r.SendCarpet = 1;
             r.CarpetThicken = 1;
             r.protector_XY = 2;
             r.protector_Z = 0.3f;
             r.top_protector_Z = 2;
             r.doPedestal = 1;
             r.PedestThick = 0.6f;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.CarpetThicken, 0.0f);
             EXPECT_EQ(+p.CarpetProtectorXY, 0.0f);
             EXPECT_EQ(+p.CarpetLayers, 0);
             EXPECT_EQ(+p.BaseLayers, 0);
             EXPECT_EQ(+p.CarpetTopLayers, 0);
         }},
        {"carpet with protector but no pedestal counts the top protector",
         [](MainFrame_Var& r) {
             // The protector gives 0.3 / 0.03 = 10 layers and top_protector_Z is already a layer
             // count, so CarpetLayers is 10 + 2 = 12. PedestThick alone has no effect: doPedestal
             // is not set, so BaseLayers stays 0 and not 0.6 / 0.03 = 20.
             r.SendCarpet = 2;
             r.protector_Z = 0.3f;
             r.top_protector_Z = 2;
             r.PedestThick = 0.6f;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.CarpetLayers, 10 + 2);
             EXPECT_EQ(+p.BaseLayers, 0);
             EXPECT_EQ(+p.CarpetTopLayers, 2);
         }},
        {"carpet grid type 2", [](MainFrame_Var& r) { r.Carpet_grid_type = 2; },
         [](const SliceProperties& p) {
             // Type 2 sets a grid spacing in X only; type 3 in the next row sets the same spacing
             // in both directions.
             EXPECT_FLOAT_EQ(+p.CarpetGridSpaceX, 0.085f);
             EXPECT_EQ(+p.CarpetGridSpaceY, 0.0f);
             EXPECT_EQ(+p.CarpetGridWidthZ, 1.0f);
         }},
        {"carpet grid type 3", [](MainFrame_Var& r) { r.Carpet_grid_type = 3; },
         [](const SliceProperties& p) {
             EXPECT_FLOAT_EQ(+p.CarpetGridSpaceX, 0.085f);
             EXPECT_FLOAT_EQ(+p.CarpetGridSpaceY, 0.085f);
         }},
        {"density 0.4 with factor 1",
         [](MainFrame_Var& r) {
             r.MaxLessDensityModel = 0.4f;
             r.densityFactor = 1;
             r.lessOutlineZ = 0.1f;
         },
         [](const SliceProperties& p) {
             EXPECT_FLOAT_EQ(+p.FillFractionModel, 0.4f);
             EXPECT_FLOAT_EQ(+p.LessOutlineZ, 0.1f);
         }},
        {"density factor 0 gives 1, stored as 0, and clears the less outlines",
         [](MainFrame_Var& r) {
             // Same density as the row above, so only the factor makes the difference. A reader of
             // the record must take a FillFractionModel of 0 as full density, not as empty.
             r.MaxLessDensityModel = 0.4f;
             r.densityFactor = 0;
             r.lessOutlineZ = 0.1f;
             r.lessOutlineXY = 0.2f;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.FillFractionModel, 0.0f);
             EXPECT_EQ(+p.LessOutlineZ, 0.0f);
             EXPECT_EQ(+p.LessOutlineXY, 0.0f);
         }},
        {"style 2: gloss angle, no cover, no satin wall",
         [](MainFrame_Var& r) {
             // Inputs for gloss angle, cover and satin wall are all given, so the result shows
             // which of them the style lets through. Style 1 in the next row passes the other two.
             r.Style = 2;
             r.max_vert_angle = 80;
             r.thick_cover[0] = 3;
             r.satenVertWallH = 1;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.MaxVertAngle, 80.0);
             EXPECT_EQ(+p.CoverLayers, 0);
             EXPECT_EQ(+p.SatinVertWallH, 0.0f);
             EXPECT_EQ(+p.Style, 2);
         }},
        {"style 1: satin wall and cover, no gloss angle",
         [](MainFrame_Var& r) {
             r.Style = 1;
             r.max_vert_angle = 80;
             r.thick_cover[1] = 3;
             r.satenVertWallH = 1;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.MaxVertAngle, 0.0);
             EXPECT_EQ(+p.CoverLayers, 3);
             EXPECT_EQ(+p.SatinVertWallH, 1.0f);
         }},
        {"hollow and less-as-grid together act as less-as-grid",
         [](MainFrame_Var& r) {
             // Both switches are on, and the hollow inputs carry values unlike the less outlines
             // (9 and 3 against 0.4 and 0.2), so a value taken from the wrong source shows up. The
             // less outlines land in the first coat, XY in CoatValue1 and Z in CoatValue3, and
             // HollowOutlineXY is cleared.
             r.doHollow = 1;
             r.doLessAsGrid = 1;
             r.lessOutlineXY = 0.4f;
             r.lessOutlineZ = 0.2f;
             r.MaxLessDensityModel = 0.5f;
             r.densityFactor = 1;
             r.shieldThick = 9;
             r.hollowOutlineXY = 3;
             r.hollow_grid_type = 2;
         },
         [](const SliceProperties& p) {
             EXPECT_FLOAT_EQ(+p.CoatValue1[0], 0.4f);
             EXPECT_FLOAT_EQ(+p.CoatValue3[0], 0.2f);
             EXPECT_EQ(+p.HollowOutlineXY, 0.0f);
             EXPECT_EQ(+p.CoatCount, 1);
             EXPECT_EQ(+p.SplitPattern, 4);
             EXPECT_EQ(+p.CompositeA.Material2, 3);
             EXPECT_EQ(+p.CompositeA.PhaseZ, 1000.0f);
         }},
        {"coat mode copies coats and their sections",
         [](MainFrame_Var& r) {
             // iCoating is the number of coats here and shell_section_num the number of wall
             // sections; they are copied to separate counts.
             r.iCoating = 2;
             r.shell_section_num = 2;
             // The first index is the coat and the second the value: [0][0] goes to CoatValue1[0],
             // [1][2] to CoatValue3[1], and [0][3] to Coat0Value4, which has its own field.
             r.coatPhaseThick[0][0] = 0.1f;
             r.coatPhaseThick[0][3] = 0.4f;
             r.coatPhaseThick[1][2] = 0.3f;
             r.shell_section[1].range_num = 5;
             // 0x102 holds 2 in its low byte and 1 in the byte above; Material1 must receive only
             // the low byte, 2.
             r.coatMaterial[0] = 0x102;
         },
         [](const SliceProperties& p) {
             EXPECT_EQ(+p.CoatCount, 2);
             EXPECT_EQ(+p.WallCoatCount, 2);
             EXPECT_FLOAT_EQ(+p.CoatValue1[0], 0.1f);
             EXPECT_FLOAT_EQ(+p.CoatValue3[1], 0.3f);
             EXPECT_FLOAT_EQ(+p.Coat0Value4, 0.4f);
             EXPECT_EQ(+p.WallCoats[1].EntryCount, 5);
             EXPECT_EQ(+p.CompositeC.Material1, 2);
             EXPECT_EQ(+p.CompositeC.WidthZ, 1.0);
             EXPECT_EQ(+p.SplitPattern, 4);
             EXPECT_EQ(+p.CoatShells, 1);
         }},
        {"more than ten coats are cut to ten", [](MainFrame_Var& r) { r.iCoating = 14; },
         [](const SliceProperties& p) { EXPECT_EQ(+p.CoatCount, 10); }},
        {"pedestal gap rounded to whole layers; support type plus one",
         [](MainFrame_Var& r) {
             // Counts go to the nearest whole layer, not down: 0.1 / 0.03 = 3.33 gives 3 layers,
             // stored as a height of 0.09, while the cycle height 0.32 / 0.03 = 10.67 gives 11,
             // stored as a count.
             r.separatePedestal = 0.1f;
             r.Type_support = 2;
             r.gridOffstCycleH[0] = 0.32f;
         },
         [](const SliceProperties& p) {
             EXPECT_NEAR(+p.PedestalGap, 3 * 0.03, 1e-6);
             EXPECT_EQ(+p.SliceMode, 3);
             EXPECT_EQ(+p.GridCycleLayers, 11);
         }},
    };
    for (const Row& row : rows) {
        // Every row starts from its own Base record, so the order of rows does not matter and an
        // unset field has its starting value.
        MainFrame_Var r = Base();
        row.set(r);
        SCOPED_TRACE(row.name);
        row.check(Compose(r, row.estimateOnly));
    }
}

TEST(ComposeSliceProperties, ResolutionFactorsAndHalfY) {
    const MainFrame_Var r = Base();
    SliceProperties p = Compose(r);
    EXPECT_EQ(+p.SubSampledOffset, 0);
    EXPECT_DOUBLE_EQ(+p.PixelSizeX, double(r.ResolutionX));
    EXPECT_DOUBLE_EQ(+p.PixelSizeY, double(r.ResolutionY));
    // halfY marks two subsamples in Y but leaves PixelSizeY at the full resolution, unlike xFactor
    // below, which also divides the pixel size: 0.0423 / 2 = 0.02115.
    SliceComposeSettings half;
    half.halfY = true;
    p = Compose(r, 0, half);
    EXPECT_EQ(+p.SubSampleY, 2);
    EXPECT_DOUBLE_EQ(+p.PixelSizeY, double(r.ResolutionY));
    EXPECT_EQ(+p.SubSampledOffset, 1);
    SliceComposeSettings two;
    two.xFactor = 2;
    p = Compose(r, 0, two);
    EXPECT_DOUBLE_EQ(+p.PixelSizeX, double(r.ResolutionX) / 2);
    EXPECT_EQ(+p.SubSampleX, 2);
}

TEST(ComposeSliceProperties, AssemblyShiftsOnlyInsideAnAssembly) {
    const MainFrame_Var r = Base();
    // The same nonzero shifts are passed in both calls, so the zeros here come from the inAssembly
    // flag alone.
    SliceProperties p = Compose(r, 0, {}, false);
    EXPECT_EQ(+p.BaseShift, 0);
    EXPECT_EQ(+p.BaseShiftX, 0.0f);
    p = Compose(r, 0, {}, true);
    EXPECT_EQ(+p.BaseShift, 1);
    EXPECT_EQ(+p.BaseShiftX, 1.5f);
    EXPECT_EQ(+p.BaseShiftZ, 3.5f);
    // The id is passed through as given and does not depend on the shifts.
    EXPECT_EQ(+p.ModelId, 7);
}

// The slicer reads this record by byte position, so adding, removing or resizing a field moves
// everything behind it. The size alone is not enough: two swapped fields of equal size keep 7530
// bytes but change their offsets.
TEST(ComposeSliceProperties, FieldsSitAtTheOffsetsTheSlicerReads) {
    EXPECT_EQ(sizeof(SliceProperties), 7530u);
    EXPECT_EQ(offsetof(SliceProperties, SubSampleY), 52u);         // yFactor
    EXPECT_EQ(offsetof(SliceProperties, ShellGridRadius2), 283u);  // reinforced outline Y
    EXPECT_EQ(offsetof(SliceProperties, SubSampledOffset), 1290u); // resolution scaled
    EXPECT_EQ(offsetof(SliceProperties, ZBufQuickMode), 1334u);    // no support
    EXPECT_EQ(offsetof(SliceProperties, CompositeA), 1335u);       // phase grids
    EXPECT_EQ(offsetof(SliceProperties, CoatCount), 1523u);
    // CoatCount and the other coat fields take up the 136 bytes from 1523 to here, so changing the
    // limit of ten coats would be likely to move this and the offsets after it.
    EXPECT_EQ(offsetof(SliceProperties, WallCoatCount), 1659u);
    EXPECT_EQ(offsetof(SliceProperties, HollowOutlineXY), 5703u);
    EXPECT_EQ(offsetof(SliceProperties, BaseShift), 5711u);     // in assembly
    EXPECT_EQ(offsetof(SliceProperties, CompositeC), 5713u);    // coat grids
    EXPECT_EQ(offsetof(SliceProperties, DigitalOffset), 5917u); // new algorithms
    EXPECT_EQ(offsetof(SliceProperties, AirGapLutXKeys), 6718u);
    EXPECT_EQ(offsetof(SliceProperties, VacancyDepth), 7518u);
    // The last four bytes: 7526 + 4 = 7530, the full size, so there is no padding at the end.
    EXPECT_EQ(offsetof(SliceProperties, ModelId), 7526u);
}

} // namespace

} // namespace compose_slice_properties_test
