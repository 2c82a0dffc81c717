/*
 * Edits one network address and lets OK close the dialog only when the trimmed text passes
 * IsValidAddress. Address() trims on every call, so the caller reads the same text that accept()
 * checked.
 */
#include "AddressDlg.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cctype>

namespace {
// A host name is at most 253 characters; the station's address field holds 255.
constexpr std::size_t kMaxAddress = 255;
} // namespace

CAddressDlg::CAddressDlg(const QString& title, const QString& name, const QString& label,
                         const std::string& address, QWidget* parent)
    : CPropDialog(title, name, parent),
      m_pAddress(AddEdit(label, "Address", QString::fromLocal8Bit(address.c_str()))),
      m_pError(AddNote(QString(), "AddressError")) {
    m_pAddress->setMaxLength(int(kMaxAddress));
    m_pError->setVisible(false);
}

std::string CAddressDlg::Address() const {
    return m_pAddress->text().trimmed().toLocal8Bit().toStdString();
}

// An empty string passes, because all_of holds for no characters; that is how the user clears the
// address.
bool CAddressDlg::IsValidAddress(const std::string& address) {
    if (address.size() > kMaxAddress)
        return false;
    return std::all_of(address.begin(), address.end(), [](char c) {
        // Non-ASCII text can give negative char values, which isalnum may not be handed; hence the
        // cast.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
               c == ':';
    });
}

void CAddressDlg::accept() {
    if (!IsValidAddress(Address())) {
        m_pError->setText("Not a host name or address: letters, digits, '.', '-', '_' and ':' "
                          "only.");
        m_pError->setVisible(true);
        m_pAddress->selectAll();
        m_pAddress->setFocus();
        return;
    }
    CPropDialog::accept();
}
