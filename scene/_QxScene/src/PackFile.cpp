// Pack files: the tray, its picture and its model files in one zip archive with
// the list "qpack.lst" that names the tray.
#include "LightDocument.h"

#include "_QxScene/PackTray.h"

#include "_QxScene/QZip.h"
#include "_QxScene/QZipItem.h"

#include "PathFunctions.h"
#include "TempPaths.h"
#include "ZipArchive.h"

#include "platform/Folders.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kListName = "qpack.lst";

// Two entries of the list name one file: the same path ("/" and "\" alike),
// unless both exist and are different files; or, spelled differently, the
// same existing file (a link, a folder that ignores letter case).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool both = stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0;
    if (IsSamePath(a.c_str(), b.c_str()))
        return !both || (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
    return both && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The tray first, then every model file node, each node before its children.
void CollectFiles(const QxNode_* node, std::vector<std::string>& files) {
    const QxNodeSubType sub = node->NodeSubType();
    if (node->NodeType() == QxNodeTypeGroup &&
        (sub == QxNodeSubTypeTop || sub == QxNodeSubTypeFile)) {
        const std::string file = node->GetPropertyFileName();
        bool known = false;
        for (const std::string& f : files)
            known = known || SameFile(f, file);
        if (!file.empty() && !known)
            files.push_back(file);
    }
    for (const QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode())
        CollectFiles(child, files);
}

} // namespace

QxError PackTray(const QxNode_* root, const char* destination, std::string& error) {
    auto fail = [&](std::string reason) {
        error = std::move(reason);
        return QxErrorFailed;
    };
    if (!root)
        return fail("no tray is open");
    std::vector<std::string> files;
    CollectFiles(root, files);
    if (files.empty())
        return fail("the tray names no file");
    const std::string trayPath = files[0];

    // The list names the tray by its bare name and the models by their paths.
    std::string list = "MODEL: " + GetFileNameExt(trayPath) + "\r\n";
    for (std::size_t i = 1; i < files.size(); ++i)
        list += "MODEL: " + files[i] + "\r\n";
    ScratchFolder scratch(platform::folders::TempFolder());
    const std::string listPath = scratch.Path() + "/" + kListName;
    UniqueFile listFile(scratch.Path());
    if (!scratch.IsMade() || !listFile.Write(list.data(), list.size()) ||
        !listFile.CommitAs(listPath))
        return fail("cannot make the pack's list file");

    std::string picture = trayPath;
    ChangeFileExt(picture, "bmp");
    if (FileExists(picture))
        files.insert(files.begin() + 1, picture);
    files.push_back(listPath);

    // Every entry is stored under its bare name: two files of one name would
    // replace one another when unpacked.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (SameEntryName(GetFileNameExt(files[i]), GetFileNameExt(files[j])))
                return fail("\"" + files[j] + "\" and \"" + files[i] +
                            "\" would be packed under one name");

    std::string target = destination && *destination ? ToSlashes(destination) : trayPath;
    if (!(destination && *destination))
        ChangeFileExt(target, "vzf");
    target = GetFullPath(target);
    // Built beside the target and renamed over it, so a failed pack leaves any
    // earlier pack as it was and never a partial one.
    ScratchFolder building(GetParentFolder(target));
    if (!building.IsMade())
        return fail("cannot write in the folder of \"" + target + "\"");
    const std::string archive = building.Path() + "/pack.zip";
    for (const std::string& file : files) {
        QZip zip;
        if (!zip.bZip(archive.c_str(), nullptr, file.c_str(), 0, 0, 1))
            return fail(zip.GetError());
    }
    if (std::rename(archive.c_str(), target.c_str()) != 0)
        return fail("cannot write \"" + target + "\"");
    return QxErrorNone;
}

QxError UnPackTray(const char* packPath, const char* folder, std::string& trayPath,
                   std::string& error) {
    auto fail = [&](std::string reason) {
        error = std::move(reason);
        return QxErrorFailed;
    };
    if (!packPath || !*packPath || !FileExists(packPath))
        return fail("no pack file to unpack");
    const std::string pack = GetFullPath(packPath);
    const std::string target =
        GetFullPath(folder && *folder ? ToSlashes(folder) : GetParentFolder(pack));
    // A pack whose list names no tray is refused before anything is written,
    // so a refused pack leaves nothing behind and an old list in the folder is
    // never taken for this one's.
    std::string line, listError, named;
    if (!ReadPackListLine(pack, line, listError))
        return fail(QZipItem(pack.c_str(), kListName).m_nIndex < 0
                        ? "the pack holds no \"qpack.lst\""
                        : "the pack's list cannot be read: " + listError);
    if (!TrayNameOfList(line, named))
        return fail("the pack's list does not name its tray");
    const std::string trayName = GetFileNameExt(named);
    if (trayName.empty() || trayName == "." || trayName == "..")
        return fail("the pack's list does not name its tray");
    if (QZipItem(pack.c_str(), trayName.c_str()).m_nIndex < 0)
        return fail("the pack holds no tray " + QuoteForError(trayName));
    if (!MakeFolderChain(target))
        return fail("cannot make the folder \"" + target + "\"");
    QZip zip;
    if (!zip.bUnZip(pack.c_str(), target.c_str(), "*.*", 1))
        return fail(zip.GetError());
    trayPath = JoinPath(target, trayName);
    return QxErrorNone;
}

QxError LightDocument::Pack(const char* destination) const {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_pRoot) {
        m_sError = "no tray is open";
        return QxErrorFailed;
    }
    return PackTray(m_pRoot, destination, m_sError);
}

QxError LightDocument::UnPack(const char* packPath, const char* folder) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::string tray;
    if (UnPackTray(packPath, folder, tray, m_sError) != QxErrorNone)
        return QxErrorFailed;
    return Open(tray.c_str());
}
