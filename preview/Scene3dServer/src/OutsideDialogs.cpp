#include "OutsideDialogs.h"

#include "JobGlanceUi/GlanceServices.h"
#include "VxGen/VxDynamic.h"
#include "VxProperiesLink/VxProperiesLink.h"
#include "qwgenapp/CQRenderDoc.h"

namespace scene3d_server {

namespace {
constexpr const char* kObjectDialogPlugin = "QxSampleObjectDlg.dll";
} // namespace

void RegisterOutsideDialogs() {
    jobglanceui::OutsideDialogs dialogs;
    dialogs.createMatrixEvents = [] { vxproperies_link::CallCreateMatrixEvents(); };
    dialogs.deleteMatrixEvents = [] { vxproperies_link::CallDeleteMatrixEvents(); };
    dialogs.showPropModal = [] { vxproperies_link::CallShowPropModal(); };
    dialogs.setSceneDocument = [](CQRenderDoc* document) {
        vxproperies_link::CallSetSceneDocument(document);
    };
    // The toolkit's object dialog, called by name; nothing happens when the
    // plug-in is missing (the preview has no message for it).
    dialogs.objectProperties = [](const std::string& argument) {
        VxCallDynamicDLL2(kObjectDialogPlugin, argument.c_str(), 0);
    };
    jobglanceui::SetOutsideDialogs(std::move(dialogs));
}

} // namespace scene3d_server
