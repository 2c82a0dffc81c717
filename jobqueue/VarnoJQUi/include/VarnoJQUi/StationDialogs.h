#pragma once
// The server's own dialogs of the station: the printer choice, the machine
// properties and the material consumption figures of the printer.
// Thread rule: main thread (widgets).
#include "VarnoJQUi/VarnoJQUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"
#include "jq/MaterialFigures.h"

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

// "Set Printer": the printer model and its address. OK records the choice
// (a model change switches the station to that model's defaults; the
// address goes to the machine ini's [Port]).
class VARNOJQUI_API CSetPrinterDlg : public CVarnDialog {
public:
    struct Model {
        int code;
        std::string name;
    };
    // The models the station can switch to: installed and shown for choice,
    // and `current` (-1: the station's configured type).
    static std::vector<Model> Models(int current = -1);

    // `printerType`: the type of the printer the station is linked to, which
    // the dialog offers and chooses (-1: the station's configured type).
    explicit CSetPrinterDlg(QWidget* parent = nullptr, int printerType = -1);
    QComboBox* ModelBox() const { return m_pModel; }
    QLineEdit* AddressEdit() const { return m_pAddress; }
    // Records what the operator chose; true when anything changed.
    bool Apply();

private:
    QComboBox* m_pModel;
    QLineEdit* m_pAddress;
    int m_nCode;
    std::string m_sAddress;
};

// "Machine Properties": what the station knows of its printer, read only.
class VARNOJQUI_API CMachinePropDlg : public CVarnDialog {
public:
    explicit CMachinePropDlg(QWidget* parent = nullptr);
    // The shown lines, label and value.
    std::vector<std::pair<std::string, std::string>> Lines() const { return m_Lines; }

private:
    std::vector<std::pair<std::string, std::string>> m_Lines;
};
