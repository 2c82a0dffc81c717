#include "VarnoJQUi/StationDialogs.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Profile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <strings.h>

namespace {

std::string ModelNameOf(int code, bool installed) {
    char name[256] = {};
    GetMashineType(name, code, false, installed);
    return name;
}

std::string MachineIni() {
    const GlobalProp* global = GetGlobalProp();
    return global ? global->sIniPath.str() : std::string();
}

std::string CurrentAddress() {
    const GlobalProp* global = GetGlobalProp();
    return global ? std::string(global->sAddress) : std::string();
}

} // namespace

std::vector<CSetPrinterDlg::Model> CSetPrinterDlg::Models() {
    std::vector<Model> models;
    const int current = GetMashineVer();
    for (int code = 0; code <= GetLastPrinterType(); ++code) {
        const std::string name = ModelNameOf(code, true);
        if (name.empty() || (code != current && !IsSetPrintVisible(code)))
            continue;
        models.push_back({code, name});
    }
    bool listed = false;
    for (const Model& m : models)
        listed = listed || m.code == current;
    if (!listed)
        models.insert(models.begin(), {current, ModelNameOf(current, false)});
    return models;
}

CSetPrinterDlg::CSetPrinterDlg(QWidget* parent)
    : CVarnDialog(parent), m_nCode(GetMashineVer()), m_sAddress(CurrentAddress()) {
    setWindowTitle("Set Printer");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pModel = new QComboBox(this);
    for (const Model& m : Models()) {
        m_pModel->addItem(QString::fromStdString(m.name), m.code);
        if (m.code == m_nCode)
            m_pModel->setCurrentIndex(m_pModel->count() - 1);
    }
    m_pAddress = new QLineEdit(QString::fromStdString(m_sAddress), this);
    m_pAddress->setMaxLength(255);
    form->addRow("Printer:", m_pModel);
    form->addRow("Printer address:", m_pAddress);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool CSetPrinterDlg::Apply() {
    bool changed = false;
    const int code = m_pModel->currentData().toInt();
    if (m_pModel->count() > 0 && code != m_nCode) {
        // The station takes the new model's defaults and keeps its address.
        OnChangeMachineType(m_pModel->currentText().toStdString().c_str(), "", false);
        m_nCode = code;
        changed = true;
    }
    const std::string address = m_pAddress->text().trimmed().toStdString();
    if (!address.empty() && strcasecmp(address.c_str(), m_sAddress.c_str()) != 0) {
        SetMachineAddr(address.c_str(), 0);
        m_sAddress = address;
        changed = true;
    }
    return changed;
}

CMachinePropDlg::CMachinePropDlg(QWidget* parent) : CVarnDialog(parent) {
    setWindowTitle("Machine Properties");
    const int code = GetMashineVer();
    const std::string ini = MachineIni();
    const GlobalProp* global = GetGlobalProp();
    m_Lines = {
        {"Printer:", ModelNameOf(code, false)},
        {"Machine type:", std::to_string(code)},
        {"Printer address:", CurrentAddress()},
        {"Printer port:", std::to_string(global ? global->iPort : 0)},
        {"Model materials:", std::to_string(GetNumofMaterialsSupported(code))},
        {"Model material:", platform::profile::GetString(ini, "Machine Settings", "Color", "")},
        {"Support material:", platform::profile::GetString(ini, "Machine Settings", "Support", "")},
        {"Configuration:", ini},
    };
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const auto& [label, value] : m_Lines) {
        auto* text = new QLabel(QString::fromStdString(value), this);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromStdString(label), text);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

CEstimateDlg::CEstimateDlg(const CMaterialFigures& f, const std::string& status,
                           std::function<void()> notifications, QWidget* parent)
    : CVarnDialog(parent), m_Notifications(std::move(notifications)) {
    setWindowTitle("Material Consumption Engine");
    auto grams = [this](bool known, int32_t g) {
        auto* edit = new QLineEdit(known ? QString::number(g < 0 ? 0 : g) : QString(), this);
        edit->setReadOnly(true);
        return edit;
    };
    m_pModelNeed = grams(f.requiredKnown, f.requiredModel);
    m_pSupportNeed = grams(f.requiredKnown, f.requiredSupport);
    m_pModelTank = grams(f.leftKnown, f.leftModel);
    m_pSupportTank = grams(f.leftKnown, f.leftSupport);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Need for Job", this), 0, 1);
    grid->addWidget(new QLabel("Tank Weight", this), 0, 2);
    grid->addWidget(new QLabel("Model Material (g):", this), 1, 0);
    grid->addWidget(m_pModelNeed, 1, 1);
    grid->addWidget(m_pModelTank, 1, 2);
    grid->addWidget(new QLabel("Support Material (g):", this), 2, 0);
    grid->addWidget(m_pSupportNeed, 2, 1);
    grid->addWidget(m_pSupportTank, 2, 2);
    m_pStatus = new QLabel(QString::fromStdString(status), this);
    m_pStatus->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_pStatus);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* notify = buttons->addButton("Notifications...", QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(notify, &QPushButton::clicked, this, [this] { OnNotifications(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CEstimateDlg::OnNotifications() {
    if (m_Notifications)
        m_Notifications();
}

std::string CEstimateDlg::Text(int id) const {
    switch (id) {
    case 201:
        return m_pModelNeed->text().toStdString();
    case 3012:
        return m_pSupportNeed->text().toStdString();
    case 3009:
        return m_pModelTank->text().toStdString();
    case 3010:
        return m_pSupportTank->text().toStdString();
    case 202:
        return m_pStatus->text().toStdString();
    default:
        return {};
    }
}
