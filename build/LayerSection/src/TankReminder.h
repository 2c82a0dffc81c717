#pragma once
// The operator's low tank reminder ([Machine Settings] "Do Remind gr",
// "Remind Before gr"), for tray and image-series jobs alike: once a job, when
// a model tank the job prints from or the support tank weighs less than the
// grams asked for, or the waste container has less free space, the build
// monitor shows the material window (1030, 4), the operator gets the warning
// by e-mail (the tank lines, the warning as its subject) and SMS, and the
// debug log keeps it.
//
// Thread rule: one thread at a time (the job's).
#include "LayerSection/PrinterReplies.h"
#include "report/ReportText.h"

#include <string>

class CLayerSectionApp;

class CTankReminder {
public:
    // A new job: the settings of `ini` (empty: no reminder).
    void Read(const std::string& ini);
    // The tanks as the printer last weighed them; true when the reminder went
    // out now.
    bool Check(CLayerSectionApp& app, const CPrinterState& tanks, int extraMaterials,
               const std::string& printerAddress, const ReportDelivery& delivery);

private:
    int m_nThresholdMg = 0; // 0: no reminder for this job
    bool m_bSent = false;
};
