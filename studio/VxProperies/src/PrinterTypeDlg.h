#pragma once
// The printer the station works with: its type and its address.
// Thread rule: main thread.
#include "AddressDlg.h"

class CPrinterTypeDlg : public CAddressDlg {
public:
    // local: the station reaches its printer through a job-queue server, whose
    // address this is.
    CPrinterTypeDlg(const QStringList& types, int currentType, const std::string& address,
                    bool local, QWidget* parent);
    int TypeIndex() const;
    QString TypeName() const;

private:
    QComboBox* m_pType;
};
