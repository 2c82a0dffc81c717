/*
 * Provides the dialog that changes the station's printer and the one that lists its current
 * properties. Both read the station through the properties library. The first only gathers a model
 * and an address; nothing is written until Apply() is called after OK, and then just what differs
 * from the values held since opening. The second takes its values once, when it is built, and
 * offers no editing.
 */
#include "VarnoJQUi/StationDialogs.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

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

// The zeroed buffer makes an unnamed code come back as an empty string, which Models() uses to
// skip codes without a name.
std::string ModelNameOf(int code, bool installed) {
    char name[256] = {};
    GetMashineType(name, code, false, installed);
    return name;
}

std::string MachineIni() {
    const GlobalProp* global = GetGlobalProp();
    return global ? global->sIniPath.str() : std::string();
}

// The station's current model or support material, as the properties library
// reads it from the machine ini's [Resin Type] (an unnamed support reads as
// the machine's default one).
std::string CurrentMaterial(int (*get)(char*, int)) {
    // The getter is passed in so that model and support material share the buffer handling; it is
    // told the buffer's size.
    char name[256] = {};
    get(name, sizeof name);
    return name;
}

std::string CurrentAddress() {
    const GlobalProp* global = GetGlobalProp();
    return global ? std::string(global->sAddress) : std::string();
}

} // namespace

// Lists the models to choose from, in order of code. A negative current means the station's own
// model. The current one is kept even if it is not normally visible, as the dialog must be able to
// show what is set now.
std::vector<CSetPrinterDlg::Model> CSetPrinterDlg::Models(int current) {
    std::vector<Model> models;
    if (current < 0)
        current = GetMashineVer();
    for (int code = 0; code <= GetLastPrinterType(); ++code) {
        const std::string name = ModelNameOf(code, true);
        // The name is tested first, so the current model too is skipped here if it has no
        // installed name; the step after the loop brings it back.
        if (name.empty() || (code != current && !IsSetPrintVisible(code)))
            continue;
        models.push_back({code, name});
    }
    bool listed = false;
    for (const Model& m : models)
        listed = listed || m.code == current;
    // The name is asked for without the installed condition, and the entry goes to the top. The
    // list thus contains the current model in every case and is not empty.
    if (!listed)
        models.insert(models.begin(), {current, ModelNameOf(current, false)});
    return models;
}

// The code and address held here are the base that Apply() compares with, so they must be the
// station's values as the dialog opens.
CSetPrinterDlg::CSetPrinterDlg(QWidget* parent, int printerType)
    : CVarnDialog(parent), m_nCode(printerType >= 0 ? printerType : GetMashineVer()),
      m_sAddress(CurrentAddress()) {
    setWindowTitle("Set Printer");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pModel = new QComboBox(this);
    for (const Model& m : Models(m_nCode)) {
        // The code travels with the entry as its data, because the position in the list differs
        // from the code as soon as one is skipped.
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

// Returns whether something was written. The held values follow each change, so a second call with
// the same input does nothing.
bool CSetPrinterDlg::Apply() {
    bool changed = false;
    const int code = m_pModel->currentData().toInt();
    // An empty box has no current data and would read as code 0, which could pass for a real
    // model; the count rules that out.
    if (m_pModel->count() > 0 && code != m_nCode) {
        // The station takes the new model's defaults and keeps its address.
        OnChangeMachineType(m_pModel->currentText().toStdString().c_str(), "", false);
        m_nCode = code;
        changed = true;
    }
    const std::string address = m_pAddress->text().trimmed().toStdString();
    // An empty field means no change, not an erased address. Case is ignored, so "PRN1" in place
    // of "prn1" writes nothing.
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
    // Without global properties the address and the configuration path are empty and the port
    // reads 0, so the list keeps its shape.
    m_Lines = {
        {"Printer:", ModelNameOf(code, false)},
        {"Machine type:", std::to_string(code)},
        {"Printer address:", CurrentAddress()},
        {"Printer port:", std::to_string(global ? global->iPort : 0)},
        {"Model materials:", std::to_string(GetNumofMaterialsSupported(code))},
        {"Model material:", CurrentMaterial(GetCurrentResin)},
        {"Support material:", CurrentMaterial(GetCurrentSupport)},
        {"Configuration:", ini},
    };
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const auto& [label, value] : m_Lines) {
        auto* text = new QLabel(QString::fromStdString(value), this);
        // Lets the operator mark and copy a value, such as the address, without being able to
        // change it.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromStdString(label), text);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}
