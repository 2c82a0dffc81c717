#pragma once
// The engine's material consumption window ("Material Consumption Engine"):
// the engine opens it on demand through the host that shows windows for it
// (a program's window library, or a server that shows it in its operator's
// window), and from then on tells it of the job by events alone: 1025 refresh,
// 1027 new needs (model g, support g), 1028 alert (level), 1029 close for
// good, 1030 tank weights (model mg, support mg). The window answers through
// the calls below, on any thread.
//
// Thread rule: any thread; the host's calls run on the caller's thread.
#include "LayerSection/LayerSectionExport.h"
#include "platform/Events.h"

#include <cstdint>
#include <functional>

inline constexpr int kEstimateDialogChannels = 8;

// What the window shows of the job as the engine has it now (mg).
struct EstimateDialogFigures {
    // Model-material channels shown: 1, plus the job's further materials.
    int channels = 1;
    float tankMg[kEstimateDialogChannels] = {};
    float supportTankMg = 0;
    float consumedMg[kEstimateDialogChannels] = {};
    float supportConsumedMg = 0;
    float estimateMg[kEstimateDialogChannels] = {};
    float supportEstimateMg = 0;
    // The end-of-material prediction: bit 0 model, bit 1 support, bit 2 a
    // further model material; the job's ready time (seconds since 1970) and
    // the seconds after it at which a tank empties (0: none predicted).
    int endFlags = 0;
    bool extraMaterials = false;
    int64_t readyTime = 0;
    int64_t endTimeS = 0;
    int jobStatus = 9;
    int weightReminderG = 0;
    bool tankStatusUnavailable = false;
};

// How the engine's window is made and shown. `create` makes it (hidden) and
// answers where its events go, or an empty target when it cannot; `show`
// shows it and brings it to the front.
struct EstimateDialogHost {
    std::function<platform::events::Target()> create;
    std::function<void()> show;
};

// The host of the process; an empty host: the engine opens no window.
LAYERSECTION_API void SetEstimateDialogHost(EstimateDialogHost host);
LAYERSECTION_API EstimateDialogFigures GetEstimateDialogFigures();
// Opens the window (creating it when there is none) and, with `show`, shows
// it; an alert level of 1 or more raises the window's alert (1028) and tells
// the update receiver (1037 with the level, 1). Outside a job (printing,
// preparing, paused) the printer's status is read first, unless the window
// was opened in a job before: nothing happens when it cannot be read. 1 when
// the window exists afterwards.
LAYERSECTION_API int ShowEstimateDialog(int alertLevel, bool show);
// The window closed for good (it handled 1029): the engine forgets it.
LAYERSECTION_API void EstimateDialogClosed();
// A replaced tank: what the old tank lost (mg) is booked as used by the job
// (channel -1: the support).
LAYERSECTION_API void AddEstimateDialogConsumption(int channel, float mg);
// The window found a tank replaced: the job's events record it.
LAYERSECTION_API void EstimateDialogTanksChanged();
// The operator's reminders, kept in the station's machine settings.
LAYERSECTION_API void StoreTimeReminder(bool on, int index, int seconds);
LAYERSECTION_API void StoreWeightReminder(bool on, int grams);

extern "C" {
// Shows the material consumption window without an alert (the server's
// "Material Consumptions..."); 1 when it is open.
LAYERSECTION_API int ShowEstmDlg();
}
