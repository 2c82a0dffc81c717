#pragma once
// A polymorphic handle of one open tray scene.
//
// Ownership: the scene handed out by the binder GetScene belongs to the active
// scene bridge and is never deleted by clients. FindNode returns a new wrapper
// (as a reference) that the caller deletes. The scene-held wrappers (from
// GetFirstTopNode and from GetActiveNode to GetPropertyDialogNode) belong to the
// scene: each such call re-points the same member wrapper, so a result stays
// valid only until the next such call on that scene; callers never delete them.
//
// The order of the virtual operations below is part of the interface.
//
// Thread rule: one thread at a time per scene.
#include "LinkBase/LinkBaseExport.h"
#include "LinkBase/QxTypes.h"
#include "LinkBase/VxNode.h"

#include <string>
#include <vector>

class CDocument;
class CWnd;

class LINKBASE_API VxScene {
public:
    VxScene();
    VxScene(const VxScene& other);
    VxScene& operator=(const VxScene& other);
    virtual ~VxScene();

    virtual std::string GetModelFileName() = 0;
    virtual QxError OpenNewModelFile(const char* path) = 0;
    virtual QxError OpenModelFile(const char* path) = 0;
    virtual QxError SaveModelFile(const char* path) = 0;
    virtual QxError CloseModelFile() = 0;
    virtual QxError PackModel(const char* path) const = 0;
    virtual QxError UnPackModel(const char* packPath, const char* folder) = 0;
    virtual QxError UnselectAllNodes() = 0;
    virtual QxError SetDocument(CDocument* document) = 0;
    virtual VxNode& GetFirstTopNode() = 0;
    virtual VxNode& FindNode(const char* id) = 0;
    virtual QxError RemoveUserData(const char* section, const char* key) = 0;
    virtual QxError GetUserData(const char* section, const char* key, std::string& out) = 0;
    virtual QxError SetUserData(const char* section, const char* key, const char* value) = 0;
    virtual QxError GetUserDataSectionNames(std::vector<std::string>& out) = 0;
    virtual QxError GetUserDataSection(const char* section, std::vector<std::string>& out,
                                       int option) = 0;
    virtual VxNode* GetActiveNode() = 0;
    virtual VxNode* GetActiveSelectedNode() = 0;
    virtual VxNode* GetFirstSelectedNode() = 0;
    // `previous` carries the underlying handle of the previous result (its GetInfo).
    virtual VxNode* GetNextSelectedNode(VxNode* previous) = 0;
    virtual VxNode* GetObjectPropertyDialogNode() = 0;
    virtual VxNode* GetPropertyDialogNode(CWnd* window) = 0;
    virtual void* GetSceneInfo() = 0;
};
