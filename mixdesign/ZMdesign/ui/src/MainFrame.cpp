/*
 * Builds the main window of a slice-based unit designer and routes its commands. The constructor
 * places the slice view between the slice list and property docks, then builds menus from a
 * command table. Menu actions, property requests and pane double-clicks meet in RunCommand, which
 * checks IsCommandEnabled, acts on the shared document and ends by renewing title and action
 * states. Successful edits pass through AfterEdit, which marks the document modified and calls
 * RefreshAll. In batch mode Message answers for the user and sets a flag that RunCommand turns
 * into its result. AttachDocument has to follow each replacement of the document.
 */
#include "ZMdesignUi/MainFrame.h"

#include "ZMManager/IZMManager.h"
#include "ZMdesign/ImportExport.h"
#include "ZMdesign/SliceEditing.h"
#include "ZMdesignUi/DesignerDialogs.h"
#include "ZMdesignUi/EditingDialogs.h"
#include "ZMdesignUi/PropertiesPane.h"
#include "ZMdesignUi/SliceCanvas.h"
#include "ZMdesignUi/SliceListPane.h"
#include "ZMdesignUi/SliceView.h"
#include "ZMdesignUi/ToolbarImages.h"
#include "platform/Profile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace zmd {

namespace main_frame {

// The printer, paper and orientation of later printing: the printers the
// print system knows (a PDF file when it knows none).
void PrintSetup(QWidget* parent, QPrinter& printer) {
    QDialog dialog(parent);
    dialog.setWindowTitle("Print Setup");
    auto* name = new QComboBox;
    name->setObjectName("Printer");
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    // Without any printers the single entry is only a label. The same test after the dialog
    // decides whether its text may be used as a printer name.
    if (printers.isEmpty())
        name->addItem("Print to File (PDF)");
    else
        name->addItems(printers);
    // findText gives -1 when the printer's current name is not listed, and the first entry then
    // stays chosen.
    if (const int at = name->findText(printer.printerName()); at >= 0)
        name->setCurrentIndex(at);
    auto* paper = new QComboBox;
    paper->setObjectName("Paper");
    for (const QPageSize::PageSizeId id :
         {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::Letter, QPageSize::Legal})
        paper->addItem(QPageSize::name(id), int(id));
    // Each entry carries its page size id as data, so the match does not depend on the displayed
    // name. A printer set to a size outside these five leaves the first entry, A4, selected.
    if (const int at = paper->findData(int(printer.pageLayout().pageSize().id())); at >= 0)
        paper->setCurrentIndex(at);
    auto* portrait = new QRadioButton("P&ortrait");
    auto* landscape = new QRadioButton("L&andscape");
    (printer.pageLayout().orientation() == QPageLayout::Landscape ? landscape : portrait)
        ->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The widgets were made without a parent. Adding them to a layout installed on the dialog
    // gives them to it, so they can still be read after exec and are destroyed with the dialog
    // when this function returns.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("&Name:"));
    layout->addWidget(name);
    layout->addWidget(new QLabel("Si&ze:"));
    layout->addWidget(paper);
    layout->addWidget(portrait);
    layout->addWidget(landscape);
    layout->addWidget(buttons);
    // Cancel leaves before the first setter, so the printer keeps its name, page size and
    // orientation untouched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (printers.isEmpty())
        printer.setOutputFormat(QPrinter::PdfFormat);
    else
        printer.setPrinterName(name->currentText());
    printer.setPageSize(QPageSize(QPageSize::PageSizeId(paper->currentData().toInt())));
    printer.setPageOrientation(landscape->isChecked() ? QPageLayout::Landscape
                                                      : QPageLayout::Portrait);
}

// The constructor reads the look from this profile section and ApplyLook writes it there, so both
// must use the same name.
const char* const kWorkspaceSection = "Workspace";

// Table texts hold the label and an optional shortcut parted by a tab: "&Open\tCtrl+O" gives
// "&Open" here and "Ctrl+O" in Shortcut. A length of -1 makes fromUtf8 read up to the terminating
// zero when there is no tab.
QString MenuText(const char* text) {
    const char* tab = std::strchr(text, '\t');
    return QString::fromUtf8(text, tab ? int(tab - text) : -1);
}

// Returns an empty sequence for a text without a tab, which leaves the action with no shortcut.
QKeySequence Shortcut(const char* text) {
    const char* tab = std::strchr(text, '\t');
    return tab ? QKeySequence(QString::fromUtf8(tab + 1)) : QKeySequence();
}

// The looks: a Qt style and a palette each.
void InstallLook(int look) {
    QPalette palette = QApplication::style()->standardPalette();
    // QPalette built from one colour derives all its roles from it. The calls after that override
    // the roles that need a fixed contrast, so a dark window gets light text on labels and buttons
    // too.
    auto tint = [&](QColor window, QColor base, QColor text, QColor highlight) {
        palette = QPalette(window);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Highlight, highlight);
    };
    // The style has to be set before the switch, because the default branch asks the style now in
    // force for its standard palette. Looks without a tint of their own, 210 and 214 among them,
    // end there.
    QApplication::setStyle(QStyleFactory::create(look == 210 ? "Windows" : "Fusion"));
    switch (look) {
    case 215:
        tint(QColor(0xC4, 0xD8, 0xF0), Qt::white, Qt::black, QColor(0x33, 0x66, 0xCC));
        break;
    case 216:
        tint(QColor(0x35, 0x35, 0x35), QColor(0x20, 0x20, 0x20), Qt::white,
             QColor(0xE0, 0x90, 0x20));
        break;
    case 217:
        tint(QColor(0xDD, 0xDF, 0xE4), Qt::white, Qt::black, QColor(0x70, 0x80, 0x90));
        break;
    case 218:
        tint(QColor(0xC8, 0xEC, 0xEC), Qt::white, Qt::black, QColor(0x20, 0x90, 0xA0));
        break;
    default:
        palette = QApplication::style()->standardPalette();
        break;
    }
    // Applied last, so that the chosen palette is the one in force whichever style was just
    // installed.
    QApplication::setPalette(palette);
}

} // namespace main_frame

// Creates an empty document at once, so m_pDoc can be used from the first command on. The view and
// the two panes get their Qt parents when they are put into the window, and the document stays
// owned by the frame.
CMainFrame::CMainFrame(CDesigner& designer, bool batch, QWidget* parent)
    : QMainWindow(parent), m_Designer(designer), m_pDoc(std::make_unique<CZMdesignDoc>(designer)),
      m_bBatch(batch), m_pView(new CSliceView), m_pSliceList(new CSliceListPane),
      m_pProperties(new CPropertiesPane) {
    setCentralWidget(m_pView);
    setWindowIcon(ProgramIcon());
    auto* browser = new QDockWidget("Browser", this);
    browser->setObjectName("Browser");
    browser->setWidget(m_pSliceList);
    addDockWidget(Qt::LeftDockWidgetArea, browser);
    auto* properties = new QDockWidget("Properties", this);
    properties->setObjectName("Properties");
    properties->setWidget(m_pProperties);
    addDockWidget(Qt::RightDockWidgetArea, properties);
    // The thumbnails' column and the properties' two columns (a colour's
    // three numbers whole), the view the rest.
    resizeDocks({browser, properties}, {170, 280}, Qt::Horizontal);
    // Menus and status bar come before the connections below, whose handlers use the actions and
    // the status labels.
    BuildMenus();
    BuildStatusBar();
    // A look is stored as the id of its menu command, 214 when the profile has none. It is read in
    // batch mode too, so that IsCommandChecked reports the right one, but it is not installed
    // there.
    m_nLook = platform::profile::GetInt(designer.ProfilePath(), main_frame::kWorkspaceSection,
                                        "ApplicationLook", 214);
    if (!batch)
        main_frame::InstallLook(m_nLook);
    // Lets the designer ask the user a question without knowing the window. Only OK counts as
    // consent. In batch mode Message answers Cancel here, so a question means refusal and
    // RunCommand reports that a dialog was needed.
    m_Designer.SetConfirmHandler([this](const std::string& text) {
        return Message(QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    });
    // Held as a callable that returns whether the file could be opened; the comment file command
    // uses that as its own result.
    m_Opener = [](const std::string& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    // The view asks for the selection each time it needs it, so the list stays the one place where
    // the selection is kept.
    m_pView->SetSelectionSource([this] { return m_pSliceList->GetSelectedSlices(); });
    // The pane number indexes m_pPanes directly, so it has to be one that BuildStatusBar fills: 1
    // or 2.
    connect(m_pView, &CSliceView::StatusTextChanged, this,
            [this](int pane, const QString& text) { m_pPanes[pane]->setText(text); });
    // Edits drawn in the view skip AfterEdit: only the touched thumbnails and the consumption
    // figures are renewed, not the whole list. The title follows because the modified mark may
    // have changed.
    connect(m_pView, &CSliceView::SlicesEdited, this, [this](const std::vector<int>& slices) {
        m_pSliceList->RefreshSliceThumbnails(slices);
        m_pProperties->UpdateConsumption();
        UpdateTitle();
        UpdateCommands();
    });
    connect(m_pSliceList, &CSliceListPane::CurrentSliceChosen, this, [this](int slice) {
        m_pDoc->SetCurrentSlice(slice);
        m_pView->OnUpdate();
    });
    // Copy, erase, remove, replicate and bitmap import depend on the selection, so their actions
    // are checked again whenever it changes.
    connect(m_pSliceList->List(), &QListWidget::itemSelectionChanged, this,
            [this] { UpdateCommands(); });
    ConnectProperties();
    resize(1000, 700);
}

// The handler captures this frame, while the designer is only referenced and goes on existing.
// Leaving the handler in place would have the designer call into a destroyed window.
CMainFrame::~CMainFrame() {
    m_Designer.SetConfirmHandler({});
}

// Looks without inserting: operator[] would add a null action to the map, and UpdateCommands would
// then dereference it.
QAction* CMainFrame::Action(int id) const {
    const auto it = m_Actions.find(id);
    return it == m_Actions.end() ? nullptr : it->second;
}

// Walks the command table once and makes menus as their paths first appear, so the order of the
// table is the order of the menus and their entries. Each action is kept in m_Actions under its
// id, through which UpdateCommands and Action reach it.
void CMainFrame::BuildMenus() {
    std::map<std::string, QMenu*> menus;
    m_pToolbar = new QToolBar("Standard", this);
    m_pToolbar->setObjectName("Standard");
    addToolBar(Qt::TopToolBarArea, m_pToolbar);
    for (const DesignerCommand& c : DesignerCommands()) {
        const std::string path = c.menu;
        // A reference into the map, so that assigning menu also stores it. Adding the parent's
        // entry below does not disturb it, since std::map keeps references valid on insertion.
        QMenu*& menu = menus[path];
        if (!menu) {
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos) {
                menu = menuBar()->addMenu(QString::fromStdString(path));
            } else {
                // For a path such as "View/Tools" the part before the last slash names the parent
                // and the part after it the submenu. The parent is made here if none of its own
                // commands came earlier in the table.
                QMenu*& parentMenu = menus[path.substr(0, slash)];
                if (!parentMenu)
                    parentMenu = menuBar()->addMenu(QString::fromStdString(path.substr(0, slash)));
                menu = parentMenu->addMenu(QString::fromStdString(path.substr(slash + 1)));
            }
            // The clipboard can change without the frame being told, so paste and the other states
            // are worked out afresh when the menu opens.
            connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
        }
        auto* action = new QAction(main_frame::MenuText(c.text), this);
        action->setShortcut(main_frame::Shortcut(c.text));
        action->setStatusTip(c.tip);
        action->setData(c.id);
        action->setIcon(CommandIcon(c.id));
        // Recent file entries start hidden, and UpdateCommands shows as many as there are files to
        // name.
        if (c.id >= kCmdRecentFirst && c.id <= kCmdRecentLast)
            action->setVisible(false);
        menu->addAction(action);
        if (c.toolbar)
            m_pToolbar->addAction(action);
        // The id is copied into the lambda because c refers to the table row of the current pass
        // only.
        connect(action, &QAction::triggered, this, [this, id = c.id] { RunCommand(id); });
        m_Actions[c.id] = action;
    }
    // The toolbar's own customise entry.
    m_pToolbar->addAction(Action(kCmdCustomize));
}

// Turns the pane's signals into the least work each one needs: a full edit refresh, a redraw, a
// few thumbnails or just the title.
void CMainFrame::ConnectProperties() {
    connect(m_pProperties, &CPropertiesPane::CommandRequested, this,
            [this](int id) { RunCommand(id); });
    connect(m_pProperties, &CPropertiesPane::ViewChanged, this, [this](bool rebuildList) {
        // The depth of the present view direction gives the number of slices, so it is asked for
        // again before the list is rebuilt. Other view changes need only the redraw below.
        if (rebuildList) {
            int w = 0, h = 0, d = 0;
            m_pDoc->GetViewSize(w, h, d);
            m_pSliceList->RebuildSliceList(d, SliceAspect(*m_pDoc), false);
        }
        m_pView->OnUpdate();
    });
    connect(m_pProperties, &CPropertiesPane::MaterialColorChanged, this, [this](int slot) {
        // Only the slices that show the colour are drawn again.
        std::vector<int> slices;
        // Counts are indexed by slice first and material slot second. If slot 1 has counts 0, 5
        // and 2 in three slices, only slices 1 and 2 are refreshed.
        const auto& counts = m_pDoc->PerSliceCounts();
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (counts[i][std::size_t(slot)] > 0)
                slices.push_back(int(i));
        m_pSliceList->RefreshSliceThumbnails(slices);
        m_pView->OnUpdate();
    });
    // The pane has already made the change, so it is handled as a successful edit: marked
    // modified, then everything is refreshed.
    connect(m_pProperties, &CPropertiesPane::UnitEdited, this, [this] { AfterEdit(true); });
    connect(m_pProperties, &CPropertiesPane::DocumentModified, this, [this] {
        m_pDoc->SetModifiedFlag();
        UpdateTitle();
    });
    connect(m_pProperties, &CPropertiesPane::MessageRequested, this,
            [this](const QString& text) { Message(text, QMessageBox::Ok); });
}

// Fills panes 1 and 2 for the coordinates and three more labels for the keyboard locks. The event
// filter is needed because QLabel has no double-click signal.
void CMainFrame::BuildStatusBar() {
    for (int k = 1; k <= 2; ++k) {
        m_pPanes[k] = new QLabel(k == 1 ? "++" : "");
        m_pPanes[k]->setFixedWidth(120);
        m_pPanes[k]->installEventFilter(this);
        statusBar()->addPermanentWidget(m_pPanes[k]);
    }
    for (int k = 0; k < 3; ++k) {
        m_pLocks[k] = new QLabel;
        // Sized for the longest of the three texts, so the status bar does not shift when a lock
        // goes on or off.
        m_pLocks[k]->setFixedWidth(m_pLocks[k]->fontMetrics().horizontalAdvance("SCRL") + 8);
        m_pLocks[k]->setAlignment(Qt::AlignCenter);
        statusBar()->addPermanentWidget(m_pLocks[k]);
    }
    // The lights change outside the program; they are looked at as often as
    // the panes are worth refreshing.
    m_pLockTimer = new QTimer(this);
    m_pLockTimer->setInterval(500);
    connect(m_pLockTimer, &QTimer::timeout, this, &CMainFrame::UpdateLockPanes);
    // Batch mode reads the lights once below and does not keep polling them.
    if (!m_bBatch)
        m_pLockTimer->start();
    UpdateLockPanes();
}

// Reads the lock states from the LED directories that Linux offers for each keyboard. An entry
// counts when its name ends in one of the three light names with something in front, as
// "input3::capslock" does.
void CMainFrame::UpdateLockPanes() {
    const char* const lights[3] = {"capslock", "numlock", "scrolllock"};
    const char* const names[3] = {"CAP", "NUM", "SCRL"};
    bool on[3] = {false, false, false};
    std::error_code error;
    // With the error code a missing or unreadable directory gives an empty range instead of an
    // exception, and all three panes are then blank.
    for (const auto& entry : std::filesystem::directory_iterator(m_sLockLights, error)) {
        const std::string name = entry.path().filename().string();
        for (int k = 0; k < 3; ++k) {
            const std::string suffix = std::string("::") + lights[k];
            if (name.size() <= suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            int brightness = 0;
            // If the file cannot be read, brightness stays 0 and the light counts as off.
            std::ifstream(entry.path() / "brightness") >> brightness;
            // Several keyboards can each have the same light, so one that is lit is enough, and a
            // later dark one must not clear it.
            on[k] = on[k] || brightness > 0;
        }
    }
    for (int k = 0; k < 3; ++k)
        m_pLocks[k]->setText(on[k] ? names[k] : "");
}

// Double-clicking a coordinate pane runs its pane id through RunCommand, just like a menu command.
// Returning true ends the handling of that event; all others go on to QMainWindow.
bool CMainFrame::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (object == m_pPanes[1] || object == m_pPanes[2]) {
            RunCommand(object == m_pPanes[1] ? kPaneSliceCoordinates : kPaneUnitCoordinates);
            return true;
        }
    }
    return QMainWindow::eventFilter(object, event);
}

// All questions and warnings of the frame should go through here, since a message box opened
// directly would wait for a user in batch mode. There the text goes to stderr on one line and the
// most cautious button offered is returned: OK with Cancel gives Cancel, Yes with No gives No, OK
// alone gives OK.
QMessageBox::StandardButton CMainFrame::Message(const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                const QString& caption) {
    if (m_bBatch) {
        m_bNeededDialog = true;
        std::fprintf(stderr, "ZMdesign: %s\n", text.toUtf8().replace('\n', ' ').constData());
        return (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel
               : (buttons & QMessageBox::No)   ? QMessageBox::No
                                               : QMessageBox::Ok;
    }
    QMessageBox box(QMessageBox::Warning, caption, text, buttons, this);
    return QMessageBox::StandardButton(box.exec());
}

// Hands the frame's current document to the list, the view and the properties. They receive plain
// pointers, so this must run after m_pDoc is replaced and before they are used again.
void CMainFrame::AttachDocument() {
    m_pSliceList->SetDocument(m_pDoc.get());
    m_pView->SetDocument(m_pDoc.get());
    m_bSavedInDatabase = false;
    // Laying out a fresh or just-read unit is no change of it.
    m_pDoc->SetModifiedFlag(false);
    m_pProperties->InitPropertyList(m_pDoc.get());
    RefreshAll();
}

// Redraws everything that depends on the document. It leaves the modified flag alone, so it also
// serves changes that are no edits, such as a new view direction.
void CMainFrame::RefreshAll() {
    int w = 0, h = 0, d = 0;
    m_pDoc->GetViewSize(w, h, d);
    // The depth is that of the current view direction, so turning the unit changes how many
    // thumbnails are listed.
    m_pSliceList->RebuildSliceList(d, SliceAspect(*m_pDoc), true);
    m_pView->OnUpdate();
    m_pProperties->UpdatePropertiesFromDocument();
    UpdateTitle();
    UpdateCommands();
}

void CMainFrame::UpdateTitle() {
    const std::string& path = m_pDoc->PathName();
    const QString name =
        path.empty() ? QString("ZMUnit1")
                     : QString::fromStdString(std::filesystem::path(path).filename().string());
    // Qt shows the [*] as an asterisk while the window is marked modified and drops it otherwise,
    // so the marker must stay in the title text.
    setWindowTitle(name + "[*] - ZM Design");
    setWindowModified(m_pDoc->IsModified());
}

std::vector<int> CMainFrame::SelectedSlices() const {
    return m_pSliceList->GetSelectedSlices();
}

// Gives the slices an edit applies to. The empty result for the entire unit is no empty choice:
// callers pass the entire flag along with it. The entry -1 stands for the current slice.
std::vector<int> CMainFrame::ChosenSlices(bool entire) const {
    if (entire)
        return {};
    std::vector<int> slices = SelectedSlices();
    // Nothing selected: the current slice.
    if (slices.empty())
        slices.push_back(-1);
    return slices;
}

// Tells whether the clipboard holds slices of the same width and height as the current view. The
// block is three 32-bit numbers (width, height, slice count), then 4 bytes for each slice and one
// byte for each cell. Two slices of 4 by 3 cells need 12 + 2*4 + 2*12 = 44 bytes, and any other
// length is refused.
bool CMainFrame::ClipboardBlockFits() const {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    int w = 0, h = 0, d = 0;
    if (!data || !data->hasFormat(kSlicesMimeType) || !m_pDoc->GetViewSize(w, h, d))
        return false;
    const QByteArray block = data->data(kSlicesMimeType);
    // The header is copied out only once its 12 bytes are known to be there; memcpy also avoids
    // any demand on the alignment of the data.
    if (block.size() < 12)
        return false;
    int32_t head[3];
    std::memcpy(head, block.constData(), sizeof head);
    // The sizes are widened to 64 bits, because a large count in the header could overflow a
    // 32-bit product and match a short block by chance.
    return head[0] == w && head[1] == h && head[2] >= 1 &&
           int64_t(block.size()) == 12 + int64_t(head[2]) * 4 + int64_t(head[2]) * w * h;
}

// The one rule for both the look of the actions and RunCommand, whose cases rely on what is tested
// here, such as a selection being present. Commands not named are enabled.
bool CMainFrame::IsCommandEnabled(int id) const {
    const bool unit = m_pDoc->Grid() != nullptr;
    // Without a unit the selection counts as empty, which disables the commands that need selected
    // slices.
    const std::size_t selected = unit ? SelectedSlices().size() : 0;
    int w = 0, h = 0, d = 0;
    m_pDoc->GetViewSize(w, h, d);
    switch (id) {
    case kCmdErase:
    case kCmdCopy:
        return selected >= 1;
    case kCmdRemove:
        // At least one slice has to remain, so selecting all of them disables removal: with a
        // depth of 10, at most 9 can go.
        return selected >= 1 && int(selected) < d;
    case kCmdPaste:
        return unit && ClipboardBlockFits();
    case kCmdEditCmt:
        // The comment file takes its name from the document's path, so the unit must have one.
        return !m_pDoc->PathName().empty();
    case kCmdInsert:
    case kCmdRotateCcwPixel:
    case kCmdRotateCwPixel:
    case kCmdRotateCcwMetric:
    case kCmdRotateCwMetric:
        return unit;
    case kCmdReplicate: {
        int first = 0, count = 0;
        return unit && m_pSliceList->GetSelectedRange(first, count);
    }
    case kCmdImportBitmaps:
        return selected >= 1;
    case kCmdImportStl:
        return true;
    case kCmdExportStl:
    case kCmdReplace:
    case kCmdRandom:
    case kCmdRescale:
    case kCmdInsertSlices:
        return unit;
    default:
        break;
    }
    if (id >= kCmdRecentFirst && id <= kCmdRecentLast)
        return std::size_t(id - kCmdRecentFirst) < RecentFiles().size();
    return true;
}

// Grouped commands are compared by their distance from the first id of the group, so ids within a
// group must be consecutive and in the order of the setting's values. The second model command,
// for example, is checked when the count is 2.
bool CMainFrame::IsCommandChecked(int id) const {
    const UnitSettings& s = m_pDoc->Settings();
    if (id >= kCmdViewTop && id <= kCmdViewLeft)
        return s.View.ViewDirection == id - kCmdViewTop;
    if (id >= kCmdToolSelect && id <= kCmdToolSolidEllipse)
        return s.Tool == id - kCmdToolSelect;
    if (id >= kCmdModels1 && id <= kCmdModels3)
        return m_Designer.ModelMaterialCount() == id - kCmdModels1 + 1;
    if (id >= kCmdLookFirst && id <= kCmdLookLast)
        return m_nLook == id;
    switch (id) {
    case kCmdEncoded:
        return m_pDoc->IsEncoded();
    case kCmdShowNeighbors:
        return s.View.MosaicDim > 0;
    case kCmdTransparent:
        return s.View.TransparencyEnable != 0;
    case kCmdMultislice:
        return s.Multislice != 0;
    case kCmdToolbar:
        // isVisible is false while the window itself is not shown. In batch mode the bar therefore
        // counts as on unless it was hidden explicitly.
        return m_pToolbar->isVisible() || (m_bBatch && !m_pToolbar->isHidden());
    case kCmdStatusBar:
        return statusBar()->isVisible() || (m_bBatch && !statusBar()->isHidden());
    default:
        return false;
    }
}

// Brings each action in line with the document, selection and settings. It may run at any time,
// since setChecked does not emit triggered and so cannot start a command.
void CMainFrame::UpdateCommands() {
    const std::vector<std::string> recent = RecentFiles();
    for (auto& [id, action] : m_Actions) {
        action->setEnabled(IsCommandEnabled(id));
        const bool checkable = (id >= kCmdViewTop && id <= kCmdViewLeft) ||
                               (id >= kCmdToolSelect && id <= kCmdToolSolidEllipse) ||
                               (id >= kCmdModels1 && id <= kCmdModels3) ||
                               (id >= kCmdLookFirst && id <= kCmdLookLast) || id == kCmdEncoded ||
                               id == kCmdShowNeighbors || id == kCmdTransparent ||
                               id == kCmdMultislice || id == kCmdToolbar || id == kCmdStatusBar;
        // Must come before setChecked, which has no effect on an action that is not checkable.
        action->setCheckable(checkable);
        if (checkable)
            action->setChecked(IsCommandChecked(id));
        if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
            // Positions count from 0 and the labels from 1, so the first file reads "&1" and its
            // path, with the digit as the menu key.
            const std::size_t k = std::size_t(id - kCmdRecentFirst);
            action->setVisible(k < recent.size());
            if (k < recent.size())
                action->setText(
                    QString("&%1 %2").arg(k + 1).arg(QString::fromStdString(recent[k])));
        }
    }
}

// Batch mode leaves the application's style alone but still stores the choice, which the next
// start reads back.
void CMainFrame::ApplyLook(int look) {
    m_nLook = look;
    if (!m_bBatch)
        main_frame::InstallLook(look);
    platform::profile::WriteString(m_Designer.ProfilePath(), main_frame::kWorkspaceSection,
                                   "ApplicationLook", std::to_string(look));
}

// CloseDocument has the last word: when it returns false, ignoring the event keeps the window open
// with the document in it.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (CloseDocument())
        event->accept();
    else
        event->ignore();
}

// Common end of edits. A failed one reports the document's error, except for "cancelled", which
// the user already knows about, and refreshes nothing. The modified flag is set before RefreshAll
// so that the title drawn there shows it.
void CMainFrame::AfterEdit(bool ok) {
    if (!ok) {
        if (!m_pDoc->Error().empty() && m_pDoc->Error() != "cancelled")
            Message(QString::fromStdString(m_pDoc->Error()), QMessageBox::Ok);
        return;
    }
    m_pDoc->SetModifiedFlag();
    RefreshAll();
}

// Runs a command by id, whether it comes from the menu, a pane or a direct call. Unknown ids fail,
// and batch mode refuses commands marked as dialogs before looking at their state. The enabled
// test is repeated here because a caller need not have gone through an action.
CommandResult CMainFrame::RunCommand(int id) {
    // Cleared at the start, so that only messages raised by this command affect its result.
    m_bNeededDialog = false;
    const DesignerCommand* command = FindDesignerCommand(id);
    // The pane ids are accepted separately, since they may have no entry in the command table.
    const bool pane = id == kPaneSliceCoordinates || id == kPaneUnitCoordinates;
    if (!command && !pane)
        return CommandResult::kFailed;
    if (m_bBatch && command && command->dialog)
        return CommandResult::kNeedsDialog;
    if (!IsCommandEnabled(id))
        return CommandResult::kDisabled;
    bool ok = true;
    UnitSettings& s = m_pDoc->Settings();
    if (pane) {
        m_pView->ToggleCoordinates();
    } else if (id >= kCmdViewTop && id <= kCmdViewLeft) {
        m_pDoc->SetViewDirection(id - kCmdViewTop, true);
        s.View.ViewDirection = id - kCmdViewTop;
        RefreshAll();
    } else if (id >= kCmdToolSelect && id <= kCmdToolSolidEllipse) {
        s.Tool = id - kCmdToolSelect;
        m_pProperties->UpdatePropertiesFromDocument();
    } else if (id >= kCmdModels1 && id <= kCmdModels3) {
        const int n = id - kCmdModels1 + 1;
        // Changing the number of model materials resets the colours and clears the material names
        // beyond the new count: going from 3 to 2 clears slot 2. The remaining names are validated
        // after that, then the unit is recounted and the property list built anew before the
        // refresh shows it.
        m_Designer.SetModelMaterialCount(n);
        ResetMaterialColors(s.View, n);
        s.ModelCount = n;
        for (int k = n; k < int(s.ModelMaterial.size()); ++k)
            s.ModelMaterial[std::size_t(k)].clear();
        m_Designer.ValidateModelMaterials(s);
        m_pDoc->SetViewDirection(s.View.ViewDirection, false);
        m_pDoc->SetCurrentSlice(0);
        m_pDoc->RecountMaterials(-1);
        m_pProperties->InitPropertyList(m_pDoc.get());
        RefreshAll();
    } else if (id >= kCmdLookFirst && id <= kCmdLookLast) {
        ApplyLook(id);
    } else if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
        // The path is copied first, so closing the document cannot affect it. The enabled test
        // above has made sure that the index lies within the list.
        const std::string path = RecentFiles()[std::size_t(id - kCmdRecentFirst)];
        ok = CloseDocument() && OpenDocument(path);
    } else {
        switch (id) {
        case kCmdNew:
            ok = CloseDocument() && NewDocument();
            break;
        case kCmdOpen:
            ok = OpenCommand();
            break;
        case kCmdSave:
            ok = SaveCommand(false);
            break;
        case kCmdSaveAs:
            ok = SaveCommand(true);
            break;
        case kCmdExit:
            // Goes through closeEvent, so leaving by the menu asks about the document in the same
            // way as closing the window.
            close();
            break;
        case kCmdEncoded:
            m_pDoc->SetEncoded(!m_pDoc->IsEncoded());
            break;
        case kCmdEditCmt: {
            std::string cmt = m_pDoc->PathName();
            // Only a dot in the file name starts an extension. "/a/cube.x" becomes "/a/cube.cmt",
            // while the dot in "/a.b/cube" has a slash after it and stays, giving "/a.b/cube.cmt".
            if (const std::size_t dot = cmt.rfind('.');
                dot != std::string::npos && cmt.find('/', dot) == std::string::npos)
                cmt.erase(dot);
            cmt += ".cmt";
            // Creates an empty file the first time, so that the opener has something to open.
            if (!std::filesystem::exists(cmt))
                std::ofstream(cmt, std::ios::binary);
            ok = m_Opener && m_Opener(cmt);
            break;
        }
        case kCmdCopy: {
            std::vector<uint8_t> block;
            ok = CopySlices(*m_pDoc, SelectedSlices(), block);
            if (ok) {
                auto* data = new QMimeData;
                // The private format carries the cells that ClipboardBlockFits checks, and the
                // plain text only names it for other programs. The clipboard takes ownership of
                // data, so it is not deleted here.
                data->setData(kSlicesMimeType,
                              QByteArray(reinterpret_cast<const char*>(block.data()),
                                         qsizetype(block.size())));
                data->setText(kSlicesFormatName);
                QApplication::clipboard()->setMimeData(data);
            }
            break;
        }
        case kCmdPaste: {
            // The enabled test has just found a fitting block, so the clipboard's data is present.
            // The local array keeps the bytes alive while PasteSlices reads them.
            const QByteArray block = QApplication::clipboard()->mimeData()->data(kSlicesMimeType);
            ok = PasteSlices(*m_pDoc, reinterpret_cast<const uint8_t*>(block.constData()),
                             std::size_t(block.size()));
            AfterEdit(ok);
            break;
        }
        case kCmdSelectAll:
            m_pSliceList->SelectAllSlices();
            break;
        case kCmdErase:
            // The assignment inside the call keeps the outcome for the command's result while
            // AfterEdit reports or refreshes.
            AfterEdit(ok = EraseSlices(*m_pDoc, SelectedSlices()));
            break;
        case kCmdInsert:
            AfterEdit(ok = InsertSlices(*m_pDoc, 1));
            break;
        case kCmdRemove:
            AfterEdit(ok = RemoveSlices(*m_pDoc, SelectedSlices()));
            break;
        case kCmdRotateCcwPixel:
        case kCmdRotateCwPixel:
        case kCmdRotateCcwMetric:
        case kCmdRotateCwMetric:
            // The second argument picks the clockwise pair, the third the metric one. The
            // comparison needs both metric ids to be numbered after both pixel ids.
            AfterEdit(ok = RotateUnit(*m_pDoc, id == kCmdRotateCwPixel || id == kCmdRotateCwMetric,
                                      id >= kCmdRotateCcwMetric));
            break;
        case kCmdToolbar:
            // The checked state tells whether the bar is shown now, so its opposite is the new
            // state, in batch mode too.
            m_pToolbar->setVisible(!IsCommandChecked(id));
            break;
        case kCmdStatusBar:
            statusBar()->setVisible(!IsCommandChecked(id));
            break;
        case kCmdShowNeighbors:
            s.View.MosaicDim = s.View.MosaicDim == 0 ? 2 : 0;
            m_pProperties->SetNeighbourItem(s.View.MosaicDim);
            m_pView->OnUpdate();
            break;
        case kCmdTransparent:
            s.View.TransparencyEnable = s.View.TransparencyEnable ? 0 : 1;
            m_pProperties->UpdatePropertiesFromDocument();
            m_pView->OnUpdate();
            break;
        case kCmdMultislice:
            s.Multislice = s.Multislice ? 0 : 1;
            break;
        case kCmdAbout: {
            QMessageBox box(QMessageBox::NoIcon, "About ZMdesign", "ZMdesign, Version 1.0.5",
                            QMessageBox::Ok, this);
            box.setIconPixmap(ProgramIcon().pixmap(48, 48));
            box.exec();
            break;
        }
        case kCmdPrintSetup: {
            // The printer and page stay chosen for the rest of the run.
            if (!m_pPrinter)
                m_pPrinter = std::make_unique<QPrinter>();
            main_frame::PrintSetup(this, *m_pPrinter);
            break;
        }
        case kCmdCustomize: {
            QDialog dialog(this);
            dialog.setWindowTitle("Customize");
            auto* list = new QListWidget(&dialog);
            // The list rows are made in the order of this array, and row k is matched to
            // actions[k] again after the dialog.
            const auto actions = m_pToolbar->actions();
            for (QAction* a : actions) {
                auto* item = new QListWidgetItem(a->text().remove('&'), list);
                QWidget* button = m_pToolbar->widgetForAction(a);
                item->setCheckState(!button || !button->isHidden() ? Qt::Checked : Qt::Unchecked);
            }
            auto* buttons =
                new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
            connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
            auto* layout = new QVBoxLayout(&dialog);
            layout->addWidget(list);
            layout->addWidget(buttons);
            if (dialog.exec() == QDialog::Accepted) {
                // Hides the toolbar's button, never the menu's entry.
                for (int k = 0; k < list->count(); ++k)
                    if (QWidget* w = m_pToolbar->widgetForAction(actions[k]))
                        w->setVisible(list->item(k)->checkState() == Qt::Checked);
            }
            break;
        }
        case kCmdReplicate: {
            // A pure random unit is asked about before the dialog: Cancel
            // there spares the user a dialog whose answers would be dropped.
            if (!(ok = m_pDoc->ConfirmLosingRandom()))
                break;
            int first = 0, count = 0;
            m_pSliceList->GetSelectedRange(first, count);
            CReplicateDialog dialog(*m_pDoc, first, count, this);
            ok = dialog.exec() == QDialog::Accepted;
            if (ok)
                AfterEdit(ok = ReplicateSlices(*m_pDoc, first, count, dialog.Params()));
            break;
        }
        case kCmdImportBitmaps:
            ok = ImportBitmapsCommand();
            break;
        case kCmdImportStl:
            ok = ImportStlCommand();
            break;
        case kCmdExportStl: {
            std::string name = m_pDoc->PathName().empty()
                                   ? std::string("ZMUnit1")
                                   : std::filesystem::path(m_pDoc->PathName()).stem().string();
            // The export dialog is given the totals, so the materials are counted before it is
            // built.
            m_pDoc->RecountMaterials(-1);
            CExportStlDialog dialog(name, s.Totals, m_Designer.SlotNames(),
                                    m_Designer.ProfilePath(), this);
            ok = dialog.exec() == QDialog::Accepted;
            // AfterEdit is not used, because an export leaves the unit as it was and must not mark
            // it modified. The error is reported here by the same rule instead.
            if (ok && !ExportStl(*m_pDoc, dialog.path->text().toStdString(), dialog.Mask(),
                                 dialog.replications->value())) {
                ok = false;
                if (!m_pDoc->Error().empty() && m_pDoc->Error() != "cancelled")
                    Message(QString::fromStdString(m_pDoc->Error()), QMessageBox::Ok);
            }
            break;
        }
        case kCmdConfiguration: {
            CConfigDialog dialog(s, this);
            ok = dialog.exec() == QDialog::Accepted;
            if (ok) {
                // A new resolution is no change of the unit's cells.
                if (!dialog.Store(s))
                    Message(QString::fromStdString(
                                "The material database's settings cannot be written to " +
                                MixSettingsIniPath() +
                                ".\nThe station's administrator can change them there."),
                            QMessageBox::Ok);
                RefreshAll();
            }
            break;
        }
        case kCmdReplace: {
            // As for replicating, the question about a pure random unit comes before the dialog,
            // and a refusal ends the command as failed.
            if (!(ok = m_pDoc->ConfirmLosingRandom()))
                break;
            CReplaceDialog dialog(m_Designer.SlotNames(), m_Designer.ProfilePath(), this);
            ok = dialog.exec() == QDialog::Accepted;
            if (!ok)
                break;
            const bool entire = dialog.entireUnit->isChecked();
            const std::vector<int> slices = ChosenSlices(entire);
            AfterEdit(ok = ReplaceMaterials(*m_pDoc, dialog.Map(), entire, slices));
            break;
        }
        case kCmdInsertSlices: {
            CInsertSlicesDialog dialog(this);
            ok = dialog.exec() == QDialog::Accepted;
            if (ok)
                AfterEdit(ok = InsertSlices(*m_pDoc, dialog.count->value()));
            break;
        }
        case kCmdRescale: {
            if (!(ok = m_pDoc->ConfirmLosingRandom()))
                break;
            CRescaleDialog dialog(s.SizeX, s.SizeY, s.SizeZ, m_Designer.ProfilePath(), this);
            ok = dialog.exec() == QDialog::Accepted;
            if (ok)
                AfterEdit(ok = RescaleUnit(*m_pDoc, dialog.size[0]->value(),
                                           dialog.size[1]->value(), dialog.size[2]->value()));
            break;
        }
        case kCmdRandom: {
            // The clamp keeps the loops below within the share and percent slots even if the
            // stored count is out of range.
            const int models = std::clamp(s.ModelCount, 1, kMaxModelMaterials);
            std::vector<int> given;
            if (s.Random) {
                // Shares are fractions and the dialog takes whole percent, so they are rounded to
                // the nearest: 0.336 becomes 33.6, then 34.1 with the half added, and is floored
                // to 34.
                for (int k = 0; k < models; ++k)
                    given.push_back(int(std::floor(s.RandomShare[std::size_t(k)] * 100 + 0.5)));
                given.push_back(int(std::floor(s.SupportShare * 100)));
            }
            // Micron conversions of the dialog are at 300 dpi on every axis.
            CRandomizeDialog dialog(models, given, 300.0f, m_Designer.ProfilePath(), this);
            ok = dialog.exec() == QDialog::Accepted;
            if (!ok)
                break;
            if (dialog.pixels->isChecked()) {
                std::vector<int> modelPercent;
                for (int k = 0; k < models; ++k)
                    modelPercent.push_back(dialog.percent[std::size_t(k)]->value());
                const bool entire = dialog.entireUnit->isChecked();
                const std::vector<int> slices = ChosenSlices(entire);
                AfterEdit(ok = FillRandomPixels(*m_pDoc, modelPercent, dialog.percent[3]->value(),
                                                entire, slices));
            } else {
                // The particle fill takes no slice choice, unlike the pixel fill above. Its
                // options are packed as bits: 1 for the second unit in the list, 2 for fixed
                // orientation, 4 for allowed touching, so the last two together give 6.
                ParticleParams p;
                p.brickX = float(dialog.brick[0]->value());
                p.brickY = float(dialog.brick[1]->value());
                p.brickZ = float(dialog.brick[2]->value());
                p.gap = float(dialog.brick[3]->value());
                p.model1Percent = dialog.percent[0]->value();
                p.flags = (dialog.unit->currentIndex() == 1 ? 1 : 0) |
                          (dialog.fixedOrientation->isChecked() ? 2 : 0) |
                          (dialog.allowTouch->isChecked() ? 4 : 0);
                AfterEdit(ok = FillParticles(*m_pDoc, p));
            }
            break;
        }
        case kCmdPreferences: {
            CDescriptionDialog dialog(s, this);
            if (dialog.exec() == QDialog::Accepted) {
                dialog.Store(s);
                // The description is kept in the unit's settings, so accepting it counts as a
                // change. The title is renewed at the end of the command.
                m_pDoc->SetModifiedFlag();
            }
            break;
        }
        default:
            ok = false;
            break;
        }
    }
    // Runs after failed commands too, and covers those that change a setting without refreshing
    // anything themselves, such as the encoded and multislice switches.
    UpdateTitle();
    UpdateCommands();
    // Takes precedence over ok: a batch command that had to show a message is reported as needing
    // a dialog, even if it went on to succeed.
    if (m_bNeededDialog)
        return CommandResult::kNeedsDialog;
    return ok ? CommandResult::kDone : CommandResult::kFailed;
}

} // namespace zmd
