#include "OutsideDialogs.h"

#include "JobGlanceUi/GlanceServices.h"
#include "VxProperiesLink/VxProperiesLink.h"
#include "qwgenapp/CQRenderDoc.h"

namespace scene3d_server {

void RegisterOutsideDialogs() {
    jobglanceui::OutsideDialogs dialogs;
    dialogs.createMatrixEvents = [] { vxproperies_link::CallCreateMatrixEvents(); };
    dialogs.deleteMatrixEvents = [] { vxproperies_link::CallDeleteMatrixEvents(); };
    dialogs.showPropModal = [] { vxproperies_link::CallShowPropModal(); };
    dialogs.setSceneDocument = [](CQRenderDoc* document) {
        vxproperies_link::CallSetSceneDocument(document);
    };
    dialogs.objectProperties = [](const std::string&) { vxproperies_link::CallShowPropModal(); };
    jobglanceui::SetOutsideDialogs(std::move(dialogs));
}

} // namespace scene3d_server
