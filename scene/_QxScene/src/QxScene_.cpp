/*
 * Forwards scene calls to the document and the node registry reached through Light(), so a
 * QxScene_ can be made for a single call and dropped. Methods that touch the document's members
 * directly hold its m_Mutex while they do. Opening, saving, closing, packing and unpacking go to
 * the document's own methods without taking the lock here.
 */
#include "_QxScene/QxScene_.h"

#include "LightDocument.h"

namespace {

LightDocument& Doc() {
    return Light().document;
}

} // namespace

std::string QxScene_::GetModelFileName() const {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    // The returned string is built before the lock is released, so the caller gets a copy of its
    // own.
    return Doc().m_sPath;
}

QxError QxScene_::OpenModelFile(const char* path) {
    return Doc().Open(path);
}
QxError QxScene_::OpenNewModelFile(const char* path) {
    return Doc().OpenNew(path);
}
QxError QxScene_::SaveModelFile(const char* path, unsigned flags) {
    return Doc().Save(path, flags);
}

QxError QxScene_::CloseModelFile() {
    Doc().Close();
    return QxErrorNone;
}

QxNode_* QxScene_::GetFirstTopNode() const {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    return Doc().m_pRoot;
}

QxNode_* QxScene_::FindNode(const QxItemID& id) const {
    return Light().registry.Find(id.GetString());
}

QxError QxScene_::PackModel(const char* path) const {
    return Doc().Pack(path);
}

QxError QxScene_::UnPackModel(const char* packPath, const char* folder) {
    return Doc().UnPack(packPath, folder);
}

QxError QxScene_::GetUserData(const char* section, const char* key, std::string& out) const {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    // The result of the attribute store is converted to QxError and passed on, not interpreted
    // here.
    return QxError(Doc().m_Attributes.Get(section, key, out));
}

QxError QxScene_::SetUserData(const char* section, const char* key, const char* value) {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    return QxError(Doc().m_Attributes.Set(section, key, value));
}

QxError QxScene_::RemoveUserData(const char* section, const char* key) {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    return QxError(Doc().m_Attributes.Remove(section, key));
}

QxError QxScene_::GetUserDataSectionNames(std::vector<std::string>& out) const {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    // Replaces whatever the caller's vector held, and does so while the lock still keeps the
    // attributes steady.
    out = Doc().m_Attributes.SectionNames();
    return QxErrorNone;
}

QxError QxScene_::GetUserDataSection(const char* section, std::vector<std::string>& out,
                                     int keysOnly) const {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    out = Doc().m_Attributes.Section(section, keysOnly);
    return QxErrorNone;
}

std::string QxScene_::GetLastError() const {
    std::lock_guard<std::recursive_mutex> lock(Doc().m_Mutex);
    return Doc().m_sError;
}
