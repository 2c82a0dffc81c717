// A tank the job's layers have emptied: the material the packets and the
// maintenance booked so far exceeds what the tank held as sending started.
// The printer goes on until it reports the tank empty; the log tells at
// which layer the station expected it.
#include "TrayBuild.h"

#include "platform/Format.h"

#include <algorithm>

void CTrayBuild::LogTankEmptied(int slice) {
    MaterialAmounts used;
    {
        std::lock_guard<std::mutex> lock(m_StatsMutex);
        used = m_Stats.calculated;
    }
    // Below 0: the tank was not weighed.
    auto emptied = [](float tankMg, float usedMg) { return tankMg >= 0 && usedMg > tankMg; };
    const std::vector<std::string>& materials = m_App.Settings().materials;
    const int extra = std::clamp(int(materials.size()) - 1, 0, 2);
    const bool model = emptied(m_StartTanks[0], used.model[0]);
    const bool support = emptied(m_StartTanks[1], used.support);
    bool further = false;
    for (int k = 0; k < extra; ++k)
        further = further || emptied(m_StartExtraTanks[k], used.model[std::size_t(k) + 1]);
    if (!model && !support && !further)
        return;
    using platform::format::Format;
    const char* kLine = "%s Tank emptied on slice# %d";
    if (extra == 0) {
        m_App.Log().WriteLogStr(Format(kLine, model ? "Model" : "Support", slice), 0);
        return;
    }
    // A job of several materials names the material and counts layers from 1.
    const std::string name = model     ? "Model1: " + materials[0]
                             : support ? std::string("Support")
                                       : "Model2: " + materials[1];
    m_App.Log().WriteLogStr(Format(kLine, name.c_str(), slice + 1), 0);
}
