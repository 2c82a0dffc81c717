#pragma once
// The QtDBus face of the client's automation object "org.varno.ILoclJQn" at
// "/LoclJQn". Arguments and results keep the automation interface's names
// and order: floats travel as doubles, int and long as "i", short as "n",
// unsigned char as "y", byte arrays as "ay". Calls that need the server are
// answered later (delayed replies) by the main thread, which owns the link;
// list calls answer at once from the core's snapshot. Windows belong to the
// window program ("org.varno.LocalJQUi"): calls that would show one have
// the bus start it from its activation file when it is not running, then
// signal it on "org.varno.ILoclJQnWindow" and answer as a client without a
// window; a window program that cannot start (no display, no activation
// file) makes the call answer with an error that says why.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class CClientCore;
class CTaskQueue;
struct AddJobRequest;

class LoclJQnObject : public QObject, public QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.ILoclJQn")
    Q_PROPERTY(int Global READ global)
    Q_PROPERTY(QString Error READ error)
    Q_PROPERTY(int InUpdate READ inUpdate)

public:
    LoclJQnObject(CClientCore& core, CTaskQueue& tasks, bool hideGui, const QDBusConnection& bus,
                  QObject* parent = nullptr);

    int global() const { return 1; }
    QString error() const;
    // The client never updates itself: the station's package manager does.
    int inUpdate() const { return 0; }

    // Hands `work` to the main thread and answers the caller with its
    // result once it ran; `fallback` when not called over the bus.
    template <class T> T Later(std::function<T(CClientCore&)> work, T fallback = T());
    CClientCore& Core() { return m_Core; }
    // The window's printer choice ended: the waiting Connect calls are
    // answered.
    void PrinterChoiceDone() { emit ChoiceEnded(); }
    // What a printer choice came to: `answered` when the user ended it in
    // the window; else `why` nobody could be asked (no window program).
    using ChoiceDone = std::function<void(bool answered, const QString& why)>;
    // Offers the user the choice of a printer in the window program (started
    // when it is not running); `done` runs once the choice has ended. One
    // choice at a time: a request while one is open waits for it.
    void OfferChoice(ChoiceDone done);
    // A job handed over: while no printer is chosen the user is offered the
    // choice first, and the job goes on with what was chosen.
    int Submit(const AddJobRequest& request);

signals:
    void ChoiceEnded();

public slots:
    void Exit();
    int AddJob(const QString& sPkgFilePath, const QString& sTitle, double fModelCmptn,
               double fModel2Cmptn, double fModel3Cmptn, double fSpprtCmptn, int iTime,
               double fHeight, int iNumSlices, int iMode, const QString& sResin,
               const QString& sSupport);
    int DeleteJob(int JobID);
    void ShowJobRoster();
    void ShowBuildProperties();
    QByteArray MashineVar(short iMode);
    int IsConnected();
    void Connect();
    QByteArray GetBuildOptions();
    int GetCommand(uchar command, int JobID, int iSlice);
    QByteArray GetJobQueue(short iMode);
    QByteArray GetResinsStatus();
    int ShowJQWindow(int winID);
    int IsDemoMode();
    void SetAllert();
    int ConfirmEditedJob(int JobID, const QString& sJobFilePath, double fModelCmptn,
                         double fModel2Cmptn, double fModel3Cmptn, double fSpprtCmptn, int iTime,
                         double fHeight, int iNumSlices, int iMode, const QString& sResin,
                         const QString& sSupport);
    int SetContEdited(int iJobID);
    QByteArray GetResinParams(const QString& resin, const QString& support, short iMode);
    QByteArray GetTraysData();
    QByteArray GetComplexResinList(const QByteArray& prntResins);
    QByteArray GetComplexResinParams(const QStringList& prntResins, const QString& cmplxResin,
                                     short iMode, int bLight);
    QByteArray GetEditCommand(int JobID);
    QByteArray GetPreviewCommand(int JobID);
    void Refresh();

private:
    void SignalWindow(const char* name, const QList<QVariant>& args = {});
    // Sends `shown` (name and arguments) once the window program is on
    // the bus, starting it when it is not; the caller's reply (`reply`)
    // waits for that. Returns what the slot returns meanwhile.
    void WithWindow(const QList<std::pair<const char*, QList<QVariant>>>& shown,
                    const QList<QVariant>& reply = {});
    // The open choice waits until the window ends it, the window program
    // leaves, or an hour has passed.
    void HoldChoice();
    void EndChoice(bool answered, const QString& why);
    QList<ChoiceDone> m_ChoiceWaiters;
    QDBusConnection m_Bus;

    CClientCore& m_Core;
    CTaskQueue& m_Tasks;
    bool m_bHideGui;
};

// The window program's interface on the same object,
// "org.varno.ILoclJQnWindow": the link's state, the job commands with their
// slice, the printer's status record and a job's tray picture, the choice
// of another printer, a file dropped on the window and the cancel of a
// transfer; and the signals the daemon sends it: ShowWindow(),
// ShowDialog(winID) (5 the notifications, 6 the machine status, 7 the
// printer's choice), Alert(text, ms) (a desktop alert that stays `ms`
// milliseconds, -1 until AlertGone(text) takes it away), AlertGone(text),
// ShowError(text), QueueChanged() (the lists or the link's state changed),
// Transfer(caption, done) (a transfer to or from the server: the caption
// of its progress, empty for the window's own, and the share done, 0 to 1;
// -1 once it ended).
class LoclJQnWindowAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.ILoclJQnWindow")

public:
    explicit LoclJQnWindowAdaptor(LoclJQnObject* parent);

public slots:
    // 1 while the link is up (or no printer is chosen), else 0; the server,
    // the last failure's text, the printer's model, the server's status
    // text (its build's progress and finish) and the printer's machine type
    // (-1 before its record was read) as last read; `connecting` 1 while a
    // connect to the server is under way.
    int LinkState(QString& server, QString& error, QString& model, QString& status, int& type,
                  int& connecting);
    int JobCommand(uchar command, int JobID, int iSlice);
    QByteArray MachineStatus();
    QByteArray TrayPicture(int JobID);
    // The job's tray as the server reads it: a CJobProperties object (its
    // models and figures); empty when the server cannot give it.
    QByteArray JobProperties(int JobID);
    // Another printer, "HOST" or "HOST:PORT" (empty: none chosen): -1 not
    // an address, else 1 when the link to it is up, 0 when not.
    int SetPrinter(const QString& address);
    // A file dropped on the window: submitted as AddJob does, but copied,
    // never moved or deleted; the same answers.
    int AddFile(const QString& path);
    // Ends the running transfer (a job sent, fetched for editing, a tray
    // picture). Answered at once.
    void CancelTransfer();
    // The printer choice asked for by ShowDialog(7) has ended (chosen or
    // not): a Connect waiting for it is answered.
    void PrinterChoiceDone();

signals:
    void ShowWindow();
    void ShowDialog(int winID);
    void Alert(const QString& text, int ms);
    void AlertGone(const QString& text);
    void ShowError(const QString& text);
    void QueueChanged();
    void Transfer(const QString& caption, double done);

private:
    LoclJQnObject* m_pObject;
};
