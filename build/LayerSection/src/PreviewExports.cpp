// The build monitor's slice preview and the job preview's section: the
// engine holds the two flags, the monitor and the job preview act on them.
#include "LayerSection/JobPreview.h"

#include "LayerSectionApp.h"
#include "TrayChecks.h"
#include "series/BitmapBuild.h"

#include "LinkBase/VxBox.h"
#include "LinkBase/VxNode.h"
#include "LinkBase/VxScene.h"
#include "QxBridge/QxBridge.h"
#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/SceneExports.h"
#include "platform/Format.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

// The monitor's events of a preview turned on or off.
constexpr uint32_t kMonitorSetPreview = 1031;
constexpr uint32_t kMonitorShowPreview = 0x10002;
constexpr uint32_t kMonitorTakeFocus = 0x10003;
constexpr uint32_t kMonitorStatus = 1025;
// How long a show-only layer waits for the monitor to draw it.
constexpr std::chrono::milliseconds kMonitorSendWait{5000};

// The status of a composed layer: the tray rectangle in mm (its true size)
// and pixels, the resolutions the layer is printed with.
std::string StatusText(const MainFrame_Var& r, const MainFrame_Var& printed, int width, int height,
                       int s, float z) {
    return platform::format::Format(
        "%dX%d - Slice %d, Height %.2f,  ResX=%f,  ResY=%f,  ResZ=%f,  RectWidth=%d,  "
        "RectHeight=%d",
        int(float(width) * r.ResolutionX), int(float(height) * r.ResolutionY), s, double(z),
        double(printed.ResolutionX), double(printed.ResolutionY), double(printed.ResolutionZ),
        width, height);
}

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

bool CLayerSectionApp::TellMonitorLayer(int s, float z) {
    const bool showOnly = m_bShowOnly;
    const bool preview = m_bSlicePreview;
    if (!showOnly && !preview && !m_bFollowSection)
        return true;
    platform::events::Target monitor;
    {
        std::lock_guard lock(m_TargetMutex);
        monitor = m_MonitorTarget;
    }
    if (!monitor.IsAlive())
        return true;
    const bool offline = m_bOffline;
    if (!showOnly && !m_MonitorPeriod.Tell(s, m_nNumberOfSlices, offline, preview))
        return true;
    std::string text = StatusText(m_Settings.record, PrintedRecord(), m_TrayRect.Width(),
                                  m_TrayRect.Height(), s, z);
    if (showOnly) {
        if (m_bTrayFreed)
            return false;
        // The monitor draws the planes before the next layer replaces them
        // (at once when the monitor's own thread composes).
        monitor.Send({kMonitorStatus, 1, s, std::move(text)}, kMonitorSendWait);
        return !m_bTrayFreed;
    }
    monitor.Post({kMonitorStatus, 1, s, std::move(text)});
    if (offline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

int CLayerSectionApp::PreviewSlice(int slice) {
    if (slice < 0)
        return 0;
    const bool bitmap = m_Models.empty();
    std::shared_ptr<CBitmapShow> shown = bitmap ? ShownBitmapJob() : nullptr;
    if (bitmap ? !shown || slice > shown->Slices() : m_bTrayFreed || slice > m_nNumberOfSlices)
        return 0;
    const MainFrame_Var& r = m_Settings.record;
    // The slicers make the start layers of a complex carpet one after the
    // other.
    if (!bitmap && r.SendCarpet == 2 && r.ResolutionZ > 0 &&
        int(r.CarpetHeight / r.ResolutionZ + 0.5f) > 0 && slice <= 3)
        SetModelsSliceType(slice > 0 ? slice + 5 : -1);
    SetCurrentSlice(slice);
    EndSliceReport();
    const float z = m_fCurrentHeight;
    if (m_bFollowSection && z > 0)
        ShowLayerSection(1, z);
    m_bShowOnly = true;
    if (!bitmap) {
        m_pPreviewBitmap.reset();
        AssemblyTray();
        return 1;
    }
    SliceLayer layer;
    if (shown->ShowSlice(slice, layer) != 1)
        return 1; // an empty layer: nothing to show
    m_pPreviewBitmap = std::move(shown);
    m_BitmapLayer = layer;
    platform::events::Target monitor;
    {
        std::lock_guard lock(m_TargetMutex);
        monitor = m_MonitorTarget;
    }
    monitor.Send({kMonitorStatus, 1, slice, StatusText(r, r, layer.widthPx, layer.rows, slice, z)},
                 kMonitorSendWait);
    return 1;
}

void CLayerSectionApp::OnMonitorClose() {
    if (!m_bShowOnly) {
        PostUpdate({1035, 0, 0, {}});
        return;
    }
    SetMonitorTarget({});
    const int status = m_nJobStatus;
    if (status == kJobPreparing)
        return;
    m_bShowOnly = false;
    SetCurrentSlice(0);
    if (status != kJobNone && status != kJobError)
        PostJobStatus(kJobStopped, true);
}

SliceLayer CLayerSectionApp::PreviewedLayer() const {
    if (m_pPreviewBitmap)
        return m_BitmapLayer;
    SliceLayer layer;
    if (m_bTrayFreed || !m_Planes.IsAllocated())
        return layer;
    for (int i = 0; i < 5 && i < m_Planes.Count(); ++i)
        layer.planes[std::size_t(i)] = m_Planes.Plane(i);
    layer.widthPx = m_Planes.Width();
    layer.rows = m_Planes.Height();
    return layer;
}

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

void TwoDFocus() {
    TheApp().PostMonitor({kMonitorTakeFocus, 0, 0, {}});
}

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
