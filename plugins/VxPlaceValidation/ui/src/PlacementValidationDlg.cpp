/*
 * Builds the modeless constraints sheet from the station's profile and writes each change of a
 * switch straight back, so there is no apply step. A function-local pointer holds the one open
 * sheet: the constructor sets it, closing or destroying the sheet clears it, and
 * VxPlacementValidationDlg makes a new sheet only when it is null. Switches load their value
 * before their write is connected, so opening the sheet writes nothing.
 */
#include "VxPlaceValidationUi/VxPlaceValidationUi.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxProfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace placement_validation_dlg {

CPlacementValidationDlg*& Open() {
    static CPlacementValidationDlg* open = nullptr;
    return open;
}

// What the page shows for a colour the station has not set (red in the low
// byte): green for models in no conflict, and the page's own crimson for a
// collision where the check itself falls back to blue.
constexpr int kDefaultColor = 65280;
// 14423100 is 0xDC143C; with red in the low byte it shows as red 60, green 20, blue 220.
constexpr int kCollisionColor = 14423100;

// A solid swatch of a validation colour; clicking it does nothing.
QLabel* Swatch(const char* key, int fallback) {
    const QxColor c = GetColor(key, fallback);
    auto* swatch = new QLabel;
    swatch->setFixedSize(40, 14);
    // A label does not fill its background by itself; without this the palette colour would not
    // show.
    swatch->setAutoFillBackground(true);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, QColor(c.red, c.green, c.blue));
    swatch->setPalette(palette);
    swatch->setProperty("colorKey", key);
    return swatch;
}

// The lambda keeps the key pointer, not a copy of the text, so pass a string that outlives the
// box, such as a literal. A key that is not set reads as 0, unchecked.
QCheckBox* Switch(const QString& text, const char* key) {
    auto* box = new QCheckBox(text);
    box->setChecked(VxGetProfileInt("VxConstraints", key, 0) != 0);
    QObject::connect(box, &QCheckBox::toggled,
                     [key](bool on) { VxSetProfileInt("VxConstraints", key, on ? 1 : 0); });
    return box;
}

} // namespace placement_validation_dlg

CPlacementValidationDlg::CPlacementValidationDlg(QWidget* parent) : QDialog(parent) {
    using namespace placement_validation_dlg;
    Open() = this;
    setAttribute(Qt::WA_DeleteOnClose);
    // Closed, it is no longer the open sheet, also before it is deleted.
    connect(this, &QDialog::finished, this, [this] {
        if (Open() == this)
            Open() = nullptr;
    });
    setWindowTitle(tr("Constraints Settings"));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* colours = new QFormLayout;
    // Row order is the index order of m_pSwatch. Fallback 255 is pure red; 33023 is 0x80FF, red
    // 255 and green 128, an orange.
    const struct {
        const char* text;
        const char* key;
        int fallback;
    } kSwatches[] = {{"Default Color", "ConflictingNameColor", kDefaultColor},
                     {"Outside Tray", "Color1", 255},
                     {"Collision", "Color2", kCollisionColor},
                     {"Both", "Color3", 33023}};
    for (int i = 0; i < 4; ++i) {
        m_pSwatch[i] = Swatch(kSwatches[i].key, kSwatches[i].fallback);
        colours->addRow(tr(kSwatches[i].text), m_pSwatch[i]);
    }
    layout->addLayout(colours);
    m_pDynamic = Switch(tr("&Dynamic check"), "bDynamicCheck");
    layout->addWidget(m_pDynamic);
    m_pWhen = new QGroupBox(tr("&When to check"));
    auto* when = new QVBoxLayout(m_pWhen);
    m_pOnDrop = new QRadioButton(tr("On Drop"));
    m_pWhileDrag = new QRadioButton(tr("While Drag"));
    (VxGetProfileInt("VxConstraints", "WhenToCheck", 0) == 1 ? m_pWhileDrag : m_pOnDrop)
        ->setChecked(true);
    // clicked comes from a press, while toggled would also fire on the button that loses the
    // choice.
    connect(m_pOnDrop, &QRadioButton::clicked,
            [] { VxSetProfileInt("VxConstraints", "WhenToCheck", 0); });
    connect(m_pWhileDrag, &QRadioButton::clicked,
            [] { VxSetProfileInt("VxConstraints", "WhenToCheck", 1); });
    when->addWidget(m_pOnDrop);
    when->addWidget(m_pWhileDrag);
    layout->addWidget(m_pWhen);
    m_pWhat = new QGroupBox(tr("Wha&t to check"));
    auto* what = new QVBoxLayout(m_pWhat);
    m_pOutside = Switch(tr("Outside Tray"), "bObjectOutSideTray");
    m_pCollision = Switch(tr("Object Collision"), "bObjectCollision");
    what->addWidget(m_pOutside);
    what->addWidget(m_pCollision);
    layout->addWidget(m_pWhat);
    connect(m_pDynamic, &QCheckBox::toggled, this, [this] { EnableChecks(); });
    // Sets the first state by hand: the box got its value before toggled was connected.
    EnableChecks();
    auto* tabs = new QTabWidget;
    tabs->addTab(page, tr("Constraints"));
    auto* sheet = new QVBoxLayout(this);
    sheet->addWidget(tabs);
}

// Covers a sheet destroyed without being closed, for example with its parent. The comparison
// matters when a new sheet was opened between the close and the deferred delete: the old one must
// not clear the new one's entry.
CPlacementValidationDlg::~CPlacementValidationDlg() {
    if (placement_validation_dlg::Open() == this)
        placement_validation_dlg::Open() = nullptr;
}

CPlacementValidationDlg* CPlacementValidationDlg::Current() {
    return placement_validation_dlg::Open();
}

// Disabled group boxes keep the checks of their children, so the choices return unchanged when
// dynamic checking is switched on again.
void CPlacementValidationDlg::EnableChecks() {
    const bool on = m_pDynamic->isChecked();
    m_pWhen->setEnabled(on);
    m_pWhat->setEnabled(on);
}

void VxPlacementValidationDlg() {
    if (CPlacementValidationDlg* open = CPlacementValidationDlg::Current()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* sheet = new CPlacementValidationDlg(QApplication::activeWindow());
    sheet->setModal(false);
    sheet->show();
}
