#include "LayerSection/JobPreview.h"

#include "LayerSectionApp.h"

#include <atomic>

namespace {

std::atomic<const JobPreviewProvider*> g_Provider{nullptr};

} // namespace

void RegisterJobPreview(const JobPreviewProvider* provider) {
    g_Provider = provider;
}

void JobPreviewHideNode(const char* nodeId) {
    const JobPreviewProvider* p = g_Provider;
    if (p && p->hideNode && nodeId)
        p->hideNode(nodeId);
}

extern "C" {

void ShowReadyNodes(float height) {
    const JobPreviewProvider* p = g_Provider;
    if (!p || !p->showReadyNodes)
        return;
    if (height == 0) {
        CLayerSectionApp& app = TheApp();
        height = app.NumberOfSlices() > 0 ? app.SliceHeight(app.GetCurrSlice()) : 0;
    }
    p->showReadyNodes(height);
}

int ShowLayerSection(int mode, float height) {
    const JobPreviewProvider* p = g_Provider;
    if (p && p->showLayerSection)
        p->showLayerSection(height, mode);
    return 1;
}
}
