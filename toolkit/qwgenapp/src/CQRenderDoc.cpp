/*
 * Ties one scene to its files, edit commands, frames and views. Commands are mapped by id in the
 * constructor, and the edits that delete, paste, group or insert nodes work inside a named batch.
 * A sink listening to the scene notes recorded changes, so the document counts as modified until
 * it is saved, renewed or reopened. Frames enter and leave the document's list themselves, and
 * layouts and view updates reach the views through it. The scan mask is kept here and copied to
 * the scene on each change, with its plane pick bit tied to the scene's pick mode.
 */
#include "qwgenapp/CQRenderDoc.h"

#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQObjectPropertyDialog.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"

#include "qw3dview/CQRenderView.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxUI.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <strings.h>

namespace {

// Pasted copies stand this far beside their originals (mm along x).
constexpr float kQxPasteOffsetMm = 10;

} // namespace

// Marks the document modified on every recorded change.
class CQRenderDoc::Sink : public QxEvents {
public:
    Sink(QxScene* scene, CQRenderDoc* doc) : QxEvents(scene, 1, 0), m_pDoc(doc) {}
    void OnNodeChangedMatrix(QxNode*) override { Changed(); }
    void OnNodeChangedParent(QxNode*) override { Changed(); }
    void OnNodeAdded(QxNode*) override { Changed(); }
    void OnNodeDelete(QxNode*) override { Changed(); }
    void OnNodeShown(QxNode*) override { Changed(); }
    void OnNodeHidden(QxNode*) override { Changed(); }
    void OnNodeUserDataChanged(QxNode*, const char*, const char*) override { Changed(); }
    void OnSceneUserDataChanged(const char*, const char*) override { Changed(); }
    // The plane pick flag follows the scene's point pick mode, however it
    // was started or ended (a plug-in's mode, Escape in a view).
    void OnPickModeStart(int mode) override { m_pDoc->FollowPickMode(mode == QxScene::kPickPoint); }
    void OnPickModeEnd(const QxPickInfo&) override { m_pDoc->FollowPickMode(false); }

private:
    void Changed() {
        // What the scene changes while it is silent does not mark the document as modified.
        if (!GetScene()->IsSilent())
            m_pDoc->m_bChangedSinceSave = true;
    }
    CQRenderDoc* m_pDoc;
};

CQRenderDoc::CQRenderDoc(CQRenderWinApp* app)
    : CQCmdTarget("document"), m_pApp(app), m_pSink(std::make_unique<Sink>(&GetScene(), this)) {
    MapCommands();
    // Gives the scene the starting mask, so the two agree before the first flag is switched.
    GetScene().SetScanMask(m_nScanMask);
    // 6 (yes) and 1 (no check needed) load the model; anything else leaves it.
    GetScene().SetLoadCheck([this](long long kilobytes) {
        const int answer = CheckLoadMemory(kilobytes);
        return answer == 6 || answer == 1;
    });
}

CQRenderDoc::~CQRenderDoc() = default;

int CQRenderDoc::GetFileType(const char* path) {
    return QxScene::GetFileType(path);
}

bool CQRenderDoc::IsModified() const {
    return m_bModified || m_bChangedSinceSave;
}

// Clearing has to reset the sink's mark too, because IsModified is true if either flag is set.
// Setting goes through the base flag alone.
void CQRenderDoc::SetModifiedFlag(bool modified) {
    QxDocument::SetModifiedFlag(modified);
    if (!modified)
        m_bChangedSinceSave = false;
}

bool CQRenderDoc::OnNewDocument() {
    QxDocument::OnNewDocument();
    // Reset after the base call, so changes the sink hears of during that call do not count. The
    // undo history is emptied so that undo cannot reach back into the former contents.
    m_bChangedSinceSave = false;
    GetScene().Undo().Clear();
    return true;
}

bool CQRenderDoc::OnOpenDocument(const char* path) {
    // The scene is replaced only when the file was read whole; whatever goes
    // wrong on the way leaves the document as it was.
    bool opened = false;
    try {
        opened = QxDocument::OnOpenDocument(path);
        m_sError = opened ? std::string() : GetScene().GetLastError();
    } catch (const std::exception& e) {
        m_sError = std::string(path) + ": " + e.what();
    } catch (...) {
        m_sError = std::string(path) + ": could not be read";
    }
    // After a failed open the modified mark and the undo history stay, since they still belong to
    // the scene on show.
    if (opened) {
        m_bChangedSinceSave = false;
        GetScene().Undo().Clear();
    }
    return opened;
}

// On failure the modified mark stays set and the scene's error text is kept, which DoSave then
// reports.
bool CQRenderDoc::OnSaveDocument(const char* path) {
    if (!QxDocument::OnSaveDocument(path)) {
        m_sError = GetScene().GetLastError();
        return false;
    }
    m_bChangedSinceSave = false;
    return true;
}

// Asks for a name on Save As, when there is no path yet, and when the path is a model file, so a
// plain save does not write over the model. An empty name counts as cancelled and returns false,
// which also stops a close that was waiting on the save.
bool CQRenderDoc::DoSave(bool saveAs) {
    std::string path = GetPathName();
    if (saveAs || path.empty() || GetFileType(path.c_str()) == QxScene::kFileModel) {
        path = m_pApp->Prompts().SaveFileName(ProposedSaveName());
        if (path.empty())
            return false;
    }
    if (!OnSaveDocument(path.c_str())) {
        m_pApp->Prompts().Report(m_sError);
        return false;
    }
    return true;
}

// True means the caller may go on: nothing had changed, the save worked, or the user chose not to
// save. A cancelled question or a failed save gives false.
bool CQRenderDoc::SaveModified() {
    if (!IsModified())
        return true;
    switch (m_pApp->Prompts().AskSaveChanges(GetTitle())) {
    case ICQPrompts::kYes:
        return DoSave(false);
    case ICQPrompts::kNo:
        return true;
    default:
        return false;
    }
}

void CQRenderDoc::MapCommands() {
    QxScene& scene = GetScene();
    // Update handlers read the scene's state when they are called, so a command's state needs no
    // refresh from the edits themselves.
    auto hasSelection = [&scene](CQCmdUI& ui) { ui.Enable(scene.GetSelectedCount() > 0); };
    MapCommand(qxcmd::kFileSave, [this](int) { DoSave(false); });
    MapCommand(qxcmd::kFileSaveAs, [this](int) { DoSave(true); });
    MapCommand(qxcmd::kFileClose, [this](int) {
        if (SaveModified())
            m_pApp->CloseDocument(this);
    });
    // The position counts the steps now applied, so undo needs one behind it and redo one ahead.
    // With five steps recorded and position 3, both are enabled; at 5 only undo is.
    MapCommand(
        qxcmd::kEditUndo, [this](int) { OnEditUndo(); },
        [&scene](CQCmdUI& ui) { ui.Enable(scene.Undo().GetPosition() > 0); });
    MapCommand(
        qxcmd::kEditRedo, [this](int) { OnEditRedo(); },
        [&scene](CQCmdUI& ui) { ui.Enable(scene.Undo().GetPosition() < scene.Undo().GetCount()); });
    MapCommand(
        qxcmd::kEditCopy, [this](int) { OnEditCopy(); }, hasSelection);
    MapCommand(
        qxcmd::kEditCut, [this](int) { OnEditCut(); }, hasSelection);
    MapCommand(
        qxcmd::kEditClear, [this](int) { OnEditDelete(); }, hasSelection);
    MapCommand(
        qxcmd::kGroup, [this](int) { OnEditGroup(); }, hasSelection);
    MapCommand(
        qxcmd::kEditPaste, [this](int) { OnEditPaste(); },
        [this](CQCmdUI& ui) { ui.Enable(!m_Clipboard.empty()); });
    MapCommand(qxcmd::kInsertModel, [this](int) { OnEditInsertModel(); });
    MapCommand(
        qxcmd::kFilePack, [this](int) { OnFilePack(); },
        [this](CQCmdUI& ui) { ui.Enable(!GetPathName().empty()); });
    MapCommand(
        qxcmd::kLayout1View,
        [this](int id) {
            const char* names[] = {"1View", "2Views", "3Views", "4Views"};
            // One handler covers four consecutive ids, and the distance from the first picks the
            // name: kLayout1View + 2 gives "3Views".
            LoadLayout(names[id - qxcmd::kLayout1View]);
        },
        {}, qxcmd::kLayout1View + 3);
    MapCommand(
        qxcmd::kProperties, [this](int) { OnObjectProperties(); },
        [&scene](CQCmdUI& ui) { ui.Enable(scene.GetObjectPropertyDialogNode() != nullptr); });
    MapCommand(qxcmd::kLayoutCameras, [this](int) { LoadLayout("cameras"); });
    MapCommand(qxcmd::kLayoutLights, [this](int) { LoadLayout("lights"); });
}

void CQRenderDoc::OnEditUndo() {
    GetScene().Undo().Undo();
}

void CQRenderDoc::OnEditRedo() {
    GetScene().Undo().Redo();
}

// The clipboard keeps a file name, matrix and name for each node and no node pointers, so a paste
// still works after the originals are deleted. It is emptied first, so copying only nodes without
// a file leaves nothing to paste.
void CQRenderDoc::OnEditCopy() {
    QxScene& scene = GetScene();
    m_Clipboard.clear();
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n)) {
        Copied c;
        c.file = n->GetPropertyFileName();
        if (c.file.empty())
            continue; // only nodes read from a file can be made again
        n->GetPropertyMatrix(c.matrix, 1);
        n->GetNodeName(c.name);
        m_Clipboard.push_back(c);
    }
}

// Copying comes first because it reads the selected nodes that the delete then removes. The "Cut"
// batch is opened round the one OnEditDelete opens for itself.
void CQRenderDoc::OnEditCut() {
    OnEditCopy();
    QxBatchCommands batch(&GetScene(), "Cut");
    OnEditDelete();
}

void CQRenderDoc::OnEditPaste() {
    QxScene& scene = GetScene();
    QxBatchCommands batch(&scene, "Paste");
    QxNode* root = scene.GetFirstTopNode();
    // The originals leave the selection before the new nodes are selected one by one.
    scene.UnselectAllNodes();
    for (Copied& c : m_Clipboard) {
        // The stored matrix itself is moved, as c is a reference. A first paste lands 10 mm from
        // the original, a second 20 mm, so repeated pastes do not cover each other.
        c.matrix.WorldTranslate(kQxPasteOffsetMm, 0, 0);
        QxNode* node = root->InsertFile(c.file.c_str(), &c.matrix, nullptr, QxNode::kAfterLast);
        // A file that cannot be inserted is reported, and the remaining entries are still pasted.
        if (!node) {
            m_pApp->Prompts().Report(scene.GetLastError());
            continue;
        }
        if (!c.name.empty())
            node->SetSysData("ObjName", scene.GetUniqueObjName(c.name.c_str()).c_str());
        scene.SelectNode(node, 1);
    }
}

void CQRenderDoc::OnEditDelete() {
    QxScene& scene = GetScene();
    // The nodes are gathered first, because the walk asks for the next node by way of the current
    // one and removing nodes would upset it.
    std::vector<QxNode*> doomed;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        doomed.push_back(n);
    QxBatchCommands batch(&scene, "Delete");
    for (QxNode* n : doomed)
        n->RemoveNode();
}

void CQRenderDoc::OnEditGroup() {
    QxScene& scene = GetScene();
    std::vector<QxNode*> members;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        members.push_back(n);
    // Tested before the batch is opened, so grouping an empty selection does nothing at all.
    if (members.empty())
        return;
    QxBatchCommands batch(&scene, "Group");
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    // Without a group node nothing has been moved yet, and the members stay under their old
    // parents.
    if (!group)
        return;
    for (QxNode* n : members)
        n->SetParentNode(group, QxNode::kAfterLast);
    scene.SelectNode(group, 0);
}

// An empty list makes the application ask for files, copies and units. If it is still empty after
// that, the result is false. Otherwise the result is true as soon as one node was inserted, even
// if other files failed.
bool CQRenderDoc::InsertModelFiles(const std::vector<std::string>& paths) {
    CQRenderWinApp::InsertRequest request;
    request.files = paths;
    if (request.files.empty())
        request = m_pApp->AskInsert(this);
    if (request.files.empty())
        return false;
    QxScene& scene = GetScene();
    QxBatchCommands batch(&scene, "Insert");
    bool any = false;
    for (const std::string& f : request.files) {
        // Copies side by side along x, each its width and the paste offset
        // beyond the one before, so none hides another.
        float step = 0;
        // The first copy sets the step: with a model 50 mm wide the step is 60, and three copies
        // stand at 0, 60 and 120. If no bounding box can be had the step stays 0. A copy count
        // below one is taken as one.
        for (int copy = 0; copy < std::max(request.copies, 1); ++copy) {
            QxMatrix place;
            place.WorldTranslate(step * float(copy), 0, 0);
            QxNode* node =
                scene.GetFirstTopNode()->InsertFile(f.c_str(), &place, nullptr, QxNode::kAfterLast);
            // A failure ends the copies of this file only, so the same error is not reported once
            // per copy, and the next file is still tried.
            if (!node) {
                m_pApp->Prompts().Report(scene.GetLastError());
                break;
            }
            any = true;
            // Done before the box is read, so the step is taken from the node with its units
            // already set. 1000 micrometres is a millimetre and needs no call.
            if (request.units != 1000)
                node->SetNodeUnits(request.units);
            QxBBox box;
            if (copy == 0 && node->GetPropertyBoundingBox(box, 0) == 0)
                step = box.maxX - box.minX + kQxPasteOffsetMm;
        }
    }
    return any;
}

void CQRenderDoc::OnEditInsertModel() {
    InsertModelFiles({});
}

void CQRenderDoc::OnObjectProperties() {
    if (!GetScene().GetObjectPropertyDialogNode())
        return;
    CQObjectPropertyDialog dialog(&GetScene(), m_pApp->GetMainFrame());
    dialog.exec();
}

// Answers 6 whatever the size, which the check set in the constructor takes as leave to load.
int CQRenderDoc::CheckLoadMemory(long long) {
    return 6;
}

void CQRenderDoc::OnFilePack() {
    std::string error;
    if (QxUI::PackModel(GetScene(), "", &error) != 0)
        m_pApp->Prompts().Report(error);
}

// The manipulation bit is set for every mode other than kManipulateOff.
void CQRenderDoc::OnManipulationModeChanged(int mode) {
    SetScanMaskFlag(kScanManipulation, mode != CQRenderView::kManipulateOff);
}

void CQRenderDoc::SetScanBBoxFlag(bool on) {
    m_bScanBBox = on;
    GetScene().SetScanBBox(on);
    UpdateAllViews();
}

void CQRenderDoc::SetScanMaskFlag(unsigned value, bool on) {
    // The plane pick flag switches the point pick mode (a click in a view
    // then picks a plane instead of selecting); the flag follows the mode.
    if (value & kScanPlanePick) {
        // The pick mode is started or ended only if it differs from what is wanted. Switching the
        // flag off leaves any pick mode other than point picking alone.
        QxScene& scene = GetScene();
        if (on && scene.GetPickMode() != QxScene::kPickPoint)
            scene.StartPickMode(QxScene::kPickPoint);
        else if (!on && scene.GetPickMode() == QxScene::kPickPoint)
            scene.StartPickMode(0);
        // The sink may already have made this call when the pick mode changed; a second one finds
        // the bit as wanted and returns.
        FollowPickMode(on);
        // The plane pick bit is finished with here, while other bits passed along with it go on to
        // the general case below.
        value &= ~kScanPlanePick;
        if (!value)
            return;
    }
    m_nScanMask = on ? m_nScanMask | value : m_nScanMask & ~value;
    // The views draw, and the scene's interactive pick meets, only the
    // drawings scanned.
    GetScene().SetScanMask(m_nScanMask);
    UpdateAllViews();
}

// Runs from the scene's pick events as well as from SetScanMaskFlag. It does not start or end a
// pick mode itself, so it cannot set off those events in a loop, and the early return spares views
// a needless update.
void CQRenderDoc::FollowPickMode(bool planePick) {
    if (bool(m_nScanMask & kScanPlanePick) == planePick)
        return;
    m_nScanMask = planePick ? m_nScanMask | kScanPlanePick : m_nScanMask & ~kScanPlanePick;
    GetScene().SetScanMask(m_nScanMask);
    OnPlanePickChanged(planePick);
    UpdateAllViews();
}

void CQRenderDoc::AddFrame(CQrMDIChildWnd* frame) {
    m_Frames.push_back(frame);
}

void CQRenderDoc::RemoveFrame(CQrMDIChildWnd* frame) {
    std::erase(m_Frames, frame);
}

bool CQRenderDoc::LoadLayout(const char* name) {
    bool known = false;
    // The frame's call stands before the "or", so every render frame gets the layout even after an
    // earlier one has accepted it.
    for (CQrMDIChildWnd* f : m_Frames)
        if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f))
            known = frame->LoadLayout(name) || known;
    return known;
}

// The sender is left out of the calls and only passed on to the other views. With a null sender
// all of them are updated.
void CQRenderDoc::UpdateAllViews(CQRenderView* sender, long hint, void* object) {
    // A view may close a frame or open one while it answers: the views are
    // taken first.
    std::vector<QPointer<CQRenderView>> views;
    for (CQrMDIChildWnd* f : m_Frames)
        if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f))
            for (CQRenderView* v : frame->GetViews())
                if (v != sender)
                    views.emplace_back(v);
    // A view deleted while an earlier one was answering has turned its QPointer null and is
    // skipped.
    for (const QPointer<CQRenderView>& v : views)
        if (v)
            v->OnUpdate(sender, hint, object);
}

CQRenderView* CQRenderDoc::CreateView(int renderer, QWidget* parent) {
    return new CQRenderView(&GetScene(), CQRenderView::Renderer(renderer), parent);
}
