/*
 * Shows a job's tray in the job preview's window by calling the preview service over the bus. Show
 * opens a tray for review and learns from the reply whether it opened; Progress opens a tray once
 * and then sends only its new height. Both use the same window and the same record of what it
 * shows, so after a review the next Progress opens its tray again. Apart from the review's open,
 * calls are sent without waiting for an answer.
 */
#include "VarnoJQUi/TrayPreview.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <utility>

namespace tray_preview {
constexpr const char* kService = "org.varno.Scene3dServer";
constexpr const char* kPath = "/TrdViewCom";
constexpr const char* kInterface = "org.varno.ITrdViewCom";
// The preview service may have to start and load its trays first.
constexpr int kOpenMs = 60000;

// Each QVariant's type decides the type sent on the bus: 1 goes as a 32-bit integer, a height as a
// double.
QDBusMessage Method(const char* name, const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, name);
    call.setArguments(args);
    return call;
}
} // namespace tray_preview

CTrayPreview::CTrayPreview(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_Bus(std::move(bus)) {}

void CTrayPreview::Show(const std::string& tray, const std::string& title, double readyMm,
                        std::function<void(const std::string& reason)> failed) {
    // This failure is reported before Show returns; the later ones come from the event loop, once
    // the open has been answered or has timed out.
    if (!m_Bus.isConnected())
        return failed("the desktop's bus is not reached");
    // The review takes the preview's window from a progress shown in it.
    m_sProgressTray.clear();
    m_dProgressReady = -1;
    // Set before the reply comes, so a Progress with an empty tray closes the window even after a
    // failed open.
    m_bShown = true;
    // The preview's window is made (with the station's trays) before a tray
    // opens in it; the bus keeps the calls in order.
    m_Bus.call(tray_preview::Method("GetMainWnd", {1}), QDBus::NoBlock);
    m_Bus.call(tray_preview::Method("SetTitle", {QString("Job Review")}), QDBus::NoBlock);
    auto* watcher = new QDBusPendingCallWatcher(
        m_Bus.asyncCall(tray_preview::Method("OpenDocumentFile", {QString::fromStdString(tray),
                                                                  QString::fromStdString(title)}),
                        tray_preview::kOpenMs),
        this);
    // The watcher and the connection belong to this object: once it is destroyed, a late reply
    // calls neither the preview nor failed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, readyMm, failed](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage reply = done->reply();
                if (reply.type() != QDBusMessage::ReplyMessage)
                    return failed("the job preview did not answer: " +
                                  reply.errorMessage().toStdString());
                if (reply.arguments().isEmpty() || reply.arguments().first().toInt() == 0)
                    return failed("the job preview could not open it");
                if (readyMm >= 0)
                    m_Bus.call(tray_preview::Method("ShowReadyNodes", {readyMm}), QDBus::NoBlock);
                m_Bus.call(tray_preview::Method("ShowTray", {1}), QDBus::NoBlock);
            });
}

// An empty tray ends the progress. Heights 0.5 and then 1.0 for one new tray send five calls, then
// only ShowReadyNodes; a negative height sends none.
void CTrayPreview::Progress(const std::string& tray, const std::string& title, double readyMm) {
    if (!m_Bus.isConnected())
        return;
    if (tray.empty()) {
        // A preview never shown (the service perhaps not even started) is
        // left alone.
        if (!std::exchange(m_bShown, false))
            return;
        m_sProgressTray.clear();
        m_dProgressReady = -1;
        m_Bus.call(tray_preview::Method("ShowTray", {0}), QDBus::NoBlock);
        m_Bus.call(tray_preview::Method("CloseAllDocuments", {}), QDBus::NoBlock);
        return;
    }
    if (tray != m_sProgressTray) {
        // Remembered without waiting for the open's result: the same tray is opened again only
        // after a review, an end or another tray.
        m_sProgressTray = tray;
        m_bShown = true;
        m_Bus.call(tray_preview::Method("GetMainWnd", {1}), QDBus::NoBlock);
        m_Bus.call(tray_preview::Method("OpenDocumentFile", {QString::fromStdString(tray),
                                                             QString::fromStdString(title)}),
                   QDBus::NoBlock);
        m_Bus.call(tray_preview::Method("SetTitle", {QString("Job Progress")}), QDBus::NoBlock);
        m_Bus.call(tray_preview::Method("ShowTray", {1}), QDBus::NoBlock);
    }
    m_dProgressReady = readyMm;
    if (readyMm >= 0)
        m_Bus.call(tray_preview::Method("ShowReadyNodes", {readyMm}), QDBus::NoBlock);
}
