/*
 * Passes preview requests on to a registered table of callbacks, and names scene nodes by their
 * place in the tree. A request whose callback is unset, or made before any registration, does
 * nothing.
 */
#include "LayerSection/JobPreview.h"

#include "LayerSectionApp.h"

#include "_QxScene/QxNode_.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<const JobPreviewProvider*> g_Provider{nullptr};

} // namespace

void RegisterJobPreview(const JobPreviewProvider* provider) {
    // Only the pointer is kept, so the provider must outlive every later call.
    g_Provider = provider;
}

// Sibling indices are gathered from the node upwards and written top first: the third child of the
// first root gives "#0/2"; null gives an empty key.
std::string JobPreviewNodeKey(const QxNode_* node) {
    std::vector<int> path;
    for (; node; node = node->GetParentNode()) {
        int index = 0;
        for (const QxNode_* n = node->GetPrevNode(); n; n = n->GetPrevNode())
            ++index;
        path.push_back(index);
    }
    std::string key;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        key += it == path.rbegin() ? '#' : '/';
        key += std::to_string(*it);
    }
    return key;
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
    if (height == 0)
        height = TheApp().CurrentHeight();
    p->showReadyNodes(height);
}

int ShowLayerSection(int mode, float height) {
    const JobPreviewProvider* p = g_Provider;
    if (p && p->showLayerSection)
        p->showLayerSection(height, mode);
    // 1 even when nothing was shown.
    return 1;
}
}
