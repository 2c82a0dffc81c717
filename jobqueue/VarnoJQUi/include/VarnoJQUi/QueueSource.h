#pragma once
// What the server's window sees of the job queue server and the only way its
// commands reach the queue: the server's core owns the queue and history and
// carries out every operation; the window reads copies and asks.
// Thread rule: the window's thread.
#include "jq/EstimateFigures.h"
#include "jq/JobProperties.h"
#include "jq/JobQueue.h"
#include "jq/MaterialFigures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct QueueSnapshot {
    CJobQueue queue;   // print order, head first
    CJobQueue history; // newest first
    int32_t timeTillSlice = 0;
    // The printer's material as the build engine last reported it.
    CMaterialFigures figures;
    // The server error text (the printer does not answer, a build failed).
    std::string serverError;
    // The station's printer model name and its current materials, as the
    // window's title names them; empty when the server did not say.
    std::string printerModel;
    std::string printerResins;
};

// One layer of the server's preview run: one byte a pixel (0 empty, 1 model,
// 2 support, 3 and 4 the further model materials), rows top first.
constexpr int kMaxPreviewSide = 512;
struct PreviewFrame {
    int layer = 0; // from 0
    int layers = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

class IQueueSource {
public:
    virtual ~IQueueSource() = default;
    // [JobManager] Full = 0 on the server.
    virtual bool IsRestricted() = 0;
    // The present queue and history; false with Error() when the server
    // cannot be reached or answers with damaged bytes.
    virtual bool Fetch(QueueSnapshot& out) = 0;
    // A job command of the link's numbering (stop 4, restart 5, continue 6,
    // pause 7, to head 26, to end 27, up 28, down 29); the server writes its
    // queue file before it answers.
    virtual bool JobCommand(int key, int command, int slice) = 0;
    // Deletes without a question (the window has asked): a queue job goes to
    // the history, a history job is removed with its files.
    virtual bool DeleteJob(int key) = 0;
    // Queues a tray file as a Waiting job; its number, or -1 when refused.
    virtual int AddJobFile(const std::string& path) = 0;
    // Asks the server to re-read the engine's status (the window's refresh).
    virtual void Refresh() = 0;
    virtual bool ExitServer() = 0;
    // Other clients that hold the server's automation object.
    virtual int ClientCount() = 0;
    virtual std::string Error() const = 0;
    // The operator's scheduler: a start time (seconds since 1970) makes the
    // job On schedule, 0 takes it back to Waiting; true when the server did.
    virtual bool ScheduleJob(int /*key*/, int64_t /*start*/) { return false; }
    // Marks a queue job Waiting (ready to print again); true when done.
    virtual bool SetWaiting(int /*key*/) { return false; }
    // Estimates a queue job on the server (its tray as it would be built;
    // the figures are stored with the job): 1 estimated, 0 refused or not
    // estimable, -1 the server is still at it.
    virtual int EstimateJob(int /*key*/) { return 0; }
    // Takes a queue job for editing (a packed job is unpacked first, the job
    // being built let go, the state Editing); true with the tray's path.
    virtual bool TakeForEditing(int /*key*/, std::string& /*trayPath*/) { return false; }
    // Queues a bitmap series (its description or zip, an absolute path): the
    // new job's number, 0 when the file is no series, -8 when its description
    // is invalid, -10 when it could not be queued.
    virtual int ImportBitmaps(const std::string& /*path*/) { return -10; }
    // The build engine's debug mode (toggle: switched first): the mode after
    // the call, -1 when unknown.
    virtual int DebugMode(bool /*toggle*/) { return -1; }
    // Writes the station's service archive (a zip) to the open file `fd`;
    // true when written.
    virtual bool PackServiceData(int /*fd*/) { return false; }
    // Writes a queue or history job as a packed tray to the open file `fd`
    // (below 0: writes nothing and only says whether it could): 1 written,
    // 0 not (no such job, or the server could not pack it), -1 a tray the
    // server does not pack while a job is under way, -2 a bitmap series,
    // which has no tray to export.
    virtual int ExportJob(int /*key*/, int /*fd*/) { return 0; }
    // The printer choice changed: the server forgets its last error.
    virtual void Connect() {}
    // The operator's preview of a queue job's layers on the server: 1
    // started, 0 refused, -8 a bitmap series with an invalid description.
    virtual int PreviewSlices(int /*key*/, int /*fromSlice*/, int /*step*/, int /*delayMs*/) {
        return 0;
    }
    // The running preview: 0 holds it, 1 lets it go on, 2 ends it.
    virtual bool SetPreviewPlay(int /*play*/) { return false; }
    // Where the previewed layers go as they arrive (on this thread).
    virtual void WatchPreview(std::function<void(const PreviewFrame&)> /*shown*/) {}
    // The outgoing slices (the layers print jobs send): 1 on, 0 off, -1
    // unchanged; the server's flag afterwards, -1 when it did not answer.
    virtual int ShowOutgoingSlices(int /*show*/) { return -1; }
    // Where the outgoing layers go as they arrive (on this thread).
    virtual void WatchOutgoing(std::function<void(const PreviewFrame&)> /*shown*/) {}
    // Where the server's review requests go (a client asked for a job's
    // tray to be shown in the server's window): the job, its tray and the
    // height (mm) its printed part reaches (below 0: nothing printed).
    virtual void WatchReview(std::function<void(int, const std::string&, double)> /*review*/) {}
    // Where the server's 3D progress goes (while it follows the job being
    // built): the job's tray and title, the height (mm) its build reached
    // (below 0: none yet), or an empty tray when the progress closes.
    virtual void WatchProgressWindow(
        std::function<void(const std::string&, const std::string&, double)> /*progress*/) {}
    // Asks the server to show job `key` for review: the job's tray comes
    // back through WatchReview's callback. False when the server did not
    // answer.
    virtual bool ReviewJob(int /*key*/) { return false; }
    // Where the server's dialog requests go (a client asked for one of the
    // window's dialogs): the job (0: the selected one) and the kind.
    virtual void WatchDialogs(std::function<void(int, int)> /*open*/) {}
    // Where the server's questions go (text and buttons, numbered as
    // jq/OperatorQuestion.h numbers them): the callback answers one of the
    // buttons, which goes back to the server. From here on the server asks
    // this window.
    virtual void WatchQuestions(std::function<int(const std::string&, int)> /*ask*/) {}
    // Where the server's requests to show the window go (a client called
    // Show, kind 0, or ShowBuildProperties, kind 1; Connect, kind 2, asks for
    // the printer choice): true when the window showed itself, which the
    // server is then told.
    virtual void WatchShow(std::function<bool(int)> /*show*/) {}
    // The 3D progress of the job being built: 1 on, 0 off, -1 unchanged; the
    // server's flag afterwards, -1 when it did not answer.
    virtual int ShowProgress3D(int /*show*/) { return -1; }
    // For one model-material channel (1 the second material): the grams the
    // job still requires and the grams left in its cartridge, as the build
    // engine has them. False when the server did not answer.
    virtual bool Liquid2Values(int /*channel*/, int& /*required*/, int& /*left*/) { return false; }
    // What the job information shows of a job: its figures, its tray's
    // models and the tray's extents, as the server has them. False when the
    // server did not answer (or answered with damaged bytes).
    virtual bool JobProperties(int /*key*/, CJobProperties& /*out*/) { return false; }
    // The operator's "Material Consumptions...": the server's build engine
    // opens its material window, which comes to this window through
    // WatchEstimateDialog. 1 when the engine has it open.
    virtual int ShowEstimateDialog() { return 0; }
    // Where the events of the engine's material window go (on this thread):
    // the event (0 show the window, else the window's own 1025-1030), its
    // values and the engine's figures as they stand.
    virtual void WatchEstimateDialog(
        std::function<void(uint32_t, int64_t, int64_t, const CEstimateFigures&)> /*event*/) {}
    // The material window's answers to the engine (see the server's
    // EstimateDialogAnswer).
    virtual void EstimateDialogAnswer(int /*kind*/, int64_t /*a*/, double /*b*/,
                                      const std::string& /*text*/) {}
};
