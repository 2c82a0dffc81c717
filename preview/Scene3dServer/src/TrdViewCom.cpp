#include "TrdViewCom.h"

#include "JobGlance/JobGlance.h"
#include "JobGlance/JobGlanceWindows.h"
#include "SolidSlicer/SolidSlicer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <string>
#include <vector>

namespace {

// D-Bus has no null string: an empty text stands for none.
std::string TrdText(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

} // namespace

CTrdViewCom::CTrdViewCom(const QDBusConnection& bus, int quietMs, QObject* parent)
    : QObject(parent), m_Watcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
    connect(&m_Watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CTrdViewCom::CallerLeft);
    m_Quiet.setSingleShot(true);
    m_Quiet.setInterval(quietMs);
    connect(&m_Quiet, &QTimer::timeout, this, &CTrdViewCom::Finished);
    // A server nobody calls ends as one whose callers all left.
    m_Quiet.start();
    // The user closing the preview window (it is then only hidden).
    if (jobglance::IGlanceWindows* windows = jobglance::GetWindows())
        windows->SetClosedHandler([this] { emit Closed(); });
}

CTrdViewCom::~CTrdViewCom() {
    if (jobglance::IGlanceWindows* windows = jobglance::GetWindows())
        windows->SetClosedHandler({});
}

void CTrdViewCom::Called() {
    if (!calledFromDBus())
        return;
    const QString caller = message().service();
    if (m_Callers.insert(caller).second)
        m_Watcher.addWatchedService(caller);
    m_Quiet.stop();
}

void CTrdViewCom::CallerLeft(const QString& name) {
    m_Watcher.removeWatchedService(name);
    if (m_Callers.erase(name) && m_Callers.empty())
        m_Quiet.start();
}

void CTrdViewCom::SetTitle(const QString& sTitle) {
    Called();
    jobglance::SetTitle(TrdText(sTitle).c_str());
}

int CTrdViewCom::GetMainWnd(int bLoadTrays) {
    Called();
    // The preview's documents are trays of the single build mode.
    ::SetBuildMode(0);
    // Whatever the preview's start-up throws (its window, the station's
    // tray templates) must not end the service for every other caller: the
    // caller learns of it by the handle 0.
    try {
        m_hMainWnd = jobglance::GetMainWnd(bLoadTrays);
    } catch (...) {
        m_hMainWnd = 0;
    }
    return m_hMainWnd;
}

QString CTrdViewCom::OnFileOpen() {
    Called();
    return QString::fromLocal8Bit(jobglance::OnFileOpen());
}

int CTrdViewCom::OpenDocumentFile(const QString& lpszFileName, const QString& sTitle) {
    Called();
    const std::string path = TrdText(lpszFileName), title = TrdText(sTitle);
    // A pointer means nothing in another process: the caller gets a number
    // that is not 0 for each document opened.
    if (!jobglance::OpenDocumentFile(path.c_str(), sTitle.isEmpty() ? nullptr : title.c_str()))
        return 0;
    return ++m_nDocuments;
}

void CTrdViewCom::CloseAllDocuments() {
    Called();
    jobglance::CloseAllDocuments();
}

void CTrdViewCom::Exit() {
    Called();
    const bool hadWindow = m_hMainWnd != 0;
    jobglance::Exit();
    m_hMainWnd = 0;
    if (hadWindow)
        emit Closed();
    // After this call's answer has gone out.
    QMetaObject::invokeMethod(this, &CTrdViewCom::Finished, Qt::QueuedConnection);
}

void CTrdViewCom::RedrawAllViews() {
    Called();
    jobglance::RedrawAllViews();
}

QString CTrdViewCom::UnPackModel(const QString& sFile, const QString& sDir, int& bRes) {
    Called();
    // The library writes a full path into the caller's buffer.
    std::vector<char> tray(4096, '\0');
    bRes = jobglance::UnPackModel(TrdText(sFile).c_str(), TrdText(sDir).c_str(), tray.data());
    tray.back() = '\0';
    return bRes ? QString::fromLocal8Bit(tray.data()) : QString();
}

int CTrdViewCom::PackModel(const QString& sFile) {
    Called();
    return jobglance::PackModel(TrdText(sFile).c_str());
}

void CTrdViewCom::CreateSceneBitmap() {
    Called();
    jobglance::CreateSceneBitmap();
}

void CTrdViewCom::HideNode(const QString& sNodeId) {
    Called();
    jobglance::HideNode(TrdText(sNodeId).c_str());
}

void CTrdViewCom::ShowReadyNodes(double fHeight) {
    Called();
    jobglance::ShowReadyNodes(float(fHeight));
}

void CTrdViewCom::ShowLayerSection(double fHeight, int bShowCompleted) {
    Called();
    jobglance::ShowLayerSection(float(fHeight), bShowCompleted);
}

void CTrdViewCom::ShowTray(int bShow) {
    Called();
    // Before GetMainWnd (and after Exit) there is no window to show; a
    // preview without windows draws into picture files only.
    jobglance::IGlanceWindows* windows = jobglance::GetWindows();
    if (m_hMainWnd == 0 || !windows)
        return;
    windows->Show(bShow != 0);
}

QString CTrdViewCom::WindowCaption() {
    Called();
    jobglance::IGlanceWindows* windows = jobglance::GetWindows();
    return windows && m_hMainWnd ? QString::fromLocal8Bit(windows->Caption().c_str()) : QString();
}

QByteArray CTrdViewCom::WindowPicture() {
    Called();
    jobglance::IGlanceWindows* windows = jobglance::GetWindows();
    if (!windows || !m_hMainWnd)
        return {};
    const std::string png = windows->Picture();
    return QByteArray(png.data(), qsizetype(png.size()));
}
