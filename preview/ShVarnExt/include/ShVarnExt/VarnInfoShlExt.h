#pragma once
// The information shown for a model assembly package: its type, the parent
// materials its archive comment names, its modification date and its size.
// Only reads: the user's file is never written.
//
// Thread rule: one thread at a time per object; objects are independent.
#include "ShVarnExt/ShVarnExtExport.h"

#include <string>

class SHVARNEXT_API CVarnInfoShlExt {
public:
    // Keeps the path and reads the parent materials from the archive
    // comment (empty for no comment or an unreadable archive). False when the
    // file is no zip archive that can be read.
    bool Load(const std::string& path);
    const std::string& ParentMaterials() const { return m_sParentMaterials; }
    // "Type: ...\nParent Materials: ...\nDate Modified: ...\nSize %.1f KB";
    // false with the reason when the file's status cannot be read, or when it
    // is a folder or no archive Load could read (an empty file, another
    // kind of file): a tip would call it a package. The date
    // follows the process's LC_TIME locale, the size is in the C locale.
    bool GetInfoTip(std::string& tip, std::string& error) const;

    // The parent materials a package comment names: its lines split at "\n",
    // empty ones skipped; the second, then ", " and the third when there is one.
    static std::string ParentMaterialsOf(const std::string& comment);

private:
    std::string m_sPath;
    std::string m_sParentMaterials;
    bool m_bArchive = false;
};
