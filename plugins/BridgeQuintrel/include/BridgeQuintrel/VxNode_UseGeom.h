#pragma once
// The scene interface's node over the toolkit's: one QxNode pointer, never
// owned (null is the null node). Navigation answers new wrappers the caller
// deletes.
//
// GetGeometry turns the node's mesh into the slicer's triangle database
// under one lock for the whole process (build threads read models of one
// tray at once); SetSlcNodeGeometry gives a node read from an SLC file its
// display mesh.
// Thread rule: one thread per wrapper; GetGeometry from any thread while the
// scene is not edited.
#include "BridgeQuintrel/BridgeQuintrelExport.h"

#include "LinkBase/VxNode.h"

class QxNode;

class BRIDGEQUINTREL_API VxNode_UseGeom : public VxNode {
public:
    explicit VxNode_UseGeom(QxNode* node = nullptr) : m_pNode(node) {}
    VxNode_UseGeom(const VxNode_UseGeom& other) : VxNode(other), m_pNode(other.m_pNode) {}
    VxNode_UseGeom& operator=(const VxNode_UseGeom& other);
    ~VxNode_UseGeom() override;

    void Attach(QxNode* node) { m_pNode = node; }

    VxNode* GetParentNode() override;
    VxNode* GetFirstChild() override;
    VxNode* GetLastChild() override;
    VxNode* GetNextNode() override;
    VxNode* GetPrevNode() override;
    QxError GetPropertyFileName(std::string& out) const override;
    std::string GetPropertyFileName() const override;
    QxError SetPropertyFileName(const char* path) override;
    QxError GetPropertyMatrix(VxMatrix& out, int option) override;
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
    QxError SetPropertyColor(VxColor& color) override;
    QxError GetPropertyColor(VxColor& color) override;
    QxError GetPropertyBoundingBox(VxBox& out, int option, const VxMatrix* m) override;
    QxError GetPropertyBoundingBox(VxBox& out, float* m16) override;
    using VxNode::GetGeometry;
    // The mesh (its units applied, and the node's own matrix with
    // applyMatrix) into a new database in *db or appended to it; answers the
    // polygon corners dropped (0 for triangles), -1 without a mesh or when the
    // database cannot be made (*db then null for a new one).
    int GetGeometry(int id, Database** db, bool applyMatrix) override;
    // The contours' walls, each edge of a layer standing up to the next layer,
    // as a polygon list under the node; `progress` is asked before each layer
    // and a non-zero answer discards everything. The new node, or null.
    void* SetSlcNodeGeometry(SLCDatabase* slc, SlcProgress progress, void* context) override;
    QxError GetPropertyUserData(const char* section, const char* key, std::string& out) override;
    QxError GetPropertyUserData(const char* key, std::string& out) override;
    QxError SetPropertyUserData(const char* section, const char* key, const char* value) override;
    QxError SetPropertyUserData(const char* key, const char* value) override;
    QxError RemoveNode() override;
    int UnselectNode() override;
    int IsSelectedNode() override;
    void DeleteNode() override;
    void SetDfltColor(int recurse) override;

private:
    QxNode* m_pNode;
};
