#pragma once
// The least an application document offers the scene interface: the path of
// the tray file it holds, its title and its modified flag. Applications derive
// their documents from it; the scene binders read only the path name.
// Thread rule: one thread at a time.
#include "LinkBase/LinkBaseExport.h"

#include <string>

class LINKBASE_API CDocument {
public:
    CDocument();
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    const std::string& GetPathName() const { return m_strPathName; }
    virtual void SetPathName(const char* path);
    const std::string& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const char* title);
    virtual void SetModifiedFlag(bool modified = true);
    virtual bool IsModified() const;

protected:
    std::string m_strPathName;
    std::string m_strTitle;
    bool m_bModified = false;
};
