/*
 * Reads a job's low tank limit from the ini and compares each later weighing with it. Read arms
 * the reminder for a new job; Check, which the sending thread calls after a layer, stays quiet
 * until one weight is low, then sends everything once and disarms itself until the next Read.
 */
#include "TankReminder.h"

#include "ErrorTexts.h"
#include "LayerSectionApp.h"

#include "VxBuildProperies/ReportDelivery.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cctype>

using platform::format::Format;

void CTankReminder::Read(const std::string& ini) {
    namespace profile = platform::profile;
    // Both fields are reset before the early returns, so a job without a reminder cannot inherit
    // the limit of the job before.
    m_nThresholdMg = 0;
    m_bSent = false;
    if (ini.empty())
        return;
    const char* section = "Machine Settings";
    if (profile::ParseInt(profile::GetString(ini, section, "Do Remind gr", "0"), 0) == 0)
        return;
    // Kept as the operator's list shows it: "100 g" or "100".
    const int grams =
        profile::ParseInt(profile::GetString(ini, section, "Remind Before gr", "100", 20), 100);
    // Weights come in milligrams: 100 grams become 100000. A negative setting becomes 0, which
    // Check takes as switched off.
    m_nThresholdMg = std::max(grams, 0) * 1000;
}

bool CTankReminder::Check(CLayerSectionApp& app, const CPrinterState& tanks, int extraMaterials,
                          const std::string& printerAddress, const ReportDelivery& delivery) {
    // An invalid weighing leaves the reminder armed, so a later valid one can still send it.
    if (m_bSent || m_nThresholdMg <= 0 || tanks.bWeightsInvalid)
        return false;
    const float threshold = float(m_nThresholdMg);
    const int extra = std::clamp(extraMaterials, 0, 2);
    // A weight the printer does not tell (below 0) is never low.
    auto low = [threshold](float mg) { return mg >= 0 && mg < threshold; };
    bool modelLow = low(tanks.modelWeightMg);
    // Bounded by the job's further materials and by the tanks reported, so a tank this job does
    // not use raises no warning.
    for (int i = 0; i < extra && i < tanks.additionalTanksReported; ++i)
        modelLow = modelLow || low(tanks.additionalWeightMg[std::size_t(i)]);
    const bool supportLow = low(tanks.supportWeightMg);
    const bool wasteLow = low(tanks.wasteWeightMg); // its free space
    if (!modelLow && !supportLow && !wasteLow)
        return false;
    // Set before the deliveries, so the next layer's check does not send them again.
    m_bSent = true;
    app.PostMonitor({1030, 4, 0, {}});
    std::string printer = printerAddress;
    for (char& c : printer)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string quoted = "\"" + printer + "\": ";
    const std::string amount = Format(EngineMessage(434), m_nThresholdMg / 1000);
    std::string warning, lines;
    // A low waste container takes precedence: the warning then names it alone, even if a tank is
    // low too.
    if (!wasteLow) {
        const bool both = modelLow && supportLow;
        warning = Format(EngineMessage(436), quoted.c_str(), amount.c_str(),
                         modelLow ? EngineMessage(58114) : "", both ? EngineMessage(58115) : "",
                         supportLow ? EngineMessage(58116) : "", both ? "s" : "");
        // Rounded to whole grams: 1600 mg is shown as 2.
        lines = Format(EngineMessage(437), int(tanks.modelWeightMg / 1000 + 0.5f),
                       int(tanks.supportWeightMg / 1000 + 0.5f));
        if (extra > 0 && tanks.additionalTanksReported > 0)
            lines += Format(EngineMessage(439), int(tanks.additionalWeightMg[0] / 1000 + 0.5f));
    } else {
        warning = Format(EngineMessage(435), quoted.c_str(), amount.c_str());
    }
    app.Log().WriteLogStr(Format(EngineMessage(456), warning.c_str()), 1);
    if (delivery.sendEmail)
        delivery.sendEmail(lines.c_str(), warning.c_str(), nullptr, int(kReportEndOfMaterial));
    if (delivery.sendSms)
        delivery.sendSms(warning.c_str(), int(kReportEndOfMaterial));
    return true;
}
