/*
 * Holds the material containers with their levels, works out where and in what colour they are
 * drawn, and keeps them in step with the printer. CJQTaskPane builds the containers from the
 * station's materials in FillMaterials, then UpdateResinStatus places the printer's records in
 * them. Both depend on one order: support first, current material last. Levels are stored as
 * thousandths of the printer's figures and multiplied again when read.
 */
#include "VxJobViews/ResinStatus.h"

#include "JobTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace resin_status {

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace resin_status

void CResinStatusCtrl::AddMaterial(const std::string& name, float hue, float capacity) {
    m_arrMaterials.push_back({name, hue, capacity, 0.0f});
}

// Returns false for a bad index or for unchanged values, true when the level was stored.
bool CResinStatusCtrl::SetLevel(int index, float capacity, float amount) {
    if (index < 0 || index >= Count())
        return false;
    TMaterialInfo& m = m_arrMaterials[std::size_t(index)];
    if (m.fCapacity == capacity && m.fAmount == amount)
        return false;
    m.fCapacity = capacity;
    // The amount never exceeds the capacity: 2.5 in a container of 2 is kept as 2.
    m.fAmount = std::min(amount, capacity);
    return true;
}

bool CResinStatusCtrl::GetLevel(int index, float& capacity, float& amount) const {
    if (index < 0 || index >= Count())
        return false;
    capacity = m_arrMaterials[std::size_t(index)].fCapacity * 1000;
    amount = m_arrMaterials[std::size_t(index)].fAmount * 1000;
    return true;
}

std::string CResinStatusCtrl::GetName(int index) const {
    return index >= 0 && index < Count() ? m_arrMaterials[std::size_t(index)].name : std::string();
}

// The widest of three needs wins: the body plus 10, the name plus 5 and an equal share of the
// control. A body of 40, a name of 60 and 300 pixels for 3 containers give max(50, 65, 100) = 100.
// A bad index gives the body's width alone, which also avoids dividing by a zero count.
int CResinStatusCtrl::CellWidth(int index) const {
    int width = m_nBodyWidth + 10;
    if (index < 0 || index >= Count())
        return width;
    if (m_TextWidth)
        width = std::max(width, m_TextWidth(m_arrMaterials[std::size_t(index)].name) + 5);
    return std::max(width, m_nClientWidth / Count());
}

int CResinStatusCtrl::VisibleCells() const {
    if (Count() == 0)
        return 0;
    const int w = m_nClientWidth / Count();
    const int first = CellWidth(0);
    // All containers show if the equal share is enough for the first cell. Otherwise only as many
    // as fit at that cell's width: 200 pixels for 4 containers give a share of 50, and with a
    // first cell of 65 there are 200 / 65 = 3.
    return w < first ? std::min(Count(), first > 0 ? m_nClientWidth / first : 0) : Count();
}

CellRect CResinStatusCtrl::GetCellRect(int index) const {
    // VisibleCells() is 0 for an empty control, so this test also guards the division below.
    if (index < 0 || index >= VisibleCells())
        return {};
    const int w = m_nClientWidth / Count();
    return {index * w, 0, index * w + CellWidth(index), CellHeight()};
}

int CResinStatusCtrl::HitTest(int x, int y) const {
    for (int i = 0; i < VisibleCells(); ++i)
        if (GetCellRect(i).Contains(x, y))
            return i;
    return -1;
}

std::string CResinStatusCtrl::AmountText(int index) const {
    if (index < 0 || index >= Count())
        return {};
    char text[64];
    std::snprintf(text, sizeof(text), "%d gram",
                  job_texts::RoundedInt(double(m_arrMaterials[std::size_t(index)].fAmount) * 1000));
    return text;
}

void CResinStatusCtrl::FixCapacities() {
    // Only the containers drawn: a fraction of nothing would be no level.
    const int visible = VisibleCells();
    for (int i = 0; i < visible && i < Count(); ++i)
        if (m_arrMaterials[std::size_t(i)].fCapacity == 0)
            m_arrMaterials[std::size_t(i)].fCapacity = 1000;
}

// Fraction 0 puts the level at the bottom margin and 1 just under the top margin. With a front of
// 100, margins of 10 and a level height of 5, the travel is 74; a fraction of 0.5 gives e = 37 +
// 10 = 47 and the rows 48, 53 and 89.
LiquidRows CResinStatusCtrl::Liquid(int frontHeight, int levelHeight, float fraction) const {
    const int e = int((frontHeight - m_nTopMargin - levelHeight - m_nBottomMargin - 1) * fraction +
                      m_nBottomMargin);
    return {frontHeight - e - levelHeight, frontHeight - e, frontHeight - m_nBottomMargin - 1};
}

Rgb CResinStatusCtrl::HueColour(float hue) {
    // Full red is full saturation and value: only the hue changes.
    return Rehue({255, 0, 0}, hue);
}

// Keeps the pixel's saturation and brightness and replaces its hue, by way of the HSV model. Greys
// have no saturation, so p, q and t all equal v and the pixel comes back unchanged.
Rgb CResinStatusCtrl::Rehue(Rgb pixel, float hue) {
    const int hi = std::max({pixel.r, pixel.g, pixel.b});
    const int lo = std::min({pixel.r, pixel.g, pixel.b});
    // Black has no hue to change, and the saturation below would divide by zero.
    if (hi == 0)
        return {0, 0, 0};
    const double v = hi, s = double(hi - lo) / hi;
    // Hue runs from 0 up to 1 and wraps to red at 1, which keeps the sector within 0 to 5. Hue 0.5
    // gives sector 3 with f = 0, so full red becomes {0, 255, 255}.
    const double h6 = (hue >= 1.0f ? 0.0 : double(hue)) * 6;
    const int sector = int(std::floor(h6));
    const double f = h6 - sector;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r, g, b;
    switch (sector) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
    return {int(r), int(g), int(b)};
}

CJQTaskPane::CJQTaskPane() {
    // The waste has a control of its own with a single container, which UpdateResinStatus
    // addresses as index 0.
    m_ctrlWaste.AddMaterial("Waste", kModelHue, 2);
}

void CJQTaskPane::FillMaterials(bool force, const JobStation& station) {
    using resin_status::SameName;
    int n = station.materials;
    const bool second =
        !station.secondResin.empty() && !SameName(station.secondResin, station.currentResin);
    // k is the number of containers wanted, the support's included.
    int k;
    if (n < 3) {
        k = second ? 3 : 2;
    } else {
        // On a station of three materials with three different resins, n becomes 4 and k ends as
        // 4. If the third resin equals the current one, k drops to 3, so that the material is not
        // shown twice.
        if (second)
            ++n;
        k = n - 1;
        if (!station.thirdResin.empty() && !SameName(station.thirdResin, station.secondResin)) {
            k = n;
            if (SameName(station.thirdResin, station.currentResin))
                --k;
        }
    }
    // Only the number is compared. A caller whose material names changed while the number stayed
    // the same must pass force, and rebuilding sets the amounts back to 0 until the next records.
    if (!force && k == m_ctrlModels.Count())
        return;
    m_ctrlModels.RemoveAll();
    // The order matters: UpdateResinStatus takes the support at index 0 and counts the models back
    // from the end.
    m_ctrlModels.AddMaterial(station.currentSupport, kSupportHue, 2);
    if (k > 3)
        m_ctrlModels.AddMaterial(station.Display(station.thirdResin), kModelHue, 2);
    if (k >= 3)
        m_ctrlModels.AddMaterial(station.Display(station.secondResin), kModelHue, 2);
    m_ctrlModels.AddMaterial(station.Display(station.currentResin), kModelHue, 2);
}

void CJQTaskPane::UpdateResinStatus(const std::vector<ResinRecord>& records,
                                    const JobStation& station,
                                    const std::function<void(int)>& reapply) {
    const int count = int(records.size());
    if (count < 2)
        return;
    // The records hold one entry more than the containers, the waste's. On a mismatch the
    // containers are rebuilt before levels are assigned.
    if (count != m_ctrlModels.Count() + 1) {
        if (reapply)
            reapply(count > 2 ? 3 : 1);
        FillMaterials(false, station);
    }
    // The records are the model tanks in the printer's slot order, then the
    // support's: slot k is the material the control shows k places before
    // its last container (the current material), the support its first. A
    // printer that reports fewer model tanks than the station loads leaves
    // the further materials' containers as they were, never one material's
    // amount under another's name.
    const int models = count - 2;
    for (int k = 0; k < count - 1; ++k) {
        const ResinRecord& r = records[std::size_t(k)];
        // Five records and four containers give models = 3: slots 0, 1 and 2 go to containers 3, 2
        // and 1, and slot 3, the support, to container 0.
        const int container = k == models ? 0 : m_ctrlModels.Count() - 1 - k;
        // A model slot without a container of its own would count back to 0 and overwrite the
        // support's level, so it is left out.
        if (container > 0 || k == models)
            m_ctrlModels.SetLevel(container, r.capacity / 1000.0f, r.amount / 1000.0f);
        // Third values are kept in record order, the support's included and the waste's not; those
        // beyond the array's size are dropped.
        if (k < int(m_afCartridgeValues.size()))
            m_afCartridgeValues[std::size_t(k)] = r.third / 1000.0f;
    }
    const ResinRecord& waste = records.back();
    m_ctrlWaste.SetLevel(0, waste.capacity / 1000.0f, waste.amount / 1000.0f);
}
