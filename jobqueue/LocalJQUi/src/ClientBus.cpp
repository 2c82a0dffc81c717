#include "LocalJQUi/ClientBus.h"

#include "jq/QueueImage.h"
#include "platform/ArchiveReader.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <climits>
#include <memory>
#include <span>

namespace client_bus {
constexpr const char* kService = "org.varno.LocalJQ";
constexpr const char* kPath = "/LoclJQn";
constexpr const char* kInterface = "org.varno.ILoclJQn";
constexpr const char* kWindowInterface = "org.varno.ILoclJQnWindow";
// Calls that need the server are answered once the daemon's link has had
// its say, which includes its own connect time-outs.
constexpr int kCallTimeoutMs = 60000;
} // namespace client_bus

CClientBus::CClientBus(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_Bus(bus) {
    const QString service = client_bus::kService;
    const QString path = client_bus::kPath;
    const QString window = client_bus::kWindowInterface;
    m_Bus.connect(service, path, window, "ShowWindow", this, SLOT(OnShowWindow()));
    m_Bus.connect(service, path, window, "ShowDialog", this, SLOT(OnShowDialog(int)));
    m_Bus.connect(service, path, window, "Alert", this, SLOT(OnAlert(QString)));
    m_Bus.connect(service, path, window, "ShowError", this, SLOT(OnShowError(QString)));
    m_Bus.connect(service, path, window, "QueueChanged", this, SLOT(OnQueueChanged()));
    m_Bus.connect(service, path, window, "Transfer", this, SLOT(OnTransfer(QString, double)));
}

QDBusMessage CClientBus::Call(bool window, const QString& method, const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        client_bus::kService, client_bus::kPath,
        window ? client_bus::kWindowInterface : client_bus::kInterface, method);
    call.setArguments(args);
    QDBusMessage reply = m_Bus.call(call, QDBus::Block, client_bus::kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        m_sError =
            "Cann't connect to the job queue client (" + reply.errorMessage().toStdString() + ")";
    return reply;
}

std::vector<uint8_t> CClientBus::Bytes(bool window, const QString& method,
                                       const QList<QVariant>& args) {
    const QDBusMessage reply = Call(window, method, args);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QByteArray bytes = reply.arguments()[0].toByteArray();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool CClientBus::FetchList(short mode, CJobQueue& list) {
    const QDBusMessage reply = Call(false, "GetJobQueue", {QVariant::fromValue(mode)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QByteArray bytes = reply.arguments()[0].toByteArray();
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    std::unique_ptr<CJobQueue> read;
    int32_t value = 0;
    if (!jq::ReadQueueImage(ar, read, value)) {
        m_sError = "Bad queue image: " + ar.Error();
        return false;
    }
    list = read ? std::move(*read) : CJobQueue();
    return true;
}

bool CClientBus::Fetch(CJobQueue& queue, CJobQueue& history) {
    if (!FetchList(0, queue) || !FetchList(1, history))
        return false;
    m_sError.clear();
    return true;
}

bool CClientBus::LinkState(ClientLinkState& out) {
    const QDBusMessage reply = Call(true, "LinkState");
    const QList<QVariant> args = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || args.size() < 3)
        return false;
    out.up = args[0].toInt() != 0;
    out.server = args[1].toString().toStdString();
    out.error = args[2].toString().toStdString();
    return true;
}

int CClientBus::JobCommand(int command, int job, int slice) {
    const QDBusMessage reply =
        Call(true, "JobCommand", {QVariant::fromValue(uchar(command)), job, slice});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    return reply.arguments()[0].toInt();
}

int CClientBus::DeleteJob(int job) {
    const QDBusMessage reply = Call(false, "DeleteJob", {job});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    return reply.arguments()[0].toInt();
}

std::vector<uint8_t> CClientBus::MachineStatus() {
    return Bytes(true, "MachineStatus", {});
}

std::vector<uint8_t> CClientBus::TrayPicture(int job) {
    return Bytes(true, "TrayPicture", {job});
}

void CClientBus::ExitDaemon() {
    Call(false, "Exit");
}

int CClientBus::SetPrinter(const std::string& address) {
    const QDBusMessage reply = Call(true, "SetPrinter", {QString::fromStdString(address)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    return reply.arguments()[0].toInt();
}

void CClientBus::AddFile(const std::string& path, std::function<void(int)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(client_bus::kService, client_bus::kPath,
                                                       client_bus::kWindowInterface, "AddFile");
    call << QString::fromStdString(path);
    // A transfer takes as long as the package needs: no time limit of ours.
    auto* watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call, INT_MAX), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, done = std::move(done)](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<int> reply = *w;
                         w->deleteLater();
                         if (reply.isError())
                             m_sError = "Cann't connect to the job queue client (" +
                                        reply.error().message().toStdString() + ")";
                         if (done)
                             done(reply.isError() ? -1 : reply.value());
                     });
}

void CClientBus::CancelTransfer() {
    Call(true, "CancelTransfer");
}

std::string CClientBus::EditJob(int job) {
    std::vector<uint8_t> bytes = Bytes(false, "GetEditCommand", {job});
    // The path comes with its terminating zero.
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return std::string(bytes.begin(), bytes.end());
}

// A confirmation without a file is the daemon's way to discard an edit.
void CClientBus::DiscardEdit(int job) {
    Call(false, "ConfirmEditedJob",
         {job, QString(), 0.0, 0.0, 0.0, 0.0, 0, 0.0, 0, 0, QString(), QString()});
}

void CClientBus::OnTransfer(const QString& title, double done) {
    if (transfer)
        transfer(title.toStdString(), done);
}

void CClientBus::OnShowWindow() {
    if (showWindow)
        showWindow();
}

void CClientBus::OnShowDialog(int winID) {
    if (showDialog)
        showDialog(winID);
}

void CClientBus::OnAlert(const QString& text) {
    if (alert)
        alert(text.toStdString());
}

void CClientBus::OnShowError(const QString& text) {
    if (showError)
        showError(text.toStdString());
}

void CClientBus::OnQueueChanged() {
    if (queueChanged)
        queueChanged();
}
