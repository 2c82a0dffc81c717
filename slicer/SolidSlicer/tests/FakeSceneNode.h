/*
 * Plays a model tree for the slicer: navigation calls hand out small Node objects that point at
 * one shared Model and, for a part, carry its index. GetGeometry loads a node's mesh into a
 * Database and SetSlcNodeGeometry receives the sliced result, both obeying switches that a test
 * sets in the Model beforehand. What the slicer asked for is written back to the same Model, so it
 * can be read after the nodes are gone and has to outlive them.
 */
#pragma once
// A scene node of the tests: a mesh of its own (or none), a null form, and a
// record of what the slicer asked of it. It stands in for the scene bridge,
// which links the slicer and so cannot be linked into the slicer's tests.
#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SLCDatabase.h"

#include "LinkBase/VxNode.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakescene {

// What a node handle points at in these tests.
struct Model {
    // A single mesh belongs to the root, which then has no children. With two or more, the root
    // itself yields no geometry and the meshes are reached through its children.
    std::vector<fixtures::Mesh> parts; // more than one: an assembly
    bool refuseSlc = false;
    bool throwSlc = false;
    bool cancelReading = false; // the reader throws "Cancel" once it made its database
    // Handed back as it is and never dereferenced here; a test can only compare it.
    void* slcHandle = reinterpret_cast<void*>(0x5c);
    // Written by the fake node.
    int deleteCalls = 0;
    // Stays -1 when no contours were handed over, which keeps that apart from a database with 0
    // contours.
    int slcContours = -1;
    int askedToStop = -1;
};

class Node : public VxNode {
public:
    // Part -1 is the root, and a null model makes the null form. The model is borrowed, not owned.
    Node(Model* model, int part = -1) : m_pModel(model), m_nPart(part) {}

    // Navigation returns a new object on each call and keeps no pointer to it, so releasing it is
    // up to the caller. The end of a walk is a null form, not a null pointer.
    VxNode* GetParentNode() override { return new Node(nullptr); }
    VxNode* GetFirstChild() override {
        if (!m_pModel || m_nPart >= 0 || m_pModel->parts.size() < 2)
            return new Node(nullptr);
        return new Node(m_pModel, 0);
    }
    VxNode* GetLastChild() override { return new Node(nullptr); }
    // With two parts the walk goes from 0 to 1 and then to the null form, because 1 + 1 reaches
    // the part count. The root has no siblings.
    VxNode* GetNextNode() override {
        if (!m_pModel || m_nPart < 0 || m_nPart + 1 >= int(m_pModel->parts.size()))
            return new Node(nullptr);
        return new Node(m_pModel, m_nPart + 1);
    }
    VxNode* GetPrevNode() override { return new Node(nullptr); }
    QxError GetPropertyFileName(std::string& out) const override {
        out.clear();
        return QxErrorNone;
    }
    std::string GetPropertyFileName() const override { return {}; }
    QxError SetPropertyFileName(const char*) override { return QxErrorNone; }
    // Reports success but leaves the caller's matrix as it was, as the colour and box getters
    // below do with their arguments.
    QxError GetPropertyMatrix(VxMatrix&, int) override { return QxErrorNone; }
    QxError SetPropertyMatrix(const VxMatrix&) override { return QxErrorNone; }
    int GetVisibleFlag() const override { return 1; }
    void SetVisibleFlag(int) override {}
    QxNodeType NodeType() const override { return QxNodeType{}; }
    QxNodeSubType NodeSubType() const override { return QxNodeSubType{}; }
    int IsGroupNode() override { return 0; }
    int IsBoxNode() override { return 0; }
    // Null exactly for the null form, which is how a walk can tell that it has ended.
    void* GetInfo() override { return m_pModel; }
    std::string GetId() override { return "fake"; }
    QxError RemovePropertyUserData(const char*) override { return QxErrorNone; }
    QxError RemovePropertyUserData(const char*, const char*) override { return QxErrorNone; }
    QxError SetPropertyColor(VxColor&) override { return QxErrorNone; }
    QxError GetPropertyColor(VxColor&) override { return QxErrorNone; }
    QxError GetPropertyBoundingBox(VxBox&, int, const VxMatrix*) override { return QxErrorNone; }
    QxError GetPropertyBoundingBox(VxBox&, float*) override { return QxErrorNone; }
    using VxNode::GetGeometry;
    int GetGeometry(int, Database** db, bool) override {
        if (!m_pModel)
            return 0;
        std::vector<const fixtures::Mesh*> meshes;
        if (m_nPart >= 0)
            meshes.push_back(&m_pModel->parts[m_nPart]);
        else if (m_pModel->parts.size() == 1)
            meshes.push_back(&m_pModel->parts[0]);
        // Reached by an assembly's root and by a model without parts; the caller's database
        // pointer is left untouched.
        if (meshes.empty())
            return 0;
        fixtures::Mesh all;
        if (*db) {
            // Append: read back what is there and load the union.
            Database& d = **db;
            for (int32_t k = 0; k < d.m_nTriangles; ++k) {
                const Triangle& t = d.m_pTriangles[k];
                // Each triangle gets three vertices of its own, so shared corners are repeated and
                // triangle k uses the indices 3k to 3k + 2.
                const int base = int(all.vertices.size());
                for (int32_t i : {t.i0, t.i1, t.i2})
                    all.vertices.push_back(d.m_pVertices[i]);
                all.triangles.push_back({base, base + 1, base + 2});
            }
        }
        for (const fixtures::Mesh* m : meshes)
            fixtures::Append(all, *m);
        // Comes before the cancel check, so a cancelled first read leaves the caller holding an
        // empty database to release. An existing database is still unchanged at that point,
        // because Load runs last.
        if (!*db)
            *db = new Database(0);
        if (m_pModel->cancelReading)
            throw "Cancel";
        fixtures::Load(**db, all);
        return 1;
    }
    void* SetSlcNodeGeometry(SLCDatabase* slc, SlcProgress progress, void* context) override {
        // Both records are written before the node throws or refuses, so a test can check them
        // after a failure too. The progress answer is only noted and does not stop anything.
        m_pModel->slcContours = slc ? slc->m_ContourCount : -1;
        m_pModel->askedToStop = progress ? progress(context, 0.5f) : -1;
        if (m_pModel->throwSlc)
            throw "the node cannot take the contours";
        return m_pModel->refuseSlc ? nullptr : m_pModel->slcHandle;
    }
    QxError GetPropertyUserData(const char*, const char* key, std::string& out) override {
        return GetPropertyUserData(key, out);
    }
    QxError GetPropertyUserData(const char* key, std::string& out) override {
        // Only the root of a model with several parts answers "1", and only to this key; any other
        // key or node gets "0" along with success.
        const bool assembly = std::string_view(key) == "VxAssembly" && m_pModel && m_nPart < 0 &&
                              m_pModel->parts.size() > 1;
        out.clear();
        out.push_back(assembly ? '1' : '0');
        return QxErrorNone;
    }
    QxError SetPropertyUserData(const char*, const char*, const char*) override {
        return QxErrorNone;
    }
    QxError SetPropertyUserData(const char*, const char*) override { return QxErrorNone; }
    QxError RemoveNode() override { return QxErrorNone; }
    int UnselectNode() override { return 0; }
    int IsSelectedNode() override { return 0; }
    // Counts the request and frees nothing; calls on the null form leave no trace.
    void DeleteNode() override {
        if (m_pModel)
            ++m_pModel->deleteCalls;
    }
    void SetDfltColor(int) override {}

private:
    Model* m_pModel;
    int m_nPart;
};

} // namespace fakescene
