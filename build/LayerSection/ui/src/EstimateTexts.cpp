/*
 * Turns reminder choices, weights and the material status into the figures and sentences shown to
 * the operator. The functions keep no state of their own; the status text is built from the end
 * flags, the reminder weight and the times in the structure passed in.
 */
#include "LayerSectionUi/EstimateTexts.h"

#include "platform/Format.h"

#include <algorithm>
#include <cmath>

using platform::format::Format;

int TimeReminderSeconds(int index) {
    // Quarter-hour steps up to an hour, then half-hour steps: index 3 gives 3600, index 4 gives
    // 5400 and index 7 gives 10800. The order must match the dialog's time list.
    return index < 4 ? index * 900 + 900 : index * 1800 - 1800;
}

int ShownNeed(float rawNeedG, float consumedMg) {
    // A raw need of 120.49 g with 20000 mg consumed gives 100.9899, shown as 100. Consumption
    // beyond the need shows 0, not a negative weight.
    return std::max(0, int(rawNeedG - consumedMg / 1000 + 0.4999f));
}

int ShownTank(float rawTankG) {
    return std::max(0, int(rawTankG + 0.49999f));
}

bool TankReplaced(float previousG, float currentG) {
    // Counts in both directions, and exactly 200 g is not yet a replacement.
    return std::fabs(currentG - previousG) > 200;
}

namespace {

std::string LocalDate(int64_t t) {
    const std::time_t tt = std::time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%x", &tm);
    return buffer;
}

std::string LocalTime(int64_t t) {
    const std::time_t tt = std::time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%H:%M", &tm);
    return buffer;
}

} // namespace

std::string MaterialStatusText(const MaterialStatus& s) {
    if (s.tankChanged)
        return "Tank was changed, re-estimating materials...";
    if (s.endFlags == 0)
        return {};
    // Bit 1 is the model and bit 2 the support; bit 4 counts as model only when there are extra
    // materials.
    const bool model = (s.endFlags & 1) || (s.extraMaterials && (s.endFlags & 4));
    const bool support = (s.endFlags & 2) != 0;
    const std::string parts = std::string(model ? "Model" : "") + (s.endFlags == 3 ? " and " : "") +
                              (support ? "Support" : "");
    const char* plural = model && support ? "s" : "";
    if (!s.hasEndTime) {
        if (s.weightReminderG == 0)
            return Format("%s Tank%s emptied!", parts.c_str(), plural);
        return Format("%s Tank%s lower then %d g!", parts.c_str(), plural, s.weightReminderG);
    }
    const int64_t t = s.readyTime + s.endTime;
    const int64_t left = t - s.now;
    // Whole hours and the remaining whole minutes: 9000 s left gives 2 and 30. With less than a
    // minute left both are 0, which selects "over" below.
    const int h = int(left / 3600);
    const int m = int(left % 3600 / 60);
    std::string inner;
    if (s.jobStatus != 0 || t <= s.now) {
        std::string when = h > 0 || m > 0 ? "due to empty in " : "over";
        if (h > 0)
            when += Format("%d hour%s ", h, h > 1 ? "s" : "");
        if (m > 0)
            when += Format("%d minute%s", m, m > 1 ? "s" : "");
        inner = Format("%s Resin is %s!", parts.c_str(), when.c_str());
    } else {
        // From 24 hours on, the clock time alone would be ambiguous, so the date goes before it.
        const std::string day = h > 23 ? "on " + LocalDate(t) + " " : "";
        inner = Format("%s cartridge will empty %sat about %s...", parts.c_str(), day.c_str(),
                       LocalTime(t).c_str());
    }
    return Format("Material in cartridge is not sufficient to complete this job!\n\r\n%s",
                  inner.c_str());
}
