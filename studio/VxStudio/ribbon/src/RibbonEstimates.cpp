/*
 * Moves figures between the tray's data, the selected model and the ribbon's edits.
 * UpdateStatusInfo writes estimates through a writer and UpdateEstimate reads them back by section
 * and key, so the key strings they share must stay identical, odd spelling included.
 * UpdateSelectionInfo shows a model's sizes, and OnDimension turns a typed size back into scale
 * factors and a shift, with size * units / 1000 as the shown figure in both. The functions keep no
 * state between calls.
 */
#include "VxRibbon/RibbonEstimates.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ribbon_estimates {

constexpr const char* kSection = "Estimations";
constexpr const char* kAvailable = "Estimated Consumptions";
constexpr const char* kNotAvailable = "Estimations are not available";

// Whole units of the consumption for display: truncated after adding 0.05,
// never below 1.
int WholeUnits(float mg) {
    // 2960 gives 2.96 + 0.05 = 3.01 and shows 3, 2940 gives 2.99 and shows 2, and 500 gives 0.55,
    // which is cut to 0 and raised to 1.
    const int v = int(double(mg) / 1000.0 + 0.05);
    return v == 0 ? 1 : v;
}

std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Read(const VxEstimateTray& tray, const char* key) {
    std::string out;
    // An unset reader and a failed read both give an empty string, which UpdateEstimate takes as a
    // missing figure.
    if (!tray.read || !tray.read(kSection, key, out))
        return {};
    return out;
}

// A size typed into a dimension edit: a finite number and nothing else.
bool ParseSize(const std::string& text, double& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it, so a stale ERANGE would turn down a
    // good number.
    errno = 0;
    out = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(out))
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0';
}

// The position is the axis, and OnDimension gets it as id minus the first entry, so the ids must
// stay consecutive and in X, Y, Z order.
constexpr int kDimensionIds[] = {40006, 40007, 40008};

} // namespace ribbon_estimates

std::string UpdateStatusInfo(const VxEstimateFigures& f, const VxUserDataWriter& write) {
    using namespace ribbon_estimates;
    const int model = WholeUnits(f.modelMg);
    const int support = WholeUnits(f.supportMg);
    const double size = double(f.sizeKb) * 0.0009765625;
    if (write) {
        write(kSection, "Model Consumtion", Format("%.1f", model));
        write(kSection, "Support Consumtion", Format("%.1f", support));
        write(kSection, "Building Time", std::to_string(f.timeS));
    }
    char status[128];
    std::snprintf(status, sizeof status, "Tray Size__%.1f MB, N. triangles__%d", size, f.triangles);
    return status;
}

std::string FormatBuildTime(const std::string& seconds) {
    char* end = nullptr;
    // Text without a leading number gives 0, so one test drops unreadable, zero and negative times
    // alike.
    const long s = std::strtol(seconds.c_str(), &end, 10);
    if (seconds.empty() || s <= 0)
        return {};
    char buffer[32];
    // Leftover seconds are dropped: 3725 gives 01:02, and 45 gives 00:00.
    std::snprintf(buffer, sizeof buffer, "%2.2ld:%2.2ld", s / 3600, (s % 3600) / 60);
    return buffer;
}

bool UpdateEstimate(CVxRibbonBar& bar, int id, const VxEstimateTray& tray) {
    using namespace ribbon_estimates;
    std::string label, value;
    bool available = true;
    const std::vector<std::string>& r = tray.resins;
    switch (id) {
    case 40000:
        label = r.size() >= 2 ? r[1] : r.size() == 1 ? r[0] + ":" : "Model:";
        value = Read(tray, "Model Consumtion");
        break;
    case 40001:
        label = r.empty() ? "Model:" : r[0];
        value = Read(tray, "Second Model Consumtion");
        available = false;
        break;
    case 40002:
        label = tray.support;
        value = Read(tray, "Support Consumtion");
        break;
    case 40003:
        label = "Building Time:";
        value = FormatBuildTime(Read(tray, "Building Time"));
        break;
    case 40005: {
        const std::vector<std::string>& d = tray.resinDisplays;
        value = d.size() >= 2 ? d[1] : d.size() == 1 ? d[0] : std::string();
        break;
    }
    default:
        break;
    }
    CVxRibbonElement* e = bar.FindElement(-1, id);
    if (!e || e->kind != RibbonKind::Edit)
        return false;
    if (value.empty()) {
        // The placeholder also covers ids the switch does not know, whose value is still empty
        // here.
        value = "$";
        available = false;
    }
    e->editText = value;
    e->text = label;
    // The title follows the row updated last, since a call sets it from its own result.
    for (int c = 1; c <= bar.GetCategoryCount(); ++c)
        if (CVxRibbonPanel* p = bar.GetCategory(c)->PanelOf(id)) {
            if (p->titled)
                p->SetTitle(available ? kAvailable : kNotAvailable);
            break;
        }
    e->enabled = available;
    return true;
}

void UpdateSelectionInfo(CVxRibbonBar& bar, const VxSelection* node, bool showContext,
                         const std::function<bool(int)>& activate) {
    // A selected node that is no model leaves the ribbon as it is. Null means no selection and
    // goes on, to hide the context categories.
    if (node && !node->isModel)
        return;
    const CVxRibbonBar::Hold hold(bar);
    const auto makeActive = [&](int index) {
        return activate ? activate(index) : bar.SetActiveCategory(index);
    };
    int context = 0;
    for (int c = 1; c <= bar.GetCategoryCount(); ++c)
        if (bar.GetCategory(c)->contextId == 1)
            context = c;
    if (showContext && context)
        bar.ShowCategory(context, node != nullptr);
    if (!node) {
        for (int c = 1; c <= bar.GetCategoryCount(); ++c)
            if (bar.GetCategory(c)->IsContext())
                bar.ShowCategory(c, false);
        // The ribbon leaves a hidden category for the first shown one.
        const CVxRibbonCategory* active = bar.GetCategory(bar.GetActiveCategory());
        if (active && !active->visible)
            for (int c = 1; c <= bar.GetCategoryCount(); ++c)
                if (bar.GetCategory(c)->visible) {
                    makeActive(c);
                    break;
                }
        return;
    }
    const CVxRibbonCategory* active = bar.GetCategory(bar.GetActiveCategory());
    // A context category that is already active is kept, so picking another model does not switch
    // tabs.
    if (showContext && context && (!active || !active->IsContext()))
        makeActive(context);
    // Units of 1000 give factor 1. Units of 39.37 give about 25.4, so a box size of 50.8 shows as
    // 2.00.
    const double factor = 1000.0 / node->units;
    for (int axis = 0; axis < 3; ++axis)
        if (CVxRibbonElement* e = bar.FindElement(-1, ribbon_estimates::kDimensionIds[axis]))
            e->editText = ribbon_estimates::Format("%.2f", node->box.Size(axis) / factor);
    const bool mm = std::fabs(node->units / 1000.0 - 1.0) < 0.0001;
    // Plain buttons share this id in a hidden category, hence the test of the kind. Item 0 is
    // millimetres, item 1 inches.
    for (CVxRibbonElement* units : bar.FindAll(40233))
        if (units->kind == RibbonKind::MenuGallery)
            units->Show(mm ? 0 : 1);
    for (int c = 1; c <= bar.GetCategoryCount(); ++c)
        if (CVxRibbonPanel* p = bar.GetCategory(c)->PanelOf(40006))
            if (p->titled)
                p->SetTitle(mm ? "Dimensions (mm)" : "Dimensions (Inch)");
    if (CVxRibbonCategory* c = bar.GetCategory(context))
        c->name = node->name;
    bar.Notify(CVxRibbonBar::Change::Layout);
}

VxDimensionChange OnDimension(int id, const std::string& typed, double units, const VxBox& box,
                              bool uniform,
                              const std::function<VxBox(const double scale[3])>& scaledBox) {
    using namespace ribbon_estimates;
    VxDimensionChange out;
    const int axis = id - kDimensionIds[0];
    if (axis < 0 || axis > 2 || units <= 0)
        return out;
    const double size = box.Size(axis);
    out.editText = Format("%.2f", size * units / 1000.0);
    double typedValue = 0;
    // A size that is no number, not above 0, or a model without extent on
    // the axis would scale by zero, mirror the model or divide by zero: the
    // model stays and the edit shows its size again.
    if (!ParseSize(typed, typedValue) || typedValue <= 0 || !(size > 0))
        return out;
    const double value = typedValue * 1000.0 / units;
    if (std::fabs(value - size) < 0.001)
        return out;
    const double f = value / size;
    if (uniform)
        out.scale[0] = out.scale[1] = out.scale[2] = f;
    else
        out.scale[axis] = f;
    // The shift brings the box's middle back to its old X and Y: a middle that went from 10 to 15
    // gives -5. Without scaledBox the box stands for itself and both shifts are 0.
    const VxBox after = scaledBox ? scaledBox(out.scale) : box;
    out.shift[0] = box.Middle(0) - after.Middle(0);
    out.shift[1] = box.Middle(1) - after.Middle(1);
    out.changed = true;
    out.editText = typed;
    return out;
}

bool DimensionEnabled(int lockMode) {
    // The mask covers bits 7, 8 and 9, and one of them is enough to disable: 0x100 does, 0x40 does
    // not.
    return (lockMode & 0x380) == 0;
}

bool IsDimensionEditActive(CVxRibbonBar& bar) {
    for (int id : ribbon_estimates::kDimensionIds)
        for (CVxRibbonElement* e : bar.FindAll(id))
            if (e->kind == RibbonKind::Edit && e->hasFocus)
                return true;
    return false;
}
