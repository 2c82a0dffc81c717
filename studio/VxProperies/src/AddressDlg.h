#pragma once
// A printer's or server's network address: a host name or an IP address, or
// nothing for none. The address ends up in ini files and in connect calls,
// so only the characters of host names and addresses are taken: anything
// else (blanks, line breaks, brackets) keeps the dialog open with the
// reason shown.
// Thread rule: main thread.
#include "PropDialog.h"

#include <string>

class CAddressDlg : public CPropDialog {
public:
    CAddressDlg(const QString& title, const QString& name, const QString& label,
                const std::string& address, QWidget* parent);

    // The address typed, trimmed.
    std::string Address() const;
    static bool IsValidAddress(const std::string& address);

    void accept() override;

protected:
    QLineEdit* m_pAddress;
    QLabel* m_pError;
};
