#pragma once
// A tray document of the framework: a toolkit document (its scene) that
// takes commands (file, edit, insert, pack), keeps its modified flag from
// the scene's changes, asks before it loses changes, and carries the scan
// flags its views draw by.
//
// Opening never throws and never leaves a half-read document: a failed open
// reports and the document stays as it was.
//
// The scene document is a virtual base, so that a program's document that is
// also another kind of scene document (a tray core's) holds one scene.
// Thread rule: main thread.
#include "qwgenapp/CQCmdTarget.h"
#include "qwgenapp/QwGenAppExport.h"

#include "qxscene/QxDocument.h"

#include <memory>
#include <string>
#include <vector>

class CQRenderView;
class CQRenderWinApp;
class CQrMDIChildWnd;
class QWidget;
class QxNode;

class QWGENAPP_API CQRenderDoc : public virtual QxDocument, public CQCmdTarget {
public:
    // Scan mask values.
    static constexpr unsigned kScanThickeningBoxes = 1, kScanPlanePick = 2, kScanManipulation = 4,
                              kScanTrayBox = 8;

    explicit CQRenderDoc(CQRenderWinApp* app);
    ~CQRenderDoc() override;

    // 18 model, 21 ".vtf", 33 ".vrntf", 38 ".vrndf", else 0.
    static int GetFileType(const char* path);
    CQRenderWinApp* GetApp() const { return m_pApp; }

    // False with the reason in GetLastError; the document is unchanged then.
    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const char* path);
    virtual bool OnSaveDocument(const char* path);
    const std::string& GetLastError() const { return m_sError; }
    // Asks to save a modified document: true when it may close.
    virtual bool SaveModified();
    bool DoSave(bool saveAs);
    // The name the save dialog offers: the document's file, else its title.
    virtual std::string ProposedSaveName() const {
        return GetPathName().empty() ? GetTitle() : GetPathName();
    }
    bool IsModified() const override;
    // Cleared, the document counts as unchanged until the next change.
    void SetModifiedFlag(bool modified = true) override;

    // --- edits (each one undo step) ---
    void OnEditUndo();
    void OnEditRedo();
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnEditDelete();
    void OnEditGroup();
    // Inserts model files through the insert hook (the insert dialog).
    void OnEditInsertModel();
    // Packs the tray and its models beside the tray file.
    void OnFilePack();
    // The object property dialog on the scene's property-dialog node.
    void OnObjectProperties();

    // --- scan flags: what the views draw and pick of the helper drawings ---
    // On, the views draw every shown model's tray box.
    void SetScanBBoxFlag(bool on);
    bool GetScanBBoxFlag() const { return m_bScanBBox; }
    // A drawing whose draw mask shares no bit with the scan mask is neither
    // drawn nor picked. kScanPlanePick also starts or ends the scene's point
    // pick mode, and follows that mode when something else switches it.
    void SetScanMaskFlag(unsigned value, bool on);
    unsigned GetScanMask() const { return m_nScanMask; }

    // --- hooks ---
    // Inserts the given model files (a dialog when none is given); true when
    // something was inserted.
    virtual bool InsertModelFiles(const std::vector<std::string>& paths);
    // Whether a model file of `kilobytes` may be loaded, asked by the scene
    // before it reads one: 6 (yes) by default; 6 and 1 load it.
    virtual int CheckLoadMemory(long long kilobytes);
    // The view's manipulator changed: scan mask value 4 follows it.
    virtual void OnManipulationModeChanged(int mode);
    // The plane pick flag changed with the scene's point pick mode (by
    // SetScanMaskFlag, a plug-in or Escape in a view).
    virtual void OnPlanePickChanged(bool /*on*/) {}

    // Child frames showing this document.
    void AddFrame(CQrMDIChildWnd* frame);
    void RemoveFrame(CQrMDIChildWnd* frame);
    const std::vector<CQrMDIChildWnd*>& GetFrames() const { return m_Frames; }
    // "1View" .. "4Views", "cameras", "lights" in each child frame
    // (CQRenderChildFrame::LoadLayout); false for another name.
    bool LoadLayout(const char* name);
    // Every view of the document but `sender` gets OnUpdate (sender, hint,
    // object); hint 0 only redraws.
    void UpdateAllViews(CQRenderView* sender = nullptr, long hint = 0, void* object = nullptr);
    // A view of the document for a child frame; a program's document makes
    // its own kind of view.
    virtual CQRenderView* CreateView(int renderer, QWidget* parent);

protected:
    // For documents that read or write their scene on their own road: the
    // scene as it stands is the saved one.
    void MarkSaved() { m_bChangedSinceSave = false; }
    void SetLastError(const std::string& error) { m_sError = error; }

private:
    class Sink;
    void MapCommands();
    void FollowPickMode(bool planePick);

    CQRenderWinApp* m_pApp;
    std::unique_ptr<Sink> m_pSink;
    std::string m_sError;
    int m_nSavedPosition = 0;
    bool m_bChangedSinceSave = false;
    bool m_bScanBBox = false;
    unsigned m_nScanMask = kScanTrayBox;
    std::vector<CQrMDIChildWnd*> m_Frames;
    struct Copied {
        std::string file;
        QxMatrix matrix;
        std::string name;
    };
    std::vector<Copied> m_Clipboard;
    friend class Sink;
};
