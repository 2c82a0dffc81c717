#pragma once
// The QtDBus face of the automation object. Arguments and results keep the
// automation interface's names and order; floats travel as doubles and byte
// arrays as "ay". Methods that would show a window of the server answer as a
// server without a window does: the daemon has none.
#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtDBus/QDBusServiceWatcher>

#include <functional>
#include <set>

class CRosterCalls;

class JobRosterObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.IJobRoster")
    Q_PROPERTY(bool Show3dProgress READ show3dProgress WRITE setShow3dProgress)
    // Clients counted as holding the object (the self-restart rule's count).
    Q_PROPERTY(int LiveObjects READ liveObjects)

public:
    JobRosterObject(CRosterCalls& calls, std::function<void(int)> countChanged,
                    QObject* parent = nullptr);

    bool show3dProgress();
    void setShow3dProgress(bool value);
    int liveObjects() const { return int(m_Clients.size()); }
    // The caller is a window of the server that takes its questions.
    void AttachWindow();

public slots:
    // The daemon has no window: the server's windows are asked to show
    // themselves (signal ShowWindow(0)); 1 when one said it did within a
    // second, else 0.
    int Show();
    int IsListOpened();
    // The server ends. A job that prints is stopped only when the operator
    // says so at the server's window (asked, the answer comes once he has
    // given it); with no window it prints on and the server ends after it.
    // 1 the server ends now, 2 after the job that prints, 0 the operator
    // keeps the job printing (the server runs on), 3 he is being asked
    // already.
    int Exit();
    int AddJob(const QString& sPkgFilePath, const QString& sTitle, int bAutoDel, double fModelCmptn,
               double fModel2Cmptn, double fModel3Cmptn, double fSpprtCmptn, int iTime,
               double fHeight, int iNumSlices, int iMode, const QString& sResin,
               const QString& sSupport);
    int IsRestricted();
    void OnCloseDoc();
    // The same for the machine properties dialog (signal ShowWindow(1)); the
    // caller's window handle means nothing to another program.
    int ShowBuildProperties(qlonglong hMainWnd);
    QByteArray MashineVar(short iMode);
    void Connect();
    int ConfirmEditedJob(int JobID, double fModelCmptn, double fModel2Cmptn, double fModel3Cmptn,
                         double fSpprtCmptn, int iTime, double fHeight, int iNumSlices, int iMode,
                         const QString& sResin, const QString& sSupport);
    int SetContEdited(int iJobID);
    QByteArray GetResinParams(const QString& resin, const QString& support, short iMode);
    QByteArray GetTraysData();
    QByteArray GetBuildOptions();
    QByteArray GetComplexResinList(const QByteArray& prntResins);
    QByteArray GetComplexResinParams(const QStringList& aBasicArr, const QString& cmplxResin,
                                     short iMode, int bLight);
    int GetCommand(short command, int JobID, int iSlice);
    QByteArray GetJobQueue(short iMode);
    QByteArray GetEditCommand(int JobID);
    QByteArray GetPreviewCommand(int JobID, int bRealTrayPath);
    QByteArray GetResinsStatus();
    int SafeReboot();
    qlonglong ShowJQWindow(int JobID, int winID);
    void Refresh();
    int CancelEditedJob(int iJobID);
    QString MashineName(int iMashineID);
    int IsBusy();
    void SetNoMessagesFlag(short pVal);
    int GetConnectionStatus();
    bool BuildKMF(const QString& jobTicketFilePath, const QString& jobIDString,
                  const QString& mailNotificationAddress);

private:
    void Count();
    // Answers the call later, from a worker: the bus thread stays free for
    // other clients while the main thread works.
    void Later(std::function<QVariant()> work);
    // Signals the server's windows to show themselves (kind 0: the main
    // window, 1: the machine properties) and answers whether one did.
    int AskWindows(int kind);

    CRosterCalls& m_Calls;
    std::function<void(int)> m_CountChanged;
    QDBusServiceWatcher m_Watcher;
    std::set<QString> m_Clients;
    QDBusServiceWatcher m_WindowWatcher;
    std::set<QString> m_Windows;
};

// The server's own window drives what the automation interface has no
// method for, on a second interface of the same object.
class JobRosterServerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.IJobRosterServer")

public:
    JobRosterServerAdaptor(CRosterCalls& calls, JobRosterObject* parent);

public slots:
    // A window of the server has shown itself on ShowWindow.
    void WindowShown();
    // The caller takes the server's questions (the signal Question) until
    // it leaves the bus; calling again changes nothing.
    void AttachWindow();
    // A window's answer to question `id` (jq/OperatorQuestion.h numbers
    // the answers); the first answer counts, one the question does not
    // offer stands for none.
    void AnswerQuestion(uint id, int answer);
    // Only Waiting (12) may be set: a job marked ready to print again.
    // 1 done; 0 refused (not in the queue, being built or edited).
    int SetJobState(int JobID, int iState);
    // tStart (seconds since 1970) makes the job On schedule; 0 takes it
    // back to Waiting. 1 done, 0 refused.
    int ScheduleJob(int JobID, qlonglong tStart);
    // The operator's estimate of a queue job (not being edited or stopped,
    // no other job being built): its build time, material, slice count and
    // height are stored with it, its state stays. 1 estimated, 0 refused or
    // not estimable, -1 still estimating when the call gave up waiting.
    int EstimateJob(int JobID);
    // The build engine's last material figures: eight little-endian 32-bit
    // words (available, alert bits, required known, required model grams,
    // required support grams, left known, left model grams, left support
    // grams).
    QByteArray GetMaterialFigures();
    // What the job information shows of a job: its figures, its tray's
    // models (name, build box, own settings) and the tray's extents, as the
    // archive of a "CJobProperties" record (the job queue link's request 8
    // answers the same for queue jobs). A queue or history job; the models
    // are read only while no job is being built; an unknown job gives the
    // record of no job.
    QByteArray GetJobProperties(int JobID);
    // For one model-material channel (0 the first, 1 the second): the grams
    // the job still requires of it (0 while nothing prints), and in `left`
    // the grams left in its cartridge as the printer last weighed it.
    int GetLiquid2Values(int channel, int& left);
    // The operator's import of a bitmap series (its description or zip, an
    // absolute path): the queued job's number, or 0 (not a series), -8 (the
    // description is invalid), -10 (not queued).
    int ImportBitmaps(const QString& path);
    // The build engine's debug mode, and its switch (the new mode).
    int GetDebugMode();
    int ToggleDebugMode();
    // The station's service archive (a zip of the logs, settings and data
    // collection files) written to the file the caller opened for writing:
    // the server never opens a path a client names for writing. 1 when
    // written.
    int PackServiceData(const QDBusUnixFileDescriptor& file);
    // The operator's export of a queue or history job as a packed tray,
    // written to the file the caller opened for writing (a packed job's
    // package as it is, any other job's tray packed). 1 written, 0 no such
    // job or it could not be packed, -1 a tray that is not packed while a
    // job is under way, -2 a bitmap series (no tray to pack).
    // CanExportJob answers the same without writing anything.
    int ExportJob(int JobID, const QDBusUnixFileDescriptor& file);
    int CanExportJob(int JobID);
    // The operator's preview of a queue job's layers (Stopped, Completed or
    // in Error, no other job being built): each layer arrives as the signal
    // PreviewLayer. 1 started, 0 refused, -8 a bitmap series with an invalid
    // description.
    int PreviewSlices(int JobID, int fromSlice, int step, int delayMs);
    // The running preview: 0 holds it, 1 lets it go on, 2 ends it. 1 when a
    // preview runs.
    int SetPreviewPlay(int play);
    // The outgoing slices: 1 switches them on, 0 off, -1 leaves them; the
    // flag afterwards. While on, each layer a print job sends arrives as the
    // signal OutgoingLayer (a few a second at most, and always the last).
    int ShowOutgoingSlices(int show);
    // The 3D progress: 1 on, 0 off, -1 unchanged; the flag afterwards. On
    // only while a job is being built (it ends with the job): the job's tray
    // clipped at the build's height, in its progress picture.
    int ShowProgress3D(int show);
    // A job's picture with the build's progress (the progress picture while
    // the 3D progress is on, else the tray's own), JPEG bytes; empty when it
    // has none.
    QByteArray GetProgressPicture(int JobID);
    // The operator's "Material Consumptions...": the build engine opens its
    // material window, which the server's window program shows (the signal
    // EstimateDialog). 1 when it is open; outside a job only when the
    // printer answers.
    int ShowEstmDlg();
    // What the material window tells the engine: kind 1036-1039 the grams
    // it shows (as the engine's own reports: `a` and `b`), 1 what a replaced
    // tank lost (`a` the channel, -1 the support; `b` mg), 2 a tank was
    // replaced, 3 a line of the build log, 4 the time reminder (`a` on, `b`
    // seconds, `text` the list index), 5 the weight reminder (`a` on, `b`
    // grams).
    void EstimateDialogAnswer(int kind, qlonglong a, double b, const QString& text);
    // The station the server runs on: its data folder and its settings
    // folder, as its --data and --ini options (or their defaults) made them.
    // The server's window shows and edits that station's printer, not the
    // station of whoever opened the window.
    QStringList GetStationFolders();
    // The server error text: why the printer is not used (it does not
    // answer, its model is another) or how the last build failed; empty
    // when all is well.
    QString GetServerError();
    // The station's printer as the window's title names it: its model name
    // and its current materials (empty strings when the main thread did not
    // answer).
    QStringList GetPrinterNames();

signals:
    // A question for the operator (the server's messages 103, 61448 and
    // 61449, the engine's questions): its text and buttons; the window
    // answers with AnswerQuestion.
    void Question(uint id, const QString& text, int buttons);
    // One previewed layer (from 0, of `layers`): width x height bytes, rows
    // top first, 0 empty, 1 model, 2 support, 3 and 4 the further model
    // materials; never more than 512 pixels a side.
    void PreviewLayer(int layer, int layers, int width, int height, const QByteArray& pixels);
    // A client asked for one of the server window's dialogs (ShowJQWindow):
    // 0 about, 1 scheduler, 2 export, 3 report log files, 4 review, 5 report
    // settings, for the job (0: the selected one).
    void ShowDialog(int JobID, int kind);
    // A client asked for a job to be reviewed (GetPreviewCommand with
    // bRealTrayPath): the job's tray, unpacked when it was packed, and the
    // height (mm) its printed part reaches (below 0: nothing printed).
    void ReviewJob(int JobID, const QString& trayPath, double readyMm);
    // The 3D progress in the operator's preview window: the tray of the job
    // being built under its title, with its models finished below readyMm
    // (mm; -1: none yet) in the ready colour; an empty tray: the preview
    // closes.
    void ProgressWindow(const QString& trayPath, const QString& title, double readyMm);
    // One layer a print job sent to the printer, as PreviewLayer.
    void OutgoingLayer(int layer, int layers, int width, int height, const QByteArray& pixels);
    // An event of the engine's material window (0 show it, 1025 refresh,
    // 1027 new needs, 1028 alert, 1029 close for good, 1030 tank weights)
    // with its values and the engine's figures as they stand (the 37 words
    // of a CEstimateFigures).
    void EstimateDialog(uint id, qlonglong wParam, qlonglong lParam, const QByteArray& figures);

private:
    CRosterCalls& m_Calls;
};
