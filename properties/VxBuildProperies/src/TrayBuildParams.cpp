/*
 * Moves the build parameters of a tray between the scene's text values and the MainFrame_Var
 * record. Loading runs section by section through CTrayValues, where a missing required value
 * throws its reason as a string; LoadTrayBuildParams catches it and turns it into an error text.
 * Storing goes through CTrayWriter with the same sections and keys, so what is written can be
 * loaded again, rounded to the decimals of each format. Storing also adds the tray box, resin
 * color and machine type from the ini files.
 */
#include "TrayBuildParams.h"

#include "LinkBase/VxScene.h"

#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Scan.h"

#include <cstdlib>

namespace {

using platform::format::Format;

// The scene's values of one section as the reader takes them: a value counts
// only when it exists and is not empty; a required one that does not stops the
// read with its reason.
class CTrayValues {
public:
    // Keeps a reference to the scene, so the scene must outlive this object; the section name is
    // copied, which lets callers pass a temporary text.
    CTrayValues(VxScene& scene, const char* section) : m_Scene(scene), m_sSection(section) {}

    // The output text may have been changed even when the result is false, so callers use it only
    // on true.
    bool Get(const char* key, std::string& out) const {
        return m_Scene.GetUserData(m_sSection.c_str(), key, out) == QxErrorNone && !out.empty();
    }
    // The value when present, else `current`.
    float Optional(const char* key, float current) const {
        // Passing the record's present value as `current` is what lets an older tray without the
        // key keep the setting already in the record.
        std::string text;
        return Get(key, text) ? float(platform::profile::ParseDouble(text)) : current;
    }
    int32_t OptionalInt(const char* key, int32_t current) const {
        std::string text;
        return Get(key, text) ? platform::profile::ParseInt(text, 0) : current;
    }
    // The value's text; throws the reason when it is missing or empty.
    std::string Required(const char* key, const char* reason) const {
        std::string text;
        if (!Get(key, text))
            throw std::string(reason);
        return text;
    }
    float RequiredFloat(const char* key, const char* reason) const {
        return float(platform::profile::ParseDouble(Required(key, reason)));
    }
    int32_t RequiredInt(const char* key, const char* reason) const {
        return platform::profile::ParseInt(Required(key, reason), 0);
    }

private:
    VxScene& m_Scene;
    std::string m_sSection;
};

// "model, support, cover" of thickening `i`; the fields not parsed keep their
// values. (The record is packed: fields are read through locals.)
void ParseThickening(const std::string& text, MainFrame_Var& f, int i) {
    float model = f.thickening_model[i], support = f.thickening_supp[i];
    int cover = f.thick_cover[i];
    // The scan writes into locals that start with the present values. "0.1, 0.2" therefore changes
    // model and support and leaves cover as it was.
    platform::scan::Scan(text.c_str(), "%f, %f, %d", &model, &support, &cover);
    f.thickening_model[i] = model;
    f.thickening_supp[i] = support;
    f.thick_cover[i] = int16_t(cover);
}

// The mode is read first because it decides which keys count. With 0 nothing more is read, other
// values add thickness and height, and only 2 adds the protector and the carpet grid. Fields that
// are skipped keep their values.
void ReadCarpet(VxScene& scene, MainFrame_Var& f) {
    const CTrayValues carpet(scene, "Carpet");
    f.SendCarpet = carpet.OptionalInt("Send Carpet", f.SendCarpet);
    if (f.SendCarpet != 0) {
        f.CarpetThicken = carpet.Optional("Carpet Thicken", f.CarpetThicken);
        f.CarpetHeight = carpet.Optional("Carpet Height", f.CarpetHeight);
    }
    if (f.SendCarpet == 2) {
        f.protector_XY = carpet.Optional("Protector XY", f.protector_XY);
        f.protector_Z = carpet.Optional("Protector Z", f.protector_Z);
        f.top_protector_Z = carpet.OptionalInt("Top Protector Z", f.top_protector_Z);
        f.Carpet_grid_width = carpet.Optional("Carpet Grid width", f.Carpet_grid_width);
        f.Carpet_grid_type = carpet.OptionalInt("Carpet Grid type", f.Carpet_grid_type);
    }
}

// Most keys of this section are required, and the first one missing ends the whole load. Index 0
// of the finish arrays is matte, 1 satin and 2 full glossy.
void ReadImproveSupport(VxScene& scene, MainFrame_Var& f) {
    const CTrayValues s(scene, "Improve support");
    f.separatePedestal = s.Optional("Separate Pedestal", f.separatePedestal);
    f.doPedestal = s.RequiredInt("Build Pedestal", "Bad VTF - Build Pedestal");
    f.PedestThick = s.RequiredFloat("Pedestal Height", "Bad VTF - Pedestal Height");
    f.Style = s.RequiredInt("Build Style", "Bad VTF - Build Style");
    ParseThickening(s.Required("Thick Matte", "Bad VTF - IMPROVEMENT_THICKENING_MATTE"), f, 0);
    // Index 3 has no key of its own for thickening: it takes the matte values, so this must come
    // after the matte text is parsed.
    f.thickening_model[3] = f.thickening_model[0];
    f.thickening_supp[3] = f.thickening_supp[0];
    ParseThickening(s.Required("Thick Satin", "Bad VTF - IMPROVEMENT_THICKENING_SATEN"), f, 1);
    // Full glossy stores a single number, the support thickening. Its model thickening is set to 0
    // and its cover is left alone.
    float glossy = f.thickening_supp[2];
    platform::scan::Scan(
        s.Required("Thick FullGlossy", "Bad VTF - IMPROVEMENT_THICKENING_FULLGLOSSY").c_str(), "%f",
        &glossy);
    f.thickening_supp[2] = glossy;
    f.thickening_model[2] = 0;
    f.min_vert_angle[3] = s.RequiredFloat("Gloss Angle", "Bad VTF - IMPROVEMENT_GLOSS_ANGLE");
    // One key serves both matte and satin, which is why WriteImproveSupport stores only index 0.
    f.min_vert_angle[0] = f.min_vert_angle[1] =
        s.RequiredFloat("Matte Angle", "Bad VTF - IMPROVEMENT_MATTE_ANGLE");
    f.Type_support = s.RequiredInt("Type support", "Bad VTF - Type support");
    f.Grid_style = s.RequiredInt("Grid Style", "Bad VTF - Grid Style");
    std::string text;
    // Unlike the optional values above, a missing key here resets the field to 0 instead of
    // keeping the record's value.
    f.Grid_Resin = int16_t(s.Get("Grid Resin", text) ? platform::profile::ParseInt(text, 0) : 0);
}

// The index picks both the section, named after kGridNames, and the element in each array, so the
// order of kGridNames must stay the same for reading and writing.
void ReadGridGroup(VxScene& scene, MainFrame_Var& f, int g) {
    const std::string section = std::string(kGridNames[g]) + " Grid";
    const CTrayValues s(scene, section.c_str());
    f.Interf_widthX[g] = s.RequiredFloat("Interface WidthX", "Bad VTF - Interface WidthX");
    f.Interf_widthZDown[g] = s.RequiredFloat("Interface WidthZ", "Bad VTF - Interface WidthZ");
    // The upper width starts as a copy of the lower one, so a tray that has only "Interface
    // WidthZ" gets the same width on both sides. With 0.4 there and no "Up" key, both become 0.4.
    f.Interf_widthZUp[g] = f.Interf_widthZDown[g];
    f.Interf_widthZUp[g] = s.Optional("Interface WidthZ Up", f.Interf_widthZUp[g]);
    f.Grid_type[g] = s.RequiredInt("Grid type", "Bad VTF - Grid type");
    f.Grid_widthX[g] = s.RequiredFloat("Grid WidthX", "Bad VTF - Grid WidthX");
    f.Grid_widthY[g] = s.RequiredFloat("Grid WidthY", "Bad VTF - Grid WidthY");
    f.Grid_widthZ[g] = s.RequiredFloat("Grid WidthZ", "Bad VTF - Grid WidthZ");
    f.Grid_spaceX[g] = s.RequiredFloat("Grid SpaceX", "Bad VTF - Grid SpaceX");
    f.Grid_spaceY[g] = s.RequiredFloat("Grid SpaceY", "Bad VTF - Grid SpaceY");
    f.Grid_spaceZ[g] = s.RequiredFloat("Grid SpaceZ", "Bad VTF - Grid SpaceZ");
    f.do_Fine_grid[g] = s.OptionalInt("Apply Fine Grid", f.do_Fine_grid[g]);
    f.FineGrid_width[g] = s.Optional("Fine Grid Width", f.FineGrid_width[g]);
    f.FineGrid_space[g] = s.Optional("Fine Grid Space", f.FineGrid_space[g]);
    f.Fine_grid_outline[g] = s.Optional("Fine Grid Thick X&Y", f.Fine_grid_outline[g]);
    f.Fine_grid_outline_z[g] = s.Optional("Fine Grid Thick Z", f.Fine_grid_outline_z[g]);
}

// The six sizes are required; only the reinforced choice may be missing.
void ReadPedestalGrid(VxScene& scene, MainFrame_Var& f) {
    const CTrayValues s(scene, "Grid");
    f.PedestalGrid_widthX =
        s.RequiredFloat("Pedestal Grid widthX", "Bad VTF - Pedestal Grid widthX");
    f.PedestalGrid_widthY =
        s.RequiredFloat("Pedestal Grid widthY", "Bad VTF - Pedestal Grid widthY");
    f.PedestalGrid_widthZ =
        s.RequiredFloat("Pedestal Grid widthZ", "Bad VTF - Pedestal Grid widthZ");
    f.PedestalGrid_spaceX =
        s.RequiredFloat("Pedestal Grid spaceX", "Bad VTF - Pedestal Grid spaceX");
    f.PedestalGrid_spaceY =
        s.RequiredFloat("Pedestal Grid spaceY", "Bad VTF - Pedestal Grid spaceY");
    f.PedestalGrid_spaceZ =
        s.RequiredFloat("Pedestal Grid spaceZ", "Bad VTF - Pedestal Grid spaceZ");
    f.DoReinforcedPedestal = s.OptionalInt("Do Reinforced Pedestal Grid", f.DoReinforcedPedestal);
}

// -- writing --

class CTrayWriter {
public:
    // Holds a reference only, so the scene must live as long as the writer.
    explicit CTrayWriter(VxScene& scene) : m_Scene(scene) {}
    void Put(const char* section, const char* key, const std::string& value) {
        m_Scene.SetUserData(section, key, value.c_str());
    }
    void Int(const char* section, const char* key, int value) {
        Put(section, key, Format("%d", value));
    }
    // Uses the same test as the reader: a key with an empty value counts as absent, so a default
    // may still be written over it.
    bool Has(const char* section, const char* key) {
        std::string text;
        return m_Scene.GetUserData(section, key, text) == QxErrorNone && !text.empty();
    }

private:
    VxScene& m_Scene;
};

// Follows the conditions of ReadCarpet. Keys that do not apply to the mode are not written, but
// ones the scene already has are not removed either.
void WriteCarpet(CTrayWriter& w, const MainFrame_Var& f) {
    w.Int("Carpet", "Send Carpet", f.SendCarpet);
    if (f.SendCarpet != 0) {
        // The number of decimals limits what survives a round trip: 0.014 is stored as 0.01 here,
        // while the height below keeps it as 0.014.
        w.Put("Carpet", "Carpet Thicken", Format("%.2f", f.CarpetThicken));
        w.Put("Carpet", "Carpet Height", Format("%.3f", f.CarpetHeight));
    }
    if (f.SendCarpet == 2) {
        w.Put("Carpet", "Protector XY", Format("%.2f", f.protector_XY));
        w.Put("Carpet", "Protector Z", Format("%.3f", f.protector_Z));
        w.Int("Carpet", "Top Protector Z", f.top_protector_Z);
        w.Put("Carpet", "Carpet Grid width", Format("%.3f", f.Carpet_grid_width));
        w.Int("Carpet", "Carpet Grid type", f.Carpet_grid_type);
    }
}

void WriteImproveSupport(CTrayWriter& w, const MainFrame_Var& f) {
    const char* s = "Improve support";
    w.Put(s, "Separate Pedestal", Format("%.3f", f.separatePedestal));
    w.Int(s, "Build Pedestal", f.doPedestal);
    w.Put(s, "Pedestal Height", Format("%.2f", f.PedestThick));
    w.Int(s, "Build Style", f.Style);
    // The order and commas must match the pattern in ParseThickening, which reads this text back.
    w.Put(s, "Thick Matte",
          Format("%f, %f, %d", f.thickening_model[0], f.thickening_supp[0], f.thick_cover[0]));
    w.Put(s, "Thick Satin",
          Format("%f, %f, %d", f.thickening_model[1], f.thickening_supp[1], f.thick_cover[1]));
    // Only the support value is stored, because the load sets the model value of full glossy to 0.
    // Index 3 is not stored either, since it is copied from matte.
    w.Put(s, "Thick FullGlossy", Format("%f", f.thickening_supp[2]));
    w.Put(s, "Gloss Angle", Format("%.2f", f.min_vert_angle[3]));
    w.Put(s, "Matte Angle", Format("%.2f", f.min_vert_angle[0]));
    w.Int(s, "Type support", f.Type_support);
    w.Int(s, "Grid Style", f.Grid_style);
    w.Int(s, "Grid Resin", f.Grid_Resin);
    // Belongs to another section than the rest: LoadTrayBuildParams looks for it under "Process"
    // and compares it as a whole number.
    w.Int("Process", "Resolution Y", int(f.BuildResY));
}

// The bound of 3 has to match the loop in LoadTrayBuildParams, where each group's required keys
// must be present.
void WriteGridGroups(CTrayWriter& w, const MainFrame_Var& f) {
    for (int g = 0; g < 3; ++g) {
        const std::string name = std::string(kGridNames[g]) + " Grid";
        const char* s = name.c_str();
        w.Int(s, "Grid type", f.Grid_type[g]);
        w.Int(s, "Apply Fine Grid", f.do_Fine_grid[g]);
        w.Put(s, "Grid WidthX", Format("%.2f", f.Grid_widthX[g]));
        w.Put(s, "Grid WidthY", Format("%.2f", f.Grid_widthY[g]));
        w.Put(s, "Grid WidthZ", Format("%.2f", f.Grid_widthZ[g]));
        w.Put(s, "Grid SpaceX", Format("%.2f", f.Grid_spaceX[g]));
        w.Put(s, "Grid SpaceY", Format("%.2f", f.Grid_spaceY[g]));
        w.Put(s, "Grid SpaceZ", Format("%.2f", f.Grid_spaceZ[g]));
        w.Put(s, "Fine Grid Space", Format("%.2f", f.FineGrid_space[g]));
        w.Put(s, "Fine Grid Width", Format("%.2f", f.FineGrid_width[g]));
        w.Put(s, "Fine Grid Thick X&Y", Format("%.2f", f.Fine_grid_outline[g]));
        w.Put(s, "Fine Grid Thick Z", Format("%.2f", f.Fine_grid_outline_z[g]));
        w.Put(s, "Interface WidthX", Format("%.2f", f.Interf_widthX[g]));
        w.Put(s, "Interface WidthZ", Format("%.2f", f.Interf_widthZDown[g]));
        // Stored separately from the lower width, so the copy made in ReadGridGroup does not apply
        // when this tray is loaded again.
        w.Put(s, "Interface WidthZ Up", Format("%.2f", f.Interf_widthZUp[g]));
    }
}

void WritePedestalGrid(CTrayWriter& w, const MainFrame_Var& f) {
    w.Put("Grid", "Pedestal Grid widthX", Format("%.2f", f.PedestalGrid_widthX));
    w.Put("Grid", "Pedestal Grid widthY", Format("%.2f", f.PedestalGrid_widthY));
    w.Put("Grid", "Pedestal Grid widthZ", Format("%.2f", f.PedestalGrid_widthZ));
    w.Put("Grid", "Pedestal Grid spaceX", Format("%.2f", f.PedestalGrid_spaceX));
    w.Put("Grid", "Pedestal Grid spaceY", Format("%.2f", f.PedestalGrid_spaceY));
    w.Put("Grid", "Pedestal Grid spaceZ", Format("%.2f", f.PedestalGrid_spaceZ));
    // Written on each store and not read back here: it tells whether the reinforced grid is
    // possible, while the key below holds the choice.
    w.Int("Grid", "Can Do Reinforced Pedestal Grid", f.CanDoReinforcedPedestal);
    // A choice the user made on the tray is never overwritten by the station's.
    if (!w.Has("Grid", "Do Reinforced Pedestal Grid"))
        w.Int("Grid", "Do Reinforced Pedestal Grid", f.DoReinforcedPedestal);
}

// Copies the six limits of the tray from the station's ini as text, without converting them. A
// limit that is missing takes its default, which together give a box of 270 by 300 by 200.
void WriteTrayBox(CTrayWriter& w, const std::string& stationIni) {
    // Keys and defaults are paired by index, so both lists must keep the same order.
    const char* keys[6] = {"MinX", "MinY", "MinZ", "MaxX", "MaxY", "MaxZ"};
    const char* defaults[6] = {"0", "0", "0", "270", "300", "200"};
    // The ini is loaded once for all six keys, and the lambda lets the document be constant
    // afterwards.
    const platform::profile::Document ini = [&] {
        platform::profile::Document doc;
        doc.Load(stationIni);
        return doc;
    }();
    for (int i = 0; i < 6; ++i)
        w.Put("VxTray", keys[i], ini.GetString("VxTray", keys[i], defaults[i]));
}

} // namespace

// Returns false with the reason of the first required value that is missing. Fields read before
// that point already hold the tray's values, so after a failure the record is a mix of old and
// new.
bool LoadTrayBuildParams(VxScene& scene, MainFrame_Var& f, std::string& error) {
    try {
        std::string text;
        // Only 600 selects the fine resolution; a missing key or any other number gives 300.
        const bool y600 = CTrayValues(scene, "Process").Get("Resolution Y", text) &&
                          platform::profile::ParseInt(text, 0) == 600;
        f.BuildResY = y600 ? 600.0f : 300.0f;
        // The line pitch in millimetres, from 25.4 mm to the inch: about 0.0423 at 600 and 0.0847
        // at 300.
        f.ResolutionY = 25.4f / f.BuildResY;
        ReadCarpet(scene, f);
        ReadImproveSupport(scene, f);
        // The groups are read in order, so the reason reported is that of the first group with a
        // gap.
        for (int g = 0; g < 3; ++g)
            ReadGridGroup(scene, f, g);
        ReadPedestalGrid(scene, f);
    } catch (const std::string& reason) {
        error = reason;
        return false;
    }
    // Clears a reason left from an earlier load, so the text is empty on success.
    error.clear();
    return true;
}

// Overwrites the tray's values with the record's, except for the reinforced pedestal choice and
// the resin color, which are written only when the tray has none.
void StoreTrayBuildParams(VxScene& scene, const MainFrame_Var& f, const std::string& stationIni,
                          const std::string& machineIni) {
    CTrayWriter w(scene);
    WriteCarpet(w, f);
    WriteImproveSupport(w, f);
    WriteGridGroups(w, f);
    WritePedestalGrid(w, f);
    WriteTrayBox(w, stationIni);
    if (!w.Has("Resin Type", "Color")) {
        const std::string color = platform::profile::GetString(machineIni, "Resin Type", "Color");
        // An empty color is not written, so the key stays absent and a later store can still fill
        // it.
        if (!color.empty())
            w.Put("Resin Type", "Color", color);
    }
    // Written on every store, so the tray names the machine it was last stored for; "2" stands in
    // when the ini has no type.
    w.Put("Tray", "Machine Version",
          platform::profile::GetString(machineIni, "Machine Settings", "Machine Type", "2"));
}
