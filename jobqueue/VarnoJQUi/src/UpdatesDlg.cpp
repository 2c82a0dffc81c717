/*
 * Lists the material files installed on a station, one row each with name, date and description.
 * StationUpdates finds the folders and the machine type, InstalledUpdates turns the files found
 * there into rows, and Fill puts the rows into the list. The constructor that takes rows reads
 * nothing from the station; the one with only a parent gathers them first. Folders that cannot be
 * read just leave their rows out.
 */
#include "VarnoJQUi/UpdatesDlg.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"
#include "ZMManager/IZMManager.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The files of `folder` ending in `extension` (any case), in name order.
std::vector<std::string> FilesOf(const fs::path& folder, const std::string& extension) {
    std::vector<std::string> files;
    std::error_code ec;
    // A missing folder gives no files; an error part way ends the walk and keeps those found so
    // far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        // Only the file's extension is lowered, so the caller passes its own in lower case with
        // the dot: "A.VMT" matches ".vmt".
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        std::error_code typeError;
        if (ext == extension && it->is_regular_file(typeError))
            files.push_back(it->path().string());
    }
    // A directory is walked in no fixed order. The sort compares bytes, so "B.vmt" comes before
    // "a.vmt".
    std::sort(files.begin(), files.end());
    return files;
}

// The last argument picks the text: 0 the name, 1 the date, 2 the description. A file without a
// name gets no row. The buffer is emptied before each further call, so a call that writes nothing
// leaves its cell blank instead of repeating the text before.
void AddRow(std::vector<UpdateRow>& rows, const std::string& file, int machineType) {
    char text[256] = {};
    if (!GetMaterialInfo(file.c_str(), machineType, text, sizeof text, 0))
        return;
    UpdateRow row;
    row.name = text;
    text[0] = '\0';
    GetMaterialInfo(file.c_str(), machineType, text, sizeof text, 1);
    row.date = text;
    text[0] = '\0';
    GetMaterialInfo(file.c_str(), machineType, text, sizeof text, 2);
    row.description = text;
    rows.push_back(std::move(row));
}

} // namespace

// The ".vmt" files of the configuration folder come first, then the ".cmt" files of each direct
// subfolder of the mixes folder, read with machine type 0. An empty folder name skips its part,
// and equal names are not merged.
std::vector<UpdateRow> InstalledUpdates(const std::string& configFolder, int machineType,
                                        const std::string& mixesFolder) {
    std::vector<UpdateRow> rows;
    if (!configFolder.empty())
        for (const std::string& file : FilesOf(configFolder, ".vmt"))
            AddRow(rows, file, machineType);
    if (mixesFolder.empty())
        return rows;
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(mixesFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders)
        for (const std::string& file : FilesOf(folder, ".cmt"))
            AddRow(rows, file, 0);
    return rows;
}

std::vector<UpdateRow> CUpdatesDlg::StationUpdates() {
    std::string config;
    GetConfigFolder(config, 0);
    const int machine = GetTrayMachineVer();
    std::string mixes;
    if (IsZMMachine(machine, false)) {
        // The mixes lie in the subfolders of the folder above the one the
        // mix server names for no materials.
        if (auto server = MakeZMManager()) {
            std::string folder;
            if (server->GetZentileMaterialFolder("", "", "", 1, folder) == kZMOk) {
                // Trailing separators go first, or the cut would remove only them: "/a/mixes/x/"
                // becomes "/a/mixes/x", then "/a/mixes". Without a separator left, mixes stays
                // empty and is skipped.
                while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
                    folder.pop_back();
                const std::size_t cut = folder.find_last_of("/\\");
                if (cut != std::string::npos)
                    mixes = folder.substr(0, cut);
            }
        }
    }
    return InstalledUpdates(config, machine, mixes);
}

// The rows are gathered before any part of the dialog is built.
CUpdatesDlg::CUpdatesDlg(QWidget* parent) : CUpdatesDlg(StationUpdates(), parent) {}

CUpdatesDlg::CUpdatesDlg(const std::vector<UpdateRow>& rows, QWidget* parent)
    : CVarnDialog(parent) {
    setWindowTitle("Installed Updates");
    auto* layout = new QVBoxLayout(this);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName("227");
    m_pList->setRootIsDecorated(false);
    m_pList->setHeaderLabels({"Update", "Date", "Description"});
    layout->addWidget(m_pList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    Fill(rows);
}

// Each column is as wide as its widest text plus 20 pixels, but no narrower than its starting
// width: a 150 pixel name makes the first one 170. Rows are added to those already in the list.
void CUpdatesDlg::Fill(const std::vector<UpdateRow>& rows) {
    const QFontMetrics metrics(m_pList->font());
    int widths[3] = {100, 80, metrics.horizontalAdvance("Description") + 20};
    for (const UpdateRow& row : rows) {
        const QString texts[3] = {QString::fromStdString(row.name),
                                  QString::fromStdString(row.date),
                                  QString::fromStdString(row.description)};
        auto* item = new QTreeWidgetItem(m_pList);
        for (int c = 0; c < 3; ++c) {
            item->setText(c, texts[c]);
            widths[c] = std::max(widths[c], metrics.horizontalAdvance(texts[c]) + 20);
        }
    }
    for (int c = 0; c < 3; ++c)
        m_pList->setColumnWidth(c, widths[c]);
}
