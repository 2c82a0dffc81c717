#include "LoclJQnBus.h"

#include "ClientCore.h"
#include "LoclJQnObject.h"
#include "TaskQueue.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QMetaObject>

#include <condition_variable>
#include <mutex>

namespace locljqn_bus {

constexpr const char* kBusName = "org.varno.LocalJQ";
constexpr const char* kObjectPath = "/LoclJQn";
constexpr const char* kWindowInterface = "org.varno.ILoclJQnWindow";
// The dialogs a window opens for ShowDialog: the notifications dialog, the
// machine status, and the choice of a printer.
constexpr int kDialogNotifications = 5;
constexpr int kDialogMachineStatus = 6;
constexpr int kDialogSetPrinter = 7;
constexpr const char* kConfigChanged =
    "Server configuration has been changed. The Varno Studio should  be restarted in order the "
    "configuration changes will take effect.";

QByteArray Array(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace locljqn_bus

struct CLoclJQnBus::Shared {
    Shared(CClientCore& c, CTaskQueue& t, bool h) : core(c), tasks(t), hideGui(h) {}
    CClientCore& core;
    CTaskQueue& tasks;
    bool hideGui;
    std::mutex mutex;
    std::condition_variable started;
    bool done = false;
    bool ok = false;
    std::string error;
    QCoreApplication* app = nullptr;
};

LoclJQnObject::LoclJQnObject(CClientCore& core, CTaskQueue& tasks, bool hideGui, QObject* parent)
    : QObject(parent), m_Core(core), m_Tasks(tasks), m_bHideGui(hideGui) {}

template <class T> T LoclJQnObject::Later(std::function<T(CClientCore&)> work, T fallback) {
    if (!calledFromDBus())
        return fallback;
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    m_Tasks.Post([call, bus, work = std::move(work)](CClientCore& core) mutable {
        const T result = work(core);
        core.Publish();
        bus.send(call.createReply(QVariant::fromValue(result)));
    });
    return fallback;
}

void LoclJQnObject::SignalWindow(const char* name, const QList<QVariant>& args) {
    QDBusMessage signal =
        QDBusMessage::createSignal(locljqn_bus::kObjectPath, locljqn_bus::kWindowInterface, name);
    signal.setArguments(args);
    (calledFromDBus() ? connection() : QDBusConnection::sessionBus()).send(signal);
}

QString LoclJQnObject::error() const {
    return QString::fromStdString(m_Core.Snap().error);
}

void LoclJQnObject::Exit() {
    m_Tasks.Quit();
}

int LoclJQnObject::AddJob(const QString& sPkgFilePath, const QString& sTitle, double fModelCmptn,
                          double fModel2Cmptn, double fModel3Cmptn, double fSpprtCmptn, int iTime,
                          double fHeight, int iNumSlices, int iMode, const QString& sResin,
                          const QString& sSupport) {
    AddJobRequest request;
    request.path = sPkgFilePath.toStdString();
    request.title = sTitle.toStdString();
    request.modelCmptn[0] = float(fModelCmptn);
    request.modelCmptn[1] = float(fModel2Cmptn);
    request.modelCmptn[2] = float(fModel3Cmptn);
    request.spprtCmptn = float(fSpprtCmptn);
    request.time = iTime;
    request.height = float(fHeight);
    request.numSlices = iNumSlices;
    request.mode = iMode;
    request.resin = sResin.toStdString();
    request.support = sSupport.toStdString();
    return Later<int>([request](CClientCore& core) { return core.AddJob(request); }, -1);
}

int LoclJQnObject::DeleteJob(int JobID) {
    return Later<int>([JobID](CClientCore& core) { return core.DeleteJob(JobID); });
}

void LoclJQnObject::ShowJobRoster() {
    if (!m_bHideGui)
        SignalWindow("ShowWindow");
}

void LoclJQnObject::ShowBuildProperties() {
    ShowJobRoster();
    SignalWindow("ShowDialog", {locljqn_bus::kDialogMachineStatus});
}

QByteArray LoclJQnObject::MashineVar(short /*iMode*/) {
    return Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.MachineVar()); });
}

int LoclJQnObject::IsConnected() {
    return Later<int>([](CClientCore& core) { return core.IsConnected() ? 1 : 0; });
}

void LoclJQnObject::Connect() {
    SignalWindow("ShowDialog", {locljqn_bus::kDialogSetPrinter});
}

QByteArray LoclJQnObject::GetBuildOptions() {
    return Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.BuildOptions()); });
}

int LoclJQnObject::GetCommand(uchar command, int JobID, int iSlice) {
    switch (command) {
    case 34:
        SignalWindow("ShowDialog", {locljqn_bus::kDialogNotifications});
        return 1;
    case 35:
        SignalWindow("ShowDialog", {locljqn_bus::kDialogMachineStatus});
        return 1;
    default:
        return Later<int>([command, JobID, iSlice](
                              CClientCore& core) { return core.Command(command, JobID, iSlice); },
                          1);
    }
}

QByteArray LoclJQnObject::GetJobQueue(short iMode) {
    const ClientSnapshot snap = m_Core.Snap();
    const std::string& image = iMode != 0 ? snap.historyImage : snap.queueImage;
    return QByteArray(image.data(), qsizetype(image.size()));
}

QByteArray LoclJQnObject::GetResinsStatus() {
    return Later<QByteArray>(
        [](CClientCore& core) { return locljqn_bus::Array(core.ResinsStatus()); });
}

int LoclJQnObject::ShowJQWindow(int winID) {
    SignalWindow("ShowDialog", {winID});
    return 0;
}

int LoclJQnObject::IsDemoMode() {
    return m_Core.Snap().demoOnly ? 1 : 0;
}

void LoclJQnObject::SetAllert() {
    SignalWindow("Alert", {QString::fromUtf8(locljqn_bus::kConfigChanged)});
}

CLoclJQnBus::CLoclJQnBus(CClientCore& core, CTaskQueue& tasks, bool hideGui)
    : m_pShared(std::make_shared<Shared>(core, tasks, hideGui)) {}

CLoclJQnBus::~CLoclJQnBus() {
    Stop();
}

bool CLoclJQnBus::Start() {
    m_Thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_pShared->mutex);
    m_pShared->started.wait(lock, [&] { return m_pShared->done; });
    if (!m_pShared->ok) {
        m_sError = m_pShared->error;
        lock.unlock();
        m_Thread.join();
        return false;
    }
    return true;
}

void CLoclJQnBus::Stop() {
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        if (m_pShared->app)
            QMetaObject::invokeMethod(m_pShared->app, "quit", Qt::QueuedConnection);
    }
    m_Thread.join();
}

void CLoclJQnBus::Run() {
    Shared& shared = *m_pShared;
    auto finish = [&](bool ok, std::string error) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.ok = ok;
        shared.error = std::move(error);
        shared.done = true;
        shared.started.notify_all();
    };
    int argc = 1;
    char name[] = "LocalJQ";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(false, "no D-Bus connection: " + bus.lastError().message().toStdString());
        return;
    }
    LoclJQnObject object(shared.core, shared.tasks, shared.hideGui);
    if (!bus.registerObject(locljqn_bus::kObjectPath, &object,
                            QDBusConnection::ExportAllSlots |
                                QDBusConnection::ExportAllProperties)) {
        finish(false, "the object cannot be registered on the bus");
        return;
    }
    if (!bus.registerService(locljqn_bus::kBusName)) {
        finish(false, std::string("the bus name ") + locljqn_bus::kBusName +
                          " is taken: " + bus.lastError().message().toStdString());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.app = &app;
    }
    finish(true, {});
    app.exec();
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.app = nullptr;
    }
    bus.unregisterService(locljqn_bus::kBusName);
    bus.unregisterObject(locljqn_bus::kObjectPath);
}
