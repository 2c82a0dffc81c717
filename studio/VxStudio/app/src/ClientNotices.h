#pragma once
// What the station's job queue client program tells its user that concerns
// the trays: the printer's machine record could not be read, so the trays
// are prepared with the last or the default settings. The client program
// signals it to its own window; when that window program is not on the bus
// no one else would show it, so the tray application does.
// Thread rule: main thread (a QCoreApplication must exist).
#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <string>

class CClientNotices : public QObject {
    Q_OBJECT
public:
    // The text of the notice and the id of the box that shows it.
    static constexpr int kNoMachineDataId = 141;
    static constexpr const char* kNoMachineDataText =
        "Can't receive data from machine. Previous or default settings will be used.";

    // `show` gets each notice to show (its id and text).
    CClientNotices(const QDBusConnection& bus, std::function<void(int, const std::string&)> show,
                   QObject* parent = nullptr);
    ~CClientNotices() override;

    // The client asks the printer for its record at every read; its notice
    // is shown once, and again only after the user has chosen a printer.
    void Rearm() { m_bShown = false; }

private slots:
    void OnShowError(const QString& text);

private:
    QDBusConnection m_Bus;
    std::function<void(int, const std::string&)> m_Show;
    bool m_bShown = false;
};
