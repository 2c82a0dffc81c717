// The document and pack functions of the job queue server.
#include "QxBridge/QxBridge.h"

#include "BridgeState.h"
#include "NullDoc.h"

#include "platform/Prompt.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// Callers' buffers for a tray path hold a whole path of this system (the
// limit with its terminating zero). A tray unpacked into a job folder may
// well pass 260 bytes: a long tray name in letters of two or three bytes
// each, below the data folder's own path.
constexpr std::size_t kTrayPathCapacity = PATH_MAX;

struct Documents {
    std::mutex mutex;
    std::vector<std::unique_ptr<CNullDoc>> list;
};

Documents& OpenDocuments() {
    static Documents documents;
    return documents;
}

bool Exists(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0;
}

} // namespace

CNullDoc::CNullDoc() = default;
CNullDoc::~CNullDoc() = default;

bool CNullDoc::OnOpenDocument(const char* path, const char* title) {
    SetPathName(path);
    SetTitle(title ? title : path);
    return true;
}

extern "C" {

CDocument* OpenDocumentFile(const char* path, const char* title) {
    if (SceneGeometrySwitch() || !path)
        return nullptr;
    Documents& docs = OpenDocuments();
    std::lock_guard<std::mutex> lock(docs.mutex);
    docs.list.clear();
    auto doc = std::make_unique<CNullDoc>();
    doc->OnOpenDocument(path, title);
    // A document whose tray cannot be read would hand the build an empty scene.
    if (LightScene().OpenModelFile(path) != QxErrorNone)
        return nullptr;
    docs.list.push_back(std::move(doc));
    return docs.list.back().get();
}

int PackModel(const char* packPath) {
    return LightScene().PackModel(packPath) == QxErrorNone ? 1 : 0;
}

int UnPackModel(const char* packPath, const char* folder, char* trayPath) {
    if (!Exists(packPath)) {
        platform::prompt::ShowMessage(std::string("Can not find file: ") +
                                      (packPath ? packPath : "") + " to unpack");
        return 0;
    }
    if (LightScene().UnPackModel(packPath, folder) != QxErrorNone)
        return 0;
    const std::string tray = LightScene().GetModelFileName();
    if (tray.empty() || !trayPath || tray.size() + 1 > kTrayPathCapacity)
        return 0;
    std::memcpy(trayPath, tray.c_str(), tray.size() + 1);
    return 1;
}
}
