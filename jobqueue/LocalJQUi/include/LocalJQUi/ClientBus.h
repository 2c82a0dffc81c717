#pragma once
// The window's way to the job queue client daemon on the session bus
// ("org.varno.LocalJQ", object "/LoclJQn"): the mirrored queue and history
// of "org.varno.ILoclJQn"; the link's state, the job commands, the
// printer's status record and a job's tray picture of
// "org.varno.ILoclJQnWindow"; and the signals the daemon sends its window.
// Thread rule: the thread that made it (QtDBus connections are per thread).
#include "LocalJQUi/LocalJQUiExport.h"
#include "jq/JobQueue.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CJobProperties;

struct ClientLinkState {
    bool up = false;         // the link is up (or no printer is chosen)
    std::string server;      // "HOST:PORT"
    std::string error;       // the daemon's last failure, empty when none
    std::string model;       // the printer's model as the daemon last read it
    std::string status;      // the server's status text: its build's progress and finish
    int type = -1;           // the printer's machine type as the daemon last read it
    bool connecting = false; // a connect to the server is under way
};

class LOCALJQUI_API CClientBus : public QObject {
    Q_OBJECT

public:
    explicit CClientBus(const QDBusConnection& bus, QObject* parent = nullptr);

    // The queue (print order) and the user's history; false with Error()
    // when the daemon does not answer or its bytes are damaged.
    bool Fetch(CJobQueue& queue, CJobQueue& history);
    bool LinkState(ClientLinkState& out);
    // A job command of the link's numbering with its slice (-1 none): the
    // daemon's answer, -1 when it did not answer.
    int JobCommand(int command, int job, int slice);
    int DeleteJob(int job);
    // The printer's 41-byte status record; empty when the server gave none.
    std::vector<uint8_t> MachineStatus();
    // The printer's machine record (the server's copy); empty without one.
    std::vector<uint8_t> MachineRecord();
    // The server's build options; empty without them.
    std::vector<uint8_t> BuildOptions();
    // The job's tray as the server reads it (its models' records); false
    // when the daemon cannot give it or the bytes are no such record. A
    // failure's reason, which the daemon signals, is handed to `showError`
    // before this returns.
    bool JobProperties(int job, CJobProperties& props);
    // A job's tray picture (image file bytes) without waiting; `done` gets
    // it, empty when there is none.
    void TrayPicture(int job, std::function<void(const std::vector<uint8_t>&)> done);
    // Ends the daemon.
    void ExitDaemon();
    // Another printer ("HOST" or "HOST:PORT", empty: none): -1 not an
    // address (or no answer), 1 the link to it is up, 0 not.
    int SetPrinter(const std::string& address);
    // The printer choice the daemon asked for (ShowDialog 7) has ended,
    // chosen or not: a caller of Connect waiting for it gets its answer.
    void PrinterChoiceDone();
    // A dropped file handed to the daemon without waiting; `done` gets the
    // answer (the job's number, 0 held, -1 refused or cancelled) later on
    // this thread.
    void AddFile(const std::string& path, std::function<void(int)> done);
    // Ends the running transfer; answered at once.
    void CancelTransfer();
    // Takes a queued job for editing without waiting: `done` gets the
    // unpacked tray's path, empty when the daemon could not (or the user
    // cancelled the download).
    void EditJob(int job, std::function<void(const std::string&)> done);
    // Gives a job taken for editing back unchanged.
    void DiscardEdit(int job);
    const std::string& Error() const { return m_sError; }

    // Where the daemon's signals go (on this thread).
    std::function<void()> showWindow;
    std::function<void(int)> showDialog;
    // A desktop alert and how long it stays (ms; -1 until alertGone).
    std::function<void(const std::string&, int)> alert;
    std::function<void(const std::string&)> alertGone;
    std::function<void(const std::string&)> showError;
    std::function<void()> queueChanged;
    // A transfer to or from the server: its caption (empty: the progress
    // dialog's own) and the share done; -1 ended.
    std::function<void(const std::string&, double)> transfer;

private slots:
    void OnShowWindow();
    void OnShowDialog(int winID);
    void OnAlert(const QString& text, int ms);
    void OnAlertGone(const QString& text);
    void OnShowError(const QString& text);
    void OnQueueChanged();
    void OnTransfer(const QString& caption, double done);

private:
    QDBusMessage Call(bool window, const QString& method, const QList<QVariant>& args = {});
    std::vector<uint8_t> Bytes(bool window, const QString& method, const QList<QVariant>& args);
    // A call answered later on this thread: `done` gets the reply (an error
    // message when the daemon did not answer).
    void CallLater(bool window, const QString& method, const QList<QVariant>& args,
                   std::function<void(const QDBusMessage&)> done);
    bool FetchList(short mode, CJobQueue& list);

    QDBusConnection m_Bus;
    std::string m_sError;
};
