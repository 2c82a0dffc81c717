#pragma once
// "Installed Updates": the release information of the station's material
// files, the "*.vmt" files of the configuration folder and, on a
// material-mixing printer, the "*.cmt" files of the mix folders.
// Thread rule: main thread (widgets).
#include "VarnoJQUi/VarnoJQUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <string>
#include <vector>

class QTreeWidget;

struct UpdateRow {
    std::string name;
    std::string date;
    std::string description;
};

// Rows of every "*.vmt" of `configFolder` read for `machineType`, then of
// every "*.cmt" in the subfolders of `mixesFolder` (empty: none) read for no
// machine type; files in name order; a file whose name text is empty gives
// no row.
VARNOJQUI_API std::vector<UpdateRow>
InstalledUpdates(const std::string& configFolder, int machineType, const std::string& mixesFolder);

class VARNOJQUI_API CUpdatesDlg : public CVarnDialog {
public:
    // The station's updates (its configuration folder, tray machine type and
    // the material-mix server's folders).
    explicit CUpdatesDlg(QWidget* parent = nullptr);
    CUpdatesDlg(const std::vector<UpdateRow>& rows, QWidget* parent);
    QTreeWidget* List() const { return m_pList; }
    // The station's own rows.
    static std::vector<UpdateRow> StationUpdates();

private:
    void Fill(const std::vector<UpdateRow>& rows);
    QTreeWidget* m_pList = nullptr;
};
