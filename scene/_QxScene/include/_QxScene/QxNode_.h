#pragma once
// A node of the light scene graph: a handle whose address identifies the node
// and which owns its record and, through it, its children. Destroying a node
// unregisters it, unlinks it from its parent and siblings and destroys its
// whole subtree.
//
// Thread rule: the tree is shared by the whole process and has no lock of its
// own; callers serialise their use of it (the node registry behind FindNode and
// the ids is safe from any thread).
#include "_QxScene/QxColor.h"
#include "_QxScene/QxItemID.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNodeData.h"
#include "_QxScene/QxNodeInfo.h"
#include "_QxScene/_QxSceneExport.h"

#include "LinkBase/QxTypes.h"

#include <memory>
#include <string>

class QXSCENE_API QxNode_ {
public:
    // Passed as `after` to link a node after the parent's last child.
    static QxNode_* const kAfterLast;

    // Takes the record (a null record becomes a new node of kind 1 without
    // file, identity matrix, no data, visible), gives it its id and registers it.
    explicit QxNode_(std::unique_ptr<QxNodeInfo> record = nullptr);
    ~QxNode_();
    QxNode_(const QxNode_&) = delete;
    QxNode_& operator=(const QxNode_&) = delete;

    QxNode_* GetParentNode() const { return m_pInfo->m_pParent; }
    QxNode_* GetFirstChild() const { return m_pInfo->m_pFirstChild; }
    QxNode_* GetLastChild() const { return m_pInfo->m_pLastChild; }
    QxNode_* GetNextNode() const { return m_pInfo->m_pNext; }
    QxNode_* GetPrevNode() const { return m_pInfo->m_pPrev; }
    // Destroys this node and its subtree (the handle is gone afterwards); 0.
    QxError RemoveNode();

    // The first non-empty file name on the way up to the root; empty when none.
    QxError GetPropertyFileName(std::string& out) const;
    std::string GetPropertyFileName() const;
    // Stores the path, or nothing when the parent's (inherited) file name is
    // exactly that path, so the node keeps inheriting.
    QxError SetPropertyFileName(const char* path);
    const std::string& OwnFileName() const { return m_pInfo->m_sFileName; }
    QxError GetPropertyMatrix(QxMatrix& out) const;
    QxError SetPropertyMatrix(const QxMatrix& m);
    // The node's placement in the tray: the scale of its file's units to
    // millimetres, its matrix, then each group's above it up to (not
    // including) the root (row vectors: a point is multiplied from the left).
    QxMatrix TrayPlacement() const;
    // Millimetres a unit of the node's model file: its "Units" (micrometres
    // a unit) over 1000; 1 for a node of no file of its own and for a
    // missing or unusable value.
    float UnitsScale() const;
    int GetVisibleFlag() const { return m_pInfo->m_nVisible; }
    void SetVisibleFlag(int visible) { m_pInfo->m_nVisible = visible; }
    QxNodeData& Data() { return m_pInfo->m_Data; }
    const QxNodeData& Data() const { return m_pInfo->m_Data; }
    int Kind() const { return m_pInfo->m_nKind; }

    QxError GetPropertyUserData(const char* key, std::string& out) const;
    QxError GetPropertyUserData(const char* section, const char* key, std::string& out) const;
    QxError SetPropertyUserData(const char* key, const char* value);
    QxError SetPropertyUserData(const char* section, const char* key, const char* value);
    QxError RemovePropertyUserData(const char* key);
    QxError RemovePropertyUserData(const char* section, const char* key);

    QxNodeType NodeType() const;
    QxNodeSubType NodeSubType() const;
    int IsGroupNode() const { return m_pInfo->m_nKind == 1; }
    // Colours are not kept: both answer 1.
    QxError GetPropertyColor(QxColor&) const { return QxErrorFailed; }
    QxError SetPropertyColor(QxColor&) { return QxErrorFailed; }
    int UnselectNode() { return 1; }
    int IsSelectedNode() const { return 1; }
    const QxItemID& ID() const { return m_pInfo->m_ID; }
    QxNodeInfo* GetInfo() { return m_pInfo.get(); }
    const QxNodeInfo* GetInfo() const { return m_pInfo.get(); }

    // "Status" as a decimal integer; -1 when missing or empty.
    int GetStatus() const;
    // Writes s when the current status is 0 or below, else s | current.
    void SetStatus(int s);
    void ClearStatus();

    // Moves this node under `parent`, after the sibling `after` (first child
    // when null; last child for kAfterLast or a node that is not a child of
    // `parent`). Fails (1) for a null parent and for a parent inside this
    // node's own subtree; 0 without change when `parent` is already the parent.
    QxError SetParentNode(QxNode_* parent, const QxNode_* after);
    // A new model file node under this node; null for an empty path.
    QxNode_* InsertFile(const char* path, const QxMatrix* matrix, const QxNodeData* data,
                        const QxNode_* after);
    // A new group node (user data "State" = "4") under this node.
    QxNode_* InsertGroupNode(const QxMatrix* matrix, const QxNodeData* data, QxNode_* after);

private:
    void Unlink();
    void LinkUnder(QxNode_* parent, const QxNode_* after);

    std::unique_ptr<QxNodeInfo> m_pInfo;
};
