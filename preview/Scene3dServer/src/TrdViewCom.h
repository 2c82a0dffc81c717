#pragma once
// The preview service's object on D-Bus: "/TrdViewCom", interface
// "org.varno.ITrdViewCom". Each method forwards to the job preview call of
// the same name; out-parameters come back as results. The preview's own
// messages never wait for a user here (the server shows them headless), so
// no call is held up by them.
//
// The object also keeps the callers it has served while they are on the
// bus: when the last one has left, the server ends after a quiet time.
//
// Thread rule: main thread (the Qt event loop that serves the bus).
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <set>

class CTrdViewCom : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varno.ITrdViewCom")

public:
    // quietMs: the time without callers after which the server ends.
    CTrdViewCom(const QDBusConnection& bus, int quietMs, QObject* parent = nullptr);
    ~CTrdViewCom() override;

public slots:
    void SetTitle(const QString& sTitle);
    int GetMainWnd(int bLoadTrays);
    QString OnFileOpen();
    // A number for the opened document (not 0), 0 when it cannot be opened.
    int OpenDocumentFile(const QString& lpszFileName, const QString& sTitle);
    void CloseAllDocuments();
    void Exit();
    void RedrawAllViews();
    QString UnPackModel(const QString& sFile, const QString& sDir, int& bRes);
    int PackModel(const QString& sFile);
    void CreateSceneBitmap();
    void HideNode(const QString& sNodeId);
    void ShowReadyNodes(double fHeight);
    void ShowLayerSection(double fHeight, int bShowCompleted);
    void ShowTray(int bShow);
    // What the user sees, for the callers' checks: the preview window's
    // caption and its picture (PNG bytes); empty without a window.
    QString WindowCaption();
    QByteArray WindowPicture();

signals:
    // The preview window closed: by Exit, or by the user (then it is only
    // hidden). The one signal on the bus.
    Q_SCRIPTABLE void Closed();
    // The server is to end: Exit was called or the last caller left.
    void Finished();

private:
    void Called();
    void CallerLeft(const QString& name);

    QDBusServiceWatcher m_Watcher;
    std::set<QString> m_Callers;
    QTimer m_Quiet;
    int m_hMainWnd = 0;
    int m_nDocuments = 0;
};
