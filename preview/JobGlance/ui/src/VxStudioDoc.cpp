#include "JobGlanceUi/VxStudioDoc.h"

#include "qwgenapp/CQRenderWinApp.h"

#include "VxPlaceValidation/VxPlaceValidation.h"
#include "qxscene/QxBatchCommands.h"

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
    MapCommand(kPlacementValidation, [this](int) {
        QxBatchCommands batch(&GetScene(), "Placement Validation");
        VxPlacementValidation(&GetScene());
    });
    MapCommand(kAutomaticPlacement, [this](int) { AutomaticPlacement(); });
    MapCommand(
        kDynamicCheck,
        [](int) {
            const bool on = platform::profile::GetInt(VxStudioDocIni(), "VxConstraints",
                                                      "bDynamicCheck", 0) != 0;
            platform::profile::WriteString(VxStudioDocIni(), "VxConstraints", "bDynamicCheck",
                                           on ? "0" : "1");
        },
        [](CQCmdUI& ui) {
            ui.SetCheck(platform::profile::GetInt(VxStudioDocIni(), "VxConstraints",
                                                  "bDynamicCheck", 0) != 0);
        });
    // The tray's behaviours while models are moved in the window: no model
    // leaves the tray or enters another, dropped models lie on the floor.
    VxCreateCollisionEvents(this);
    VxCreateAutoLayOnEvents(this);
    VxCreateAutoLayoutEvents(this);
}

void CVxStudioDoc::AutomaticPlacement() {
    bool fitted = false;
    {
        QxBatchCommands batch(&GetScene(), "Automatic Placement");
        QxBBox everywhere;
        fitted = VxPlacementAutoLayout(&GetScene(), &everywhere) != 0;
        VxPlacementValidation(&GetScene());
    }
    if (!fitted)
        GetApp()->Prompts().Report(
            "There is not enough room for all objects on the tray!\nSome models are outside "
            "tray limits.\n While proceeding to \u2018Build\u2019, extra remaining models will be "
            "arranged in a new tray.");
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
