// The entry point of the modeless object properties dialog: the dialog on
// the active document's scene, shown beside the main window, which goes on
// taking input; it deletes itself when closed, and goes with the document's
// window (it never outlives the scene it shows). Nothing without a document,
// its window or an active node (as at the program's start, when it is
// loaded).
#include "qwgenapp/CQObjectPropertyDialog.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"
#include "qxscene/QxScene.h"

extern "C" __attribute__((visibility("default"))) int Q3DTEntryPoint(const char*) {
    CQRenderWinApp* app = CQRenderWinApp::GetApp();
    CQRenderMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    CQRenderDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
    if (!doc || doc->GetFrames().empty() || !doc->GetScene().GetObjectPropertyDialogNode())
        return 0;
    auto* dialog = new CQObjectPropertyDialog(&doc->GetScene(), doc->GetFrames().front());
    dialog->setWindowFlag(Qt::Window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
    return 1;
}
