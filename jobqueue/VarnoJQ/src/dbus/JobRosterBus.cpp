#include "JobRosterBus.h"

#include "JobDispatcher.h"
#include "JobRosterObject.h"
#include "LinkBridge.h"
#include "ServerServices.h"

#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "jq/JobInfo.h"
#include "jq/JobStates.h"
#include "jq/OperatorQuestion.h"
#include "jq/StationRecords.h"
#include "platform/ArchiveWriter.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Ms = std::chrono::milliseconds;
constexpr Ms kWait{20000}; // under the bus's own 25 s call time-out

// Copies the file at `path` into the caller's descriptor; false when either
// side fails.
bool CopyIntoDescriptor(const std::string& path, int out) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    bool whole = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            whole = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                whole = false;
                break;
            }
            done += w;
        }
        if (!whole)
            break;
    }
    close(in);
    return whole;
}

// A folder of the server's own in the temporary folder; empty when none
// could be made.
std::string MakeServerFolder(const char* pattern) {
    std::error_code ec;
    std::string folder = (std::filesystem::temp_directory_path(ec) / pattern).string();
    if (ec || !mkdtemp(folder.data()))
        return {};
    return folder;
}
// A new job may wait for the operator's answers in restricted mode: its
// number is told once he has given them, however long he took.
constexpr Ms kOperatorWait{3600000};

constexpr const char* kBusName = "org.varno.VarnoJQ";
// How long a look at the printer may take.
constexpr int kPrinterProbeMs = 2000;
constexpr const char* kObjectPath = "/JobRoster";
// The base materials a composite material is asked for: a tray holds at
// most eight; more would only be dropped.
constexpr int kMaxBases = 8;
// The names a client may hand in for a composite material listing.
constexpr std::size_t kMaxListNames = 256;

QByteArray Array(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray Array(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

std::string Bytes(const CJobInfo& job) {
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    const auto& bytes = ar.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A TCP connection to the station's printer (its configured address and
// port) opens within a short time; closed again at once.
bool PrinterAnswers() {
    ReloadMainFrmVar();
    const GlobalProp* global = GetGlobalProp();
    if (!global)
        return false;
    const std::string address(global->sAddress, strnlen(global->sAddress, sizeof global->sAddress));
    if (address.empty() || strcasecmp(address.c_str(), "UNKNOWN") == 0 || global->iPort <= 0)
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(global->iPort).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t len = sizeof error;
            ok = poll(&p, 1, kPrinterProbeMs) == 1 &&
                 getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return ok;
}

std::string UserName() {
    if (const passwd* pw = getpwuid(getuid()))
        return pw->pw_name;
    return {};
}

} // namespace

// The calls to the daemon's main thread, kept apart from Qt.
class CRosterCalls {
public:
    CRosterCalls(platform::events::Target target, std::shared_ptr<CReplyBox> box,
                 JobRosterBusOptions options)
        : m_Target(target), m_pBox(box), m_Options(options),
          m_Station(std::move(target), std::move(box)) {}

    std::optional<int64_t> Send(uint32_t id, int64_t w, int64_t l, std::string text = {},
                                Ms wait = kWait) {
        return m_Target.Send({id, w, l, std::move(text)}, wait);
    }
    void Post(uint32_t id, int64_t w, int64_t l) { m_Target.Post({id, w, l, {}}); }
    int JobState(int key) {
        const auto state = Send(jqmsg::kJobState, key, 0);
        return state ? int(*state) : jq::kStateDeletedRunning;
    }
    std::string QueueImage(bool history) {
        const int64_t ticket = m_pBox->NewTicket();
        if (!Send(jqmsg::kQueueImage, ticket, history ? 1 : 0))
            return {};
        return m_pBox->Take(ticket);
    }
    // A queue or history job's record for the job information (the window
    // shows either); empty when the main thread did not answer.
    std::string JobProperties(int key) {
        const int64_t ticket = m_pBox->NewTicket();
        const auto answer = Send(jqmsg::kJobProperties, key, ticket, jqmsg::kWithHistory);
        std::string bytes = m_pBox->Take(ticket);
        return answer ? bytes : std::string();
    }
    // The server error text; empty also when the main thread did not answer.
    std::string ServerError() {
        const int64_t ticket = m_pBox->NewTicket();
        const auto answer = Send(jqmsg::kServerError, 0, ticket);
        std::string text = m_pBox->Take(ticket);
        return answer ? text : std::string();
    }
    // The printer's model name, a NUL and its current materials; empty when
    // the main thread did not answer.
    std::string PrinterNames() {
        const int64_t ticket = m_pBox->NewTicket();
        const auto answer = Send(jqmsg::kPrinterNames, 0, ticket);
        std::string text = m_pBox->Take(ticket);
        return answer ? text : std::string();
    }
    const JobRosterBusOptions& Options() const { return m_Options; }
    // The station's materials, answered as the job queue link answers them.
    CLinkBridge& Station() { return m_Station; }

    // Work for a call answered later; finished work is forgotten as new
    // work comes.
    // Windows that said they showed themselves, counted; a caller waits for
    // the count to pass the one it saw before its signal.
    uint64_t WindowsShown() {
        std::lock_guard<std::mutex> lock(m_ShownMutex);
        return m_nShown;
    }
    void WindowShown() {
        {
            std::lock_guard<std::mutex> lock(m_ShownMutex);
            ++m_nShown;
        }
        m_ShownChanged.notify_all();
    }
    bool WaitWindowShown(uint64_t before, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_ShownMutex);
        return m_ShownChanged.wait_for(lock, wait, [&] { return m_nShown > before; });
    }
    void Run(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(m_WorkMutex);
        m_Work.remove_if([](const std::future<void>& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        m_Work.push_back(std::async(std::launch::async, std::move(work)));
    }
    void WaitAll() {
        std::list<std::future<void>> work;
        {
            std::lock_guard<std::mutex> lock(m_WorkMutex);
            work.swap(m_Work);
        }
        for (auto& f : work)
            f.wait();
    }
    // The path of a job's picture (`progress`: with the build's progress, or
    // jqmsg::kProgressOfItsBuild: as far as the job was built); empty: none.
    std::string PicturePath(int key, int64_t progress) {
        const int64_t ticket = m_pBox->NewTicket();
        const auto found = Send(jqmsg::kPreviewPath, key, progress, std::to_string(ticket));
        std::string path = m_pBox->Take(ticket);
        return found && *found == 1 ? path : std::string();
    }

    // The station's machine record for a printing mode; its machine type
    // is kept, so that the machine name answers for the record last read.
    std::vector<uint8_t> MachineRecord(uint8_t mode) {
        std::vector<uint8_t> record;
        m_Station.MachineVar(mode, record);
        if (record.size() == sizeof(Machine_Var)) {
            Machine_Var machine;
            std::memcpy(&machine, record.data(), sizeof machine);
            m_nMachineType = machine.PrinterType;
            m_bMachineKnown = true;
        }
        return record;
    }
    // The server's windows that take its questions (AttachWindow), counted
    // on the bus thread.
    void SetWindows(int count) {
        {
            std::lock_guard<std::mutex> lock(m_QuestionMutex);
            m_nWindows = count;
        }
        m_QuestionChanged.notify_all();
    }
    int Windows() {
        std::lock_guard<std::mutex> lock(m_QuestionMutex);
        return m_nWindows;
    }
    // A new question, or 0 when no window can take it.
    uint32_t OpenQuestion() {
        std::lock_guard<std::mutex> lock(m_QuestionMutex);
        if (m_nWindows <= 0 || m_bQuestionsEnded)
            return 0;
        const uint32_t id = ++m_nLastQuestion;
        m_Answers[id] = 0;
        return id;
    }
    // A window's answer; only the first counts.
    void Answer(uint32_t id, int answer) {
        {
            std::lock_guard<std::mutex> lock(m_QuestionMutex);
            auto it = m_Answers.find(id);
            if (it == m_Answers.end() || it->second != 0 || answer == 0)
                return;
            it->second = answer;
        }
        m_QuestionChanged.notify_all();
    }
    // Waits `wait` at most for the answer: the answer, 0 while none came,
    // -1 when no window is left to give it (or the server stops).
    int WaitAnswer(uint32_t id, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_QuestionMutex);
        auto settled = [&] { return m_Answers[id] != 0 || m_nWindows <= 0 || m_bQuestionsEnded; };
        m_QuestionChanged.wait_for(lock, wait, settled);
        const int answer = m_Answers[id];
        if (answer != 0 || m_nWindows <= 0 || m_bQuestionsEnded) {
            m_Answers.erase(id);
            return answer != 0 ? answer : -1;
        }
        return 0;
    }
    void ForgetQuestion(uint32_t id) {
        std::lock_guard<std::mutex> lock(m_QuestionMutex);
        m_Answers.erase(id);
    }
    void SetWindowAttached(std::function<void()> attached) {
        std::lock_guard<std::mutex> lock(m_AttachedMutex);
        m_WindowAttached = std::move(attached);
    }
    void WindowAttached() {
        std::lock_guard<std::mutex> lock(m_AttachedMutex);
        if (m_WindowAttached)
            m_WindowAttached();
    }
    // The server stops: questions open and to come get no window.
    void EndQuestions() {
        {
            std::lock_guard<std::mutex> lock(m_QuestionMutex);
            m_bQuestionsEnded = true;
        }
        m_QuestionChanged.notify_all();
    }
    // The material window's answers go to the engine (any thread).
    void SetEstimateAnswers(CJobRosterBus::EstimateAnswers answers) {
        std::lock_guard<std::mutex> lock(m_AnswersMutex);
        m_EstimateAnswers = std::move(answers);
    }
    void EstimateAnswer(int kind, int64_t a, double b, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_AnswersMutex);
        if (m_EstimateAnswers)
            m_EstimateAnswers(kind, a, b, text);
    }
    // The current machine's type: read once, then kept.
    int MachineType() {
        if (!m_bMachineKnown)
            MachineRecord(0);
        return m_nMachineType;
    }

private:
    std::atomic<bool> m_bMachineKnown{false};
    std::atomic<int> m_nMachineType{-1};
    platform::events::Target m_Target;
    std::shared_ptr<CReplyBox> m_pBox;
    JobRosterBusOptions m_Options;
    std::mutex m_WorkMutex;
    std::mutex m_ShownMutex;
    std::condition_variable m_ShownChanged;
    uint64_t m_nShown = 0;
    std::list<std::future<void>> m_Work;
    CLinkBridge m_Station;
    std::mutex m_AnswersMutex;
    CJobRosterBus::EstimateAnswers m_EstimateAnswers;
    std::mutex m_AttachedMutex;
    std::function<void()> m_WindowAttached;
    std::mutex m_QuestionMutex;
    std::condition_variable m_QuestionChanged;
    int m_nWindows = 0;
    bool m_bQuestionsEnded = false;
    uint32_t m_nLastQuestion = 0;
    std::map<uint32_t, int> m_Answers; // 0 while unanswered
};

struct CJobRosterBus::Shared {
    Shared(platform::events::Target target, std::shared_ptr<CReplyBox> box,
           JobRosterBusOptions options)
        : calls(std::move(target), std::move(box), options) {}
    CRosterCalls calls;
    std::mutex mutex;
    std::condition_variable started;
    bool done = false;
    bool ok = false;
    std::string error;
    QCoreApplication* app = nullptr;
    std::optional<QDBusConnection> bus; // while the object is served
};

JobRosterObject::JobRosterObject(CRosterCalls& calls, std::function<void(int)> countChanged,
                                 QObject* parent)
    : QObject(parent), m_Calls(calls), m_CountChanged(std::move(countChanged)) {
    m_Watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_Watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& name) {
                m_Watcher.removeWatchedService(name);
                m_Clients.erase(name);
                m_CountChanged(liveObjects());
            });
    m_WindowWatcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&m_WindowWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& name) {
                m_WindowWatcher.removeWatchedService(name);
                m_Windows.erase(name);
                m_Calls.SetWindows(int(m_Windows.size()));
            });
}

// A window takes the server's questions until it leaves the bus.
void JobRosterObject::AttachWindow() {
    if (!calledFromDBus())
        return;
    const QString window = message().service();
    if (window.isEmpty() || !m_Windows.insert(window).second)
        return;
    m_WindowWatcher.setConnection(connection());
    m_WindowWatcher.addWatchedService(window);
    if (!connection().interface()->isServiceRegistered(window).value()) {
        m_WindowWatcher.removeWatchedService(window);
        m_Windows.erase(window);
    }
    m_Calls.SetWindows(int(m_Windows.size()));
    m_Calls.WindowAttached();
}

// A client holds the object from its first call until it leaves the bus.
void JobRosterObject::Count() {
    if (!calledFromDBus())
        return;
    const QString client = message().service();
    if (client.isEmpty() || !m_Clients.insert(client).second)
        return;
    m_Watcher.setConnection(connection());
    m_Watcher.addWatchedService(client);
    // It may have gone between its call and the watch.
    if (!connection().interface()->isServiceRegistered(client).value()) {
        m_Watcher.removeWatchedService(client);
        m_Clients.erase(client);
    }
    m_CountChanged(liveObjects());
}

void JobRosterObject::Later(std::function<QVariant()> work) {
    if (!calledFromDBus()) {
        work();
        return;
    }
    setDelayedReply(true);
    QDBusMessage call = message();
    QDBusConnection bus = connection();
    m_Calls.Run(
        [call, bus, work = std::move(work)]() mutable { bus.send(call.createReply(work())); });
}

bool JobRosterObject::show3dProgress() {
    Count();
    // The server's own flag, not the last value a client put: the server
    // refuses it without a job being built and drops it when the build ends.
    return m_Calls.Send(jqmsg::kShow3dProgress, 0, -1).value_or(0) == 1;
}

void JobRosterObject::setShow3dProgress(bool value) {
    Count();
    m_Calls.Post(jqmsg::kShow3dProgress, 0, value ? 1 : 0);
}

int JobRosterObject::AskWindows(int kind) {
    if (!calledFromDBus())
        return 0;
    const uint64_t before = m_Calls.WindowsShown();
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "ShowWindow");
    signal << kind;
    connection().send(signal);
    // A window that runs answers at once; without one the caller learns so
    // within a second.
    Later([this, before]() -> QVariant {
        return m_Calls.WaitWindowShown(before, std::chrono::seconds(1)) ? 1 : 0;
    });
    return 0;
}

int JobRosterObject::Show() {
    Count();
    return AskWindows(0);
}

int JobRosterObject::IsListOpened() {
    Count();
    return 0; // the daemon has no list window
}

int JobRosterObject::Exit() {
    Count();
    // The operator may be asked first: the caller hears what became of the
    // server once he has answered, however long he took.
    Later([this]() -> QVariant {
        const auto answer = m_Calls.Send(jqmsg::kExitJobManager, 0, 0, {}, kOperatorWait);
        // A main thread that no longer answers is ending already.
        return answer ? int(*answer) : 1;
    });
    return 0;
}

int JobRosterObject::AddJob(const QString& sPkgFilePath, const QString& sTitle, int bAutoDel,
                            double fModelCmptn, double fModel2Cmptn, double fModel3Cmptn,
                            double fSpprtCmptn, int iTime, double fHeight, int iNumSlices,
                            int iMode, const QString& sResin, const QString& sSupport) {
    Count();
    const QString ext = QFileInfo(sPkgFilePath).suffix().toLower();
    if (ext != "vtf" && ext != "vzf" && ext != "vrntf" && ext != "vrnzf")
        return -1;
    CJobInfo job;
    job.sTitle = sTitle.toStdString();
    job.bFlags = (ext == "vzf" || ext == "vrnzf") ? jq::kFlagPacked : 0;
    if (bAutoDel == 0)
        job.bFlags |= jq::kFlagKeepPackage;
    job.sPkgFilePath = sPkgFilePath.toStdString();
    job.sOwner = UserName();
    job.fHeight = float(fHeight);
    job.afModelCmptn[0] = float(fModelCmptn);
    job.afModelCmptn[1] = float(fModel2Cmptn);
    job.afModelCmptn[2] = float(fModel3Cmptn);
    job.fSpprtCmptn = float(fSpprtCmptn);
    job.iTime = iTime;
    job.iNumSlices = iNumSlices;
    job.iMode = uint8_t(iMode & 0xFF);
    job.sResin = sResin.toStdString();
    job.sSupport = sSupport.toStdString();
    Later([this, bytes = Bytes(job)]() -> QVariant {
        const auto number = m_Calls.Send(jqmsg::kAddJob, 0, 0, bytes, kOperatorWait);
        if (!number || *number == 0)
            return -1;
        // Refused for a reason the sender can tell (the engine's message
        // number, negative: the printer holds another material).
        if (*number < 0)
            return int(*number < -1 ? *number : -1);
        m_Calls.Send(jqmsg::kSetJobState, *number, jq::kStateWaiting);
        return int(*number);
    });
    return 0;
}

int JobRosterObject::IsRestricted() {
    Count();
    return m_Calls.Options().restricted ? 1 : 0;
}

void JobRosterObject::OnCloseDoc() {
    Count();
}

int JobRosterObject::ShowBuildProperties(qlonglong) {
    Count();
    return AskWindows(1);
}

// The station's machine record (553 bytes) in the printing mode asked for.
QByteArray JobRosterObject::MashineVar(short iMode) {
    Count();
    return Array(m_Calls.MachineRecord(uint8_t(iMode & 0xFF)));
}

void JobRosterObject::Connect() {
    Count();
    m_Calls.Post(jqmsg::kConnect, 0, 0);
    // A client's (re)connect offers the printer choice in the server's
    // windows (signal ShowWindow(2)); a window's own call comes from its
    // printer choice, which is open already. Nobody waits for the operator.
    if (!calledFromDBus() || m_Windows.count(message().service()))
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "ShowWindow");
    signal << 2;
    connection().send(signal);
}

int JobRosterObject::ConfirmEditedJob(int JobID, double fModelCmptn, double fModel2Cmptn,
                                      double fModel3Cmptn, double fSpprtCmptn, int iTime,
                                      double fHeight, int iNumSlices, int iMode,
                                      const QString& sResin, const QString& sSupport) {
    Count();
    if (m_Calls.JobState(JobID) != jq::kStateEditing)
        return 0;
    // The slice count is counted again from the packed tray; the argument is
    // not used.
    (void)iNumSlices;
    CJobInfo edited;
    edited.fHeight = float(fHeight);
    edited.afModelCmptn[0] = float(fModelCmptn);
    edited.afModelCmptn[1] = float(fModel2Cmptn);
    edited.afModelCmptn[2] = float(fModel3Cmptn);
    edited.fSpprtCmptn = float(fSpprtCmptn);
    edited.iTime = iTime;
    edited.iMode = uint8_t(iMode & 0xFF);
    edited.sResin = sResin.toStdString();
    edited.sSupport = sSupport.toStdString();
    return m_Calls.Send(jqmsg::kConfirmRosterEdit, JobID, 0, Bytes(edited)).value_or(0) ? 1 : 0;
}

int JobRosterObject::SetContEdited(int iJobID) {
    Count();
    const int res = m_Calls.JobState(iJobID) == jq::kStateEditing ? 1 : 0;
    m_Calls.Post(jqmsg::kKeepEditAlive, iJobID, 0);
    return res;
}

// An unknown material leaves the answer empty.
QByteArray JobRosterObject::GetResinParams(const QString& resin, const QString& support,
                                           short iMode) {
    Count();
    std::string text = resin.toStdString();
    if (!support.isEmpty()) {
        text += ",";
        text += support.toStdString();
    }
    std::vector<uint8_t> record;
    if (jq::ResinParamsRecord(m_Calls.Station(), text, uint8_t(iMode & 0xFF), record) == 0)
        return {};
    return Array(record);
}

QByteArray JobRosterObject::GetTraysData() {
    Count();
    return Array(m_Calls.Station().TraysData());
}

QByteArray JobRosterObject::GetBuildOptions() {
    Count();
    CBuildOptions options;
    const int result = ::GetBuildOptions(&options);
    return Array(jq::BuildOptionsBytes(options, result));
}

// Bytes that are not a name list get an error, not a guess.
QByteArray JobRosterObject::GetComplexResinList(const QByteArray& prntResins) {
    Count();
    std::vector<std::string> bases, out;
    std::string error;
    const auto* data = reinterpret_cast<const uint8_t*>(prntResins.constData());
    if (!jq::ParseStringArray({data, std::size_t(prntResins.size())}, bases, kMaxListNames,
                              error)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QString::fromStdString("not a material list: " + error));
        return {};
    }
    m_Calls.Station().ComplexResins(bases, out);
    return Array(jq::StringArrayBytes(out));
}

// The first eight base materials count; the record only when the composite
// material is known.
QByteArray JobRosterObject::GetComplexResinParams(const QStringList& aBasicArr,
                                                  const QString& cmplxResin, short iMode,
                                                  int bLight) {
    Count();
    // The base materials are always read again: the light form only spares
    // that reading and gives the same record.
    (void)bLight;
    std::vector<std::string> bases;
    for (int i = 0; i < aBasicArr.size() && i < kMaxBases; ++i)
        bases.push_back(aBasicArr[i].toStdString());
    std::vector<uint8_t> record;
    if (jq::ComplexResinParamsRecord(m_Calls.Station(), bases, cmplxResin.toStdString(),
                                     uint8_t(iMode & 0xFF), record) == 0)
        return {};
    return Array(record);
}

int JobRosterObject::GetCommand(short command, int JobID, int iSlice) {
    Count();
    if (command == 1) {
        m_Calls.Post(jqmsg::kDeleteForTray, JobID, 0);
    } else if ((command >= 4 && command <= 7) || (command >= 26 && command <= 29) ||
               command == 34) {
        Later([this, JobID, lParam = int64_t(uint16_t(command)) | (int64_t(iSlice) << 16)] {
            m_Calls.Send(jqmsg::kJobCommand, JobID, lParam);
            return QVariant(1);
        });
    }
    return 1;
}

QByteArray JobRosterObject::GetJobQueue(short iMode) {
    Count();
    Later([this, history = iMode != 0]() -> QVariant {
        const std::string image = m_Calls.QueueImage(history);
        return QByteArray(image.data(), qsizetype(image.size()));
    });
    return {};
}

// The status byte 1, the tray's path and its NUL when the job was taken for
// editing; the status byte 0 alone when not.
QByteArray JobRosterObject::GetEditCommand(int JobID) {
    Count();
    Later([this, JobID]() -> QVariant {
        const std::string path = m_Calls.Station().EditPath(JobID);
        if (path.empty())
            return QByteArray(1, '\0');
        return QByteArray(1, '\1') + QByteArray(path.data(), qsizetype(path.size())) +
               QByteArray(1, '\0');
    });
    return {};
}

// The job's picture: the status byte 1, the JPEG's path and its NUL, or the
// status byte 0 alone. A review (bRealTrayPath) is shown by the server's
// windows: the tray's path goes to them as the signal ReviewJob; the answer
// is four zero bytes, as no window of another program can be handed over.
QByteArray JobRosterObject::GetPreviewCommand(int JobID, int bRealTrayPath) {
    Count();
    if (bRealTrayPath) {
        std::optional<QDBusConnection> bus;
        if (calledFromDBus())
            bus = connection();
        Later([this, JobID, bus]() -> QVariant {
            double ready = -1;
            const std::string path = m_Calls.Station().ReviewPath(JobID, &ready);
            if (!path.empty() && bus) {
                QDBusMessage signal = QDBusMessage::createSignal(
                    kObjectPath, "org.varno.IJobRosterServer", "ReviewJob");
                signal << JobID << QString::fromStdString(path) << ready;
                bus->send(signal);
            }
            return QByteArray(4, '\0');
        });
        return {};
    }
    Later([this, JobID]() -> QVariant {
        // The current job's picture shows its build so far (while the 3D
        // progress follows it), as does a stopped or failed job's.
        const std::string path = m_Calls.PicturePath(JobID, jqmsg::kProgressOfItsBuild);
        if (path.empty())
            return QByteArray(1, '\0');
        return QByteArray(1, '\1') + QByteArray(path.data(), qsizetype(path.size())) +
               QByteArray(1, '\0');
    });
    return {};
}

QByteArray JobRosterObject::GetResinsStatus() {
    Count();
    QByteArray bytes;
    for (uint32_t w : m_Calls.Station().ResinsStatus())
        for (int i = 0; i < 4; ++i)
            bytes.append(char(uint8_t(w >> (8 * i))));
    return bytes;
}

int JobRosterObject::SafeReboot() {
    Count();
    // The client agrees to the pending restart: the server ends now and
    // starts itself again (a client's Exit, by contrast, ends it for good).
    // One question to the main thread, which restarts only at an idle
    // moment: 0 while a job is being picked, started or built.
    const auto restarts = m_Calls.Send(jqmsg::kRestartNow, 0, 0);
    return restarts && *restarts != 0 ? 1 : 0;
}

// The daemon has no window of its own: the server's windows are asked to
// open the dialog (0 about, 1 scheduler, 2 export, 3 report log files, 4
// review, 5 report settings; job 0: the selected one). No window handle
// crosses programs: the answer is 0, on which the caller goes on at once.
qlonglong JobRosterObject::ShowJQWindow(int JobID, int winID) {
    Count();
    if (winID >= 0 && winID <= 5 && calledFromDBus()) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "ShowDialog");
        signal << JobID << winID;
        connection().send(signal);
    }
    return 0;
}

void JobRosterObject::Refresh() {
    Count();
    m_Calls.Post(jqmsg::kRefresh, 0, 0);
}

int JobRosterObject::CancelEditedJob(int iJobID) {
    Count();
    if (m_Calls.JobState(iJobID) != jq::kStateEditing)
        return 0;
    // (The queue's own delete leaves a job being edited alone.)
    m_Calls.Post(jqmsg::kCancelRosterEdit, iJobID, 0);
    return 1;
}

// Machine type 0: the station's own machine.
QString JobRosterObject::MashineName(int iMashineID) {
    Count();
    const int type = iMashineID == 0 ? m_Calls.MachineType() : iMashineID;
    char name[256] = {};
    GetMashineType(name, type, false, false);
    return QString::fromLocal8Bit(name);
}

// A job is under way on the printer.
int JobRosterObject::IsBusy() {
    Count();
    return m_Calls.Send(jqmsg::kEngineBusy, 0, 0).value_or(0) ? 1 : 0;
}

void JobRosterObject::SetNoMessagesFlag(short pVal) {
    Count();
    m_Calls.Post(jqmsg::kNoMessages, pVal, 0);
}

// 1 while a job is under way on the printer (its link is in use), or when a
// connection to the station's printer can be opened now (it is closed again
// at once). A tray kept for a job that is over says nothing of the printer.
int JobRosterObject::GetConnectionStatus() {
    Count();
    Later([this]() -> QVariant {
        if (m_Calls.Send(jqmsg::kEngineBusy, 0, 0).value_or(0))
            return 1;
        return PrinterAnswers() ? 1 : 0;
    });
    return 0;
}

// True only when the ticket's job was queued: the operation's result code
// is 0 for a queued job, which must not read as false to a caller.
bool JobRosterObject::BuildKMF(const QString& ticket, const QString& jobId, const QString& mail) {
    Count();
    std::string text = ticket.toStdString();
    text += '\0';
    text += jobId.toStdString();
    text += '\0';
    text += mail.toStdString();
    const auto queued = m_Calls.Send(jqmsg::kKelmoraRequest, 0, 0, std::move(text));
    return queued && *queued > 0;
}

JobRosterServerAdaptor::JobRosterServerAdaptor(CRosterCalls& calls, JobRosterObject* parent)
    : QDBusAbstractAdaptor(parent), m_Calls(calls) {}

void JobRosterServerAdaptor::WindowShown() {
    m_Calls.WindowShown();
}

void JobRosterServerAdaptor::AttachWindow() {
    // The call's context is the object's.
    static_cast<JobRosterObject*>(parent())->AttachWindow();
}

void JobRosterServerAdaptor::AnswerQuestion(uint id, int answer) {
    m_Calls.Answer(id, answer);
}

int JobRosterServerAdaptor::SetJobState(int JobID, int iState) {
    if (iState != jq::kStateWaiting)
        return 0;
    return m_Calls.Send(jqmsg::kMarkWaiting, JobID, 0).value_or(0) ? 1 : 0;
}

int JobRosterServerAdaptor::EstimateJob(int JobID) {
    return int(m_Calls.Send(jqmsg::kEstimateJob, JobID, 0).value_or(-1));
}

int JobRosterServerAdaptor::ScheduleJob(int JobID, qlonglong tStart) {
    return m_Calls.Send(jqmsg::kScheduleJob, JobID, tStart < 0 ? 0 : tStart).value_or(0) ? 1 : 0;
}

QByteArray JobRosterServerAdaptor::GetMaterialFigures() {
    return Array(m_Calls.Station().MaterialFigures());
}

QString JobRosterServerAdaptor::GetServerError() {
    return QString::fromStdString(m_Calls.ServerError());
}

QStringList JobRosterServerAdaptor::GetPrinterNames() {
    const std::string names = m_Calls.PrinterNames();
    const std::size_t nul = names.find('\0');
    if (nul == std::string::npos)
        return {QString(), QString()};
    return {QString::fromLocal8Bit(names.substr(0, nul)),
            QString::fromLocal8Bit(names.substr(nul + 1))};
}

QStringList JobRosterServerAdaptor::GetStationFolders() {
    return {QString::fromStdString(platform::folders::DataFolder()),
            QString::fromStdString(platform::folders::IniFolder())};
}

QByteArray JobRosterServerAdaptor::GetJobProperties(int JobID) {
    return Array(m_Calls.JobProperties(JobID));
}

int JobRosterServerAdaptor::GetLiquid2Values(int channel, int& left) {
    const int64_t both = m_Calls.Send(jqmsg::kLiquid2Values, channel, 0).value_or(0);
    left = int32_t(uint32_t(uint64_t(both) >> 32));
    return int32_t(uint32_t(both));
}

int JobRosterServerAdaptor::ImportBitmaps(const QString& path) {
    const std::string file = path.toStdString();
    // The server's own working folder means nothing to the caller.
    if (file.empty() || file.front() != '/' || file.find('\0') != std::string::npos)
        return -10;
    return int(m_Calls.Send(jqmsg::kImportBitmaps, 0, 0, file).value_or(-10));
}

int JobRosterServerAdaptor::GetDebugMode() {
    return int(m_Calls.Send(jqmsg::kDebugMode, 0, 0).value_or(0));
}

int JobRosterServerAdaptor::ToggleDebugMode() {
    return int(m_Calls.Send(jqmsg::kDebugMode, 1, 0).value_or(0));
}

int JobRosterServerAdaptor::PackServiceData(const QDBusUnixFileDescriptor& file) {
    if (!file.isValid())
        return 0;
    // The engine packs into a folder of the server's own; the archive is
    // then copied into the caller's file.
    const std::string folder = MakeServerFolder("VarnoJQ-archive-XXXXXX");
    if (folder.empty())
        return 0;
    const std::string archive = folder + "/Report_logfile.zip";
    const int result = m_Calls.Send(jqmsg::kPackServiceData, 0, 0, archive).value_or(0) == 1 &&
                               CopyIntoDescriptor(archive, file.fileDescriptor())
                           ? 1
                           : 0;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return result;
}

int JobRosterServerAdaptor::CanExportJob(int JobID) {
    return int(m_Calls.Send(jqmsg::kExportJob, JobID, 0, std::string()).value_or(0));
}

int JobRosterServerAdaptor::ExportJob(int JobID, const QDBusUnixFileDescriptor& file) {
    if (!file.isValid())
        return 0;
    // Packed in a folder of the server's own (the packer names its files
    // itself), then copied into the caller's file: the server never opens a
    // path a client names for writing.
    const std::string folder = MakeServerFolder("VarnoJQ-export-XXXXXX");
    if (folder.empty())
        return 0;
    const std::string pack = folder + "/export.vrnzf";
    int result = int(m_Calls.Send(jqmsg::kExportJob, JobID, 0, pack).value_or(0));
    if (result == 1 && !CopyIntoDescriptor(pack, file.fileDescriptor()))
        result = 0;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return result;
}

int JobRosterServerAdaptor::PreviewSlices(int JobID, int fromSlice, int step, int delayMs) {
    const std::string args =
        std::to_string(fromSlice) + " " + std::to_string(step) + " " + std::to_string(delayMs);
    return int(m_Calls.Send(jqmsg::kPreviewJob, JobID, 0, args).value_or(0));
}

int JobRosterServerAdaptor::SetPreviewPlay(int play) {
    if (play < 0 || play > 2)
        return 0;
    return int(m_Calls.Send(jqmsg::kPreviewPlay, play, 0).value_or(0));
}

int JobRosterServerAdaptor::ShowProgress3D(int show) {
    return int(m_Calls.Send(jqmsg::kShow3dProgress, 0, show < 0 ? -1 : show != 0).value_or(0));
}

QByteArray JobRosterServerAdaptor::GetProgressPicture(int JobID) {
    const std::string path = m_Calls.PicturePath(JobID, 1);
    if (path.empty())
        return {};
    // A picture, never more: bounded before it is read.
    constexpr qint64 kMaxPicture = 16 << 20;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPicture)
        return {};
    return file.read(kMaxPicture);
}

int JobRosterServerAdaptor::ShowEstmDlg() {
    return int(m_Calls.Send(jqmsg::kShowEstimateDialog, 0, 0).value_or(0));
}

void JobRosterServerAdaptor::EstimateDialogAnswer(int kind, qlonglong a, double b,
                                                  const QString& text) {
    // The grams the window shows go where the engine's own reports go.
    if (kind >= int(jqmsg::kFiguresAvailable) && kind <= int(jqmsg::kMaterialLeft)) {
        m_Calls.Post(uint32_t(kind), a, int64_t(b));
        return;
    }
    // A log line is bounded as any text a client hands in.
    constexpr qsizetype kMaxText = 4096;
    m_Calls.EstimateAnswer(kind, a, b, text.left(kMaxText).toStdString());
}

int JobRosterServerAdaptor::ShowOutgoingSlices(int show) {
    return int(m_Calls.Send(jqmsg::kShowOutgoing, show < 0 ? -1 : show != 0, 0).value_or(0));
}

void CJobRosterBus::SendPreviewLayer(const PreviewPicture& picture) {
    SendLayer("PreviewLayer", picture);
}

void CJobRosterBus::SendOutgoingLayer(const PreviewPicture& picture) {
    SendLayer("OutgoingLayer", picture);
}

void CJobRosterBus::SendProgressWindow(const std::string& tray, const std::string& title,
                                       double readyMm) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "ProgressWindow");
    signal << QString::fromStdString(tray) << QString::fromStdString(title) << readyMm;
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (m_pShared->bus)
        m_pShared->bus->send(signal);
}

void CJobRosterBus::SendEstimateDialog(uint32_t id, int64_t w, int64_t l,
                                       const CEstimateFigures& figures) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "EstimateDialog");
    signal << uint(id) << qlonglong(w) << qlonglong(l) << Array(figures.Bytes());
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (m_pShared->bus)
        m_pShared->bus->send(signal);
}

bool CJobRosterBus::Ask(const std::string& text, int buttons, int& answer,
                        const std::function<bool()>& wait) {
    CRosterCalls& calls = m_pShared->calls;
    const uint32_t id = calls.OpenQuestion();
    if (id == 0)
        return false;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "Question");
    signal << uint(id) << QString::fromStdString(text) << buttons;
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        if (m_pShared->bus)
            m_pShared->bus->send(signal);
    }
    // An operator takes the time he needs; the question ends only with an
    // answer, or when no window is left to give one.
    for (;;) {
        const int got = calls.WaitAnswer(id, wait ? Ms(0) : Ms(200));
        if (got != 0) {
            answer = got;
            return got > 0;
        }
        if (wait && !wait()) {
            calls.ForgetQuestion(id); // given up: a late answer finds nothing
            return false;
        }
    }
}

bool CJobRosterBus::Tell(const std::string& text) {
    CRosterCalls& calls = m_pShared->calls;
    const uint32_t id = calls.OpenQuestion();
    if (id == 0)
        return false;
    // Nobody waits for its OK: the window's answer finds nothing.
    calls.ForgetQuestion(id);
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "Question");
    signal << uint(id) << QString::fromStdString(text) << jq::question::kOk;
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (m_pShared->bus)
        m_pShared->bus->send(signal);
    return true;
}

void CJobRosterBus::ShowWindows() {
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "ShowWindow");
    signal << 0;
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (m_pShared->bus)
        m_pShared->bus->send(signal);
}

void CJobRosterBus::ShowDialogs(int key, int kind) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", "ShowDialog");
    signal << key << kind;
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (m_pShared->bus)
        m_pShared->bus->send(signal);
}

void CJobRosterBus::EndQuestions() {
    m_pShared->calls.EndQuestions();
}

void CJobRosterBus::SetWindowAttached(std::function<void()> attached) {
    m_pShared->calls.SetWindowAttached(std::move(attached));
}

void CJobRosterBus::SetEstimateAnswers(EstimateAnswers answers) {
    m_pShared->calls.SetEstimateAnswers(std::move(answers));
}

void CJobRosterBus::SendLayer(const char* signalName, const PreviewPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height))
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kObjectPath, "org.varno.IJobRosterServer", signalName);
    signal << picture.layer << picture.layers << picture.width << picture.height
           << Array(picture.pixels);
    std::lock_guard<std::mutex> lock(m_pShared->mutex);
    if (m_pShared->bus)
        m_pShared->bus->send(signal);
}

CJobRosterBus::CJobRosterBus(platform::events::Target target, std::shared_ptr<CReplyBox> box,
                             JobRosterBusOptions options)
    : m_pShared(std::make_shared<Shared>(std::move(target), std::move(box), options)) {}

CJobRosterBus::~CJobRosterBus() {
    Stop();
}

bool CJobRosterBus::Start() {
    // The thread that starts the bus (the daemon's main thread) raises the
    // desktop alerts over the session bus as well. Known to Qt before the
    // bus thread makes its application object, its thread record is Qt's
    // own for the life of the process; adopted later, it is left behind at
    // exit.
    QThread::currentThread();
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

void CJobRosterBus::Stop() {
    if (!m_Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        if (m_pShared->app)
            QMetaObject::invokeMethod(m_pShared->app, "quit", Qt::QueuedConnection);
    }
    m_Thread.join();
}

void CJobRosterBus::Run() {
    Shared& shared = *m_pShared;
    auto finish = [&](bool ok, std::string error) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.ok = ok;
        shared.error = std::move(error);
        shared.done = true;
        shared.started.notify_all();
    };
    int argc = 1;
    char name[] = "VarnoJQ";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    {
        QDBusConnection bus = shared.calls.Options().systemBus ? QDBusConnection::systemBus()
                                                               : QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            finish(false, "no D-Bus connection: " + bus.lastError().message().toStdString());
            return;
        }
        // The archive's file travels as a descriptor.
        qRegisterMetaType<QDBusUnixFileDescriptor>();
        JobRosterObject object(shared.calls, [this](int n) { m_nClients = n; });
        new JobRosterServerAdaptor(shared.calls, &object); // owned by the object
        if (!bus.registerObject(kObjectPath, &object,
                                QDBusConnection::ExportAllSlots |
                                    QDBusConnection::ExportAllProperties |
                                    QDBusConnection::ExportAdaptors)) {
            finish(false, "the object cannot be registered on the bus");
            return;
        }
        if (!bus.registerService(kBusName)) {
            finish(false, std::string("the bus name ") + kBusName +
                              " is taken: " + bus.lastError().message().toStdString());
            return;
        }
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.app = &app;
            shared.bus = bus;
        }
        finish(true, {});
        app.exec();
        // No window answers a question any more.
        shared.calls.EndQuestions();
        // Calls still being answered finish first (the main thread serves them).
        shared.calls.WaitAll();
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.app = nullptr;
            shared.bus.reset();
        }
        bus.unregisterService(kBusName);
        bus.unregisterObject(kObjectPath);
    }
}
