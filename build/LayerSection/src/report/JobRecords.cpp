/*
 * Turns the prepared models into the lines of the data collection records and into build log text.
 * For the records the work is split: CopyModelRecordLines reads the models and reduces each twin
 * to the index of its master, and FillModelRecords then works on those copies alone, adding copy
 * counts, volumes and exclusion flags. AddModelRecords runs both in one go. The log part is
 * separate: LogModelDescription writes one model's heading, materials, style, grid and sizes, as
 * far as its record and the job's materials call for them.
 */
#include "JobRecords.h"

#include "LayerSectionApp.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/SceneExports.h"
#include "platform/Format.h"

#include <algorithm>
#include <cstdio>

// Build log lines read the same whatever the station's locale.
using platform::format::Format;

namespace {

// Styles outside 0 to 2 share the last name, so an unexpected number still gives a printable text.
const char* StyleName(int style) {
    switch (style) {
    case 0:
        return "Matte Surface";
    case 1:
        return "Satin Surface";
    case 2:
        return "Full Glossy Surface";
    default:
        return "Glossy Surface";
    }
}

// The blanks in front belong to the layout: the text stands on a line of its own in the grid
// description, level with the outline. Types count from 1, so 0 reads as unknown.
const char* GridTypeText(int type) {
    switch (type) {
    case 1:
        return "      Direct grid:";
    case 2:
        return "      Full Membrane grid:";
    case 3:
        return "      Screen Membrane grid:";
    case 4:
        return "      Step grid:";
    default:
        return "      Unknown grid type:";
    }
}

// The model's support grid: its name, outline, type, spacing and widths.
void LogGridDescription(CBuildLog& log, const MainFrame_Var& r) {
    // The grid arrays hold the three named styles; another style (the
    // automatic one) shows the first.
    const int g = r.Grid_style >= 0 && r.Grid_style < 3 ? r.Grid_style : 0;
    // The name is looked up with the record's own style, while the measures below come from slot
    // g. Style 3 thus shows its own name above the measures of slot 0. The buffer starts empty so
    // that it is a valid string before the lookup.
    char name[64] = "";
    GetGridQrName(r.Grid_style, name, int(sizeof name));
    log.WriteLogStr(
        Format("%s Grid Style:\r\n      Outline:  XY = %.3f; Z = %.3f\r\n%s\r\n         Grid "
               "space:  X = %.3f; Y = %.3f; Z = %.3f\r\n         Grid width:  X = %.3f; Y = "
               "%.3f; Z = %.3f",
               name, double(r.Interf_widthX[g]), double(r.Interf_widthZDown[g]),
               GridTypeText(r.Grid_type[g]), double(r.Grid_spaceX[g]), double(r.Grid_spaceY[g]),
               double(r.Grid_spaceZ[g]), double(r.Grid_widthX[g]), double(r.Grid_widthY[g]),
               double(r.Grid_widthZ[g])),
        0);
    // This flag is kept per style like the measures, so it is read with the same bounded index.
    if (r.do_Fine_grid[g] != 0)
        log.WriteLogStr("    With Fine grid applied.", 0);
}

// Sizes of the model's data and buffers, for the debug log.
void LogModelStatistics(CBuildLog& log, const CModel& model) {
    // Runs for masters only, since a twin prints its master's slices.
    const CSolidSlicer& slicer = model.Slicer();
    int bytes = 0, width = 0, height = 0;
    slicer.GetSliceSize(bytes, width, height);
    const int vertices = slicer.GetNumVertices();
    const int triangles = slicer.GetNumTriangles();
    // Vertices as three floats, triangles as three indices; the buffers: the
    // material planes, the support grid and the support material.
    const uint64_t modelBytes =
        uint64_t(std::max(vertices, 0)) * 12 + uint64_t(std::max(triangles, 0)) * 12;
    // Five buffers of one slice each. Clamping comes before the cast, as a negative size would
    // turn into a huge unsigned one, and the cast before the product, which may exceed an int. A
    // slice of 10,000,000 bytes gives 50,000,000, logged as 47 MB.
    const uint64_t bufferBytes = uint64_t(std::max(bytes, 0)) * (3 + 2);
    // Sizes are cut to whole megabytes, so anything below 1 MB shows as 0.
    log.WriteLogStr(Format("The Model Statistics: \r\n Number of verticles %d\r\nNumber of "
                           "triagles %d\r\n Buffers size (XxY) %dx%d\r\nAmount of memory "
                           "allocated for triangles and verticles %d MB\r\n Amount of memory "
                           "allocated for Buffers %d MB\r\n",
                           vertices, triangles, width, height, int(modelBytes / 1024 / 1024),
                           int(bufferBytes / 1024 / 1024)),
                    1);
}

} // namespace

// Gives one line per model in the order of the models. That order must be kept, because the master
// indexes, the exclusion flags and the estimate's volumes all rely on it.
std::vector<ModelRecordLine> CopyModelRecordLines(const CLayerSectionApp& app) {
    const MainFrame_Var& r = app.Settings().record;
    const auto& models = app.Models();
    std::vector<ModelRecordLine> lines;
    lines.reserve(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto& m = models[i];
        ModelRecordLine out;
        DataCollectionModel& d = out.line;
        // A twin is described by its master, except for its own node, place
        // and exclusion.
        const CModel& master = m->CloneMaster() ? *m->CloneMaster() : *m;
        out.master = i;
        // The master is found by address. With model 1 a twin of model 0, both lines get master 0.
        // A master that is not in the list leaves the line with its own index.
        for (std::size_t k = 0; k < models.size(); ++k)
            if (models[k].get() == &master)
                out.master = k;
        const ModelSource& src = master.Source();
        d.nodeId = m->Source().nodeId;
        d.name = src.name;
        d.path = src.path;
        d.style = master.Record().Style;
        d.gridStyle = master.Record().Grid_style;
        d.validity = src.validity;
        // A model the tray gives no material of its own prints in the job's
        // first material, and is recorded so.
        const std::vector<std::string>& jobMaterials = app.Settings().materials;
        // With no job materials either, the field stays empty.
        d.material =
            src.material.empty() && !jobMaterials.empty() ? jobMaterials.front() : src.material;
        d.coated = master.Record().iCoating;
        d.coatingMaterial = src.coats[0];
        d.hollowed = master.Record().doHollow;
        d.polygons = uint32_t(std::max(master.Slicer().GetNumTriangles(), 0));
        // The rectangle is the model's own place on the tray, in pixels of the job's resolution
        // rather than of the model's record.
        const PixelRect rect = m->GetSliceRect(r.ResolutionX, r.ResolutionY);
        d.left = rect.left;
        d.top = rect.top;
        d.right = rect.right;
        d.bottom = rect.bottom;
        d.topHeightMm = master.GetTopHeight();
        d.excluded = m->m_bExcluded ? 1 : 0;
        // The report names the model by its own source, sized by its box.
        out.reportName = m->Source().name;
        // The box holds two values per axis, lower then upper: 10 and 35 give 25 mm. A reversed
        // pair gives 0 instead of a negative size.
        const double* box = m->Box();
        for (int c = 0; c < 3; ++c)
            out.sizeMm[c] = float(std::max(0.0, box[2 * c + 1] - box[2 * c]));
        // `d` refers into `out`, so nothing may be written through it after this move.
        lines.push_back(std::move(out));
    }
    return lines;
}

// Starts from an empty list and a zero count, so the same copied lines can fill a state again with
// newer flags without doubling the models.
void FillModelRecords(const std::vector<ModelRecordLine>& lines,
                      const std::vector<uint8_t>& excluded, DataCollectionState& s,
                      const std::vector<std::array<float, 5>>* volumes) {
    s.modelsToBuild = 0;
    s.models.clear();
    // A flag handed in wins over the copied one; a line beyond the end of `excluded` falls back to
    // the flag taken from its model. An empty vector therefore means the copied flags throughout.
    const auto isExcluded = [&](std::size_t i) {
        return i < excluded.size() ? excluded[i] != 0 : lines[i].line.excluded != 0;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        DataCollectionModel d = lines[i].line;
        const std::size_t master = lines[i].master;
        // How many copies print the master's slices: the master and each of
        // its twins, those left out of the build not counted.
        d.clones = 0;
        // With a master and two twins, one of them excluded, the count is 2, and all three lines
        // show it, the excluded one included.
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (lines[k].master == master && !isExcluded(k))
                ++d.clones;
        // The master's volumes as the estimate measured them.
        if (volumes && master < volumes->size()) {
            // Entries 0 to 2 are the model channels, 3 the grid and 4 the support. The index is
            // the master's, so a twin shows its master's volumes. Without an entry the volumes
            // stay as copied, which is 0.
            const std::array<float, 5>& v = (*volumes)[master];
            for (int c = 0; c < 3; ++c)
                d.volume[c] = v[std::size_t(c)];
            d.gridVolume = v[3];
            d.supportVolume = v[4];
        }
        // Written back so that the line's flag agrees with the count of models to build.
        d.excluded = isExcluded(i) ? 1 : 0;
        if (!d.excluded)
            ++s.modelsToBuild;
        s.models.push_back(std::move(d));
    }
}

void AddModelRecords(const CLayerSectionApp& app, DataCollectionState& s,
                     const std::vector<std::array<float, 5>>* volumes) {
    // The resolution is the job's, the same one the slice rectangles are measured in, so the
    // pixels of the lines can be turned into mm.
    const MainFrame_Var& r = app.Settings().record;
    s.resolutionX = r.ResolutionX;
    s.resolutionY = r.ResolutionY;
    FillModelRecords(CopyModelRecordLines(app), {}, s, volumes);
}

// Which materials are named depends on the job: with several, each model names its own, the
// support and its coats; with one, only the support is named, and only on a multi-support printer.
void LogModelDescription(CLayerSectionApp& app, const CModel& model) {
    CBuildLog& log = app.Log();
    const ModelSource& src = model.Source();
    const MainFrame_Var& r = model.Record();
    // A part of an assembly is named as a shell of its assembly.
    const bool shell = !src.assemblyId.empty();
    const std::string heading = shell ? "Shell of: " + src.assemblyId : std::string("Model");
    log.WriteLogStr(Format("%s: %s", heading.c_str(), src.name.c_str()), 0);
    const bool extraMaterials = app.Settings().materials.size() > 1;
    if (shell) {
        // An assembly that is not found is still logged, with a blank material and as
        // automatically set.
        const auto found = app.Masters().find(src.assemblyId);
        const bool known = found != app.Masters().end();
        log.WriteLogStr(
            Format("Assembly scale is X=%f, Y=%f according to %s %s", double(r.Scale_FactorX),
                   double(r.Scale_FactorY), known ? found->second.material.c_str() : "",
                   known && found->second.onAssembly ? "(Set by user)" : "(Automatically Set)"),
            1);
    }
    // A shell has had its scale line above, so only a plain model gets one here.
    if (extraMaterials) {
        if (!shell)
            log.WriteLogStr(Format("Model scale is X=%f, Y=%f according to %s.",
                                   double(r.Scale_FactorX), double(r.Scale_FactorY),
                                   src.material.c_str()),
                            1);
        std::string support;
        GetTraySupport(support);
        log.WriteLogStr(Format("Build Material: %s,  and Support Material: %s",
                               src.material.c_str(), support.c_str()),
                        0);
        // Coats are listed from the last to the first: a count of 3 logs entries 2, 1, 0. The
        // upper limit keeps the index inside the array, and a count of 0 logs nothing.
        for (int i = std::min(model.m_nCoatCount, kMaxCoatings) - 1; i >= 0; --i)
            log.WriteLogStr(Format("Coated by: %s", src.coats[i].c_str()), 0);
    } else if (IsMultiSupportPrinter()) {
        std::string support;
        GetTraySupport(support);
        log.WriteLogStr(Format("Build Support Material: %s", support.c_str()), 0);
    }
    // Support types build on each other: from 1 the building style is logged, from 2 the grid as
    // well.
    if (r.Type_support >= 1) {
        const int style = r.Style;
        // Keeps the index within the four entries used of the thickening arrays. The cover is read
        // for styles 0 and 1 only and printed as 0 for the others.
        const int k = style >= 0 && style < 4 ? style : 0;
        log.WriteLogStr(
            Format("    Building Style: %s\r\n        Thickenning: Support = %.3f,  Model = %.3f, "
                   "Cover = %d",
                   StyleName(style), double(r.thickening_supp[k]), double(r.thickening_model[k]),
                   style == 0 || style == 1 ? int(r.thick_cover[style]) : 0),
            0);
    }
    if (r.Type_support >= 2)
        LogGridDescription(log, r);
    if (!model.CloneMaster())
        LogModelStatistics(log, model);
}
