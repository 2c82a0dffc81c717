/*
 * Adapts the JobGlance library to IJobPreview; the open tray is held by the library, not by the
 * object.
 */
#include "LayerSectionEngine.h"

#include "JobGlance/JobGlance.h"
#include "LayerSection/JobPreview.h"

namespace {

class CJobGlancePreview : public IJobPreview {
public:
    CJobGlancePreview() { ::RegisterJobPreview(nullptr); }
    ~CJobGlancePreview() override { jobglance::CloseAllDocuments(); }

    bool Open(const std::string& trayPath, const std::string& title) override {
        // The returned pointer only tells success and is not kept, as closing goes through
        // CloseAllDocuments.
        return jobglance::OpenDocumentFile(trayPath.c_str(), title.c_str()) != nullptr;
    }
    void Close() override { jobglance::CloseAllDocuments(); }
    bool ShowSection(float height, bool showCompleted) override {
        // Without a tray the library answers 1 and writes nothing.
        return jobglance::GetScene() && jobglance::ShowLayerSection(height, showCompleted ? 1 : 0);
    }
};

} // namespace

// Each call makes a new object, and destroying one closes the documents opened through the others
// too.
std::shared_ptr<IJobPreview> JobGlancePreview() {
    return std::make_shared<CJobGlancePreview>();
}
