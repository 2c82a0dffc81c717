/*
 * Keeps the tree of nodes of one tray and what refers to it: the map from numbers to nodes, the
 * selection, the undo list, the event sinks, a drag under way and the file name. Selection and
 * drag hold node numbers, not pointers, and look them up through FindNode, which gives null once a
 * node is gone. Construction, opening and closing all go through Reset, which swaps the tree and
 * rebuilds the map. Sinks hear of changes through Notify and can refuse through Ask; both are mute
 * between BeginSilent and EndSilent.
 */
#include "qxscene/QxScene.h"

#include "qxscene/QxSelectRule.h"

#include "MeshFiles.h"
#include "SceneEdit.h"
#include "TrayFiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Each new scene in the process takes the next number, which lets FindNode turn down an item id
// that belongs to another scene.
std::atomic<int> g_QxSceneNextDocument{1};

std::string QxSceneLowerExtension(const char* path) {
    const std::string p = path ? path : "";
    const std::size_t slash = p.find_last_of("/\\");
    const std::size_t dot = p.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/file" has no extension, while
    // "a.b/file.VTF" gives "vtf".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = p.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char may hold for bytes above 127;
    // hence the cast.
    for (char& c : ext)
        c = char(std::tolower((unsigned char)c));
    return ext;
}

} // namespace

// Starts with an empty root group, so m_pRoot can be used without a test from here on.
QxScene::QxScene() : m_nDocument(g_QxSceneNextDocument++), m_Undo(this) {
    Reset(QxSceneEdit::MakeNode(*this, QxNode::kTypeGroup, QxNode::kSubRoot));
}

QxScene::~QxScene() {
    // Owned sinks go first, while the tree they may look at still stands;
    // each one's destructor takes it out of both lists.
    while (!m_Owned.empty()) {
        QxEvents* sink = m_Owned.back();
        // Marked as no longer owned and taken off the list before the delete, so the destructor
        // meets a scene that has already let go of it.
        sink->m_bOwnedByScene = false;
        m_Owned.pop_back();
        delete sink;
    }
    // Sinks the scene does not own may outlive it, so they are cut loose instead of deleted and
    // keep no pointer to a dead scene.
    for (QxEvents* sink : m_Sinks) {
        sink->m_bRegistered = false;
        sink->m_pScene = nullptr;
    }
    m_Sinks.clear();
    m_Undo.Clear();
}

// Goes by the extension alone and does not open the file; 0 means an unknown kind. The package
// extensions are tested before the model ones, so a package is reported as such even when a model
// reader takes it too.
int QxScene::GetFileType(const char* path) {
    const std::string ext = QxSceneLowerExtension(path);
    if (ext == "vtf")
        return kFileTray;
    if (ext == "vrntf")
        return kFileTrayText;
    if (ext == "vrndf" || ext == "vdf")
        return kFileAssemblyPackage;
    if (qxscene::IsModelFileExtension(ext))
        return kFileModel;
    return 0;
}

// A drag under way: its nodes by number, their matrices at the start and
// the last place every sink took.
struct QxScene::DragState {
    // The three vectors run in step: entry i of each belongs to the same node.
    std::vector<int> nodes;
    std::vector<QxMatrix> start, place;
};

// Replaces the whole tree. All that refers to old nodes is dropped before the tree itself goes,
// and the selection empties without an event, so callers send their own.
void QxScene::Reset(std::unique_ptr<QxNode> root) {
    m_pDrag.reset();
    m_InsertsOpen.clear();
    m_Selection.clear();
    m_Undo.Clear();
    m_Nodes.clear();
    m_pRoot = std::move(root);
    // Numbers a read tray gave its nodes are kept; the root is always 1, and
    // nodes without a number (or with a number taken) get ones above all.
    int highest = 1;
    for (const QxNode* n = m_pRoot.get(); n; n = n->GetNextInTree(m_pRoot.get()))
        highest = std::max(highest, n->m_nNumber);
    // Say a tray gives its root number 5 and its children 1 and 7. The highest is 7, the root
    // becomes 1 and the next number is 8; the child numbered 1 now clashes with the root and gets
    // 8, while 7 is kept.
    m_pRoot->m_nNumber = 1;
    m_nNextNumber = highest + 1;
    Register(m_pRoot.get());
}

// Enters a node and its subtree into the map, parents first, so the first to claim a number keeps
// it.
void QxScene::Register(QxNode* node) {
    if (node->m_nNumber <= 0 || m_Nodes.count(node->m_nNumber))
        node->m_nNumber = m_nNextNumber++;
    // A kept number may lie above the counter; this lifts the counter past it so that it is not
    // handed out again.
    m_nNextNumber = std::max(m_nNextNumber, node->m_nNumber + 1);
    m_Nodes[node->m_nNumber] = node;
    for (auto& child : node->m_Children)
        Register(child.get());
}

// Takes a subtree out of the map only. The nodes keep their numbers, and the selection is not
// touched, which is why DropFromSelection has to come before this.
void QxScene::Unregister(QxNode* node) {
    m_Nodes.erase(node->m_nNumber);
    for (auto& child : node->m_Children)
        Unregister(child.get());
}

QxNode* QxScene::FindNode(int number) const {
    auto it = m_Nodes.find(number);
    return it == m_Nodes.end() ? nullptr : it->second;
}

// Reads an id of the form "document;number". In scene 3, "3;12" finds node 12, while "4;12", "3;"
// and "3;12x" give null.
QxNode* QxScene::FindNode(const QxItemID& id) const {
    const std::string& text = id.GetString();
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string::npos)
        return nullptr;
    char* end = nullptr;
    const long document = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + semicolon || document != m_nDocument)
        return nullptr;
    const char* number = text.c_str() + semicolon + 1;
    const long n = std::strtol(number, &end, 10);
    // A long can be wider than an int, so the range is tested before the cast below; a cut-off
    // value could name some other node.
    if (end == number || *end || n <= 0 || n > INT32_MAX)
        return nullptr;
    return FindNode(int(n));
}

// With "Box" free the answer is "Box"; once taken it is "Box_1", then "Box_2". An empty or null
// base starts at "_1". Each candidate is compared with the names of all nodes, so the cost grows
// with both the tree and the number of names taken.
std::string QxScene::GetUniqueObjName(const char* base) const {
    const std::string stem = base ? base : "";
    auto taken = [&](const std::string& name) {
        for (const auto& [number, node] : m_Nodes) {
            std::string own;
            if (node->m_Data.GetUserData("ObjName", own) == 0 && own == name)
                return true;
        }
        return false;
    };
    if (!stem.empty() && !taken(stem))
        return stem;
    for (int k = 1;; ++k) {
        std::string name = stem + "_" + std::to_string(k);
        if (!taken(name))
            return name;
    }
}

// --- files ---

bool QxScene::MayLoad(const std::string& path, std::string& error) const {
    // Without a check installed, or when the file cannot be examined, the load may go ahead; a
    // missing file is left for the reader to deal with.
    struct stat info {};
    if (!m_LoadCheck || ::stat(path.c_str(), &info) != 0)
        return true;
    // The check is given the size in KiB, rounded up: 1 byte counts as 1, 1025 bytes as 2.
    if (m_LoadCheck((static_cast<long long>(info.st_size) + 1023) / 1024))
        return true;
    error = "\"" + path + "\" was not loaded: not enough memory";
    return false;
}

// Reads the new tree completely before closing the old one, so a file that fails to read leaves
// the open tray in place with only m_sError changed.
QxError QxScene::OpenModelFile(const char* path) {
    m_sError.clear();
    if (!path || !*path) {
        m_sError = "no file named";
        return QxErrorFailed;
    }
    std::unique_ptr<QxNode> root;
    QiProfile attributes;
    unsigned format = 0;
    // An assembly package opens as a model of its own reader's, like any
    // model file: a new tray holding it.
    int type = GetFileType(path);
    if (type == kFileAssemblyPackage && qxscene::IsModelFileExtension(QxSceneLowerExtension(path)))
        type = kFileModel;
    if (type == kFileModel) {
        root = QxSceneEdit::MakeNode(*this, QxNode::kTypeGroup, QxNode::kSubRoot);
        std::unique_ptr<QxNode> model = qxscene::MakeModelNode(*this, path, nullptr, m_sError);
        if (!model)
            return QxErrorFailed;
        // Linked by hand because this root is not yet the scene's; Reset will number both nodes
        // but does not set parent pointers.
        model->m_pParent = root.get();
        root->m_Children.push_back(std::move(model));
        root->m_sFileName = "New.vtf";
    } else {
        root = QxTrayFiles::Read(*this, path, attributes, format, m_sError);
        if (!root)
            return QxErrorFailed;
    }
    // Has to come before the new values are stored, since it clears the attributes, path and
    // format. It also tells the sinks of the closing while the old tree still stands.
    CloseModelFile();
    BeginSilent();
    Reset(std::move(root));
    m_Attributes = std::move(attributes);
    m_nFormat = format;
    // A model leaves the path empty, so a save without a name is refused instead of writing a tray
    // over the model file.
    m_sPath = type == kFileModel ? std::string() : std::string(path);
    EndSilent();
    Notify([](QxEvents& e) { e.OnOpenDocument(); });
    return QxErrorNone;
}

QxError QxScene::OpenNewModelFile() {
    CloseModelFile();
    m_pRoot->m_sFileName = "New.vtf";
    Notify([](QxEvents& e) { e.OnOpenDocument(); });
    return QxErrorNone;
}

// Without a path it writes to the current file, and kLastRead writes in the remembered format.
QxError QxScene::SaveModelFile(const char* path, unsigned flags) {
    m_sError.clear();
    const std::string target = (path && *path) ? std::string(path) : m_sPath;
    if (target.empty()) {
        m_sError = "the tray has no file name yet";
        return QxErrorFailed;
    }
    const unsigned form = flags == kLastRead ? m_nFormat : flags;
    if (!QxTrayFiles::Write(*this, target, form, m_sError))
        return QxErrorFailed;
    // The new name and format are taken over only after the write succeeded, so a failed save
    // leaves the tray tied to its old file.
    m_sPath = target;
    // Of the flags, only the kBinary bits are remembered; the others count for this save alone.
    m_nFormat = form & kBinary;
    m_pRoot->m_sFileName = target;
    Notify([&](QxEvents& e) { e.OnSaveDocument(target.c_str()); });
    return QxErrorNone;
}

// Unlike SaveModelFile, this leaves the tray's name and format alone and sends no event.
QxError QxScene::WriteCopy(const char* path) {
    m_sError.clear();
    if (!path || !*path) {
        m_sError = "no file named";
        return QxErrorFailed;
    }
    return QxTrayFiles::Write(*this, path, m_nFormat, m_sError) ? QxErrorNone : QxErrorFailed;
}

// Changes the name only and writes nothing; the next save without a path goes there. An empty name
// makes such a save fail again.
void QxScene::SetModelFileName(const char* path) {
    m_sPath = path ? path : "";
    m_pRoot->m_sFileName = m_sPath.empty() ? std::string("New.vtf") : m_sPath;
}

// The sinks are told first, while the nodes they may want to look at still exist. An empty root
// takes the tree's place, so the scene stays usable.
QxError QxScene::CloseModelFile() {
    Notify([](QxEvents& e) { e.OnCloseDocument(); });
    Reset(QxSceneEdit::MakeNode(*this, QxNode::kTypeGroup, QxNode::kSubRoot));
    m_Attributes.Clear();
    m_sPath.clear();
    m_nFormat = 0;
    return QxErrorNone;
}

// --- scene user data ---

QxError QxScene::GetUserData(const char* section, const char* key, std::string& out) const {
    return QxError(m_Attributes.Get(section, key, out));
}

QxError QxScene::SetUserData(const char* section, const char* key, const char* value) {
    if (!section || !key || !*key)
        return QxErrorFailed;
    // A null value goes on as nullopt, the same request RemoveUserData makes, whereas an empty
    // string is stored as a value.
    QxSceneEdit::SetSceneData(*this, section, key,
                              value ? std::optional<std::string>(value) : std::nullopt);
    return QxErrorNone;
}

QxError QxScene::RemoveUserData(const char* section, const char* key) {
    std::string old;
    // Looked up first, so that removing a key that is not there fails instead of making an edit.
    if (!section || !key || m_Attributes.Get(section, key, old) != 0)
        return QxErrorFailed;
    QxSceneEdit::SetSceneData(*this, section, key, std::nullopt);
    return QxErrorNone;
}

QxError QxScene::GetUserDataSectionNames(std::vector<std::string>& out) const {
    out = m_Attributes.SectionNames();
    return QxErrorNone;
}

QxError QxScene::GetUserDataSection(const char* section, std::vector<std::string>& out,
                                    int keysOnly) const {
    out = m_Attributes.Section(section, keysOnly);
    return QxErrorNone;
}

// --- selection ---

QxNode* QxScene::SelectTarget(QxNode* node) const {
    // A current rule replaces the scene's own choice altogether, including the select mode.
    if (QxSelectRule* rule = QxSelectRule::GetCurrent())
        return node ? rule->GetSelectNode(node) : nullptr;
    return OwnSelectTarget(node);
}

// Finds what a click on a node selects. A geometry child stands for its parent; outside element
// mode the outermost group around it is taken. For root, group A, group B, part, the answer is A,
// and a part in no group is its own target.
QxNode* QxScene::OwnSelectTarget(QxNode* node) const {
    if (!node)
        return nullptr;
    if (node->IsGeometryChild())
        node = node->m_pParent;
    if (m_nSelectMode == kSelectElements)
        return node;
    QxNode* target = node;
    // The test on p->m_pParent ends the walk below the root, so the root itself is not chosen even
    // if it were a group.
    for (QxNode* p = node->m_pParent; p && p->m_pParent; p = p->m_pParent)
        if (p->m_nSubType == QxNode::kSubGroup)
            target = p;
    return target;
}

QxError QxScene::SelectNode(QxNode* node, int add) {
    QxNode* selected = node;
    // The rule is applied here just to decide whether to fail. The node as given goes on to
    // SelectNodes, which applies the rule itself; passing the result would apply it twice.
    if (QxSelectRule* rule = QxSelectRule::GetCurrent(); rule && node && node->m_pScene == this)
        selected = rule->GetSelectNode(node);
    if (!selected || selected->m_pScene != this || !FindNode(selected->m_nNumber) ||
        selected == m_pRoot.get())
        return QxErrorFailed;
    return SelectNodes({node}, add);
}

QxError QxScene::SelectNodes(const std::vector<QxNode*>& nodes, int add) {
    QxSelectRule* rule = QxSelectRule::GetCurrent();
    // Without add the selection starts empty, so a list with no usable node clears it. Unusable
    // nodes are skipped rather than making the call fail.
    std::vector<int> selection = add ? m_Selection : std::vector<int>();
    for (QxNode* node : nodes) {
        if (rule && node && node->m_pScene == this)
            node = rule->GetSelectNode(node);
        if (!node || node->m_pScene != this || !FindNode(node->m_nNumber) || node == m_pRoot.get())
            continue;
        // Picking a selected node again moves it to the end, where GetActiveNode looks: adding 4
        // to 4, 7 gives 7, 4. That counts as a change and is announced.
        selection.erase(std::remove(selection.begin(), selection.end(), node->m_nNumber),
                        selection.end());
        selection.push_back(node->m_nNumber);
    }
    if (selection == m_Selection)
        return QxErrorNone;
    m_Selection = std::move(selection);
    Notify([](QxEvents& e) { e.OnSelectChanged(); });
    return QxErrorNone;
}

QxError QxScene::UnselectNode(QxNode* node) {
    if (!node)
        return QxErrorFailed;
    auto it = std::find(m_Selection.begin(), m_Selection.end(), node->m_nNumber);
    if (it == m_Selection.end())
        return QxErrorNone;
    m_Selection.erase(it);
    Notify([](QxEvents& e) { e.OnSelectChanged(); });
    return QxErrorNone;
}

QxError QxScene::UnselectAllNodes() {
    if (m_Selection.empty())
        return QxErrorNone;
    m_Selection.clear();
    Notify([](QxEvents& e) { e.OnSelectChanged(); });
    return QxErrorNone;
}

// Takes direct children of the root only, in tree order, so the last of them becomes the active
// node. No select rule is asked.
QxError QxScene::SelectAllNodes() {
    std::vector<int> selection;
    // Helper drawings (drawn only for some scan bits) are never selected.
    for (auto& child : m_pRoot->m_Children)
        if (!(child->GetLockMode() & QxNode::kLockHelper) &&
            (child->GetDrawMask() == ~0u || child->GetDrawMask() == 0))
            selection.push_back(child->m_nNumber);
    if (selection == m_Selection)
        return QxErrorNone;
    m_Selection = std::move(selection);
    Notify([](QxEvents& e) { e.OnSelectChanged(); });
    return QxErrorNone;
}

bool QxScene::IsSelectedNode(const QxNode* node) const {
    return node &&
           std::find(m_Selection.begin(), m_Selection.end(), node->m_nNumber) != m_Selection.end();
}

QxNode* QxScene::GetFirstSelectedNode() const {
    return m_Selection.empty() ? nullptr : FindNode(m_Selection.front());
}

// Walks in the order of selection. A node no longer selected ends the walk with null, so a loop
// that unselects nodes must fetch the next one first.
QxNode* QxScene::GetNextSelectedNode(const QxNode* node) const {
    if (!node)
        return nullptr;
    auto it = std::find(m_Selection.begin(), m_Selection.end(), node->m_nNumber);
    if (it == m_Selection.end() || ++it == m_Selection.end())
        return nullptr;
    return FindNode(*it);
}

QxNode* QxScene::GetActiveNode() const {
    return m_Selection.empty() ? nullptr : FindNode(m_Selection.back());
}

// Drops the given node and all selected nodes below it, found by climbing the parents. It needs
// the subtree still linked and registered: a number FindNode cannot resolve stays in the
// selection.
void QxScene::DropFromSelection(const QxNode* top) {
    const std::size_t before = m_Selection.size();
    std::erase_if(m_Selection, [&](int number) {
        for (const QxNode* n = FindNode(number); n; n = n->m_pParent)
            if (n == top)
                return true;
        return false;
    });
    if (m_Selection.size() != before)
        Notify([](QxEvents& e) { e.OnSelectChanged(); });
}

// --- silence and sinks ---

void QxScene::BeginSilent() {
    // Silence nests, and only the outermost pair is announced. The count goes up after the sinks
    // are told, so events they cause in reply still get through.
    if (m_nSilent == 0)
        for (QxEvents* sink : std::vector<QxEvents*>(m_Sinks))
            sink->OnSilentStart();
    ++m_nSilent;
}

void QxScene::EndSilent() {
    // An unmatched call is ignored; a count of -1 would be non-zero and keep Notify mute.
    if (m_nSilent == 0)
        return;
    if (--m_nSilent == 0)
        for (QxEvents* sink : std::vector<QxEvents*>(m_Sinks))
            sink->OnSilentEnd();
}

void QxScene::AddSink(QxEvents* sink) {
    if (std::find(m_Sinks.begin(), m_Sinks.end(), sink) == m_Sinks.end())
        m_Sinks.push_back(sink);
    Resort();
}

void QxScene::RemoveSink(QxEvents* sink) {
    std::erase(m_Sinks, sink);
}

// Higher priority is called first, and the stable sort keeps sinks of equal priority in the order
// they were added.
void QxScene::Resort() {
    std::stable_sort(m_Sinks.begin(), m_Sinks.end(), [](const QxEvents* a, const QxEvents* b) {
        return a->m_nPriority > b->m_nPriority;
    });
}

// Ownership is kept apart from registration: this list decides what the destructor deletes,
// m_Sinks who gets called.
void QxScene::Adopt(QxEvents* sink) {
    m_Owned.push_back(sink);
}

void QxScene::Disown(QxEvents* sink) {
    std::erase(m_Owned, sink);
}

void QxScene::Notify(const std::function<void(QxEvents&)>& call) {
    // Events during silence are lost, not held back for later.
    if (m_nSilent)
        return;
    // A sink may register or remove sinks while it is called: walk a copy and
    // skip the ones gone meanwhile.
    const std::vector<QxEvents*> sinks = m_Sinks;
    for (QxEvents* sink : sinks)
        if (std::find(m_Sinks.begin(), m_Sinks.end(), sink) != m_Sinks.end())
            call(*sink);
}

// Puts a question to the sinks in priority order. The first zero answer is a refusal, and the
// sinks after it are not asked; during silence the answer is yes.
bool QxScene::Ask(const std::function<int(QxEvents&)>& call) {
    if (m_nSilent)
        return true;
    const std::vector<QxEvents*> sinks = m_Sinks;
    for (QxEvents* sink : sinks)
        if (std::find(m_Sinks.begin(), m_Sinks.end(), sink) != m_Sinks.end() && !call(*sink))
            return false;
    return true;
}

bool QxScene::BeginDrag(const std::vector<QxNode*>& nodes) {
    if (m_pDrag)
        return false;
    // Collects nodes that are still in the tree and not the root, each once. Comparing FindNode's
    // result with the pointer turns away a node that has been taken out but still points to this
    // scene.
    auto drag = std::make_unique<DragState>();
    for (QxNode* node : nodes)
        if (node && node->m_pScene == this && FindNode(node->m_nNumber) == node &&
            node->m_pParent && !node->IsGeometryChild() &&
            std::find(drag->nodes.begin(), drag->nodes.end(), node->m_nNumber) ==
                drag->nodes.end()) {
            drag->nodes.push_back(node->m_nNumber);
            drag->start.push_back(node->m_Matrix);
        }
    if (drag->nodes.empty())
        return false;
    // Until the first accepted move the place is the start, so dropping at once leaves the nodes
    // where they were.
    drag->place = drag->start;
    if (!Ask([](QxEvents& e) { return e.OnNodesDragStart(); }))
        return false;
    for (std::size_t i = 0; i < drag->nodes.size(); ++i) {
        QxNode* node = FindNode(drag->nodes[i]);
        if (!node || !Ask([&](QxEvents& e) { return e.OnNodeDragStart(node); })) {
            // The sinks that heard the start hear the end of what started.
            for (std::size_t j = 0; j < i; ++j)
                if (QxNode* started = FindNode(drag->nodes[j]))
                    Notify([&](QxEvents& e) { e.OnNodeDragEnd(started); });
            Notify([](QxEvents& e) { e.OnNodesDragEnd(); });
            return false;
        }
    }
    // Stored only when all sinks agreed, so a sink calling Drag from a start event gets false.
    m_pDrag = std::move(drag);
    return true;
}

// The delta counts from the start of the drag, not from the last move: 5 along x and then 8 ends
// at 8, not 13, and rounding does not pile up. The nodes themselves stay put until EndDrag.
bool QxScene::Drag(const QxMatrix& delta) {
    if (!m_pDrag)
        return false;
    DragState& drag = *m_pDrag;
    std::vector<QxMatrix> candidates(drag.nodes.size());
    for (std::size_t i = 0; i < drag.nodes.size(); ++i) {
        QxNode* node = FindNode(drag.nodes[i]);
        if (!node || !node->m_pParent) {
            // A node that went away keeps its last place, so the entries stay in step with the
            // node list.
            candidates[i] = drag.place[i];
            continue;
        }
        // Moved in the tray frame: through the parent's frame and back.
        const QxMatrix parent = node->m_pParent->GetTrayMatrix();
        QxMatrix m = drag.start[i];
        m *= parent;
        m *= delta;
        // Dividing by the parent takes the matrix back into the parent's frame: start x parent x
        // delta / parent. Under an identity parent that is just start x delta.
        candidates[i] = m / parent;
        if (!Ask([&](QxEvents& e) { return e.OnNodeDrag(node, candidates[i]); }))
            return false;
    }
    // Taken over as a whole: if a sink refuses one node, all stay at the last accepted place.
    drag.place = std::move(candidates);
    return true;
}

void QxScene::EndDrag(bool drop) {
    if (!m_pDrag)
        return;
    // Moved out first, so a sink that calls EndDrag from an event finds no drag to end.
    const std::unique_ptr<DragState> drag = std::move(m_pDrag);
    for (int number : drag->nodes)
        if (QxNode* node = FindNode(number))
            Notify([&](QxEvents& e) { e.OnNodeDragEnd(node); });
    Notify([](QxEvents& e) { e.OnNodesDragEnd(); });
    if (!drop)
        return;
    // Without a drop there is nothing to put back, as the matrices were not touched. The batch
    // lives to the end of the function and so spans all the moves.
    QxBatchCommands batch(this, "Move");
    for (std::size_t i = 0; i < drag->nodes.size(); ++i)
        if (QxNode* node = FindNode(drag->nodes[i]))
            node->SetPropertyMatrix(drag->place[i]);
}
