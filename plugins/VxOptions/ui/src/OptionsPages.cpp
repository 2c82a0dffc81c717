/*
 * Builds the Tools/Options pages and registers them with the options host. The "Display" and
 * "Settings" pages load an options struct in the constructor, copy it to the widgets with Write
 * and back with Read, and save it in OnOK, so a page that is cancelled stores nothing.
 * OnKillActive checks the number edit's range before a page is left or accepted. The "Advanced"
 * page does the same with a short-lived struct and no range check, and "Troubleshooting" only
 * shows what renderer a test context reports. The position of a radio button in its group is the
 * option's value, which ties Radios, Checked, Read and Write together.
 */
#include "VxOptionsUi/VxOptionsUi.h"

#include "VxGen/VxModes.h"

#include "qw3dview/CQRenderView.h"
#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderMainFrame.h"
#include "qwgenapp/CQRenderWinApp.h"
#include "qwgenapp/QxMenuCommand.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace options_pages {

// The number becomes the object name, so a caller can find the widget with findChild on its page.
// Numbers are unique only within a page: 11005 and 11011 are each used on two pages.
template <class T> T* Named(T* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

// Fills `radios` in the order of `items`, so the array needs room for every item and the order
// must follow the option's values. The box owns the buttons, the layout and the group; the caller
// only places the box.
QGroupBox* Radios(QWidget* parent, const char* title, QRadioButton** radios,
                  std::initializer_list<std::pair<int, const char*>> items) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    int i = 0;
    for (const auto& [id, text] : items) {
        radios[i] = Named(new QRadioButton(text, box), id);
        group->addButton(radios[i]);
        layout->addWidget(radios[i++]);
    }
    return box;
}

// An edit with spin arrows that takes any number typed (the page refuses
// one out of range with the range message) while the arrows stay in range.
class RangeSpin : public QDoubleSpinBox {
public:
    RangeSpin(QWidget* parent, double low, double high)
        : QDoubleSpinBox(parent), m_fLow(low), m_fHigh(high) {
        // Qt's own range is left very wide on purpose: with the real limits here Qt would cut or
        // refuse a typed value before Check could see it and tell the user.
        setRange(-1e9, 1e9);
    }
    // Only the result of a step is cut. With limits 0 and 100, a typed 150 stepped down once by 1
    // gives 149, which becomes 100.
    void stepBy(int steps) override {
        setValue(std::clamp(value() + steps * singleStep(), m_fLow, m_fHigh));
    }
    // The value lies in range; else the user is told so and the edit takes
    // the focus.
    bool Check(CQOptionsPage& page) {
        if (value() >= m_fLow && value() <= m_fHigh)
            return true;
        const QString text = QString("Please enter a number between %1 and %2.")
                                 .arg(QString::number(m_fLow), QString::number(m_fHigh));
        // A page with m_Tell set gets the text there in place of a message box that waits for the
        // user.
        if (page.m_Tell)
            page.m_Tell(text);
        else
            QMessageBox::warning(&page, QApplication::applicationName(), text);
        setFocus();
        // With the whole text selected, the next key typed replaces the refused value.
        selectAll();
        return false;
    }

private:
    // The limits that count, both inclusive; they are kept apart from the range given to Qt.
    double m_fLow, m_fHigh;
};

// Answers the index of the checked button, which is the option's value, or 0 when none is checked.
int Checked(QRadioButton* const* radios, int count) {
    for (int i = 0; i < count; ++i)
        if (radios[i]->isChecked())
            return i;
    return 0;
}

} // namespace options_pages

// Creates the controls, fills them from the stored options and only then connects them. The
// percent edit has to be a RangeSpin, because OnKillActive casts it back to one.
CVxDisplayPage::CVxDisplayPage(QWidget* parent) : CQOptionsPage(parent) {
    using options_pages::Named;
    setWindowTitle("Display");
    auto* layout = new QVBoxLayout(this);
    m_pReduction = Named(new QCheckBox("&Enable Polygon Reduction", this), 11010);
    layout->addWidget(m_pReduction);
    auto* row = new QHBoxLayout;
    row->addWidget(options_pages::Radios(this, "Display while changing view", m_pMoving,
                                         {{11011, "&Bounding Box"},
                                          {11012, "&Adaptive Polygon Reduction"},
                                          {11013, "&Entire Object"}}));
    auto* still = options_pages::Radios(this, "Display when static view", m_pStill,
                                        {{11014, "&Bounding Box"},
                                         {11015, "&Polygon Reduction (Percents)"},
                                         {11016, "&Entire Object"}});
    // The percent edit and its spin arrows (11017, 11018) are one control.
    m_pPercent = Named(new options_pages::RangeSpin(still, 0, 100), 11017);
    still->layout()->addWidget(m_pPercent);
    row->addWidget(still);
    layout->addLayout(row);
    m_pSave = Named(new QCheckBox("Save Polygon Reduction Data", this), 11019);
    layout->addWidget(m_pSave);
    m_pDefault = Named(new QPushButton("&Default", this), 1000);
    layout->addWidget(m_pDefault, 0, Qt::AlignRight);
    m_Options.Load();
    Write();
    // Runs after each user change. Read takes the controls into m_Options, then Write puts the
    // options through Apply and shows the outcome, so one choice can alter or disable others:
    // picking 11014 puts the moving view back to 11011. setChecked and setValue raise neither
    // clicked nor editingFinished, so setting values in Write does not start this handler again.
    auto changed = [this] {
        m_bModified = true;
        Read();
        Write();
    };
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(m_pReduction), static_cast<QAbstractButton*>(m_pSave)})
        connect(b, &QAbstractButton::clicked, this, changed);
    for (int i = 0; i < 3; ++i) {
        connect(m_pMoving[i], &QAbstractButton::clicked, this, changed);
        connect(m_pStill[i], &QAbstractButton::clicked, this, changed);
    }
    connect(m_pPercent, &QDoubleSpinBox::editingFinished, this, changed);
    // No Read is needed first, since the handler above has kept m_Options in step with the
    // controls. Default counts as a modification too.
    connect(m_pDefault, &QPushButton::clicked, this, [this] {
        m_Options.Default();
        m_bModified = true;
        Write();
    });
}

// Maps a number to its widget and answers null for an unknown one. The radio numbers are
// consecutive, so 11013 gives m_pMoving[2] and 11016 gives m_pStill[2].
QWidget* CVxDisplayPage::Control(int id) const {
    switch (id) {
    case 11010:
        return m_pReduction;
    case 11017:
    case 11018:
        return m_pPercent;
    case 11019:
        return m_pSave;
    case 1000:
        return m_pDefault;
    default:
        if (id >= 11011 && id <= 11013)
            return m_pMoving[id - 11011];
        if (id >= 11014 && id <= 11016)
            return m_pStill[id - 11014];
        return nullptr;
    }
}

// Takes every control as it stands, disabled ones included; the rule between the options is left
// to Apply.
void CVxDisplayPage::Read() {
    m_Options.reduction = m_pReduction->isChecked() ? 1 : 0;
    m_Options.moving = options_pages::Checked(m_pMoving, 3);
    m_Options.still = options_pages::Checked(m_pStill, 3);
    m_Options.percent = float(m_pPercent->value());
    m_Options.saveData = m_pSave->isChecked() ? 1 : 0;
}

// Apply has to come first, as it can change the options as well as fill the ten flags. Afterwards
// `moving` and `still` index the button arrays directly, so both must be 0 to 2.
void CVxDisplayPage::Write() {
    bool enabled[10];
    m_Options.Apply(enabled);
    m_pReduction->setChecked(m_Options.reduction != 0);
    m_pMoving[m_Options.moving]->setChecked(true);
    m_pStill[m_Options.still]->setChecked(true);
    m_pPercent->setValue(double(m_Options.percent));
    m_pSave->setChecked(m_Options.saveData != 0);
    // Flag i belongs to control 11010 + i. Index 8 is skipped because 11018 is the same widget as
    // 11017; without that, flag 8 would overwrite the state just set from flag 7.
    for (int i = 0; i < 10; ++i)
        if (QWidget* w = Control(11010 + i); w && i != 8)
            w->setEnabled(enabled[i]);
}

// The header knows the edit only as a QDoubleSpinBox; the cast holds because the constructor makes
// a RangeSpin.
bool CVxDisplayPage::OnKillActive() {
    return static_cast<options_pages::RangeSpin*>(m_pPercent)->Check(*this);
}

// Reads the controls once more, since a percent set without a finished edit has not reached
// m_Options, and applies the rule again before saving. The flags are not needed here. The views
// are reset after Save, when the new values are stored, and Save's answer becomes the check mark
// of menu command 40210.
void CVxDisplayPage::OnOK() {
    Read();
    bool enabled[10];
    m_Options.Apply(enabled);
    const bool boxes = m_Options.Save();
    CQRenderView::ResetAllViews(1);
    QxMenuCommand(40210).Check(boxes);
}

// m_bTrayOpen is taken once, at construction, and stays false when there is no application, main
// frame or document; a caller may still set it before OnOK. The options here do not depend on each
// other, so only the Default button is connected.
CVxSettingPage::CVxSettingPage(QWidget* parent) : CQOptionsPage(parent) {
    using options_pages::Named;
    setWindowTitle("Settings");
    // A tray read from a file is open in the program's current document.
    if (CQRenderWinApp* app = CQRenderWinApp::GetApp(); app && app->GetMainFrame())
        if (const CQRenderDoc* doc = app->GetMainFrame()->GetActiveDocument())
            m_bTrayOpen = !doc->GetPathName().empty();
    auto* layout = new QVBoxLayout(this);
    m_pPlacement =
        Named(new QCheckBox("Quick Automatic &Placement after adding new object", this), 11001);
    layout->addWidget(m_pPlacement);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Preserve", this));
    m_pDistance = Named(new options_pages::RangeSpin(this, 0, 10), 11008);
    m_pDistance->setDecimals(2);
    row->addWidget(m_pDistance);
    row->addWidget(new QLabel("mm   distance between objects", this));
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(options_pages::Radios(
        this, "Automatic &Lay On (Gravity)", m_pLayOn,
        {{11002, "&Never"}, {11003, "&Always"}, {11004, "&When under the tray"}}));
    auto* lower = new QHBoxLayout;
    lower->addWidget(
        options_pages::Radios(this, "Large Files", m_pLarge,
                              {{11005, "Load &Full"}, {11006, "Load &Partial (reduced)"}}));
    lower->addWidget(options_pages::Radios(this, "Load Search Order", m_pOrder,
                                           {{11011, "&Local"}, {11012, "&Original"}}));
    layout->addLayout(lower);
    m_pDefault = Named(new QPushButton("&Default", this), 1000);
    layout->addWidget(m_pDefault, 0, Qt::AlignRight);
    m_Options.Load();
    Write();
    // The radio buttons and edits have no handler here, so m_Options may be out of date. Reading
    // first means that a field Default leaves alone keeps the user's current choice, not the value
    // loaded at the start.
    connect(m_pDefault, &QPushButton::clicked, this, [this] {
        Read();
        m_Options.Default();
        Write();
    });
}

// Same idea as on the display page, with this page's own numbers: 11004 gives m_pLayOn[2], and a
// number without a control, such as 11007, gives null.
QWidget* CVxSettingPage::Control(int id) const {
    if (id == 11001)
        return m_pPlacement;
    if (id == 11008)
        return m_pDistance;
    if (id >= 11002 && id <= 11004)
        return m_pLayOn[id - 11002];
    if (id == 11005 || id == 11006)
        return m_pLarge[id - 11005];
    if (id == 11011 || id == 11012)
        return m_pOrder[id - 11011];
    return id == 1000 ? m_pDefault : nullptr;
}

void CVxSettingPage::Read() {
    m_Options.autoPlacement = m_pPlacement->isChecked() ? 1 : 0;
    m_Options.distance = float(m_pDistance->value());
    m_Options.layOn = options_pages::Checked(m_pLayOn, 3);
    m_Options.largeFiles = options_pages::Checked(m_pLarge, 2);
    m_Options.searchOrder = options_pages::Checked(m_pOrder, 2);
}

// Values out of range still select a button: a layOn of 7 checks the third one, and any non-zero
// largeFiles or searchOrder the second. The next Read then takes the index of that button, so 7
// turns into 2.
void CVxSettingPage::Write() {
    m_pPlacement->setChecked(m_Options.autoPlacement != 0);
    m_pDistance->setValue(double(m_Options.distance));
    m_pLayOn[std::clamp(m_Options.layOn, 0, 2)]->setChecked(true);
    m_pLarge[m_Options.largeFiles ? 1 : 0]->setChecked(true);
    m_pOrder[m_Options.searchOrder ? 1 : 0]->setChecked(true);
}

bool CVxSettingPage::OnKillActive() {
    return static_cast<options_pages::RangeSpin*>(m_pDistance)->Check(*this);
}

// The options go to Save whether or not a tray is open; its answer only decides if the loading
// message is shown.
void CVxSettingPage::OnOK() {
    Read();
    if (m_Options.Save(m_bTrayOpen)) {
        const QString text = QString::fromUtf8(VxOptionsLoadingMessage());
        if (m_Tell)
            m_Tell(text);
        else
            QMessageBox::information(this, QApplication::applicationName(), text);
    }
}

CVxAdvancedPage::CVxAdvancedPage(QWidget* parent) : CQOptionsPage(parent) {
    setWindowTitle("Advanced");
    auto* layout = new QVBoxLayout(this);
    m_pZoom = options_pages::Named(new QCheckBox("Automatic Zoom", this), 11020);
    m_pOrient = options_pages::Named(new QCheckBox("Orient Objects Automatically", this), 11021);
    layout->addWidget(m_pZoom);
    layout->addWidget(m_pOrient);
    layout->addStretch();
    VxAdvancedOptions a;
    a.Load();
    m_pZoom->setChecked(a.autoZoom != 0);
    m_pOrient->setChecked(a.autoOrient != 0);
}

// Starts from a fresh struct, not the loaded one, so a field not set here would reach Save with
// its initial value.
void CVxAdvancedPage::OnOK() {
    VxAdvancedOptions a;
    a.autoZoom = m_pZoom->isChecked() ? 1 : 0;
    a.autoOrient = m_pOrient->isChecked() ? 1 : 0;
    a.Save();
}

CVxGLConfigPage::CVxGLConfigPage(QWidget* parent) : CQOptionsPage(parent) {
    setWindowTitle("Troubleshooting");
    auto* layout = new QVBoxLayout(this);
    m_pButton =
        options_pages::Named(new QPushButton("OpenGL Driver Configuration...", this), 11005);
    layout->addWidget(m_pButton, 0, Qt::AlignLeft);
    layout->addStretch();
    // The renderer is tested at the click, so opening the page creates no OpenGL context.
    connect(m_pButton, &QPushButton::clicked, this, [this] {
        QMessageBox::information(this, QApplication::applicationName(), RendererText());
    });
}

// Creates a temporary context on an offscreen surface and asks it for its strings. The tests run
// in order: the context must exist before its format means anything, and it must be current before
// glGetString is called. A driver may give another version than the one requested, so the real one
// is compared as major * 10 + minor: 4.6 gives 46 and passes, 3.2 gives 32 and does not.
QString CVxGLConfigPage::RendererText() {
    // The view's own test: a 3.3 core context, else the software view.
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() ||
        context.format().majorVersion() * 10 + context.format().minorVersion() < 33 ||
        !context.makeCurrent(&surface))
        return "software view";
    QOpenGLFunctions* gl = context.functions();
    const auto text = [gl](GLenum what) {
        // fromLatin1 copies the characters, so the text outlives the context that owns them.
        return QString::fromLatin1(reinterpret_cast<const char*>(gl->glGetString(what)));
    };
    const QString out = text(GL_VENDOR) + "\n" + text(GL_RENDERER) + "\n" + text(GL_VERSION);
    // Releases the surface before both locals are destroyed, the surface first.
    context.doneCurrent();
    return out;
}

// Registers factories, not pages, so each page loads its options when the host creates it. The
// order of the calls is the order of the tabs. The mode is read only here, so a later change does
// not add or remove pages by itself.
int Q3DTEntryPoint(const char*) {
    CQOptionsDialog::AddToolsOptionsDialogPage("Display", [] { return new CVxDisplayPage; });
    CQOptionsDialog::AddToolsOptionsDialogPage("Settings", [] { return new CVxSettingPage; });
    if (bVxGetAdvancedMode()) {
        CQOptionsDialog::AddToolsOptionsDialogPage("Advanced", [] { return new CVxAdvancedPage; });
        CQOptionsDialog::AddToolsOptionsDialogPage("Troubleshooting",
                                                   [] { return new CVxGLConfigPage; });
    }
    return 1;
}
