#include "ShVarnExt/VarnInfoShlExt.h"

#include "_QxScene/QZip.h"
#include "platform/Format.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <vector>

bool CVarnInfoShlExt::Load(const std::string& path) {
    m_sPath = path;
    // Read only: the tip is made from the archive at every look, so nothing
    // of it is stored in the user's file.
    QZip zip;
    std::string comment;
    m_bArchive = zip.GetCommnet(path.c_str(), comment) != 0;
    if (!m_bArchive)
        comment.clear();
    m_sParentMaterials = ParentMaterialsOf(comment);
    return m_bArchive;
}

std::string CVarnInfoShlExt::ParentMaterialsOf(const std::string& comment) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at <= comment.size()) {
        const std::size_t end = std::min(comment.find('\n', at), comment.size());
        if (end > at)
            pieces.push_back(comment.substr(at, end - at));
        at = end + 1;
    }
    // A package's writer marks a material it has none of with a lone ",":
    // that names no parent material.
    std::string text;
    for (std::size_t i = 1; i < pieces.size() && i <= 2; ++i) {
        if (pieces[i] == ",")
            continue;
        text += (text.empty() ? "" : ", ") + pieces[i];
    }
    return text;
}

bool CVarnInfoShlExt::GetInfoTip(std::string& tip, std::string& error) const {
    struct stat st {};
    if (m_sPath.empty() || ::stat(m_sPath.c_str(), &st) != 0) {
        error = "cannot read the file's status";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "a folder, not a model assembly package";
        return false;
    }
    if (!m_bArchive) {
        error = "not a model assembly package (no zip archive)";
        return false;
    }
    std::string date = "Invalid DateTime";
    std::tm local{};
    char text[256];
    if (localtime_r(&st.st_mtime, &local) && std::strftime(text, sizeof text, "%x %X", &local))
        date = text;
    // The size is written in the C locale whatever the process's numbers are.
    tip = "Type: Varno Studio Files\nParent Materials: " + m_sParentMaterials +
          "\nDate Modified: " + date +
          platform::format::Format("\nSize %.1f KB", double(st.st_size) / 1024.0);
    return true;
}
