/*
 * Listens on D-Bus for the client's ShowError signal and passes one particular text on to the
 * callback, provided the client's window program has no name on the bus and the notice has not
 * been shown since the last Rearm().
 */
#include "ClientNotices.h"

#include <QDBusConnectionInterface>

namespace client_notices {
constexpr const char* kService = "org.varno.LocalJQ";
constexpr const char* kPath = "/LoclJQn";
constexpr const char* kWindowInterface = "org.varno.ILoclJQnWindow";
constexpr const char* kWindowProgram = "org.varno.LocalJQUi";
} // namespace client_notices

CClientNotices::CClientNotices(const QDBusConnection& bus,
                               std::function<void(int, const std::string&)> show, QObject* parent)
    : QObject(parent), m_Bus(bus), m_Show(std::move(show)) {
    m_Bus.connect(client_notices::kService, client_notices::kPath, client_notices::kWindowInterface,
                  "ShowError", this, SLOT(OnShowError(QString)));
}

CClientNotices::~CClientNotices() {
    m_Bus.disconnect(client_notices::kService, client_notices::kPath,
                     client_notices::kWindowInterface, "ShowError", this,
                     SLOT(OnShowError(QString)));
}

void CClientNotices::OnShowError(const QString& text) {
    // The client's other texts are about its link and its jobs: its own
    // window and log carry them.
    if (text.toStdString() != kNoMachineDataText || !m_Show)
        return;
    // The client's window shows it itself.
    if (QDBusConnectionInterface* names = m_Bus.interface();
        names && names->isServiceRegistered(client_notices::kWindowProgram))
        return;
    if (m_bShown)
        return;
    // Set before the call, so that a second signal arriving while m_Show still runs is dropped.
    // The earlier returns leave the flag alone: a notice left to the client's window does not use
    // up the one showing.
    m_bShown = true;
    m_Show(kNoMachineDataId, kNoMachineDataText);
}
