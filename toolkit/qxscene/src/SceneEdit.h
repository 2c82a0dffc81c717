#pragma once
// The primitive changes of a scene. Each applies one change, records its
// inverse (unless the undo is paused or replaying) and tells the sinks what
// changed; the asking of the sinks that may refuse happens before, in the
// public calls. Undo and redo replay through the same primitives, so the
// sinks hear of undone changes exactly as of the changes themselves.
// Thread rule: the scene's thread.
#include "qxscene/QxScene.h"

#include <memory>
#include <optional>
#include <string>

// One recorded change; nodes are found again by number, so a record never
// holds a pointer into the tree that another change may have freed.
class QxCommand {
public:
    virtual ~QxCommand();
    virtual void Undo(QxScene& scene) = 0;
    virtual void Redo(QxScene& scene) = 0;
};

class QxSceneEdit {
public:
    static void SetMatrix(QxScene& scene, QxNode& node, const QxMatrix& m);
    static void Move(QxScene& scene, QxNode& node, QxNode& parent, int index);
    // Links a detached subtree under `parent` at `index` (clamped) inside an
    // add bracket; answers the node.
    static QxNode* Attach(QxScene& scene, QxNode& parent, int index, std::unique_ptr<QxNode> node);
    // Unlinks a subtree inside a delete bracket. While recording, the
    // subtree moves into its record and the answer is null; otherwise (undo
    // replaying, paused) the caller gets it. Null too when a sink took the
    // node out meanwhile.
    static std::unique_ptr<QxNode> Detach(QxScene& scene, QxNode& node);
    static void SetVisible(QxScene& scene, QxNode& node, bool visible);
    // A polygon list node's mesh (a model's geometry child); tells
    // OnNodeReplaced of `told` (its model).
    static void SetMesh(QxScene& scene, QxNode& node, std::shared_ptr<const QxPolygonList> mesh,
                        QxNode& told);
    // A data entry by its stored name ("key", "section@key"); no value removes.
    static void SetData(QxScene& scene, QxNode& node, const std::string& name,
                        const std::optional<std::string>& value);
    static void SetSceneData(QxScene& scene, const std::string& section, const std::string& key,
                             const std::optional<std::string>& value);
    // The public road of a removal: asks nothing, records the removed subtree.
    static void Remove(QxScene& scene, QxNode& node);
    // The public road of an insertion of a detached subtree.
    static QxNode* Insert(QxScene& scene, QxNode& parent, const QxNode* after,
                          std::unique_ptr<QxNode> node);
    // Index a new child takes for `after` (see QxNode::SetParentNode).
    static int IndexAfter(const QxNode& parent, const QxNode* after, const QxNode* moving);
    static std::unique_ptr<QxNode> MakeNode(QxScene& scene, int type, int subType);
    // A detached model node of `path` with its geometry child (null mesh: no
    // child, for a model whose file cannot be read now). A model inserted
    // anew (`inserted`) gets "OrgFname" = the path unless `data` gives one;
    // a model read from a tray keeps its data as the tray gave it.
    static std::unique_ptr<QxNode> MakeModel(QxScene& scene, const std::string& path,
                                             std::shared_ptr<const QxPolygonList> mesh,
                                             const QxNodeData* data, bool inserted);
};
