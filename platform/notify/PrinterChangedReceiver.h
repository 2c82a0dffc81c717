#pragma once
// The Qt object that receives the PrinterChanged signal for a listener.
#include "platform/Notify.h"

#include <QDBusContext>
#include <QObject>

namespace platform::notify {

class PrinterChangedReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit PrinterChangedReceiver(PrinterChangedListener::Handler handler)
        : m_Handler(std::move(handler)) {}

public slots:
    void OnPrinterChanged(int machineType, int second);

private:
    PrinterChangedListener::Handler m_Handler;
};

} // namespace platform::notify
