// The entry point of the object properties dialog: the dialog, modal, on
// the active document's scene; nothing without a document or an active
// node.
#include "qwgenapp/CQObjectPropertyDialog.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"
#include "qxscene/QxScene.h"

extern "C" __attribute__((visibility("default"))) int Q3DTEntryPoint(const char*) {
    CQRenderWinApp* app = CQRenderWinApp::GetApp();
    CQRenderMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    CQRenderDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
    if (!doc || !doc->GetScene().GetObjectPropertyDialogNode())
        return 0;
    CQObjectPropertyDialog dialog(&doc->GetScene(), frame);
    dialog.exec();
    return 1;
}
