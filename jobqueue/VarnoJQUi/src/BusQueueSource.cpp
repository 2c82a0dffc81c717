/*
 * Carries the window's requests to the job queue server over D-Bus and brings the server's signals
 * back to the window. Requests go through two interfaces of one remote object, most as blocking
 * calls whose failure is turned into the return value that means "refused" or "unknown". Signals
 * arrive at one relay object, made on first need, which checks them and passes them to the
 * callbacks the Watch methods stored. Snapshots, figures and properties travel as byte arrays and
 * are decoded here. The relay's slots run from the thread's event loop, so that loop must turn for
 * pictures, questions and dialogs to get through.
 */
#include "VarnoJQUi/BusQueueSource.h"

#include "jq/JobStates.h"
#include "jq/QueueImage.h"
#include "platform/ArchiveReader.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <span>

// Takes the server's PreviewLayer and OutgoingLayer signals (checked for
// their sizes) to the window's player.
class CPreviewRelay : public QObject {
    Q_OBJECT
public:
    // An empty callback means nobody watches: the slots test for it and drop the signal, so the
    // Watch methods may be called in any order, or not at all.
    std::function<void(const PreviewFrame&)> shown;
    std::function<void(const PreviewFrame&)> outgoing;
    std::function<void(int, const std::string&, double)> review;
    std::function<void(const std::string&, const std::string&, double)> progress;
    std::function<void(int, int)> dialog;
    std::function<bool(int)> show;
    std::function<int(const std::string&, int)> ask;
    std::function<void(uint32_t, int64_t, int64_t, const CEstimateFigures&)> estimate;
    // Not owned. It is needed by the two slots that report back to the server; while it is null
    // they send nothing.
    QDBusInterface* server = nullptr;

public slots:
    // Figures the server sent damaged are not shown.
    void Estimate(uint id, qlonglong wParam, qlonglong lParam, const QByteArray& bytes) {
        CEstimateFigures figures;
        // The figures are decoded only when somebody listens, and the callback runs only when the
        // decoding succeeds.
        if (estimate && CEstimateFigures::FromBytes(bytes.toStdString(), figures))
            estimate(id, wParam, lParam, figures);
    }
    void Show(int kind) {
        // The tests run left to right: the window is shown first, and the server hears of it only
        // when the callback returned true.
        if (show && show(kind) && server)
            server->asyncCall("WindowShown");
    }
    // The operator's answer goes back at once; the text is the server's
    // own, bounded as a message box's.
    void Question(uint id, const QString& text, int buttons) {
        // Without a server to take the answer the operator is not asked at all.
        if (!ask || !server)
            return;
        const int answer = ask(text.left(4096).toStdString(), buttons);
        // The id is the one the question came with, so the server can match the answer to it even
        // when the operator took long.
        server->asyncCall("AnswerQuestion", id, answer);
    }
    void Dialog(int key, int kind) {
        if (dialog)
            dialog(key, kind);
    }
    void Review(int key, const QString& trayPath, double readyMm) {
        if (review)
            review(key, trayPath.toStdString(), readyMm);
    }
    void Progress(const QString& trayPath, const QString& title, double readyMm) {
        if (progress)
            progress(trayPath.toStdString(), title.toStdString(), readyMm);
    }
    void Layer(int layer, int layers, int width, int height, const QByteArray& pixels) {
        Relay(shown, layer, layers, width, height, pixels);
    }
    void Outgoing(int layer, int layers, int width, int height, const QByteArray& pixels) {
        Relay(outgoing, layer, layers, width, height, pixels);
    }

private:
    // Common path of both layer signals. A frame passes only when each side is 1 to 512 and there
    // is exactly one byte a pixel: 4 by 3 needs 12 bytes, and 11 or 13 drop the frame without a
    // message. Receivers can therefore index the pixels by width and height; the layer numbers are
    // passed on unchecked.
    static void Relay(const std::function<void(const PreviewFrame&)>& to, int layer, int layers,
                      int width, int height, const QByteArray& pixels) {
        // The sides are bounded before they are multiplied, and the product is taken in qsizetype,
        // so it cannot overflow.
        if (!to || width <= 0 || height <= 0 || width > kMaxPreviewSide ||
            height > kMaxPreviewSide || pixels.size() != qsizetype(width) * height)
            return;
        PreviewFrame frame;
        frame.layer = layer;
        frame.layers = layers;
        frame.width = width;
        frame.height = height;
        frame.pixels.assign(pixels.begin(), pixels.end());
        to(frame);
    }
};

namespace {
constexpr int kCallTimeoutMs = 20000;    // the server bounds its own waits at 20 s
constexpr int kOperatorWaitMs = 3600000; // as the server waits for the operator's answers
// Kept as a short because the command goes out as a 16-bit D-Bus argument; an int would change the
// call's signature.
constexpr short kCmdDeleteForTray = 1;
} // namespace

CBusQueueSource::CBusQueueSource(bool systemBus) : m_bSystemBus(systemBus) {
    Open(systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus());
}

// A server on the system bus still leaves the window's desktop services on the session bus; in the
// other cases they are looked for on the server's own connection.
QDBusConnection CBusQueueSource::DesktopBus() const {
    return m_bSystemBus ? QDBusConnection::sessionBus() : m_pBus->connection();
}

CBusQueueSource::CBusQueueSource(const std::string& busAddress) {
    // The address is part of the connection's name because Qt keeps connections by name: two
    // addresses must not share one.
    Open(QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                       "VarnoJQUi " + QString::fromStdString(busAddress)));
}

// Both interfaces name the same object on the same connection and differ only in the set of
// methods they reach. Each has its own timeout, so a new interface needs the setting too.
void CBusQueueSource::Open(const QDBusConnection& bus) {
    m_pBus = std::make_unique<QDBusInterface>("org.varno.VarnoJQ", "/JobRoster",
                                              "org.varno.IJobRoster", bus);
    m_pBus->setTimeout(kCallTimeoutMs);
    m_pServer = std::make_unique<QDBusInterface>("org.varno.VarnoJQ", "/JobRoster",
                                                 "org.varno.IJobRosterServer", bus);
    m_pServer->setTimeout(kCallTimeoutMs);
}

// Defined here, where the relay's class is complete, since a unique_ptr can only delete a complete
// type.
CBusQueueSource::~CBusQueueSource() = default;

int CBusQueueSource::PreviewSlices(int key, int fromSlice, int step, int delayMs) {
    QDBusReply<int> reply = m_pServer->call("PreviewSlices", key, fromSlice, step, delayMs);
    // No answer within the timeout looks the same to the caller as a refusal: both give 0.
    return reply.isValid() ? reply.value() : 0;
}

bool CBusQueueSource::SetPreviewPlay(int play) {
    QDBusReply<int> reply = m_pServer->call("SetPreviewPlay", play);
    return reply.isValid() && reply.value() == 1;
}

// Makes the relay and subscribes it to the server's signals on the first call; later calls return
// the same object. Anything that provokes a signal has to come after this, or the signal finds no
// subscriber.
CPreviewRelay& CBusQueueSource::Relay() {
    if (!m_pRelay) {
        m_pRelay = std::make_unique<CPreviewRelay>();
        QDBusConnection bus = m_pServer->connection();
        // The SLOT texts are matched at run time, not by the compiler: a slot whose parameters
        // change needs its text here changed too, and the types must fit the signal's D-Bus
        // signature.
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer", "PreviewLayer",
                    m_pRelay.get(), SLOT(Layer(int, int, int, int, QByteArray)));
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer",
                    "OutgoingLayer", m_pRelay.get(),
                    SLOT(Outgoing(int, int, int, int, QByteArray)));
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer", "ReviewJob",
                    m_pRelay.get(), SLOT(Review(int, QString, double)));
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer",
                    "ProgressWindow", m_pRelay.get(), SLOT(Progress(QString, QString, double)));
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer", "ShowDialog",
                    m_pRelay.get(), SLOT(Dialog(int, int)));
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer", "ShowWindow",
                    m_pRelay.get(), SLOT(Show(int)));
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer", "Question",
                    m_pRelay.get(), SLOT(Question(uint, QString, int)));
        bus.connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer",
                    "EstimateDialog", m_pRelay.get(),
                    SLOT(Estimate(uint, qlonglong, qlonglong, QByteArray)));
        m_pRelay->server = m_pServer.get();
    }
    return *m_pRelay;
}

int CBusQueueSource::ShowEstimateDialog() {
    // Subscribes first, so that events the server sends while it opens the window are not lost.
    Relay();
    QDBusReply<int> reply = m_pServer->call("ShowEstmDlg");
    return reply.isValid() ? reply.value() : 0;
}

void CBusQueueSource::WatchEstimateDialog(
    std::function<void(uint32_t, int64_t, int64_t, const CEstimateFigures&)> event) {
    Relay().estimate = std::move(event);
}

void CBusQueueSource::EstimateDialogAnswer(int kind, int64_t a, double b, const std::string& text) {
    // Sent without waiting, so the window is not held up. The cast gives Qt the 64-bit type it
    // knows for D-Bus, whatever int64_t is on the platform.
    m_pServer->asyncCall("EstimateDialogAnswer", kind, qlonglong(a), b,
                         QString::fromStdString(text));
}

void CBusQueueSource::WatchDialogs(std::function<void(int, int)> open) {
    Relay().dialog = std::move(open);
}

void CBusQueueSource::WatchShow(std::function<bool(int)> show) {
    Relay().show = std::move(show);
}

void CBusQueueSource::WatchQuestions(std::function<int(const std::string&, int)> ask) {
    // The callback is stored before the server is told of this window, so no question can arrive
    // while there is nobody to ask.
    Relay().ask = std::move(ask);
    m_pServer->asyncCall("AttachWindow");
}

void CBusQueueSource::WatchReview(std::function<void(int, const std::string&, double)> review) {
    Relay().review = std::move(review);
}

void CBusQueueSource::WatchProgressWindow(
    std::function<void(const std::string&, const std::string&, double)> progress) {
    Relay().progress = std::move(progress);
}

void CBusQueueSource::WatchPreview(std::function<void(const PreviewFrame&)> shown) {
    Relay().shown = std::move(shown);
}

int CBusQueueSource::ShowOutgoingSlices(int show) {
    QDBusReply<int> reply = m_pServer->call("ShowOutgoingSlices", show);
    return reply.isValid() ? reply.value() : -1;
}

int CBusQueueSource::ShowProgress3D(int show) {
    QDBusReply<int> reply = m_pServer->call("ShowProgress3D", show);
    return reply.isValid() ? reply.value() : -1;
}

bool CBusQueueSource::Liquid2Values(int channel, int& required, int& left) {
    // The answer has two values, and QDBusReply would give only the first, so the message is read
    // directly. The caller's variables change only when both are there.
    const QDBusMessage reply = m_pServer->call("GetLiquid2Values", channel);
    const QList<QVariant> values = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 2)
        return false;
    required = values[0].toInt();
    left = values[1].toInt();
    return true;
}

bool CBusQueueSource::JobProperties(int key, CJobProperties& out) {
    QDBusReply<QByteArray> reply = m_pServer->call("GetJobProperties", key);
    if (!reply.isValid())
        return false;
    // The reader gets a view of these bytes, so they are held in a local that outlives the
    // reading.
    const QByteArray bytes = reply.value();
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    // Read into a local first: damaged bytes leave the caller's object as it was.
    CJobProperties props;
    if (!props.ReadObject(ar))
        return false;
    out = std::move(props);
    return true;
}

// The server shows a job for review as it does for a client: it makes the
// job's tray ready (a packed job unpacked) and signals ReviewJob with it,
// before its answer.
bool CBusQueueSource::ReviewJob(int key) {
    // The signal comes before the answer, so the subscription must already stand. The callback
    // itself runs from the event loop, normally after this method has returned.
    Relay();
    const QDBusMessage reply = m_pBus->call("GetPreviewCommand", key, 1);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void CBusQueueSource::WatchOutgoing(std::function<void(const PreviewFrame&)> shown) {
    Relay().outgoing = std::move(shown);
}

bool CBusQueueSource::IsRestricted() {
    QDBusReply<int> reply = m_pBus->call("IsRestricted");
    return reply.isValid() && reply.value() != 0;
}

// Mode 0 reads the queue and 1 the history. On failure the list is untouched and the reason is put
// in m_sError; an image that holds no queue object gives an empty list, which counts as success.
bool CBusQueueSource::FetchList(short mode, CJobQueue& list, int32_t& value) {
    // Wrapped by hand so that the mode stays a 16-bit argument.
    QDBusReply<QByteArray> reply = m_pBus->call("GetJobQueue", QVariant::fromValue(mode));
    if (!reply.isValid()) {
        m_sError = "Cann't connect to Zuz Erevevu (" + reply.error().message().toStdString() + ")";
        return false;
    }
    const QByteArray bytes = reply.value();
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    std::unique_ptr<CJobQueue> read;
    if (!jq::ReadQueueImage(ar, read, value)) {
        m_sError = "Bad queue image: " + ar.Error();
        return false;
    }
    list = read ? std::move(*read) : CJobQueue();
    return true;
}

// Only the two lists decide success; the figures, error text and printer names are extras whose
// absence is tolerated. On false the snapshot may be half new, as the queue is filled before the
// history is asked for, so the caller should not use it.
bool CBusQueueSource::Fetch(QueueSnapshot& out) {
    int32_t unused = 0;
    if (!FetchList(0, out.queue, out.timeTillSlice) || !FetchList(1, out.history, unused))
        return false;
    // A server without the figures leaves them unknown.
    QDBusReply<QByteArray> figures = m_pServer->call("GetMaterialFigures");
    const QByteArray bytes = figures.isValid() ? figures.value() : QByteArray();
    // A failed decoding may have filled part of the figures, so they are reset as a whole.
    if (!CMaterialFigures::FromBytes(bytes.toStdString(), out.figures))
        out.figures = CMaterialFigures();
    QDBusReply<QString> error = m_pServer->call("GetServerError");
    out.serverError = error.isValid() ? error.value().toStdString() : std::string();
    QDBusReply<QStringList> printer = m_pServer->call("GetPrinterNames");
    // Without a proper pair the names already in the snapshot stay, which are empty in a fresh
    // one. The lengths are capped because the texts go into a window title.
    if (printer.isValid() && printer.value().size() == 2) {
        out.printerModel = printer.value()[0].left(256).toStdString();
        out.printerResins = printer.value()[1].left(1024).toStdString();
    }
    // A server started again since knows this window once it says so again.
    if (m_pRelay && m_pRelay->ask)
        m_pServer->asyncCall("AttachWindow");
    // Cleared only after full success, so Error() keeps the last failure's text until a fetch
    // works again.
    m_sError.clear();
    return true;
}

// Sets the station's two folders for this whole process, replacing values already there. Both must
// be given and not empty, otherwise neither is set, so the process never mixes one folder of the
// server with one of its own. Code that read the variables earlier does not notice the change.
bool CBusQueueSource::AdoptServerStation() {
    QDBusReply<QStringList> reply = m_pServer->call("GetStationFolders");
    if (!reply.isValid() || reply.value().size() != 2 || reply.value()[0].isEmpty() ||
        reply.value()[1].isEmpty())
        return false;
    ::setenv("VARNO_DATA_DIR", reply.value()[0].toLocal8Bit().constData(), 1);
    ::setenv("VARNO_INI_DIR", reply.value()[1].toLocal8Bit().constData(), 1);
    return true;
}

bool CBusQueueSource::JobCommand(int key, int command, int slice) {
    QDBusReply<int> reply =
        m_pBus->call("GetCommand", QVariant::fromValue(short(command)), key, slice);
    // True says that the server answered; the number it answered is not looked at.
    return reply.isValid();
}

bool CBusQueueSource::DeleteJob(int key) {
    QDBusReply<int> reply =
        m_pBus->call("GetCommand", QVariant::fromValue(kCmdDeleteForTray), key, 0);
    return reply.isValid();
}

// Goes round the interface's call because that would give up after 20 seconds; here the wait is an
// hour (3600000 ms). Events are handled during it, so other window code can run before this
// returns.
int CBusQueueSource::AddJobFile(const std::string& path) {
    const QString file = QString::fromStdString(path);
    // The server may ask this window about the job before it answers: the
    // window takes its events meanwhile, and waits for the operator's
    // answers however long he takes.
    QDBusMessage call = QDBusMessage::createMethodCall(m_pBus->service(), m_pBus->path(),
                                                       m_pBus->interface(), "AddJob");
    // The job's name is the file name without its last suffix: "/trays/part.v2.tray" gives
    // "part.v2". The remaining arguments are blank, but their number, order and int or double type
    // form the call's signature and must stay.
    call.setArguments({file, QFileInfo(file).completeBaseName(), 0, 0.0, 0.0, 0.0, 0.0, 0, 0.0, 0,
                       0, QString(), QString()});
    QDBusReply<int> reply = m_pBus->connection().call(call, QDBus::BlockWithGui, kOperatorWaitMs);
    return reply.isValid() ? reply.value() : -1;
}

void CBusQueueSource::Refresh() {
    m_pBus->call("Refresh");
}

bool CBusQueueSource::ExitServer() {
    return m_pBus->call("Exit").type() != QDBusMessage::ErrorMessage;
}

// The server counts every client that has called it, this window included.
int CBusQueueSource::ClientCount() {
    const QVariant live = m_pBus->property("LiveObjects");
    // This window is taken off the count: 3 gives 2. The floor of 0 covers a server that reports
    // none.
    return live.isValid() ? std::max(live.toInt() - 1, 0) : 0;
}

bool CBusQueueSource::ScheduleJob(int key, int64_t start) {
    QDBusReply<int> reply = m_pServer->call("ScheduleJob", key, qlonglong(start));
    return reply.isValid() && reply.value() != 0;
}

bool CBusQueueSource::SetWaiting(int key) {
    // The same server method could set other states; this source only ever asks for Waiting.
    QDBusReply<int> reply = m_pServer->call("SetJobState", key, int(jq::kStateWaiting));
    return reply.isValid() && reply.value() != 0;
}

int CBusQueueSource::EstimateJob(int key) {
    QDBusReply<int> reply = m_pServer->call("EstimateJob", key);
    // The server's -1 (still at it) passes through, so the caller can ask again; a failed call
    // gives 0 and ends the asking.
    return reply.isValid() ? reply.value() : 0;
}

// The answer is a status byte (1: taken), the tray's path and a NUL.
bool CBusQueueSource::TakeForEditing(int key, std::string& trayPath) {
    trayPath.clear();
    QDBusReply<QByteArray> reply = m_pBus->call("GetEditCommand", key);
    if (!reply.isValid())
        return false;
    const QByteArray bytes = reply.value();
    // At least the status byte and one more are needed, and the status must be 1.
    if (bytes.size() < 2 || bytes[0] != 1)
        return false;
    // Searches from index 1, past the status byte. For the bytes 1, '/', 'a', NUL the end is 3 and
    // the path is the 2 bytes "/a"; without a NUL the rest of the answer is the path. An empty
    // path counts as not taken.
    const int end = bytes.indexOf('\0', 1);
    trayPath = bytes.mid(1, end < 0 ? -1 : end - 1).toStdString();
    return !trayPath.empty();
}

int CBusQueueSource::ImportBitmaps(const std::string& path) {
    QDBusReply<int> reply = m_pServer->call("ImportBitmaps", QString::fromStdString(path));
    return reply.isValid() ? reply.value() : -10;
}

int CBusQueueSource::DebugMode(bool toggle) {
    QDBusReply<int> reply = m_pServer->call(toggle ? "ToggleDebugMode" : "GetDebugMode");
    return reply.isValid() ? reply.value() : -1;
}

bool CBusQueueSource::PackServiceData(int fd) {
    QDBusReply<int> reply =
        m_pServer->call("PackServiceData", QVariant::fromValue(QDBusUnixFileDescriptor(fd)));
    return reply.isValid() && reply.value() == 1;
}

int CBusQueueSource::ExportJob(int key, int fd) {
    QDBusReply<int> reply =
        fd < 0
            ? m_pServer->call("CanExportJob", key)
            : m_pServer->call("ExportJob", key, QVariant::fromValue(QDBusUnixFileDescriptor(fd)));
    return reply.isValid() ? reply.value() : 0;
}

void CBusQueueSource::Connect() {
    m_pBus->call("Connect");
}

#include "BusQueueSource.moc"
