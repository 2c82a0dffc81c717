// The build monitor's slice preview and the job preview's section: the
// engine holds the two flags, the monitor and the job preview act on them.
#include "LayerSection/JobPreview.h"

#include "LayerSectionApp.h"
#include "TrayChecks.h"

#include "LinkBase/VxBox.h"
#include "LinkBase/VxNode.h"
#include "LinkBase/VxScene.h"
#include "QxBridge/QxBridge.h"
#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/SceneExports.h"
#include "platform/Format.h"

#include <memory>

namespace {

// The monitor's events of a preview turned on or off.
constexpr uint32_t kMonitorSetPreview = 1031;
constexpr uint32_t kMonitorShowPreview = 0x10002;

// The tray box of the document's scene: the tray's own box while the tray
// application edits it, the station's tray in build mode; its depth scaled
// from the 300 dpi grid to the machine's head.
VxBox TrayBoxOf(const CLayerSectionApp& app, VxScene& scene) {
    const std::optional<Machine_Var>& machine = app.Settings().machine;
    const float factor = (machine ? float(machine->HEAD_DPI) : 298.4f) / 300.0f;
    VxBox box;
    GetTraySize(&scene, box, factor, IsBuildMode() == 0);
    return box;
}

} // namespace

float CLayerSectionApp::CurrentHeight() const {
    return NumberOfSlices() > 0 ? SliceHeight(GetCurrSlice()) : 0.0f;
}

int CLayerSectionApp::SetPreview(bool show, bool followSection) {
    m_bFollowSection = followSection;
    if (!m_bShowOnly && show && !m_bSlicePreview && !CheckPassword(1))
        return 0;
    if (show) {
        const MainFrame_Var& r = m_Settings.record;
        const int slice = GetCurrSlice();
        PostMonitor({kMonitorShowPreview, 1, followSection ? 1 : 0, {}});
        PostMonitor({kMonitorSetPreview, 1, slice,
                     platform::format::Format("%d x %d - Slice %d Height %.2f",
                                              int(float(m_TrayRect.Width()) * r.ResolutionX),
                                              int(float(m_TrayRect.Height()) * r.ResolutionY),
                                              slice, double(CurrentHeight()))});
    } else {
        PostMonitor({kMonitorShowPreview, 0, followSection ? 1 : 0, {}});
    }
    m_bSlicePreview = show;
    if (followSection) {
        const float height = CurrentHeight();
        if (height > 0)
            ShowLayerSection(1, height);
    }
    return 1;
}

extern "C" {

int SetPreview(int show, int followSection) {
    return TheApp().SetPreview(show != 0, followSection != 0);
}

int InitPreview(CDocument* document) {
    VxScene* scene = document ? GetScene(document) : nullptr;
    if (!scene)
        return 0;
    CLayerSectionApp& app = TheApp();
    ShowLayerSection(0, TrayBoxOf(app, *scene).maxZ);
    if (bUseSceneGeometry()) {
        VxNode& top = scene->GetFirstTopNode();
        if (!top.IsNullNode())
            for (std::unique_ptr<VxNode> child(top.GetFirstChild()); child && !child->IsNullNode();
                 child.reset(child->GetNextNode()))
                if (bVxIsObjectNode(child.get()) && child->NodeType() == QxNodeTypeGroup)
                    child->SetDfltColor(1);
    }
    // The walk hides every excluded model that the tray shows in the job
    // preview.
    return ScanNodes(*scene, {}, {}, false);
}
}
