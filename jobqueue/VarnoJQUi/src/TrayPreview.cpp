#include "VarnoJQUi/TrayPreview.h"

#include "jq/JobStates.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <algorithm>

namespace tray_preview {
constexpr const char* kService = "org.varno.Scene3dServer";
constexpr const char* kPath = "/TrdViewCom";
constexpr const char* kInterface = "org.varno.ITrdViewCom";
// The preview service may have to start and load its trays first.
constexpr int kOpenMs = 60000;

QDBusMessage Method(const char* name, const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, name);
    call.setArguments(args);
    return call;
}
} // namespace tray_preview

CTrayPreview::CTrayPreview(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_Bus(std::move(bus)) {}

double CTrayPreview::ReadyHeight(int state, int curSlice, int numSlices, float heightMm) {
    // A build under way, or one halted with its part on the tray (stopped
    // or failed after layers reached the printer).
    const bool started = state == jq::kStateBuilding || state == jq::kStatePaused ||
                         state == jq::kStateStopping || state == jq::kStateStopped ||
                         state == jq::kStateError || state == jq::kStateError10;
    if (!started || numSlices <= 0 || curSlice <= 0)
        return state == jq::kStateBuilding || state == jq::kStatePaused ? 0.0 : -1.0;
    return double(heightMm) * std::min(curSlice, numSlices) / numSlices;
}

void CTrayPreview::Show(const std::string& tray, const std::string& title, double readyMm,
                        std::function<void()> failed) {
    if (!m_Bus.isConnected())
        return failed();
    // The preview's window is made (with the station's trays) before a tray
    // opens in it; the bus keeps the two calls in order.
    m_Bus.call(tray_preview::Method("GetMainWnd", {1}), QDBus::NoBlock);
    auto* watcher = new QDBusPendingCallWatcher(
        m_Bus.asyncCall(tray_preview::Method("OpenDocumentFile", {QString::fromStdString(tray),
                                                                  QString::fromStdString(title)}),
                        tray_preview::kOpenMs),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, readyMm, failed](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage reply = done->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
                    reply.arguments().first().toInt() == 0)
                    return failed();
                if (readyMm >= 0)
                    m_Bus.call(tray_preview::Method("ShowReadyNodes", {readyMm}), QDBus::NoBlock);
                m_Bus.call(tray_preview::Method("ShowTray", {1}), QDBus::NoBlock);
            });
}
