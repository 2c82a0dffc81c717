/*
 * Applies changes to the scene tree and makes them undoable: a primitive of QxSceneEdit alters the
 * tree or its data, gives QxUndo a command with what is needed to go both ways, and tells the
 * sinks. The commands call the same primitives to undo and redo, so those primitives must not
 * record during a replay. Commands look nodes up by number and do nothing when a node is gone,
 * which is why a removed subtree is kept whole, numbers included, and linked back rather than
 * rebuilt.
 */
#include "SceneEdit.h"

#include <algorithm>

QxCommand::~QxCommand() = default;

namespace {

// Holds both matrices in full, so going back is a plain assignment with no inverse to compute and
// no rounding to build up.
class QxMatrixCommand : public QxCommand {
public:
    QxMatrixCommand(int node, const QxMatrix& before, const QxMatrix& after)
        : m_nNode(node), m_Before(before), m_After(after) {}
    void Undo(QxScene& scene) override { Apply(scene, m_Before); }
    void Redo(QxScene& scene) override { Apply(scene, m_After); }

private:
    void Apply(QxScene& scene, const QxMatrix& m) {
        if (QxNode* node = scene.FindNode(m_nNode))
            QxSceneEdit::SetMatrix(scene, *node, m);
    }
    int m_nNode;
    QxMatrix m_Before, m_After;
};

// Both indexes count the children without the moved node. With children A, B, C, moving A to the
// end gives old index 0 and new index 2; undo takes A out of place 2 and puts it back at 0.
class QxMoveCommand : public QxCommand {
public:
    QxMoveCommand(int node, int oldParent, int oldIndex, int newParent, int newIndex)
        : m_nNode(node), m_nOldParent(oldParent), m_nOldIndex(oldIndex), m_nNewParent(newParent),
          m_nNewIndex(newIndex) {}
    void Undo(QxScene& scene) override { Apply(scene, m_nOldParent, m_nOldIndex); }
    void Redo(QxScene& scene) override { Apply(scene, m_nNewParent, m_nNewIndex); }

private:
    void Apply(QxScene& scene, int parentNumber, int index) {
        QxNode* node = scene.FindNode(m_nNode);
        QxNode* parent = scene.FindNode(parentNumber);
        if (node && parent)
            QxSceneEdit::Move(scene, *node, *parent, index);
    }
    int m_nNode, m_nOldParent, m_nOldIndex, m_nNewParent, m_nNewIndex;
};

// An added subtree (m_pKept empty while it is in the tree) or a removed one
// (m_pKept holding it while it is out): the same record read both ways.
class QxLinkCommand : public QxCommand {
public:
    QxLinkCommand(bool added, int parent, int index, int node, std::unique_ptr<QxNode> kept)
        : m_bAdded(added), m_nParent(parent), m_nIndex(index), m_nNode(node),
          m_pKept(std::move(kept)) {}
    void Undo(QxScene& scene) override { m_bAdded ? Unlink(scene) : Link(scene); }
    void Redo(QxScene& scene) override { m_bAdded ? Link(scene) : Unlink(scene); }

private:
    // The subtree leaves m_pKept for the tree here, so ownership is always on one side. If the
    // parent is not found the subtree stays in the record.
    void Link(QxScene& scene) {
        QxNode* parent = scene.FindNode(m_nParent);
        if (parent && m_pKept)
            QxSceneEdit::Attach(scene, *parent, m_nIndex, std::move(m_pKept));
    }
    // Relies on Detach handing the subtree back, which it does only while IsPaused is true;
    // otherwise the subtree would go into a new record and m_pKept would be empty.
    void Unlink(QxScene& scene) {
        if (QxNode* node = scene.FindNode(m_nNode))
            m_pKept = QxSceneEdit::Detach(scene, *node);
    }
    bool m_bAdded;
    int m_nParent, m_nIndex, m_nNode;
    std::unique_ptr<QxNode> m_pKept;
};

// Shares the const meshes instead of copying them, so a mesh replaced in the tree lives on as long
// as a record can bring it back. The second number is the node named to the sinks.
class QxMeshCommand : public QxCommand {
public:
    QxMeshCommand(int node, int told, std::shared_ptr<const QxPolygonList> before,
                  std::shared_ptr<const QxPolygonList> after)
        : m_nNode(node), m_nTold(told), m_pBefore(std::move(before)), m_pAfter(std::move(after)) {}
    void Undo(QxScene& scene) override { Apply(scene, m_pBefore); }
    void Redo(QxScene& scene) override { Apply(scene, m_pAfter); }

private:
    void Apply(QxScene& scene, const std::shared_ptr<const QxPolygonList>& mesh) {
        QxNode* node = scene.FindNode(m_nNode);
        QxNode* told = scene.FindNode(m_nTold);
        if (node && told)
            QxSceneEdit::SetMesh(scene, *node, mesh, *told);
    }
    int m_nNode, m_nTold;
    std::shared_ptr<const QxPolygonList> m_pBefore, m_pAfter;
};

// Stores only the new state and undoes to its opposite, which presumes that the change really
// flipped the flag.
class QxVisibleCommand : public QxCommand {
public:
    QxVisibleCommand(int node, bool after) : m_nNode(node), m_bAfter(after) {}
    void Undo(QxScene& scene) override { Apply(scene, !m_bAfter); }
    void Redo(QxScene& scene) override { Apply(scene, m_bAfter); }

private:
    void Apply(QxScene& scene, bool visible) {
        if (QxNode* node = scene.FindNode(m_nNode))
            QxSceneEdit::SetVisible(scene, *node, visible);
    }
    int m_nNode;
    bool m_bAfter;
};

// A node's data entry (node > 0) or a scene attribute (node 0).
class QxDataCommand : public QxCommand {
public:
    // An empty optional means the entry did not exist, so applying it removes the entry instead of
    // storing an empty text. For a node the name is the full stored one and the section goes
    // unused; for the scene, section and name are separate.
    QxDataCommand(int node, std::string section, std::string name,
                  std::optional<std::string> before, std::optional<std::string> after)
        : m_nNode(node), m_sSection(std::move(section)), m_sName(std::move(name)),
          m_Before(std::move(before)), m_After(std::move(after)) {}
    void Undo(QxScene& scene) override { Apply(scene, m_Before); }
    void Redo(QxScene& scene) override { Apply(scene, m_After); }

private:
    void Apply(QxScene& scene, const std::optional<std::string>& value) {
        if (m_nNode == 0)
            QxSceneEdit::SetSceneData(scene, m_sSection, m_sName, value);
        else if (QxNode* node = scene.FindNode(m_nNode))
            QxSceneEdit::SetData(scene, *node, m_sName, value);
    }
    int m_nNode;
    std::string m_sSection, m_sName;
    std::optional<std::string> m_Before, m_After;
};

// Whether a subtree node is announced to the sinks: a model's mesh child is
// part of its model.
bool QxSceneEditAnnounced(const QxNode& node) {
    return !node.IsGeometryChild();
}

template <typename F> void QxSceneEditWalk(QxNode& top, F&& visit) {
    // The next node is asked of n after the visit, so a visit must leave n alive and linked.
    for (QxNode* n = &top; n; n = n->GetNextInTree(&top))
        if (QxSceneEditAnnounced(*n))
            visit(n);
}

} // namespace

std::unique_ptr<QxNode> QxSceneEdit::MakeNode(QxScene& scene, int type, int subType) {
    return std::unique_ptr<QxNode>(new QxNode(&scene, type, subType));
}

std::unique_ptr<QxNode> QxSceneEdit::MakeModel(QxScene& scene, const std::string& path,
                                               std::shared_ptr<const QxPolygonList> mesh,
                                               const QxNodeData* data, bool inserted) {
    std::unique_ptr<QxNode> model = MakeNode(scene, QxNode::kTypeGroup, QxNode::kSubModel);
    model->m_sFileName = path;
    if (data)
        model->m_Data = *data;
    std::string original;
    // A nonzero answer means there is no such entry, so a name that came with the data is kept.
    if (inserted && model->m_Data.GetUserData("OrgFname", original) != 0)
        model->m_Data.SetUserData("OrgFname", path.c_str());
    if (mesh) {
        std::unique_ptr<QxNode> geometry = MakeNode(scene, QxNode::kTypePolygonList, 0);
        geometry->m_pMesh = std::move(mesh);
        // Linked by hand, without record or event: the model is still detached and its child will
        // enter the scene with it.
        geometry->m_pParent = model.get();
        model->m_Children.push_back(std::move(geometry));
    }
    return model;
}

int QxSceneEdit::IndexAfter(const QxNode& parent, const QxNode* after, const QxNode* moving) {
    // Positions count the children without the moving node, which leaves its
    // place first.
    int index = 0;
    // With children A, B, C, moving A behind C skips A, finds C at 1 and answers 2, the end of the
    // list once A has left it.
    int position = -1;
    for (const auto& child : parent.m_Children) {
        if (child.get() == moving)
            continue;
        if (child.get() == after)
            position = index;
        ++index;
    }
    // No sibling given means the front of the list.
    if (!after)
        return 0;
    // A sibling that is not among the children goes to the end as well, and so does asking for a
    // place behind the moving node itself, since the loop skips it.
    if (after == QxNode::kAfterLast || position < 0)
        return index;
    return position + 1;
}

void QxSceneEdit::SetMatrix(QxScene& scene, QxNode& node, const QxMatrix& m) {
    // Copied before the assignment, because both the record and the second event need the matrix
    // that was replaced.
    const QxMatrix old = node.m_Matrix;
    node.m_Matrix = m;
    scene.m_Undo.Record(std::make_unique<QxMatrixCommand>(node.m_nNumber, old, m));
    QxNode* n = &node;
    scene.Notify([&](QxEvents& e) { e.OnNodeChangedMatrix(n); });
    scene.Notify([&](QxEvents& e) { e.OnNodeChangedMatrix(n, old); });
}

// The node must have a parent, and the new parent must not lie inside the node's own subtree, or
// the subtree would end up holding itself outside the tree.
void QxSceneEdit::Move(QxScene& scene, QxNode& node, QxNode& parent, int index) {
    QxNode& oldParent = *node.m_pParent;
    const int oldIndex = node.IndexInParent();
    auto& from = oldParent.m_Children;
    // Keeps the node alive while its emptied slot is erased from the old list.
    std::unique_ptr<QxNode> held = std::move(from[std::size_t(oldIndex)]);
    from.erase(from.begin() + oldIndex);
    auto& to = parent.m_Children;
    // Clamped after the node has left its list: among 3 children of one parent the largest index
    // is 2, not 3. The record takes the clamped value, so redo lands on the same place.
    index = std::clamp(index, 0, int(to.size()));
    to.insert(to.begin() + index, std::move(held));
    node.m_pParent = &parent;
    scene.m_Undo.Record(std::make_unique<QxMoveCommand>(node.m_nNumber, oldParent.m_nNumber,
                                                        oldIndex, parent.m_nNumber, index));
    QxNode* n = &node;
    scene.Notify([&](QxEvents& e) { e.OnNodeChangedParent(n); });
}

QxNode* QxSceneEdit::Attach(QxScene& scene, QxNode& parent, int index,
                            std::unique_ptr<QxNode> node) {
    QxNode* p = &parent;
    // The depth counter joins additions made by sinks during this one into a single bracket: only
    // the outermost call sends the start and the end.
    if (scene.m_nAddDepth++ == 0)
        scene.Notify([&](QxEvents& e) { e.OnNodeAddStart(p); });
    QxNode* added = node.get();
    auto& to = parent.m_Children;
    index = std::clamp(index, 0, int(to.size()));
    node->m_pParent = &parent;
    to.insert(to.begin() + index, std::move(node));
    // Comes before the record, which keeps the node's number and must find the node by it at undo.
    scene.Register(added);
    // Nothing is kept in the record now, as the tree owns the subtree; undo fills the slot when it
    // unlinks it.
    scene.m_Undo.Record(
        std::make_unique<QxLinkCommand>(true, parent.m_nNumber, index, added->m_nNumber, nullptr));
    QxSceneEditWalk(*added,
                    [&](QxNode* n) { scene.Notify([&](QxEvents& e) { e.OnNodeAdded(n); }); });
    if (--scene.m_nAddDepth == 0)
        scene.Notify([&](QxEvents& e) { e.OnNodeAddEnd(p); });
    return added;
}

std::unique_ptr<QxNode> QxSceneEdit::Detach(QxScene& scene, QxNode& node) {
    QxNode* top = &node;
    // Nested deletions share one bracket, counted like the additions in Attach.
    if (scene.m_nDeleteDepth++ == 0)
        scene.Notify([&](QxEvents& e) { e.OnNodeDeleteStart(top); });
    // The sinks hear of each announced node while the subtree is still linked, so they can still
    // look at its parent and its place.
    QxSceneEditWalk(node,
                    [&](QxNode* n) { scene.Notify([&](QxEvents& e) { e.OnNodeDelete(n); }); });
    // A sink may have removed the node meanwhile (its parent emptied).
    std::unique_ptr<QxNode> held;
    if (node.m_pParent && scene.FindNode(node.m_nNumber) == &node) {
        // Done while the node is still in the tree, so that the selection does not keep pointing
        // at a node that has left it.
        scene.DropFromSelection(&node);
        QxNode& parent = *node.m_pParent;
        // The index before the removal is also the one that puts the subtree back between the same
        // neighbours.
        const int at = node.IndexInParent();
        held = std::move(parent.m_Children[std::size_t(at)]);
        parent.m_Children.erase(parent.m_Children.begin() + at);
        scene.Unregister(&node);
        node.m_pParent = nullptr;
        // The removed subtree lives on in its record, so undo brings back the
        // very nodes, numbers and data. It is recorded before the sinks hear
        // the end of the deletion: what they change then comes after it.
        if (!scene.m_Undo.IsPaused())
            scene.m_Undo.Record(std::make_unique<QxLinkCommand>(false, parent.m_nNumber, at,
                                                                node.m_nNumber, std::move(held)));
    }
    if (--scene.m_nDeleteDepth == 0)
        scene.Notify([](QxEvents& e) { e.OnNodeDeleteEnd(); });
    // Null once the subtree has moved into its record. The pause is tested before recording
    // because Record drops a command while paused, and the subtree inside it would be destroyed
    // instead of reaching the caller.
    return held;
}

void QxSceneEdit::Remove(QxScene& scene, QxNode& node) {
    // Without recording the subtree goes here.
    Detach(scene, node);
}

QxNode* QxSceneEdit::Insert(QxScene& scene, QxNode& parent, const QxNode* after,
                            std::unique_ptr<QxNode> node) {
    const int index = IndexAfter(parent, after, nullptr);
    // The pointer is compared, not just the number looked up, because a parent outside the scene
    // can carry a number that finds nothing or finds another node.
    if (scene.FindNode(parent.m_nNumber) != &parent) {
        // A parent still being built (a reader filling a model before it is
        // added): linked quietly, announced with its parent.
        node->m_pParent = &parent;
        // Needs no clamping, since IndexAfter answers between 0 and the number of children.
        parent.m_Children.insert(parent.m_Children.begin() + index, std::move(node));
        return parent.m_Children[std::size_t(index)].get();
    }
    return Attach(scene, parent, index, std::move(node));
}

void QxSceneEdit::SetMesh(QxScene& scene, QxNode& node, std::shared_ptr<const QxPolygonList> mesh,
                          QxNode& told) {
    // Moved out rather than copied, as the node gets its new mesh on the next line; the record
    // then owns the old one.
    std::shared_ptr<const QxPolygonList> before = std::move(node.m_pMesh);
    node.m_pMesh = mesh;
    scene.m_Undo.Record(std::make_unique<QxMeshCommand>(node.m_nNumber, told.m_nNumber,
                                                        std::move(before), std::move(mesh)));
    // The event names the model, not the geometry child whose mesh changed, because sinks are not
    // told of such children.
    QxNode* n = &told;
    scene.Notify([&](QxEvents& e) { e.OnNodeReplaced(n); });
}

void QxSceneEdit::SetVisible(QxScene& scene, QxNode& node, bool visible) {
    node.m_bVisible = visible;
    scene.m_Undo.Record(std::make_unique<QxVisibleCommand>(node.m_nNumber, visible));
    QxNode* n = &node;
    if (visible)
        scene.Notify([&](QxEvents& e) { e.OnNodeShown(n); });
    else
        scene.Notify([&](QxEvents& e) { e.OnNodeHidden(n); });
}

void QxSceneEdit::SetData(QxScene& scene, QxNode& node, const std::string& name,
                          const std::optional<std::string>& value) {
    std::string text;
    std::optional<std::string> before;
    // Zero means the entry was found; otherwise the optional stays empty and undo will remove the
    // entry again.
    if (node.m_Data.GetUserData(name.c_str(), text) == 0)
        before = text;
    // Setting the same text, or removing an entry that is not there, makes neither an undo step
    // nor an event.
    if (before == value)
        return;
    if (value)
        node.m_Data.SetUserData(name.c_str(), value->c_str());
    else
        node.m_Data.RemoveUserData(name.c_str());
    // A node still being built (a reader marking the model it fills) changes
    // quietly: it is announced whole when it is added.
    if (scene.FindNode(node.m_nNumber) != &node)
        return;
    scene.m_Undo.Record(std::make_unique<QxDataCommand>(node.m_nNumber, "", name, before, value));
    // The split serves the event only, the record keeps the whole name. "view@color" is told as
    // section "view" and key "color"; a name without '@' is its own key, in section "sys" if
    // IsSysData accepts it and in the empty section otherwise.
    const std::size_t at = name.find('@');
    const std::string section = at == std::string::npos
                                    ? (QxNode::IsSysData(name.c_str()) ? "sys" : "")
                                    : name.substr(0, at);
    const std::string key = at == std::string::npos ? name : name.substr(at + 1);
    QxNode* n = &node;
    scene.Notify([&](QxEvents& e) { e.OnNodeUserDataChanged(n, section.c_str(), key.c_str()); });
}

void QxSceneEdit::SetSceneData(QxScene& scene, const std::string& section, const std::string& key,
                               const std::optional<std::string>& value) {
    std::string text;
    std::optional<std::string> before;
    if (scene.m_Attributes.Get(section.c_str(), key.c_str(), text) == 0)
        before = text;
    if (before == value)
        return;
    if (value)
        scene.m_Attributes.Set(section.c_str(), key.c_str(), value->c_str());
    else
        scene.m_Attributes.Remove(section.c_str(), key.c_str());
    // Number 0 makes the command come back here instead of looking for a node.
    scene.m_Undo.Record(std::make_unique<QxDataCommand>(0, section, key, before, value));
    scene.Notify([&](QxEvents& e) { e.OnSceneUserDataChanged(section.c_str(), key.c_str()); });
}
