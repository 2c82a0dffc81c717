/*
 * Holds the process-wide state of the light scene: a table of live nodes by id, and the one open
 * tray with its path, flags, attributes and tree. Both opening operations close the old tray
 * first, read into local objects and move them into the members only when a tree came back. A
 * failed Open therefore leaves a closed document and an error text, while OpenNew falls back on an
 * empty root. Document operations share one recursive lock, the node table has its own.
 */
#include "LightDocument.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QWriteVTF.h"

LightProcess& Light() {
    static LightProcess process;
    return process;
}

void NodeRegistry::Enter(const std::string& id, QxNode_* node) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A node entered under an id already present replaces the earlier entry.
    m_Nodes[id] = node;
}

void NodeRegistry::Leave(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Nodes.erase(id);
}

QxNode_* NodeRegistry::Find(const std::string& id) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Nodes.find(id);
    return it == m_Nodes.end() ? nullptr : it->second;
}

LightDocument::~LightDocument() {
    Close();
}

// The root removed by a caller takes the document with it: its path, flags
// and scene attributes no longer describe anything open.
void LightDocument::ForgetRoot(const QxNode_* node) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (node != m_pRoot)
        return;
    m_pRoot = nullptr;
    m_sPath.clear();
    m_nFlags = 0;
    m_Attributes.Clear();
}

void LightDocument::Close() {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_sPath.clear();
    m_nFlags = 0;
    m_Attributes.Clear();
    if (!m_pRoot)
        return;
    QxNode_* root = m_pRoot;
    // Cleared before the delete: when the dying root reports to ForgetRoot, the pointers differ
    // and that call returns at once. The nested lock works because the mutex is recursive.
    m_pRoot = nullptr;
    delete root;
}

QxError LightDocument::Open(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    Close();
    QiProfile attributes;
    QReadVTF reader(&attributes);
    unsigned flags = 0;
    QxNode_* root = reader.ReadFile(path, flags);
    if (!root) {
        m_sError = reader.GetError();
        return QxErrorFailed;
    }
    m_pRoot = root;
    m_nFlags = flags;
    m_Attributes = std::move(attributes);
    // ReadFile gives a root only for a non-null, non-empty path, so this never assigns null.
    m_sPath = path;
    return QxErrorNone;
}

QxError LightDocument::OpenNew(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    Close();
    if (path && *path) {
        QiProfile attributes;
        QReadVTF reader(&attributes);
        unsigned flags = 0;
        if (QxNode_* root = reader.ReadFile(path, flags)) {
            m_pRoot = root;
            m_nFlags = flags;
            m_Attributes = std::move(attributes);
        }
    }
    // An unreadable file is no error here; its reason is dropped and m_sPath stays empty either
    // way.
    if (!m_pRoot)
        m_pRoot = new QxNode_();
    m_pRoot->GetInfo()->m_sFileName = "New.vtf";
    return QxErrorNone;
}

QxError LightDocument::Save(const char* path, unsigned flags) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_pRoot) {
        m_sError = "no tray is open";
        return QxErrorFailed;
    }
    const std::string target = (path && *path) ? std::string(path) : m_sPath;
    // m_nFlags changes on reading and closing, not on saving, so a later default save again uses
    // the form last read.
    const unsigned form = flags == ~0u ? m_nFlags : flags;
    QWriteVTF writer(&m_Attributes);
    if (writer.WriteFile(target.c_str(), form, m_pRoot) != 0) {
        m_sError = writer.GetError();
        return QxErrorFailed;
    }
    m_sPath = target;
    // The root names the tray file: packing and relative model paths start
    // from it, so after a save under a new name it must name the new file.
    m_pRoot->GetInfo()->m_sFileName = target;
    return QxErrorNone;
}
