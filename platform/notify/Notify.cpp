/*
 * Talks to other programs over the D-Bus session bus: it broadcasts the printer signal, listens
 * for it, and calls the desktop's notification and screen saver services. Each operation first
 * asks SessionBus for its connection, so operations under one bus address share one. The signal is
 * only handed to the connection, while the service calls block the calling thread until an answer
 * or kNotificationReplyMs. The id from ShowDesktopNotification goes back through
 * CloseDesktopNotification, and the cookie from HoldScreenSaver through AllowScreenSaver. Start
 * connects a receiver object whose slot passes notices to the handler, until Stop disconnects and
 * deletes it.
 */
#include "platform/Notify.h"

#include "PrinterChangedReceiver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform::notify {
namespace {

// The session bus the environment names now. Qt keeps one connection per
// name, so a process whose bus address changes (a test's private bus) reaches
// the new bus instead of keeping the first one for good.
QDBusConnection SessionBus() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    // The address is part of the connection name, so the same address finds the open connection
    // again and a new address opens another. Stop relies on this to reach the connection that
    // Start used.
    return QDBusConnection::connectToBus(address, "varno-notify:" + address);
}

} // namespace

// True means that the signal was handed to the bus connection, not that a program was listening
// for it.
bool SendPrinterChanged(int machineType, std::string* error) {
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kPrinterChanged);
    // Both values must go out as 32-bit integers: the receiving slot is connected as (int, int),
    // and a signal with other argument types would not match it. Machine type 3 is sent as the
    // pair 3, 0.
    signal << qint32(machineType) << qint32(0);
    if (!bus.send(signal)) {
        if (error)
            *error = bus.lastError().message().toStdString();
        return false;
    }
    return true;
}

uint32_t ShowDesktopNotification(const DesktopNotification& notification, std::string* error) {
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return 0;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // The service matches arguments by position and type, hence the explicit quint32 and qint32.
    // The 0 after the application name is the id of a notification to replace, and 0 asks for a
    // new one. The empty list and map are the actions and hints, which must be present even when
    // unused.
    call << QString::fromStdString(notification.appName) << quint32(0)
         << QString::fromStdString(notification.icon)
         << QString::fromStdString(notification.summary)
         << QString::fromStdString(notification.body) << QStringList() << QVariantMap()
         << qint32(notification.expireMs);
    // A timeout or a missing service comes back as an error message rather than a reply, so the
    // type check below covers both.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kNotificationReplyMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error)
            *error = "no notification service: " + reply.errorMessage().toStdString();
        return 0;
    }
    // toUInt gives 0 for a value that is not a number, so an unusable answer ends up as the same 0
    // that tells the caller of a failure.
    const uint32_t id = reply.arguments().first().toUInt();
    if (id == 0 && error)
        *error = "the notification service gave no id";
    return id;
}

// Follows the same pattern as ShowDesktopNotification: 0 is the failure value, and any other value
// is the cookie to keep for AllowScreenSaver. Losing the cookie means that this hold can no longer
// be lifted by handing it back.
uint32_t HoldScreenSaver(const std::string& appName, const std::string& reason,
                         std::string* error) {
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return 0;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                                       "/org/freedesktop/ScreenSaver",
                                                       "org.freedesktop.ScreenSaver", "Inhibit");
    call << QString::fromStdString(appName) << QString::fromStdString(reason);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kNotificationReplyMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error)
            *error = "no screen saver: " + reply.errorMessage().toStdString();
        return 0;
    }
    const uint32_t cookie = reply.arguments().first().toUInt();
    if (cookie == 0 && error)
        *error = "the screen saver gave no cookie";
    return cookie;
}

bool AllowScreenSaver(uint32_t cookie, std::string* error) {
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                                       "/org/freedesktop/ScreenSaver",
                                                       "org.freedesktop.ScreenSaver", "UnInhibit");
    call << quint32(cookie);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kNotificationReplyMs);
    // UnInhibit answers with an empty reply, so only the message type is checked; asking for
    // arguments as HoldScreenSaver does would turn every success into a failure.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = "no screen saver: " + reply.errorMessage().toStdString();
        return false;
    }
    return true;
}

bool CloseDesktopNotification(uint32_t id, std::string* error) {
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "CloseNotification");
    call << quint32(id);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kNotificationReplyMs);
    // As with UnInhibit, a successful reply carries no arguments, so its type alone decides.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = "no notification service: " + reply.errorMessage().toStdString();
        return false;
    }
    return true;
}

// Called by Qt for a matching signal. The sender test compares unique bus names, which belong to a
// connection, and message() may only be read when the call came from D-Bus, so calledFromDBus has
// to be tested first. A direct call skips the test and goes to the handler.
void PrinterChangedReceiver::OnPrinterChanged(int machineType, int second) {
    // Notices of the own process are not delivered, as the broadcast always
    // left out the sender's own windows.
    if (calledFromDBus() && message().service() == connection().baseService())
        return;
    if (m_Handler)
        m_Handler(machineType, second);
}

// Keeps the Qt receiver class out of the public header. The pointer is set only while the listener
// is listening, and Stop uses it to tell whether there is anything to undo.
struct PrinterChangedListener::Impl {
    std::unique_ptr<PrinterChangedReceiver> pReceiver;
};

PrinterChangedListener::PrinterChangedListener() : m_pImpl(std::make_unique<Impl>()) {}

PrinterChangedListener::~PrinterChangedListener() {
    Stop();
}

// Stopping first makes a second Start replace the earlier handler instead of delivering each
// notice twice. When Start then fails, the listener is left not listening.
bool PrinterChangedListener::Start(Handler handler, std::string* error) {
    Stop();
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = "no session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    auto receiver = std::make_unique<PrinterChangedReceiver>(std::move(handler));
    // The empty service name accepts the signal from any sender. The slot is looked up by its
    // text, so its name and parameter types must stay the same as in PrinterChangedReceiver.
    if (!bus.connect(QString(), kPath, kInterface, kPrinterChanged, receiver.get(),
                     SLOT(OnPrinterChanged(int, int)))) {
        if (error)
            *error = bus.lastError().message().toStdString();
        return false;
    }
    // One round trip to the bus: the daemon handles messages in order, so the
    // match rule is in place once the answer arrives, and a notice sent after
    // Start returns is never missed.
    bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetId"));
    // The receiver is kept only after the connection succeeded; on the failure path above, the
    // local pointer deletes it. Moving the pointer leaves the object at its address, so the
    // connection stays valid.
    m_pImpl->pReceiver = std::move(receiver);
    return true;
}

// Does nothing when not listening, so it may be called before Start, repeatedly, and from the
// destructor. The signal is disconnected before the receiver is deleted.
void PrinterChangedListener::Stop() {
    if (!m_pImpl->pReceiver)
        return;
    SessionBus().disconnect(QString(), kPath, kInterface, kPrinterChanged, m_pImpl->pReceiver.get(),
                            SLOT(OnPrinterChanged(int, int)));
    m_pImpl->pReceiver.reset();
}

} // namespace platform::notify
