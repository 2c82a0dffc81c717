/*
 * Prints a job whose layers come as series of images, from reading the package to the record of
 * its end. Build derives the printing record, has the composer lay out the images, sends the
 * header and passes the layers one by one to SendSlice, which composes, packs, sends and books
 * them. Stop, Cancel, Pause and Resume set flags and reach the running link through m_pLink under
 * m_LinkMutex. Times and material figures are shared under m_RecordMutex. Once the header is out,
 * a scope object writes the statistics and the end record whichever way Build returns.
 */
#include "series/BitmapBuild.h"

#include "ErrorTexts.h"
#include "MaterialLists.h"
#include "SendEnd.h"
#include "SendStart.h"
#include "estimate/EstimateStore.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterRecords.h"
#include "LayerSection/SlicePacket.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using platform::format::Format;

// Works on a copy of the given record, so Build can call it again as it learns more: first without
// materials, then with the printer's data, last with the records of the printer's materials.
MainFrame_Var BitmapJobRecord(const CBitmapJob& job, const MainFrame_Var& current,
                              const Machine_Var& machine,
                              const std::vector<BitmapMaterialRecord>& materials,
                              int* extraMaterials) {
    MainFrame_Var r = current;
    const int mode = job.m_nBuildMode;
    // The model materials: every series but the last (the support's).
    const int models = std::max(job.m_nMaterialCount - 1, 1);
    // Four series in mode 3 mean three model materials, so extra is 2 and the job type 3. With no
    // material records extra is 0 and the same job gets type 1.
    int extra = !materials.empty() && (mode & 2) != 0 ? std::clamp(models - 1, 0, 2) : 0;
    r.iJobType = uint8_t((mode & 1) + (extra != 0 ? 2 : 0));
    r.BuildResY = 300;
    r.ResolutionY = 25.4f / 300;
    const int doubleDrop = r.doDoubleDrop;
    const float modelResX = machine.ModelResolutionX;
    // Double drop halves the head's resolution: 600 dpi become 300 dpi and a pixel of about 0.085
    // mm. Without it, or with no head resolution known, the X values of the given record stay.
    if (doubleDrop != 0 && modelResX > 0) {
        r.BuildResX = modelResX * 0.5f;
        r.ResolutionX = 25.4f / r.BuildResX;
    }
    // The given record's own count is the floor: 5 there with materials asking 4 and 6 gives 6. A
    // job that generates no support gets neither carpet nor pedestal.
    if (job.m_bGenerateSupport) {
        int cover = r.thick_cover[0];
        for (const BitmapMaterialRecord& m : materials) {
            const int own = m.record.thick_cover[0];
            cover = std::max(cover, own);
        }
        r.thick_cover[0] = int16_t(cover);
    } else {
        r.SendCarpet = 0;
        r.doPedestal = 0;
    }
    // Only a strictly better value takes the grid over, so on a tie the given record's resin or
    // the earlier material keeps it. Index 1 becomes resin 5, and extra is then raised to at least
    // 2.
    if (extra > 0) {
        int best = r.m_iSutableforGrid;
        int grid = r.Grid_Resin;
        for (std::size_t i = 0; i < materials.size(); ++i) {
            const int suits = materials[i].record.m_iSutableforGrid;
            if (best < suits) {
                grid = int(i) + 4;
                best = suits;
            }
        }
        r.Grid_Resin = int16_t(grid);
        extra = std::max(extra, grid - 3);
    }
    if (extraMaterials)
        *extraMaterials = extra;
    return r;
}

// Build hands this return value on as its own result.
int CBitmapBuild::Fail(int code, const std::string& text) {
    return m_App.FailJob(code, text);
}

// The flag is set before the lock is taken. If Build has not published its link yet, it finds the
// flag when it does; otherwise the link is told here.
void CBitmapBuild::Stop() {
    m_bStop = 1;
    std::lock_guard lock(m_LinkMutex);
    if (m_pLink)
        m_pLink->RequestStop();
}

// Set ahead of Stop, so that StopSequence sees the cancel too once the stop takes effect.
void CBitmapBuild::Cancel() {
    m_bCancel = 1;
    Stop();
}

int CBitmapBuild::StopSequence(CPrinterLink& link, const MainFrame_Var& r,
                               const BitmapBuildOptions& options) {
    // The index of the last layer sent: start 10 with 5 sent gives 14, whose top at 0.1 mm per
    // layer is 1.5 mm. With nothing sent from slice 0 it is -1 and the height 0.
    const int lastSent = std::max(options.startSlice, 0) + m_nSent - 1;
    const float z = r.ResolutionZ;
    StopPrinterJob(m_App, link, lastSent, [z](int slice) { return z * float(slice + 1); });
    m_App.PostJobStatus(kJobStopped, true);
    // A cancelled job passes through the stopped status first and then goes on to none.
    if (m_bCancel)
        m_App.PostJobStatus(kJobNone, true);
    return 0;
}

// The flag changes under the same lock as the link's request, so the hook that hands the flag on
// before a wait cannot bring back an older request.
void CBitmapBuild::Pause() {
    std::lock_guard lock(m_LinkMutex);
    m_bPause = 1;
    if (m_pLink)
        m_pLink->RequestPause(true);
}

void CBitmapBuild::Resume() {
    std::lock_guard lock(m_LinkMutex);
    m_bPause = 0;
    if (m_pLink)
        m_pLink->RequestPause(false);
}

// Returns a copy taken under the lock, since the sending side goes on counting.
SendWaitTimes CBitmapBuild::Waits() const {
    std::lock_guard lock(m_RecordMutex);
    return m_Times.waits;
}

// Returns 1 for a job printed to its end and 0 for one that was stopped or failed while sending a
// slice. It returns -1, with m_sError set, when the package or its first layout is unusable; other
// failures return what Fail gives.
int CBitmapBuild::Build(const std::string& packagePath, const BitmapBuildOptions& asGiven) {
    m_nSent = 0;
    // The printer is chosen on this copy, so the caller's options stay as they were, while the
    // const reference shows the chosen address to the rest of the job.
    BitmapBuildOptions chosen = asGiven;
    const BitmapBuildOptions& options = chosen;
    CBitmapJob job(GetSeriesPrinter());
    if (!job.ReadDescriptor(packagePath, true) || !job.Validate(packagePath)) {
        m_sError = job.Error().empty() ? "not a bitmap-series job, or its series is incomplete"
                                       : job.Error();
        return -1;
    }
    // A station without a printer works off-line (asked before the job's
    // images are read).
    const bool connect = m_App.ChoosePrinter(chosen.address, true);
    const bool offline = !connect && m_App.IsOffline();
    if (!connect && !offline) // the operator chose to connect but named no printer
        return Fail(kErrNoConnection, EngineMessage(420));
    // Two or more model materials (the support series is the last) need
    // as many materials on the station.
    if (job.m_nMaterialCount - 1 >= 2 && m_App.Settings().materials.size() <= 1) {
        PlaySounfFile(kSoundMessage);
        return Fail(kErrMaterialMismatch, EngineMessage(508));
    }
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    m_Machine = machine;
    // Made before the printer is asked, so images that cannot be laid out end the job before any
    // connection.
    MainFrame_Var r = BitmapJobRecord(job, m_App.Settings().record, machine, {});
    auto composer = std::make_unique<CBitmapComposer>(job, r, m_App.Settings().compose);
    if (!composer->Prepare()) {
        m_sError = composer->Error();
        return -1;
    }
    BitmapLayerGeometry g = composer->Geometry();
    std::string name = packagePath;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    BeginRecords(packagePath, name, options, g, r);

    m_App.Log().CheckSizes();
    m_App.Log().WriteLogStr("Starting to Build Tray: " + name, 0);
    m_App.PostMonitor({1025, 1, 0, EngineMessage(416)});

    CEngineLinkEvents events(m_App);
    CPrinterLink link(options.link, &events);
    events.SetLink(&link);
    {
        // Publishes the link and passes on a pause or stop that came before it existed. Both
        // happen under one lock, so a request falls either before this block or on the published
        // link and is not lost.
        std::lock_guard lock(m_LinkMutex);
        m_pLink = &link;
        link.RequestPause(m_bPause);
        if (m_bCancel || m_bStop)
            link.RequestStop();
    }
    // Declared after the link and therefore destroyed before it: other threads find a null
    // pointer, never a link that is gone.
    struct Unlink {
        CBitmapBuild& b;
        ~Unlink() {
            std::lock_guard lock(b.m_LinkMutex);
            b.m_pLink = nullptr;
        }
    } unlink{*this};
    // Once sending starts the job reports the layer the printer has; at its
    // end that is the engine's current slice (a stopped job continues
    // after it).
    struct EndReport {
        CLayerSectionApp& app;
        ~EndReport() {
            // Read before the slice report ends, so the value written back is the one the job
            // reached.
            const int reached = app.GetCurrSlice();
            app.EndSliceReport();
            app.SetCurrentSlice(reached);
        }
    } endReport{m_App};
    if (offline)
        link.SetOffline(true); // nothing is sent, every send succeeds
    else if (!m_App.ConnectPrinter(link, options.address, options.port))
        return Fail(kErrNoConnection, EngineMessage(420));
    // A station of several materials prints with the printer's materials:
    // the support layers over the top surfaces are the most any of them
    // asks, and the grid goes to the one most suited to it.
    int extraMaterials = 0;
    // The printer tells what it holds (whether it takes further records, too).
    const bool printerData = !offline &&
                             link.QueryPrinterData(PrinterProtocol::ModeNumber(r.iJobType & 7)) &&
                             link.State().printerData;
    // True only when the state really holds the printer's data, which the dereference further down
    // relies on.
    if (printerData)
        m_App.FollowPrinterMaterials(link.State());
    else if (!offline)
        m_App.TellPrinterDataMissing(link.Settings().showMessage);
    // The job's layers laid out again for a changed record; false when the
    // images cannot be (the composer keeps the reason).
    auto recompose = [&] {
        // Works on r as it stands, so r has to be assigned before the call. The old layout is
        // given up even when the new one fails; the error text is then the new composer's.
        composer = std::make_unique<CBitmapComposer>(job, r, m_App.Settings().compose);
        if (!composer->Prepare())
            return false;
        g = composer->Geometry();
        // The geometry and the resolutions change together under the lock, so a reader does not
        // see the new frame with the old pixel size.
        std::lock_guard lock(m_RecordMutex);
        m_Geometry = g;
        m_Record.BuildResX = r.BuildResX;
        m_Record.ResolutionX = r.ResolutionX;
        m_Record.ResolutionZ = r.ResolutionZ;
        return true;
    };
    // The printer's data of the job's mode (its layer, resolution and head)
    // outranks the station's: the job's record is made again from it.
    MainFrame_Var station = m_App.Settings().record;
    if (printerData) {
        // The job's mode is entered first, so the printer's data is applied to that mode and not
        // to the station's own.
        station.iJobType = r.iJobType;
        machine.ResolutionType = r.iJobType;
        m_App.ApplyPrinterDataTo(link.State(), machine, station);
        m_Machine = machine;
        const MainFrame_Var before = r;
        r = BitmapJobRecord(job, station, machine, {});
        // A plain comparison of bytes: at worst, differing padding causes a layout that was not
        // needed. An unchanged record keeps the layout already made.
        if (std::memcmp(&before, &r, sizeof r) != 0 && !recompose())
            return Fail(kErrComposeFailed, composer->Error());
    }
    if (m_App.Settings().materials.size() > 1 && printerData) {
        const CPrinterData& data = *link.State().printerData;
        // The order matters: the grid resin is numbered by the place in this list, the model
        // material coming first. Empty names are left out and take up no number.
        std::vector<std::string> names;
        if (data.modelMaterial && !data.modelMaterial->empty())
            names.push_back(*data.modelMaterial);
        for (const std::string& n : data.additionalMaterials)
            if (!n.empty())
                names.push_back(n);
        std::vector<BitmapMaterialRecord> materials;
        for (const std::string& n : names)
            materials.push_back({n, ModelRecordFor(m_App.Materials(), n, r, true)});
        const MainFrame_Var withMaterials =
            BitmapJobRecord(job, station, machine, materials, &extraMaterials);
        // Here only a changed count of cover layers leads to a new layout, and only when the job
        // generates support. The old count has to be read before r is replaced.
        const int before = r.thick_cover[0], after = withMaterials.thick_cover[0];
        r = withMaterials;
        if (job.m_bGenerateSupport && after != before && !recompose())
            return Fail(kErrComposeFailed, composer->Error());
    }
    CLayerPlanes planes;
    // Allocated only now, because the layouts above can still change the frame's width and height.
    if (!planes.Allocate(g.width, g.height, kTrayPlanes))
        return Fail(kErrNoPacketMemory, "no memory for the layer planes");
    const int machineType = PrinterMachineType(link.State(), machine.PrinterType);
    // The header's resolution is the frame of the job's mode.
    PrinterProtocol::JobHeader header =
        MakeJobHeader(r, name, float(g.slices) * r.ResolutionZ, g.slices, false,
                      IsSorel(machineType), options.jobNumber);
    // The printer waits for every slice its header announces: the header
    // counts the layers the loop sends (the last slice carries none), and
    // no carpet packet of its own.
    header.slices = uint16_t(std::clamp(g.slices - 1, 0, 0xFFFF));
    // The header leaves out the last slice: 101 slices are announced as 100, the same number the
    // loop below sends from slice 0.
    if (g.slices < 1 || g.slices < options.startSlice) {
        // A continued job cannot start above its last layer: the printer
        // would be told a job and get none of it.
        link.Drop();
        return Fail(kErrTrayBelowCarpet, EngineMessage(460));
    }
    link.SetContinueSlice(std::max(options.startSlice, 0));
    m_App.Log().WriteLogStr(Format("Tray Height %f; Total Number of slices %d",
                                   double(header.trayHeightMm), int(header.slices)),
                            1);
    if (!link.SendJobHeader(PrinterJobHeader(header, link.State(), machineType, r.iJobType,
                                             extraMaterials, m_App.Settings().materials.front()),
                            options.startSlice > 0, -1, 0))
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed, link.GetErrorText());
    NoteTime(&BitmapTimes::headerTime);
    m_App.PostMonitor({1025, 1, 0, EngineMessage(415)});
    // Every end after the header leaves the job's statistics and its end
    // record.
    struct EndRecord {
        // Runs before the link, the slice report and m_pLink are given up, as it is declared after
        // them. The time is noted first because the statistics are reckoned up to it, and the
        // statistics come before the end record. A failing return has called Fail by then, so the
        // error text is in place.
        CBitmapBuild& b;
        const CPrinterLink& link;
        ~EndRecord() {
            b.NoteTime(&BitmapTimes::lastActivity);
            b.WriteStatistics(link);
            const std::string error =
                b.m_App.GetStatus() == kJobError ? b.m_App.GetErrorText() : std::string();
            b.m_App.WriteDataCollectionRecord(kDataEnd, error.c_str());
        }
    } endRecord{*this, link};
    NoteTime(&BitmapTimes::sendStart);
    // A continued job wrote these two records when it first started.
    if (options.startSlice <= 0) {
        m_App.WriteDataCollectionRecord(kDataJob, nullptr);
        m_App.WriteDataCollectionRecord(kDataModel, nullptr);
    }
    {
        std::lock_guard lock(m_RecordMutex);
        m_RecordPrinter = {};
    }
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
    m_nExtraMaterials = extraMaterials;
    m_TankReminder.Read(options.reminderIni);
    // A printer that weighs its tanks starts the job with a long purge.
    m_StartTanks.reset();
    // With no start reading the statistics show no weighed use, so a reading of an earlier job
    // must not remain.
    m_LastTanks.reset();
    // Counts printing seconds, not clock time: the point up to which purges are booked.
    m_MaintenanceBookedS = 0;
    m_nLastTimeError = 0;
    m_App.SetPrinterSlice(0xFFFE);
    m_App.ReportSlice(std::max(options.startSlice, 0));
    // If the status cannot be read, the start tanks stay unset and the long purge is not booked.
    if (link.ReadPrinterStatus(false)) {
        m_StartTanks = link.State();
        m_LastTanks = link.State();
        std::lock_guard lock(m_RecordMutex);
        if (!link.State().bWeightsInvalid)
            m_RecordPrinter.start = m_RecordPrinter.last = link.State();
        BookMaintenanceWaste(m_Calculated, machine, 0, true, extraMaterials);
    }
    // The start record tells the tanks the printer weighed as sending began.
    m_App.WriteDataCollectionRecord(kDataStart, nullptr);
    // An image series has no estimate: the tanks are held against nothing
    // more than the spare the printer needs.
    AnnounceSendStart(m_App, {}, link.State(), extraMaterials);
    m_App.PostJobStatus(kJobPrinting, true);

    CSlicePacker packer;
    SlicePacketOptions packing;
    // A grey job's second model material goes out only where the station
    // prints further materials.
    SetPrinterPacking(packing, m_App, link.State(), machineType,
                      m_App.Settings().materials.size() > 1
                          ? BitmapExtraPlanes(job)
                          : std::max(0, job.m_nMaterialCount - 2));
    // A record without an X resolution is packed at 600 dpi.
    packing.buildResX = r.BuildResX > 0 ? r.BuildResX : 600;
    std::vector<uint8_t> frame;
    const int layers = g.slices - 1; // the last slice carries no layer
    // Handed to SendSlice by reference, so a change made with one layer holds for the next.
    bool waitForRequest = options.link.waitForFirstRequest;
    CSendLoopRunning sendLoop(m_App);
    // The images are printed in the materials the printer holds now.
    const JobMaterials jobMaterials = JobMaterialsOf(link.State());
    // With 101 slices this runs over 0 to 99, and a continued job enters at its start slice.
    for (int s = std::max(options.startSlice, 0); s < layers; ++s) {
        if (m_bCancel || m_bStop)
            return StopSequence(link, r, options);
        int step = 0;
        try {
            step = SendSlice(*composer, planes, packer, packing, frame, link, r, s, layers,
                             waitForRequest, options);
        } catch (...) {
            // The printer is told the job is over; what it did with the
            // slices sent stays as it was.
            m_App.Log().Trace(Format("Broke on Exception: slice No: %d.", s));
            // The half-made packet is discarded before the printer is told; nothing of this layer
            // is sent later.
            frame.clear();
            EndPrinterJob(link);
            return Fail(kErrSendFailed, EngineMessage(441));
        }
        // SendSlice has already reported the failure; a second Fail here would replace its text.
        if (step < 0)
            return 0;
        // No more images: the job goes on to its regular end, not to an error.
        if (step == 0)
            break;
        const std::string changed = MaterialChangedDuringJob(m_App, link.State(), jobMaterials);
        if (!changed.empty()) {
            EndPrinterJob(link);
            return Fail(kErrMaterialMismatch, changed);
        }
    }
    sendLoop.End();
    // Catches a stop that came during the last layer, after which the loop does not test again.
    if (m_bCancel || m_bStop)
        return StopSequence(link, r, options);
    m_App.PostJobStatus(kJobEnding, true);
    link.SetJobEnding(true);
    // The job counts as done only when the package went out and the printer's end was seen. The
    // link's own code and text are preferred, the general ones being the fallback.
    if (!link.SendControlPackage('P') || !link.WaitForJobEnd())
        return Fail(link.GetError() ? link.GetError() : kErrSendFailed,
                    link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText());
    m_App.Log().WriteLogTimed("End Job...", 0);
    const int lastSent = std::max(options.startSlice, 0) + m_nSent - 1;
    m_App.Log().WriteLogStr(Format("Last printed slice: #%d, total height: %f.", lastSent,
                                   double(r.ResolutionZ) * (lastSent + 1)),
                            0);
    // While sending, the number after the layer is reported; the final report names the last layer
    // itself.
    m_App.ReportSlice(lastSent);
    m_App.PostJobStatus(kJobDone, true);
    return 1;
}

// Returns 1 to go on, 0 when the composer had no layer, and -1 after a failure that is already
// reported. A stop also returns 1, since the loop tests the flags itself. m_nSent rises only for a
// layer that went out or was composed off-line.
int CBitmapBuild::SendSlice(CBitmapComposer& composer, CLayerPlanes& planes, CSlicePacker& packer,
                            const SlicePacketOptions& packing, std::vector<uint8_t>& frame,
                            CPrinterLink& link, const MainFrame_Var& r, int s, int layers,
                            bool& waitForRequest, const BitmapBuildOptions& options) {
    const auto fail = [this](int code, const std::string& text) {
        Fail(code, text);
        return -1;
    };
    const int composed = composer.Compose(s, planes);
    if (composed < 0)
        return fail(kErrComposeFailed, composer.Error());
    if (composed == 0)
        return 0;
    // Taken before packing, so an off-line run books neither material nor printer slice, and its
    // progress is told as if the layer had been sent.
    if (link.IsOffline()) {
        // Without a printer the layer is only composed and told.
        ++m_nSent;
        m_App.ReportSlice(s + 1);
        m_App.PostJobStatus(kJobReportAgain, true);
        if (options.progress)
            options.progress(s + 1, layers);
        if (options.offlineDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.offlineDelayMs));
        return 1;
    }
    SliceLayer layer;
    for (int i = 0; i < 5; ++i)
        layer.planes[std::size_t(i)] = planes.Plane(i);
    layer.widthPx = planes.Width();
    layer.rows = planes.Height();
    // The error text gives the middle of the layer: slice 4 at 0.1 mm is told as 0.45 mm.
    if (!packer.Create(layer, packing, r.ResolutionZ, s, false, frame))
        return fail(kErrPacketFailed, platform::format::Format(EngineMessage(427), s,
                                                               double(r.ResolutionZ) * (s + 0.5)) +
                                          " " + packer.GetError());
    LogSlicePacket(m_App, s, packing.buildResX, packer.GetRect(), packer.WasEmpty());
    DumpSlicePacket(m_App, &layer, packing, s, false, frame);
    m_App.Log().WriteLogStr(
        Format("Slice #: %d on height: %f is created", s, double(r.ResolutionZ) * (s + 0.5)), 1);
    SendWaitHooks hooks;
    // Lets a wait for the printer end early when the job is stopped or cancelled from another
    // thread.
    hooks.stopped = [this] { return m_bCancel || m_bStop; };
    // Repeats the current flag under the lock used by Pause and Resume, so the wait begins with
    // the latest request.
    hooks.beforeWait = [this, &link] {
        std::lock_guard lock(m_LinkMutex);
        link.RequestPause(m_bPause);
    };
    // Splits the time since start into the wait counters and hands the new totals to the estimate
    // store while the lock still keeps them consistent.
    hooks.waited = [this](std::time_t start, int paused) {
        std::lock_guard lock(m_RecordMutex);
        m_Times.waits.Count(int(std::time(nullptr) - start), paused);
        TheEstimateStore().SetStatisticTimes({std::int64_t(m_Times.jobStart),
                                              m_Times.waits.waitingS, m_Times.waits.pausedS,
                                              m_Times.waits.heatingS});
    };
    const SendOutcome outcome =
        SendWhenAsked(m_App, link, frame, waitForRequest, m_RequestTime, hooks);
    // Logged for all outcomes but Sent, ahead of the handling that tells them apart.
    if (outcome != SendOutcome::Sent)
        m_App.Log().WriteLogStr(Format("Slice #: %d on height: %f was not sent: Stopped", s,
                                       double(r.ResolutionZ) * (s + 0.5)),
                                1);
    switch (outcome) {
    case SendOutcome::Sent:
        break;
    case SendOutcome::Stopped:
        return 1; // the loop ends the job
    case SendOutcome::PrinterStopped: {
        // The printer names the layer it stopped at; one far from what was
        // sent is not believed.
        const int lastSent = std::max(options.startSlice, 0) + m_nSent - 1;
        const int printer = link.State().printerStopSlice;
        // With 50 sent last, a printer naming 45 is followed, while 20 or 60 falls back to 50.
        const int last = printer >= lastSent - 10 && printer <= lastSent ? printer : lastSent;
        m_App.Log().WriteLogStr(Format("Stopped by Embedded: last slice #: %d on height: %f", last,
                                       double(r.ResolutionZ) * (last + 1)),
                                1);
        // The believed layer becomes the current slice before the job fails, so a continued job
        // goes on from what was printed and not from what was sent.
        m_App.SetCurrentSlice(last);
        m_App.ReportSlice(last);
        link.Drop();
        return fail(kErrStoppedByPrinter, EngineMessage(440));
    }
    case SendOutcome::LinkFailed: {
        // Code and text are read before EndPrinterJob, which works on the same link and may change
        // them.
        const int code = link.GetError() ? link.GetError() : kErrSendFailed;
        const std::string text =
            link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText();
        EndPrinterJob(link);
        return fail(code, text);
    }
    case SendOutcome::Aborted:
        EndPrinterJob(link);
        return fail(kErrEmptySlice, Format(EngineMessage(61452), ": ABORT"));
    }
    m_App.Log().WriteLogStr(
        Format("Send slice #: %d on height: %f", s + 1, double(r.ResolutionZ) * (s + 0.5)), 1);
    {
        // Booked from the packet's own counts and only after it went out, so a layer that failed
        // or was stopped uses no material.
        const SlicePacketCounts& counts = packer.GetCounts();
        const uint64_t extra[2] = {counts.extra[0], counts.extra[1]};
        const MaterialAmounts used =
            PacketConsumptionMg(r, m_Machine, counts.model, counts.support, extra);
        std::lock_guard lock(m_RecordMutex);
        m_Calculated += used;
        m_Times.lastActivity = std::time(nullptr);
        // Called with m_RecordMutex held, as it reads the times and adds to m_Calculated.
        BookMaintenanceDue(m_Times.lastActivity, false);
    }
    m_App.SetPrinterSlice(uint16_t(s));
    m_App.ReportSlice(s + 1);
    // The printer's tanks as its status last told them (the link asks for
    // it while it waits for the printer's requests).
    WatchTanks(link.State(), options);
    // From here on the start slice plus m_nSent less 1 is s again, the relation by which the stop
    // and end steps find the last layer.
    ++m_nSent;
    m_App.PostJobStatus(kJobReportAgain, true);
    // A material data query another thread left waits no longer than a
    // layer.
    m_App.ServeMaterialData(link);
    // First true at s = 99, after the hundredth layer.
    if ((s + 1) % 100 == 0) {
        m_App.LogMemoryStatus();
        // TimeError takes m_RecordMutex itself, so it is called outside the block above. The
        // previous value is kept so that the line can show both.
        const int error = TimeError(m_RequestTime);
        m_App.Log().WriteLogStr(AccumulatedTimeErrorLine(error, m_nLastTimeError), 1);
        m_nLastTimeError = error;
        if (!link.State().bWeightsInvalid)
            m_App.Log().WriteLogStr(HundredthLayerTankLine(link.State(), m_nExtraMaterials), 1);
    }
    if (options.progress)
        options.progress(s + 1, layers);
    return 1;
}

// Called after each layer sent. Invalid weights are passed to the store and then ignored, so
// m_LastTanks keeps the last usable reading.
void CBitmapBuild::WatchTanks(const CPrinterState& state, const BitmapBuildOptions& options) {
    // The store is shared by the whole process, so only the application's own engine writes to it.
    if (&m_App == &TheApp())
        TheEstimateStore().SetTankStatusUnavailable(state.bWeightsInvalid);
    if (state.bWeightsInvalid)
        return;
    // Comes before the test for unchanged weights, so the reminder is checked on a repeated
    // reading too.
    m_TankReminder.Check(m_App, state, m_nExtraMaterials, options.address,
                         options.reminderDelivery);
    const auto same = [](const CPrinterState& a, const CPrinterState& b) {
        return a.modelWeightMg == b.modelWeightMg && a.supportWeightMg == b.supportWeightMg &&
               a.additionalWeightMg == b.additionalWeightMg;
    };
    // An unchanged reading ends here, which spares listeners an event per layer.
    if (m_LastTanks && same(*m_LastTanks, state))
        return;
    m_LastTanks = state;
    {
        std::lock_guard lock(m_RecordMutex);
        m_RecordPrinter.last = state;
    }
    // Whole grams, rounded: 12600 mg are posted as 13.
    m_App.PostUpdate({kEventTankWeights,
                      int64_t(std::lround(state.modelWeightMg / 1000)),
                      int64_t(std::lround(state.supportWeightMg / 1000)),
                      {}});
    // The dialog is left alone while the job is paused or being ended.
    if (!m_bCancel && !m_bStop && !m_bPause)
        TellEstimateDialogTanks(m_App, state);
}

// The caller holds m_RecordMutex. A send time of 1000 s with 60 s heating, 100 s waiting and 40 s
// paused gives 800 s; the result is 0 before sending starts and never negative.
double CBitmapBuild::PrintingSeconds(std::time_t at) const {
    if (m_Times.sendStart == 0)
        return 0;
    const SendWaitTimes& w = m_Times.waits;
    return std::max(0.0, double(at - m_Times.sendStart) - w.heatingS - w.waitingS - w.pausedS);
}

// The caller holds m_RecordMutex. atEnd goes straight to MaintenanceDueS, which decides what is
// due.
void CBitmapBuild::BookMaintenanceDue(std::time_t at, bool atEnd) {
    const double printing = PrintingSeconds(at);
    if (const double due = MaintenanceDueS(m_Machine, printing, m_MaintenanceBookedS, atEnd);
        due > 0) {
        BookMaintenanceWaste(m_Calculated, m_Machine, due, false, m_nExtraMaterials);
        // Moved only when something was booked, so short stretches between layers add up until a
        // purge is due.
        m_MaintenanceBookedS = printing;
    }
}

// Takes m_RecordMutex itself, unlike PrintingSeconds. An estimated heating of 300 s and 1000 s
// since sending began, less 100 s paused, 350 s heating and 500 s waiting, give 350 s.
int CBitmapBuild::TimeError(std::time_t at) const {
    std::lock_guard lock(m_RecordMutex);
    const SendWaitTimes& w = m_Times.waits;
    return m_Machine.EstimHeatingTime + int(at - m_Times.sendStart) - w.pausedS - w.heatingS -
           w.waitingS;
}

// Run by the end scope of Build after lastActivity was set. It fills m_RecordPrinter, which has to
// be done before the end record is written.
void CBitmapBuild::WriteStatistics(const CPrinterLink& link) {
    const CPrinterState& state = link.State();
    SendEndFigures f;
    {
        std::lock_guard lock(m_RecordMutex);
        // The purges of the printing time (the start's long purge is booked).
        if (!link.IsOffline())
            BookMaintenanceDue(m_Times.lastActivity, true);
        // Copied after the last purges are booked, so the calculated amounts include them.
        f.jobStart = m_Times.jobStart;
        f.heatingS = m_Times.waits.heatingS;
        f.waitingS = m_Times.waits.waitingS;
        f.pausedS = m_Times.waits.pausedS;
        f.headerTime = m_Times.headerTime;
        f.sendStart = m_Times.sendStart;
        f.lastActivity = m_Times.lastActivity;
        f.calculated = m_Calculated;
    }
    // Without an estimate nothing was foreseen but the printer's heating.
    f.timeErrorS = TimeError(f.lastActivity);
    f.reportedTotalPasses = state.totalPasses;
    f.reportedPrintPasses = state.printedPasses;
    f.extraMaterials = m_nExtraMaterials;
    // Needs a reading from the start and a valid one now; otherwise the actual use stays at its
    // default and nothing is marked as weighed.
    if (m_StartTanks && !state.bWeightsInvalid) {
        const CPrinterState& start = *m_StartTanks;
        // A tank filled meanwhile counts as nothing used.
        const auto drop = [](float from, float to) {
            // 5000 mg falling to 4200 gives 800, and 1000 rising to 5000 gives 0. A negative
            // weight means the printer told none.
            return from >= 0 && to >= 0 ? std::max(0.0f, from - to) : 0.0f;
        };
        // Tells a tank that really used nothing from one whose weight is unknown, as both show a
        // use of 0.
        f.weighed[0] = start.modelWeightMg >= 0 && state.modelWeightMg >= 0;
        f.actual.model[0] = drop(start.modelWeightMg, state.modelWeightMg);
        f.actual.support = drop(start.supportWeightMg, state.supportWeightMg);
        f.lastTankMg[0] = state.modelWeightMg;
        f.lastSupportTankMg = state.supportWeightMg;
        for (int k = 0; k < 2; ++k) {
            const std::size_t c = std::size_t(k);
            // An additional tank counts as weighed only if both readings report it. Index 0 is the
            // main model tank, hence the shift by one.
            f.weighed[k + 1] =
                k < start.additionalTanksReported && k < state.additionalTanksReported;
            f.actual.model[c + 1] = drop(start.additionalWeightMg[c], state.additionalWeightMg[c]);
            f.lastTankMg[k + 1] = state.additionalWeightMg[c];
        }
    }
    {
        // With invalid weights the last usable reading stays in the record, while the actual use
        // is written in either case.
        std::lock_guard lock(m_RecordMutex);
        if (!state.bWeightsInvalid)
            m_RecordPrinter.last = state;
        m_RecordPrinter.actual = f.actual;
    }
    m_App.Log().DebugLine(SendEndPassesLine(f));
    m_App.Log().DebugLine(SendEndStatisticsText(f));
}
