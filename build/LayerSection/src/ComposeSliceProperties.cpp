/*
 * Builds a complete SliceProperties block from the MainFrame_Var settings record, the per-call
 * arguments and SliceComposeSettings. ComposeSliceProperties zeroes the output, fills the general
 * values, then hands the four composite grids and the coat values to either HollowModeGrids or
 * CoatModeGrids, and finishes with assembly shift, material flags and lookup tables. The order
 * matters: both helpers write into the same half-filled output, and the hollow one reads the layer
 * thickness set earlier and overwrites defaults set just before it. Whatever a branch skips keeps
 * the zero from the initial clear.
 */
#include "ComposeSliceProperties.h"

#include <algorithm>
#include <cstring>

namespace {

// Fields of packed records sit unaligned: arrays are copied as bytes.
template <typename Dst, typename Src> void CopyFloats(Dst* dst, const Src* src, int count) {
    for (int i = 0; i < count; ++i) {
        Src s;
        std::memcpy(&s, reinterpret_cast<const char*>(src) + sizeof(Src) * std::size_t(i),
                    sizeof s);
        const Dst d = Dst(s);
        std::memcpy(reinterpret_cast<char*>(dst) + sizeof(Dst) * std::size_t(i), &d, sizeof d);
    }
}

// Rounds a height to a whole number of layers by adding one half and truncating: 1.0 at a
// thickness of 0.3 gives 3.83, so 3 layers. A zero or negative thickness yields 0 instead of a
// division.
int Layers(double value, double thickness) {
    return thickness > 0 ? int(value / thickness + 0.5) : 0;
}

float Density(float maxLess, float factor) {
    // The negated comparison also catches NaN, which a plain maxLess <= 0 would let through.
    if (!(maxLess > 0))
        return 0;
    const float d = 1.0f - (1.0f - maxLess) * factor;
    return d >= 1.0f ? 0.0f : d;
}

// Here the phase grids go to CompositeA and CompositeB and the coat grids to CompositeC and
// CompositeD, with index i pairing A with C and B with D. SplitPattern and CoatShells are left as
// the caller set them.
void CoatModeGrids(SliceProperties& p, const MainFrame_Var& r) {
    CompositeGrid* phases[2] = {&p.CompositeA, &p.CompositeB};
    CompositeGrid* coats[2] = {&p.CompositeC, &p.CompositeD};
    for (int i = 0; i < 2; ++i) {
        CompositeGrid& g = *phases[i];
        g.Material1 = 0;
        g.Material2 = 0;
        g.SpaceX = r.phase_Grid_spaceX[i];
        g.SpaceY = r.phase_Grid_spaceY[i];
        g.SpaceZ = r.phase_Grid_spaceZ[i];
        g.WidthX = r.phase_Grid_widthX[i];
        g.WidthY = r.phase_Grid_widthY[i];
        g.WidthZ = r.phase_Grid_widthZ[i];
        g.PhaseZ = r.phaseZ[i];
        g.OffsetX = r.phase_offset_x[i];
        g.OffsetY = r.phase_offset_y[i];
        g.AddOffsetX = r.add_phase_offset_x[i];
        g.AddOffsetY = r.add_phase_offset_y[i];
        g.AddOffsetCycle = r.add_phase_offset_cycle[i];
        g.AddOffsetSmooth = r.add_phase_offset_smooth[i];
        CompositeGrid& c = *coats[i];
        c.Material1 = uint8_t(r.coatMaterial[i] & 0xFF);
        c.Material2 = uint8_t(r.coatSpaceMaterial[i] & 0xFF);
        c.SpaceX = r.coat_phase_Grid_spaceX[i];
        c.SpaceY = r.coat_phase_Grid_spaceY[i];
        c.SpaceZ = 0;
        c.WidthX = r.coat_phase_Grid_widthX[i];
        c.WidthY = r.coat_phase_Grid_widthY[i];
        c.WidthZ = 1.0;
        c.PhaseZ = r.coat_phaseZ[i];
        c.OffsetX = r.coat_phase_offset_x[i];
        c.OffsetY = r.coat_phase_offset_y[i];
    }
    // The count comes from the settings record and bounds the loop below, so it is clamped to the
    // capacity of the coat arrays before use.
    const int coats0 = std::clamp(int(r.iCoating), 0, kMaxCoatings);
    p.CoatCount = coats0;
    p.WallCoatCount = std::clamp(int(r.shell_section_num), 0, kMaxCoatings);
    for (int i = 0; i < coats0; ++i) {
        float v[6];
        // Each row holds six floats. The first three are kept for every coat, while the last three
        // are kept for row 0 alone, after the loop.
        std::memcpy(v, &r.coatPhaseThick[i][0], sizeof v);
        p.CoatValue1[i] = v[0];
        p.CoatValue2[i] = v[1];
        p.CoatValue3[i] = v[2];
        // The raw copy below needs both records to have the same layout. This checks the size
        // only, so a reordered field in either struct must be matched by hand in the other.
        static_assert(sizeof(WallCoatRecord) == sizeof(ShellSection));
        std::memcpy(static_cast<void*>(&p.WallCoats[i]), &r.shell_section[i], sizeof(ShellSection));
    }
    // Row 0 is read whatever the coat count is, so these three values are filled even when
    // CoatCount is 0.
    float first[6];
    std::memcpy(first, &r.coatPhaseThick[0][0], sizeof first);
    p.Coat0Value4 = first[3];
    p.Coat0Value5 = first[4];
    p.Coat0Value6 = first[5];
}

// Serves two cases, hollowing and less-as-grid, and less-as-grid wins when both are on. Requires
// p.LayerThickness to be set already, because the taper height is converted to layers with it.
void HollowModeGrids(SliceProperties& p, const MainFrame_Var& r, bool estimateOnly) {
    const bool less = r.doLessAsGrid != 0;
    const float w = less ? r.lessOutlineXY : r.shieldThick;
    const float wz = less ? r.lessOutlineZ : r.shieldThick;
    const float h = less ? 0.0f : r.hollowOutlineXY;
    // Slot 0 carries the wall thickness and slot 1 the outline. The outline is 0 for less-as-grid,
    // which also drops CoatCount from 2 to 1.
    p.CoatValue1[0] = p.CoatValue2[0] = w;
    p.CoatValue3[0] = wz;
    p.CoatValue1[1] = p.CoatValue2[1] = p.CoatValue3[1] = h;
    p.Coat0Value4 = p.Coat0Value5 = w;
    p.Coat0Value6 = wz;
    p.HollowOutlineXY = h;
    p.CoatCount = h > 0 ? 2 : 1;
    p.SplitPattern = less ? 4 : r.hollow_grid_type;
    p.CoatShells = (!estimateOnly && r.bHollowExact) ? 1 : 0;
    CompositeGrid* phases[2] = {&p.CompositeA, &p.CompositeB};
    // The roles shift compared with coat mode: A and B both receive the hollow grid, so the phase
    // grids move to C and D.
    CompositeGrid* coats[2] = {&p.CompositeC, &p.CompositeD};
    for (int i = 0; i < 2; ++i) {
        CompositeGrid& g = *phases[i];
        g.Material1 = 0;
        g.Material2 = less ? 3 : 2;
        g.SpaceX = r.hollow_Grid_spaceX;
        g.SpaceY = r.hollow_Grid_spaceY;
        g.SpaceZ = r.hollow_Grid_spaceZ;
        g.WidthX = r.hollow_Grid_widthX;
        g.WidthY = r.hollow_Grid_widthY;
        g.WidthZ = r.hollow_Grid_widthZ;
        // The two hollow grids differ in this value alone; the remaining fields are the same for A
        // and B.
        g.PhaseZ = i == 0 ? 1000.0f : 0.0f;
        g.AirSupport = less ? 0 : r.bhollow_AirSpprtGrid;
        g.TaperLayers = int16_t(Layers(r.hollow_Grid_TapezZ, p.LayerThickness));
        g.MaxWidthX = r.hollow_Grid_max_widthX;
        g.MaxWidthY = r.hollow_Grid_max_widthY;
        CompositeGrid& c = *coats[i];
        c.Material1 = r.phaseColMaterial[i];
        c.Material2 = r.phaseSpaceMaterial[i];
        c.SpaceX = r.phase_Grid_spaceX[i];
        c.SpaceY = r.phase_Grid_spaceY[i];
        c.SpaceZ = r.phase_Grid_spaceZ[i];
        c.WidthX = r.phase_Grid_widthX[i];
        c.WidthY = r.phase_Grid_widthY[i];
        c.WidthZ = r.phase_Grid_widthZ[i];
        c.PhaseZ = r.phaseZ[i];
        c.OffsetX = r.phase_offset_x[i];
        c.OffsetY = r.phase_offset_y[i];
    }
}

} // namespace

SliceProperties& ComposeSliceProperties(SliceProperties& out, const MainFrame_Var& r,
                                        int estimateOnly, int modelId, bool inAssembly,
                                        float assemblyShiftX, float assemblyShiftY,
                                        float assemblyShiftZ,
                                        const SliceComposeSettings& settings) {
    SliceProperties& p = out;
    // Later code depends on this clear, since estimate runs, parts outside an assembly and unused
    // coat slots leave fields unwritten. The byte-wise fill requires SliceProperties to stay a
    // plain data struct.
    std::memset(static_cast<void*>(&p), 0, sizeof(SliceProperties));
    const bool estimate = estimateOnly != 0;
    // gs and st index the per-style arrays of the record and are clamped to stay inside them.
    // p.Style below keeps the low byte of the unclamped value.
    const int gs = std::clamp(int(r.Grid_style), 0, 2);
    const int st = std::clamp(int(r.Style), 0, 3);
    p.ModelId = modelId;
    p.Style = uint8_t(r.Style & 0xFF);

    // Factors below 1 are raised to 1, which also keeps the divisions below away from zero.
    const int fx = std::max(1, settings.xFactor), fy = std::max(1, settings.yFactor);
    p.PixelSizeX = double(r.ResolutionX) / double(float(fx));
    p.PixelSizeY = double(r.ResolutionY) / double(float(fy));
    p.LayerThickness = r.ResolutionZ;
    const double t = p.LayerThickness;
    p.SubSampleX = fx;
    // halfY doubles the subsampling in Y but leaves PixelSizeY unchanged: yFactor 2 with halfY
    // gives 4 subsamples and a pixel size of half ResolutionY.
    p.SubSampleY = (settings.halfY ? 2 : 1) * fy;
    p.SubSampledOffset = (settings.halfY || fx != 1 || fy != 1) ? 1 : 0;

    const bool fine = r.do_Fine_grid[gs] != 0;
    p.InterfWidthX = r.Interf_widthX[gs];
    p.InterfWidthZUp = r.Interf_widthZUp[gs];
    p.InterfWidthZDown = r.Interf_widthZDown[gs];
    p.FineOutlineXY = fine ? r.Fine_grid_outline[gs] : 0.0f;
    p.FineOutlineZ = fine ? r.Fine_grid_outline_z[gs] : 0.0f;
    p.ThickenModelX = p.ThickenModelY = r.thickening_model[st];
    p.ThickenSupportX = p.ThickenSupportY = estimate ? 0.0f : r.thickening_supp[st];
    p.GridType = r.Grid_type[gs];
    p.GridSpaceX = r.Grid_spaceX[gs];
    p.GridSpaceY = r.Grid_spaceY[gs];
    p.GridSpaceZ = r.Grid_spaceZ[gs];
    p.GridWidthX = r.Grid_widthX[gs];
    p.GridWidthY = r.Grid_widthY[gs];
    p.GridWidthZ = r.Grid_widthZ[gs];
    p.FineGridSpaceX = p.FineGridSpaceY = r.FineGrid_space[gs];
    p.FineGridWidthX = p.FineGridWidthY = fine ? r.FineGrid_width[gs] : 0.0f;
    p.GridCycleLayers = int16_t(Layers(r.gridOffstCycleH[gs], t));
    p.AirSupportGrid = r.bAirSpprtGrid;
    // Snaps the gap to whole layers: 1.0 at a layer thickness of 0.3 becomes 3 layers, or 0.9.
    p.PedestalGap = Layers(r.separatePedestal, t) * t;
    p.PedestalSpaceX = r.PedestalGrid_spaceX;
    p.PedestalSpaceY = r.PedestalGrid_spaceY;
    p.PedestalSpaceZ = r.PedestalGrid_spaceZ;
    p.PedestalWidthX = r.PedestalGrid_widthX;
    p.PedestalWidthY = r.PedestalGrid_widthY;
    p.PedestalWidthZ = r.PedestalGrid_widthZ;
    p.BaseGridSpaceX = r.ReinforcedPedestalGrid_spaceX;
    p.BaseGridSpaceY = r.ReinforcedPedestalGrid_spaceY;
    p.BaseGridSpaceZ = r.ReinforcedPedestalGrid_spaceZ;
    p.BaseGridWidthX = r.ReinforcedPedestalGrid_widthX;
    p.BaseGridWidthY = r.ReinforcedPedestalGrid_widthY;
    p.BaseGridWidthZ = r.ReinforcedPedestalGrid_widthZ;
    p.ShellGridRadius1 = r.DoReinforcedPedestal ? r.ReinforcedPedestalOutlineX : 0.0f;
    p.ShellGridRadius2 = r.DoReinforcedPedestal ? r.ReinforcedPedestalOutlineY : 0.0f;
    p.SliceMode = r.Type_support + 1;
    float edges[5];
    std::memcpy(edges, r.Offset_Edge, sizeof edges);
    // This is the flag in settings, separate from the estimateOnly argument that drives the other
    // estimate cases.
    if (settings.estimateOnly)
        edges[0] = 0;
    p.OffsetEdge0 = edges[0];
    p.OffsetEdge1 = edges[1];
    p.OffsetEdge2 = edges[2];
    p.OffsetEdge3 = edges[3];
    p.OffsetEdge4 = edges[4];
    p.ScaleX = r.Scale_FactorX;
    p.ScaleY = r.Scale_FactorY;
    p.ScaleZ = r.Scale_FactorZ;
    p.MinVertAngle = r.min_vert_angle[st];
    p.MaxVertAngle = st == 2 ? r.max_vert_angle : 0.0f;
    p.MaxThinWallThick = r.max_thin_wall_thick;
    p.MinThinWallHeight = r.min_thin_wall_height;
    p.VertParam1 = r.vert_param1;
    p.VertParam2 = r.vert_param2;
    p.MinVertWallHeight = r.min_vert_wall_height;
    p.VacancyBorderDist = r.distVacancyFromBorder;
    p.VacancyMaxSupportDepth = r.maxVacancySupportDepth;
    if (!estimate) {
        // The byte count is that of the source array, so the destination must be at least as
        // large.
        std::memcpy(p.VacancyDist, r.pVacancyDist, sizeof r.pVacancyDist);
        std::memcpy(p.VacancySize, r.pVacancySize, sizeof r.pVacancySize);
    }
    p.FillFractionModel = Density(r.MaxLessDensityModel, r.densityFactor);
    p.FillFractionSupport = Density(r.MaxLessDensitySuprt, r.densityFactor);
    // Zero means full density, so the outlines are dropped only when model and support are both
    // solid.
    const bool dense = p.FillFractionModel == 0 && p.FillFractionSupport == 0;
    p.LessOutlineZ = dense ? 0.0f : r.lessOutlineZ;
    p.LessOutlineXY = dense ? 0.0f : r.lessOutlineXY;
    p.LessGradOutlineXY = dense ? 0.0f : r.lessGradOutlineXY;
    const bool carpet2 = r.SendCarpet == 2;
    p.CarpetThicken = carpet2 ? r.CarpetThicken : 0.0f;
    p.CarpetProtectorXY = carpet2 ? r.protector_XY : 0.0f;
    // The protector height is rounded to layers and top_protector_Z is added as a layer count:
    // 0.75 at 0.25 per layer plus 2 gives 5.
    p.CarpetLayers =
        int16_t(carpet2 ? int(r.protector_Z / r.ResolutionZ + 0.5f) + r.top_protector_Z : 0);
    p.BaseLayers = int16_t(carpet2 && r.doPedestal && r.PedestThick > 0
                               ? int(r.PedestThick / r.ResolutionZ + 0.5f)
                               : 0);
    // Types 0, 1 and 2 give an X spacing of 0, 0.0425 and 0.085 with no Y spacing; from 3 up both
    // axes use 0.085.
    p.CarpetGridSpaceX = r.Carpet_grid_type < 3 ? float(r.Carpet_grid_type) * 0.0425f : 0.085f;
    p.CarpetGridSpaceY = r.Carpet_grid_type < 3 ? 0.0f : 0.085f;
    p.CarpetGridSpaceZ = 0;
    p.CarpetGridWidthX = p.CarpetGridWidthY = r.Carpet_grid_width;
    p.CarpetGridWidthZ = 1.0f;
    p.Insertion = r.doInsertion;
    p.HollowInsertion = r.doHollowInsertion;
    p.InsertDist = r.upIsertDst;
    p.HollowInsertWidth = r.HollowInsertionWidth;
    p.HollowGridStep = r.dHollowGridStep;
    p.HollowGridWall = r.dHollowGridWall;
    // An active pedestal counts towards the bottom thickness, but at least one layer remains: with
    // 0.25 layers, 2.0 less a 1.5 pedestal leaves 0.5, and less a 1.9 pedestal gives 0.25.
    p.InsertBottomThick =
        (r.doPedestal && r.PedestThick > 0)
            ? std::max(double(r.ResolutionZ), double(r.dInsertionBottomThickness - r.PedestThick))
            : double(r.dInsertionBottomThickness);
    p.OutlineThickness = r.dOutlineThickness;
    p.SlopeAngle = r.dSlopeAngleGrad;
    p.InsertOnPedestal = r.bIcludePedestalinIsrtn;
    int16_t cover[2];
    std::memcpy(cover, r.thick_cover, sizeof cover);
    // The source has entries for styles 0 and 1 only, so the others get no cover layers.
    p.CoverLayers = st <= 1 ? cover[st] : int16_t(0);
    p.SatinVertWallH = st == 1 ? r.satenVertWallH : 0.0f;
    p.CleanParam = r.cleanParam;
    p.MinSupThinWall0 = r.min_sup_thin_wall_size0;
    p.MinSupThinWall200 = r.min_sup_thin_wall_size200;
    p.MinModelThinWall = r.min_model_thin_wall_size;
    p.MinRemainSupport = r.dMinRemainSupport;
    p.AirGapSize = (settings.fillGaps && settings.printerType >= 2) ? r.dAirGapSize : 0.0f;
    p.CarpetTopLayers = carpet2 ? r.top_protector_Z : 0;
    p.ZBufQuickMode = uint8_t(settings.noSupport != 0);

    // Hollow mode when hollowing or less-as-grid is on, else coat mode.
    p.SplitPattern = 4;
    p.CoatShells = 1;
    if (r.doHollow || r.doLessAsGrid)
        HollowModeGrids(p, r, estimate);
    else
        CoatModeGrids(p, r);

    p.BaseShift = inAssembly ? 1 : 0;
    if (inAssembly) {
        p.BaseShiftX = assemblyShiftX;
        p.BaseShiftY = assemblyShiftY;
        p.BaseShiftZ = assemblyShiftZ;
    }
    // Only the first element is tested, so an empty name gives 0.
    p.SupportAsMaterial = r.m_sSupportAsMaterial[0] ? 1 : 0;
    p.OutlineAsMaterial = r.m_sOutlineAsMaterial[0] ? 1 : 0;
    p.FineGridAsMaterial = r.m_sFineGridAsMaterial[0] ? 1 : 0;
    p.Reserved5916 = 0;
    p.DigitalOffset = r.bUseNewAlgorithms;
    if (!estimate) {
        if (r.bUseNewAlgorithms) {
            // In each table row 0 holds the 50 keys and row 1 the 50 matching values. Estimate
            // runs leave the tables zeroed.
            CopyFloats(p.OffsetLutXKeys, &r.iOffsetLutX[0][0], 50);
            CopyFloats(p.OffsetLutXValues, &r.iOffsetLutX[1][0], 50);
            CopyFloats(p.OffsetLutYKeys, &r.iOffsetLutY[0][0], 50);
            CopyFloats(p.OffsetLutYValues, &r.iOffsetLutY[1][0], 50);
            CopyFloats(p.AirGapLutXKeys, &r.iBarrierPxsLutX[0][0], 50);
            CopyFloats(p.AirGapLutXValues, &r.iBarrierPxsLutX[1][0], 50);
            CopyFloats(p.AirGapLutYKeys, &r.iBarrierPxsLutY[0][0], 50);
            CopyFloats(p.AirGapLutYValues, &r.iBarrierPxsLutY[1][0], 50);
        }
        p.VacancyDepth = r.VacancyVertDist;
    }
    return out;
}
