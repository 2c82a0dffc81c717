/*
 * Tests the geometry walk and the node queries that VxNode implements on top of its virtual
 * navigation and user-data calls. An in-memory tree of records stands in for a scene, and a thin
 * node class hands out a new wrapper for each navigation step, as the interface expects. The walk
 * reports leaves to a callback, which records their order and assembly flag. A global count of
 * live wrappers must return to zero after each walk, which shows that the walk deletes what it is
 * given.
 */
#include "LinkBase/VxNode.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx_node_test {

namespace {

// A scene of plain records and a wrapper over it that counts live wrappers, so
// the walk can be checked for leaks as well as for order.
struct Record {
    std::string name;
    QxNodeSubType subType = QxNodeSubTypeFile;
    std::map<std::string, std::string> data;
    // Plain back pointer; ownership runs downwards only, through children, so destroying the top
    // record frees the whole tree.
    Record* parent = nullptr;
    std::vector<std::unique_ptr<Record>> children;

    // Appends a child and returns a borrowed pointer to it. Without an assembly argument the
    // "VxAssembly" key is absent, which is a different case from the value "0".
    Record* Add(const std::string& childName, QxNodeSubType type, const char* assembly = nullptr) {
        auto child = std::make_unique<Record>();
        child->name = childName;
        child->subType = type;
        child->parent = this;
        if (assembly)
            child->data["VxAssembly"] = assembly;
        children.push_back(std::move(child));
        // The record sits on the heap behind its unique_ptr, so this pointer stays valid when
        // later additions make the vector reallocate.
        return children.back().get();
    }
};

int g_liveWrappers = 0;

// Navigation past an edge returns a new wrapper holding no record, not a null pointer, so the
// caller has a wrapper to delete in every case. Members that read m_r without a check, such as
// GetId and NodeSubType, must not be called on such a wrapper.
class FakeNode : public VxNode {
public:
    explicit FakeNode(Record* r) : m_r(r) { ++g_liveWrappers; }
    ~FakeNode() override { --g_liveWrappers; }
    Record* m_r;

    // Finds this record by address among its parent's children and wraps the one step places away.
    // The top record has no parent and therefore no siblings.
    VxNode* Sibling(int step) {
        if (!m_r || !m_r->parent)
            return new FakeNode(nullptr);
        auto& list = m_r->parent->children;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == m_r) {
                // Signed arithmetic lets the step before the first child come out as -1 and fail
                // the range check; with size_t it would wrap round to a huge index.
                const long j = long(i) + step;
                return new FakeNode(j >= 0 && j < long(list.size()) ? list[j].get() : nullptr);
            }
        return new FakeNode(nullptr);
    }
    VxNode* GetParentNode() override { return new FakeNode(m_r ? m_r->parent : nullptr); }
    VxNode* GetFirstChild() override {
        return new FakeNode(m_r && !m_r->children.empty() ? m_r->children.front().get() : nullptr);
    }
    VxNode* GetLastChild() override {
        return new FakeNode(m_r && !m_r->children.empty() ? m_r->children.back().get() : nullptr);
    }
    VxNode* GetNextNode() override { return Sibling(1); }
    VxNode* GetPrevNode() override { return Sibling(-1); }
    QxError GetPropertyFileName(std::string&) const override { return QxErrorFailed; }
    std::string GetPropertyFileName() const override { return {}; }
    QxError SetPropertyFileName(const char*) override { return QxErrorFailed; }
    QxError GetPropertyMatrix(VxMatrix&, int) override { return QxErrorFailed; }
    QxError SetPropertyMatrix(const VxMatrix&) override { return QxErrorFailed; }
    int GetVisibleFlag() const override { return 1; }
    void SetVisibleFlag(int) override {}
    // The same for every record, so nodes differ only in sub-type, user data and position in the
    // tree.
    QxNodeType NodeType() const override { return QxNodeTypeGroup; }
    QxNodeSubType NodeSubType() const override { return m_r->subType; }
    int IsGroupNode() override { return 0; }
    int IsBoxNode() override { return 0; }
    void* GetInfo() override { return m_r; }
    std::string GetId() override { return m_r->name; }
    QxError RemovePropertyUserData(const char*) override { return QxErrorFailed; }
    QxError RemovePropertyUserData(const char*, const char*) override { return QxErrorFailed; }
    QxError SetPropertyColor(VxColor&) override { return QxErrorFailed; }
    QxError GetPropertyColor(VxColor&) override { return QxErrorFailed; }
    QxError GetPropertyBoundingBox(VxBox&, int, const VxMatrix*) override { return QxErrorFailed; }
    QxError GetPropertyBoundingBox(VxBox&, float*) override { return QxErrorFailed; }
    using VxNode::GetGeometry;
    // Declaring this overload alone would hide the base's callback overload, which Walk calls; the
    // using-declaration keeps both visible.
    int GetGeometry(int, Database**, bool) override { return -1; }
    void* SetSlcNodeGeometry(SLCDatabase*, SlcProgress, void*) override { return nullptr; }
    QxError GetPropertyUserData(const char*, const char*, std::string&) override {
        return QxErrorFailed;
    }
    // A missing key is reported as a failure and leaves out untouched.
    QxError GetPropertyUserData(const char* key, std::string& out) override {
        auto it = m_r->data.find(key);
        if (it == m_r->data.end())
            return QxErrorFailed;
        out = it->second;
        return QxErrorNone;
    }
    QxError SetPropertyUserData(const char*, const char*, const char*) override {
        return QxErrorFailed;
    }
    QxError SetPropertyUserData(const char*, const char*) override { return QxErrorFailed; }
    QxError RemoveNode() override { return QxErrorFailed; }
    int UnselectNode() override { return 1; }
    int IsSelectedNode() override { return 1; }
    // Detaches the wrapper only; the record stays in its tree and the wrapper still counts as
    // live.
    void DeleteNode() override { m_r = nullptr; }
    void SetDfltColor(int) override {}
};

// Holds a copy of the name, because the leaf's wrapper may be gone by the time the test compares.
struct Visit {
    std::string name;
    bool inAssembly;
};

// Runs the subtree walk on `start`, the callback answering `stopAt` (a leaf
// name) with 0 and every other leaf with 1.
int Walk(Record* start, std::vector<Visit>& visits, const std::string& stopAt = "") {
    // The starting wrapper lives on the stack, so it has left the live count by the time the
    // caller checks for zero.
    FakeNode node(start);
    return node.GetGeometry(0, nullptr, [&](VxNode* leaf, bool inAssembly) {
        visits.push_back({leaf->GetId(), inAssembly});
        return leaf->GetId() == stopAt ? 0 : 1;
    });
}

TEST(VxNodeGeometryWalk, VisitsLeavesInOrderAndDeletesEveryWrapper) {
    Record top;
    top.name = "top";
    top.subType = QxNodeSubTypeTop;
    Record* single = top.Add("single", QxNodeSubTypeFile);
    Record* outer = top.Add("outer", QxNodeSubTypeAssembly, "1");
    outer->Add("a", QxNodeSubTypeFile);
    Record* inner = outer->Add("inner", QxNodeSubTypeAssembly, "1");
    inner->Add("b", QxNodeSubTypeFile);
    inner->Add("c", QxNodeSubTypeFile);
    Record* group = outer->Add("group", QxNodeSubTypeGroup);
    group->Add("hidden_in_group", QxNodeSubTypeFile);
    outer->Add("d", QxNodeSubTypeFile);
    // A group by sub-type but marked "2": its children are still walked, so the walk doesn't
    // depend on the assembly sub-type or on a mark of exactly 1.
    Record* marked2 = top.Add("marked2", QxNodeSubTypeGroup, "2");
    marked2->Add("e", QxNodeSubTypeFile);
    marked2->Add("f", QxNodeSubTypeFile);

    // One walk per row. For a single model the result is the callback's own answer; for an
    // assembly it is 1 even when the callback stopped the walk. Stopping at "b", inside the inner
    // assembly, also ends the outer level: "c", "group" and "d" are not visited.
    struct Row {
        const char* name;
        Record* start;
        std::string stopAt;
        int result;
        std::vector<std::string> leaves;
        bool inAssembly;
    } rows[] = {
        {"single_model_once_without_assembly", single, "", 1, {"single"}, false},
        {"single_model_answer_passes_through", single, "single", 0, {"single"}, false},
        {"nested_assembly_recursive_group_is_leaf",
         outer,
         "",
         1,
         {"a", "b", "c", "group", "d"},
         true},
        {"stop_ends_walk_but_result_is_one", outer, "b", 1, {"a", "b"}, true},
        {"assembly_marked_two_walks_children", marked2, "", 1, {"e", "f"}, true},
    };
    for (const Row& row : rows) {
        std::vector<Visit> visits;
        EXPECT_EQ(Walk(row.start, visits, row.stopAt), row.result) << row.name;
        // Must be an ASSERT, since the loop below indexes row.leaves by the number of visits.
        ASSERT_EQ(visits.size(), row.leaves.size()) << row.name;
        for (size_t i = 0; i < visits.size(); ++i) {
            EXPECT_EQ(visits[i].name, row.leaves[i]) << row.name;
            EXPECT_EQ(visits[i].inAssembly, row.inAssembly) << row.name;
        }
        EXPECT_EQ(g_liveWrappers, 0) << row.name;
    }
}

// An empty callback yields 0 for a model, but 1 for an assembly even though it has a leaf to
// report.
TEST(VxNodeGeometryWalk, MissingCallbackFailsForAModelAndPassesInsideAnAssembly) {
    Record top;
    top.subType = QxNodeSubTypeTop;
    Record* single = top.Add("single", QxNodeSubTypeFile);
    Record* assembly = top.Add("asm", QxNodeSubTypeAssembly, "1");
    assembly->Add("x", QxNodeSubTypeFile);
    FakeNode model(single);
    EXPECT_EQ(model.GetGeometry(0, nullptr, VxNode::GeometryCallback()), 0);
    FakeNode group(assembly);
    EXPECT_EQ(group.GetGeometry(0, nullptr, VxNode::GeometryCallback()), 1);
}

TEST(VxNode, AssemblyAndNullNodeQueries) {
    Record top;
    Record* a = top.Add("a", QxNodeSubTypeGroup, "1");
    Record* b = top.Add("b", QxNodeSubTypeGroup, "0");
    // Leading digits are enough: "12abc" counts as marked, while "0" and a missing key do not.
    Record* c = top.Add("c", QxNodeSubTypeGroup, "12abc");
    Record* d = top.Add("d", QxNodeSubTypeGroup);
    EXPECT_TRUE(FakeNode(a).IsAssemblyNode());
    EXPECT_FALSE(FakeNode(b).IsAssemblyNode());
    EXPECT_TRUE(FakeNode(c).IsAssemblyNode());
    EXPECT_FALSE(FakeNode(d).IsAssemblyNode());
    EXPECT_TRUE(FakeNode(nullptr).IsNullNode());
    EXPECT_FALSE(FakeNode(a).IsNullNode());
}

} // namespace

} // namespace vx_node_test
