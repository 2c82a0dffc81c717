#include "TrayBuild.h"

#include "ErrorTexts.h"
#include "estimate/BuildEstimate.h"

#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/SlicePacket.h"
#include "platform/Format.h"

#include <memory>

CTrayBuild::CTrayBuild(CLayerSectionApp& app) : m_App(app) {}

CTrayBuild::~CTrayBuild() = default;

int CTrayBuild::Fail(int code, const std::string& text) {
    return m_App.FailJob(code, text);
}

void CTrayBuild::Cancel() {
    m_bCancel = 1;
    if (CPrinterLink* link = m_pLink.load())
        link->RequestStop();
}

int CTrayBuild::Build(const std::string& trayPath, const TrayBuildOptions& options) {
    m_nSent = 0;
    m_App.Log().CheckSizes();
    m_App.Log().WriteLogStr("Starting to Build Tray: " + trayPath, 0);
    if (!m_App.PrepareTray(trayPath, false))
        return 0;
    const int slices = m_App.NumberOfSlices();
    if (slices <= 0)
        return 1; // nothing to build (status 5 already)
    m_pEstimate = std::make_unique<CBuildEstimate>(m_App);
    m_pEstimate->Run();
    float tankWeights[2] = {-1, -1};
    CPrinterLink link(options.link);
    m_pLink = &link;
    struct Unlink {
        std::atomic<CPrinterLink*>& p;
        ~Unlink() { p = nullptr; }
    } unlink{m_pLink};
    if (!link.Connect(options.address, options.port) || !link.QueryVersion())
        return Fail(kErrNoConnection, EngineMessage(420));

    const MainFrame_Var& r = m_App.Settings().record;
    PrinterProtocol::JobHeader header;
    header.jobName = options.jobName.empty() ? trayPath : options.jobName;
    header.trayHeightMm = float(slices) * r.ResolutionZ;
    header.slices = uint16_t(slices);
    header.resolution = uint16_t(r.BuildResX > 0 ? r.BuildResX : 600);
    header.jobNumber = options.jobNumber;
    if (!link.SendJobHeader(PrinterProtocol::JobHeaderPayload(header), false, -1, 0))
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed, link.GetErrorText());
    m_App.PostJobStatus(kJobPrinting, true);
    // The tanks at the start: will the job run out of material?
    if (link.ReadPrinterStatus(false))
        m_pEstimate->OnTankWeights(link.State(), -1);

    CSlicePacker packer;
    SlicePacketOptions packing;
    packing.protocolVersion = link.State().protocolVersion;
    packing.extraMaterials =
        m_App.Planes().Count() > 3 ? int(m_App.Settings().materials.size()) - 1 : 0;
    // Machines of type 5 and above take the further material records (the
    // printer's version reply names its type).
    packing.multiMaterialMachine = packing.extraMaterials > 0 ||
                                   (link.State().version && link.State().version->machineType >= 5);
    packing.buildResX = header.resolution;
    std::vector<uint8_t> frame;
    for (int s = 0; s < slices; ++s) {
        if (m_bCancel) {
            link.Drop();
            m_App.Log().WriteLogStr("Stop Job...", 0);
            m_App.PostJobStatus(kJobNone, true);
            return 0;
        }
        m_App.SetCurrentSlice(s);
        if (m_App.AssemblyTray() != 1) {
            if (m_App.GetStatus() == kJobError)
                return 0;
            continue; // no model reaches this layer
        }
        const CLayerPlanes& planes = m_App.Planes();
        SliceLayer layer;
        for (int i = 0; i < 5; ++i)
            layer.planes[std::size_t(i)] = planes.Plane(i);
        layer.widthPx = planes.Width();
        layer.rows = planes.Height();
        if (!packer.Create(layer, packing, r.ResolutionZ, s, false, frame))
            return Fail(kErrPacketFailed, platform::format::Format(EngineMessage(427), s,
                                                                   double(m_App.SliceHeight(s))) +
                                              " " + packer.GetError());
        if (link.WaitForGetSliceCmd() != 1) {
            if (m_bCancel)
                continue;
            if (link.State().bJobEnd || link.State().bPrinterStopped)
                return Fail(kErrStoppedByPrinter, EngineMessage(440));
            return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                        link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
        }
        if (!link.SendSlicePackage(frame.data(), frame.size()))
            return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                        link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
        ++m_nSent;
        const CPrinterState& state = link.State();
        if (!state.bWeightsInvalid &&
            (state.modelWeightMg != tankWeights[0] || state.supportWeightMg != tankWeights[1])) {
            tankWeights[0] = state.modelWeightMg;
            tankWeights[1] = state.supportWeightMg;
            m_pEstimate->OnTankWeights(state, s);
        }
        m_App.PostJobStatus(kJobReportAgain, true);
        if (options.progress)
            options.progress(s + 1, slices);
    }
    m_App.PostJobStatus(kJobEnding, true);
    if (!link.SendControlPackage('P') || !link.WaitForJobEnd())
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                    link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
    m_App.Log().WriteLogStr("End Job...", 0);
    m_App.PostJobStatus(kJobDone, true);
    return 1;
}
