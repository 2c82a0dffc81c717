#pragma once
// Progress and cancel of the model thickening, carpet and insertion passes.
#include "PrepProgress.h"
#include "SolidSlicer/ProcessState.h"

#include <cstdint>

// Counts the cells a pass visits and reports every thousandth; the report
// throws "Cancel" once the user has cancelled.
class CPassProgress {
public:
    CPassProgress(int stage, int modelId, int64_t total)
        : m_nStage(stage), m_nModelId(modelId), m_nTotal(total) {}
    void Next() {
        if (m_nDone % 1000 == 0)
            ReportPrepProgress(m_nStage, m_nModelId,
                               m_nTotal > 0 ? float(double(m_nDone) / double(m_nTotal)) : 0.0f);
        ++m_nDone;
    }

private:
    int m_nStage;
    int m_nModelId;
    int64_t m_nTotal;
    int64_t m_nDone = 0;
};

// For loops that have no progress stage of their own: stop with "Cancel" when
// the user has cancelled, without touching the reported stage.
inline void ThrowIfCancelled() {
    if (GetCancel())
        throw "Cancel";
}
