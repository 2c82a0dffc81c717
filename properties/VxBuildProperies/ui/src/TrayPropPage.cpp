/*
 * The tray page of the job sheet: estimated material, building time, cube size and model count.
 * The constructor lays out empty labels and hides the ones that depend on the job. The owner then
 * sets the m_s texts and calls OnInitDialog, which copies them into the labels and decides which
 * rows show. Texts changed after that call do not appear until it runs again.
 */
#include "VxBuildProperiesUi/TrayPropPage.h"

#include "platform/Format.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Changes a label's text only when it differs, and shows it.
void SetTextAndShow(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->hide();
        label->setText(text);
    }
    // Runs even when the text is unchanged, since labels such as the failure line start hidden.
    label->show();
}

} // namespace

CTrayProp::CTrayProp(QWidget* parent)
    : CColorPrPage("Tray Properties", parent), m_pCount(new QLabel(this)),
      m_pModelLabel(new QLabel("Model:", this)), m_pModel2Label(new QLabel(this)),
      m_pModel(new QLabel(this)), m_pModel2(new QLabel(this)), m_pUnits2(new QLabel("g", this)),
      m_pSupport(new QLabel(this)), m_pTime(new QLabel(this)), m_pMode(new QLabel(this)),
      m_pFailure(new QLabel(this)) {
    // The loop variable is a reference to the pointer, so the new labels land in m_pCube itself.
    for (QLabel*& c : m_pCube)
        c = new QLabel(this);
    auto* consumption = new QGroupBox(" Estimated Consumptions ", this);
    auto* cg = new QGridLayout(consumption);
    // The second label set takes row 0, above the main one, so the first resin of a multi-material
    // job is listed first.
    cg->addWidget(m_pModel2Label, 0, 0);
    cg->addWidget(m_pModel2, 0, 1);
    cg->addWidget(m_pUnits2, 0, 2);
    cg->addWidget(m_pModelLabel, 1, 0);
    cg->addWidget(m_pModel, 1, 1);
    cg->addWidget(new QLabel("g", this), 1, 2);
    cg->addWidget(new QLabel("Support", this), 2, 0);
    cg->addWidget(m_pSupport, 2, 1);
    cg->addWidget(new QLabel("g", this), 2, 2);
    cg->addWidget(new QLabel("Building Time", this), 3, 0);
    cg->addWidget(m_pTime, 3, 1);
    auto* cube = new QGroupBox(" Building Cube (mm) ", this);
    auto* bg = new QGridLayout(cube);
    const char* axes[] = {"X:", "Y:", "Z:"};
    for (int i = 0; i < 3; ++i) {
        // Name and value take two columns per axis: X uses 0 and 1, Y 2 and 3, Z 4 and 5.
        bg->addWidget(new QLabel(axes[i], this), 0, 2 * i);
        bg->addWidget(m_pCube[i], 0, 2 * i + 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pCount);
    layout->addWidget(m_pFailure);
    layout->addWidget(consumption);
    layout->addWidget(cube);
    layout->addWidget(m_pMode);
    layout->addWidget(new QLabel(
        "Note: actual consumptions may differ from estimated values by up to 10%.", this));
    layout->addStretch(1);
    // The second material's row shows only in multi-material jobs.
    m_pModel2Label->hide();
    m_pModel2->hide();
    m_pUnits2->hide();
    m_pFailure->setWordWrap(true);
    m_pFailure->hide();
}

void CTrayProp::OnInitDialog(int modelCount, int hollowCount, bool multiMaterial,
                             const std::vector<std::string>& trayResins, int printerType) {
    m_pModel->setText(m_sModel);
    m_pModel2->setText(m_sModel2);
    m_pSupport->setText(m_sSupport);
    m_pTime->setText(m_sTime);
    m_pCube[0]->setText(m_sCubeX);
    m_pCube[1]->setText(m_sCubeY);
    m_pCube[2]->setText(m_sCubeZ);
    m_pMode->setText(m_sMode);
    // Without a failure text the label stays hidden, as the constructor left it.
    if (!m_sFailure.isEmpty())
        SetTextAndShow(m_pFailure, m_sFailure);
    // A note supplied by the caller replaces the computed line; otherwise 3 models with 1 hollow
    // read "3 models on tray (1 hollow)".
    SetTextAndShow(m_pCount, !m_sCount.isEmpty()
                                 ? m_sCount
                                 : QString::fromStdString(platform::format::Format(
                                       "%d models on tray (%d hollow)", modelCount, hollowCount)));
    if (multiMaterial) {
        // The first resin names the upper row and the second the lower one. With a single resin
        // both rows carry its name, and with none both names are empty.
        const QString first =
            trayResins.empty() ? QString() : QString::fromStdString(trayResins[0]);
        m_pModel2->show();
        SetTextAndShow(m_pModel2Label, first);
        SetTextAndShow(m_pModelLabel,
                       trayResins.size() >= 2 ? QString::fromStdString(trayResins[1]) : first);
        m_pUnits2->show();
        // The mode line is for single-material jobs only.
        m_pMode->hide();
    } else if (!(printerType > 4 && printerType != 7 && printerType != 9 && printerType != 15)) {
        // The line stays for printer types above 4 other than 7, 9 and 15: type 5 keeps it, types
        // 4 and 7 hide it.
        m_pMode->hide();
    }
}
