/*
 * Connects a document's new, open, save and close steps to the scene it holds. Opening and saving
 * let the scene work first; path, title and modified flag follow only when it reports no error, so
 * a failed call leaves them alone.
 */
#include "qxscene/QxDocument.h"

#include <string>

namespace {

// Both separators count: "a\b/part.vtf" gives "part.vtf".
std::string QxDocumentTitle(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

QxDocument::~QxDocument() = default;

bool QxDocument::OnNewDocument() {
    m_Scene.OpenNewModelFile();
    SetPathName("");
    SetTitle("New.vtf");
    SetModifiedFlag(false);
    return true;
}

bool QxDocument::OnOpenDocument(const char* path) {
    if (m_Scene.OpenModelFile(path) != QxErrorNone)
        return false;
    SetPathName(m_Scene.GetModelFileName().c_str());
    SetTitle(QxDocumentTitle(path).c_str());
    SetModifiedFlag(false);
    return true;
}

bool QxDocument::OnSaveDocument(const char* path) {
    if (m_Scene.SaveModelFile(path) != QxErrorNone)
        return false;
    SetPathName(m_Scene.GetModelFileName().c_str());
    SetTitle(QxDocumentTitle(m_Scene.GetModelFileName()).c_str());
    SetModifiedFlag(false);
    return true;
}

void QxDocument::OnCloseDocument() {
    m_Scene.CloseModelFile();
    SetPathName("");
}
