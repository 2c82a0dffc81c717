#pragma once
// What the server uses of the other libraries, behind small interfaces so the
// core object is tested with fakes and the daemon runs before every library
// is there. Each has a neutral form that gives the result a missing library
// gives: no log file (the standard error only), no sounds or alerts, no
// unpacking (a packed job cannot start), no scene figures, and an engine that
// reports "no job" and starts nothing.
// Thread rule: called on the server's main thread only.
#include "jq/EstimateFigures.h"
#include "jq/OperatorQuestion.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CReportInfo;

// The server's log lines (the build engine's log in the full system).
class IServerLog {
public:
    virtual ~IServerLog() = default;
    // flag 0: also the job log.
    virtual void WriteLogStr(const std::string& line, int flag) = 0;
};

// Sounds and desktop alerts of job events.
class IServerAlerts {
public:
    virtual ~IServerAlerts() = default;
    virtual void PlaySounfFile(const std::string& wave) = 0;
    // timeMs -1: until closed.
    virtual void SetDesktopAlert(const std::string& text, const std::string& caption,
                                 int timeMs) = 0;
};

// Questions and messages for the operator (jq/OperatorQuestion.h numbers
// the buttons and answers). They go to the server's window when one is
// attached; without one the caller's `headless` answer is taken and the log
// says so. Any thread: a question asked on the main thread keeps the
// server's messages served while it waits for the operator.
class IServerPrompts {
public:
    virtual ~IServerPrompts() = default;
    // The answer; `answered` (may be null): whether an operator gave it.
    virtual int Ask(const std::string& text, int buttons, int headless, bool* answered) = 0;
    // A message the operator reads (OK only) and the server does not wait
    // for: the server goes on while it is shown.
    virtual void Tell(const std::string& text) {
        Ask(text, jq::question::kOk, jq::question::kAnswerOk, nullptr);
    }
    // The server's window is to show itself.
    virtual void ShowWindow() {}
    // The server's window is to open one of its dialogs for job `key` (0:
    // the selected one); kinds as the automation object's ShowJQWindow
    // numbers them. Without a window nothing opens.
    virtual void ShowDialog(int /*key*/, int /*kind*/) {}
};

// The tray files of jobs: unpacking packed trays and reading scene figures.
class ISceneFiles {
public:
    virtual ~ISceneFiles() = default;
    // Unpacks `pack` into `folder` (which exists) and gives the tray's path.
    virtual bool UnPackModel(const std::string& pack, const std::string& folder,
                             std::string& trayPath) = 0;
    // Opens a tray's scene properties; the reads below work on it until Close.
    virtual bool OpenDocument(const std::string& trayPath) = 0;
    virtual bool GetSceneProp(const std::string& section, const std::string& key,
                              std::string& value) = 0;
    virtual void CloseDocument() = 0;
    // Packs a tray document (and its models) into `packPath`.
    virtual bool PackTray(const std::string&, const std::string&) { return false; }
    // Makes the JPEG picture of a tray from its bitmap.
    virtual bool ConvertBmpToJpg(const std::string&, const std::string&) { return false; }
};

// The station's materials as the properties library keeps them (the model
// materials loaded in the printer, once a job has read them from it) and its
// build policy.
class IStationMaterials {
public:
    virtual ~IStationMaterials() = default;
    // The current model material, and the second when it is set and differs.
    virtual std::vector<std::string> TrayMaterials() = 0;
    // How a job of `job`'s materials prints on `loaded` (changed in place):
    // 0 it cannot, 1 with the loaded materials, 2 DJ high speed, 4 DJ high
    // quality. *dj on entry: the job asks for a DJ mode; on return: a DJ
    // mode is used.
    virtual int ApplyPolicy(std::vector<std::string>& loaded, std::vector<std::string>& job,
                            int* dj, char* highSpeed, char* mix, int policy) = 0;
};

// One model of a tray as the build engine reads it for the job information:
// its file name, its build box (mm) and its own build settings (the process
// parameter record, 9023 bytes).
struct TrayModelProp {
    std::string name;
    float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
    std::vector<uint8_t> record;
};

// One layer of a preview run as the window shows it: one byte a pixel (0
// empty, 1 model, 2 support, 3 and 4 the further model materials), rows top
// first, never more than kMaxPreviewSide pixels a side (a tray wider than
// that is shrunk, a pixel set when any pixel it covers is).
struct PreviewPicture {
    static constexpr int kMaxPreviewSide = 512;
    int layer = 0;  // from 0
    int layers = 0; // in the run
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// The build engine as the run loop and the queue operations use it. The run
// loop itself is driven by the engine's status events (1034) and the 1 s tick.
// The engine works on the tray opened last with OpenDocumentFile; it holds a
// job from Build or Continue until CancelJob releases it.
class IBuildEngine {
public:
    virtual ~IBuildEngine() = default;
    // False when nothing can be built (the neutral engine; no printer).
    virtual bool Available() { return true; }
    // True while the engine holds a job: it is being built, or it ended
    // (done or stopped) and has not been released.
    virtual bool InBuild() = 0;
    // 0 printing ... 9 no job (the run loop's table).
    virtual int GetStatus() = 0;
    virtual std::string GetError() = 0;
    // The last slice the printer printed; -1 when the engine cannot tell.
    virtual int GetCurrSlice() { return -1; }
    virtual int GetNumOfSlices() = 0;
    virtual float GetTrayHeight() = 0;
    virtual int GetJobType() = 0;
    virtual int GetTimeTillSlice(int slice) = 0;
    // Opens the job's tray as the document that Build and Continue work on.
    virtual bool OpenDocumentFile(const std::string& path, const std::string& title) = 0;
    virtual bool Build(const std::string& title, int jobNumber, const std::string& sender) = 0;
    virtual bool Continue(int fromSlice, const std::string& title, int number, int startNumber,
                          int firstNumber, const std::string& sender) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void CancelJob() = 0;
    // Start, and the three statistic times in the order tStat1, tStat3,
    // tStat2 are filled (seconds since 1970; 0 while not reached).
    virtual void GetStatisticTimes(int64_t times[4]) {
        for (int i = 0; i < 4; ++i)
            times[i] = 0;
    }
    // Grams used so far: the model materials (up to 8 channels) and support.
    virtual void GetActConsumptions(float model[8], float& support) {
        for (int i = 0; i < 8; ++i)
            model[i] = 0;
        support = 0;
    }
    // The printer's status record (41 bytes) as the printer last sent it,
    // asked for again when older than 4 s: 1 with it; 0 or -1 without.
    virtual int GetMachineStatus(std::vector<uint8_t>& record) {
        record.clear();
        return -1;
    }
    // The printer's tanks, three words each in grams (full weight, content,
    // the job's estimated use), the waste container last (its content the
    // room left in it); empty when the printer told none.
    virtual std::vector<uint32_t> GetLiquidsValues() { return {}; }
    // The preparation of the job's tray: the step's fraction done (0 to 1),
    // the tray's models, how many of them are prepared, and the step's name.
    // False when the engine tells none.
    virtual bool GetPrepStatus(float& fraction, int& models, int& prepared, std::string& step) {
        fraction = 0;
        models = prepared = 0;
        step.clear();
        return false;
    }
    // The models of a tray file, in tray order; false when it cannot be read
    // or holds none. Never while a job is under way (the scene is shared).
    virtual bool GetJobProperties(const std::string& /*trayPath*/,
                                  std::vector<TrayModelProp>& models) {
        models.clear();
        return false;
    }
    // The extents (x, y) of the models and the tray's height (z) of the
    // tray estimated last, mm; zeros without one.
    virtual void GetTrayCube(float cube[3]) { cube[0] = cube[1] = cube[2] = 0; }
    // For one model-material channel (0 the first): the grams the job still
    // has to use of it (0 while nothing prints) and the grams in its tank as
    // the printer last weighed it.
    virtual void GetLiquid2Values(int /*channel*/, int& required, int& left) {
        required = 0;
        left = 0;
    }
    // The job's model materials (first the current one) and support.
    virtual void GetCurrentResins(std::vector<std::string>& models, std::string& support) {
        models.clear();
        support.clear();
    }
    // The printer's materials as its window's title names them: the model
    // materials the machine takes (the current one last), comma-separated.
    virtual std::string CurrentResinsText() { return {}; }
    // Bitmap-series jobs: a zip or folder with a description; `mode` the
    // job type the description gives.
    virtual bool IsImportBitmapsFile(const std::string&, int& mode) {
        mode = 0;
        return false;
    }
    virtual bool ValidateImportBitmapsFile(const std::string&) { return false; }
    virtual bool ImportBitmapsFile(const std::string&, const std::string&, int, int) {
        return false;
    }
    // The report settings of the job to be built next (null: the station's
    // own); the engine keeps its own copy.
    virtual void SetReportInfo(const CReportInfo*) {}
    // The printer is being sent a job (the automation object's IsBusy).
    virtual bool IsPrinting() { return false; }
    // The last job ended because the station's printer could not be
    // reached (no connection opened): no fault of the job.
    virtual bool PrinterUnreachable() { return false; }
    // The station's printer accepts a connection. Never blocks: a probe that
    // is still open answers false and is looked at again on the next call.
    virtual bool PrinterAnswers() { return true; }
    // The station's printer's loaded materials against a job's model
    // materials in job type `mode`, as the job's start will check them: 0
    // when they go together or the printer cannot tell, else the engine's
    // message number with its text.
    virtual int CheckPrinterMaterials(const std::vector<std::string>&, int, std::string&) {
        return 0;
    }
    // Questions and messages of the engine off (non-zero) or on.
    virtual void SetNoShowMessages(int) {}
    // Where the engine's questions go while they are on (null: each takes
    // the answer the engine gives without an operator).
    virtual void SetPrompts(std::shared_ptr<IServerPrompts>) {}
    // The station's configuration was changed by the operator (printer,
    // link, logs): read it again and let the engine take it, between jobs.
    virtual void StationChanged() {}
    // Sends the build report of the job (picture beside the package); 0
    // when nothing was sent.
    virtual int SendReport(const std::string&) { return 0; }
    // The engine's debug mode (its trace log and checks): the mode, and the
    // switch, which answers the new mode.
    virtual int GetDebugMode() { return 0; }
    virtual int ToggleDebugMode() { return 0; }
    // Packs the station's logs, settings and data collection files into the
    // zip `archive`; false when none was made.
    virtual bool PackServiceData(const std::string&) { return false; }
    // A preview run of the opened tray: its layers from `fromSlice`, `step`
    // at a time, `delayMs` apart, shown to the player and sent nowhere;
    // status 0 while it runs and 7 at its end. False when it did not start.
    virtual bool PreviewRun(int /*fromSlice*/, int /*step*/, int /*delayMs*/) { return false; }
    // Holds (false) or lets go on (true) a preview run after its layer.
    virtual void SetPreviewPlay(bool) {}
    // The player of preview runs, called on the engine's thread; empty: none.
    virtual void SetPreviewPlayer(std::function<void(const PreviewPicture&)>) {}
    // The player of the layers print jobs send (the outgoing slices), called
    // on the engine's thread while the slice preview is on (SetPreview); a
    // job takes the player set when it starts. Empty: none.
    virtual void SetOutgoingPlayer(std::function<void(const PreviewPicture&)>) {}
    // The slice preview (the outgoing slices go to the player) and the
    // section that follows the build, on or off.
    virtual void SetPreview(bool /*slices*/, bool /*section*/) {}
    // The engine's material consumption window, shown in the operator's
    // window program: the engine opens it (1 when open; outside a job only
    // when the printer answers) and tells it of the job by events (`id`
    // 1025, 1027, 1028, 1029, 1030 with their values, 0: show it), each with
    // the figures as they stand, through `sink` (any thread; empty: no
    // window can be opened).
    virtual int ShowEstimateDialog() { return 0; }
    virtual void SetEstimateDialogSink(
        std::function<void(uint32_t id, int64_t w, int64_t l, const CEstimateFigures&)>) {}
    // The window's answers (any thread): kind 1 what a replaced tank lost
    // (`a` the channel, -1 the support; `b` mg), 2 a tank was replaced, 3 a
    // line of the build log (`text`), 4 the time reminder (`a` on, `b`
    // seconds, `text` the list index), 5 the weight reminder (`a` on, `b`
    // grams), 6 the window closed for good.
    virtual void EstimateDialogAnswer(int /*kind*/, int64_t /*a*/, double /*b*/,
                                      const std::string& /*text*/) {}
    // The printing mode a tray that names job type `trayJobType` (255: none)
    // is built in on this station: the station's configured mode for a tray
    // that names none, the next mode the station prints for one it does not;
    // the automatic type (5) stays itself, as the printer's materials settle
    // it at the job's start. -1 when not known.
    virtual int StationJobType(int /*trayJobType*/) { return -1; }
    // Estimates the opened tray as the station would build it, printing
    // nothing: the build time in seconds (0 when it cannot be estimated, the
    // reason in GetError; below 0 when the engine is busy with a job and
    // cannot estimate now), the model materials' and the support's use in
    // milligrams, the slice count and the tray's height (mm), and the job
    // type its build takes: the mode the figures are for, or the automatic
    // type (5) of a tray that names it, whose mode the printer's materials
    // settle at its start; -1 when not known. Reports no status of its own:
    // the caller takes the figures.
    virtual int Estimate(float model[8], float& support, int& slices, float& height, int& jobType) {
        for (int i = 0; i < 8; ++i)
            model[i] = 0;
        support = 0;
        slices = 0;
        height = 0;
        jobType = -1;
        return 0;
    }
};

// The job preview: one tray at a time drawn into pictures beside its file;
// the progress picture "NAME_progress.jpg" shows it clipped at a height, the
// finished models coloured.
class IJobPreview {
public:
    virtual ~IJobPreview() = default;
    virtual bool Open(const std::string& trayPath, const std::string& title) = 0;
    virtual void Close() = 0;
    // Clips at `height` (mm) and writes the progress picture; true when
    // written.
    virtual bool ShowSection(float height, bool showCompleted) = 0;
};

// The 3D progress also shown in the operator's preview window: `inner`
// draws the pictures, and `window` is told of every change (any thread the
// calls come on): the tray opened with the job's title and readyMm -1, the
// height the build reached (its finished models in the ready colour), and
// the preview closed (an empty tray; at every Close, whatever the preview
// window shows).
using ProgressWindowSink =
    std::function<void(const std::string& tray, const std::string& title, double readyMm)>;
std::shared_ptr<IJobPreview> ProgressWindowPreview(std::shared_ptr<IJobPreview> inner,
                                                   ProgressWindowSink window);

struct ServerServices {
    std::shared_ptr<IServerLog> log;
    std::shared_ptr<IServerAlerts> alerts;
    std::shared_ptr<ISceneFiles> scene;
    std::shared_ptr<IBuildEngine> engine;
    // The neutral form opens nothing.
    std::shared_ptr<IJobPreview> preview;
    // The neutral form knows no materials and prints nothing by policy.
    std::shared_ptr<IStationMaterials> materials;
    // The neutral form has no window: every question takes its headless
    // answer, logged.
    std::shared_ptr<IServerPrompts> prompts;
};

// The neutral forms described above; the log writes dated lines to standard
// error.
ServerServices NeutralServices();
// Sounds and desktop alerts through the properties library: its station
// switches decide whether a sound plays ("rcp.cfg") and whether an alert
// shows ("VxStudio.ini" [View] "DesktopAlert"); an untitled alert is titled
// by the program.
std::shared_ptr<IServerAlerts> StationAlerts();
// The station's materials and policy through the properties library.
std::shared_ptr<IStationMaterials> StationMaterials();
// Scene files through the light scene libraries (pack files checked for names
// outside the folder and for sizes).
std::shared_ptr<ISceneFiles> LightSceneFiles();
// Questions with no window: each takes its headless answer, logged in `log`.
std::shared_ptr<IServerPrompts> HeadlessPrompts(std::shared_ptr<IServerLog> log);
// A log that appends dated lines to `path` and to standard error.
std::shared_ptr<IServerLog> FileLog(const std::string& path);
