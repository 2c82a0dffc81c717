#include "pack/PlacementValidation.h"
#include "pack/PackTray.h"

#include "ErrorTexts.h"
#include "LayerSectionApp.h"
#include "LayoutRaster.h"
#include "estimate/JobEstimate.h"
#include "estimate/ModelVolumes.h"

#include "VxBuildProperies/VxBuildProperies.h"

#include "_QxScene/QxNode_.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

bool ModelFilesDiffer(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    const auto sa = std::filesystem::file_size(a, ea), sb = std::filesystem::file_size(b, eb);
    if (ea || eb || sa != sb)
        return true;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return true;
    char ba[1024] = {}, bb[1024] = {};
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    if (fa.bad() || fb.bad() || fa.gcount() != fb.gcount())
        return true;
    return !std::equal(ba, ba + fa.gcount(), bb);
}

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Bit(const uint8_t* plane, int width, int x, int y) {
    return (plane[std::size_t(y) * std::size_t(PlaneRowBytes(width)) + std::size_t(x / 8)] >>
            (7 - x % 8)) &
           1;
}

// True when the two projections share a pixel of the tray.
bool ProjectionsMeet(const LayoutProjection& a, const LayoutProjection& b) {
    const PixelRect r{std::max(a.rect.left, b.rect.left), std::max(a.rect.top, b.rect.top),
                      std::min(a.rect.left + a.width, b.rect.left + b.width),
                      std::min(a.rect.bottom, b.rect.bottom)};
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (Bit(a.plane.data(), a.width, x - a.rect.left, y - a.rect.top) &&
                Bit(b.plane.data(), b.width, x - b.rect.left, y - b.rect.top))
                return true;
    return false;
}

// The job estimated from the models prepared for the check, at their places.
ValidationEstimate EstimateValidated(CLayerSectionApp& app, const MainFrame_Var& record, float dpi,
                                     const Machine_Var& machine,
                                     std::vector<std::unique_ptr<CModel>>& models) {
    ValidationEstimate out;
    const EngineSettings& settings = app.Settings();
    PixelRect all;
    float top = 0;
    bool any = false;
    for (const auto& m : models)
        if (m) {
            const PixelRect r = m->GetSliceRect(record.ResolutionX, record.ResolutionY);
            all = any ? all.Union(r) : r;
            any = true;
            top = std::max(top, m->GetTopHeight());
        }
    if (!any || all.IsEmpty())
        return out;
    const std::vector<std::string>& materials = settings.materials;
    EstimateSettings estimateSettings = EngineEstimateSettings(app, machine);
    estimateSettings.materials = materials;
    estimateSettings.extraMaterials =
        materials.size() > 1 ? std::clamp(int(materials.size()) - 1, 0, kMaxModelChannels - 1) : 0;
    const CompositionLookup compositions =
        materials.size() > 1 ? MixDatabaseCompositions(materials) : CompositionLookup{};
    std::vector<std::unique_ptr<IEstimateModel>> views;
    std::vector<IEstimateModel*> pointers;
    for (const auto& m : models)
        if (m) {
            const PixelRect r = m->GetSliceRect(record.ResolutionX, record.ResolutionY);
            views.push_back(MakeModelView(*m, r.left - all.left, r.top - all.top, materials,
                                          estimateSettings.extraMaterials, compositions));
            pointers.push_back(views.back().get());
        }
    CJobEstimate estimate(machine, record, estimateSettings);
    estimate.trayWidth = all.Width();
    estimate.trayLines = all.Height();
    const float t = record.ResolutionZ > 0 ? record.ResolutionZ : 0.03f;
    estimate.numberOfSlices = 0.5f * t > top ? 1 : int(top / t + 1.0f);
    const JobEstimateResult& res = estimate.Run(pointers, -1, 0, 300.0f / dpi);
    out.valid = true;
    out.timeS = res.timeS;
    for (std::size_t k = 0; k < out.model.size(); ++k)
        out.model[k] = res.materials.model[k];
    out.support = res.materials.support;
    return out;
}

// The room each footprint keeps when several models share the tray: half
// the build's thickening, so that two neighbours together keep one whole
// thickening between them, and never less than a layout pixel. Carpets are
// not part of it: a carpet under each model merges with its neighbour's
// and keeps the models apart by nothing. A lone model keeps all its room.
void ShareThickening(MainFrame_Var& record, std::size_t models, bool testMeshes) {
    if (record.Style == 1)
        record.Style = 0;
    if (models < 2)
        return;
    int s = std::clamp(int(record.Style), 0, 3);
    const float t = std::max(record.thickening_supp[s], record.thickening_model[s]) * 0.5f;
    // Meshes are checked in the style they are built in.
    if (!testMeshes)
        record.Style = 0;
    s = std::clamp(int(record.Style), 0, 3);
    record.thickening_supp[s] = record.thickening_model[s] = t;
    record.SendCarpet = 0;
    for (float* v : {&record.thickening_supp[s], &record.thickening_model[s]})
        if (*v > 0)
            *v = std::max(*v, record.ResolutionX);
}

} // namespace

int PlacementValidation(CLayerSectionApp& app, QxNode_* root, const std::string& folder, float dpi,
                        const LayoutCallbacks& callbacks, ValidationReport& report) {
    ValidationOptions options;
    options.dpi = dpi;
    return PlacementValidation(app, root, folder, options, callbacks, report);
}

int PlacementValidation(CLayerSectionApp& app, QxNode_* root, const std::string& folder,
                        const ValidationOptions& options, const LayoutCallbacks& callbacks,
                        ValidationReport& report) {
    report = ValidationReport{};
    const EngineSettings& settings = app.Settings();
    const float* tray = settings.trayBox;
    const float dpi = options.dpi > 0 ? options.dpi : kDefaultLayoutDpi;
    app.SetErrorNode(0);
    std::vector<LayoutNode> nodes = StartLayoutRun(app, root, folder);
    if (nodes.empty())
        return 0;
    const PlacementColors colors = LoadPlacementColors();
    std::vector<int> nodeBits(nodes.size(), 0);
    int bits = 0;

    // Two different files of one name would be mistaken for each other in
    // the printer's reports and the job's data.
    std::map<std::string, std::size_t> names;
    std::set<std::string> reported;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string key = Lower(nodes[i].source.name);
        const auto [at, first] = names.emplace(key, i);
        if (first)
            continue;
        const LayoutNode& other = nodes[at->second];
        if (Lower(other.source.path) == Lower(nodes[i].source.path) ||
            !ModelFilesDiffer(other.source.path, nodes[i].source.path))
            continue;
        for (std::size_t k : {at->second, i}) {
            SetNodeColour(nodes[k].node, colors.conflictingName);
            nodeBits[k] |= kValidateSameName;
        }
        bits |= kValidateSameName;
        if (reported.insert(key).second)
            report.findings.push_back(
                {PlacementFinding::kDuplicate, other.source.name, {}, colors.conflictingName});
    }

    // The tray's limits, as the build checks them.
    const Machine_Var machine = options.machine ? *options.machine : [] {
        Machine_Var m{};
        GetMainFrameVar(nullptr, &m);
        return m;
    }();
    const MainFrame_Var& current = options.record ? *options.record : settings.record;
    MainFrame_Var record = LayoutRecord(current, dpi);
    const float px = record.ResolutionX, py = record.ResolutionY;
    const double trayW = tray[1] - tray[0], trayD = tray[3] - tray[2];
    // Collisions are looked for on the tray and one tray's width and depth
    // around it: models further out are outside anyway, and the raster stays
    // in proportion to the tray.
    const double window[4] = {tray[0] - trayW, tray[1] + trayW, tray[2] - trayD, tray[3] + trayD};
    const float layer = record.ResolutionZ > 0 ? record.ResolutionZ : 0.03f;
    // Meshes are checked on the build's own grid: the print pixel in X (two
    // with double drops), the fine Y pixel and the layer.
    const float checkX =
        (current.ResolutionX > 0 ? current.ResolutionX : px) * (current.doDoubleDrop ? 2.0f : 1.0f);
    const float checkY = 0.08466667f;
    CModelBoxes boxes;
    std::vector<char> prepare(nodes.size(), 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // A big model's mesh check takes a while: a stop is heard between
        // models.
        if (callbacks.cancelled && callbacks.cancelled()) {
            report.cancelled = true;
            app.FreeTrayResources();
            app.PostJobStatus(kJobNone, true);
            return 1;
        }
        if (callbacks.progress)
            callbacks.progress(0, int(nodes.size()));
        LayoutNode& n = nodes[i];
        QxMatrix placement;
        if (!ReadNodeBox(app, boxes, n, placement, false)) {
            // The check ends at a model that cannot be read and names it, so
            // that the operator is shown which one.
            std::string number;
            if (n.node->GetPropertyUserData("QxNumber", number) == QxErrorNone)
                app.SetErrorNode(std::atoi(number.c_str()));
            app.Log().WriteLogStr(app.GetErrorText(), 0);
            app.FreeTrayResources();
            app.PostJobStatus(kJobNone, true);
            report.unreadable = n.label;
            report.bits = kValidateNothingTested;
            return report.bits;
        }
        if (options.testMeshes) {
            std::string error;
            MeshCheck mesh;
            if (boxes.CheckMesh(n.source, placement, checkX, checkY, layer, mesh, error) &&
                !mesh.Valid()) {
                const bool open = mesh.openEdges > 0;
                const int bit = open ? kValidateOpenEdges : kValidateOppositeNormals;
                const uint32_t count = open ? mesh.openEdges : mesh.oppositeNormals;
                n.node->SetPropertyUserData(open ? "Open Edges" : "Opp Normals",
                                            std::to_string(count).c_str());
                SetNodeColour(n.node, colors.meshFault);
                nodeBits[i] |= bit;
                bits |= bit;
                report.findings.push_back(
                    {open ? PlacementFinding::kOpenEdges : PlacementFinding::kOppositeNormals,
                     n.label,
                     {},
                     colors.meshFault,
                     count});
            }
        }
        const double* b = n.box;
        // The slicer refuses a model below the floor; one wholly beyond the
        // window has nothing to collide with.
        prepare[i] = b[4] >= tray[4] - layer / 2 && b[0] >= window[0] && b[1] <= window[1] &&
                     b[2] >= window[2] && b[3] <= window[3] &&
                     b[5] - b[4] <= 3 * (tray[5] - tray[4]);
    }

    // The models are checked at the sizes the build will give them.
    {
        MainFrame_Var compensated = current;
        CompensateLayoutRecord(app, machine, nodes, compensated);
        record = LayoutRecord(compensated, dpi);
        ShareThickening(record, nodes.size(), options.testMeshes);
    }
    // An assembly is built as one model: a part outside puts the whole
    // assembly outside, and its parts are not tested for collisions.
    std::map<std::string, std::string> assemblyLabels;
    for (const LayoutNode& n : nodes)
        if (!n.source.assemblyId.empty() && !assemblyLabels.count(n.source.assemblyId))
            assemblyLabels[n.source.assemblyId] =
                assemblyLabels.empty() ? "Assembly"
                                       : "Assembly#" + std::to_string(assemblyLabels.size() + 1);
    std::set<std::string> outsideAssemblies;
    std::vector<char> dropped(nodes.size(), 0);
    auto markOutside = [&](std::size_t i) {
        LayoutNode& n = nodes[i];
        bits |= kValidateOutside;
        const std::string& id = n.source.assemblyId;
        if (id.empty()) {
            n.node->SetPropertyUserData("Outside Build Tray", "1");
            SetNodeColour(n.node, colors.outside);
            nodeBits[i] |= kValidateOutside;
            report.findings.push_back({PlacementFinding::kOutside, n.label, {}, colors.outside});
            return;
        }
        if (!outsideAssemblies.insert(id).second)
            return;
        QxNode_* assembly = n.node;
        while (assembly && assembly->ID().GetString() != id)
            assembly = assembly->GetParentNode();
        if (!assembly)
            assembly = n.node;
        assembly->SetPropertyUserData("Outside Build Tray", "1");
        SetNodeColour(assembly, colors.outside);
        for (std::size_t k = 0; k < nodes.size(); ++k)
            if (nodes[k].source.assemblyId == id) {
                SetNodeColour(nodes[k].node, colors.outside);
                nodeBits[k] |= kValidateOutside;
                dropped[k] = 1;
            }
        report.findings.push_back(
            {PlacementFinding::kOutside, assemblyLabels[id], {}, colors.outside});
    };
    {
        const std::vector<std::array<double, 6>> scaled =
            ScaledBoxes(LayoutModelBoxes(nodes, record));
        constexpr double kTolerance = 0.01;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::array<double, 6>& b = scaled[i];
            const bool inside = b[0] >= tray[0] - kTolerance && b[1] <= tray[1] + kTolerance &&
                                b[2] >= tray[2] - kTolerance && b[3] <= tray[3] + kTolerance &&
                                b[4] >= tray[4] - kTolerance && b[5] <= tray[5] + kTolerance;
            // A faulty mesh is tested for collisions only.
            if (!inside && !(nodeBits[i] & (kValidateOpenEdges | kValidateOppositeNormals)))
                markOutside(i);
        }
    }

    // Models are prepared moved into positive coordinates, where their
    // rectangles are never cut at the tray origin.
    const std::array<float, 6> pocketBox = options.pocket ? *options.pocket : StationPocketBox();
    const bool pocket = HasPocket(pocketBox);
    const float shiftX = float(std::ceil((trayW + 10 - window[0]) / px)) * px;
    const float shiftY = float(std::ceil((trayD + 10 - window[2]) / py)) * py;
    std::vector<LayoutProjection> projections;
    std::vector<std::unique_ptr<CModel>> kept;
    if (!PrepareProjections(nodes, prepare, record, settings.compose, tray[5], settings.threads,
                            shiftX, shiftY, false, callbacks, projections,
                            options.estimate ? &kept : nullptr, pocket ? pocketBox[5] : 0.0f)) {
        report.cancelled = true;
        app.PostJobStatus(kJobNone, true);
        return 1;
    }
    if (!AllPrepared(app, nodes, prepare, projections))
        return -1;

    // The pocket: a model whose high parts reach into the pocket's corner is
    // outside the room the printer has there.
    if (pocket) {
        const int pocketW = int((pocketBox[1] - pocketBox[0]) / px);
        const int pocketH = int((pocketBox[3] - pocketBox[2]) / py);
        const int trayLeft = int(tray[0] / px + 0.5f), trayBottom = int(tray[3] / py + 1.49f);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const LayoutProjection& p = projections[i];
            if (!prepare[i] || !p.high ||
                (nodeBits[i] & (kValidateOutside | kValidateOpenEdges | kValidateOppositeNormals)))
                continue;
            const PocketOffsets o =
                OffsetsOf(FindPocketOverlap(p.highPlane.data(), p.width, p.rows, pocketW, pocketH),
                          pocketW, pocketH);
            if (!(trayBottom - o.dy < p.rect.bottom && p.rect.left - trayLeft < o.dx))
                continue;
            markOutside(i);
        }
    }

    // Collisions: every footprint joins the window's raster; one that meets
    // pixels already there is compared with the models before it.
    const int wl = int(std::floor(window[0] / px)) - 64, wt = int(std::floor(window[2] / py)) - 64;
    const int ww = int(std::ceil(window[1] / px)) + 64 - wl;
    const int wh = int(std::ceil(window[3] / py)) + 64 - wt;
    std::vector<uint8_t> raster(std::size_t(PlaneRowBytes(ww)) * std::size_t(wh), 0);
    const PixelRect bounds{0, 0, ww, wh};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!prepare[i] || dropped[i])
            continue;
        const LayoutProjection& p = projections[i];
        const PixelRect r{p.rect.left - wl, p.rect.top - wt, p.rect.right - wl, p.rect.bottom - wt};
        ++report.tested;
        if (!OrBitmap(p.plane.data(), r, raster.data(), bounds))
            continue;
        for (std::size_t j = 0; j < i; ++j) {
            if (!prepare[j] || dropped[j] || !ProjectionsMeet(projections[j], p))
                continue;
            // The parts of one assembly are built together, as one model.
            const std::string& assembly = nodes[i].source.assemblyId;
            if (!assembly.empty() && assembly == nodes[j].source.assemblyId)
                continue;
            for (std::size_t k : {j, i}) {
                SetNodeColour(nodes[k].node, colors.collision);
                nodeBits[k] |= kValidateCollision;
            }
            bits |= kValidateCollision;
            report.findings.push_back(
                {PlacementFinding::kCollision, nodes[j].label, nodes[i].label, colors.collision});
        }
    }
    if (report.tested == 0)
        bits |= kValidateNothingTested;
    if (options.estimate) {
        report.estimate = EstimateValidated(app, record, dpi, machine, kept);
        if (options.timeLimitS > 0 && report.estimate.valid &&
            float(report.estimate.timeS) > options.timeLimitS)
            bits |= kValidateTimeLimit;
        kept.clear();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodeBits[i])
            nodes[i].node->SetPropertyUserData("Validate Status",
                                               std::to_string(nodeBits[i]).c_str());
    report.bits = bits;
    app.FreeTrayResources();
    app.PostJobStatus(kJobNone, true);
    return bits;
}
