// The library's one application state: the current document, and the
// registration of the job preview calls with the build engine.
#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "ScenePicture.h"

#include "LayerSection/JobPreview.h"
#include "_QxScene/QxNode_.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 400;
constexpr int kJpegQuality = 75;

std::unique_ptr<CJobDocument>& Current() {
    static std::unique_ptr<CJobDocument> document;
    return document;
}

// "VxAssembly", read as a decimal integer, is not 0.
bool IsAssembly(const QxNode_* node) {
    std::string mark;
    return node->GetPropertyUserData("VxAssembly", mark) == QxErrorNone &&
           std::atoi(mark.c_str()) != 0;
}

bool InAssembly(const QxNode_* node) {
    for (; node; node = node->GetParentNode())
        if (IsAssembly(node))
            return true;
    return false;
}

// The ready colour of the station (0x00BBGGRR).
uint32_t ReadyColor() {
    const int32_t value = platform::profile::GetInt(
        platform::folders::IniFolder() + "/VxStudio.ini", "VxPlacementValidation", "ReadyColor", 0);
    return uint32_t(value) & 0xFFFFFF;
}

void ShowReadyNodesEntry(float height) {
    jobglance::ShowReadyNodes(height);
}
int ShowLayerSectionEntry(float height, int showCompleted) {
    return jobglance::ShowLayerSection(height, showCompleted);
}
void HideNodeEntry(const char* nodeId) {
    jobglance::HideNode(nodeId);
}

const JobPreviewProvider kProvider{&ShowReadyNodesEntry, &ShowLayerSectionEntry, &HideNodeEntry};

// The engine reaches the preview from the moment the library is loaded.
struct Registration {
    Registration() { jobglance::RegisterJobPreview(); }
    ~Registration() { ::RegisterJobPreview(nullptr); }
} g_Registration;

} // namespace

namespace jobglance {

CJobDocument* OpenDocumentFile(const char* path, const char* title) {
    // One tray at a time: the earlier one closes first, also when this one
    // cannot be read.
    Current().reset();
    if (!path || !*path)
        return nullptr;
    auto document = std::make_unique<CJobDocument>();
    std::string error;
    if (!document->Open(path, error))
        return nullptr;
    if (title)
        document->SetTitle(title);
    Current() = std::move(document);
    return Current().get();
}

void CloseAllDocuments() {
    Current().reset();
}

CJobDocument* GetScene() {
    return Current().get();
}

bool CreateSceneBitmap() {
    const CJobDocument* document = Current().get();
    if (!document)
        return false;
    std::string error;
    return WriteBmpFile(document->PicturePath(".bmp"),
                        DrawScene(*document, kPictureWidth, kPictureHeight), error);
}

void HideNode(const char* nodeId) {
    CJobDocument* document = Current().get();
    if (!document || !nodeId)
        return;
    QxNode_* node = document->FindNode(nodeId);
    if (!node)
        return;
    // A node that is or lies in an assembly hides its own children; any
    // other node hides itself.
    if (InAssembly(node)) {
        for (QxNode_* child = node->GetFirstChild(); child; child = child->GetNextNode())
            child->SetVisibleFlag(0);
    } else {
        node->SetVisibleFlag(0);
    }
    CreateSceneBitmap();
}

void ShowReadyNodes(float height) {
    CJobDocument* document = Current().get();
    if (!document)
        return;
    const uint32_t ready = ReadyColor();
    for (CJobDocument::Model& m : document->Models()) {
        // Only the models right under the tray's top, shown, with a mesh.
        if (m.node->GetParentNode() != document->Root() || !CJobDocument::IsShown(m.node) ||
            m.triangles.empty())
            continue;
        if (height > m.box[5])
            m.color = ready;
    }
}

int ShowLayerSection(float height, int showCompleted) {
    CJobDocument* document = Current().get();
    if (!document)
        return 1;
    document->SetClipHeight(height);
    if (showCompleted)
        ShowReadyNodes(height);
    std::string error;
    return platform::image::WriteJpegFile(document->PicturePath("_progress.jpg"),
                                          DrawScene(*document, kPictureWidth, kPictureHeight),
                                          kJpegQuality, error)
               ? 1
               : 0;
}

void SetTitle(const char*) {}

void RegisterJobPreview() {
    ::RegisterJobPreview(&kProvider);
}

} // namespace jobglance
