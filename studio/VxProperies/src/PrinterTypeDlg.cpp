/*
 * Adds a list of printer types to the address dialog, labels the address as the server's or the
 * printer's, and gives the chosen type by index or by text.
 */
#include "PrinterTypeDlg.h"

#include <QComboBox>

CPrinterTypeDlg::CPrinterTypeDlg(const QStringList& types, int currentType,
                                 const std::string& address, bool local, QWidget* parent)
    : CAddressDlg("Set Printer", "PrinterType",
                  local ? "Server address:" : "Printer address:", address, parent),
      m_pType(AddCombo("Printer type:", "Type", types, currentType)) {}

int CPrinterTypeDlg::TypeIndex() const {
    return m_pType->currentIndex();
}

QString CPrinterTypeDlg::TypeName() const {
    return m_pType->currentText();
}
