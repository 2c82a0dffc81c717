#include "pack/PackTray.h"

#include "ErrorTexts.h"
#include "LayerSectionApp.h"
#include "Pedestal.h"
#include "estimate/JobEstimate.h"
#include "estimate/LayerTimes.h"
#include "pack/AssemblyUnits.h"
#include "pack/PackLayout.h"

#include "QxBridge/QxBridge.h"
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxNode_.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

PlacementColors LoadPlacementColors() {
    PlacementColors colors;
    platform::profile::Document ini;
    if (!ini.Load(platform::folders::IniFolder() + "/VxStudio.ini"))
        return colors;
    const char* section = "VxPlacementValidation";
    auto color = [&](const char* key) { return uint32_t(ini.GetInt(section, key, 0)) & 0xFFFFFF; };
    colors.outside = color("Color1");
    colors.collision = color("Color2");
    colors.meshFault = color("Color3");
    colors.conflictingName = color("ConflictingNameColor");
    return colors;
}

void SetNodeColour(QxNode_* node, uint32_t rgb) {
    QxColor c{uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF)};
    node->SetPropertyColor(c);
}

namespace {

// A placed model as the time estimate sees it: its footprint's rectangle up
// to its top.
// `pedestalMm`: the model is built standing on a pedestal that thick, whose
// layers hold its footprint.
class CPlacedView : public IEstimateModel {
public:
    CPlacedView(const PackItem& item, float pedestalMm) : m_Item(item), m_fPedestal(pedestalMm) {}
    bool Excluded() const override { return false; }
    float Top() const override { return m_Item.top + m_fPedestal; }
    float Bottom() const override { return 0; }
    int Channel() const override { return 0; }
    int Bands(float z, int, PixelRect* bands, int maxBands) override {
        if (z > Top() || maxBands < 1)
            return 0;
        bands[0] = m_Item.ContentRect(std::max(0, int(z - m_fPedestal)));
        return bands[0].IsEmpty() ? 0 : 1;
    }
    bool Volumes(float, float, float*, int, float&, float&) override { return false; }

private:
    const PackItem& m_Item;
    float m_fPedestal;
};

// The row in front of the tray where the models that did not fit wait.
struct OutsideRow {
    double startX = 0, maxX = 0, frontY = 0, depth = 0, floorZ = 0;
};

void PutModelOutside(LayoutNode& n, OutsideRow& row, CModelBoxes& boxes, uint32_t colour) {
    double b[6];
    std::string error;
    if (!UnitBox(n, boxes, 0, b, error))
        return;
    const double dx = row.maxX - b[0], dy = row.frontY - b[3], dz = row.floorZ - b[4];
    MoveUnit(n, 0, dx, dy, dz);
    row.maxX = std::max(row.maxX, b[1] + dx + 0.1);
    row.depth = std::max(row.depth, b[3] - b[2]);
    for (const LayoutNode& part : n.parts)
        SetNodeColour(part.node, colour);
    SetNodeColour(n.node, colour);
    n.node->UnselectNode();
    // A row longer than a metre goes on in a new row further in front.
    if (row.maxX - row.startX > 1000) {
        row.maxX = row.startX;
        row.frontY -= std::floor(row.depth) + 1;
        row.depth = 0;
    }
}

int NodeStyle(const QxNode_* node, const MainFrame_Var& record) {
    std::string value;
    const int style = node->GetPropertyUserData("Build Style", value) == QxErrorNone
                          ? std::atoi(value.c_str())
                          : int(record.Style);
    return std::clamp(style, 0, 3);
}

// How far the build grows the model around its outline.
float NodeThick(const QxNode_* node, const MainFrame_Var& record) {
    const int s = NodeStyle(node, record);
    return std::max(record.thickening_supp[s], record.thickening_model[s]);
}

// placement x a turn by `a` radians about Z (counter-clockwise seen from
// above).
QxMatrix TurnedBy(const QxMatrix& placement, double a) {
    QxMatrix turn;
    turn.Cell(0, 0) = float(std::cos(a));
    turn.Cell(0, 1) = float(std::sin(a));
    turn.Cell(1, 0) = -float(std::sin(a));
    turn.Cell(1, 1) = float(std::cos(a));
    QxMatrix m = placement;
    m *= turn;
    return m;
}

// Turns a model that fits the layout in no quarter turn about Z by the angle
// (half degrees) at which its box fits `width` x `depth` mm with the least
// area; false, the model as it was, when none does.
bool TurnToFit(LayoutNode& n, CModelBoxes& boxes, double width, double depth, double leastDeg) {
    constexpr double kPi = 3.14159265358979323846;
    if (!(leastDeg < 90))
        return false;
    // A model too long for the tray's X as it lies takes any turn that fits.
    double least = std::max(0.0, leastDeg) * kPi / 180;
    if (n.box[1] - n.box[0] >= width - 0.1)
        least = 0;
    const QxMatrix placement = NodePlacement(n.node);
    double best = -1, bestArea = 0;
    for (int k = 1; k < 360; ++k) {
        if (k == 180)
            continue; // a half turn changes nothing
        const double a = k * 0.5 * kPi / 180;
        // As far from the axes as asked: from `least` to a quarter turn less it.
        const double fromAxis = std::fmod(a, kPi / 2);
        if (fromAxis < least - 1e-9 || fromAxis > kPi / 2 - least + 1e-9)
            continue;
        const QxMatrix m = TurnedBy(placement, a);
        double b[6];
        std::string error;
        if (!boxes.Box(n.source, m, b, error))
            return false;
        const double w = b[1] - b[0], d = b[3] - b[2];
        if (w <= width && d <= depth && (best < 0 || w * d < bestArea)) {
            best = a;
            bestArea = w * d;
        }
    }
    if (best < 0)
        return false;
    const QxMatrix m = TurnedBy(placement, best);
    std::string error;
    if (!boxes.Box(n.source, m, n.box, error))
        return false;
    SetNodePlacement(n.node, m);
    std::memcpy(n.source.matrix, m.Data(), sizeof n.source.matrix);
    return true;
}

bool Locked(const QxNode_* node) {
    std::string value;
    return node->GetPropertyUserData("Lock Orientation", value) == QxErrorNone &&
           std::atoi(value.c_str()) != 0;
}

} // namespace

PassGeometry LayoutPasses(const Machine_Var& machine, float dpi) {
    PassGeometry pass;
    const int ppn = machine.PrinterType > 1 ? std::max(1, int(machine.HEAD_PPN)) : 1;
    pass.nozzles = std::max(0, int(machine.NUMBER_OF_NOZZLES)) * ppn;
    pass.scatter = std::max(0, int(machine.numScatterNozzles)) * ppn;
    pass.interlace = std::max(0, int(machine.YInterlace));
    pass.ratio = 300.0f / dpi;
    return pass;
}

void ShrinkBoxForThickening(const MainFrame_Var& record, float spacing, bool style0, float box[6]) {
    auto widest = [&](const MainFrame_Var& r) {
        float a = r.thickening_supp[2];
        if (style0)
            a = std::max({a, r.thickening_model[0], r.thickening_supp[0]});
        return a;
    };
    const float a = widest(record);
    MainFrame_Var laid = record;
    for (const int s : {0, 2}) {
        laid.thickening_model[s] = (laid.thickening_model[s] + spacing) / 2;
        laid.thickening_supp[s] = (laid.thickening_supp[s] + spacing) / 2;
    }
    const float f = widest(laid);
    if (!(a > f))
        return;
    box[0] += a - f;
    box[2] += a - f;
    box[1] -= a - f;
    box[3] -= a - f;
}

int PackNodees(CLayerSectionApp& app, QxNode_* root, const std::string& folder,
               QiProfile* attributes, const Machine_Var& machine, const PackOptions& options,
               const LayoutCallbacks& callbacks, PackReport& report) {
    report = PackReport{};
    const EngineSettings& settings = app.Settings();
    const float* tray = settings.trayBox;
    const float dpi = options.dpi > 0 ? options.dpi : kDefaultLayoutDpi;
    std::vector<LayoutNode> nodes = StartLayoutRun(app, root, folder);
    if (nodes.empty())
        return -1;

    // Every model stands on the tray floor (an assembly with its lowest part).
    CModelBoxes boxes;
    for (LayoutNode& n : nodes) {
        QxMatrix placement;
        if (!ReadNodeBox(app, boxes, n, placement))
            return -2;
    }
    const std::vector<double> floors = UnitFloors(nodes);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        LayoutNode& n = nodes[i];
        QxMatrix placement;
        std::memcpy(placement.Data(), n.source.matrix, sizeof n.source.matrix);
        placement = TurnAndMove(placement, 0, 0, 0, float(tray[4] - floors[i]));
        SetNodePlacement(n.node, placement);
        std::memcpy(n.source.matrix, placement.Data(), sizeof n.source.matrix);
        const double dz = tray[4] - floors[i];
        n.box[4] += dz;
        n.box[5] += dz;
    }

    // The models are laid out at the sizes the build will give them.
    MainFrame_Var current = options.record ? *options.record : settings.record;
    CompensateLayoutRecord(app, machine, nodes, current);
    // The layout: the tray less the carpet's margins, in layout pixels.

    MainFrame_Var record = LayoutRecord(current, dpi);
    const float px = record.ResolutionX, py = record.ResolutionY;
    int mX = 0, mY = 0;
    if (current.SendCarpet != 0) {
        const float protector = current.SendCarpet == 2 ? current.protector_XY : 0.0f;
        mX = int(current.CarpetThicken / px) + int(protector / px);
        mY = int(current.CarpetThicken / py) + int(protector / py);
    }
    const int W0 = std::max(0, int((tray[1] - tray[0]) / px));
    const int H0 = std::max(0, int((tray[3] - tray[2]) / py + 0.5f));
    int W = std::max(0, W0 - 2 * mX), H = std::max(0, H0 - 2 * mY);
    // A carpet under each model (mode 2) lies within the model's own room:
    // the layout takes back the tray's margin, all of it but the model's own
    // thickening when there is one model.
    const bool ownCarpets = current.SendCarpet == 2;
    const bool single = nodes.size() == 1;
    if (ownCarpets) {
        if (single) {
            const float thick = NodeThick(nodes[0].node, current);
            W += 2 * int(thick / px);
            H += 2 * int(thick / py);
        } else {
            W += mX;
            H += mY;
        }
        W = std::min(W, W0);
        H = std::min(H, H0);
    }
    // Room around each model: its own thickening (or half its carpet, if
    // wider) and half the spacing; the footprint is grown by it and one
    // pixel more. A lone model on its own carpet keeps no spacing.
    const float spacing = ownCarpets && single ? 0.0f : std::max(options.spacing, 0.0f);
    const float carpet = ownCarpets ? current.protector_XY + current.CarpetThicken : 0.0f;
    auto roomOf = [&](const QxNode_* node) {
        return std::max(NodeThick(node, current), carpet * 0.5f) + spacing * 0.5f;
    };
    for (int s = 0; s < 4; ++s)
        record.thickening_model[s] = record.thickening_supp[s] = 0;
    record.SendCarpet = 0;

    // The pocket at the corner the layout fills first.
    const std::array<float, 6> pocketBox = options.pocket ? *options.pocket : StationPocketBox();
    const bool pocket = HasPocket(pocketBox);
    const int pocketW = pocket ? int((pocketBox[1] - pocketBox[0]) / px) : 0;
    const int pocketH = pocket ? int((pocketBox[3] - pocketBox[2]) / py) : 0;

    // Models larger than the tray are never sliced; the others are prepared.
    const float trayW = tray[1] - tray[0], trayD = tray[3] - tray[2], trayH = tray[5] - tray[4];
    const bool mayTurn = options.mayTurn && !current.bLockOrientation;
    std::vector<char> prepare(nodes.size(), 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const double* b = nodes[i].box;
        const double w = b[1] - b[0], d = b[3] - b[2], h = b[5] - b[4];
        bool fits = (w <= trayW && d <= trayD) || (mayTurn && d <= trayW && w <= trayD);
        LayoutNode& n = nodes[i];
        if (!fits && mayTurn && h <= trayH && !n.source.isSlc && n.source.assemblyId.empty() &&
            !Locked(n.node)) {
            // Its footprint's turn that fits the layout, with the room the
            // footprint keeps around it.
            const double margin = 2.0 * (double(roomOf(n.node)) + px);
            fits = TurnToFit(n, boxes, double(W) * px - margin, double(H) * py - margin,
                             double(options.angle));
        }
        prepare[i] = fits && h <= trayH;
    }
    // The boxes the placement asks for once the models are laid out: each
    // unit's as it stands and, for a model that may turn, in its quarter
    // turns. The points they come from need not be held while the models
    // are prepared.
    for (const LayoutNode& n : nodes) {
        const bool turns = mayTurn && !n.source.isSlc && !Locked(n.node);
        const QxMatrix placement = NodePlacement(n.node);
        std::string error;
        boxes.Remember(n.source, placement, error); // an assembly's part
        for (int k = 0; k < (turns ? 4 : 1); ++k)
            boxes.Remember(n.source, TurnAndMove(placement, k, 0, 0, 0), error);
    }
    boxes.ForgetMeshes();
    std::vector<LayoutProjection> projections;
    if (!PrepareProjections(nodes, prepare, record, settings.compose, tray[5],
                            options.threads > 0 ? options.threads : settings.threads, 0, 0, true,
                            callbacks, projections, nullptr, pocket ? pocketBox[5] : 0.0f)) {
        report.cancelled = true;
        app.PostJobStatus(kJobNone, true);
        return 1;
    }
    if (!AllPrepared(app, nodes, prepare, projections))
        return -2;
    // Each assembly is laid out as one model.
    MergeAssemblies(nodes, prepare, projections);

    std::vector<PackItem> items(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        PackItem& item = items[i];
        const LayoutNode& n = nodes[i];
        item.name = n.label;
        item.top = float(n.box[5]);
        item.boxWidth = int((n.box[1] - n.box[0]) / px);
        item.boxDepth = int((n.box[3] - n.box[2]) / py);
        item.mayTurn = mayTurn && !n.source.isSlc && !Locked(n.node) && n.parts.empty();
        item.tooLarge = !prepare[i];
        if (!prepare[i])
            continue;
        const LayoutProjection& p = projections[i];
        const float room = roomOf(n.node);
        const int growX = int(std::ceil(room / px)) + 1, growY = int(std::ceil(room / py)) + 1;
        item.footprints = BuildFootprints(p.plane.data(), p.width, p.rows, growX, growY);
        if (!item.mayTurn)
            for (int k = 1; k < 4; ++k)
                item.footprints[std::size_t(k)] = FootprintBits{};
        if (item.footprints[0].IsEmpty()) {
            item.tooLarge = true;
            continue;
        }
        const FootprintBits& f = item.footprints[0];
        if (p.high) {
            const auto frames = PocketFrames(p.highPlane.data(), p.width, p.rows, f, growX, growY);
            for (std::size_t k = 0; k < 4; ++k) {
                const FootprintBits& frame = frames[k];
                item.pocket[k] = OffsetsOf(
                    FindPocketOverlap(frame.bits.data(), frame.width, frame.rows, pocketW, pocketH),
                    pocketW, pocketH);
            }
        }
        item.heights.push_back({0, 0, f.width, f.rows});
        for (std::size_t mm = 1; mm < p.heights.size(); ++mm) {
            const PixelRect& c = p.heights[mm];
            // Cut to the footprint, the frame the rectangles turn in.
            const PixelRect r{std::max(0, c.left - f.originX), std::max(0, c.top - f.originY),
                              std::min(f.width, c.right - f.originX),
                              std::min(f.rows, c.bottom - f.originY)};
            item.heights.push_back(c.IsEmpty() || r.IsEmpty() ? PixelRect{} : r);
        }
    }

    // Layouts are compared by the time of their layers, one a millimetre.
    // The build lifts every model onto the pedestal, whose layers all hold
    // the models' footprints: the layers of a candidate are those of the
    // tray as it will be built, or a pedestal would count for nothing.
    const float pedestal = PedestalThickness(record);
    const EstimateSettings estimateSettings = EngineEstimateSettings(app, machine);
    const float factor = 300.0f / dpi;
    CHeadModel head(machine, record);
    head.multiHead = estimateSettings.multiHead;
    head.sorel = estimateSettings.sorel;
    const LayoutTimeFunction time = [&](const std::vector<PackItem>& all, const PixelRect&) {
        std::vector<PackedModelLayers> layers;
        std::vector<std::vector<PixelRect>> moved;
        moved.reserve(all.size());
        float top = 0;
        for (const PackItem& item : all) {
            if (!item.placed)
                continue;
            std::vector<PixelRect>& table = moved.emplace_back();
            for (int mm = 0; mm < int(item.heights.size()); ++mm)
                table.push_back(item.ContentRect(mm));
            PackedModelLayers m;
            m.heights = &table;
            m.raiseMm = pedestal;
            layers.push_back(m);
            top = std::max(top, item.top + pedestal);
        }
        return EstimateTrayTime(head, layers, PixelRect{0, 0, W, H}, top, factor,
                                estimateSettings.newEngine, nullptr);
    };
    const PackOutcome outcome =
        PackItems(items, W, H, pocketW, pocketH, mayTurn, LayoutPasses(machine, dpi), time);
    report.attempts = outcome.attempts;
    {
        // The packed tray's whole print time.
        std::vector<std::unique_ptr<CPlacedView>> views;
        std::vector<IEstimateModel*> models;
        float top = 0;
        for (const PackItem& item : items)
            if (item.placed) {
                views.push_back(std::make_unique<CPlacedView>(item, pedestal));
                models.push_back(views.back().get());
                top = std::max(top, item.top + pedestal);
            }
        if (!models.empty()) {
            CJobEstimate estimate(machine, record, estimateSettings);
            estimate.trayWidth = W;
            estimate.trayLines = H;
            const float t = record.ResolutionZ > 0 ? record.ResolutionZ : 0.03f;
            estimate.numberOfSlices = int(top / t + 1.0f);
            report.timeS = double(estimate.Run(models, -1, 0, factor, true).timeS);
        }
    }

    // Not every model fits: the toolkit's own layout is tried first.
    int unplacedCount = 0;
    for (const PackItem& item : items)
        unplacedCount += item.placed ? 0 : 1;
    if (unplacedCount > 0) {
        float narrowed[6] = {tray[0], tray[1], tray[2], tray[3], tray[4], tray[5]};
        bool style0 = false;
        for (const LayoutNode& n : nodes)
            style0 = style0 || NodeStyle(n.node, current) == 0;
        ShrinkBoxForThickening(current, spacing, style0, narrowed);
        int laidOut = 0;
        if (options.autoLayout) {
            laidOut = options.autoLayout(narrowed);
        } else {
            // The tree here is the light scene graph's: the bridge has no
            // toolkit scene of it to lay out.
            VxBox box(narrowed[0], narrowed[2], narrowed[4], narrowed[1], narrowed[3], narrowed[5]);
            VxScene* scene = GetScene(static_cast<CDocument*>(nullptr));
            laidOut = scene ? VxPlacementAutoLayout1(scene, box) : 0;
        }
        if (laidOut) {
            if (attributes)
                attributes->Set("Auto Placement", "Status", "OK");
            app.FreeTrayResources();
            app.PostJobStatus(kJobNone, true);
            return 1;
        }
    }

    // Apply: placed models move to their places, the others line up in front.
    const PlacementColors colors = LoadPlacementColors();
    const double oX = double(px) * mX, oY = double(py) * mY;
    OutsideRow row{tray[0], tray[0], tray[2], 0, tray[4]};
    double area = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        LayoutNode& n = nodes[i];
        const PackItem& item = items[i];
        if (!item.placed) {
            ++report.unplaced;
            report.unplacedLabels.push_back(n.label);
            PutModelOutside(n, row, boxes, colors.outside);
            continue;
        }
        ++report.placed;
        double b[6];
        std::string error;
        if (!UnitBox(n, boxes, item.angle, b, error))
            continue;
        const FootprintBits& f = item.Footprint();
        const double contentW = double(f.width - 2 * f.marginLeft) * px;
        const double contentD = double(f.rows - 2 * f.marginTop) * py;
        // On its own carpet a model's thickening covers part of the margin.
        const double thick = ownCarpets ? double(NodeThick(n.node, current)) : 0.0;
        const double left =
            tray[0] + std::max(0.0, oX - thick) + double(item.x + f.marginLeft) * px;
        const double front =
            tray[3] - std::max(0.0, oY - thick) - double(H - item.y - f.marginTop) * py;
        const double dx = left + (contentW - (b[1] - b[0])) / 2 - b[0];
        const double dy = front + (contentD - (b[3] - b[2])) / 2 - b[2];
        MoveUnit(n, item.angle, dx, dy, 0);
        if (mayTurn && !Locked(n.node) && n.parts.empty())
            n.node->SetPropertyUserData("Auto Oriented", "1");
        area += (b[1] - b[0]) * (b[3] - b[2]);
    }
    if (trayW > 0 && trayD > 0)
        report.usedArea = area / (double(trayW) * trayD);
    if (attributes)
        attributes->Set("Auto Placement", "Status", "OK");
    app.FreeTrayResources();
    app.PostJobStatus(kJobNone, true);
    return report.unplaced == 0 ? 1 : 0;
}
