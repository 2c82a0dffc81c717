// A stand-in for the desktop's notification service, for the tests of
// desktop alerts: owns org.freedesktop.Notifications on the session bus,
// prints "ready" once it does, then one line for each notification:
// "Notify<TAB>app<TAB>icon<TAB>summary<TAB>body<TAB>expire" (carriage returns,
// line feeds and tabs of the texts written as \r, \n and \t), and answers
// with ids counting from 1; "CloseNotification<TAB>id" for each one taken
// away. It also stands in for the screen saver (org.freedesktop.ScreenSaver):
// "Inhibit<TAB>app<TAB>reason" for each inhibition, answered with cookies
// counting from 1, and "UnInhibit<TAB>cookie" for each one lifted. Exits
// after `seconds` (default 60).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace notification_service {

std::string Escaped(const QString& text) {
    std::string out;
    for (char c : text.toStdString()) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

class Service : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == "org.freedesktop.ScreenSaver")
            return HandleScreenSaver(message, args, connection);
        if (message.interface() != "org.freedesktop.Notifications")
            return false;
        if (message.member() == "Notify" && args.size() == 8) {
            std::printf("Notify\t%s\t%s\t%s\t%s\t%d\n", Escaped(args[0].toString()).c_str(),
                        Escaped(args[2].toString()).c_str(), Escaped(args[3].toString()).c_str(),
                        Escaped(args[4].toString()).c_str(), args[7].toInt());
            std::fflush(stdout);
            connection.send(message.createReply(QVariant::fromValue(quint32(++m_nLastId))));
            return true;
        }
        if (message.member() == "GetCapabilities") {
            connection.send(message.createReply(QStringList{"body"}));
            return true;
        }
        if (message.member() == "CloseNotification" && args.size() == 1) {
            std::printf("CloseNotification\t%u\n", args[0].toUInt());
            std::fflush(stdout);
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == "GetServerInformation") {
            connection.send(
                message.createReply(QList<QVariant>{"notification_service", "varno", "1", "1.2"}));
            return true;
        }
        connection.send(
            message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", "unknown method"));
        return true;
    }

private:
    bool HandleScreenSaver(const QDBusMessage& message, const QList<QVariant>& args,
                           const QDBusConnection& connection) {
        if (message.member() == "Inhibit" && args.size() == 2) {
            std::printf("Inhibit\t%s\t%s\n", Escaped(args[0].toString()).c_str(),
                        Escaped(args[1].toString()).c_str());
            std::fflush(stdout);
            connection.send(message.createReply(QVariant::fromValue(quint32(++m_nLastCookie))));
            return true;
        }
        if (message.member() == "UnInhibit" && args.size() == 1) {
            std::printf("UnInhibit\t%u\n", args[0].toUInt());
            std::fflush(stdout);
            connection.send(message.createReply());
            return true;
        }
        connection.send(
            message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", "unknown method"));
        return true;
    }

    quint32 m_nLastId = 0;
    quint32 m_nLastCookie = 0;
};

} // namespace notification_service

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    QDBusConnection bus = QDBusConnection::sessionBus();
    notification_service::Service service;
    if (!bus.isConnected() ||
        !bus.registerVirtualObject("/org/freedesktop/Notifications", &service) ||
        !bus.registerService("org.freedesktop.Notifications") ||
        !bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &service) ||
        !bus.registerService("org.freedesktop.ScreenSaver")) {
        std::fprintf(stderr, "notification_service: %s\n",
                     bus.lastError().message().toLocal8Bit().constData());
        return 2;
    }
    QTimer::singleShot(seconds * 1000, &app, [&] { app.exit(1); });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
