#pragma once
// The tray document without windows: a toolkit scene holding one tray, with
// the tray's materials, job type, estimates, placement, checks and the
// hand-over of the tray to the job queue server. Every message and question
// goes to the host's IStudioUi; the server is the host's IJobServer (null: no
// server).
//
// The build engine reads trays from files: the operations that ask it
// (estimates, checks, placement, build) save the tray first, to the tray's
// own file or, for a user's document, to a copy of the engine's own (see
// UseEngineCopy).
// Thread rule: the main thread (RunEngine: any one thread); one document at
// a time asks the engine.
#include "VxStudio/JobServer.h"
#include "VxStudio/StudioUi.h"

#include "qxscene/QxDocument.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct MainFrame_Var;
struct Machine_Var;
class CExtModel;
class CExtResin;
class QxScene_;
class IZMManager;
struct CTrayData;
struct ExternalModel;

// The station the document works for: its printer model and the materials
// loaded in it, from the station's configuration.
struct StationInfo {
    int machineType = 0;
    std::string machineName;
    int modelSlots = 1;              // model materials the printer holds at once
    std::vector<std::string> loaded; // one a slot
    std::string support;
};
StationInfo ReadStationInfo();

// A tray's estimate: the engine's figures for a build of it.
struct TrayEstimate {
    int timeS = 0;
    double modelGrams[3] = {0, 0, 0};
    double supportGrams = 0;
    float cube[3] = {0, 0, 0}; // X, Y extents and height with the carpet, mm
    float heightMm = 0;
    int slices = 0;
    int jobType = 0;
    double trayGrams = 0; // what the prepared models weigh as printed
    unsigned sizeKb = 0;  // the size of the tray's model files, in units of 1024 bytes
    int triangles = 0;    // their triangles
};

struct InsertOptions {
    int copies = 1;
    // Each copy of the files of one call forms an assembly of its own (one
    // copy of every file in each); with a single file none is made.
    bool assembly = false;
    bool orient = true;
    // The models are placed on the tray whatever the automatic placement
    // after insertions is set to (a model file opened as a tray).
    bool place = false;
    // Micrometres a unit of the model files (1000: millimetres); 0 keeps
    // each file's own.
    int units = 0;
    // Told after each file of the call has been read onto the tray (its
    // index from 0).
    std::function<void(std::size_t file)> fileDone;
};

// What a submission did (filled as far as it went).
struct SubmitReport {
    std::string package;
    JobFigures sent;
    int job = 0;
    std::string extraTray; // the follow-up tray of the models left outside
    std::string refusal;   // why the server refused the job
    // The station's job queue client program refused the job: it shows the
    // job with its queue in its own window, and the tray, saved, closes as
    // after a submission.
    bool refusedByClient = false;
};

// The scene document is a virtual base: the program's window document is
// also the framework's document of the same scene.
class CVarnoStudioDoc : public virtual QxDocument {
public:
    CVarnoStudioDoc(IStudioUi& ui, IJobServer* server);
    ~CVarnoStudioDoc() override;

    const StationInfo& Station() const { return m_Station; }
    const std::string& GetError() const { return m_sError; }
    // The file a failed operation could not read (the tray's when empty).
    const std::string& GetErrorFile() const { return m_sErrorFile; }

    // --- files ---
    // A new empty tray with the station's materials, saved to `path`: with
    // several materials on and two or three different ones loaded, a
    // multi-material job (type 3) in the tray template of that family;
    // otherwise a job of one material (type 1). With an engine copy (see
    // UseEngineCopy) the tray only takes the name, and an empty one leaves
    // it without a file: its first save asks for one (see SaveUnnamedTray).
    bool NewTray(const char* path);
    // How many different model materials the station has loaded.
    int LoadedModelMaterials() const;
    // A tray file (".vtf", ".vrntf"), a model file or a model assembly
    // package (a new tray holding it, see OpenModelAsTray), or a packed tray
    // (unpacked beside it).
    bool OpenTray(const char* path);
    // A model file or package as a new tray. With an engine copy the tray
    // has no file of its own until the user saves it (its name and folder
    // asked then, the model's folder proposed); without one it is saved
    // beside the model as ".vrntf", a tray already there replaced only
    // after the overwrite question. False, with no file left behind, when
    // the model cannot be read (an empty error: declined).
    bool OpenModelAsTray(const char* path);
    // The file a first save of a tray without one proposes (empty: none).
    const std::string& ProposedPath() const { return m_sProposedPath; }
    void SetProposedPath(const std::string& path) { m_sProposedPath = path; }
    // Build's question before it saves the tray over its file: none for a
    // tray without a file (nothing is overwritten; its save asks for the
    // name), else message 110 with OK and Cancel. True to go on.
    bool ConfirmOverwrite();
    // The memory check before a model file of `kilobytes` is read: 1 (or 6)
    // loads it, 7 leaves it unread. With "LoadModelCheckMemory" "Check" on,
    // a model whose estimated need ("SizeThershold" + "SizeFactor" x its
    // size) exceeds the free memory ("AvailPhys" x the machine's free
    // physical memory) is loaded only when the user agrees.
    int CheckLoadMemory(long long kilobytes);
    // Names, in one message, the models of the tray just opened whose files
    // are missing or could not be read.
    void ReportUnreadModels();
    // Names, in one message, the models whose files are missing, which the
    // engine would leave out of the tray; `work` is what cannot be done
    // ("built", "checked", "estimated"). False when every file is there.
    bool ReportMissingModelFiles(const char* work);
    // Saves the tray to its path (or to `path`); false with the reason.
    bool SaveTray(const char* path = nullptr);
    // The engine works on a copy of the tray of its own, in a private
    // folder, instead of the tray's file: the user's file is then written
    // only by SaveTray (the user's save, Build's own save). Without it the
    // engine reads and writes the tray's own file (a tool working on a
    // file).
    void UseEngineCopy();
    // The open of a tray of this printer asks, with one model material,
    // whether to build it with the loaded material and support when its own
    // first material or support differs (the program's user learns of it
    // before Build). Without it such a tray keeps its own (a tool working
    // on a file).
    void AskLoadedMaterialsAtOpen() { m_bAskLoadedMaterials = true; }
    // The file the engine reads the tray from, and a document that names
    // it for the engine's exports.
    std::string EnginePath() const;
    CDocument* EngineDocument();
    // The tray written where the engine reads it; the document's path and
    // modified flag stay as they were when the engine works on a copy.
    bool SaveForEngine();
    // The governing material of every assembly, chosen by the engine on the
    // tray as it stands now and written onto the document's assembly nodes
    // (the colours by assembly scale read them there); false when the
    // engine could not read the tray.
    bool ComputeAssemblyScales();
    // Packs the saved tray with its models into `path`; `files` the number
    // of files the pack holds.
    bool PackTray(const char* path, int& files);

    // --- tray templates ---
    // The station's tray templates: the job queue server's, else the
    // station's own "trays.cfg"; false when neither holds one. Read once.
    bool LoadTraysData();
    // The template file whose tray shapes this tray (the template of its
    // first material and job type); empty when the tray has no tray node or
    // the station no template for it.
    std::string GetTrayTemplate();

    // --- models ---
    // Inserts each file (copies times) on the tray with the first model
    // material; the new nodes in order, or empty with the reason. AMF,
    // VRML97 and dental-case files are imported: each part becomes a model
    // with the tray material nearest its colour, the parts of an assembly
    // one assembly group (the parts' STL files stay in the data folder).
    std::vector<QxNode*> InsertModels(const std::vector<std::string>& files,
                                      const InsertOptions& options);
    // Orientate for minimal support: each of `nodes` (models; assemblies
    // are passed over) turned by the engine for the least support, as one
    // undo step; false with the reason.
    bool OrientateSelection(const std::vector<QxNode*>& nodes);
    // The models of the tray (a tray file inserted as a model is none).
    std::vector<QxNode*> Models() const;
    // The models the status bar counts: in the run's multi-material mode an
    // assembly is one model, its parts none.
    int CountModels();
    bool IsEmptyTray() const { return m_bEmptyTray; }
    // Models were loaded past the memory warning: the tray is shown, the
    // engine's estimates are not offered for it.
    bool IsLoadedPastMemory() const { return m_bLoadPastMemory; }
    // The scene's work area fitted to the models, for the views' Zoom Work
    // Area (with the station's "EnableAutoZoom" on; otherwise only the
    // models are counted): the models' box with a margin, reaching up to
    // where the print pass after the models' top ends, when it lies near the
    // tray; else the default work area (the whole tray). Models covering
    // more than twice the tray's area leave the default work area, and the
    // next fit is skipped.
    void FitWorkArea();
    // The station's "EnableAutoZoom" as the tray read it.
    bool IsAutoZoom() const { return m_bAutoZoom; }
    // False after a dental case was imported: such a tray is not saved.
    bool IsNotDentalCase() const { return m_bNotDentalCase; }
    // The materials a package's comment names for the insert dialog's
    // list (see ReadPackageCommentList), and its mix part; false when the
    // package has no comment to read.
    static bool PackageCommentMaterials(const std::string& path,
                                        std::vector<std::string>& materials, std::string& mixPart);

    // --- materials and job type ---
    // The model material of each slot of the printer, from the tray.
    std::vector<std::string> GetTrayMaterials() const;
    // Whether `path` is a file of the import kind `kind` ("AMF", "VRML",
    // "DXD") by its extension.
    static bool IsImportOf(const std::string& kind, const std::string& path);
    std::string GetTraySupport() const;
    // Makes `name` the material of slot `slot` (0 first); the models of the
    // slot's former material take it. False for a name the station does not
    // know, and when every slot then holds a material the printer uses only
    // in its mixes (the assignment stays).
    bool AssignResin(const std::string& name, int slot);
    bool SetSupportMaterial(const std::string& name);
    int GetJobType() const;
    // The job type the station's records take for a tray that names none
    // (the station's default mode for its loaded material): the one the job
    // queue server builds such a tray in.
    int StationJobType() const;
    // The material mixes of `bases` from the material-mix database, in the
    // order the material lists offer them (each entry "name\ncolour\nflag\n
    // description", flag 0 for a base material or a hidden mix): a defined
    // order of the mix folder wins; otherwise the mixes of each pair of the
    // first three bases, then the others by their shares, the bases last
    // (not when `nested`). False without an answer of the database.
    bool ListMaterialMixes(const std::vector<std::string>& bases, std::vector<std::string>& out,
                           bool nested = false);
    // Whether `material` is a mix of `bases` (the database's mixes of them);
    // with more than two bases a smaller set is tried first, and the base
    // the mix does without is then left out of `bases`.
    bool FindComplexResinBases(const std::string& material, std::vector<std::string>& bases);
    // The shares of a mix of `bases` (their count; 0 when unknown).
    int GetMixComposition(const std::vector<std::string>& bases, const std::string& mix,
                          std::vector<float>& shares);
    // Every material a model of this tray can take (internal names), laid
    // out for the object-material combo: the server's own order when the
    // mix folder defines one; otherwise the first tray material, the mixes
    // of it and the next, the next, ... and, for a tray of three with
    // `moreThanTwo`: T0, mixes T0+T1, T1, mixes T1+T2, T2, mixes T2+T0, T0,
    // the mixes of all three, T1. The tray materials alone without an answer
    // of the material-mix database.
    std::vector<std::string> GetAvailableResinsList(bool moreThanTwo);
    // The job types (a bit a type) the station builds `resin` in, asked
    // for job type `jobType`.
    static int MaterialModes(const std::string& resin, int jobType);
    // A material's description (from its material file) and its colour
    // (0xBBGGRR; grey when the file names none).
    static std::uint32_t GetResinDesc(const std::string& material, std::string& description);
    // The number of model materials the job builds with (1 at least). With
    // several materials on (or while a tray of another printer with a
    // material mix of its own is converted) the models' materials counted
    // against the tray's: a model of a material mix counts the mix's base
    // materials, coatings count too; a model of a material the tray lacks
    // takes the station's default (the material check) and, still lacking,
    // the job is all the tray's materials. Otherwise a tray of a material
    // mix of its own counts the mix's base materials, any other tray 1.
    // Where the models' materials were counted, the tray's model materials
    // become the job's (see WriteJobMaterials): the job's first material is
    // then the one the engine is given and the queue is sent, never a slot's
    // material no model uses.
    int UpdateMaterialCount();
    // The job's materials: every model's material (the tray's first when
    // it has none) and coatings, a mix of the tray's materials as its base
    // materials, each once. False when a model's material is neither a
    // tray material nor a mix of them (the list then holds the tray's
    // materials and that one).
    bool CollectModelMaterials(std::vector<std::string>& materials);
    // The same against the tray materials `tray`.
    bool CollectModelMaterials(std::vector<std::string>& materials,
                               const std::vector<std::string>& tray);
    // The material check of an opened tray: a model whose material the
    // station cannot build (not among GetAvailableResinsList) takes the
    // default material (the first available) and loses its coating and
    // hollowing; a coating of a material no longer available is dropped.
    // The user is told once (alert 3009 while a tray of another printer is
    // converted, else 3007). The number of models changed.
    int RefreshMaterialList(bool converting);
    // Every model grey (200, 200, 200), before the colours by scale.
    void SetNeutralModelColour();

    // --- the printer's parameters ---
    // Asks the job queue server for the printer's machine parameters in the
    // tray's job type and hands them to the engine, with the records of the
    // tray's first material when it is not the loaded one (or in
    // multi-material mode); without an answer the engine keeps the
    // station's. The host learns whether the material builds in one mode
    // only, and is asked to restart when the printer is another machine
    // type. True when the parameters came from the server.
    bool UpdateMachineParams(int flag = 0);
    // The printer's parameters refreshed before the engine is asked; false
    // (the reason set) only when the host restarts for another machine.
    bool RefreshMachineParams();
    // The machine parameters the engine was last given (553 bytes; empty
    // before the first UpdateMachineParams).
    const std::vector<uint8_t>& MachineVars() const { return m_MachineVars; }
    // The material records of `resin` in job type `mode` (255: any) for the
    // engine and the station, from the server (else the station's files);
    // a material-mix unit named by the records is loaded into the tray.
    // False, nothing changed, when the printer builds no such mode.
    // `askServer` false: the station's files only.
    bool SetCurrentResin(const std::string& resin, int mode, bool askServer = true);
    // The tray takes a material-mix unit file (a designed mix): the mix
    // becomes the tray's own material, its base materials the tray's
    // slots. False when the database cannot read the unit.
    bool LoadZentileMaterial(const std::string& unitPath);
    // The tray's own material mix (empty: none).
    const std::string& ComplexResin() const { return m_sComplexResin; }
    // The records of every further material of the tray (its slots after
    // the first and its models' materials and coatings) from the server,
    // for the engine; on a tray one UV lamp can cure, those of the
    // one-lamp variant of the job type. Materials the server does not
    // answer for keep the station's records.
    void LoadTrayMaterialParams(int flag);
    // The same for one model's material and coatings (a model whose
    // coating changes), while several materials are built.
    void LoadModelMaterialParams(QxNode* node);
    // Whether the printer builds `material` hollow, from its records in the
    // mixed job type on the server, for a material that is the tray's first
    // or second: 1 or 0, -1 when not asked (another material) or not
    // answered. Answers hold until the printer's parameters are refreshed.
    int TrayResinHollowFlag(const std::string& material);

    // --- engine ---
    bool EstimateTray(TrayEstimate& out);
    // The figures of one job type as the tray stores them (its section of
    // the scene's user data): building time, grams of the first model
    // material and of support, as texts.
    struct ModeFigures {
        std::string section;
        std::string timeS, modelGrams, supportGrams;
    };
    // Estimates the tray in every job type it could be printed in (one
    // preparation, then the engine's re-estimate for each other type),
    // stores each in its section, lets the host choose the job type (the
    // estimated family's proposed) and copies the chosen figures into
    // "Estimations"; the tray is saved. `first` the family's estimate.
    // False also when the host's choice was cancelled (the family's type
    // stays, with an empty GetError).
    // `ratio` a resolution (dpi) for the re-estimates, 0 each type's own.
    // Without `ask` the host is not asked: the family's type is taken (an
    // estimate the user asked for stores every type's figures without a
    // question).
    bool EstimateAllModes(TrayEstimate& first, std::vector<ModeFigures>& stored, float ratio = 0,
                          bool ask = true);
    // The tray's estimate in the job type the job queue server builds its
    // file in: the tray's own, or for a file naming none the station's
    // (StationJobType); the figures the server shows for the file. With
    // `modes` also its figures in every job type it could be printed in,
    // stored in their sections as EstimateAllModes stores them without a
    // question, the section of the estimated type holding this estimate,
    // which "Estimations" takes too. The tray's job type is then the one its
    // file names (none: none).
    bool EstimateAsQueued(TrayEstimate& out, std::vector<ModeFigures>* modes = nullptr);

    // --- the tray's weight ---
    // The greatest weight (grams) the printer takes on its tray: the
    // current material's machine record, else the station's; 0 (or below)
    // when the printer gives none.
    float MaxTrayWeight() const;
    // What the tray weighed at its last estimate (grams; 0 before one).
    double TrayWeight() const { return m_fTrayGrams; }
    // The tray is too heavy to print, or no longer: set, message 163 names
    // the limit (whole kilograms).
    void SetTrayWeightExceeded(bool exceeded);
    bool IsTrayWeightExceeded() const { return m_bWeightExceeded; }
    // The weight of estimate `e` against the limit (the state set or
    // cleared); false when the tray is too heavy.
    bool CheckTrayWeight(const TrayEstimate& e);
    // The model the engine reported as failing its last check, selected
    // alone; false (the selection untouched) when it named none.
    bool SelectErrorNode();
    // The station's build parameters of the tray (carpet, grids, tray box,
    // the printer it is made for) stored into the tray where they changed,
    // the tray saved; no undo step, the undo history kept. False with the
    // reason when the tray cannot be saved or read.
    bool RefreshTrayParams();
    // Placement validation: the result bits (negative: failed to validate).
    int ValidateTray();
    // The tray made ready for its assembly map: the job's model material
    // count (`materials`; 1 unless several materials or a mix are in use),
    // the printer's parameters (the station's when its server gives none;
    // false when the printer became another machine), every model laid on the tray and the
    // engine's check with its estimate. False, the user told (and the view
    // zoomed to what is wrong), when the check failed or the map would not
    // show the tray: an unreadable model, none inside the tray, some outside
    // it.
    bool CheckAssemblyMap(int& materials);
    // Automatic placement: the engine's result (1 all placed, 0 some left
    // outside, -1 no model, -2 a model could not be prepared).
    int PlaceModels(int& placed, int& outside);
    // The tray's shadow: every model unselected, the tray saved for the
    // engine and prepared there for showing its slices only. A host with
    // windows gives the engine its build monitor first (the engine tells it
    // to show the slices once the tray is prepared). The engine's ShowShadow
    // result: 1 prepared for showing, 0 not (the engine's error says why).
    int ShowShadow();
    // A node of the tray (a model, or a group holding models) is about to be
    // deleted: while the engine holds this tray prepared by the last
    // estimate, its models of that node go there too (OnDeleteNode), so that
    // the next estimate takes the smaller tray without preparing its other
    // models again.
    void EngineNodeDeleting(QxNode* node);

    // --- the engine's part of the long operations ---
    // The estimate, the placement validation and the automatic placement
    // each in three steps, so that a host may run the engine's part on a
    // thread of its own while its window goes on: Begin* (the document's
    // thread) saves the tray for the engine; RunEngine works on the
    // engine's own reading of the saved tray and touches neither the
    // document nor the host (one run at a time in the process, and nothing
    // else asks the engine meanwhile); End* (the document's thread) takes
    // the result back and says what the operation says. EstimateTray,
    // ValidateTray and PlaceModels are the three in a row.
    struct EngineRun {
        enum class Kind { Estimate, Validation, Placement } kind = Kind::Estimate;
        std::string path; // the saved tray
        bool freeAfter = true;
        float spacing = 0, minAngle = 15;
        int models = 0;
        int result = 0; // as the operation's own result
        int placed = 0;
        TrayEstimate estimate;
        std::string error;
        // The station's settings reach the engine as the run's first step
        // (reading them costs the window tens of milliseconds).
        bool applySettings = false;
    };
    // False (nothing to run; the reason set) when the tray cannot be given.
    bool BeginEstimate(EngineRun& run);
    bool BeginValidation(EngineRun& run);
    bool BeginPlacement(EngineRun& run);
    static void RunEngine(EngineRun& run);
    bool EndEstimate(const EngineRun& run, TrayEstimate& out);
    int EndValidation(const EngineRun& run);
    // The placement's result with the document holding the engine's
    // positions (changed, not saved); ReportPlacement then says what became
    // of the models.
    int EndPlacement(const EngineRun& run, int& placed);
    int ReportPlacement(int result, int models, int& placed, int& outside);

protected:
    // Told once the edit of queued job `jobId` has ended, however it ended
    // (returned, given up, dropped, or its tray not opened): a host that
    // keeps an edit state of its own clears it here, so that the trays that
    // follow are ordinary ones.
    virtual void OnEditEnded(int /*jobId*/) {}
    // The multi-material mode the program started in (the setting may have
    // been switched since, for the next run).
    virtual bool IsMultiMaterialRun() const;
    // Runs a step of the engine's own work: it reads the saved tray and
    // touches neither the document's scene nor the host, so a host with
    // windows may run it on a thread of its own while its window goes on
    // (the checks and estimates of Build and of the per-type estimate go
    // through here, as RunEngine does). Returns when the work is done. By
    // default the work runs at once on the calling thread.
    virtual void RunEngineWork(const std::function<void()>& work) { work(); }
    // The first save of a tray without a file of its own (Build of a new
    // tray, or of a model opened as a tray): a host with windows asks the
    // user for its name and folder (ProposedPath offered) and saves it
    // there; false, nothing saved, when the user chose none (an empty
    // error) or the save failed. By default no name can be asked for.
    virtual bool SaveUnnamedTray() {
        m_sError = "the tray has no file name";
        return false;
    }
    // Whether the host's user stopped the engine's work of the command
    // under way: its engine steps then give no result, and the command
    // tells nothing and leaves the tray as it found it. Never by default.
    virtual bool IsEngineWorkStopped() const { return false; }

public:
    // What the document tells its views (a host with views passes it on):
    // 1000 end the manipulation, 1001 refresh after a change (an
    // insertion's zoom), 1002 show the standard view's whole work area,
    // 1003 redraw at once.
    enum ViewHint : long {
        kHintManipulateOff = 1000,
        kHintRefresh = 1001,
        kHintStandardView = 1002,
        kHintRedrawNow = 1003
    };
    virtual void UpdateViews(long /*hint*/) {}
    // A view command (Zoom Tray 30021, Zoom Work Area 30022) a host with
    // views runs in the tray's active view, so the user sees what a
    // question that follows is about.
    static constexpr int kViewZoomTray = 30021, kViewZoomWorkArea = 30022;
    virtual void SendViewCommand(int /*command*/) {}
    // A host that draws the tray draws it again (its outline and plate
    // after the tray node changed).
    virtual void RedrawTray() {}
    // Around every save of the tray (`before` true, then false): a host
    // that shows passing states in the scene (the selection's colour) takes
    // them out of what is written.
    virtual void OnTraySaving(bool /*before*/) {}

public:
    // --- build ---
    enum class BuildResult { Submitted, Cancelled, Refused, NoServer, Failed };
    // The title the job is queued under (default: the tray's name).
    void SetJobTitle(const std::string& title) { m_sJobTitle = title; }
    BuildResult OnBuild(SubmitReport& report);

    // --- editing a queued job ---
    // Takes the queued job from the server and opens its tray; while the
    // edit lasts the server is told every 20 s that it goes on. False with
    // the reason when the server does not give the job.
    bool BeginEdit(int jobId);
    // The same for a job the server already gave for editing (the job
    // manager asked for it) with its tray at `trayPath`.
    bool TakeEdit(int jobId, const std::string& trayPath);
    bool IsEditing() const { return m_nEditJobID != 0; }
    int EditJobId() const { return m_nEditJobID; }
    // Ends the edit: the job goes back to the queue (under the
    // "Wait4VxStExits" lock, so the server never reads the tray while it
    // closes) with the figures and package of the last build of the tray,
    // or, without one, as the edit found it. With `discard` the job is
    // given up: the server deletes it.
    JobServerReply EndEdit(bool discard = false);
    // Whether the server refused a keep-alive of the edit since the last
    // look (it answered 0: the edit is gone, or its link to the printer).
    bool TakeEditRefusal();
    // The edit ends without a word to the server, which no longer holds it.
    void DropEdit();

    // The keep-alive period of an edit.
    static constexpr int kKeepAliveMs = 20000;
    // The longest the close of an edited tray waits for the lock.
    static constexpr int kTrayLockWaitMs = 30000;

private:
    // The import of foreign model files (StudioImport.cpp).
    static bool MakeImportFolder(std::string& out, const std::string& fileName,
                                 const std::string& ext);
    void BuildTrayResinArray(std::vector<std::unique_ptr<CExtResin>>& resins,
                             const std::vector<std::string>& trayResins);
    bool LoadExternalModel(const std::string& path, ExternalModel& out);
    // The parts' nodes go into `inserted`, the assembly groups into `groups`.
    bool InsertAssemblies(ExternalModel& model, std::vector<QxNode*>& inserted,
                          std::vector<QxNode*>& groups);
    // Whether the station can build `material` on this tray: one of
    // `available` (the tray's materials and their mixes), another model
    // material of the tray's, or a material the station's printer model
    // knows.
    bool CanBuildMaterial(const std::string& material,
                          const std::vector<std::string>& available) const;
    // A part takes its material when the tray can build it (`available`),
    // else the first available one.
    QxNode* InsertExtModel(const CExtModel& part, QxNode* parent, float scale,
                           const std::vector<std::string>& available);
    void SetImportThickness(QxNode* node);

    // The template record of `resin` in job type `mode`, its file into
    // `path`; null when the station has none.
    const CTrayData* FindTemplate(const std::string& resin, int mode, std::string* path);
    // The tray node takes the record's boxes; the models follow a change of
    // the tray's far edge.
    bool ApplyTrayData(const CTrayData* record);
    // The template of the tray's materials applied to the tray.
    void ApplyMaterialTemplate();

    // Turns the inserted models for the least support (a model of a file
    // already turned in this call takes the same turn); with orientation
    // off locks them against it; the turns are part of the insertion's undo
    // step. False with the reason when the tray cannot be written.
    bool OrientateNodes(const std::vector<QxNode*>& nodes, bool orient);
    // The check of a model assembly package's materials before it is read
    // into the tray: its parent materials must suit the tray (one unless
    // in multi-material mode, all known or taken as the defaults, fewer
    // than four with the tray's); accepted ones fill the tray's free
    // slots. `defaults` true when the package's unknown materials are to
    // take the tray's first. False (the reason set, nothing changed) when
    // refused.
    bool CheckAssemblyMaterials(const std::string& path, bool& defaults);
    // The station's build parameters of the tray (carpet, pedestal, grids,
    // tray box, the printer it is made for) stored in the saved tray.
    bool StoreTrayParams();
    // Those parameters written into the engine's reading of the saved tray
    // (null, the reason set, when it cannot be read).
    QxScene_* WriteTrayParams();
    // An opened tray made for another printer: its materials reconciled
    // with the station's (false with the reason and message 107 when the
    // user declines).
    bool ReconcileOnOpen();
    bool ReconcileTrayMaterials(int trayVersion, int currentVersion);
    // The estimate; the engine keeps the prepared tray unless `freeAfter`.
    bool EstimateTray(TrayEstimate& out, bool freeAfter);

    // The tray's "Complex Resin %d" keys: the mixes its materials allow,
    // each with its coating and hollow settings from the server.
    void UpdateComplexResins();
    // The marks of the slots whose material the printer uses only in its
    // mixes, after slot `slot` took a material; false (the reason set) when
    // every slot is so marked.
    bool StoreUseOnlyMarks(int slot);

    void StopKeepAlive();
    // The count of UpdateMaterialCount, the tray's materials left as they
    // are; with `used`, the job's materials where the models' were counted
    // (else left empty). For the steps that only ask how many materials the
    // job has (a model inserted, a slot's material chosen, the printer's
    // mode): a slot chosen for models still to come keeps its material.
    int CountJobMaterials(std::vector<std::string>* used = nullptr);
    // The tray's model materials become the job's `used`, in the tray's
    // order ("Color", "Resin2", ...), the last one repeated up to the
    // printer's slots and the keys beyond removed. Nothing changes for an
    // empty list (a tray without models keeps its slots).
    void WriteJobMaterials(std::vector<std::string> used);
    // The records of one further material (the engine keeps the job's own
    // scale compensation); false when no server answered.
    bool LoadAdditionalResinParams(const std::string& resin, int mode);
    // The records of a material mix made of `bases` in job type `mode`
    // (255: the station's default type) from the server: to the engine
    // unless `light`, its coating and hollow settings into the tray under
    // the mix's name. False when the server could not be asked.
    bool GetComplexResinParams(const std::vector<std::string>& bases, const std::string& mix,
                               int mode, bool light);
    // A call for a material's records failed while the server is there.
    void ResinParamsUnreached();
    // What the server gave for a material's records.
    enum class ResinRecords { None, Read, Failed };
    // The records of `resin` in job type `mode` (with the tray's support)
    // from the server into `frame` and `machine`: Read when it had them,
    // None without a server or when it has none (both left as they were),
    // Failed when the call failed (nothing said: the caller tells).
    ResinRecords QueryResinParams(const std::string& resin, int mode, MainFrame_Var& frame,
                                  Machine_Var& machine);
    // LoadTrayMaterialParams without the one-lamp round.
    void LoadTrayMaterialRecords();
    // The tray's distinct base materials and the job's materials in the
    // material-mix database's order.
    void TrayJobMaterials(std::vector<std::string>& bases, std::vector<std::string>& job);
    // One model's records; false when a mix's composition ends the load.
    bool LoadModelMaterialRecords(QxNode* node, const std::vector<std::string>& bases,
                                  const std::vector<std::string>& job);
    // A station reaching its printer through the job queue client program
    // takes that printer's current materials; the program is told once the
    // station's configuration changed.
    void FollowRemoteMaterials(const std::vector<std::string>& tray);
    // The room kept between models placed automatically: the station's own
    // setting wins over the one of records the server gave.
    void ReadBackPlacementDistance();
    // The document's own client of the material-mix database: what the
    // tray tells it (the machine, the job's materials) holds for the
    // document's later questions.
    IZMManager& MixDatabase();
    // The engine's automatic placement of every model, read back into the
    // document; its result (-2 also for a tray that cannot be saved).
    int AutoPlace(int& placed);
    // The tray saved for the engine and the engine given the station's
    // settings for it; `settingsLater`: only saved, the settings are the
    // engine run's first step (RunEngine), off the window's thread.
    bool PrepareEngine(bool settingsLater = false);
    // A check that tested nothing: its unreadable model selected and named
    // (message 160), else every model is outside the tray (61468).
    void ReportUntestedTray();
    bool Ask(int id, const char* text, IStudioUi::Buttons buttons = IStudioUi::kYesNo);
    void ClearPlacementMarks();
    bool ReopenFromDisk();
    // The tray is the one of `path` (its name and title), nothing written.
    void NameTray(const std::string& path);
    // The positions and marks of the engine's automatic placement, from its
    // reading of the tray, into the document's nodes (found by number);
    // false, the document untouched, when the two trees differ.
    bool TakeEnginePlacement();
    // The validation's marks from the engine's reading of the tray onto the
    // document's nodes (found by number), each marked model painted in the
    // colour of its worst finding, so that the views show them.
    void TakeValidationMarks();
    bool QueueJob(const TrayEstimate& figures, SubmitReport& report);
    void WriteEstimations(const TrayEstimate& e);

    IStudioUi& m_Ui;
    IJobServer* m_pServer;
    StationInfo m_Station;
    std::string m_sError;
    std::string m_sErrorFile;
    // The engine's copy of the tray (see UseEngineCopy): its folder, made
    // at the first save for the engine and removed with the document, and
    // a document that names the copy for the engine.
    bool m_bEngineCopy = false;
    bool m_bAskLoadedMaterials = false;
    std::string m_sEngineDir;
    std::unique_ptr<CDocument> m_pEngineDoc;
    bool m_bEmptyTray = true;
    int m_nJobNumber = 0;
    int m_nTraySplit = 0;
    bool m_bExtraTray = false;
    bool m_bNotDentalCase = true;
    bool m_bAutoZoom = false;
    bool m_bSkipNextFit = false;
    std::string m_sJobTitle;
    // The job type the tray's file names ("Job Properties"/"Job Type" as
    // opened or last saved; empty: none).
    std::string m_sFileJobType;
    std::string m_sProposedPath;
    int m_nEditJobID = 0;
    JobFigures m_LastFigures; // what the last build measured
    struct KeepAlive;
    std::unique_ptr<KeepAlive> m_pKeepAlive;
    struct TrayTemplates;
    std::unique_ptr<TrayTemplates> m_pTrays;
    std::vector<uint8_t> m_MachineVars;
    bool m_bMachineRestart = false;
    bool m_bGaveMachine = false;
    std::vector<uint8_t> m_AppMachine; // the current material's machine record
    std::string m_sComplexResin;
    // While the materials of a tray made for another printer are
    // reconciled with the station's: the tray's own slots count then.
    bool m_bConverting = false;
    // The tray's base materials the job's materials are counted against:
    // while converting every slot the tray names; otherwise the printer's
    // slots, a slot the tray leaves empty taking the loaded material of
    // that slot.
    std::vector<std::string> JobTrayResins() const;
    // The station's configuration changed and the client program has not
    // yet been told (cleared once told).
    bool m_bMaterialChanged = false;
    // The server's hollow flags of the tray's materials, by name.
    std::map<std::string, int> m_HollowAnswers;
    std::unique_ptr<IZMManager> m_pMixDb;
    bool m_bWeightExceeded = false;
    double m_fTrayGrams = 0;
    // The user chose to load models past the memory warning (they are then
    // locked against orientation), or declined it (models left unread).
    bool m_bLoadPastMemory = false;
    bool m_bLoadPastMemoryDeclined = false;
};
