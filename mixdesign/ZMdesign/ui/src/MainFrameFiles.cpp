// The main window's file commands: new, open and save through the database
// dialogs or plain files, the close question, the recent files and the two
// imports with their file dialogs.
#include "ZMdesign/ImportExport.h"
#include "ZMdesignUi/DesignerDialogs.h"
#include "ZMdesignUi/EditingDialogs.h"
#include "ZMdesignUi/MainFrame.h"
#include "platform/Profile.h"

#include <QFileDialog>
#include <QSpinBox>

#include <filesystem>

namespace zmd {

namespace main_frame_files {

const char* const kRecentSection = "Recent File List";
// The import folders, kept beside the designer's other values.
const char* const kSettingsSection = "Settings";
// Sets how many keys, File1 to File4, the list can take in the profile. Reading and writing both
// loop from 1 to this number, so a larger value needs no other change here.
constexpr int kRecentCount = 4;

} // namespace main_frame_files

bool CMainFrame::NewDocument() {
    if (!m_pDoc->OnNewDocument()) {
        Message(QString::fromStdString(m_pDoc->Error()), QMessageBox::Ok);
        return false;
    }
    AttachDocument();
    return true;
}

// On failure the message names the path and adds the document's own error when it has one. The
// path enters the recent list after a successful load, so a file that fails to open isn't added.
bool CMainFrame::OpenDocument(const std::string& path) {
    if (!m_pDoc->OnOpenDocument(path)) {
        Message(QString::fromStdString("Failed to open " + path +
                                       (m_pDoc->Error().empty() ? "" : ":\n" + m_pDoc->Error())),
                QMessageBox::Ok);
        return false;
    }
    AddRecentFile(path);
    AttachDocument();
    return true;
}

// Shows no message when the save fails. The caller has to report m_pDoc->Error(), as
// SaveWithDescription does.
bool CMainFrame::SaveDocumentTo(const std::string& path) {
    if (!m_pDoc->OnSaveDocument(path))
        return false;
    AddRecentFile(path);
    UpdateTitle();
    return true;
}

std::vector<std::string> CMainFrame::RecentFiles() const {
    std::vector<std::string> files;
    // The keys count from 1. Gaps are skipped, so the result can be shorter than four but keeps
    // the stored order, newest first.
    for (int k = 1; k <= main_frame_files::kRecentCount; ++k) {
        const std::string f = platform::profile::GetString(
            m_Designer.ProfilePath(), main_frame_files::kRecentSection, "File" + std::to_string(k));
        if (!f.empty())
            files.push_back(f);
    }
    return files;
}

void CMainFrame::AddRecentFile(const std::string& path) {
    // Makes different spellings of one path compare equal: "units/../a.zmu" and "a.zmu" give the
    // same entry. The cleaning works on the text alone, so a symbolic link and its target stay two
    // entries.
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    std::vector<std::string> files{absolute};
    // The new path goes first, its old copy is dropped and the rest move down. With A, B, C, D
    // stored, opening C gives C, A, B, D, while opening E gives E, A, B, C and D falls out.
    for (const std::string& f : RecentFiles())
        if (f != absolute && files.size() < std::size_t(main_frame_files::kRecentCount))
            files.push_back(f);
    // All four keys are handled in one edit of the profile. Keys past the end of a short list are
    // removed, otherwise an old path could stay behind the new ones.
    platform::profile::EditFile(m_Designer.ProfilePath(), [&](std::string& text) {
        for (int k = 1; k <= main_frame_files::kRecentCount; ++k) {
            const std::string key = "File" + std::to_string(k);
            if (std::size_t(k) <= files.size())
                platform::profile::SetValue(text, main_frame_files::kRecentSection, key,
                                            files[std::size_t(k - 1)]);
            else
                platform::profile::RemoveValue(text, main_frame_files::kRecentSection, key);
        }
        return true;
    });
}

bool CMainFrame::SaveWithDescription(const std::string& path) {
    if (m_pDoc->PathName().empty()) {
        // A new unit is described before its first save.
        if (m_bBatch) {
            m_bNeededDialog = true;
            return false;
        }
        CDescriptionDialog dialog(m_pDoc->Settings(), this);
        // Cancelling the description leaves the settings as they were but doesn't stop the save.
        if (dialog.exec() == QDialog::Accepted)
            dialog.Store(m_pDoc->Settings());
    }
    if (!SaveDocumentTo(path)) {
        Message(QString::fromStdString(m_pDoc->Error()), QMessageBox::Ok);
        return false;
    }
    return true;
}

// Returns true only when the unit has been written. CloseDocument relies on this, since a
// cancelled or failed save must keep the unit open.
bool CMainFrame::SaveCommand(bool saveAs) {
    const std::string path = m_pDoc->PathName();
    const bool inDatabase = m_pDoc->InDatabase() || m_bSavedInDatabase;
    // Plain Save writes straight to the known path, except when the unit counts as a database unit
    // and that path lies outside the database folders. That case, a unit without a path and Save
    // As go on to the dialog.
    if (!saveAs && !path.empty() && (!inDatabase || m_pDoc->IsInDatabaseFolder(path)))
        return SaveWithDescription(path);
    if (m_bBatch) {
        m_bNeededDialog = true;
        return false;
    }
    std::string suggested =
        path.empty() ? "ZMUnit1" : std::filesystem::path(path).filename().string();
    // Cuts at the last dot only, so "cell.v2.zmu" suggests "cell.v2". The browse dialog below puts
    // ".zmu" back on.
    if (const std::size_t dot = suggested.rfind('.'); dot != std::string::npos)
        suggested.erase(dot);
    CSaveUnitDialog dialog(*m_pDoc, suggested, this);
    const int result = dialog.exec();
    if (result == QDialog::Rejected)
        return false;
    std::string target = dialog.Path();
    if (result == kSaveBrowse) {
        target = QFileDialog::getSaveFileName(this, "Save As",
                                              QString::fromStdString(suggested + ".zmu"),
                                              "Zentile Materials (*.zmu)")
                     .toStdString();
        if (target.empty())
            return false;
    }
    if (target.empty() || !SaveWithDescription(target))
        return false;
    // Updated after a successful save, because the next plain Save reads this flag to choose
    // between a direct write and the dialog.
    m_bSavedInDatabase = m_pDoc->IsInDatabaseFolder(target);
    return true;
}

// Returns an empty list when the dialog is cancelled, which both import commands take as the end
// of the command. The folder is read from and written to the profile under folderKey, so each kind
// of import remembers its own.
std::vector<std::string> CMainFrame::ChooseImportFiles(const char* title, const char* filter,
                                                       const char* suffix, const char* folderKey,
                                                       bool several) {
    const std::string ini = m_Designer.ProfilePath();
    QFileDialog dialog(this, title,
                       QString::fromStdString(platform::profile::GetString(
                           ini, main_frame_files::kSettingsSection, folderKey)),
                       filter);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(suffix);
    std::vector<std::string> files;
    if (dialog.exec() != QDialog::Accepted)
        return files;
    for (const QString& f : dialog.selectedFiles())
        files.push_back(f.toStdString());
    // The folder of the first chosen file is stored, and just after an accepted dialog, so
    // cancelling keeps the earlier folder.
    if (!files.empty())
        platform::profile::WriteString(ini, main_frame_files::kSettingsSection, folderKey,
                                       std::filesystem::path(files.front()).parent_path().string());
    return files;
}

bool CMainFrame::ImportBitmapsCommand() {
    // The question comes before the files are chosen; OK ends the random mix.
    if (!m_pDoc->ConfirmLosingRandom())
        return false;
    const std::vector<std::string> files =
        ChooseImportFiles("Open Bitmaps", "Bitmap files (*.bmp)", "bmp", "Import Bitmap Dir", true);
    if (files.empty())
        return false;
    const bool ok = ImportBitmaps(*m_pDoc, SelectedSlices(), files);
    // Called on failure too, with the result passed along, so AfterEdit has to cope with both.
    AfterEdit(ok);
    return ok;
}

bool CMainFrame::ImportStlCommand() {
    const std::vector<std::string> files =
        ChooseImportFiles("Open STL", "STL files (*.stl)", "stl", "Import STL Dir", false);
    if (files.empty())
        return false;
    // The proposal read from the file fills the size dialog. The import itself then uses the three
    // sizes the user accepted, which may differ from the proposed ones.
    StlProposal proposal;
    if (!ProposeStlUnit(*m_pDoc, files.front(), proposal)) {
        Message(QString::fromStdString(m_pDoc->Error()), QMessageBox::Ok);
        return false;
    }
    CImportStlDialog dialog(proposal.x, proposal.ratioY, proposal.ratioZ, m_Designer.ProfilePath(),
                            this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const bool ok = ImportStl(*m_pDoc, files.front(), dialog.size[0]->value(),
                              dialog.size[1]->value(), dialog.size[2]->value());
    AfterEdit(ok);
    return ok;
}

bool CMainFrame::OpenCommand() {
    if (m_bBatch) {
        m_bNeededDialog = true;
        return false;
    }
    COpenUnitDialog dialog(m_Designer, this);
    const int result = dialog.exec();
    if (result == QDialog::Rejected)
        return false;
    std::string path = dialog.Path();
    if (result == kOpenBrowse)
        path = QFileDialog::getOpenFileName(this, "Open", QString(), "Zentile Materials (*.zmu)")
                   .toStdString();
    // The current unit is closed only once a path is known, so cancelling either dialog leaves it
    // open. An empty path ends the command before the save question appears.
    if (path.empty() || !CloseDocument())
        return false;
    return OpenDocument(path);
}

// False means the user cancelled or the save they asked for didn't succeed, and the caller must
// then leave the current unit in place.
bool CMainFrame::CloseDocument() {
    if (m_pDoc->Grid() && m_pDoc->IsModified()) {
        const std::string name =
            m_pDoc->PathName().empty()
                ? std::string("ZMUnit1")
                : std::filesystem::path(m_pDoc->PathName()).filename().string();
        const auto answer = Message(QString::fromStdString("Save changes to " + name + "?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // No goes on and drops the changes. Yes goes on only if SaveCommand reports success, so
        // cancelling its dialog also cancels the close.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !SaveCommand(false)))
            return false;
    }
    if (m_pDoc->Grid())
        m_pDoc->OnCloseDocument();
    return true;
}

} // namespace zmd
