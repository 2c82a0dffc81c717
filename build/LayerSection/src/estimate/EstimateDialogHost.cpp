/*
 * Gathers the figures the estimate window shows, opens that window through callbacks and stores
 * its reminder settings. SetEstimateDialogHost has to supply the create callback before
 * ShowEstimateDialog can create a window. The window's event target is kept in the estimate store,
 * so EstimateDialogClosed empties it there and the next ShowEstimateDialog creates a new one.
 * GetEstimateDialogFigures combines the store's estimate and consumption with the station link's
 * last status and, in a job, the tray build's statistics.
 */
#include "LayerSection/EstimateDialog.h"
#include "LayerSection/JobStatus.h"
#include "LayerSection/PrinterStatus.h"

#include "estimate/EstimateStore.h"
#include "report/DataCollection.h"

#include "JobControl.h"
#include "LayerSectionApp.h"
#include "StationLink.h"
#include "TrayBuild.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <string>

namespace {

struct DialogHostState {
    std::mutex mutex;
    EstimateDialogHost host;
    // Set once the window was opened while a job ran: it is shown again
    // later without asking the printer first.
    std::atomic<bool> inUse{false};
};

DialogHostState& HostState() {
    static DialogHostState state;
    return state;
}

std::string MachineIni() {
    return platform::folders::DataFolder() + "/Config/varno.ini";
}

// Preparing counts as in a job here, unlike in InBuild of the exports.
bool InJob(int status) {
    return status == kJobPrinting || status == kJobPreparing || status == kJobPaused;
}

// Channel 0 is the station's model tank; further channels its further tanks.
float TankMg(const CStationLink::Status& link, int channel) {
    if (channel == 0)
        return link.modelMg;
    const int k = channel - 1;
    // Channel 1 reads additionalMg[0]; a tank the station did not report reads as 0.
    return k < int(link.additionalMg.size()) ? link.additionalMg[std::size_t(k)] : 0.0f;
}

} // namespace

void SetEstimateDialogHost(EstimateDialogHost host) {
    DialogHostState& state = HostState();
    std::lock_guard lock(state.mutex);
    state.host = std::move(host);
}

EstimateDialogFigures GetEstimateDialogFigures() {
    EstimateDialogFigures f;
    CLayerSectionApp& app = TheApp();
    const CEstimateStore& store = TheEstimateStore();
    // Snapshot and Consumption lock the store separately, so the two may stem from slightly
    // different moments.
    const EstimateSnapshot snapshot = store.Snapshot();
    const MaterialAmounts used = store.Consumption();
    const CStationLink::Status link = TheStationLink().Last();
    const int status = app.GetStatus();
    const int materials = int(app.Settings().materials.size());
    // At least one channel even without materials, at most three: 0 gives 1, 5 gives 3.
    f.channels = std::clamp(materials, 1, 3);
    f.extraMaterials = materials > 1;
    for (int i = 0; i < f.channels; ++i) {
        const auto k = std::size_t(i);
        f.tankMg[k] = std::max(TankMg(link, i), 0.0f);
        f.consumedMg[k] = used.model[k];
        f.estimateMg[k] = snapshot.valid ? snapshot.result.materials.model[k] : 0.0f;
    }
    f.supportTankMg = std::max(link.supportMg, 0.0f);
    f.supportConsumedMg = used.support;
    f.supportEstimateMg = snapshot.valid ? snapshot.result.materials.support : 0.0f;
    f.jobStatus = status;
    f.tankStatusUnavailable = store.TankStatusUnavailable();
    if (InJob(status)) {
        const CTrayBuild& build = TheJobControl().TrayBuild();
        const MaterialEnd end = build.PredictedMaterialEnd();
        const TrayBuildStatistics stats = build.Statistics();
        // The low two flags pass unchanged and all higher ones fold into 4: flags 9 (8 + 1) become
        // 5.
        f.endFlags = end.flags & 3;
        // Further model materials count as the model's own.
        if (end.flags & ~3)
            f.endFlags |= 4;
        f.endTimeS = end.timeS;
        f.readyTime = int64_t(stats.jobStart) + stats.heatingS + stats.waitingS + stats.pausedS;
    }
    const std::string ini = MachineIni();
    // With the reminder off the field keeps its initial value.
    if (platform::profile::GetInt(ini, "Machine Settings", "Do Remind gr", 0) != 0)
        f.weightReminderG = platform::profile::ParseInt(
            platform::profile::GetString(ini, "Machine Settings", "Remind Before gr", "100", 20),
            100);
    return f;
}

// Returns 1 once a live window is there, 0 when the printer gives no status outside a job or no
// window could be created. With show false, host.show is not called.
int ShowEstimateDialog(int alertLevel, bool show) {
    DialogHostState& state = HostState();
    CLayerSectionApp& app = TheApp();
    if (InJob(app.GetStatus()))
        state.inUse = true;
    else if (!state.inUse) {
        CMachineStatus printer{};
        if (GetMachineStatus(&printer) != 1)
            return 0;
    }
    EstimateDialogHost host;
    {
        // The callbacks are copied out and run without the lock; one that called
        // SetEstimateDialogHost would otherwise wait for a mutex its own thread holds.
        std::lock_guard lock(state.mutex);
        host = state.host;
    }
    CEstimateStore& store = TheEstimateStore();
    if (!store.HasEstimateDialog()) {
        if (!host.create)
            return 0;
        platform::events::Target dialog = host.create();
        if (!dialog.IsAlive())
            return 0;
        store.SetEstimateDialog(std::move(dialog));
    }
    if (show && host.show)
        host.show();
    if (alertLevel >= 1) {
        // Both the window and the engine's own listeners learn of the alert; level 0 posts
        // nothing.
        store.PostEstimateDialog({1028, alertLevel, 0, {}});
        app.PostUpdate({kEventTankEmpty, alertLevel, 1, {}});
    }
    return 1;
}

void EstimateDialogClosed() {
    TheEstimateStore().SetEstimateDialog({});
}

// A negative channel books support: channel -1 with 50 mg adds 50 to the support. Amounts of zero
// or less and channels past the last are ignored.
void AddEstimateDialogConsumption(int channel, float mg) {
    if (mg <= 0 || channel >= kEstimateDialogChannels)
        return;
    MaterialAmounts lost;
    if (channel < 0)
        lost.support = mg;
    else
        lost.model[std::size_t(channel)] = mg;
    TheEstimateStore().AddConsumption(lost);
}

void EstimateDialogTanksChanged() {
    TheApp().WriteDataCollectionRecord(kDataEvent, "Tanks are changed");
}

void StoreTimeReminder(bool on, int index, int seconds) {
    const std::string ini = MachineIni();
    namespace profile = platform::profile;
    // The values are stored even when the reminder is turned off, and the switch is written after
    // them.
    profile::WriteString(ini, "Machine Settings", "Remind Before Index", std::to_string(index));
    profile::WriteString(ini, "Machine Settings", "Remind Before", std::to_string(seconds));
    profile::WriteString(ini, "Machine Settings", "Do Remind", on ? "1" : "0");
}

void StoreWeightReminder(bool on, int grams) {
    const std::string ini = MachineIni();
    namespace profile = platform::profile;
    profile::WriteString(ini, "Machine Settings", "Remind Before gr", std::to_string(grams));
    profile::WriteString(ini, "Machine Settings", "Do Remind gr", on ? "1" : "0");
}

extern "C" int ShowEstmDlg() {
    try {
        return ShowEstimateDialog(0, true);
    } catch (...) {
        // No exception may cross the C boundary, so a failure reads as "not shown".
        return 0;
    }
}
