#pragma once
// A node of a toolkit scene. Types and subtypes: 1/1 the root, 1/2 a model
// (its mesh in a geometry child 4/0), 1/4 a group (assemblies too), 4/0 a
// polygon list, 5/0 a box (the tray), 6/0 a poly-line. The scene owns every
// node; a removed
// subtree lives on in its undo record, so undo brings back the same nodes.
//
// Frames: a flag of 1 asks for the node's own frame (before its own matrix),
// 0 for the tray frame (its matrix and every ancestor's). An extra matrix
// given to a box query replaces the node's own.
//
// Every change goes through the scene: it asks the sinks that may refuse,
// records the inverse for undo and tells the sinks what changed.
// Thread rule: the scene's thread (main thread) only.
#include "qxscene/QxExport.h"

#include "_QxScene/QxBBox.h"
#include "_QxScene/QxColor.h"
#include "_QxScene/QxItemID.h"
#include "_QxScene/QxMatrix.h"
#include "_QxScene/QxNodeData.h"

#include "LinkBase/QxTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QxScene;
class QxPolygonList;

class QX_API QxNode {
public:
    // Passed as `after` to append after the parent's last child.
    static QxNode* const kAfterLast;

    enum Type { kTypeGroup = 1, kTypePolygonList = 4, kTypeBox = 5, kTypePolyLine = 6 };
    enum SubType { kSubNone = 0, kSubRoot = 1, kSubModel = 2, kSubGroup = 4 };

    // "LockMode" bits.
    static constexpr unsigned kLockNotPickable = 1u << 0;
    static constexpr unsigned kLockMoveX = 1u << 1, kLockMoveY = 1u << 2, kLockMoveZ = 1u << 3;
    static constexpr unsigned kLockRotateX = 1u << 4, kLockRotateY = 1u << 5,
                              kLockRotateZ = 1u << 6;
    static constexpr unsigned kLockScaleX = 1u << 7, kLockScaleY = 1u << 8, kLockScaleZ = 1u << 9;
    static constexpr unsigned kLockHelper = 1u << 12;

    ~QxNode();
    QxNode(const QxNode&) = delete;
    QxNode& operator=(const QxNode&) = delete;

    QxScene* GetScene() const { return m_pScene; }
    int GetType() const { return m_nType; }
    int GetSubType() const { return m_nSubType; }
    bool IsModel() const { return m_nType == kTypeGroup && m_nSubType == kSubModel; }
    // A model's own mesh node, which walks and the readers of meshes see but
    // which counts as part of its model everywhere else.
    bool IsGeometryChild() const;

    // "D;N": the scene's document number and this node's number; N stays the
    // same across save and open.
    QxItemID GetItemID() const;
    int GetNumber() const { return m_nNumber; }

    QxNode* GetParentNode() const { return m_pParent; }
    QxNode* GetFirstChild() const;
    QxNode* GetLastChild() const;
    QxNode* GetNextNode() const;
    QxNode* GetPrevNode() const;
    int GetChildCount() const { return int(m_Children.size()); }
    QxNode* GetChild(int i) const { return m_Children[std::size_t(i)].get(); }
    // Depth-first, parents before children; the walk stays inside `top`.
    QxNode* GetNextInTree(const QxNode* top) const;

    // --- changes (through the scene; 0 success) ---
    QxError SetPropertyMatrix(const QxMatrix& m);
    // Moves this node under `parent` after the sibling `after` (first child
    // when null, last for kAfterLast or a node that is not a child of it).
    // Fails for no parent, the node's own subtree, the root, a geometry child.
    QxError SetParentNode(QxNode* parent, const QxNode* after);
    QxError RemoveNode();
    QxError SetVisibleFlag(int visible);
    QxError Hide() { return SetVisibleFlag(0); }
    QxError Show() { return SetVisibleFlag(1); }
    // Kept as system data "Color" "&R:G:B".
    QxError SetPropertyColor(const QxColor& color);
    QxError SetPropertyUserData(const char* key, const char* value);
    QxError SetPropertyUserData(const char* section, const char* key, const char* value);
    QxError RemovePropertyUserData(const char* key);
    QxError RemovePropertyUserData(const char* section, const char* key);
    // System data: "LockMode", "ObjName", "Units", "Material", "Color",
    // "OrgFname". Fails for other keys and for keys that are not writable.
    QxError SetSysData(const char* key, const char* value);
    QxError SetNodeUnits(int micrometresPerUnit);
    // The node's units dialog, opened on `proposal` (micrometres a unit; 0:
    // the node's own units): the units the user confirms become the node's.
    // A process without a dialog (no window host set one) takes the
    // proposal as confirmed. 1 confirmed, 2 cancelled (units unchanged).
    int OpenUnitsDialog(int proposal = 0);
    // The window host's units dialog: shows `node` with `units` chosen and
    // leaves the user's choice in `units`; true when confirmed. An empty
    // function removes it.
    using UnitsDialog = std::function<bool(QxNode& node, int& units)>;
    static void SetUnitsDialog(UnitsDialog dialog);

    // --- insertion (through the scene; null on failure, reason on the scene) ---
    // A model takes children only while its reader fills it, before it is
    // added to the scene (a scene file read into the model that stands for it).
    QxNode* InsertFile(const char* path, const QxMatrix* matrix, const QxNodeData* data,
                       const QxNode* after);
    QxNode* InsertGroupNode(const QxMatrix* matrix, const QxNodeData* data, const QxNode* after);
    // Under a group; under a model without a mesh it becomes the model's mesh.
    QxNode* InsertPolygonList(std::shared_ptr<const QxPolygonList> mesh, const QxMatrix* matrix,
                              const QxNode* after);
    // A polygon-list node of its own (node data from `data` when given), also
    // under a model a scene file stands for: never that model's mesh.
    QxNode* InsertPolyList(std::shared_ptr<const QxPolygonList> mesh, const QxMatrix* matrix,
                           const QxNodeData* data, const QxNode* after);
    // A box node spanning `box` (placed by `matrix` when given).
    QxNode* InsertBox(const QxBBox& box, const QxMatrix* matrix, const QxNode* after);

    // A model reads its file again (whatever was read of it before): its
    // mesh is replaced in one undo step, OnNodeReplacing may refuse and
    // OnNodeReplaced tells. A file that cannot be read changes nothing.
    QxError Reload();
    // A model comes to stand for another file: with `reload` nonzero it
    // reads that file at once (as Reload), and a file that cannot be read
    // leaves the model's name and mesh as they were.
    QxError SetPropertyFileName(const char* path, int reload);
    // Writes this node to a model file: a reader plug-in's extension by that
    // plug-in's writer, ".stl" as one binary STL of the subtree's meshes
    // (models and polygon lists as they stand on the tray), whole or not at
    // all. Fails for another extension and for a subtree without a mesh.
    // Helper drawings (a draw mask of some bits only) inside the subtree are
    // no part of it; with kWriteSelected only what is selected (or lies in a
    // selected node) is written.
    static constexpr int kWriteSelected = 1;
    QxError WriteToFile(const char* path, int flags = 0);
    // Brackets several insertions under this node: the sinks hear
    // OnNodeAddStart (this node) once before them and OnNodeAddEnd once
    // after. InsertEnd without an open InsertStart of this node fails.
    QxError InsertStart();
    QxError InsertEnd();
    // Solids drawn as polygon lists under this group, closed and wound
    // outwards, `segments` (at least 3) around: a sphere (half as many
    // rings from pole to pole), a cylinder from `a` to `b`, a cone with its
    // base at `a` and its apex at `b`. Null for a radius or an axis of no
    // length.
    QxNode* InsertSphere(const float centre[3], float radius, const QxMatrix* matrix,
                         const QxNode* after, int segments = 24);
    QxNode* InsertCylinder(const float a[3], const float b[3], float radius, const QxMatrix* matrix,
                           const QxNode* after, int segments = 24);
    QxNode* InsertCone(const float a[3], const float b[3], float radius, const QxMatrix* matrix,
                       const QxNode* after, int segments = 24);
    // A line through `count` points (x, y, z each) in this node's frame,
    // drawn one pixel wide in the node's colour; a closed outline repeats
    // its first point at the end. Lines have no area: rays pass them, and
    // only a pick with a reach (QxScene::Pick) finds them. Under a group
    // (not a model); null for fewer than two points or a coordinate that is
    // not a finite number.
    QxNode* InsertPolyLine(const float* points, int count, const QxMatrix* matrix,
                           const QxNode* after);
    // A picture of this node's subtree as QxScene::CreateModelIcon draws
    // the scene, framed on the subtree's models.
    QxError CreateIcon(const char* path, int width = 128, int height = 128,
                       const uint32_t* background = nullptr) const;

    // --- reads ---
    QxError GetPropertyMatrix(QxMatrix& out, int flag = 1) const;
    // The matrix from this node's frame to the tray frame.
    QxMatrix GetTrayMatrix() const;
    // Box of the node and its subtree in the frame the flag names; `extra`
    // replaces the node's own matrix. Fails (box all zero) when nothing below
    // has geometry.
    QxError GetPropertyBoundingBox(QxBBox& out, int flag, const QxMatrix* extra = nullptr) const;
    // Non-zero when the node's tray box lies within `box` (bounds inclusive).
    int bInsideBoundingBox(const QxBBox& box) const;
    int GetVisibleFlag() const { return m_bVisible ? 1 : 0; }
    // Visible itself and every ancestor.
    bool IsShown() const;
    QxError GetPropertyColor(QxColor& out) const;
    unsigned GetDrawMask() const { return m_nDrawMask; }
    void SetDrawMask(unsigned mask) { m_nDrawMask = mask; }
    // A drawing that only shows the views the moment's state (the frames of
    // the selection): it and its subtree are kept in no tray file, so that
    // a saved tray, and the engine's reading of it, is the same whatever
    // was selected.
    bool IsViewOnly() const { return m_bViewOnly; }
    void SetViewOnly(bool on) { m_bViewOnly = on; }
    QxError GetPropertyFileName(std::string& out) const;
    std::string GetPropertyFileName() const;
    QxError GetPropertyUserData(const char* key, std::string& out) const;
    QxError GetPropertyUserData(const char* section, const char* key, std::string& out) const;
    QxError GetUserDataSectionNames(std::vector<std::string>& out) const;
    QxError GetUserDataSection(const char* section, std::vector<std::string>& out,
                               int keysOnly) const;
    QxError GetSysData(const char* key, std::string& out) const;
    static bool IsSysData(const char* key);
    static bool IsWritable(const char* key);
    // "LockMode" read as hexadecimal after "0x" and as decimal otherwise; 0
    // when missing.
    unsigned GetLockMode() const;
    // Micrometres a unit; 1000 (millimetres) when not set.
    int GetNodeUnits() const;
    // "ObjName", else the title of the node's file, else empty; a sink's
    // OnGetNodeName may rename it.
    QxError GetNodeName(std::string& out) const;
    // The user and system data as they are stored.
    const QxNodeData& GetData() const { return m_Data; }
    // The back-face plane of the node's data (see QxNodeData): how the views
    // show it, so neither recorded for undo nor kept in a file.
    void SetBackFacePlane(float a, float b, float c, float d) {
        m_Data.SetBackFacePlane(a, b, c, d);
    }
    // The node's own mesh (a polygon list node, a model's geometry child);
    // null for other nodes.
    const std::shared_ptr<const QxPolygonList>& GetPolygonList() const { return m_pMesh; }
    // A poly-line's points, three floats each; null for other nodes.
    const std::shared_ptr<const std::vector<float>>& GetPolyLine() const { return m_pLine; }
    // A model's mesh (through its geometry child), or this node's own.
    std::shared_ptr<const QxPolygonList> GetModelMesh() const;
    // The matrix that maps the node's mesh into its own frame: the units
    // scale of a model (units / 1000), else the identity.
    QxMatrix GetMeshMatrix() const;

private:
    friend class QxScene;
    friend class QxSceneEdit;
    friend class QxTrayFiles;
    QxNode(QxScene* scene, int type, int subType);

    void CollectBox(QxBBox& box, bool& any, const QxMatrix& toFrame) const;
    bool TakesChildren() const;
    int IndexInParent() const;

    QxScene* m_pScene;
    int m_nType;
    int m_nSubType;
    int m_nNumber = 0;
    QxNode* m_pParent = nullptr;
    std::vector<std::unique_ptr<QxNode>> m_Children;
    QxMatrix m_Matrix;
    QxNodeData m_Data;
    bool m_bVisible = true;
    unsigned m_nDrawMask = ~0u;
    bool m_bViewOnly = false;
    std::string m_sFileName;
    std::shared_ptr<const QxPolygonList> m_pMesh;
    std::shared_ptr<const std::vector<float>> m_pLine;
    // The mesh's box under the last matrix that was not a plain scale and
    // move: a drag step asks for it several times under one matrix (the
    // view, the panes, the lay-on), and a turned mesh's box takes every
    // vertex. Any thread may ask.
    struct BoxMemo {
        std::weak_ptr<const QxPolygonList> mesh;
        QxMatrix matrix;
        QxBBox box;
        bool any = false;
    };
    mutable std::mutex m_BoxLock;
    mutable BoxMemo m_BoxMemo;
    // A polygon list inserted as a node of its own, not as its model's mesh.
    bool m_bOwnNode = false;
};
