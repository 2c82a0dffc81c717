// The library's one application state: the current document, and the
// registration of the job preview calls with the build engine.
#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "JobGlance/JobGlanceWindows.h"
#include "ScenePicture.h"
#include "TextCase.h"
#include "TrayTemplates.h"

#include "LayerSection/JobPreview.h"
#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/MaterialExports.h"
#include "_QxScene/QZip.h"
#include "_QxScene/QxNode_.h"
#include "_QxScene/QxScene_.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Prompt.h"
#include "qxraster/QxRaster.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 400;
constexpr int kJpegQuality = 75;

std::unique_ptr<CJobDocument>& Current() {
    static std::unique_ptr<CJobDocument> document;
    return document;
}

// The library's state besides its document.
struct AppState {
    bool mainWindow = false;
    bool exiting = false;
    std::optional<TrayTemplateMap> templates; // none until GetMainWnd loads them
    std::string lastPath;                     // of the last open: OnFileOpen's answer
};
AppState& State() {
    static AppState state;
    return state;
}

jobglance::IGlanceWindows*& WindowsRegistration() {
    static jobglance::IGlanceWindows* windows = nullptr;
    return windows;
}

std::string Trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A pack stores an SLC model under "NAME.slc.stl"; the pack's list
// ("qpack.lst" beside the unpacked tray, "MODEL: PATH" a line) names it, and
// it gets its "NAME.slc" name back. Only file names of the list are taken
// (its folders are the packing station's), so nothing outside the folder is
// touched; a file that is missing or cannot be renamed is left.
void RepairSlcModels(const std::string& trayPath) {
    const std::filesystem::path folder = std::filesystem::path(trayPath).parent_path();
    std::ifstream list(folder / "qpack.lst");
    std::string line;
    while (std::getline(list, line)) {
        const std::string lower = jobglance::Lower(line);
        if (lower.find(".slc.stl") == std::string::npos || line.size() <= 7)
            continue;
        // The name after "MODEL: ", with either separator of the packing station.
        std::string named = Trim(line.substr(7));
        const std::size_t slash = named.find_last_of("/\\");
        if (slash != std::string::npos)
            named = named.substr(slash + 1);
        const std::string lowerName = jobglance::Lower(named);
        const std::size_t stl = lowerName.find(".stl");
        if (named.empty() || named == "." || named == ".." || stl == std::string::npos ||
            lowerName.find(".slc.stl") == std::string::npos)
            continue;
        // Named in lower case, as the station that unpacked packs always did.
        std::error_code ec;
        std::filesystem::rename(folder / named, folder / lowerName.substr(0, stl), ec);
    }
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
    CloseAllDocuments();
    State().lastPath = path ? path : "";
    if (!path || !*path)
        return nullptr;
    auto document = std::make_unique<CJobDocument>();
    std::string error;
    if (!document->Open(path, error))
        return nullptr;
    if (title)
        document->SetTitle(title);
    Current() = std::move(document);
    if (IGlanceWindows* windows = GetWindows())
        windows->Opened(Current()->Path(), Current()->Title());
    return Current().get();
}

void CloseAllDocuments() {
    Current().reset();
    // Callers close between jobs whatever the window's save does: nothing
    // it throws reaches them.
    try {
        if (IGlanceWindows* windows = GetWindows())
            windows->ClosedAll();
    } catch (...) {
    }
}

CJobDocument* GetScene() {
    return Current().get();
}

bool CreateSceneBitmap() {
    const CJobDocument* document = Current().get();
    if (!document)
        return false;
    std::string error;
    // A 24-bit bitmap, by its extension.
    return QxRaster::WritePicture(document->PicturePath(".bmp"),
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
    // The window shows the same tray: its printed models too.
    if (IGlanceWindows* windows = GetWindows())
        windows->ShowReady(height, ready);
    for (CJobDocument::Model& m : document->Models()) {
        // Only the models right under the tray's top, shown, with a mesh.
        if (m.node->GetParentNode() != document->Root() || !CJobDocument::IsShown(m.node) ||
            !m.HasGeometry())
            continue;
        if (height > m.box[5])
            m.color = ready;
    }
}

int ShowLayerSection(float height, int showCompleted) {
    CJobDocument* document = Current().get();
    if (!document)
        return 1;
    // The build engine calls this from its build: a failure to draw is a
    // picture not written (0), never an exception in the build.
    try {
        document->SetClipHeight(height);
        if (showCompleted)
            ShowReadyNodes(height);
        std::string error;
        return platform::image::WriteJpegFile(document->PicturePath("_progress.jpg"),
                                              DrawScene(*document, kPictureWidth, kPictureHeight),
                                              kJpegQuality, error)
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

void SetTitle(const char* title) {
    // Callers name what the window shows (a build's progress, a review):
    // a caption that ignored them would call every tray by the program.
    if (IGlanceWindows* windows = GetWindows())
        windows->SetFrameTitle(title ? title : "");
}

int GetMainWnd(int loadTrays) {
    AppState& state = State();
    if (state.exiting)
        return 0;
    state.mainWindow = true;
    int handle = 1;
    if (IGlanceWindows* windows = GetWindows())
        handle = windows->MainWindow();
    if (loadTrays) {
        std::string data;
        GetDataFolder(data);
        const std::string root = platform::profile::GetString(
            platform::folders::IniFolder() + "/VxStudio.ini", "Env", "QR_ROOT", "");
        state.templates =
            LoadOrScanTrayTemplates(data + "trays.cfg", root.substr(0, 255) + "/Template/Models");
    }
    return handle;
}

void Exit() {
    State().exiting = true;
    State().mainWindow = false;
    if (IGlanceWindows* windows = GetWindows())
        windows->Exit();
}

unsigned char* GetTraysData(int* length) {
    const std::optional<TrayTemplateMap>& templates = State().templates;
    const std::vector<uint8_t> bytes = StoreTrayTemplates(templates ? &*templates : nullptr);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (!block) {
        if (length)
            *length = 0;
        return nullptr;
    }
    std::memcpy(block, bytes.data(), bytes.size());
    if (length)
        *length = int(bytes.size());
    return block;
}

namespace {

// A tray with no picture beside it travels with one drawn from the document,
// under the name the picture beside it would have: the job queue shows a
// queued job by it. The user's folder is not written to; the pack is
// changed in a copy beside it and replaced whole, or left as it was.
void AddDrawnPicture(const CJobDocument& document, const std::string& pack) {
    std::error_code ec;
    if (std::filesystem::exists(document.PicturePath(".bmp"), ec))
        return;
    const std::string scratch = platform::folders::MakeUniqueFolder(
        std::filesystem::path(pack).parent_path().string(), "jqn");
    if (scratch.empty())
        return;
    const std::string picture =
        scratch + "/" + std::filesystem::path(document.PicturePath(".bmp")).filename().string();
    const std::string copy = scratch + "/pack.zip";
    std::string error;
    QZip zip;
    if (QxRaster::WritePicture(picture, DrawScene(document, kPictureWidth, kPictureHeight),
                               error) &&
        std::filesystem::copy_file(pack, copy, ec) &&
        zip.bZip(copy.c_str(), nullptr, picture.c_str(), 0, 0, 1))
        std::filesystem::rename(copy, pack, ec);
    std::filesystem::remove_all(scratch, ec);
}

} // namespace

int PackModel(const char* packFile) {
    const CJobDocument* document = Current().get();
    if (!document || !packFile || !*packFile)
        return 0;
    // The scene's packing works on the process's light scene, which takes
    // this document's tray for it.
    QxScene_ scene;
    if (scene.OpenModelFile(document->Path().c_str()) != QxErrorNone ||
        scene.PackModel(packFile) != QxErrorNone)
        return 0;
    AddDrawnPicture(*document, packFile);
    return 1;
}

int UnPackModel(const char* packFile, const char* folder, char* trayPath) {
    // A job whose package is gone is told to the user where the preview
    // shows its windows; the answer does not wait for it.
    struct stat st {};
    if (!packFile || ::stat(packFile, &st) != 0) {
        const std::string text =
            std::string("Can not find file: ") + (packFile ? packFile : "") + " to unpack";
        if (IGlanceWindows* windows = GetWindows())
            windows->ShowMessage(text);
        else
            platform::prompt::ShowMessage(text);
        return 0;
    }
    if (!::UnPackModel(packFile, folder, trayPath))
        return 0;
    RepairSlcModels(trayPath);
    return 1;
}

int Run() {
    IGlanceWindows* windows = GetWindows();
    return windows ? windows->Run() : 0;
}

const char* OnFileOpen() {
    // The answer is what this command opened: "" when the user chose
    // nothing (or there is no dialog to choose in).
    State().lastPath.clear();
    if (IGlanceWindows* windows = GetWindows()) {
        const std::string path = windows->AskOpenPath();
        if (!path.empty())
            OpenDocumentFile(path.c_str(), nullptr);
    }
    return State().lastPath.c_str();
}

void RedrawAllViews() {
    if (IGlanceWindows* windows = GetWindows())
        windows->RedrawAll();
}

void SetWindows(IGlanceWindows* windows) {
    WindowsRegistration() = windows;
}

IGlanceWindows* GetWindows() {
    return WindowsRegistration();
}

void RegisterJobPreview() {
    ::RegisterJobPreview(&kProvider);
}

} // namespace jobglance
