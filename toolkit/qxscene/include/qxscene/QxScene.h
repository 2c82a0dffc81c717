#pragma once
// One toolkit scene: the tree of one document (its root 1/1), the scene's
// user data, its sinks, its undo history and its selection. A scene opens
// tray files (text or binary, plain or zipped, also inside pack files) and
// model files (a new tray holding that model), and saves tray files.
//
// Item ids are "D;N": D numbers the scene in the process, N the node in the
// scene. N is kept in saved trays, so a node has the same N after the tray is
// saved and opened again.
// Thread rule: one thread (the application's main thread) per scene.
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxEvents.h"
#include "qxscene/QxExport.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxPickInfo.h"
#include "qxscene/QxPlane.h"
#include "qxscene/QxUndo.h"

#include "_QxScene/QiProfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QX_API QxScene {
public:
    // Toolkit file types of paths.
    static constexpr int kFileModel = 18;
    static constexpr int kFileTray = 21;
    static constexpr int kFileTrayText = 33;
    static constexpr int kFileAssemblyPackage = 38;
    // Tray file forms: bit 0 binary, bit 1 zipped in place, all bits: as read.
    static constexpr unsigned kBinary = 1, kZipped = 2, kLastRead = ~0u;

    QxScene();
    ~QxScene();
    QxScene(const QxScene&) = delete;
    QxScene& operator=(const QxScene&) = delete;

    int GetDocumentNumber() const { return m_nDocument; }
    // 18 a model file, 21 ".vtf", 33 ".vrntf", 38 ".vrndf", 0 anything else.
    static int GetFileType(const char* path);

    // --- files (0 success; the reason of a failure in GetLastError) ---
    // A tray file, or a model file as a new tray holding it. The scene is
    // replaced only when the file was read whole.
    QxError OpenModelFile(const char* path);
    // An empty tray named "New.vtf".
    QxError OpenNewModelFile();
    QxError SaveModelFile(const char* path, unsigned flags = kLastRead);
    QxError CloseModelFile();
    const std::string& GetModelFileName() const { return m_sPath; }
    // The tray written to `path` for another reader (a copy the build
    // engine works on): the scene stays the tray of its own file, in its
    // own form, and no listener hears of a save.
    QxError WriteCopy(const char* path);
    // The scene is the tray of `path` from now on, as when it was read from
    // there (a tray read back from such a copy); no listener hears of it.
    void SetModelFileName(const char* path);
    const std::string& GetLastError() const { return m_sError; }
    // Asked before a model file is read, with its size in kilobytes (rounded
    // up); false leaves the file unread: a tray keeps the model without its
    // mesh, a model opened or inserted alone fails. Without one every file
    // is read.
    using LoadCheck = std::function<bool(long long kilobytes)>;
    void SetLoadCheck(LoadCheck check) { m_LoadCheck = std::move(check); }
    // False, the reason in `error`, when the check refuses the file.
    bool MayLoad(const std::string& path, std::string& error) const;

    // --- nodes ---
    QxNode* GetFirstTopNode() const { return m_pRoot.get(); }
    QxNode* FindNode(const QxItemID& id) const;
    QxNode* FindNode(int number) const;
    // `base` when no node is named so, else the first free "base_K" (K from 1).
    std::string GetUniqueObjName(const char* base) const;

    // --- scene user data (a change tells OnSceneUserDataChanged) ---
    QxError GetUserData(const char* section, const char* key, std::string& out) const;
    QxError SetUserData(const char* section, const char* key, const char* value);
    QxError RemoveUserData(const char* section, const char* key);
    QxError GetUserDataSectionNames(std::vector<std::string>& out) const;
    QxError GetUserDataSection(const char* section, std::vector<std::string>& out,
                               int keysOnly) const;
    const QiProfile& Attributes() const { return m_Attributes; }

    // --- selection: an ordered list, the last one selected is active ---
    enum SelectMode { kSelectGroups = 0, kSelectElements = 1 };
    // The node a click on `node` selects: the current selection rule's
    // answer (QxSelectRule), else OwnSelectTarget.
    QxNode* SelectTarget(QxNode* node) const;
    // In group mode a node inside a group below the root selects that
    // outermost group; in element mode the node itself.
    QxNode* OwnSelectTarget(QxNode* node) const;
    // Selects `node`, or what the current selection rule makes of it (no
    // change when that is nothing); `add` keeps the nodes selected before.
    QxError SelectNode(QxNode* node, int add = 0);
    // Selects every node of `nodes` as SelectNode(node, 1) would one after
    // the other (`add` 0 drops the earlier selection first), told as one
    // change: the scene's listeners look at the selection once, not once
    // per node.
    QxError SelectNodes(const std::vector<QxNode*>& nodes, int add = 0);
    QxError UnselectNode(QxNode* node);
    QxError UnselectAllNodes();
    // Every node directly below the root except helpers (a helper lock, or
    // a draw mask of some bits only).
    QxError SelectAllNodes();
    bool IsSelectedNode(const QxNode* node) const;
    QxNode* GetFirstSelectedNode() const;
    QxNode* GetNextSelectedNode(const QxNode* node) const;
    QxNode* GetActiveNode() const;
    QxNode* GetActiveSelectedNode() const { return GetActiveNode(); }
    QxNode* GetObjectPropertyDialogNode() const { return GetActiveNode(); }
    int GetSelectedCount() const { return int(m_Selection.size()); }
    void SetSelectMode(int mode) { m_nSelectMode = mode; }
    int GetSelectMode() const { return m_nSelectMode; }

    // --- clip planes: named, each keeps a x + b y + c z + d >= 0 of the
    // tray frame; drawing and picking show only what every plane keeps ---
    // A disabled plane cuts nothing but keeps its place, so that clipping
    // switched on again cuts where it did.
    struct ClipPlane {
        std::string name;
        QxPlane plane;
        int interactive = 0;
        bool enabled = true;
    };
    // Sets (or with a null plane removes) the plane of that name.
    QxError SetClipPlane(const char* name, const QxPlane* plane, int interactive = 0,
                         bool enabled = true);
    // The plane of that name, enabled or not (`enabled` tells which).
    bool GetClipPlane(const char* name, QxPlane& out, bool* enabled = nullptr) const;
    const std::vector<ClipPlane>& GetClipPlanes() const { return m_ClipPlanes; }
    bool IsClippedAway(double x, double y, double z) const;
    // The box models are fitted into (helpers are not).
    void SetWorkArea(const QxBBox& box) { m_WorkArea = box; }
    const QxBBox& GetWorkArea() const { return m_WorkArea; }

    // --- picking: a ray of the tray frame against the shown, pickable
    // meshes (a "LockMode" without bit 0), minus what clip planes cut ---
    static constexpr int kPickPoint = 16;
    // The nearest hit along origin + t * direction (t > 0; t in units of the
    // direction's length made 1): the model or polygon-list node hit, the
    // point, the face normal by winding and its plane. False for a miss.
    // Poly-lines have no faces: a pick with a reach finds one whose nearest
    // point passes within lineReach + lineReachPerUnit * t of the ray (a
    // view gives its pick tolerance in pixels as millimetres there), ahead of
    // a face hit less than that reach nearer, so a line drawn on a face is
    // picked over it. The point is the line's nearest point, `triangle` its
    // segment, and the normal is zero (a line gives no plane).
    bool Pick(const float origin[3], const float direction[3], QxPickInfo& out,
              double lineReach = 0, double lineReachPerUnit = 0) const;
    // The interactive pick: start tells OnPickModeStart, each move
    // OnPickModeMove with what the ray hits, the end OnPickModeEnd and, for
    // a hit, OnPickPoint and OnPickedChanged.
    void StartPickMode(int mode);
    void PickModeMove(const float origin[3], const float direction[3]);
    void PickModeEnd(const float origin[3], const float direction[3]);
    // A pick inside a lasting mode (picking planes one after another): for a
    // hit OnPickPoint and OnPickedChanged with the mode still on; the mode
    // stays until StartPickMode(0) or PickModeEnd.
    void PickModeClick(const float origin[3], const float direction[3]);
    int GetPickMode() const { return m_nPickMode; }
    // The draw masks the interactive pick scans: a helper drawing (a node
    // whose draw mask is neither 0 nor all bits) sharing no bit with it is
    // passed through, so that a face behind a box drawn around its model
    // can be picked. All bits by default; Pick itself scans everything.
    // The views draw only the drawings scanned, and their clicks pick what
    // they draw (ViewPick).
    void SetScanMask(unsigned mask) { m_nScanMask = mask; }
    unsigned GetScanMask() const { return m_nScanMask; }
    // Whether a node of this draw mask is scanned: models and plain nodes
    // (mask 0 or all bits) always, a helper drawing while it shares a bit.
    static bool IsScanned(unsigned drawMask, unsigned scanMask) {
        return drawMask == 0 || drawMask == ~0u || (drawMask & scanMask) != 0;
    }
    bool IsScanned(unsigned drawMask) const { return IsScanned(drawMask, m_nScanMask); }
    // Pick over what the views draw: as Pick, helper drawings not scanned
    // passed through.
    bool ViewPick(const float origin[3], const float direction[3], QxPickInfo& out,
                  double lineReach = 0, double lineReachPerUnit = 0) const {
        return ScanPick(origin, direction, out, lineReach, lineReachPerUnit, m_nScanMask);
    }
    // Whether the views draw each model's box (wire edges in the tray frame).
    void SetScanBBox(bool on) { m_bScanBBox = on; }
    bool GetScanBBox() const { return m_bScanBBox; }

    // --- dragging (the view's manipulator): nodes offered matrices while
    // the user drags, the last one every sink took set at the drop ---
    // Asks OnNodesDragStart, then OnNodeDragStart of each node (models,
    // groups, polygon lists, boxes of this scene); false, and no drag, at the
    // first refusal or while a drag is on.
    bool BeginDrag(const std::vector<QxNode*>& nodes);
    // Offers each dragged node its matrix at the start moved by `delta` (of
    // the tray frame) through OnNodeDrag; true when every sink took every
    // node's candidate, which then becomes the drag's place. A refused
    // candidate leaves the place where it was.
    bool Drag(const QxMatrix& delta);
    // Tells OnNodeDragEnd of each node and OnNodesDragEnd; with `drop` the
    // nodes take the drag's last place in one undo step "Move" (each asking
    // OnNodeChangingMatrix, which may still refuse a node).
    void EndDrag(bool drop);
    bool IsDragging() const { return m_pDrag != nullptr; }

    // --- pictures (drawn by the renderer when its library is loaded) ---
    // The shown models of the scene seen from above its front-right corner,
    // cut by its clip planes, on white unless `background` (0x00BBGGRR) is
    // given, written as the extension of `path` names (".bmp", ".jpg").
    QxError CreateModelIcon(const char* path, int width = 640, int height = 400,
                            const uint32_t* background = nullptr);

    // --- undo ---
    QxUndo& Undo() { return m_Undo; }
    bool IsInBatch() const { return m_Undo.m_nBatchDepth > 0; }

    // --- silence: no notification between OnSilentStart and OnSilentEnd ---
    void BeginSilent();
    void EndSilent();
    bool IsSilent() const { return m_nSilent > 0; }

    // --- the sinks (for QxEvents and the toolkit's own parts) ---
    void AddSink(QxEvents* sink);
    void RemoveSink(QxEvents* sink);
    void Resort();
    // A sink made to be deleted with the scene.
    void Adopt(QxEvents* sink);
    void Disown(QxEvents* sink);
    // Calls `call` on each sink in order (nothing while silent).
    void Notify(const std::function<void(QxEvents&)>& call);
    // Asks each sink in order; false at the first that answers 0.
    bool Ask(const std::function<int(QxEvents&)>& call);

private:
    friend class QxNode;
    friend class QxUndo;
    friend class QxBatchCommands;
    friend class QxSceneEdit;

    void Reset(std::unique_ptr<QxNode> root);
    void Register(QxNode* node);   // gives numbers and enters the subtree
    void Unregister(QxNode* node); // leaves the subtree (numbers kept)
    void DropFromSelection(const QxNode* top);
    // The nearest poly-line within reach of the ray (o, unit d), unless a
    // face hit at `best` lies nearer than the reach there.
    void PickLines(const double o[3], const double d[3], double reach, double reachPerUnit,
                   double best, unsigned scanMask, QxPickInfo& out) const;
    // Pick over the helper drawings of `scanMask` only.
    bool ScanPick(const float origin[3], const float direction[3], QxPickInfo& out,
                  double lineReach, double lineReachPerUnit, unsigned scanMask) const;

    int m_nDocument;
    int m_nNextNumber = 1;
    std::unique_ptr<QxNode> m_pRoot;
    std::unordered_map<int, QxNode*> m_Nodes;
    QiProfile m_Attributes;
    std::string m_sPath;
    unsigned m_nFormat = 0;
    std::string m_sError;
    LoadCheck m_LoadCheck;
    std::vector<QxEvents*> m_Sinks;
    std::vector<QxEvents*> m_Owned;
    std::vector<int> m_Selection; // node numbers, oldest first
    int m_nSelectMode = kSelectGroups;
    int m_nSilent = 0;
    std::vector<ClipPlane> m_ClipPlanes;
    QxBBox m_WorkArea;
    int m_nPickMode = 0;
    unsigned m_nScanMask = ~0u;
    bool m_bScanBBox = false;
    int m_nAddDepth = 0;
    std::vector<int> m_InsertsOpen; // nodes inside InsertStart .. InsertEnd
    struct DragState;
    std::unique_ptr<DragState> m_pDrag;
    int m_nDeleteDepth = 0;
    QxUndo m_Undo;
};
