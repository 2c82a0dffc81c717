#include "platform/Notify.h"

#include "PrinterChangedReceiver.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace platform::notify {

bool SendPrinterChanged(int machineType, std::string* error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kPrinterChanged);
    signal << qint32(machineType) << qint32(0);
    if (!bus.send(signal)) {
        if (error)
            *error = bus.lastError().message().toStdString();
        return false;
    }
    return true;
}

void PrinterChangedReceiver::OnPrinterChanged(int machineType, int second) {
    // Notices of the own process are not delivered, as the broadcast always
    // left out the sender's own windows.
    if (calledFromDBus() && message().service() == connection().baseService())
        return;
    if (m_Handler)
        m_Handler(machineType, second);
}

struct PrinterChangedListener::Impl {
    std::unique_ptr<PrinterChangedReceiver> pReceiver;
};

PrinterChangedListener::PrinterChangedListener() : m_pImpl(std::make_unique<Impl>()) {}

PrinterChangedListener::~PrinterChangedListener() {
    Stop();
}

bool PrinterChangedListener::Start(Handler handler, std::string* error) {
    Stop();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    auto receiver = std::make_unique<PrinterChangedReceiver>(std::move(handler));
    if (!bus.connect(QString(), kPath, kInterface, kPrinterChanged, receiver.get(),
                     SLOT(OnPrinterChanged(int, int)))) {
        if (error)
            *error = bus.lastError().message().toStdString();
        return false;
    }
    m_pImpl->pReceiver = std::move(receiver);
    return true;
}

void PrinterChangedListener::Stop() {
    if (!m_pImpl->pReceiver)
        return;
    QDBusConnection::sessionBus().disconnect(QString(), kPath, kInterface, kPrinterChanged,
                                             m_pImpl->pReceiver.get(),
                                             SLOT(OnPrinterChanged(int, int)));
    m_pImpl->pReceiver.reset();
}

} // namespace platform::notify
