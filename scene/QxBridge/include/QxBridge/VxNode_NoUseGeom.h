#pragma once
// The scene interface's node over the light scene graph: a handle of a QxNode_
// and a box cache. The cache mirrors the node's user data "BBX" (six numbers,
// minimum then maximum corner), so the next wrapper of the same node finds the
// box again; it holds the node's box under its own matrix only.
//
// Thread rule: one thread per wrapper; the scene is serialised by the caller.
#include "QxBridge/QxBridgeExport.h"

#include "LinkBase/VxNode.h"

class QxNode_;

class QXBRIDGE_API VxNode_NoUseGeom : public VxNode {
public:
    // A wrapper of `node` (null gives a null node), its cache read from "BBX".
    explicit VxNode_NoUseGeom(QxNode_* node = nullptr);
    VxNode_NoUseGeom(const VxNode_NoUseGeom& other) = default;
    VxNode_NoUseGeom& operator=(const VxNode_NoUseGeom& other) = default;
    ~VxNode_NoUseGeom() override;

    // Re-points the wrapper at another node and re-reads its cache.
    void Attach(QxNode_* node);

    VxNode* GetParentNode() override;
    VxNode* GetFirstChild() override;
    VxNode* GetLastChild() override;
    VxNode* GetNextNode() override;
    VxNode* GetPrevNode() override;
    QxError GetPropertyFileName(std::string& out) const override;
    std::string GetPropertyFileName() const override;
    QxError SetPropertyFileName(const char* path) override;
    // The node's matrix composed with those of every enclosing assembly (an
    // ancestor whose "VxAssembly" is exactly 1): node x inner x outer.
    QxError GetPropertyMatrix(VxMatrix& out, int option) override;
    // Sets the matrix and forgets the cached boxes of the node, of its subtree
    // and of its ancestors, all of which the new matrix moves.
    QxError SetPropertyMatrix(const VxMatrix& m) override;
    int GetVisibleFlag() const override;
    void SetVisibleFlag(int visible) override;
    QxNodeType NodeType() const override;
    QxNodeSubType NodeSubType() const override;
    int IsGroupNode() override;
    int IsBoxNode() override;
    void* GetInfo() override;
    std::string GetId() override;
    QxError RemovePropertyUserData(const char* key) override;
    QxError RemovePropertyUserData(const char* section, const char* key) override;
    // Colours are not kept: both answer 1.
    QxError SetPropertyColor(VxColor& color) override;
    QxError GetPropertyColor(VxColor& color) override;
    // Box of the node with its subtree; with `m` the box under that matrix,
    // computed afresh (the cache holds only the box under the node's own one).
    QxError GetPropertyBoundingBox(VxBox& out, int option, const VxMatrix* m) override;
    // Box of the node from its model file (STL, or SLC when "SLC" is 1); with
    // m16 the box under that matrix instead of the node's.
    QxError GetPropertyBoundingBox(VxBox& out, float* m16) override;
    using VxNode::GetGeometry;
    // -1 without a file name (db untouched); 1 when appending and the file
    // cannot be read; -2 when a new database cannot be read (it stays the
    // caller's); 0 on success. The slicer's cancel passes through as thrown.
    int GetGeometry(int id, Database** db, bool applyMatrix) override;
    // The light graph draws nothing: null.
    void* SetSlcNodeGeometry(SLCDatabase* slc, SlcProgress progress, void* context) override;
    QxError GetPropertyUserData(const char* section, const char* key, std::string& out) override;
    QxError GetPropertyUserData(const char* key, std::string& out) override;
    QxError SetPropertyUserData(const char* section, const char* key, const char* value) override;
    QxError SetPropertyUserData(const char* key, const char* value) override;
    // Deletes the scene node and its subtree; the wrapper becomes a null node.
    QxError RemoveNode() override;
    int UnselectNode() override;
    int IsSelectedNode() override;
    void DeleteNode() override;
    void SetDfltColor(int color) override;

private:
    void ReadCache();
    void WriteCache();
    QxError LeafBox(VxBox& out, const float* m16);

    VxBox m_Box;
    QxNode_* m_pNode = nullptr;
};
