// fake_jobqueue [--local] [--queue FILE] [--history FILE] [--resins C,A,T;...]
//               [--add-job N] [--edit-path PATH] [--fail METHOD=MODE]...
//               [--away-on METHOD] [--reboot]
//
// A stand-in of the job queue programs' automation objects for the tests of
// the job manager: org.varno.VarnoJQ /JobRoster (org.varno.IJobRoster), or
// with --local org.varno.LocalJQ /LoclJQn (org.varno.ILoclJQn), on the
// session bus. It prints "ready" once the name is owned, then every call it
// receives on a line, the method and its arguments tab-separated.
//
// The queue and the history come from files of one job a line, fields
// "key=value" separated by tabs (id, prev, state, title, owner, pkg, second,
// slices, cur, cont, time, spare, start, end, m1, m2, m3, s, a1, a2, a3, as,
// mode, resin, support, text, progress); --resins gives the status records.
// AddJob answers N (default 7) and queues the package as a job of that
// number. Failures, each for the first call of METHOD only:
//   error   an error reply
//   noreply no reply until the caller's time-out
//   leave   the program ends without replying (prints "gone" first)
// --away-on METHOD gives up the name before answering the first such call
// and takes it again 300 ms later; --reboot answers the first SafeReboot
// with 1 and comes back under a new connection, as a restarting server does.
#include "jq/QueueImage.h"

#include "platform/ArchiveWriter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FakeOptions {
    bool local = false;
    std::string queue, history, resins, editPath;
    int addJob = 7;
    std::map<QString, QString> fail;
    QString awayOn;
    bool reboot = false;
};

float Float(const std::map<std::string, std::string>& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() ? 0.0f : std::strtof(it->second.c_str(), nullptr);
}

long long Int(const std::map<std::string, std::string>& f, const char* key, long long def = 0) {
    auto it = f.find(key);
    return it == f.end() ? def : std::strtoll(it->second.c_str(), nullptr, 10);
}

std::string Text(const std::map<std::string, std::string>& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

std::vector<std::unique_ptr<myel>> ReadJobs(const std::string& path) {
    std::vector<std::unique_ptr<myel>> jobs;
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return jobs;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        std::map<std::string, std::string> f;
        for (const QByteArray& field : line.split('\t')) {
            const qsizetype eq = field.indexOf('=');
            if (eq > 0)
                f[field.left(eq).toStdString()] = field.mid(eq + 1).toStdString();
        }
        auto job = std::make_unique<myel>();
        job->iJobNumber = int(Int(f, "id"));
        job->iStartNumber = int(Int(f, "prev"));
        job->iFirstNumber = job->iJobNumber;
        job->iState = int(Int(f, "state", 12));
        job->sTitle = Text(f, "title");
        job->sOwner = Text(f, "owner");
        job->sPkgFilePath = Text(f, "pkg");
        job->sSecondPath = Text(f, "second");
        job->iNumSlices = int(Int(f, "slices"));
        job->iCurSlice = int(Int(f, "cur"));
        job->iContSlice = int(Int(f, "cont"));
        job->iTime = int(Int(f, "time"));
        job->iSpare = int(Int(f, "spare"));
        job->tStart = Int(f, "start");
        job->tEnd = Int(f, "end");
        job->afModelCmptn[0] = Float(f, "m1");
        job->afModelCmptn[1] = Float(f, "m2");
        job->afModelCmptn[2] = Float(f, "m3");
        job->fSpprtCmptn = Float(f, "s");
        job->afActModelCmptn[0] = Float(f, "a1");
        job->afActModelCmptn[1] = Float(f, "a2");
        job->afActModelCmptn[2] = Float(f, "a3");
        job->fActSpprtCmptn = Float(f, "as");
        job->iMode = uint8_t(Int(f, "mode"));
        job->sResin = Text(f, "resin");
        job->sSupport = Text(f, "support");
        job->sText3 = Text(f, "text");
        job->bProgress = uint8_t(Int(f, "progress"));
        jobs.push_back(std::move(job));
    }
    return jobs;
}

QByteArray Image(const std::vector<std::unique_ptr<myel>>& jobs) {
    platform::archive::ArchiveWriter ar;
    std::vector<const myel*> list;
    for (const auto& job : jobs)
        list.push_back(job.get());
    jq::WriteQueueImage(ar, list, 0);
    const std::vector<uint8_t>& bytes = ar.Bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray Resins(const std::string& text) {
    QByteArray out;
    for (const QString& record : QString::fromStdString(text).split(';', Qt::SkipEmptyParts))
        for (const QString& word : record.split(',')) {
            const uint32_t w = word.toUInt();
            for (int i = 0; i < 4; ++i)
                out.append(char(uint8_t(w >> (8 * i))));
        }
    return out;
}

class FakeJobQueue : public QDBusVirtualObject {
public:
    explicit FakeJobQueue(const FakeOptions& options)
        : m_Options(options), m_Queue(ReadJobs(options.queue)),
          m_History(ReadJobs(options.history)) {}

    const char* Service() const {
        return m_Options.local ? "org.varno.LocalJQ" : "org.varno.VarnoJQ";
    }
    const char* Path() const { return m_Options.local ? "/LoclJQn" : "/JobRoster"; }
    QString Interface() const {
        return m_Options.local ? "org.varno.ILoclJQn" : "org.varno.IJobRoster";
    }

    bool Own(QDBusConnection bus) {
        return bus.registerVirtualObject(Path(), this) && bus.registerService(Service());
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QString method = message.member();
        QList<QVariant> args = message.arguments();
        if (message.interface() == "org.freedesktop.DBus.Properties" && args.size() >= 2)
            method = message.member() + args[1].toString();
        else if (message.interface() != Interface())
            return false;
        QStringList fields{method};
        for (const QVariant& arg : args)
            fields << (arg.canConvert<QDBusVariant>()
                           ? arg.value<QDBusVariant>().variant().toString()
                           : arg.toString());
        std::printf("%s\n", qPrintable(fields.join('\t')));
        std::fflush(stdout);

        QDBusConnection bus = connection;
        if (!m_Options.awayOn.isEmpty() && method == m_Options.awayOn) {
            m_Options.awayOn.clear();
            // Gone before the answer: the next call finds no owner.
            bus.unregisterService(Service());
            QTimer::singleShot(300, [bus]() mutable { bus.registerService(m_pSelf->Service()); });
        }
        const auto failure = m_Options.fail.find(method);
        if (failure != m_Options.fail.end()) {
            const QString mode = failure->second;
            m_Options.fail.erase(failure);
            // A call whose reply is lost was carried out.
            if (method == "AddJob" && mode != "error")
                Queue(args);
            if (mode == "noreply")
                return true;
            if (mode == "leave") {
                std::printf("gone\n");
                std::fflush(stdout);
                std::_Exit(0);
            }
            bus.send(message.createErrorReply("org.varno.Error.Failed", "the stand-in failed"));
            return true;
        }
        QVariant answer;
        if (method == "GetJobQueue")
            answer = Image(args.value(0).toInt() == 0 ? m_Queue : m_History);
        else if (method == "GetResinsStatus")
            answer = Resins(m_Options.resins);
        else if (method == "AddJob") {
            Queue(args);
            answer = m_Options.addJob;
        } else if (method == "GetCommand" || method == "ConfirmEditedJob" ||
                   method == "SetContEdited" || method == "CancelEditedJob")
            answer = 1;
        else if (method == "GetEditCommand" || method == "GetPreviewCommand") {
            const QByteArray path = QByteArray::fromStdString(m_Options.editPath);
            if (m_Options.local)
                answer = path.isEmpty() ? QByteArray() : path + QByteArray(1, '\0');
            else if (method == "GetPreviewCommand" && args.value(1).toInt())
                answer = QByteArray("\x05\0\0\0", 4);
            else
                answer = path.isEmpty() ? QByteArray(1, '\0')
                                        : QByteArray(1, '\1') + path + QByteArray(1, '\0');
        } else if (method == "SafeReboot") {
            const bool restart = m_Options.reboot;
            m_Options.reboot = false;
            if (restart) {
                bus.send(message.createReply(1));
                Restart(bus);
                return true;
            }
            answer = 0;
        } else if (method == "ShowJQWindow")
            answer = m_Options.local ? QVariant(0) : QVariant::fromValue(qlonglong(0));
        else if (method == "MashineVar")
            answer = QByteArray();
        else if (method == "GetShow3dProgress")
            answer = QVariant::fromValue(QDBusVariant(m_bShow3d));
        else if (method == "SetShow3dProgress") {
            m_bShow3d = args.value(2).value<QDBusVariant>().variant().toBool();
            bus.send(message.createReply());
            return true;
        } else if (method == "GetError")
            answer = QVariant::fromValue(QDBusVariant(QString("no error")));
        else if (method == "GetInUpdate")
            answer = QVariant::fromValue(QDBusVariant(0));
        else if (method == "Refresh" || method == "Exit" || method == "Show" ||
                 method == "Connect" || method == "OnCloseDoc") {
            bus.send(message.createReply());
            return true;
        } else if (method == "IsRestricted" || method == "IsConnected" || method == "IsDemoMode")
            answer = 0;
        else
            return false;
        bus.send(message.createReply(answer));
        return true;
    }

    static FakeJobQueue* m_pSelf;

private:
    void Queue(const QList<QVariant>& args) {
        auto job = std::make_unique<myel>();
        job->iJobNumber = m_Options.addJob;
        job->sPkgFilePath = args.value(0).toString().toStdString();
        job->sTitle = args.value(1).toString().toStdString();
        m_Queue.push_back(std::move(job));
    }

    // The restarted server: the name from a connection of its own.
    void Restart(QDBusConnection old) {
        old.unregisterService(Service());
        old.unregisterObject(Path());
        QTimer::singleShot(200, [this] {
            QDBusConnection fresh =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, "restarted");
            if (!Own(fresh))
                std::fprintf(stderr, "fake_jobqueue: the restart lost the name\n");
        });
    }

    FakeOptions m_Options;
    std::vector<std::unique_ptr<myel>> m_Queue, m_History;
    bool m_bShow3d = false;
};

FakeJobQueue* FakeJobQueue::m_pSelf = nullptr;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    FakeOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--local")
            options.local = true;
        else if (arg == "--queue" && more)
            options.queue = argv[++i];
        else if (arg == "--history" && more)
            options.history = argv[++i];
        else if (arg == "--resins" && more)
            options.resins = argv[++i];
        else if (arg == "--add-job" && more)
            options.addJob = std::atoi(argv[++i]);
        else if (arg == "--edit-path" && more)
            options.editPath = argv[++i];
        else if (arg == "--fail" && more) {
            const QString rule = argv[++i];
            options.fail[rule.section('=', 0, 0)] = rule.section('=', 1);
        } else if (arg == "--away-on" && more)
            options.awayOn = argv[++i];
        else if (arg == "--reboot")
            options.reboot = true;
        else
            return 2;
    }
    FakeJobQueue fake(options);
    FakeJobQueue::m_pSelf = &fake;
    if (!fake.Own(QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "fake_jobqueue: the session bus refused the name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
