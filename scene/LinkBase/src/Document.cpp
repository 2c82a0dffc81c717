/*
 * Stores the path, title and modified flag independently of each other; a null path or title
 * becomes an empty string, since std::string must not be assigned from null.
 */
#include "LinkBase/Document.h"

CDocument::CDocument() = default;
CDocument::~CDocument() = default;

void CDocument::SetPathName(const char* path) {
    m_strPathName = path ? path : "";
}
void CDocument::SetTitle(const char* title) {
    m_strTitle = title ? title : "";
}
void CDocument::SetModifiedFlag(bool modified) {
    m_bModified = modified;
}
bool CDocument::IsModified() const {
    return m_bModified;
}
