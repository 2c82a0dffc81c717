#pragma once
// The job queue's machine properties: the printer's address and port, the
// time-outs of the printer link and the number of tries of a send.
// Thread rule: main thread.
#include "AddressDlg.h"

struct LinkSettings {
    std::string address;
    int port = 11;
    int ackTimeoutMs = 12000;
    int waitTimeoutMs = 600000;
    int maxTry = 1;
};

class CJQPropDlg : public CAddressDlg {
public:
    CJQPropDlg(const LinkSettings& settings, QWidget* parent);
    LinkSettings Settings() const;

private:
    QDoubleSpinBox* m_pPort;
    QDoubleSpinBox* m_pAck;
    QDoubleSpinBox* m_pWait;
    QDoubleSpinBox* m_pTries;
};
