#pragma once
// A polymorphic handle (wrapper) of one node of the underlying scene.
//
// A wrapper whose handle is null is a null node: navigation past the end of a
// list, a missing parent or a failed lookup yields a null node, never a null
// pointer. On a null node only navigation, GetInfo and IsNullNode are defined;
// callers test IsNullNode before anything else.
//
// Ownership: wrappers returned by navigation, by VxScene::FindNode and by the
// binder GetNode are new heap objects that the caller deletes. Deleting a
// wrapper frees only the wrapper; the scene node stays in the scene.
//
// The order of the virtual operations below is part of the interface: every
// implementation and every caller is compiled against it. The destructor is
// virtual, because callers delete wrappers through this base, and comes last so
// that the slots of the operations keep their places.
//
// Thread rule: one thread per wrapper; the scene under it is serialised by the
// caller.
#include "LinkBase/LinkBaseExport.h"
#include "LinkBase/QxTypes.h"
#include "LinkBase/VxBox.h"
#include "LinkBase/VxColor.h"
#include "LinkBase/VxMatrix.h"

#include <functional>
#include <string>

class Database;
class SLCDatabase;

class LINKBASE_API VxNode {
public:
    // Called per leaf by the subtree form of GetGeometry: (leaf, inAssembly) ->
    // non-zero to go on. The leaf wrapper belongs to the walk.
    using GeometryCallback = std::function<int(VxNode* leaf, bool inAssembly)>;
    // Asked before each contour while SLC display geometry is built: (context,
    // fraction) -> non-zero to stop.
    using SlcProgress = int (*)(void* context, float fraction);

    VxNode();
    VxNode(const VxNode& other);
    // Copies nothing: implementations copy their own handle.
    VxNode& operator=(const VxNode& other);

    virtual VxNode* GetParentNode() = 0;
    virtual VxNode* GetFirstChild() = 0;
    virtual VxNode* GetLastChild() = 0;
    virtual VxNode* GetNextNode() = 0;
    virtual VxNode* GetPrevNode() = 0;
    virtual QxError GetPropertyFileName(std::string& out) const = 0;
    virtual std::string GetPropertyFileName() const = 0;
    virtual QxError SetPropertyFileName(const char* path) = 0;
    // The option is passed to the underlying scene.
    virtual QxError GetPropertyMatrix(VxMatrix& out, int option) = 0;
    virtual QxError SetPropertyMatrix(const VxMatrix& m) = 0;
    virtual int GetVisibleFlag() const = 0;
    virtual void SetVisibleFlag(int visible) = 0;
    virtual QxNodeType NodeType() const = 0;
    virtual QxNodeSubType NodeSubType() const = 0;
    // Non-zero for type 1 with sub-type 2 (a model file node).
    virtual int IsGroupNode() = 0;
    virtual int IsBoxNode() = 0;
    // The underlying node handle; null for a null node.
    virtual void* GetInfo() = 0;
    virtual std::string GetId() = 0;
    // Removes a key of the default user-data section.
    virtual QxError RemovePropertyUserData(const char* key) = 0;
    virtual QxError RemovePropertyUserData(const char* section, const char* key) = 0;
    virtual int IsNullNode();
    virtual QxError SetPropertyColor(VxColor& color) = 0;
    virtual QxError GetPropertyColor(VxColor& color) = 0;
    // Box of the node and its subtree, under `m` when given.
    virtual QxError GetPropertyBoundingBox(VxBox& out, int option, const VxMatrix* m) = 0;
    // Box of the node under 16 row-major floats when given.
    virtual QxError GetPropertyBoundingBox(VxBox& out, float* m16) = 0;
    // Subtree walk: for a node that is not an assembly, the callback's answer for
    // (this, false); for an assembly, the callback for every leaf below it with
    // inAssembly true, stopping at the first zero answer, and then 1. `id` and
    // `db` are not used here: the callback reads each leaf itself through the
    // leaf form below.
    virtual int GetGeometry(int id, Database** db, GeometryCallback callback);
    // Reads this node's triangles into a new Database (stored in *db, owned by
    // the caller from then on, also on failure) or appends them to *db.
    virtual int GetGeometry(int id, Database** db, bool applyMatrix) = 0;
    // Gives an SLC node its display geometry; the database stays the caller's.
    virtual void* SetSlcNodeGeometry(SLCDatabase* slc, SlcProgress progress, void* context) = 0;
    virtual QxError GetPropertyUserData(const char* section, const char* key, std::string& out) = 0;
    virtual QxError GetPropertyUserData(const char* key, std::string& out) = 0;
    virtual QxError SetPropertyUserData(const char* section, const char* key,
                                        const char* value) = 0;
    virtual QxError SetPropertyUserData(const char* key, const char* value) = 0;
    virtual QxError RemoveNode() = 0;
    virtual int UnselectNode() = 0;
    virtual int IsSelectedNode() = 0;
    // The wrapper gives up its node (an implementation may also delete the node).
    virtual void DeleteNode() = 0;
    virtual void SetDfltColor(int color) = 0;
    virtual ~VxNode();

    // Non-zero when "VxAssembly", read as a decimal integer, is not 0.
    int IsAssemblyNode();

private:
    int WalkAssembly(VxNode* node, const GeometryCallback& callback);
};
