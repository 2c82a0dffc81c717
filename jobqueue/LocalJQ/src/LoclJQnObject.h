#pragma once
// The QtDBus face of the client's automation object "org.varno.ILoclJQn" at
// "/LoclJQn". Arguments and results keep the automation interface's names
// and order: floats travel as doubles, int and long as "i", short as "n",
// unsigned char as "y", byte arrays as "ay". Calls that need the server are
// answered later (delayed replies) by the main thread, which owns the link;
// list calls answer at once from the core's snapshot. Windows belong to the
// window program: calls that would show one answer as a client without a
// window and signal it on "org.varno.ILoclJQnWindow".
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class CClientCore;
class CTaskQueue;

class LoclJQnObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.ILoclJQn")
    Q_PROPERTY(int Global READ global)
    Q_PROPERTY(QString Error READ error)
    Q_PROPERTY(int InUpdate READ inUpdate)

public:
    LoclJQnObject(CClientCore& core, CTaskQueue& tasks, bool hideGui, QObject* parent = nullptr);

    int global() const { return 1; }
    QString error() const;
    // The client never updates itself: the station's package manager does.
    int inUpdate() const { return 0; }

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
    // Hands `work` to the main thread and answers the caller with its
    // result once it ran; `fallback` when not called over the bus.
    template <class T> T Later(std::function<T(CClientCore&)> work, T fallback = T());
    void SignalWindow(const char* name, const QList<QVariant>& args = {});

    CClientCore& m_Core;
    CTaskQueue& m_Tasks;
    bool m_bHideGui;
};
