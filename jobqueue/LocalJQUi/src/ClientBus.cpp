/*
 * Carries the client window's requests to the daemon over D-Bus and hands the daemon's signals
 * back to it. Short requests go through Call, which blocks until a reply, an error or the time
 * limit; pictures, edits and file transfers go through CallLater, which returns at once and
 * delivers the reply from the event loop. Both leave a failed call's text in m_sError, and the
 * methods turn a reply into plain values, with -1, false or an empty buffer where no usable answer
 * came. Signals arrive in the On... slots, which pass them to the callback installed at that
 * moment.
 */
#include "LocalJQUi/ClientBus.h"

#include "jq/JobProperties.h"
#include "jq/QueueImage.h"
#include "platform/ArchiveReader.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <climits>
#include <memory>
#include <span>

namespace client_bus {
// These names are the contract with the daemon: one changed on this side alone makes the calls
// fail and the signals stay away.
constexpr const char* kService = "org.varno.LocalJQ";
constexpr const char* kPath = "/LoclJQn";
constexpr const char* kInterface = "org.varno.ILoclJQn";
// A second interface on the same object: it carries the signals connected in the constructor and
// the methods called with `window` set.
constexpr const char* kWindowInterface = "org.varno.ILoclJQnWindow";
// Calls that need the server are answered once the daemon's link has had
// its say, which includes its own connect time-outs.
constexpr int kCallTimeoutMs = 60000;
} // namespace client_bus

// SLOT takes the names as text, so the compiler does not check them. A slot that is renamed, or
// whose parameters no longer match the signal's arguments, still compiles, but its signal is not
// delivered.
CClientBus::CClientBus(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_Bus(bus) {
    const QString service = client_bus::kService;
    const QString path = client_bus::kPath;
    const QString window = client_bus::kWindowInterface;
    m_Bus.connect(service, path, window, "ShowWindow", this, SLOT(OnShowWindow()));
    m_Bus.connect(service, path, window, "ShowDialog", this, SLOT(OnShowDialog(int)));
    m_Bus.connect(service, path, window, "Alert", this, SLOT(OnAlert(QString, int)));
    m_Bus.connect(service, path, window, "AlertGone", this, SLOT(OnAlertGone(QString)));
    m_Bus.connect(service, path, window, "ShowError", this, SLOT(OnShowError(QString)));
    m_Bus.connect(service, path, window, "QueueChanged", this, SLOT(OnQueueChanged()));
    m_Bus.connect(service, path, window, "Transfer", this, SLOT(OnTransfer(QString, double)));
}

// `window` picks the interface. The error text is set on failure and left alone on success, so it
// may be older than the last call; Fetch is the place that clears it.
QDBusMessage CClientBus::Call(bool window, const QString& method, const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        client_bus::kService, client_bus::kPath,
        window ? client_bus::kWindowInterface : client_bus::kInterface, method);
    call.setArguments(args);
    // QDBus::Block does not run the event loop: signals that come meanwhile are delivered after
    // the return, so no slot can re-enter the caller here.
    QDBusMessage reply = m_Bus.call(call, QDBus::Block, client_bus::kCallTimeoutMs);
    // Qt reports a time-out or an absent service as an error message too, so this one test covers
    // those cases as well.
    if (reply.type() == QDBusMessage::ErrorMessage)
        m_sError =
            "Cann't connect to the job queue client (" + reply.errorMessage().toStdString() + ")";
    return reply;
}

// An empty result stands for a failed call, a reply without arguments and an empty array alike.
std::vector<uint8_t> CClientBus::Bytes(bool window, const QString& method,
                                       const QList<QVariant>& args) {
    const QDBusMessage reply = Call(window, method, args);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QByteArray bytes = reply.arguments()[0].toByteArray();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// `mode` is 0 for the queue and 1 for the history, as Fetch passes it. On failure `list` keeps
// what it held.
bool CClientBus::FetchList(short mode, CJobQueue& list) {
    // fromValue keeps the argument a 16-bit integer on the bus; a plain int would travel as 32
    // bits and change the call's signature.
    const QDBusMessage reply = Call(false, "GetJobQueue", {QVariant::fromValue(mode)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // The span below points into this array, so it has to stay alive until the image is read.
    const QByteArray bytes = reply.arguments()[0].toByteArray();
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    std::unique_ptr<CJobQueue> read;
    int32_t value = 0;
    if (!jq::ReadQueueImage(ar, read, value)) {
        m_sError = "Bad queue image: " + ar.Error();
        return false;
    }
    // A well-formed image may hold no queue at all; the list then becomes empty instead of keeping
    // its old jobs.
    list = read ? std::move(*read) : CJobQueue();
    return true;
}

// When the second read fails, `queue` has already been replaced. Pass scratch lists, as Sync does,
// if the old pair must survive a failure.
bool CClientBus::Fetch(CJobQueue& queue, CJobQueue& history) {
    if (!FetchList(0, queue) || !FetchList(1, history))
        return false;
    m_sError.clear();
    return true;
}

bool CClientBus::LinkState(ClientLinkState& out) {
    const QDBusMessage reply = Call(true, "LinkState");
    const QList<QVariant> args = reply.arguments();
    // The first three arguments are required; with fewer, `out` stays untouched.
    if (reply.type() != QDBusMessage::ReplyMessage || args.size() < 3)
        return false;
    out.up = args[0].toInt() != 0;
    out.server = args[1].toString().toStdString();
    out.error = args[2].toString().toStdString();
    // The later arguments are optional: a reply of three still gives a usable state, with empty
    // texts, type -1 and not connecting.
    out.model = args.size() > 3 ? args[3].toString().toStdString() : std::string();
    out.status = args.size() > 4 ? args[4].toString().toStdString() : std::string();
    out.type = args.size() > 5 ? args[5].toInt() : -1;
    out.connecting = args.size() > 6 && args[6].toInt() != 0;
    return true;
}

// The command travels as one byte, so it must lie within 0 to 255. The result is the daemon's own
// number, or -1 when no answer came.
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

// The bytes are returned unchecked: the caller must compare their number with the size of the
// record before copying them into it.
std::vector<uint8_t> CClientBus::MachineRecord() {
    return Bytes(false, "MashineVar", {QVariant::fromValue(short(0))});
}

std::vector<uint8_t> CClientBus::BuildOptions() {
    return Bytes(false, "GetBuildOptions", {});
}

bool CClientBus::JobProperties(int job, CJobProperties& props) {
    const std::vector<uint8_t> bytes = Bytes(true, "JobProperties", {job});
    if (bytes.empty()) {
        // The daemon signals why before it answers; the signal waits in
        // this thread's queue behind the blocking call. Handed on now, the
        // user reads the reason before whatever the caller shows instead.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        return false;
    }
    platform::archive::ArchiveReader ar(std::span<const uint8_t>(bytes.data(), bytes.size()));
    // A read that stops half-way may have filled some members, so the record is reset before false
    // is returned. The caller does not see a partial one.
    if (props.ReadObject(ar))
        return true;
    props = CJobProperties();
    return false;
}

// Returns before the picture is there. `done` gets an empty buffer on failure and runs from the
// event loop, so it must not rely on references to the caller's locals.
void CClientBus::TrayPicture(int job, std::function<void(const std::vector<uint8_t>&)> done) {
    CallLater(true, "TrayPicture", {job}, [done = std::move(done)](const QDBusMessage& reply) {
        std::vector<uint8_t> picture;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QByteArray bytes = reply.arguments()[0].toByteArray();
            picture.assign(bytes.begin(), bytes.end());
        }
        done(picture);
    });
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

// Sent without waiting for a reply: the window is not held up, and no failure is reported.
void CClientBus::PrinterChoiceDone() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        client_bus::kService, client_bus::kPath, client_bus::kWindowInterface, "PrinterChoiceDone");
    m_Bus.call(call, QDBus::NoBlock);
}

void CClientBus::CallLater(bool window, const QString& method, const QList<QVariant>& args,
                           std::function<void(const QDBusMessage&)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        client_bus::kService, client_bus::kPath,
        window ? client_bus::kWindowInterface : client_bus::kInterface, method);
    call.setArguments(args);
    // A transfer takes as long as its file needs: no time limit of ours.
    auto* watcher = new QDBusPendingCallWatcher(m_Bus.asyncCall(call, INT_MAX), this);
    // The watcher is a child of this object and the connection ends with it, so `done` does not
    // run once the bus object is gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, done = std::move(done)](QDBusPendingCallWatcher* w) {
                         const QDBusMessage reply = w->reply();
                         // The watcher is the sender of the signal being handled, so it may not be
                         // deleted on the spot.
                         w->deleteLater();
                         // Stored before `done` runs, so that the callback can already read the
                         // reason.
                         if (reply.type() == QDBusMessage::ErrorMessage)
                             m_sError = "Cann't connect to the job queue client (" +
                                        reply.errorMessage().toStdString() + ")";
                         done(reply);
                     });
}

// A failed call gives the same -1 as a refusal by the daemon.
void CClientBus::AddFile(const std::string& path, std::function<void(int)> done) {
    CallLater(true, "AddFile", {QString::fromStdString(path)},
              [done = std::move(done)](const QDBusMessage& reply) {
                  const bool answered =
                      reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
                  done(answered ? reply.arguments()[0].toInt() : -1);
              });
}

void CClientBus::CancelTransfer() {
    Call(true, "CancelTransfer");
}

void CClientBus::EditJob(int job, std::function<void(const std::string&)> done) {
    CallLater(false, "GetEditCommand", {job}, [done = std::move(done)](const QDBusMessage& reply) {
        QByteArray bytes;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            bytes = reply.arguments()[0].toByteArray();
        // The path comes with its terminating zero.
        while (!bytes.isEmpty() && bytes.back() == '\0')
            bytes.chop(1);
        // toStdString keeps the byte count, so a zero left at the end would become part of the
        // path: five bytes "/a/b" and a zero give four characters. An empty string tells the
        // caller that there is nothing to edit.
        done(bytes.toStdString());
    });
}

// A confirmation without a file is the daemon's way to discard an edit.
void CClientBus::DiscardEdit(int job) {
    // The types of the literals make up the call's signature: 0.0 travels as a double, 0 as a
    // 32-bit integer. Writing one for the other changes the method that is asked for.
    Call(false, "ConfirmEditedJob",
         {job, QString(), 0.0, 0.0, 0.0, 0.0, 0, 0.0, 0, 0, QString(), QString()});
}

// The window takes its callbacks back in its destructor while signals may still come, which is why
// this slot and the ones below test before they call.
void CClientBus::OnTransfer(const QString& caption, double done) {
    if (transfer)
        transfer(caption.toStdString(), done);
}

void CClientBus::OnShowWindow() {
    if (showWindow)
        showWindow();
}

void CClientBus::OnShowDialog(int winID) {
    if (showDialog)
        showDialog(winID);
}

void CClientBus::OnAlert(const QString& text, int ms) {
    if (alert)
        alert(text.toStdString(), ms);
}

void CClientBus::OnAlertGone(const QString& text) {
    if (alertGone)
        alertGone(text.toStdString());
}

void CClientBus::OnShowError(const QString& text) {
    if (showError)
        showError(text.toStdString());
}

// The signal carries no data: the receiver has to fetch the lists itself.
void CClientBus::OnQueueChanged() {
    if (queueChanged)
        queueChanged();
}
