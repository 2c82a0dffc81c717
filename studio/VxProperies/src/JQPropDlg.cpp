/*
 * Edits a LinkSettings value: the constructor hands each field to a control, and Settings() reads
 * the controls into a new struct, so the settings passed in stay as they were.
 */
#include "JQPropDlg.h"

#include <QDoubleSpinBox>

namespace {
// 24 hours come to 86,400,000 ms, which still fits the int that Settings() casts to.
constexpr double kMaxTimeoutMs = 24.0 * 3600 * 1000;
constexpr double kMaxTries = 100;
} // namespace

CJQPropDlg::CJQPropDlg(const LinkSettings& settings, QWidget* parent)
    : CAddressDlg("Machine Properties", "MachineProperties", "Printer address:", settings.address,
                  parent),
      m_pPort(AddNumber("Port:", "Port", settings.port, 1, 65535, 0)),
      m_pAck(AddNumber("Acknowledge time-out (ms):", "AckTimeout", settings.ackTimeoutMs, 100,
                       kMaxTimeoutMs, 0)),
      m_pWait(AddNumber("Wait time-out (ms):", "WaitTimeout", settings.waitTimeoutMs, 100,
                        kMaxTimeoutMs, 0)),
      m_pTries(AddNumber("Tries:", "MaxTry", settings.maxTry, 1, kMaxTries, 0)) {}

LinkSettings CJQPropDlg::Settings() const {
    LinkSettings s;
    s.address = Address();
    // The number boxes have 0 decimals, so these casts from double drop no fraction.
    s.port = int(m_pPort->value());
    s.ackTimeoutMs = int(m_pAck->value());
    s.waitTimeoutMs = int(m_pWait->value());
    s.maxTry = int(m_pTries->value());
    return s;
}
