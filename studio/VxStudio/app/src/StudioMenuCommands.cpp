// The menus' commands that no other part of the program serves: the tray's
// Save Bitmap (Ctrl+B) and Paste Special, and the main window's Language
// (the customisation of its tool bars) and the choice of how the object
// material is picked (from the list or from the colour palette).
#include "StudioApp.h"
#include "StudioCommands.h"
#include "StudioDialogs.h"
#include "StudioTrayDoc.h"
#include "VarnoMainFrame.h"

#include "VxGen/VxModes.h"
#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQCommandIds.h"
#include "qwgenapp/CQRenderChildFrame.h"
#include "qxscene/QxBatchCommands.h"

#include <QFileDialog>
#include <QImage>

#include <filesystem>

namespace studio_menu_commands {

constexpr int kSaveBitmap = 30044, kPasteSpecial = 57639, kLanguage = 30066,
              kSelectFromList = 40476, kSelectFromPalette = 40477, kNothingFirst = 40010,
              kNothingLast = 40011;

} // namespace studio_menu_commands

void CStudioTrayDoc::MapMenuCommands() {
    using namespace studio_menu_commands;
    // The active view's picture, saved where the user says (as the tray's
    // other files, not while a queued job is edited or for a dental case).
    MapCommand(
        kSaveBitmap, [this](int) { OnSaveBitmap(); },
        [this](CQCmdUI& ui) {
            ui.Enable(!m_pStudio->m_bEditJob && !IsEditing() && IsNotDentalCase() &&
                      ActiveView() != nullptr);
        });
    // The clipboard holds models only, so there is no other form to choose:
    // Paste Special pastes them as Paste does, as one undo step.
    MapCommand(
        kPasteSpecial,
        [this](int) {
            {
                QxBatchCommands batch(&GetScene(), "Insert Model");
                OnCmdMsg(qxcmd::kEditPaste);
            }
            CountModels();
            UpdateAllViews();
        },
        [this](CQCmdUI& ui) {
            CQCmdUI paste;
            paste.id = qxcmd::kEditPaste;
            ui.Enable(OnUpdateCmdUI(paste) && paste.enabled);
        });
}

CQRenderView* CStudioTrayDoc::ActiveView() {
    for (CQrMDIChildWnd* f : GetFrames())
        if (auto* frame = dynamic_cast<CQRenderChildFrame*>(f); frame && frame->GetActiveView())
            return frame->GetActiveView();
    return nullptr;
}

void CStudioTrayDoc::OnSaveBitmap() {
    CQRenderView* view = ActiveView();
    if (!view)
        return;
    const std::filesystem::path tray(GetPathName());
    const QString proposed =
        QString::fromStdString((tray.parent_path() / tray.stem()).string() + ".bmp");
    QFileDialog dialog(m_pStudio->Frame(), "Save Bitmap", proposed,
                       "Bitmap files (*.bmp);;PNG files (*.png)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix("bmp");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().front();
    // The format follows the name the user gave; a picture that cannot be
    // written is told, not passed over.
    const QString format = path.endsWith(".png", Qt::CaseInsensitive) ? "PNG" : "BMP";
    if (!view->grab().toImage().save(path, format.toLatin1().constData()))
        m_pStudio->Dialogs().Report("The picture cannot be written to " + path.toStdString());
}

void CVarnoMainFrame::MapMenuCommands() {
    using namespace studio_menu_commands;
    MapCommand(kLanguage, [this](int) { OnToolsCustomize(); });
    // Two ids the frame answers without doing anything: their buttons stay
    // enabled.
    MapCommand(
        kNothingFirst, [](int) {}, {}, kNothingLast);
    MapCommand(
        kSelectFromList, [](int id) { VxSetSelectFromPalette(id == kSelectFromPalette ? 1 : 0); },
        [](CQCmdUI& ui) {
            ui.SetCheck((IsSelectFromPalette() != 0) == (ui.id == kSelectFromPalette));
        },
        kSelectFromPalette);
}
