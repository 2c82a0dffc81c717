#include "series/BitmapBuild.h"

#include "ErrorTexts.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/SlicePacket.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/ReportInfo.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>

using platform::format::Format;

int CBitmapBuild::Fail(int code, const std::string& text) {
    return m_App.FailJob(code, text);
}

void CBitmapBuild::Cancel() {
    m_bCancel = 1;
    if (CPrinterLink* link = m_pLink.load())
        link->RequestStop();
}

int CBitmapBuild::Build(const std::string& packagePath, const BitmapBuildOptions& options) {
    m_nSent = 0;
    CBitmapJob job(GetSeriesPrinter());
    if (!job.ReadDescriptor(packagePath, true) || !job.Validate(packagePath)) {
        m_sError = job.Error().empty() ? "not a bitmap-series job, or its series is incomplete"
                                       : job.Error();
        return -1;
    }
    // Two or more model materials (the support series is the last) need
    // as many materials on the station.
    if (job.m_nMaterialCount - 1 >= 2 && m_App.Settings().materials.size() <= 1) {
        PlaySounfFile("JQ General message.WAV");
        return Fail(kErrMaterialMismatch, EngineMessage(508));
    }
    const MainFrame_Var& r = m_App.Settings().record;
    CBitmapComposer composer(job, r, m_App.Settings().compose);
    if (!composer.Prepare()) {
        m_sError = composer.Error();
        return -1;
    }
    const BitmapLayerGeometry& g = composer.Geometry();
    std::string name = packagePath;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    BeginRecords(packagePath, name, options, g);

    m_App.Log().CheckSizes();
    m_App.Log().WriteLogStr("Starting to Build Tray: " + name, 0);
    CLayerPlanes planes;
    if (!planes.Allocate(g.width, g.height, kTrayPlanes))
        return Fail(kErrNoPacketMemory, "no memory for the layer planes");

    CPrinterLink link(options.link);
    m_pLink = &link;
    struct Unlink {
        std::atomic<CPrinterLink*>& p;
        ~Unlink() { p = nullptr; }
    } unlink{m_pLink};
    if (!link.Connect(options.address, options.port) || !link.QueryVersion())
        return Fail(kErrNoConnection, EngineMessage(420));
    PrinterProtocol::JobHeader header;
    header.jobName = name;
    header.trayHeightMm = float(g.slices) * r.ResolutionZ;
    header.slices = uint16_t(std::min(g.slices, 0xFFFF));
    header.resolution = uint16_t(r.BuildResX > 0 ? r.BuildResX : 600);
    header.jobNumber = options.jobNumber;
    if (!link.SendJobHeader(PrinterProtocol::JobHeaderPayload(header), options.startSlice > 0, -1,
                            0))
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed, link.GetErrorText());
    NoteTime(&BitmapTimes::headerTime);
    // Every end after the header leaves the job's end record.
    struct EndRecord {
        CBitmapBuild& b;
        ~EndRecord() {
            b.NoteTime(&BitmapTimes::lastActivity);
            const std::string error =
                b.m_App.GetStatus() == kJobError ? b.m_App.GetErrorText() : std::string();
            b.m_App.WriteDataCollectionRecord(kDataEnd, error.c_str());
        }
    } endRecord{*this};
    NoteTime(&BitmapTimes::sendStart);
    if (options.startSlice <= 0) {
        m_App.WriteDataCollectionRecord(kDataJob, nullptr);
        m_App.WriteDataCollectionRecord(kDataModel, nullptr);
    }
    m_App.WriteDataCollectionRecord(kDataStart, nullptr);
    // The job description: the images' resolutions and the printer's pixel.
    m_App.Log().WriteLogStr(
        Format("    Send bitmaps from slice # %d\r\n    Wait Timeout: %d;  Acknowledge Timeout: "
               "%d;  Max Try: %d",
               std::max(options.startSlice, 0), options.link.waitMs, options.link.acknowledgeMs,
               options.link.maxTry),
        1);
    m_App.Log().WriteLogStr(
        Format("Bitmaps Resolution:  Z(mm) = %f  X(dpi) = %.1f  Y(dpi) = %.1f\r\n %d bitmaps",
               double(job.m_fLayerThickness), double(job.m_fResX), double(job.m_fResY),
               job.m_nBitmapCount),
        1);
    m_App.Log().WriteLogStr(
        Format("\r\n    Pixel Sizes (mm):  Z = %f  X = %.4f  Y = %.4f\r\n    Machine Resolution "
               "(dpi):  X = %.1f   Y = %.1f",
               double(r.ResolutionZ), double(r.ResolutionX), double(r.ResolutionY),
               double(r.BuildResX) * (r.doDoubleDrop ? 2 : 1), double(r.BuildResY)),
        1);
    std::string mode;
    if (GetModeName(r.iJobType, mode, false) && !mode.empty())
        m_App.Log().WriteLogStr(Format("Building in %s Mode.", mode.c_str()), 0);
    m_App.PostJobStatus(kJobPrinting, true);

    CSlicePacker packer;
    SlicePacketOptions packing;
    packing.protocolVersion = link.State().protocolVersion;
    packing.extraMaterials = std::max(0, job.m_nMaterialCount - 2);
    packing.multiMaterialMachine = packing.extraMaterials > 0 ||
                                   (link.State().version && link.State().version->machineType >= 5);
    packing.buildResX = header.resolution;
    std::vector<uint8_t> frame;
    const int layers = g.slices - 1; // the last slice carries no layer
    bool waitForRequest = options.link.waitForFirstRequest;
    for (int s = std::max(options.startSlice, 0); s < layers; ++s) {
        if (m_bCancel) {
            link.Drop();
            m_App.Log().WriteLogStr("Stop Job...", 0);
            m_App.PostJobStatus(kJobNone, true);
            return 0;
        }
        const int composed = composer.Compose(s, planes);
        if (composed < 0)
            return Fail(kErrComposeFailed, composer.Error());
        if (composed == 0)
            break;
        SliceLayer layer;
        for (int i = 0; i < 5; ++i)
            layer.planes[std::size_t(i)] = planes.Plane(i);
        layer.widthPx = planes.Width();
        layer.rows = planes.Height();
        if (!packer.Create(layer, packing, r.ResolutionZ, s, false, frame))
            return Fail(
                kErrPacketFailed,
                platform::format::Format(EngineMessage(427), s, double(r.ResolutionZ) * (s + 0.5)) +
                    " " + packer.GetError());
        // A printer that does not ask for a job's first packet asks for
        // every later one.
        const bool unasked = !waitForRequest;
        waitForRequest = true;
        if (!unasked && link.WaitForGetSliceCmd() != 1) {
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
        m_App.Log().WriteLogStr(
            Format("Send slice #: %d on height: %f", s + 1, double(r.ResolutionZ) * (s + 0.5)), 1);
        ++m_nSent;
        m_App.PostJobStatus(kJobReportAgain, true);
        if (options.progress)
            options.progress(s + 1, layers);
    }
    m_App.PostJobStatus(kJobEnding, true);
    if (!link.SendControlPackage('P') || !link.WaitForJobEnd())
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                    link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
    m_App.Log().WriteLogStr("End Job...", 0);
    m_App.PostJobStatus(kJobDone, true);
    return 1;
}
