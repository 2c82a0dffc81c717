#pragma once
// The tray as the program's windows hold it: one scene that is at once the
// framework's document (views, scene tree, undo, file commands) and the tray
// core's document (materials, placement, estimates, build). Opening, saving
// and inserting go through the core; the tray commands of the ribbon are
// mapped here with their enabling rules.
// Thread rule: main thread.
#include "VxStudio/StudioDoc.h"

#include "qwgenapp/CQRenderDoc.h"

#include "VxTreeEvents.h"

#include <memory>
#include <string>
#include <vector>

class CVarnoStudioApp;
class CTrayPaneEvents;
class CVxEvents;

class CStudioTrayDoc : public CQRenderDoc, public CVarnoStudioDoc {
public:
    explicit CStudioTrayDoc(CVarnoStudioApp* app);
    ~CStudioTrayDoc() override;

    // A new tray of the station's materials, without a file until the user
    // saves it (the data folder's "Trays" is offered then).
    bool OnNewDocument() override;
    // A tray without a file offers the file its first save would take.
    std::string ProposedSaveName() const override;
    // A tray, a packed tray or a model (a new tray holding it); a failure
    // leaves the document as it was, with the reason.
    bool OnOpenDocument(const char* path) override;
    // A tray file's name saves the tray; a model file's name (".stl", a
    // reader plug-in's, ".slc", ".vrndf") writes the model, the tray keeping
    // its own file; any other name is refused with message 109.
    bool OnSaveDocument(const char* path) override;
    // The question before the tray closes or is replaced: none for a tray
    // the engine finds empty or on a station of dental cases; message 114
    // while a queued job is edited (its changes go back with the job only
    // through Build); else the save question.
    bool SaveModified() override;
    int CheckLoadMemory(long long kilobytes) override {
        return CVarnoStudioDoc::CheckLoadMemory(kilobytes);
    }
    // The insert dialog's road: every file (copies times) with the tray's
    // checks; true when something was inserted.
    bool InsertModelFiles(const std::vector<std::string>& paths) override;
    // The same without a dialog: the number of models inserted.
    int InsertFiles(const std::vector<std::string>& paths, int copies);
    // The same with the insert dialog's choices, one progress step a file.
    int InsertFiles(const std::vector<std::string>& paths, InsertOptions options);
    // A foreign model of `kind` ("AMF", "VRML", "DXD") after its file dialog.
    int ImportFile(const std::string& kind, const std::string& path);

    // Set once models were inserted, until the view's Zoom Work Area ends
    // the insertion.
    bool IsInsertionDone() const { return m_bInsertionDone; }
    void SetInsertionDone(bool done) { m_bInsertionDone = done; }
    // The tray's views answer its hints.
    CQRenderView* CreateView(int renderer, QWidget* parent) override;
    void UpdateViews(long hint) override;
    void SendViewCommand(int command) override;
    void RedrawTray() override;
    void OnTraySaving(bool before) override;
    // Group to Assembly's last step: the group's origin at the middle of its
    // floor (the pivot where pasted models stand), its parts unmoved.
    void MoveOriginToPivot(QxNode* group);

    bool IsTrayFile() const;
    // The views of the tray's window.
    int ViewCount() const;
    bool IsPlacementRunning() const { return m_bPlacementRunning; }
    // The text of status pane 903: the model count, the tray's weight while
    // it is too heavy, nothing while the engine prepares a tray.
    std::string ModelsPaneText();

    // Text of the Build element: "Return to JQ" while a queued job is edited.
    const char* BuildText() const;

    // The closing of an estimate round the Estimate command started (idle
    // work): the models laid on the tray, the tray estimated on the engine's
    // thread (in every job type it could print in, see
    // RequestModeEstimates), its weight checked and the figures shown, or
    // the reason.
    void FinishEstimateRound();
    // Whether an estimate round estimates every job type: in multi-material
    // mode, or for a tray of a material mix.
    bool RequestModeEstimates() const;

    // Whether the engine's part of a long operation (validation, estimate,
    // automatic placement) runs now, on its own thread: the window answers
    // meanwhile, but takes no input, and commands wait until it ends.
    static bool EngineJobRunning();
    // The user stopped the engine's work for the window (the cancel pane,
    // closing the window): the engine step under way ends at its next
    // model, the steps after it of the same command do not start, and the
    // command leaves the tray as it found it. Cleared when the next long
    // command starts.
    static void RequestEngineStop();
    static bool EngineStopRequested();
    bool IsEngineWorkStopped() const override { return EngineStopRequested(); }

    // The selection's coating as the Coat with button shows it.
    struct CoatingCheck {
        int coat = -2;        // the models' common "Do Coating"; -1 differing or uncoatable
        int style = -2;       // their common build style; -1 differing
        std::string material; // their common material, or "Different Models"
    };
    // Merges the selected models into `check`; with `putRight` a model that
    // cannot be coated loses its coating.
    void CheckCoating(CoatingCheck& check, bool putRight);
    // Coat with: the selection's coating turned over in the coating dialog,
    // the active model's material records loaded again.
    void OnCoatWith();
    // A model's coating keys as they stand ("Do Coating", "Coating
    // Material"; missing keys kept missing).
    struct CoatValues {
        int number = 0;
        bool hasCoat = false, hasMaterial = false;
        std::string coat, material;
    };
    std::vector<CoatValues> ReadCoatValues(const std::vector<int>& numbers) const;
    void WriteCoatValues(const std::vector<CoatValues>& values);
    // The Coat with button's text; false when it keeps its own.
    bool CoatText(std::string& text);
    // After a change of the selection's finish or material (multi-material
    // mode): the object-material palette shows the selection's material
    // (see CStudioRibbon::SyncPalette); without an active model nothing
    // stays selected.
    void SyncFinishCombo();
    // The plane pick mode of the plane alignment, and the views' picking of
    // the plane marker with it.
    void SetPlaneAlignmentMode(bool on);

private:
    // The active model (else the first selected, else all the tray's
    // models) written to `path`.
    bool WriteModelFile(const char* path);
    void MapTrayCommands();
    void MapPropertyCommands();
    void MapModelCommands();
    void MapToolCommands();
    void MapSceneCommands();
    // Save Bitmap and Paste Special.
    void MapMenuCommands();
    // Flip, Mirror and Tray Properties.
    void MapObjectCommands();
    void OnTrayProperties();
    void OnSaveBitmap();
    // The tray window's active view; null without one.
    CQRenderView* ActiveView();
    void OnBuildProperties();
    void OnBuildTray();
    // After a build that took the whole tray: the tray's window closes and
    // the job manager shows.
    void CloseAfterBuild();
    void OnPlacementValidation();
    void OnAutomaticPlacement();
    void OnEstimate();
    void OnAssemblyMap();
    // The assembly map's estimate on a printer that mixes its materials:
    // every job type's figures into the tray (none asked), a type 5 taken
    // as 3 and the engine left without a prepared job. False, the job type
    // back to the ribbon's single or multi-material choice, when the tray
    // cannot be estimated.
    bool EstimateMixingModes();
    void OnLockOrientation();
    void OnFindFile();
    void OnExportPackedJob();
    void OnImport(int id);
    void AfterInsert(const std::vector<QxNode*>& nodes);
    // Inserted models selected in one change, at most.
    static constexpr std::size_t kSelectedAtOnce = 20;

protected:
    // The engine's part on a thread of its own while the window goes on
    // drawing, answering the bus and showing progress.
    void RunEngineWork(const std::function<void()>& work) override;
    // The application's edit state ends with this tray's edit.
    void OnEditEnded(int jobId) override;
    bool IsMultiMaterialRun() const override;
    // Build's save of a tray without a file: the framework's Save asks for
    // its name.
    bool SaveUnnamedTray() override;

private:
    bool CanPlace() const;
    bool CanEstimate() const;
    // The commands of orientation, colour modes, mailing and moving.
    void MapViewCommands();
    // The scene tree shows this tray's nodes anew (their templates).
    void RefreshTree();
    // A tray made or opened starts coloured by material, the colour
    // gallery showing that choice, whatever the tray before it was coloured by.
    void ColourByMaterial();
    // The tree's item templates, assembly marks and empty groups.
    std::unique_ptr<CVxTreeEvents> m_pTreeEvents;
    QxNode* SelectionNode() const;

    CVarnoStudioApp* m_pStudio;
    bool m_bPlacementRunning = false;
    // The estimate figures and job type the tray held when the Estimate
    // command began, and whether it was changed then: a stopped estimate
    // puts them back.
    struct KeptValue {
        std::string section, key;
        bool present = false;
        std::string value;
    };
    std::vector<KeptValue> m_EstimateKept;
    bool m_bModifiedBeforeEstimate = false;
    // Ends a long command the user stopped: the bar hidden, "Canceled".
    void EndStoppedCommand();
    bool m_bInsertionDone = false;
    // The tray pane's listener on this tray's scene.
    std::unique_ptr<CTrayPaneEvents> m_pPaneEvents;
    // The tray's placement mark and SLC turn guard.
    std::unique_ptr<CVxEvents> m_pVxEvents;
};
