#pragma once
// The process state of the light scene graph: the registry of live nodes by
// id and the one light document. Both sit in one object, the registry first,
// so the document's tree can still unregister while the library unloads.
#include "_QxScene/QiProfile.h"
#include "_QxScene/QxNode_.h"

#include <mutex>
#include <string>
#include <unordered_map>

// Live nodes by id text. Thread rule: any thread (own lock).
class NodeRegistry {
public:
    void Enter(const std::string& id, QxNode_* node);
    void Leave(const std::string& id);
    QxNode_* Find(const std::string& id) const;

private:
    mutable std::mutex m_Mutex;
    std::unordered_map<std::string, QxNode_*> m_Nodes;
};

// The one tray of the process. Thread rule: the operations lock m_Mutex; the
// tree under m_pRoot is used by callers who serialise themselves.
class LightDocument {
public:
    ~LightDocument();

    void Close();
    QxError Open(const char* path);
    QxError OpenNew(const char* path);
    QxError Save(const char* path, unsigned flags);
    QxError Pack(const char* destination) const;
    QxError UnPack(const char* packPath, const char* folder);
    // Called by a node that goes away, so a removed root is never used again.
    void ForgetRoot(const QxNode_* node);

    mutable std::recursive_mutex m_Mutex;
    std::string m_sPath;
    unsigned m_nFlags = 0;
    QiProfile m_Attributes;
    QxNode_* m_pRoot = nullptr; // owned
    mutable std::string m_sError;
};

struct LightProcess {
    NodeRegistry registry;
    LightDocument document;
};

LightProcess& Light();
