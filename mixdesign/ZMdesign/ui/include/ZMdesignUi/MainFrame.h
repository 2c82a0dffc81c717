#pragma once
// The designer's main window: the menus and the toolbar "Standard" with
// every command, the status bar, the "Browser" and "Properties" panes and
// the slice view, over one unit document.
//
// Thread rule: the user-interface thread.
#include "ZMdesign/Designer.h"
#include "ZMdesign/ZMdesignDoc.h"
#include "ZMdesignUi/DesignerCommands.h"
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QPrinter;
class QTimer;
class QToolBar;

namespace zmd {

class CPropertiesPane;
class CSliceListPane;
class CSliceView;

enum class CommandResult { kDone, kDisabled, kNeedsDialog, kFailed };

class ZMDESIGNUI_API CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // `batch`: commands run from the command line; anything that would ask
    // the user is not shown and the command reports kNeedsDialog.
    CMainFrame(CDesigner& designer, bool batch = false, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CZMdesignDoc& Document() { return *m_pDoc; }
    CSliceView* View() const { return m_pView; }
    CSliceListPane* SliceList() const { return m_pSliceList; }
    CPropertiesPane* Properties() const { return m_pProperties; }
    QToolBar* Toolbar() const { return m_pToolbar; }
    QAction* Action(int id) const;
    QLabel* StatusPane(int k) const { return m_pPanes[k]; }
    // The caps, num and scroll lock panes (k = 0, 1, 2): their name while the
    // lock is on, empty while it is off.
    QLabel* LockPane(int k) const { return m_pLocks[k]; }
    // Where the keyboard's lock lights are read ("/sys/class/leds": one
    // folder per light, "NAME::capslock" and so on, each with "brightness").
    void SetLockLightFolder(std::string folder) { m_sLockLights = std::move(folder); }
    void UpdateLockPanes();

    bool NewDocument();
    bool OpenDocument(const std::string& path);
    // Saves to a plain file, no dialog.
    bool SaveDocumentTo(const std::string& path);
    // The close question; true when the document may go (its settings stored).
    bool CloseDocument();

    CommandResult RunCommand(int id);
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    void UpdateCommands();

    // Shows a message (its text as the program words it); in batch mode answers as
    // Cancel/No and marks the command as needing a dialog.
    QMessageBox::StandardButton Message(const QString& text, QMessageBox::StandardButtons buttons,
                                        const QString& caption = "ZMdesign");
    // How "Edit CMT File" opens the companion file (the desktop's program).
    void SetFileOpener(std::function<bool(const std::string&)> opener) {
        m_Opener = std::move(opener);
    }
    std::vector<std::string> RecentFiles() const;
    int ApplicationLook() const { return m_nLook; }

protected:
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void BuildMenus();
    void BuildStatusBar();
    void ConnectProperties();
    void AttachDocument();
    void UpdateTitle();
    void RefreshAll();
    void AfterEdit(bool ok);
    void ApplyLook(int look);
    void AddRecentFile(const std::string& path);
    bool SaveCommand(bool saveAs);
    bool SaveWithDescription(const std::string& path);
    bool OpenCommand();
    // The files chosen in an import's file dialog; their folder is kept
    // under `folderKey` for the next import.
    std::vector<std::string> ChooseImportFiles(const char* title, const char* filter,
                                               const char* suffix, const char* folderKey,
                                               bool several);
    bool ImportBitmapsCommand();
    bool ImportStlCommand();
    std::vector<int> SelectedSlices() const;
    // "Entire Unit" (no list) or the selected slices of the editing dialogs.
    std::vector<int> ChosenSlices(bool entire) const;
    bool ClipboardBlockFits() const;

    CDesigner& m_Designer;
    std::unique_ptr<CZMdesignDoc> m_pDoc;
    bool m_bBatch;
    bool m_bNeededDialog = false;
    // Saved through the save dialog into the database folder of its materials.
    bool m_bSavedInDatabase = false;
    CSliceView* m_pView;
    CSliceListPane* m_pSliceList;
    CPropertiesPane* m_pProperties;
    QToolBar* m_pToolbar = nullptr;
    // The printer and page that Print Setup chose, made when first asked.
    std::unique_ptr<QPrinter> m_pPrinter;
    QLabel* m_pPanes[3] = {nullptr, nullptr, nullptr};
    QLabel* m_pLocks[3] = {nullptr, nullptr, nullptr};
    std::string m_sLockLights = "/sys/class/leds";
    QTimer* m_pLockTimer = nullptr;
    std::map<int, QAction*> m_Actions;
    int m_nLook = 214;
    std::function<bool(const std::string&)> m_Opener;
};

} // namespace zmd
