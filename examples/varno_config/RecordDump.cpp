/*
 * Turns three settings records into plain text, one "name=value" line per scalar or array element.
 * Each of the three Dump functions walks one record in a fixed, hand-written order and hands the
 * fields to small typed helpers, which format the value and pass it on to Line, the one place that
 * writes to the output. The functions append to the caller's string and keep no state of their
 * own, so calls can be chained on the same string in any order. Record prefixes in the names keep
 * the results apart. Numbers are printed with enough digits to be read back exactly, which makes
 * two dumps comparable as text.
 */
#include "RecordDump.h"

#include <cstdio>
#include <cstring>

namespace {

// Nothing is escaped or quoted, and the value goes in exactly as given. The names built below
// contain no '=', so a reader can split a line at its first '=' even when the value holds another
// one. An empty value still gives a line, such as "name=", so a blank field stays visible instead
// of vanishing from the dump.
void Line(std::string& out, const std::string& name, const std::string& value) {
    out += name;
    out += '=';
    out += value;
    out += '\n';
}
// The program never sets a locale, so these print in the C locale.
void Float(std::string& out, const std::string& name, float v) {
    char text[64];
    // Nine significant digits are enough to tell any two 32-bit floats apart, so reading the text
    // back as float gives the same value. The cost is visible rounding noise: 0.1f prints as
    // 0.100000001. %g drops trailing zeros, so 300 prints as "300", and it turns to exponents for
    // large values, so 1e9 prints as "1e+09". The longest result is about 15 characters, well
    // inside the buffer.
    std::snprintf(text, sizeof(text), "%.9g", double(v));
    Line(out, name, text);
}
// Same path as Float but with 17 significant digits, the number a 64-bit double needs to survive a
// round trip; 0.1 comes out as 0.10000000000000001. Use it for double fields: sending one through
// Float would compile, but the value would be narrowed to float before it is formatted.
void Double(std::string& out, const std::string& name, double v) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", v);
    Line(out, name, text);
}
// The wide parameter lets int, bool and smaller integer types share one helper; a bool shows as 0
// or 1. A floating-point argument would also convert silently and lose its fraction, so the helper
// has to be picked by the type of the field.
void Int(std::string& out, const std::string& name, long long v) {
    Line(out, name, std::to_string(v));
}
// Reads a fixed-size character array that may or may not have a terminator. The text stops at the
// first zero byte or after size bytes, whichever comes first. With a size of 4, the bytes 'a',
// 'b', 0, 'x' give "ab", while 'a', 'b', 'c', 'd' give "abcd" without reading a fifth byte.
// Whatever follows the terminator is left out of the dump.
void Text(std::string& out, const std::string& name, const char* field, std::size_t size) {
    Line(out, name, std::string(field, strnlen(field, size)));
}

} // namespace

// Appends to out without clearing it, so earlier content stays in front. Each field is listed by
// hand: a field added to the record shows up only once a line is added here, and the key text and
// the member on that line must be kept in step, because the compiler can't compare them. If memory
// runs out during an append, the exception leaves out holding the lines written so far.
void DumpMachineVar(std::string& out, const Machine_Var& m) {
    Float(out, "Machine_Var.CONDENCE_PARAM", m.CONDENCE_PARAM);
    Float(out, "Machine_Var.MODEL_EVAP_FACTOR", m.MODEL_EVAP_FACTOR);
    Float(out, "Machine_Var.SUPPORT_EVAP_FACTOR", m.SUPPORT_EVAP_FACTOR);
    Float(out, "Machine_Var.MYSTERY_FACTOR", m.MYSTERY_FACTOR);
    Int(out, "Machine_Var.NUMBER_OF_NOZZLES", m.NUMBER_OF_NOZZLES);
    Float(out, "Machine_Var.HEAD_DPI", m.HEAD_DPI);
    Int(out, "Machine_Var.HEAD_PPN", m.HEAD_PPN);
    Float(out, "Machine_Var.MIN_MOTION_X", m.MIN_MOTION_X);
    Float(out, "Machine_Var.TIME_NEXT_PASS_X", m.TIME_NEXT_PASS_X);
    Float(out, "Machine_Var.TIME_NEXT_PASS_X2", m.TIME_NEXT_PASS_X2);
    Float(out, "Machine_Var.MAX_MOTION_X", m.MAX_MOTION_X);
    // Array elements get their own lines with the index in brackets, here "Machine_Var.SPEED_X[0]"
    // and "Machine_Var.SPEED_X[1]". The bound is a literal, as in the other loops below, so it has
    // to change together with the size of the array. The std::string around the first literal is
    // needed because two string literals can't be joined with +.
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("Machine_Var.SPEED_X") + "[" + std::to_string(i) + "]",
              m.SPEED_X[i]);
    Float(out, "Machine_Var.TIME_FIRST_PASS_X", m.TIME_FIRST_PASS_X);
    Float(out, "Machine_Var.TIME_SKIPPED_PASS_Y", m.TIME_SKIPPED_PASS_Y);
    for (int i = 0; i < 7; ++i)
        Float(out, std::string("Machine_Var.T") + "[" + std::to_string(i) + "]", m.T[i]);
    Float(out, "Machine_Var.longPurgeDuration", m.longPurgeDuration);
    Float(out, "Machine_Var.shortPurgeDuration", m.shortPurgeDuration);
    Float(out, "Machine_Var.extraPurgeDuration", m.extraPurgeDuration);
    Float(out, "Machine_Var.wipeDuration", m.wipeDuration);
    Float(out, "Machine_Var.fireAllDuration", m.fireAllDuration);
    Float(out, "Machine_Var.longPurgeConsumption", m.longPurgeConsumption);
    Float(out, "Machine_Var.shortPurgeConsumption", m.shortPurgeConsumption);
    Float(out, "Machine_Var.extraPurgeConsumption", m.extraPurgeConsumption);
    Float(out, "Machine_Var.fireAllConsumption", m.fireAllConsumption);
    // These three go through Double and so carry up to 17 digits, unlike the surrounding values,
    // which carry up to nine. Moving them to Float would shorten the text and could hide small
    // differences between two dumps.
    Double(out, "Machine_Var.Materl_Estim_Add_Factor", m.Materl_Estim_Add_Factor);
    Double(out, "Machine_Var.Materl_Estim_Div_Factor", m.Materl_Estim_Div_Factor);
    Double(out, "Machine_Var.Materl_Estim_Spprt_Ratio", m.Materl_Estim_Spprt_Ratio);
    Int(out, "Machine_Var.EstimHeatingTime", m.EstimHeatingTime);
    Int(out, "Machine_Var.numScatterNozzles", m.numScatterNozzles);
    Int(out, "Machine_Var.MaxScatter", m.MaxScatter);
    Int(out, "Machine_Var.YInterlace", m.YInterlace);
    Int(out, "Machine_Var.TrayRearOffset", m.TrayRearOffset);
    Int(out, "Machine_Var.TrayFrontOffset", m.TrayFrontOffset);
    Int(out, "Machine_Var.TrayYSize", m.TrayYSize);
    Int(out, "Machine_Var.longPurgePeriod", m.longPurgePeriod);
    Int(out, "Machine_Var.shortPurgePeriod", m.shortPurgePeriod);
    Int(out, "Machine_Var.extraPurgePeriod", m.extraPurgePeriod);
    Int(out, "Machine_Var.wipePeriod", m.wipePeriod);
    Int(out, "Machine_Var.fireAllPeriod", m.fireAllPeriod);
    Int(out, "Machine_Var.ResolutionType", m.ResolutionType);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("Machine_Var.AverageLayer") + "[" + std::to_string(i) + "]",
              m.AverageLayer[i]);
    Float(out, "Machine_Var.ModelResolutionX", m.ModelResolutionX);
    Float(out, "Machine_Var.ModelResolutionY", m.ModelResolutionY);
    // Handled as a float like the rest, so a version of 1.1f is printed as 1.10000002 and not as
    // 1.1. Compare it as a number, not as a piece of text.
    Float(out, "Machine_Var.version", m.version);
    // Settings that look like choices or modes are written as their raw integers, with no table of
    // names, so a value outside the expected set is still shown as it is.
    Int(out, "Machine_Var.PrinterType", m.PrinterType);
    Int(out, "Machine_Var.UsePassMask", m.UsePassMask);
    Int(out, "Machine_Var.YScanMode", m.YScanMode);
    Int(out, "Machine_Var.PlatFormType", m.PlatFormType);
    // MainFrame_Var has an Offset_Edge too, and also shares the Scale_Factor, m_iEnableModes and
    // AtLeastDelayTimeBetweenLayers names. The record prefix in the key is what keeps the two sets
    // apart when both records are dumped into one string.
    for (int i = 0; i < 5; ++i)
        Float(out, std::string("Machine_Var.Offset_Edge") + "[" + std::to_string(i) + "]",
              m.Offset_Edge[i]);
    Float(out, "Machine_Var.Scale_FactorX", m.Scale_FactorX);
    Float(out, "Machine_Var.Scale_FactorY", m.Scale_FactorY);
    Float(out, "Machine_Var.Scale_FactorZ", m.Scale_FactorZ);
    Int(out, "Machine_Var.bDcrYRes_FG", m.bDcrYRes_FG);
    // The limit is taken from the member itself, so resizing the array needs no edit here. This
    // works only while the member is a real array: for a pointer, sizeof would give the size of
    // the pointer and the text would be cut to that length.
    Text(out, "Machine_Var.m_sAdditionalModel", m.m_sAdditionalModel, sizeof(m.m_sAdditionalModel));
    Int(out, "Machine_Var.AtLeastDelayTimeBetweenLayers", m.AtLeastDelayTimeBetweenLayers);
    Text(out, "Machine_Var.m_sAdditionalModel2", m.m_sAdditionalModel2,
         sizeof(m.m_sAdditionalModel2));
    Int(out, "Machine_Var.m_iEnableModes", m.m_iEnableModes);
    Float(out, "Machine_Var.fAccelX", m.fAccelX);
    Float(out, "Machine_Var.fAccelY", m.fAccelY);
    Float(out, "Machine_Var.fMax_SPEED_Y", m.fMax_SPEED_Y);
    Int(out, "Machine_Var.YInterlaceB", m.YInterlaceB);
    Float(out, "Machine_Var.fMaxTrayWeight", m.fMaxTrayWeight);
    Float(out, "Machine_Var.fCartridgeFullWeight", m.fCartridgeFullWeight);
    Float(out, "Machine_Var.fWasteFullWeight", m.fWasteFullWeight);
}

// Works like DumpMachineVar on the larger record. Nothing here is conditional: values that belong
// to a switched-off feature are printed along with the switch, so the set and order of the lines
// are the same for every record. That lets two dumps be compared line by line, unless a text value
// itself contains a line break.
void DumpMainFrameVar(std::string& out, const MainFrame_Var& f) {
    Int(out, "MainFrame_Var.SendCarpet", f.SendCarpet);
    Float(out, "MainFrame_Var.CarpetHeight", f.CarpetHeight);
    Float(out, "MainFrame_Var.CarpetThicken", f.CarpetThicken);
    Float(out, "MainFrame_Var.protector_XY", f.protector_XY);
    Float(out, "MainFrame_Var.protector_Z", f.protector_Z);
    Int(out, "MainFrame_Var.top_protector_Z", f.top_protector_Z);
    Int(out, "MainFrame_Var.Carpet_grid_type", f.Carpet_grid_type);
    Float(out, "MainFrame_Var.Carpet_grid_width", f.Carpet_grid_width);
    Float(out, "MainFrame_Var.ResolutionZ", f.ResolutionZ);
    Float(out, "MainFrame_Var.ResolutionX", f.ResolutionX);
    Float(out, "MainFrame_Var.ResolutionY", f.ResolutionY);
    Float(out, "MainFrame_Var.BuildResX", f.BuildResX);
    Float(out, "MainFrame_Var.BuildResY", f.BuildResY);
    Int(out, "MainFrame_Var.Grid_style", f.Grid_style);
    // Start of a run of three-element arrays. Each array is finished before the next one begins,
    // so the values that share an index are spread out: to collect what belongs to index 1, pick
    // the "[1]" line of each array. The first two arrays are integers and the rest of the run goes
    // through Float.
    for (int i = 0; i < 3; ++i)
        Int(out, std::string("MainFrame_Var.Grid_type") + "[" + std::to_string(i) + "]",
            f.Grid_type[i]);
    for (int i = 0; i < 3; ++i)
        Int(out, std::string("MainFrame_Var.do_Fine_grid") + "[" + std::to_string(i) + "]",
            f.do_Fine_grid[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Grid_spaceX") + "[" + std::to_string(i) + "]",
              f.Grid_spaceX[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Grid_spaceY") + "[" + std::to_string(i) + "]",
              f.Grid_spaceY[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Grid_spaceZ") + "[" + std::to_string(i) + "]",
              f.Grid_spaceZ[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Grid_widthX") + "[" + std::to_string(i) + "]",
              f.Grid_widthX[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Grid_widthY") + "[" + std::to_string(i) + "]",
              f.Grid_widthY[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Grid_widthZ") + "[" + std::to_string(i) + "]",
              f.Grid_widthZ[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.gridOffstCycleH") + "[" + std::to_string(i) + "]",
              f.gridOffstCycleH[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.FineGrid_space") + "[" + std::to_string(i) + "]",
              f.FineGrid_space[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.FineGrid_width") + "[" + std::to_string(i) + "]",
              f.FineGrid_width[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Fine_grid_outline") + "[" + std::to_string(i) + "]",
              f.Fine_grid_outline[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Fine_grid_outline_z") + "[" + std::to_string(i) + "]",
              f.Fine_grid_outline_z[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Interf_widthX") + "[" + std::to_string(i) + "]",
              f.Interf_widthX[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Interf_widthZUp") + "[" + std::to_string(i) + "]",
              f.Interf_widthZUp[i]);
    for (int i = 0; i < 3; ++i)
        Float(out, std::string("MainFrame_Var.Interf_widthZDown") + "[" + std::to_string(i) + "]",
              f.Interf_widthZDown[i]);
    Int(out, "MainFrame_Var.Type_support", f.Type_support);
    for (int i = 0; i < 5; ++i)
        Float(out, std::string("MainFrame_Var.Offset_Edge") + "[" + std::to_string(i) + "]",
              f.Offset_Edge[i]);
    Float(out, "MainFrame_Var.Scale_FactorX", f.Scale_FactorX);
    Float(out, "MainFrame_Var.Scale_FactorY", f.Scale_FactorY);
    Float(out, "MainFrame_Var.Scale_FactorZ", f.Scale_FactorZ);
    Float(out, "MainFrame_Var.factorY", f.factorY);
    Int(out, "MainFrame_Var.Style", f.Style);
    // This array and the next two have four elements, indexes 0 to 3, not three as in the run
    // above. max_vert_angle, which follows them, is a single value, so its key has no brackets
    // although min_vert_angle has them.
    for (int i = 0; i < 4; ++i)
        Float(out, std::string("MainFrame_Var.thickening_supp") + "[" + std::to_string(i) + "]",
              f.thickening_supp[i]);
    for (int i = 0; i < 4; ++i)
        Float(out, std::string("MainFrame_Var.thickening_model") + "[" + std::to_string(i) + "]",
              f.thickening_model[i]);
    for (int i = 0; i < 4; ++i)
        Float(out, std::string("MainFrame_Var.min_vert_angle") + "[" + std::to_string(i) + "]",
              f.min_vert_angle[i]);
    Float(out, "MainFrame_Var.max_vert_angle", f.max_vert_angle);
    for (int i = 0; i < 2; ++i)
        Int(out, std::string("MainFrame_Var.thick_cover") + "[" + std::to_string(i) + "]",
            f.thick_cover[i]);
    // The 0 and 200 at the end of these two names belong to the names of separate fields. They are
    // not array indexes, which in this output always stand in brackets.
    Float(out, "MainFrame_Var.min_sup_thin_wall_size0", f.min_sup_thin_wall_size0);
    Float(out, "MainFrame_Var.min_sup_thin_wall_size200", f.min_sup_thin_wall_size200);
    Float(out, "MainFrame_Var.min_model_thin_wall_size", f.min_model_thin_wall_size);
    Float(out, "MainFrame_Var.cleanParam", f.cleanParam);
    Float(out, "MainFrame_Var.satenVertWallH", f.satenVertWallH);
    // The pedestal switches are printed as integers and don't affect what follows: the sizes below
    // appear even when doPedestal is 0. A pedestal width in the dump therefore doesn't show that a
    // pedestal is in use; read it together with the switches.
    Int(out, "MainFrame_Var.doPedestal", f.doPedestal);
    Float(out, "MainFrame_Var.PedestThick", f.PedestThick);
    Float(out, "MainFrame_Var.separatePedestal", f.separatePedestal);
    Float(out, "MainFrame_Var.PedestalGrid_widthX", f.PedestalGrid_widthX);
    Float(out, "MainFrame_Var.PedestalGrid_widthY", f.PedestalGrid_widthY);
    Float(out, "MainFrame_Var.PedestalGrid_widthZ", f.PedestalGrid_widthZ);
    Float(out, "MainFrame_Var.PedestalGrid_spaceX", f.PedestalGrid_spaceX);
    Float(out, "MainFrame_Var.PedestalGrid_spaceY", f.PedestalGrid_spaceY);
    Float(out, "MainFrame_Var.PedestalGrid_spaceZ", f.PedestalGrid_spaceZ);
    Int(out, "MainFrame_Var.CanDoReinforcedPedestal", f.CanDoReinforcedPedestal);
    Int(out, "MainFrame_Var.DoReinforcedPedestal", f.DoReinforcedPedestal);
    Float(out, "MainFrame_Var.ReinforcedPedestalGrid_widthX", f.ReinforcedPedestalGrid_widthX);
    Float(out, "MainFrame_Var.ReinforcedPedestalGrid_widthY", f.ReinforcedPedestalGrid_widthY);
    Float(out, "MainFrame_Var.ReinforcedPedestalGrid_widthZ", f.ReinforcedPedestalGrid_widthZ);
    Float(out, "MainFrame_Var.ReinforcedPedestalGrid_spaceX", f.ReinforcedPedestalGrid_spaceX);
    Float(out, "MainFrame_Var.ReinforcedPedestalGrid_spaceY", f.ReinforcedPedestalGrid_spaceY);
    Float(out, "MainFrame_Var.ReinforcedPedestalGrid_spaceZ", f.ReinforcedPedestalGrid_spaceZ);
    Float(out, "MainFrame_Var.ReinforcedPedestalOutlineX", f.ReinforcedPedestalOutlineX);
    Float(out, "MainFrame_Var.ReinforcedPedestalOutlineY", f.ReinforcedPedestalOutlineY);
    Float(out, "MainFrame_Var.max_thin_wall_thick", f.max_thin_wall_thick);
    Float(out, "MainFrame_Var.min_thin_wall_height", f.min_thin_wall_height);
    Float(out, "MainFrame_Var.vert_param1", f.vert_param1);
    Float(out, "MainFrame_Var.vert_param2", f.vert_param2);
    Float(out, "MainFrame_Var.min_vert_wall_height", f.min_vert_wall_height);
    Float(out, "MainFrame_Var.lessOutlineZ", f.lessOutlineZ);
    Float(out, "MainFrame_Var.lessOutlineXY", f.lessOutlineXY);
    Float(out, "MainFrame_Var.lessGradOutlineXY", f.lessGradOutlineXY);
    Float(out, "MainFrame_Var.MaxLessDensityModel", f.MaxLessDensityModel);
    Float(out, "MainFrame_Var.MaxLessDensitySuprt", f.MaxLessDensitySuprt);
    Float(out, "MainFrame_Var.densityFactor", f.densityFactor);
    Int(out, "MainFrame_Var.doLessAsGrid", f.doLessAsGrid);
    Int(out, "MainFrame_Var.doInsertion", f.doInsertion);
    Int(out, "MainFrame_Var.doHollowInsertion", f.doHollowInsertion);
    // Keys repeat the member names letter for letter, including spellings such as upIsertDst and
    // bIcludePedestalinIsrtn. That way a search for a name seen in a dump leads to the member.
    // Changing the spelling only in the string would break that link and make the line differ from
    // earlier dumps.
    Float(out, "MainFrame_Var.upIsertDst", f.upIsertDst);
    Float(out, "MainFrame_Var.HollowInsertionWidth", f.HollowInsertionWidth);
    // The d at the start of this and some later names doesn't mean that they are printed as
    // doubles. They pass through Float and show at most nine significant digits.
    Float(out, "MainFrame_Var.dHollowGridStep", f.dHollowGridStep);
    Float(out, "MainFrame_Var.dHollowGridWall", f.dHollowGridWall);
    Float(out, "MainFrame_Var.dInsertionBottomThickness", f.dInsertionBottomThickness);
    Float(out, "MainFrame_Var.dOutlineThickness", f.dOutlineThickness);
    Float(out, "MainFrame_Var.dSlopeAngleGrad", f.dSlopeAngleGrad);
    Int(out, "MainFrame_Var.bIcludePedestalinIsrtn", f.bIcludePedestalinIsrtn);
    Float(out, "MainFrame_Var.dMinRemainSupport", f.dMinRemainSupport);
    Float(out, "MainFrame_Var.dAirGapSize", f.dAirGapSize);
    Int(out, "MainFrame_Var.iJobType", f.iJobType);
    Float(out, "MainFrame_Var.fScaleFactorCnst", f.fScaleFactorCnst);
    Float(out, "MainFrame_Var.fScaleFactorLnr", f.fScaleFactorLnr);
    Int(out, "MainFrame_Var.bAirSpprtGrid", f.bAirSpprtGrid);
    Int(out, "MainFrame_Var.bLockOrientation", f.bLockOrientation);
    // As with the pedestal, the hollow settings are written whatever the value of doHollow.
    Int(out, "MainFrame_Var.doHollow", f.doHollow);
    Int(out, "MainFrame_Var.bHollowExact", f.bHollowExact);
    Float(out, "MainFrame_Var.shieldThick", f.shieldThick);
    Float(out, "MainFrame_Var.hollowOutlineXY", f.hollowOutlineXY);
    Int(out, "MainFrame_Var.hollow_grid_type", f.hollow_grid_type);
    Float(out, "MainFrame_Var.hollow_Grid_spaceX", f.hollow_Grid_spaceX);
    Float(out, "MainFrame_Var.hollow_Grid_spaceY", f.hollow_Grid_spaceY);
    Float(out, "MainFrame_Var.hollow_Grid_spaceZ", f.hollow_Grid_spaceZ);
    Float(out, "MainFrame_Var.hollow_Grid_widthX", f.hollow_Grid_widthX);
    Float(out, "MainFrame_Var.hollow_Grid_widthY", f.hollow_Grid_widthY);
    Float(out, "MainFrame_Var.hollow_Grid_widthZ", f.hollow_Grid_widthZ);
    Float(out, "MainFrame_Var.hollow_Grid_TapezZ", f.hollow_Grid_TapezZ);
    Float(out, "MainFrame_Var.hollow_Grid_max_widthX", f.hollow_Grid_max_widthX);
    Float(out, "MainFrame_Var.hollow_Grid_max_widthY", f.hollow_Grid_max_widthY);
    Int(out, "MainFrame_Var.bhollow_AirSpprtGrid", f.bhollow_AirSpprtGrid);
    // From here on the phase arrays have two elements each. Materials, cycle and smooth values go
    // through Int, while heights, grid sizes and offsets go through Float, so take care to copy
    // the right helper when adding another array to this group.
    for (int i = 0; i < 2; ++i)
        Int(out, std::string("MainFrame_Var.phaseColMaterial") + "[" + std::to_string(i) + "]",
            f.phaseColMaterial[i]);
    for (int i = 0; i < 2; ++i)
        Int(out, std::string("MainFrame_Var.phaseSpaceMaterial") + "[" + std::to_string(i) + "]",
            f.phaseSpaceMaterial[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phaseZ") + "[" + std::to_string(i) + "]",
              f.phaseZ[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_Grid_spaceX") + "[" + std::to_string(i) + "]",
              f.phase_Grid_spaceX[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_Grid_spaceY") + "[" + std::to_string(i) + "]",
              f.phase_Grid_spaceY[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_Grid_spaceZ") + "[" + std::to_string(i) + "]",
              f.phase_Grid_spaceZ[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_Grid_widthX") + "[" + std::to_string(i) + "]",
              f.phase_Grid_widthX[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_Grid_widthY") + "[" + std::to_string(i) + "]",
              f.phase_Grid_widthY[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_Grid_widthZ") + "[" + std::to_string(i) + "]",
              f.phase_Grid_widthZ[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_offset_x") + "[" + std::to_string(i) + "]",
              f.phase_offset_x[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.phase_offset_y") + "[" + std::to_string(i) + "]",
              f.phase_offset_y[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.add_phase_offset_x") + "[" + std::to_string(i) + "]",
              f.add_phase_offset_x[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.add_phase_offset_y") + "[" + std::to_string(i) + "]",
              f.add_phase_offset_y[i]);
    for (int i = 0; i < 2; ++i)
        Int(out,
            std::string("MainFrame_Var.add_phase_offset_cycle") + "[" + std::to_string(i) + "]",
            f.add_phase_offset_cycle[i]);
    for (int i = 0; i < 2; ++i)
        Int(out,
            std::string("MainFrame_Var.add_phase_offset_smooth") + "[" + std::to_string(i) + "]",
            f.add_phase_offset_smooth[i]);
    Int(out, "MainFrame_Var.iCoating", f.iCoating);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 6; ++j)
            Float(out,
                  std::string("MainFrame_Var.coatPhaseThick") + "[" + std::to_string(i) + "][" +
                      std::to_string(j) + "]",
                  f.coatPhaseThick[i][j]);
    // Each of the ten entries is limited by the size of its own row, not by that of the whole
    // table, so an entry that fills its row completely doesn't run on into the next one. Unused
    // empty entries still produce a line with nothing after the '='.
    for (int i = 0; i < 10; ++i)
        Text(out, std::string("MainFrame_Var.coatMaterials") + "[" + std::to_string(i) + "]",
             f.coatMaterials[i], sizeof(f.coatMaterials[i]));
    // Differs from the table above by one letter: coatMaterial holds two integers, coatMaterials
    // ten texts. Searching a dump for "coatMaterial[" with the bracket finds only these two lines.
    for (int i = 0; i < 2; ++i)
        Int(out, std::string("MainFrame_Var.coatMaterial") + "[" + std::to_string(i) + "]",
            f.coatMaterial[i]);
    for (int i = 0; i < 2; ++i)
        Int(out, std::string("MainFrame_Var.coatSpaceMaterial") + "[" + std::to_string(i) + "]",
            f.coatSpaceMaterial[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.coat_phaseZ") + "[" + std::to_string(i) + "]",
              f.coat_phaseZ[i]);
    // The coat grid arrays cover X and Y only. Unlike the phase_Grid arrays above, they have no Z
    // lines for space or width.
    for (int i = 0; i < 2; ++i)
        Float(out,
              std::string("MainFrame_Var.coat_phase_Grid_spaceX") + "[" + std::to_string(i) + "]",
              f.coat_phase_Grid_spaceX[i]);
    for (int i = 0; i < 2; ++i)
        Float(out,
              std::string("MainFrame_Var.coat_phase_Grid_spaceY") + "[" + std::to_string(i) + "]",
              f.coat_phase_Grid_spaceY[i]);
    for (int i = 0; i < 2; ++i)
        Float(out,
              std::string("MainFrame_Var.coat_phase_Grid_widthX") + "[" + std::to_string(i) + "]",
              f.coat_phase_Grid_widthX[i]);
    for (int i = 0; i < 2; ++i)
        Float(out,
              std::string("MainFrame_Var.coat_phase_Grid_widthY") + "[" + std::to_string(i) + "]",
              f.coat_phase_Grid_widthY[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.coat_phase_offset_x") + "[" + std::to_string(i) + "]",
              f.coat_phase_offset_x[i]);
    for (int i = 0; i < 2; ++i)
        Float(out, std::string("MainFrame_Var.coat_phase_offset_y") + "[" + std::to_string(i) + "]",
              f.coat_phase_offset_y[i]);
    Int(out, "MainFrame_Var.shell_section_num", f.shell_section_num);
    Int(out, "MainFrame_Var.Grid_Resin", f.Grid_Resin);
    Float(out, "MainFrame_Var.m_fAutoLayoutDist", f.m_fAutoLayoutDist);
    Int(out, "MainFrame_Var.m_iEnableModes", f.m_iEnableModes);
    Int(out, "MainFrame_Var.m_iSutableforGrid", f.m_iSutableforGrid);
    Int(out, "MainFrame_Var.m_buseinZMOnly", f.m_buseinZMOnly);
    // This and the next three are fixed-size text fields, so each one passes its own sizeof. When
    // copying such a call, change the member in both places; a size taken from a longer neighbour
    // would let Text read past the end of the field.
    Text(out, "MainFrame_Var.m_sSupportAsMaterial", f.m_sSupportAsMaterial,
         sizeof(f.m_sSupportAsMaterial));
    Text(out, "MainFrame_Var.m_sOutlineAsMaterial", f.m_sOutlineAsMaterial,
         sizeof(f.m_sOutlineAsMaterial));
    Text(out, "MainFrame_Var.m_sFineGridAsMaterial", f.m_sFineGridAsMaterial,
         sizeof(f.m_sFineGridAsMaterial));
    Text(out, "MainFrame_Var.m_sModelAsMaterial", f.m_sModelAsMaterial,
         sizeof(f.m_sModelAsMaterial));
    Int(out, "MainFrame_Var.m_iSutableforCarpet", f.m_iSutableforCarpet);
    Int(out, "MainFrame_Var.iCarpet_Resin", f.iCarpet_Resin);
    Int(out, "MainFrame_Var.doDoubleDrop", f.doDoubleDrop);
    Float(out, "MainFrame_Var.fMinTrayX_1Lamp", f.fMinTrayX_1Lamp);
    Float(out, "MainFrame_Var.fMinTrayY_1Lamp", f.fMinTrayY_1Lamp);
    Float(out, "MainFrame_Var.fMinPartX_1Lamp", f.fMinPartX_1Lamp);
    Float(out, "MainFrame_Var.fMinPartY_1Lamp", f.fMinPartY_1Lamp);
    Int(out, "MainFrame_Var.iUseLamps", f.iUseLamps);
    Float(out, "MainFrame_Var.fMinPartX_NoDelay", f.fMinPartX_NoDelay);
    Float(out, "MainFrame_Var.fMinPartY_NoDelay", f.fMinPartY_NoDelay);
    Float(out, "MainFrame_Var.fMinPartZ_NoDelay", f.fMinPartZ_NoDelay);
    Int(out, "MainFrame_Var.AtLeastDelayTimeBetweenLayers", f.AtLeastDelayTimeBetweenLayers);
    Int(out, "MainFrame_Var.bUseNewAlgorithms", f.bUseNewAlgorithms);
    // First of four tables of 2 by 50 values, 100 lines each and 400 in total. They are written in
    // full, with no check for how many entries are in use. Since one table ends before the next
    // starts, the X and Y values for the same pair of indexes are 100 lines apart. In spite of the
    // i in their names the values go through Float, so a fraction is kept.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 50; ++j)
            Float(out,
                  std::string("MainFrame_Var.iOffsetLutX") + "[" + std::to_string(i) + "][" +
                      std::to_string(j) + "]",
                  f.iOffsetLutX[i][j]);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 50; ++j)
            Float(out,
                  std::string("MainFrame_Var.iOffsetLutY") + "[" + std::to_string(i) + "][" +
                      std::to_string(j) + "]",
                  f.iOffsetLutY[i][j]);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 50; ++j)
            Float(out,
                  std::string("MainFrame_Var.iBarrierPxsLutX") + "[" + std::to_string(i) + "][" +
                      std::to_string(j) + "]",
                  f.iBarrierPxsLutX[i][j]);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 50; ++j)
            Float(out,
                  std::string("MainFrame_Var.iBarrierPxsLutY") + "[" + std::to_string(i) + "][" +
                      std::to_string(j) + "]",
                  f.iBarrierPxsLutY[i][j]);
    Float(out, "MainFrame_Var.distVacancyFromBorder", f.distVacancyFromBorder);
    Float(out, "MainFrame_Var.maxVacancySupportDepth", f.maxVacancySupportDepth);
    // Both vacancy arrays are read for a fixed 50 elements, so each must hold at least that many.
    // They are written one after the other, which puts the distance and the size of the same index
    // 50 lines apart. They use Double, as does VacancyVertDist below, so these values carry up to
    // 17 digits.
    for (int i = 0; i < 50; ++i)
        Double(out, std::string("MainFrame_Var.pVacancyDist") + "[" + std::to_string(i) + "]",
               f.pVacancyDist[i]);
    for (int i = 0; i < 50; ++i)
        Double(out, std::string("MainFrame_Var.pVacancySize") + "[" + std::to_string(i) + "]",
               f.pVacancySize[i]);
    Double(out, "MainFrame_Var.VacancyVertDist", f.VacancyVertDist);
}

// Follows the same append-only pattern as the other two functions. The first three members are
// objects whose str() result goes straight to Line, with no size limit needed, whereas sAddress is
// a raw character array and has to go through Text. The temporaries from str() live until the end
// of each call, which is long enough because Line copies the characters into out.
void DumpGlobalProp(std::string& out, const GlobalProp& g) {
    Line(out, "GlobalProp.sIniPath", g.sIniPath.str());
    Line(out, "GlobalProp.sLogName", g.sLogName.str());
    Line(out, "GlobalProp.sDefaultIniPath", g.sDefaultIniPath.str());
    Int(out, "GlobalProp.iPort", g.iPort);
    Text(out, "GlobalProp.sAddress", g.sAddress, sizeof(g.sAddress));
    Int(out, "GlobalProp.iAckTimeoutMs", g.iAckTimeoutMs);
    Int(out, "GlobalProp.iWaitTimeoutMs", g.iWaitTimeoutMs);
    Int(out, "GlobalProp.iMaxTry", g.iMaxTry);
    // The one fractional value in this record: a limit of 2.5 prints as 2.5, where Int would cut
    // it to 2.
    Float(out, "GlobalProp.fMaxLogSizeMb", g.fMaxLogSizeMb);
    Int(out, "GlobalProp.bWriteLog", g.bWriteLog);
    Int(out, "GlobalProp.bWriteDebugLog", g.bWriteDebugLog);
    Int(out, "GlobalProp.iCropMargin", g.iCropMargin);
    Int(out, "GlobalProp.iCompressionType", g.iCompressionType);
    Int(out, "GlobalProp.iFillGaps", g.iFillGaps);
}
