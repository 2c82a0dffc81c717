// A test client of the automation object: calls IsRestricted once on the
// session bus, prints "called", then stays on the bus until its standard
// input closes or it is killed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    QDBusMessage call = QDBusMessage::createMethodCall("org.varno.VarnoJQ", "/JobRoster",
                                                       "org.varno.IJobRoster", "IsRestricted");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::printf("error %s\n", qPrintable(reply.errorMessage()));
        return 1;
    }
    std::printf("called\n");
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF) {
    }
    return 0;
}
