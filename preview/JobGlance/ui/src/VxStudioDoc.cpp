#include "JobGlanceUi/VxStudioDoc.h"

#include "qwgenapp/CQRenderWinApp.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

#include <string>

namespace {

std::string VxStudioDocIni() {
    return platform::folders::IniFolder() + "/VxStudio.ini";
}

constexpr const char* kVxStudioDocLayouts[] = {"1View", "2Views", "3Views", "4Views"};

} // namespace

CVxStudioDoc::CVxStudioDoc(CQRenderWinApp* app) : CQRenderDoc(app) {
    m_bDrawBoundingBoxes =
        platform::profile::GetInt(VxStudioDocIni(), "VxOptions", "DrawBoundingBoxes", 0) != 0;
    SetScanBBoxFlag(m_bDrawBoundingBoxes);
    SetScanMaskFlag(kScanManipulation, true);
    MapCommand(
        kDisplayBoundingBox,
        [this](int) {
            m_bDrawBoundingBoxes = !m_bDrawBoundingBoxes;
            platform::profile::WriteString(VxStudioDocIni(), "VxOptions", "DrawBoundingBoxes",
                                           m_bDrawBoundingBoxes ? "1" : "0");
            SetScanBBoxFlag(m_bDrawBoundingBoxes);
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) { ui.SetCheck(m_bDrawBoundingBoxes); });
    MapCommand(
        kLayoutFirst, [this](int id) { LoadLayout(kVxStudioDocLayouts[id - kLayoutFirst]); }, {},
        kLayoutFirst + 3);
}

bool CVxStudioDoc::OnSaveDocument(const char* path) {
    // An unmodified document counts as saved: the job's tray file is left
    // exactly as the queue wrote it.
    if (!IsModified())
        return true;
    return CQRenderDoc::OnSaveDocument(path);
}

bool CVxStudioDoc::SaveBeforeClose() {
    if (!IsModified() || GetFileType(GetPathName().c_str()) == QxScene::kFileTray)
        return true;
    return DoSave(false);
}
