// The second half of one parameter read: density and material keys, the
// machine block, the multi-material and one-lamp re-reads, and the layering of
// the current material's files over the first layer.
#include "FeatureExtentLut.h"
#include "ParamReader.h"
#include "VxBuildProperiesApp.h"

#include "platform/Format.h"
#include "platform/Scan.h"

#include <cstring>

using platform::format::Format;

// Fills the frame and machine records from one parsed ini document. An absent key generally takes
// a constant on the first layer and the value already in the record on a later one, so settings a
// file leaves out survive from the file before. Several keys use a value read just above them as
// default or factor, which makes the statement order matter. The multi-material and one-lamp
// methods read fields again from sections of their own and must run after the general reads to
// win. LayerMaterialFiles starts further readers on the same records, one per file, so the last
// file that sets a key decides.
int CParamReader::ReadLuts(const std::string& section) {
    auto log = [this](const std::string& line) { Log(line); };
    MainFrame_Var& f = m_Frame;
    const int first = ReadFeatureExtentLut(m_Doc, section, f.iOffsetLutX[0], "Offset",
                                           m_sDisplayName, f.iOffsetLutX[1], true, log);
    // A zero stops here, and whatever the section holds for the Y offsets and the two Outline Gap
    // tables is not read.
    if (first == 0)
        return 0;
    ReadFeatureExtentLut(m_Doc, section, f.iOffsetLutY[0], "Offset", m_sDisplayName,
                         f.iOffsetLutY[1], false, log);
    ReadFeatureExtentLut(m_Doc, section, f.iBarrierPxsLutX[0], "Outline Gap", m_sDisplayName,
                         f.iBarrierPxsLutX[1], true, log);
    ReadFeatureExtentLut(m_Doc, section, f.iBarrierPxsLutY[0], "Outline Gap", m_sDisplayName,
                         f.iBarrierPxsLutY[1], false, log);
    return first;
}

namespace {

// "%f, %f, %f" into three floats that keep their values where the text ends.
void ReadThree(const std::string& text, float& a, float& b, float& c) {
    // The match count is ignored, so callers must preload the three floats: "12, 5" sets a and b
    // and leaves c as passed in.
    platform::scan::Scan(text.c_str(), "%f, %f, %f", &a, &b, &c);
}

} // namespace

// Reads the mode section plus a few fixed sections. Values used as defaults further down, such as
// the density text and the grid suitability, have to be read before the keys that lean on them.
void CParamReader::ReadDensityKeys() {
    MainFrame_Var& f = m_Frame;
    const std::string& s = m_sModeSection;
    // Kept as text because it is also the default for the support density. With Density = 0.4 and
    // no Density Support key, both fields become 0.4; the earlier support density is not
    // consulted.
    const std::string density =
        Text(s, "Density", Format("%f", m_bLayer ? double(f.MaxLessDensityModel) : 0.0));
    f.MaxLessDensityModel = float(platform::profile::ParseDouble(density));
    f.MaxLessDensitySuprt =
        float(platform::profile::ParseDouble(Text(s, "Density Support", density)));
    f.densityFactor = Float(s, "DensityFactor", f.densityFactor, 1);
    f.doLessAsGrid = LayerInt("Less", "Do Less As Grid", f.doLessAsGrid, 0) != 0;
    f.m_fAutoLayoutDist = Float("ResinParams", "APDistance", f.m_fAutoLayoutDist, 1.5);
    // The first default 255 has all eight bits set. The cast keeps only the low byte, so 256 in
    // the file would be stored as 0.
    f.m_iEnableModes = uint8_t(LayerInt("ResinParams", "EnabledModes", f.m_iEnableModes, 255));
    f.m_iSutableforGrid =
        uint8_t(LayerInt("ResinParams", "SuitableForGrid", f.m_iSutableforGrid, 100));
    // On the first layer the default is the grid value just read: SuitableForGrid = 80 alone gives
    // 80 here too. A later layer falls back on the carpet value itself, so a new grid value no
    // longer carries over.
    f.m_iSutableforCarpet = uint8_t(
        LayerInt("ResinParams", "SuitableForCarpet", f.m_iSutableforCarpet, f.m_iSutableforGrid));
    f.fMinTrayX_1Lamp = Float(s, "Min Tray X for 1 UV", f.fMinTrayX_1Lamp, -1);
    f.fMinTrayY_1Lamp = Float(s, "Min Tray Y for 1 UV", f.fMinTrayY_1Lamp, -1);
    f.fMinPartX_1Lamp = Float(s, "Min Part X for 1 UV", f.fMinPartX_1Lamp, -1);
    f.fMinPartY_1Lamp = Float(s, "Min Part Y for 1 UV", f.fMinPartY_1Lamp, -1);
    f.iUseLamps = LayerInt(s, "Use UV", f.iUseLamps, 0);
    // These locals serve twice, as the default text and as the values kept when the text has fewer
    // than three numbers. On a later layer with 1, 2, 5 loaded, the text "10, 20" gives 10, 20, 5.
    float x = m_bLayer ? f.fMinPartX_NoDelay : 0, y = m_bLayer ? f.fMinPartY_NoDelay : 0,
          z = m_bLayer ? f.fMinPartZ_NoDelay : 0;
    ReadThree(Text(s, "Min Part XYZ For Delay", Format("%f, %f, %f", x, y, z)), x, y, z);
    f.fMinPartX_NoDelay = x;
    f.fMinPartY_NoDelay = y;
    f.fMinPartZ_NoDelay = z;
    TextField(s, "Model Material", f.m_sModelAsMaterial, sizeof(f.m_sModelAsMaterial));
    f.m_buseinZMOnly = LayerInt("ResinParams", "UseInZMOnly", f.m_buseinZMOnly, 0);
    // Clears the two lowest mode bits, so 255 becomes 252. This must follow the EnabledModes read.
    // The masked value is what the next layer takes as its default, so a later file that only sets
    // UseInZMOnly to 0 does not bring the bits back.
    if (f.m_buseinZMOnly != 0)
        f.m_iEnableModes &= uint8_t(~3u);
}

// Takes general machine values from fixed sections and pass-dependent ones from the section passed
// in. The frame's factorY and Scale_FactorX must be loaded already, because the Y scale is
// computed from them here.
void CParamReader::ReadMachineBlock(const std::string& pass) {
    MainFrame_Var& f = m_Frame;
    Machine_Var& m = m_Machine;
    const std::string ms = "Machine Settings", est = "Material Consumption Estimation";
    const int delay =
        LayerInt(pass, "AtLeastDelayTimeBetweenLayers", f.AtLeastDelayTimeBetweenLayers, 0);
    // Both records carry this delay and are set together; the frame's copy supplies the default
    // for the next layer.
    f.AtLeastDelayTimeBetweenLayers = m.AtLeastDelayTimeBetweenLayers = delay;
    m.CONDENCE_PARAM = Float(ms, "CONDENCE_PARAM", m.CONDENCE_PARAM, 1.1);
    m.MODEL_EVAP_FACTOR = Float(ms, "MODEL_EVAP_FACTOR", m.MODEL_EVAP_FACTOR, 1.031);
    m.SUPPORT_EVAP_FACTOR = Float(ms, "SUPPORT_EVAP_FACTOR ", m.SUPPORT_EVAP_FACTOR, 1.019);
    m.MYSTERY_FACTOR = Float(ms, "MYSTERY_FACTOR", m.MYSTERY_FACTOR, 1);
    // Estimation factors: the general section, then the pass section with the
    // general text as its default. Doubles hold the value rounded to float.
    auto estimate = [&](const char* key, double current, double first) {
        // On the first layer, 5 in the general section and 6 in the pass section give 6; the
        // general entry alone gives 5; neither gives the constant. On a later layer a general
        // entry also replaces a factor that came from an earlier file's pass section.
        const std::string general = Text(est, key, Format("%f", m_bLayer ? current : first));
        return double(float(platform::profile::ParseDouble(Text(pass, key, general))));
    };
    m.Materl_Estim_Add_Factor = estimate("Additive Factor", m.Materl_Estim_Add_Factor, 4);
    m.Materl_Estim_Div_Factor = estimate("Division Factor", m.Materl_Estim_Div_Factor, 8272);
    m.Materl_Estim_Spprt_Ratio = estimate("Support Ratio", m.Materl_Estim_Spprt_Ratio, 0.973);
    m.EstimHeatingTime = LayerInt(ms, "Heating Time", m.EstimHeatingTime, 600);
    m.NUMBER_OF_NOZZLES = LayerInt(ms, "NUMBER_OF_NOZZLES", m.NUMBER_OF_NOZZLES, 384);
    m.HEAD_DPI = Float(ms, "HEAD_DPI", m.HEAD_DPI, 298.4);
    // Computed from factorY and Scale_FactorX rather than from its own old value, so repeated
    // layers do not compound it. With both factors 1 and 298.4 DPI the result is about 0.9947.
    f.Scale_FactorY = m.HEAD_DPI * f.factorY * f.Scale_FactorX / 300;
    // Held in a local until checked, so that a zero or negative count reaches neither the record
    // nor the division.
    const int ppn = LayerInt(ms, "HEAD_PPN", m.HEAD_PPN, 2);
    if (ppn >= 1) {
        m.HEAD_PPN = ppn;
        // Integer division: 2 gives 100 and 3 gives 66. The count and its quotient change
        // together, or both stay when the value is rejected.
        m.numScatterNozzles = 200 / ppn;
    } else {
        // The scatter count divides by it: report and keep the previous value.
        Log(Format("[Machine Settings] HEAD_PPN %d out of range in %s, kept %d", ppn,
                   m_sDisplayName.c_str(), int(m.HEAD_PPN)));
    }
    m.MIN_MOTION_X = Float(ms, "MIN_MOTION_X", m.MIN_MOTION_X, 150);
    // The text read here is also the default for TIME_NEXT_PASS_X2, on later layers as well: 2.5
    // for this key alone sets both times to 2.5.
    const std::string nextPass =
        Text(ms, "TIME_NEXT_PASS_X", Format("%f", m_bLayer ? double(m.TIME_NEXT_PASS_X) : 2.15));
    m.TIME_NEXT_PASS_X = float(platform::profile::ParseDouble(nextPass));
    m.TIME_NEXT_PASS_X2 =
        float(platform::profile::ParseDouble(Text(ms, "TIME_NEXT_PASS_X2", nextPass)));
    m.MAX_MOTION_X = Float(ms, "MAX_MOTION_X", m.MAX_MOTION_X, 630);
    m.SPEED_X[0] = Float(ms, "SPEED_X_600", m.SPEED_X[0], 420);
    m.SPEED_X[1] = Float(ms, "SPEED_X_1200", m.SPEED_X[1], 387);
    m.TIME_FIRST_PASS_X = Float(ms, "TIME_FIRST_PASS_X", m.TIME_FIRST_PASS_X, 0.65);
    m.TIME_SKIPPED_PASS_Y = Float(ms, "TIME_SKIPPED_PASS_Y", m.TIME_SKIPPED_PASS_Y, 1.6);
    m.shortPurgeDuration = Float(ms, "shortPurgeDuration", m.shortPurgeDuration, 19);
    m.longPurgeDuration = Float(ms, "longPurgeDuration", m.longPurgeDuration, 21);
    m.wipeDuration = Float(ms, "wipeDuration", m.wipeDuration, 13.7);
    m.fireAllDuration = Float(ms, "fireAllDuration", m.fireAllDuration, 2.5);
    m.extraPurgeDuration = Float(ms, "extraPurgeDuration", m.extraPurgeDuration, 43);
    m.longPurgeConsumption = Float(ms, "longPurgeConsumption", m.longPurgeConsumption, 8.26);
    m.shortPurgeConsumption = Float(ms, "shortPurgeConsumption", m.shortPurgeConsumption, 1.86);
    m.extraPurgeConsumption = Float(ms, "extraPurgeConsumption", m.extraPurgeConsumption, 2.47);
    m.fireAllConsumption = Float(ms, "fireAllConsumption", m.fireAllConsumption, 0.1065);
    m.version = Float(ms, "Version", m.version, 2.018);
    m.bDcrYRes_FG = LayerInt(ms, "Decrease YRes FG", m.bDcrYRes_FG, 1) != 0;
    // From here to TrayYSize the default is the record's own value even on the first layer. There
    // is no constant to fall back on, so the record must hold meaningful values before the read.
    m.YScanMode = uint8_t(Int(ms, "YScan Mode", m.YScanMode));
    m.longPurgePeriod = Int(ms, "longPurgePeriod", m.longPurgePeriod);
    m.shortPurgePeriod = Int(ms, "shortPurgePeriod", m.shortPurgePeriod);
    m.extraPurgePeriod = Int(ms, "extraPurgePeriod", m.extraPurgePeriod);
    m.fireAllPeriod = Int(ms, "fireAllPeriod", m.fireAllPeriod);
    m.YInterlace = Int(ms, "YInterlace", m.YInterlace);
    m.TrayRearOffset = Int(ms, "TrayRearOffset", m.TrayRearOffset);
    m.TrayFrontOffset = Int(ms, "TrayFrontOffset", m.TrayFrontOffset);
    m.TrayYSize = Int(ms, "TrayYSize", m.TrayYSize);
    // Key numbers run one ahead of the index: T1 fills T[0]. The default is "0" on every layer, so
    // a file without one of these keys sets that entry to 0 instead of keeping it.
    for (int i = 0; i < MAX_NAM_PASSES; ++i)
        m.T[i] = float(platform::profile::ParseDouble(Text(ms, Format("T%d", i + 1).c_str(), "0")));
    m.fAccelX = Float(ms, "Acceleration X", m.fAccelX, 2500);
    m.fAccelY = Float(ms, "Acceleration Y", m.fAccelY, 423);
    m.fMax_SPEED_Y = Float(ms, "Max Speed Y", m.fMax_SPEED_Y, 190);
    m.fTravelOH[0] = Float(pass, "Travel OH", m.fTravelOH[0], 0.26);
    // Entry 0 has to be read first, since it is the first-layer default for entries 1 and 2. With
    // only Travel OH = 0.3, all three become 0.3 on the first layer, while on a later layer only
    // entry 0 changes.
    m.fTravelOH[1] = Float(pass, "Travel OH2", m.fTravelOH[1], m.fTravelOH[0]);
    m.fTravelOH[2] = Float(pass, "Travel OH3", m.fTravelOH[2], m.fTravelOH[0]);
    m.fTravelOH[3] = Float(pass, "Last In Path Travel OH", m.fTravelOH[3], 0.33);
    m.fTravelOH[4] = Float(pass, "Last In Slice Travel OH", m.fTravelOH[4], 0.66);
    m.YInterlaceB = Int(ms, "YInterlaceB", m.YInterlaceB);
    // The weight is an integer read as unsigned and kept as float. A file
    // without the key keeps the weight as it is: cutting a weight above 2^31
    // back to a signed default would change it at every layer.
    if (m_Doc.Find(ms, "Max Tray Weight"))
        m.fMaxTrayWeight = float(uint32_t(Int(ms, "Max Tray Weight", 0)));
    m.fCartridgeFullWeight = Float(ms, "Full Catriedge Weight", m.fCartridgeFullWeight, 3500);
    m.fWasteFullWeight = Float(ms, "Full Waste Weight", m.fWasteFullWeight, 9500);
}

// Overrides general values when bit 2 of the mode is set and the printer type supports several
// materials. PrinterType must be loaded by then, and the density and machine reads must come
// earlier or they would overwrite these results.
void CParamReader::ReadMultiMaterialKeys() {
    if (!(m_nMode & 2) || !m_App.Models().IsMultiMaterialType(m_Machine.PrinterType))
        return;
    MainFrame_Var& f = m_Frame;
    Machine_Var& m = m_Machine;
    const std::string s = "Multiple Materials Mode";
    // Passes the loaded value as default whatever the layer, so a key missing from this section
    // leaves the general setting in force on the first layer too.
    auto current = [&](const char* key, float value) {
        return float(Number(s, key, double(value)));
    };
    // A count below 1 is dropped without a log line and the previous one stays.
    const int ppn = Int(s, "HEAD_PPN", m.HEAD_PPN);
    if (ppn >= 1)
        m.HEAD_PPN = ppn;
    m.NUMBER_OF_NOZZLES = Int(s, "NUMBER_OF_NOZZLES", m.NUMBER_OF_NOZZLES);
    m.TIME_NEXT_PASS_X = current("TIME_NEXT_PASS_X", m.TIME_NEXT_PASS_X);
    m.TIME_NEXT_PASS_X2 = current("TIME_NEXT_PASS_X2", m.TIME_NEXT_PASS_X2);
    m.TIME_FIRST_PASS_X = current("TIME_FIRST_PASS_X", m.TIME_FIRST_PASS_X);
    m.TIME_SKIPPED_PASS_Y = current("TIME_SKIPPED_PASS_Y", m.TIME_SKIPPED_PASS_Y);
    m.MODEL_EVAP_FACTOR = current("MODEL_EVAP_FACTOR", m.MODEL_EVAP_FACTOR);
    m.SUPPORT_EVAP_FACTOR = current("SUPPORT_EVAP_FACTOR ", m.SUPPORT_EVAP_FACTOR);
    f.MaxLessDensityModel = current("Density", f.MaxLessDensityModel);
    f.densityFactor = Float(s, "DensityFactor", f.densityFactor, 1);
    // Falls back on the support density already loaded, not on the Density just read as in
    // ReadDensityKeys; setting Density alone here leaves the support value unchanged.
    f.MaxLessDensitySuprt = current("Density Support", f.MaxLessDensitySuprt);
    m.Materl_Estim_Add_Factor =
        double(current("Additive Factor", float(m.Materl_Estim_Add_Factor)));
    m.Materl_Estim_Div_Factor =
        double(current("Division Factor", float(m.Materl_Estim_Div_Factor)));
    m.Materl_Estim_Spprt_Ratio =
        double(current("Support Ratio", float(m.Materl_Estim_Spprt_Ratio)));
    ReadShrinkKeys(s, true);
    f.fMinTrayX_1Lamp = current("Min Tray X for 1 UV", f.fMinTrayX_1Lamp);
    f.fMinTrayY_1Lamp = current("Min Tray Y for 1 UV", f.fMinTrayY_1Lamp);
    f.fMinPartX_1Lamp = current("Min Part X for 1 UV", f.fMinPartX_1Lamp);
    f.fMinPartY_1Lamp = current("Min Part Y for 1 UV", f.fMinPartY_1Lamp);
    f.iUseLamps = Int(s, "Use UV", f.iUseLamps);
    float x = f.fMinPartX_NoDelay, y = f.fMinPartY_NoDelay, z = f.fMinPartZ_NoDelay;
    ReadThree(Text(s, "Min Part XYZ For Delay", Format("%f, %f, %f", x, y, z)), x, y, z);
    f.fMinPartX_NoDelay = x;
    f.fMinPartY_NoDelay = y;
    f.fMinPartZ_NoDelay = z;
    // The tables are replaced only when the new algorithms are on, so that flag must be read
    // before this method runs.
    if (f.bUseNewAlgorithms)
        ReadLuts(s);
}

// Applies the section for modes with bit 8 set: shrink values first, then the five edge offsets.
void CParamReader::ReadOneLampKeys() {
    if (!(m_nMode & 8))
        return;
    const std::string s = m_App.Models().ModeSectionName(unsigned(m_nMode), true, true);
    // An empty section must not get past this point: on a first layer the reads below would
    // replace loaded edge offsets with their constants, such as -0.14 for the first.
    if (!m_Doc.HasEntries(s))
        return;
    MainFrame_Var& f = m_Frame;
    ReadShrinkKeys(s, true);
    f.Offset_Edge[0] = Float(s, "Selective Offset (mm)", f.Offset_Edge[0], -0.14);
    f.Offset_Edge[1] = Float(s, "Min Model Size (mm)", f.Offset_Edge[1], 1);
    f.Offset_Edge[2] = Float(s, "Max Model Size (mm)", f.Offset_Edge[2], 2);
    f.Offset_Edge[3] = Float(s, "Min Support Size (mm)", f.Offset_Edge[3], 0.5);
    f.Offset_Edge[4] = Float(s, "Max Support Size (mm)", f.Offset_Edge[4], 1.5);
}

// Picks the files for the current material and reads them one after another over the records
// already filled. A name passed in takes precedence over the one stored in the machine ini.
void CParamReader::LayerMaterialFiles(const std::string& materialName,
                                      const std::string& supportName) {
    const std::string machineIni = m_App.MachineIniPath();
    platform::profile::Document ini;
    {
        std::string text, error;
        // When the ini cannot be read the document stays empty, and the lookups below return the
        // defaults given to them.
        if (platform::encoded::ReadFile(machineIni, m_App.Key(), text, error))
            ini.Parse(std::move(text));
    }
    const std::string material =
        !materialName.empty() ? materialName : ini.GetString("Resin Type", "Color", "", 200);
    // Copied before any layering, so all the lookups below use the same type even if a file
    // changes the record.
    const int type = m_Machine.PrinterType;
    auto layer = [&](const std::string& path) {
        // A separate reader has its own document and path, so this reader's state stays intact
        // while the shared records are updated.
        CParamReader reader(m_App, m_Frame, m_Machine, m_Global);
        // Not an argument of Read, so it has to be handed over before the call.
        reader.m_bLinearFresh = m_bLinearFresh;
        reader.Read(false, "", path, path, true, "");
    };
    std::string path;
    if (ini.GetInt("Machine Settings", "MultiSupport", 0) != 0) {
        std::string support = supportName;
        if (support.empty())
            support = ini.GetString("Resin Type", "Support", "", 200);
        // The support name comes from the argument, then the machine ini, then this built-in name,
        // so the lookups below always get a non-empty one.
        if (support.empty())
            support = "Tintora390";
        if (m_App.ResinConfigFile(material, type, true, support, path))
            layer(path);
        // Read after the file found with the flag set, so its values win where both define a key.
        if (m_App.ResinConfigFile(material, type, false, support, path)) {
            layer(path);
        } else {
            // With no file for this support, the lookup is repeated without a support name and its
            // path is layered instead.
            m_App.ResinConfigFile(material, type, false, "", path);
            layer(path);
        }
    } else if (!material.empty()) {
        // The file for type 0 goes first and the one for the actual printer type second, so a key
        // present in both ends with the printer's value.
        m_App.ResinConfigFile(material, 0, false, "", path);
        layer(path);
        m_App.ResinConfigFile(material, type, false, "", path);
        layer(path);
    }
}
