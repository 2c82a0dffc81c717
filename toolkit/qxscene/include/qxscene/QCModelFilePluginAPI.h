#pragma once
// The interface of model-file reader plug-ins. A plug-in is a shared library
// in the toolkit's "qdb" folder ($QX_QDB_DIR, else "qdb" beside libqxscene)
// named "qdb" + the extension it reads ("qdbslc.so" or "libqdbslc.so" reads
// ".slc"); it exports the C function GetQCModelFileAPI, which answers a new
// plug-in object that the toolkit deletes. A plug-in's reader takes its
// extension over from the built-in readers.
// Thread rule: the scene's thread.
#include "qxscene/QxExport.h"

#include <string>

class QxNode;

// What a reader asks of its caller while it reads.
class QX_API QCModelFileReadCallback {
public:
    virtual ~QCModelFileReadCallback();
    // The two switches a reader sets first: whether progress is shown and
    // whether the read may be cancelled.
    virtual void ShowProgress(int /*show*/) {}
    virtual void AllowCancel(int /*allow*/) {}
    virtual void Progress(float /*fraction*/) {}
    virtual bool IsCancelled() { return false; }
    // The path to use for a file the model names (as given by default).
    virtual std::string MapPath(const char* path) { return path ? path : ""; }
    virtual void NodeAdded(QxNode* /*node*/) {}
    // Why the file cannot be read, told by a reader before it answers 0: the
    // caller shows it with the file's name, so that a user learns what is
    // wrong with the file rather than only that it failed.
    virtual void ReadFailed(const char* /*reason*/) {}
};

// A file's picture as a plug-in gives it: a picture file (BMP) in a folder
// made for the one call, which the record removes with everything in it when
// it is destroyed, so that pictures of two calls never meet.
class QX_API QCModelFilePreview {
public:
    QCModelFilePreview() = default;
    ~QCModelFilePreview();
    QCModelFilePreview(const QCModelFilePreview&) = delete;
    QCModelFilePreview& operator=(const QCModelFilePreview&) = delete;
    std::string path;   // the picture
    int flag = 0;       // 1 once `path` names a picture
    std::string folder; // the call's own folder, removed with the record
};

class QX_API QCModelFilePluginAPI {
public:
    virtual ~QCModelFilePluginAPI();    // slot 0
    virtual int Version() { return 1; } // slot 1
    // Reads the file into `node` (a model node: a reader gives it its mesh
    // with InsertPolygonList, or children); non-zero on success.
    virtual int Read(const char* path, QxNode* node, QCModelFileReadCallback* callback) = 0;    // 2
    virtual int Write(const char* /*path*/, QxNode* /*node*/, void* /*callback*/) { return 0; } // 3
    // The file's picture into `preview`; non-zero when there is one.
    virtual int Preview(const char* /*path*/, QCModelFilePreview* /*preview*/) { return 0; } // 4
};

// The export each plug-in defines.
extern "C" {
typedef QCModelFilePluginAPI* (*GetQCModelFileAPIFunction)();
}
