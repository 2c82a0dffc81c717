/*
 * Builds a dialog on a working copy of four colours, m_Colors, filled from the scene and the
 * current settings when it opens. Clicking a patch changes only that copy and the patch's paint,
 * so Cancel drops the changes without undoing anything. OK runs accept(), which writes the colour
 * mode and the copy to the settings and, where there is a tray node, to the scene.
 */
#include "SetColorsDlg.h"

#include "StudioApp.h"
#include "StudioDialogs.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "qxraster/QxRaster.h"
#include "qxscene/QxNode.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace set_colors_dlg {

constexpr int kRestartMessage = 125;
constexpr const char* kRestartText = "The change will take effect when you restart Varno Studio";

// Packs red into the low byte: (255, 128, 0) gives 0x0080FF. The masks keep an oversized channel
// from spilling into its neighbour.
uint32_t Rgb(int r, int g, int b) {
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

// The inverse of Rgb. A packed value can't go to QColor directly, since Qt's own QRgb holds red in
// the high byte and red and blue would swap.
QColor ToQColor(uint32_t c) {
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

void PaintPatch(QToolButton* patch, uint32_t c) {
    patch->setStyleSheet(QString("QToolButton { background: %1; border: 2px outset gray; }")
                             .arg(ToQColor(c).name()));
}

} // namespace set_colors_dlg

CSetColorsDlg::CSetColorsDlg(QxScene* scene, uint32_t viewBackground, QWidget* parent)
    : CVarnDialog(parent), m_pScene(scene) {
    using namespace set_colors_dlg;
    setWindowTitle("Define Colors");
    CStudioDialogs::MarkDialog(this, kResourceId);
    // Without colours of their own: the tray drawn in the views' model
    // colour, the views' own background.
    m_Colors[kTray] = QxRaster::kDefaultColor;
    // With no scene, no tray node or no colour property on it, the default set above stays.
    if (QxNode* tray = m_pScene ? pVxGetTrayNode(m_pScene) : nullptr) {
        QxColor c;
        if (tray->GetPropertyColor(c) == QxErrorNone)
            m_Colors[kTray] = Rgb(c.red, c.green, c.blue);
    }
    m_Colors[kBackground1] = m_Colors[kBackground2] = viewBackground;
    ::GetBkColor(&m_Colors[kBackground1]);
    m_Colors[kSelection] = ::GetSelectColor();

    auto* layout = new QVBoxLayout(this);
    auto* modes = new QGroupBox(this);
    auto* modeLayout = new QVBoxLayout(modes);
    // Radio buttons under one parent exclude each other, so ColorMode() needs to read only one of
    // them.
    m_pByMaterial = new QRadioButton("Show color according to material", modes);
    m_pByStyle = new QRadioButton("Show color according to building style", modes);
    modeLayout->addWidget(m_pByMaterial);
    modeLayout->addWidget(m_pByStyle);
    (bVxGetMultiColorMode() ? m_pByMaterial : m_pByStyle)->setChecked(true);
    layout->addWidget(modes);

    auto* grid = new QGridLayout;
    // Indexed by Patch. The second background patch shares the first one's row, so its entry is
    // null and is not used for a label.
    const char* labels[] = {"Tray Color", "Background Colors", nullptr, "Selection Color"};
    for (int p = 0; p < kPatchCount; ++p) {
        m_pPatches[p] = new QToolButton(this);
        m_pPatches[p]->setFixedSize(48, 24);
        PaintPatch(m_pPatches[p], m_Colors[p]);
        // p is captured by value, so each button keeps its own index after the loop ends.
        connect(m_pPatches[p], &QToolButton::clicked, this, [this, p] { ChooseColor(Patch(p)); });
    }
    grid->addWidget(new QLabel(labels[kTray], this), 0, 0);
    grid->addWidget(m_pPatches[kTray], 0, 1);
    grid->addWidget(new QLabel(labels[kBackground1], this), 1, 0);
    grid->addWidget(m_pPatches[kBackground1], 1, 1);
    grid->addWidget(m_pPatches[kBackground2], 1, 2);
    grid->addWidget(new QLabel(labels[kSelection], this), 2, 0);
    grid->addWidget(m_pPatches[kSelection], 2, 1);
    layout->addLayout(grid);
    layout->addWidget(new QLabel("Click the color patch you want to change,\nand in the dialog box "
                                 "that opens,\nselect a color from the menu.",
                                 this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Keeps the stored colour and the painted patch in step; nothing reaches the settings before
// accept().
void CSetColorsDlg::SetColor(Patch p, uint32_t color) {
    m_Colors[p] = color;
    set_colors_dlg::PaintPatch(m_pPatches[p], color);
}

int CSetColorsDlg::ColorMode() const {
    return m_pByStyle->isChecked() ? 1 : 0;
}

void CSetColorsDlg::ChooseColor(Patch p) {
    QColorDialog dialog(set_colors_dlg::ToQColor(m_Colors[p]), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // A cancelled choice leaves the patch as it was.
    if (dialog.exec() == QDialog::Accepted) {
        const QColor c = dialog.selectedColor();
        SetColor(p, set_colors_dlg::Rgb(c.red(), c.green(), c.blue()));
    }
}

// The base call only hides the dialog and sets its result; exec() returns to the caller after this
// whole method, with the settings already written.
void CSetColorsDlg::accept() {
    using namespace set_colors_dlg;
    QDialog::accept();
    if (ColorMode() == 1)
        VxSetSurfaceColorMode();
    else
        VxSetMultiColorMode();
    bVxSetBkColor(&m_Colors[kBackground1]);
    // The profile takes the background as text, read back from the library, so the set above has
    // to come first.
    std::string background;
    bVxGetBkColor(background);
    // The key counts from 1 while the setting counts from 0: VisualStyle 0 is stored under
    // "Style1".
    const std::string key =
        "Style" + std::to_string(VxGetProfileInt("Config", "VisualStyle", 0) + 1);
    VxSetProfileString("VxBackground", key.c_str(), background.c_str());
    if (QxNode* tray = m_pScene ? pVxGetTrayNode(m_pScene) : nullptr) {
        const uint32_t c = m_Colors[kTray];
        tray->SetPropertyColor(
            QxColor{uint8_t(c & 0xFF), uint8_t(c >> 8 & 0xFF), uint8_t(c >> 16 & 0xFF)});
    }
    // Read before the new colour is set, to decide on the restart message: a selection colour
    // changed and then put back brings none.
    const uint32_t before = ::GetSelectColor();
    bVxSetSelectColor(m_Colors[kSelection]);
    // Stored even when the scene has no tray node to colour.
    VxSetProfileInt("VxPlacementValidation", "TrayColor", int(m_Colors[kTray]));
    if (before != m_Colors[kSelection])
        GetStudioApp()->Dialogs().ShowBox(kRestartMessage, kRestartText, IStudioUi::kOk, true);
}
