#pragma once
// The light scene: a facade without state over the one light document of the
// process, which holds the tray file path, the format flags of the last read,
// the scene attributes and the tree. Every QxScene_ object works on that same
// document. Errors are QxError values: 0 success, 1 failure.
//
// Thread rule: the document operations below take the document's lock; the
// tree they hand out is not locked, so callers serialise their use of nodes.
#include "_QxScene/QxItemID.h"
#include "_QxScene/QxNode_.h"
#include "_QxScene/_QxSceneExport.h"

#include "LinkBase/QxTypes.h"

#include <string>
#include <vector>

class CWnd;

class QXSCENE_API QxScene_ {
public:
    // Format flags of tray files: bit 0 the binary form; bit 1 asks the writer
    // to zip the written file in place; all bits set mean the flags of the
    // last file read.
    static constexpr unsigned kBinary = 1;
    static constexpr unsigned kZipped = 2;
    static constexpr unsigned kLastRead = ~0u;

    std::string GetModelFileName() const;
    // Reads the tray file (again, also when it is the open one); 1 and a
    // closed document when it cannot be read.
    QxError OpenModelFile(const char* path);
    // A new tray: the file at `path` when one is given and readable, else an
    // empty root; the root's file name becomes "New.vtf".
    QxError OpenNewModelFile(const char* path);
    // Writes the tray to `path` (the open path when empty) in the form `flags`
    // asks; afterwards the document and its root name the written file.
    QxError SaveModelFile(const char* path, unsigned flags = kLastRead);
    QxError CloseModelFile();

    QxNode_* GetFirstTopNode() const;
    QxNode_* FindNode(const QxItemID& id) const;
    QxNode_* GetActiveNode() const { return GetFirstTopNode(); }
    QxNode_* GetActiveSelectedNode() const { return GetFirstTopNode(); }
    QxNode_* GetFirstSelectedNode() const { return GetFirstTopNode(); }
    QxNode_* GetObjectPropertyDialogNode() const { return GetFirstTopNode(); }
    QxNode_* GetPropertyDialogNode(CWnd*) const { return GetFirstTopNode(); }
    QxNode_* GetNextSelectedNode(QxNode_* node) const {
        return node ? node->GetNextNode() : nullptr;
    }
    QxError UnselectAllNodes() { return QxErrorNone; }

    // Packs the tray, its picture and its model files into one pack file (the
    // tray path with the extension "vzf" when `path` is empty). Fails, leaving
    // no pack behind, when the tray has no file, a file cannot be added, two
    // files would be stored under the same name or the list cannot be made.
    QxError PackModel(const char* path) const;
    // Unpacks into `folder` (the pack's own folder when empty, made when
    // missing) and opens the tray the pack's list names.
    QxError UnPackModel(const char* packPath, const char* folder);

    QxError GetUserData(const char* section, const char* key, std::string& out) const;
    // Stores any value, also an empty one.
    QxError SetUserData(const char* section, const char* key, const char* value);
    QxError RemoveUserData(const char* section, const char* key);
    QxError GetUserDataSectionNames(std::vector<std::string>& out) const;
    QxError GetUserDataSection(const char* section, std::vector<std::string>& out,
                               int keysOnly) const;

    // The reason of the last failed open, save, pack or unpack of the
    // document (shared by every facade).
    std::string GetLastError() const;
};
