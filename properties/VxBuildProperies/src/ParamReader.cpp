/*
 * Fills the frame, machine and global records from one configuration text. Read loads and parses
 * the file, lets ChooseMode settle the print mode and with it the mode section, then runs the
 * group readers in a fixed order, because later ones use what earlier ones stored. The flag
 * m_bLayer runs through nearly all of them: in a base read a missing key generally gives a
 * built-in default, in a layered read it generally leaves the value the record already holds. A
 * few keys have a marker value as default; meeting it stores the real default and writes it back
 * to the file through WriteBack.
 */
#include "ParamReader.h"

#include "CoatPhaseFile.h"
#include "FeatureExtentLut.h"
#include "VxBuildProperiesApp.h"

#include "platform/Debug.h"
#include "platform/Format.h"
#include "platform/Scan.h"

#include <algorithm>
#include <cstring>

using platform::format::Format;

namespace {

// The position in this list is the index g of the per-group arrays in the frame record, so the
// order must not change. ReadGridGroups appends " Grid" to get the section name, "Heavy Grid" for
// index 1.
const char* const kGridGroups[3] = {"Standard", "Heavy", "Lite"};

// The record's tables are not aligned: their floats are written by copy.
void StoreFloat(float* at, float value) {
    std::memcpy(at, &value, sizeof(value));
}

// Copies text into a fixed field, cut to the field and always terminated.
void CopyField(char* field, std::size_t size, const std::string& text) {
    // The size must be at least 1, as 0 would wrap around in size - 1. A field of 4 bytes given
    // "abcdef" takes n = 3 and ends up as "abc" plus the terminator.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// strnlen stops at the end of the field, so a field filled to its last byte without a terminator
// is still read within its bounds.
std::string FieldText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// The numbers of a text cut at commas and blanks, at most `count`; the entries
// after the last number are cleared so that a shorter list never keeps the
// tail of a longer one read before.
void ReadNumberList(const std::string& text, double* out, int count) {
    // n counts the numbers stored and at is the place in the text where the next search starts.
    // For "0.5 0.9 1.9" the first round finds b = 0 and e = 3, stores 0.5 and goes on from 3; the
    // second finds b = 4 and e = 7.
    int n = 0;
    std::size_t at = 0;
    while (n < count && at < text.size()) {
        const std::size_t b = text.find_first_not_of(", \t", at);
        // Only separators are left. Stopping here keeps a trailing comma or blank from adding an
        // entry of its own.
        if (b == std::string::npos)
            break;
        // The last number has no separator behind it; the search then gives npos, which min turns
        // into the text's length so that the loop ends after this round.
        const std::size_t e = std::min(text.find_first_of(", \t", b), text.size());
        const double value =
            platform::profile::ParseDouble(std::string_view(text).substr(b, e - b));
        std::memcpy(out + n++, &value, sizeof(value)); // the record's doubles are not aligned
        at = e;
    }
    // With two numbers and a count of five, the last three doubles are set to zero bytes, which is
    // 0.0.
    if (n < count)
        std::memset(out + n, 0, sizeof(double) * std::size_t(count - n));
}

} // namespace

// No file is touched here. The document, the mode and the mode section get their content in Read,
// so the group readers make sense only when called from there.
CParamReader::CParamReader(CVxBuildProperiesApp& app, MainFrame_Var& frame, Machine_Var& machine,
                           GlobalProp& global)
    : m_App(app), m_Frame(frame), m_Machine(machine), m_Global(global) {}

// ---- conventions ------------------------------------------------------------

std::string CParamReader::Text(const std::string& section, const char* key,
                               const std::string& fallback, std::size_t size) const {
    return m_Doc.GetString(section, key, fallback, size);
}

// The fallback takes the same way as a value from the file: it is printed and parsed again. "%f"
// keeps six decimals, so a fallback of 0.1234567 comes back as 0.123457.
double CParamReader::Number(const std::string& section, const char* key, double fallback) const {
    return platform::profile::ParseDouble(Text(section, key, Format("%f", fallback)));
}

// Makes the choice between the two kinds of read for a real number: a layered read falls back to
// the current value, a base read to firstDefault whatever the record held before.
float CParamReader::Float(const std::string& section, const char* key, float current,
                          double firstDefault) const {
    return float(Number(section, key, m_bLayer ? double(current) : firstDefault));
}

// Knows nothing of layering: a missing key gives the fallback in both kinds of read. A value that
// must survive a layered read needs LayerInt, or a fallback chosen by the caller.
int CParamReader::Int(const std::string& section, const char* key, int fallback) const {
    return m_Doc.GetInt(section, key, fallback);
}

// The integer counterpart of Float, with the same rule for a missing key.
int CParamReader::LayerInt(const std::string& section, const char* key, int current,
                           int firstDefault) const {
    return Int(section, key, m_bLayer ? current : firstDefault);
}

// The fallback is the field's present text in a base read too, so a missing key never resets the
// field, unlike the numbers read through Float.
void CParamReader::TextField(const std::string& section, const char* key, char* field,
                             std::size_t size) const {
    CopyField(field, size, Text(section, key, FieldText(field, size), size));
}

// The defaults written back go into the file that is being read; an encoded
// file is encoded again, so the value is not lost in a plain copy.
void CParamReader::WriteBack(const std::string& section, const char* key,
                             const std::string& value) {
    // The document in memory is changed first, so later lookups in this read see the value even
    // when there is no path or the write fails.
    m_Doc.Set(section, key, value);
    if (m_sPath.empty())
        return;
    bool ok;
    if (m_bEncoded) {
        const platform::encoded::Key key16 = m_App.Key();
        // The edit starts from the text EditFile hands over, not from m_Doc, and sets just this
        // one key. When that text does not decode, the callback returns false and leaves it as it
        // was.
        ok = platform::profile::EditFile(m_sPath, [&](std::string& text) {
            std::string plain, error;
            if (!platform::encoded::DecodeBytes(
                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, key16, plain,
                    error))
                return false;
            platform::profile::SetValue(plain, section, key, value);
            text = platform::encoded::EncodeBytes(plain, key16);
            return true;
        });
    } else {
        ok = platform::profile::WriteString(m_sPath, section, key, value);
    }
    // A failed write is only reported. The read goes on, since the caller has already put the
    // value into the record or does so itself.
    if (!ok)
        platform::debug::Print("VxBuildProperies: could not write [%s] %s back to %s\n",
                               section.c_str(), key, m_sPath.c_str());
}

void CParamReader::Log(const std::string& line) const {
    platform::debug::Print("VxBuildProperies: %s\n", line.c_str());
    m_App.WriteLog(line);
}

// ---- the read ---------------------------------------------------------------

void CParamReader::Read(bool full, const std::string& material, const std::string& path,
                        const std::string& displayName, bool layer, const std::string& support) {
    // The path is kept for WriteBack. The display name serves the messages and is also the name
    // under which ReadCoatingKeys looks for a coating file, so it is more than a label.
    m_sPath = path;
    m_sDisplayName = displayName.empty() ? path : displayName;
    m_bLayer = layer;
    std::string text, error;
    // An unreadable file does not stop the read: the text becomes empty and the readers fall back
    // as for missing keys. The encoded flag is cleared with it, so a later WriteBack to this path
    // takes the plain branch.
    if (!platform::encoded::ReadFile(path, m_App.Key(), text, error, &m_bEncoded)) {
        platform::debug::Print("VxBuildProperies: %s; reading defaults\n", error.c_str());
        text.clear();
        m_bEncoded = false;
    }
    m_Doc.Parse(std::move(text));

    // Must come first: it sets m_nMode and m_sModeSection, from which the offset, resolution,
    // shrink and vacancy readers take their section or their defaults.
    ChooseMode(full, material);
    // Has to run before the next readers: it sets m_bY600 for ReadResolutionKeys,
    // bUseNewAlgorithms for ReadOffsetKeys and max_thin_wall_thick for ReadVacancyKeys.
    ReadProcessKeys();
    ReadOffsetKeys();
    ReadResolutionKeys();
    ReadShrinkKeys(m_sModeSection, false);
    if (!m_bLayer)
        ReadVacancyKeys();
    m_Frame.dMinRemainSupport =
        Float(m_sModeSection, "Min remain support (mm)", m_Frame.dMinRemainSupport, 0.25);
    m_Frame.dAirGapSize = Float(m_sModeSection, "Outline Gap size (mm)", m_Frame.dAirGapSize, 0.09);
    ReadLogAndGridStyleKeys();
    ReadGridGroups();
    ReadPedestalKeys();
    ReadHollowKeys();
    ReadPhaseKeys();
    ReadCoatingKeys();
    ReadCarpetKeys();
    // The link settings belong to the global record and come from the base file alone; a layered
    // read leaves them as they are.
    if (!m_bLayer)
        ReadLinkKeys();
    ReadSupportKeys();
    ReadSatinInsertionLessKeys();
    ReadDensityKeys();
    ReadMachineBlock(m_App.Models().ModeSectionName(unsigned(m_nMode), false, false));
    ReadMachineBlock(m_App.Models().ModeSectionName(unsigned(m_nMode), true, false));
    ReadMultiMaterialKeys();
    ReadOneLampKeys();
    // Called after the other readers and in a base read only, so the records are already filled
    // from the base file at this point.
    if (!m_bLayer)
        LayerMaterialFiles(material, support);
}

// Works out the mode in three steps: take the current job type or the files' default, move it to a
// mode the mask allows, and force what is still out of range to 0. In both masks bit n stands for
// mode n.
void CParamReader::ChooseMode(bool full, const std::string& material) {
    CPrinterModels& models = m_App.Models();
    // The default of 255 sets the bits of modes 0 to 7, so a file without the key adds no limit of
    // its own below mode 8.
    int materialMask = Int("ResinParams", "EnabledModes", 255);
    if (!m_bLayer) {
        // The default follows the printer this read is about, the type it
        // ends with, not the one the record held before: at start-up the
        // record knows no printer yet, and a multi-material printer would
        // start with the one-material modes and gain its own only on the next
        // reload.
        const int type = Int("Machine Settings", "Machine Type", 2);
        // 15 enables modes 0 to 3, while 3 enables modes 0 and 1 only.
        m_Machine.m_iEnableModes = uint8_t(
            Int("Machine Settings", "EnabledModes", models.IsMultiMaterialType(type) ? 15 : 3));
    }
    materialMask &= m_Machine.m_iEnableModes;

    // A read that is not full keeps the job type the record holds; the default mode is looked up
    // only on a full read or when no mode has been chosen yet.
    int mode = m_Frame.iJobType;
    if (full || m_Frame.iJobType == kModeNone) {
        m_Machine.PrinterType = Int("Machine Settings", "Machine Type", m_Machine.PrinterType);
        mode = Int("Process", "Default Mode", 0);
        if (models.IsMultiMaterialType(m_Machine.PrinterType))
            mode = 3;
        // With a material named, the material's file has precedence for the default mode and the
        // mask; the values found so far are its fallbacks.
        if (!material.empty()) {
            std::string path, text, error;
            m_App.ResinConfigFile(material, m_Machine.PrinterType, false, "", path);
            platform::profile::Document materialDoc;
            // When the material's file cannot be read, materialDoc stays empty and the two lookups
            // below return their fallbacks, the mode and mask already found.
            if (platform::encoded::ReadFile(path, m_App.Key(), text, error))
                materialDoc.Parse(std::move(text));
            mode = materialDoc.GetInt("Process", "Default Mode", mode);
            materialMask = materialDoc.GetInt("ResinParams", "EnabledModes", materialMask);
        } else {
            mode = Int("Process", "Default Mode", 0);
        }
        // Repeated after the lookups because they may have replaced the 3 set above: a
        // multi-material type ends up with mode 3 whatever the files name as default.
        if (models.IsMultiMaterialType(m_Machine.PrinterType))
            mode = 3;
    }

    // The machine's mask is applied once more because the material's file may have replaced the
    // mask that was already cut to it.
    m_Frame.m_iEnableModes = uint8_t(m_Machine.m_iEnableModes & materialMask);
    // The mode is a bit set read from a user's file: it is worked on unsigned,
    // so a negative "Default Mode" is an out-of-range mode like any other
    // rather than a negative bit number.
    unsigned bits = unsigned(mode);
    // Modes with bit 2 set, such as 2 and 3, skip the search and are not checked against the mask.
    if (!(bits & 2u)) {
        // Bit 8 is an option on top of the mode, not a mode of its own, so it is taken off before
        // the mask is asked.
        const unsigned start = bits & ~8u;
        unsigned m = start;
        // At most one round of the five modes: a mode of 5 or above whose
        // mask allows none of modes 0-4 keeps its value instead of searching
        // for ever.
        auto allowed = [&](unsigned n) { return n < 32 && (unsigned(materialMask) >> n) & 1u; };
        // The search goes upwards and wraps after 4. Mode 4 with mask 3 steps to 0, which is
        // allowed, so the mode becomes 0; mode 1 with mask 17 passes 2 and 3 and stops at 4.
        if (!allowed(m)) {
            for (int step = 0; step < 5; ++step) {
                m = (m + 1) % 5;
                if (allowed(m) || m == start)
                    break;
            }
            // A round without success goes back to the start value, so the mode is left unchanged
            // rather than set to whichever one was tried last.
            if (!allowed(m))
                m = start;
        }
        if (m != start)
            bits = m;
    }
    // Leaves 0 to 5, each with or without bit 8. So 13 (8 + 5) stays, while 14 (8 + 6) becomes 0.
    // A mode of -1 has bit 2 set, skips the search above and is turned into 0 here.
    if ((bits & ~8u) > 5)
        bits = 0;
    // Printer types below 2 run in mode 0 only, whatever was chosen above.
    if (m_Machine.PrinterType < 2)
        bits = 0;
    mode = int(bits);
    // The same mode goes into the reader, the machine and the frame. It is at most 13 by now, so
    // the narrowing for iJobType loses nothing, and a later read that is not full starts from that
    // value.
    m_nMode = mode;
    m_Machine.ResolutionType = mode;
    m_Frame.iJobType = uint8_t(mode);
    m_sModeSection = models.ModeSectionName(unsigned(mode), false, false);
}

void CParamReader::ReadProcessKeys() {
    const int resY = LayerInt("Process", "Build Resolution Y", int(m_Frame.BuildResY), 300);
    // Only exactly 600 counts, and only for types from 2 up; anything else prints 300 in Y. The
    // type tested is the one the record holds at this moment: ReadResolutionKeys stores the file's
    // own type later, so a caller that wants 600 from a fresh record has to set the type first.
    m_bY600 = resY == 600 && m_Machine.PrinterType >= 2;
    if (!m_bLayer)
        m_Frame.bUseNewAlgorithms = Int("Process", "Use New Algorithms", 1) != 0;
    // An empty or missing path leaves the model material of an earlier read in place.
    const std::string modelPath = Text("Process", "Model Material Path", "", 200);
    if (!modelPath.empty())
        CopyField(m_Frame.m_sModelAsMaterial, sizeof(m_Frame.m_sModelAsMaterial), modelPath);

    const std::string s = "Improve support";
    m_Frame.max_thin_wall_thick = Float(s, "Min sample size", m_Frame.max_thin_wall_thick, 3);
    m_Frame.min_thin_wall_height =
        Float(s, "Min thin wall height", m_Frame.min_thin_wall_height, 0.5);
    m_Frame.vert_param1 = Float(s, "Vert. Wall Min thickness", m_Frame.vert_param1, 0.09);
    m_Frame.vert_param2 = Float(s, "Vert. Wall Height of max thickenning", m_Frame.vert_param2, 5);
    m_Frame.min_vert_wall_height =
        Float(s, "Vert. Wall Min Height", m_Frame.min_vert_wall_height, -1);
    // -1 marks a key the file does not have. The real default of 201 is stored and written into
    // the file, so the next read finds it there. The comparison is exact because a float holds -1
    // without rounding.
    if (m_Frame.min_vert_wall_height == -1.0f) {
        m_Frame.min_vert_wall_height = 201;
        WriteBack(s, "Vert. Wall Min Height", Format("%f", 201.0));
    }
}

void CParamReader::ReadOffsetKeys() {
    MainFrame_Var& f = m_Frame;
    const std::string& s = m_sModeSection;
    // Kept as text because an empty string tells a missing key from a real 0. The conversion below
    // needs that difference; a missing key also leaves Offset_Edge[0] alone.
    const std::string selective = Text(s, "Selective Offset (mm)", "");
    if (!selective.empty())
        f.Offset_Edge[0] = float(platform::profile::ParseDouble(selective));
    if (f.bUseNewAlgorithms) {
        // The old key is used only when ReadLuts returns 0, the key is present and the X table
        // still starts with 0, so a table already in the record is not overwritten.
        if (ReadLuts(s) == 0 && !selective.empty() && f.iOffsetLutX[0][0] == 0) {
            // The old single selective offset becomes a two-point table.
            std::memset(f.iOffsetLutX, 0, sizeof(f.iOffsetLutX));
            std::memset(f.iOffsetLutY, 0, sizeof(f.iOffsetLutY));
            std::memset(f.iBarrierPxsLutX, 0, sizeof(f.iBarrierPxsLutX));
            std::memset(f.iBarrierPxsLutY, 0, sizeof(f.iBarrierPxsLutY));
            const std::string minText = Text(s, "Min Model Size (mm)", "");
            const std::string maxText = Text(s, "Max Model Size (mm)", "");
            // Both sizes must really be in the file. The defaults 1 and 2 given to these keys
            // further down do not make a table, and without both sizes the four tables stay
            // cleared.
            if (!minText.empty() && !maxText.empty()) {
                const float minSize = float(platform::profile::ParseDouble(minText));
                const float maxSize = float(platform::profile::ParseDouble(maxText));
                // The table holds the offset with the opposite sign. Sizes 1 and 2 with a
                // selective offset of 0.05 give the points (1, 0) and (2, -0.05).
                const float offset = -f.Offset_Edge[0];
                // Row 0 takes the sizes and row 1 the offsets. The entry lut[1][0] is not written
                // because the clearing above already made it 0.
                for (float(*lut)[kLutPoints] : {f.iOffsetLutX, f.iOffsetLutY}) {
                    StoreFloat(&lut[0][0], minSize);
                    StoreFloat(&lut[0][1], maxSize);
                    StoreFloat(&lut[1][1], offset);
                }
                // The gap tables use the same two sizes but keep the sign of the gap. Without the
                // key they stay cleared while the offset tables are still filled.
                const std::string gapText = Text(s, "Outline Gap size (mm)", "");
                if (!gapText.empty()) {
                    const float gap = float(platform::profile::ParseDouble(gapText));
                    for (float(*lut)[kLutPoints] : {f.iBarrierPxsLutX, f.iBarrierPxsLutY}) {
                        StoreFloat(&lut[0][0], minSize);
                        StoreFloat(&lut[0][1], maxSize);
                        StoreFloat(&lut[1][1], gap);
                    }
                }
            }
        }
    }
    f.Offset_Edge[1] = Float(s, "Min Model Size (mm)", f.Offset_Edge[1], 1);
    f.Offset_Edge[2] = Float(s, "Max Model Size (mm)", f.Offset_Edge[2], 2);
    f.Offset_Edge[3] = Float(s, "Min Support Size (mm)", f.Offset_Edge[3], 0.5);
    f.Offset_Edge[4] = Float(s, "Max Support Size (mm)", f.Offset_Edge[4], 1.5);
}

void CParamReader::ReadResolutionKeys() {
    MainFrame_Var& f = m_Frame;
    Machine_Var& m = m_Machine;
    m.PrinterType = LayerInt("Machine Settings", "Machine Type", m.PrinterType, 2);
    // In a layered read a missing platform type follows the printer type set just above, so the
    // two statements must stay in this order.
    m.PlatFormType =
        uint8_t(Int("Machine Settings", "Platform Type", m_bLayer ? m.PrinterType : 2));
    // The low bit of the mode selects one of two layer heights and the double-drop default: modes
    // 1, 3 and 5 take entry 1, the even ones entry 0.
    const int odd = m_nMode & 1;
    if (!m_bLayer)
        m.AverageLayer[odd] = float(uint32_t(Int(m_sModeSection, "Av. Layer", odd ? 28 : 16)));
    f.doDoubleDrop = LayerInt(m_sModeSection, "Do DoubleDrop", f.doDoubleDrop, odd);
    const float resX = float(Number("Process", "Build Resolution X",
                                    m_bLayer && f.BuildResX > 0 ? double(f.BuildResX) : 600.0));
    // The test is written so that a value that is not a number fails it as well and goes to the
    // else branch, where the old resolution is kept or 600 is set.
    if (resX > 0 && resX <= 100000) {
        f.BuildResX = resX;
    } else {
        // A resolution of 0 or below would divide by zero below.
        Log(Format("[Process] Build Resolution X %f out of range in %s, kept %f", resX,
                   m_sDisplayName.c_str(), f.BuildResX > 0 ? f.BuildResX : 600.0f));
        if (!(f.BuildResX > 0))
            f.BuildResX = 600;
    }
    // Double drop counts twice in X: 600 becomes 1200 here, while BuildResX and the pixel size
    // below stay at 600.
    m.ModelResolutionX = f.BuildResX * (f.doDoubleDrop ? 2.0f : 1.0f);
    f.BuildResY = m_bY600 ? 600.0f : 300.0f;
    // Turns dots per inch into millimetres per pixel: 25.4 / 600 is about 0.0423 and 25.4 / 300
    // about 0.0847. The layer height is divided by 1000, so 16 gives 0.016.
    f.ResolutionX = 25.4f / f.BuildResX;
    f.ResolutionY = 25.4f / f.BuildResY;
    f.ResolutionZ = m.AverageLayer[odd] / 1000.0f;
}

// The files hold percentages and the record holds factors: 0.3 becomes 1.003. The fallback turns
// the current factor back into a percentage, 1.003 * 100 - 100 = 0.3, so a missing key keeps the
// factor apart from rounding.
void CParamReader::ReadShrinkKeys(const std::string& section, bool reread) {
    MainFrame_Var& f = m_Frame;
    const double shrink = reread     ? double(f.Scale_FactorX) * 100 - 100
                          : m_bLayer ? double(f.Scale_FactorX) * 100 - 100
                                     : 0.3;
    f.Scale_FactorX = float(Number(section, "Shrink Compensation (%)", shrink) / 100 + 1);
    f.fScaleFactorCnst = f.Scale_FactorX;
    const float before = f.fScaleFactorLnr;
    if (reread) {
        // While the linear factor is fresh, a reread without the key divides it by 1.5, so 0.3
        // becomes 0.2. The value has then changed, the flag drops on the next statement but one,
        // and a further reread keeps 0.2 instead of dividing again.
        const double fallback = m_bLinearFresh ? double(before) / 1.5 : double(before);
        f.fScaleFactorLnr = float(Number(section, "Shrink Compensation X linear factor", fallback));
        m_bLinearFresh = m_bLinearFresh && f.fScaleFactorLnr == before;
    } else {
        f.fScaleFactorLnr = Float(section, "Shrink Compensation X linear factor", before, 0);
        // A base read makes the factor fresh in any case, a layered one only when its file changed
        // the value.
        m_bLinearFresh = !m_bLayer || f.fScaleFactorLnr != before;
    }
    f.factorY = reread ? float(Number(section, "Shrink Compensation Y factor", f.factorY))
                       : Float(section, "Shrink Compensation Y factor", f.factorY, 1);
    const double shrinkZ = reread || m_bLayer ? double(f.Scale_FactorZ) * 100 - 100 : 0.2;
    f.Scale_FactorZ = float(Number(section, "Shrink Compensation Z (%)", shrinkZ) / 100 + 1);
}

void CParamReader::ReadVacancyKeys() {
    MainFrame_Var& f = m_Frame;
    ReadNumberList(Text(m_sModeSection, "Vacancy Dist (mm)", "0.5 0.9 1.9"), f.pVacancyDist,
                   kVacancyEntries);
    ReadNumberList(Text(m_sModeSection, "Vacancy Size (mm)", "0.42 0.09 0"), f.pVacancySize,
                   kVacancyEntries);
    f.VacancyVertDist =
        platform::profile::ParseDouble(Text(m_sModeSection, "Vacancy Vert Dist(mm)", "0.5"));
    f.distVacancyFromBorder = float(Number("Model Fining", "Vacancy Wall Size (mm)", -1));
    // The same marker scheme as in ReadProcessKeys: -1 means the key is missing, and 0.17 is
    // stored and written back.
    if (f.distVacancyFromBorder == -1.0f) {
        f.distVacancyFromBorder = 0.17f;
        WriteBack("Model Fining", "Vacancy Wall Size (mm)", Format("%f", 0.17));
    }
    const int look = Int("Model Fining", "Look on Support", -1);
    if (look == -1) {
        WriteBack("Model Fining", "Look on Support", "0");
        f.maxVacancySupportDepth = 0;
    } else {
        // Any value but 0 and the marker turns the look on the support on, with the thin-wall
        // thickness as depth. That thickness comes from ReadProcessKeys, which must have run
        // before.
        f.maxVacancySupportDepth = look != 0 ? f.max_thin_wall_thick : 0;
    }
}

void CParamReader::ReadLogAndGridStyleKeys() {
    if (!m_bLayer) {
        m_Global.bWriteLog = Int("Log file", "Write to log file", 1);
        m_Global.bWriteDebugLog = Int("Log file", "Write to debug log file", 1);
        std::string name = Text("Log file", "File name", "Varno");
        // The fallback in the lookup covers a missing key; this covers a key that is there but
        // empty.
        m_Global.sLogName = name.empty() ? std::string("Varno") : name;
        m_Global.fMaxLogSizeMb =
            float(platform::profile::ParseDouble(Text("Log file", "Max File Size (Mb)", "3.")));
        // In a layered read the new style counts only if the station's own ini file allows it,
        // which is why the switch below is read from MachineIniPath and not from the document at
        // hand. Without that key it is allowed.
        m_Frame.Grid_style = Int("Improve support", "Grid Style", 0);
    } else if (platform::profile::GetInt(m_App.MachineIniPath(), "Grid", "Use Support Grid Style",
                                         1) != 0) {
        m_Frame.Grid_style = Int("Improve support", "Grid Style", m_Frame.Grid_style);
    }
}

void CParamReader::ReadGridGroups() {
    MainFrame_Var& f = m_Frame;
    const std::string s = "Improve support";
    // Read before the loop because it overrides two settings of each group there: grid type 4
    // becomes 0 and the fine grid is switched off.
    f.bAirSpprtGrid = LayerInt(s, "Air Support Grid", f.bAirSpprtGrid, 0) != 0;
    f.Grid_Resin = int16_t(LayerInt(s, "Grid Resin", f.Grid_Resin, 0));
    TextField(s, "Support Material", f.m_sSupportAsMaterial, sizeof(f.m_sSupportAsMaterial));
    TextField(s, "Fine Grid Material", f.m_sFineGridAsMaterial, sizeof(f.m_sFineGridAsMaterial));
    TextField(s, "Outline Material", f.m_sOutlineAsMaterial, sizeof(f.m_sOutlineAsMaterial));

    for (int g = 0; g < 3; ++g) {
        const std::string section = std::string(kGridGroups[g]) + " Grid";
        int type = LayerInt(section, "Grid type", f.Grid_type[g], 4);
        if (type == 4 && f.bAirSpprtGrid)
            type = 0;
        f.Grid_type[g] = type;
        f.Interf_widthX[g] = Float(section, "Interface WidthX", f.Interf_widthX[g], 0.35);
        f.Interf_widthZDown[g] = Float(section, "Interface WidthZ", f.Interf_widthZDown[g], 0.04);
        // In a base read the upward width defaults to the downward one just read, so a file that
        // names only "Interface WidthZ" sets both.
        f.Interf_widthZUp[g] =
            Float(section, "Interface WidthZ Up", f.Interf_widthZUp[g], f.Interf_widthZDown[g]);
        // With an air support grid the key is not looked up at all; the fine grid is 0 even if the
        // file asks for it.
        f.do_Fine_grid[g] =
            f.bAirSpprtGrid ? 0 : LayerInt(section, "Apply Fine Grid", f.do_Fine_grid[g], 1);
        f.FineGrid_width[g] = Float(section, "Fine Grid Width", f.FineGrid_width[g], 0.09);
        f.FineGrid_space[g] = Float(section, "Fine Grid Space", f.FineGrid_space[g], 0.17);
        f.Fine_grid_outline[g] = Float(section, "Fine Grid Thick X&Y", f.Fine_grid_outline[g], 0);
        f.Fine_grid_outline_z[g] =
            Float(section, "Fine Grid Thick Z", f.Fine_grid_outline_z[g], 0.4);
        f.Grid_spaceX[g] = Float(section, "Grid SpaceX", f.Grid_spaceX[g], 0.34);
        f.Grid_spaceY[g] = Float(section, "Grid SpaceY", f.Grid_spaceY[g], 0.34);
        f.Grid_spaceZ[g] = Float(section, "Grid SpaceZ", f.Grid_spaceZ[g], 0.02);
        f.Grid_widthX[g] = Float(section, "Grid WidthX", f.Grid_widthX[g], 0.169);
        f.Grid_widthY[g] = Float(section, "Grid WidthY", f.Grid_widthY[g], 0.169);
        f.Grid_widthZ[g] = Float(section, "Grid WidthZ", f.Grid_widthZ[g], 1);
        f.gridOffstCycleH[g] =
            Float(section, "Grid Offset Cycle Height", f.gridOffstCycleH[g], 0.3);
    }
}

void CParamReader::ReadPedestalKeys() {
    MainFrame_Var& f = m_Frame;
    const std::string g = "Grid", r = "Reinforced Grid";
    f.PedestalGrid_spaceX = Float(g, "Pedestal Grid SpaceX", f.PedestalGrid_spaceX, 0.34);
    f.PedestalGrid_spaceY = Float(g, "Pedestal Grid SpaceY", f.PedestalGrid_spaceY, 0.34);
    f.PedestalGrid_spaceZ = Float(g, "Pedestal Grid SpaceZ", f.PedestalGrid_spaceZ, 0);
    f.PedestalGrid_widthX = Float(g, "Pedestal Grid WidthX", f.PedestalGrid_widthX, 0.212);
    f.PedestalGrid_widthY = Float(g, "Pedestal Grid WidthY", f.PedestalGrid_widthY, 0.169);
    f.PedestalGrid_widthZ = Float(g, "Pedestal Grid WidthZ", f.PedestalGrid_widthZ, 1);
    f.ReinforcedPedestalGrid_spaceX =
        Float(r, "Reinforced Pedestal Grid SpaceX", f.ReinforcedPedestalGrid_spaceX, 0.34);
    f.ReinforcedPedestalGrid_spaceY =
        Float(r, "Reinforced Pedestal Grid SpaceY", f.ReinforcedPedestalGrid_spaceY, 0.34);
    f.ReinforcedPedestalGrid_spaceZ =
        Float(r, "Reinforced Pedestal Grid SpaceZ", f.ReinforcedPedestalGrid_spaceZ, 0);
    f.ReinforcedPedestalGrid_widthX =
        Float(r, "Reinforced Pedestal Grid WidthX", f.ReinforcedPedestalGrid_widthX, 0.212);
    f.ReinforcedPedestalGrid_widthY =
        Float(r, "Reinforced Pedestal Grid WidthY", f.ReinforcedPedestalGrid_widthY, 0.169);
    f.ReinforcedPedestalGrid_widthZ =
        Float(r, "Reinforced Pedestal Grid WidthZ", f.ReinforcedPedestalGrid_widthZ, 1);
    f.ReinforcedPedestalOutlineX =
        Float(r, "Reinforced Pedestal Outline X", f.ReinforcedPedestalOutlineX, 0);
    f.ReinforcedPedestalOutlineY =
        Float(r, "Reinforced Pedestal Outline Y", f.ReinforcedPedestalOutlineY, 0);
    const int canDo = platform::profile::ParseInt(
        Text(g, "Can Do Reinforced Pedestal",
             Format("%d", m_bLayer ? int(f.CanDoReinforcedPedestal) : 0)),
        0);
    f.CanDoReinforcedPedestal = canDo;
    // In a base read the ability is the default for the action: a file with "Can Do" at 1 and no
    // "Do" key gets the reinforced pedestal. In a layered read the current choice stays.
    f.DoReinforcedPedestal = LayerInt(g, "Do Reinforced Pedestal", f.DoReinforcedPedestal, canDo);
}

void CParamReader::ReadHollowKeys() {
    MainFrame_Var& f = m_Frame;
    const std::string h = "Hollow";
    f.doHollow = uint8_t(LayerInt(h, "Do Hollow", f.doHollow, 0));
    // Only 1 switches this on; other non-zero values count as off, unlike the flags tested against
    // 0.
    f.bHollowExact = LayerInt(h, "ExactShield", f.bHollowExact, 0) == 1;
    f.shieldThick = Float(h, "Shield Thickness", f.shieldThick, 1.35);
    f.hollowOutlineXY = Float(h, "Inside Outline Width XY", f.hollowOutlineXY, 0.45);
    // Read through Int, as is the air support flag at the end, so a layered file without these
    // keys sets them to 4 and 0 instead of keeping the current values.
    f.hollow_grid_type = Int(h, "Hollow Grid Type", 4);
    f.hollow_Grid_spaceX = Float(h, "Grid SpaceX", f.hollow_Grid_spaceX, 0.4);
    f.hollow_Grid_spaceY = Float(h, "Grid SpaceY", f.hollow_Grid_spaceY, 0.4);
    f.hollow_Grid_spaceZ = Float(h, "Grid SpaceZ", f.hollow_Grid_spaceZ, 2);
    f.hollow_Grid_widthX = Float(h, "Grid WidthX", f.hollow_Grid_widthX, 0.4);
    f.hollow_Grid_widthY = Float(h, "Grid WidthY", f.hollow_Grid_widthY, 0.4);
    f.hollow_Grid_widthZ = Float(h, "Grid WidthZ", f.hollow_Grid_widthZ, 2);
    f.hollow_Grid_TapezZ = Float(h, "Trapez Grid Z", f.hollow_Grid_TapezZ, 0);
    f.hollow_Grid_max_widthX = Float(h, "Max_Grid WidthX", f.hollow_Grid_max_widthX, 0);
    f.hollow_Grid_max_widthY = Float(h, "Max_Grid WidthY", f.hollow_Grid_max_widthY, 0);
    f.bhollow_AirSpprtGrid = Int(h, "Air Support Grid", 0) != 0;
}

void CParamReader::ReadPhaseKeys() {
    MainFrame_Var& f = m_Frame;
    for (int p = 0; p < 2; ++p) {
        // Index 0 of the phase arrays is the main phase and index 1 the second; both sections have
        // the same keys and defaults.
        const std::string s = p == 0 ? "Main Phase" : "Second Phase";
        f.phaseColMaterial[p] = uint8_t(LayerInt(s, "Column Material", f.phaseColMaterial[p], 0));
        f.phaseSpaceMaterial[p] =
            uint8_t(LayerInt(s, "Space Material", f.phaseSpaceMaterial[p], 0));
        f.phase_Grid_spaceX[p] = Float(s, "Grid SpaceX", f.phase_Grid_spaceX[p], 0);
        f.phase_Grid_spaceY[p] = Float(s, "Grid SpaceY", f.phase_Grid_spaceY[p], 0);
        f.phase_Grid_spaceZ[p] = Float(s, "Grid SpaceZ", f.phase_Grid_spaceZ[p], 0);
        f.phase_Grid_widthX[p] = Float(s, "Grid WidthX", f.phase_Grid_widthX[p], 1);
        f.phase_Grid_widthY[p] = Float(s, "Grid WidthY", f.phase_Grid_widthY[p], 1);
        f.phase_Grid_widthZ[p] = Float(s, "Grid WidthZ", f.phase_Grid_widthZ[p], 0);
        f.phaseZ[p] = Float(s, "Z Thickness", f.phaseZ[p], 0);
        f.phase_offset_x[p] = Float(s, "Grid Offset X", f.phase_offset_x[p], 0);
        f.phase_offset_y[p] = Float(s, "Grid Offset Y", f.phase_offset_y[p], 0);
        f.add_phase_offset_x[p] = Float(s, "Additive Offset X", f.add_phase_offset_x[p], 0);
        f.add_phase_offset_y[p] = Float(s, "Additive Offset Y", f.add_phase_offset_y[p], 0);
        f.add_phase_offset_cycle[p] =
            LayerInt(s, "Additive Offset Cycle", f.add_phase_offset_cycle[p], 0);
        f.add_phase_offset_smooth[p] =
            LayerInt(s, "Additive Offset Smooth", f.add_phase_offset_smooth[p], 0) != 0;
    }
}

void CParamReader::ReadCoatingKeys() {
    MainFrame_Var& f = m_Frame;
    std::string reason;
    // A coating file that can be read takes precedence, and the "Coat Phase" keys are then not
    // looked at.
    if (ReadCoatPhaseFile(m_sDisplayName, f, m_App.Key(), &reason))
        return;
    // The call above is tried for each file read, so failing is normal for other files; only a
    // name containing ".cmt" makes it worth a log entry.
    if (m_sDisplayName.find(".cmt") != std::string::npos)
        Log("coating file not read: " + reason);
    const std::string c = "Coat Phase";
    const int coating = LayerInt(c, "Do Coating", f.iCoating, 0);
    // Keeps the count within the coating arrays that the loop below indexes. Compared unsigned, a
    // negative count looks huge, so it is set to kMaxCoatings just like one that is too large.
    f.iCoating = unsigned(coating) > unsigned(kMaxCoatings) ? kMaxCoatings : coating;
    auto number = [&](const std::string& key) {
        return float(platform::profile::ParseDouble(Text(c, key.c_str(), "")));
    };
    for (int n = 0; n < f.iCoating; ++n) {
        CopyField(f.coatMaterials[n], sizeof(f.coatMaterials[n]),
                  Text(c, Format("Material_%d", n).c_str(), "", 100));
        // Entries 0 to 2 are the glossy thickness in X, Y and Z, entries 3 to 5 the matte one. The
        // general thickness is set first and an axis key above 0.0001 replaces it.
        float t[6]; // the record's floats are not aligned: work on a copy
        const float glossy = number(Format("Thickness_%d", n));
        const float matte = number(Format("Matte Thickness_%d", n));
        const char* axes[3] = {"X", "Y", "Z"};
        for (int a = 0; a < 3; ++a) {
            t[a] = glossy;
            const float v = number(Format("Thickness%s_%d", axes[a], n));
            if (v > 0.0001f)
                t[a] = v;
        }
        for (int a = 0; a < 3; ++a) {
            t[3 + a] = matte;
            const float v = number(Format("Matte Thickness%s_%d", axes[a], n));
            if (v > 0.0001f)
                t[3 + a] = v;
        }
        // A matte axis without a thickness takes the glossy one of the same axis, so the glossy
        // values must be complete by now. Glossy 0.2, 0.2, 0.3 with matte 0, 0.1, 0 gives matte
        // 0.2, 0.1, 0.3.
        for (int a = 0; a < 3; ++a)
            if (t[3 + a] < 0.0001f)
                t[3 + a] = t[a];
        std::memcpy(f.coatPhaseThick[n], t, sizeof(t));
    }
}

void CParamReader::ReadCarpetKeys() {
    MainFrame_Var& f = m_Frame;
    const std::string c = "Carpet";
    f.CarpetHeight = Float(c, "Height", f.CarpetHeight, 0.06);
    f.CarpetThicken = Float(c, "Thicken", f.CarpetThicken, 2);
    f.protector_XY = Float(c, "Protector XY", f.protector_XY, 1);
    f.protector_Z = Float(c, "Protector Z", f.protector_Z, 0.2);
    f.Carpet_grid_width = Float(c, "Grid Width (mm)", f.Carpet_grid_width, -1);
    if (f.Carpet_grid_width == -1.0f) {
        f.Carpet_grid_width = 0.5f;
        WriteBack(c, "Grid Width (mm)", Format("%f", 0.5));
    }
    f.top_protector_Z = LayerInt(c, "Top Protector Z (layers)", f.top_protector_Z, 1);
    f.Carpet_grid_type = LayerInt(c, "Grid Type", f.Carpet_grid_type, 1);
    // Derived from the two values read above: 0 without a carpet height, 1 with a height but no Z
    // protector, 2 with both. The defaults 0.06 and 0.2 give 2.
    f.SendCarpet = f.CarpetHeight == 0 ? 0 : f.protector_Z == 0 ? 1 : 2;
}

void CParamReader::ReadLinkKeys() {
    GlobalProp& g = m_Global;
    g.iCompressionType = Int("Compression", "Compression type", 1);
    g.iPort = Int("Port", "IP_PORT", 11);
    CopyField(g.sAddress, sizeof(g.sAddress), Text("Port", "IP_ADDRESS", "UNKNOWN", 256));
    g.iWaitTimeoutMs = Int("Timeout", "Wait", 600000);
    g.iAckTimeoutMs = Int("Timeout", "Acknowledge", 12000);
    g.iMaxTry = Int("Timeout", "Max Try", 1);
    g.iFillGaps = Int("Improve support", "Fill Gaps", 100);
    // 100 is the marker for a missing key here, so a file that really says 100 is treated the same
    // way and ends up with 1.
    if (g.iFillGaps == 100) {
        g.iFillGaps = 1;
        WriteBack("Improve support", "Fill Gaps", "1");
    }
}

void CParamReader::ReadSupportKeys() {
    MainFrame_Var& f = m_Frame;
    const std::string s = "Improve support";
    f.Type_support = LayerInt(s, "Type support", f.Type_support, 2);
    f.doPedestal = LayerInt(s, "Do Pedestal", f.doPedestal, 1);
    f.PedestThick = Float(s, "Thick of Pedestal", f.PedestThick, 1);
    f.separatePedestal = Float(s, "Separate Pedestal", f.separatePedestal, 0.03);
    f.Style = LayerInt(s, "Building Style", f.Style, 0);
    for (int k = 0; k < 2; ++k) {
        const char* key = k == 0 ? "Matte Thickening" : "Satin Thickening";
        const std::string fallback = m_bLayer ? Format("%f, %f, %d", f.thickening_model[k],
                                                       f.thickening_supp[k], int(f.thick_cover[k]))
                                              : std::string("1, 1, 10");
        // The scan works on locals because the cover is 16 bits wide in the record while "%d"
        // writes an int. They start with the current values, so a text with fewer than three
        // numbers changes only those it gives.
        float model = f.thickening_model[k], supp = f.thickening_supp[k];
        int cover = f.thick_cover[k];
        platform::scan::Scan(Text(s, key, fallback).c_str(), "%f, %f, %d", &model, &supp, &cover);
        f.thickening_model[k] = model;
        f.thickening_supp[k] = supp;
        f.thick_cover[k] = int16_t(cover);
    }
    // Entry 3 repeats the matte values of entry 0, so it has to be copied after the loop has read
    // them.
    f.thickening_model[3] = f.thickening_model[0];
    f.thickening_supp[3] = f.thickening_supp[0];
    float glossy = f.thickening_supp[2];
    platform::scan::Scan(Text(s, "Full Glossy Thickening",
                              m_bLayer ? Format("%f", f.thickening_supp[2]) : std::string("1"))
                             .c_str(),
                         "%f", &glossy);
    f.thickening_supp[2] = glossy;
    // Full glossy thickens the support only; its model entry is fixed at 0 and has no key.
    f.thickening_model[2] = 0;
    f.min_vert_angle[3] = Float(s, "Gloss Angle", f.min_vert_angle[3], 89);
    // One key sets entries 0 and 1 together; the fallback in a layered read is entry 0.
    f.min_vert_angle[0] = f.min_vert_angle[1] = Float(s, "Matte Angle", f.min_vert_angle[0], 0);
    f.min_vert_angle[2] = Float(s, "Min Gloss Angle", f.min_vert_angle[2], 90.5);
    f.max_vert_angle = Float(s, "Max Gloss Angle", f.max_vert_angle, 0);
    f.min_sup_thin_wall_size0 =
        Float(s, "Min Support Thin Wall size 0", f.min_sup_thin_wall_size0, 3);
    f.min_sup_thin_wall_size200 =
        Float(s, "Min Support Thin Wall size 200", f.min_sup_thin_wall_size200, 10);
}

void CParamReader::ReadSatinInsertionLessKeys() {
    MainFrame_Var& f = m_Frame;
    const std::string sa = "Satin", in = "Insertion", le = "Less";
    f.min_model_thin_wall_size =
        Float(sa, "Min Model Thin Wall size", f.min_model_thin_wall_size, 0.5);
    f.cleanParam = Float(sa, "Thin Wall Cleaning Space", f.cleanParam, 0.09);
    f.satenVertWallH = Float(sa, "Vert. Wall Min Height", f.satenVertWallH, -1);
    if (f.satenVertWallH == -1.0f) {
        f.satenVertWallH = 0;
        WriteBack(sa, "Vert. Wall Min Height", Format("%f", 0.0));
    }

    f.doInsertion = LayerInt(in, "Do Insertion", f.doInsertion, 0) != 0;
    f.doHollowInsertion = LayerInt(in, "Do Hollow", f.doHollowInsertion, 0) != 0;
    f.upIsertDst = float(platform::profile::ParseDouble(Text(in, "Offset", "1")));
    f.HollowInsertionWidth = Float(in, "Shield Width", f.HollowInsertionWidth, 1);
    f.dHollowGridStep = Float(in, "Grid Step", f.dHollowGridStep, 15);
    f.dHollowGridWall = Float(in, "Grid Wall", f.dHollowGridWall, 5);
    // The grid step has to be larger than the wall. A step of 5 with a wall of 5 sets both to 0,
    // while the defaults 15 and 5 stay.
    if (f.dHollowGridStep <= f.dHollowGridWall)
        f.dHollowGridStep = f.dHollowGridWall = 0;
    f.dInsertionBottomThickness = Float(in, "Bottom Thickness", f.dInsertionBottomThickness, 2);
    // The outline is at most half the offset read above: an offset of 1 leaves the default 0.2
    // alone, an offset of 0.3 cuts it to 0.15. The offset must therefore be read first.
    f.dOutlineThickness =
        std::min(Float(in, "Outline Thickness", f.dOutlineThickness, 0.2), f.upIsertDst / 2);
    // Limited to 90 from above only. Like "Offset", this key has a fixed default, so a layered
    // file without it returns the angle to 70.
    f.dSlopeAngleGrad =
        std::min(float(platform::profile::ParseDouble(Text(in, "Slope Angle Grad", "70"))), 90.0f);
    f.bIcludePedestalinIsrtn = LayerInt(in, "Include Pedestal", f.bIcludePedestalinIsrtn, 1) != 0;

    f.lessOutlineZ = Float(le, "Outline Z (mm)", f.lessOutlineZ, 1);
    f.lessOutlineXY = Float(le, "Outline XY (mm)", f.lessOutlineXY, 1);
    f.lessGradOutlineXY = Float(le, "Gradual Distance XY (mm)", f.lessGradOutlineXY, 1);
}
