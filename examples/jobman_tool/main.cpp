// jobman_tool [--ini DIR] [--data DIR] [--session|--system] [--timeout S] COMMAND
//
// The tray application's job manager from a shell, on the job queue program
// the station chooses. The first line names it ("server VarnoJQ", "server
// LocalJQ" or "server none"; none: exit 1). Commands:
//   queue | history      the list's rows, cells tab-separated
//   head                 the head job's details, ID=TEXT per control
//   resins               the side pane's containers: NAME CAPACITY AMOUNT
//   can ID [--row R | --history-row R]
//   run ID [--row R | --history-row R] [--slice N] [--yes]
//   submit FILE --title T
//   watch --cycles K [--period-ms M]
// A wrong command line: exit 2. A server that cannot be read: exit 1; a
// submission whose fate is unknown: exit 3.
#include "VxJobViews/JobCommands.h"
#include "VxJobViews/JobStepRunner.h"
#include "VxJobViews/RefreshCycle.h"

#include "VxJQClient/JobRosterClient.h"
#include "VxJQClient/LoclJQnClient.h"
#include "platform/CommandLine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed both when help is asked for and when Parse refuses the command line, so a new option or
// command has to be added here as well as there.
constexpr const char* kUsage =
    "usage: jobman_tool [--ini DIR] [--data DIR] [--session|--system] [--timeout S] COMMAND\n"
    "  queue | history\n"
    "  head\n"
    "  resins\n"
    "  can ID [--row R | --history-row R]\n"
    "  run ID [--row R | --history-row R] [--slice N] [--yes]\n"
    "  submit FILE --title T\n"
    "  watch --cycles K [--period-ms M]\n";

// Filled once by Parse. Tool and LinePrompt keep references to it, so the instance in main must
// outlive them.
struct Args {
    std::string ini, data, command, file, title;
    bool session = false;
    // Caps each call's time-out (0: the calls' own).
    int timeoutS = 0;
    // The command id of "can" and "run"; the other commands leave it at 0.
    int id = 0;
    // Row indexes count from 0, so -1 stands for no row given. Parse refuses a line that sets
    // both.
    int row = -1, historyRow = -1;
    // Kept optional so that "--slice 0" differs from no --slice, where the proposed slice is
    // taken.
    std::optional<int> slice;
    bool yes = false;
    int cycles = 0;
    int periodMs = CRefreshCycle::kPeriodMs;
};

// Accepts a whole decimal number within plus or minus 1000000000 and leaves out untouched
// otherwise. An empty text fails on *text, "12x" on *end, since strtol stops at the x. The bounds
// make the cast to int lossless and also catch strtol's clamped result for longer numbers.
bool Number(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < -1000000000L || v > 1000000000L)
        return false;
    out = int(v);
    return true;
}

// Options may stand before or after the command; whatever does not begin with "--" is collected as
// a word. An option with a missing or bad value matches no later branch, as arg still holds its
// name, and so ends at the "--" test, which refuses the line. Thus "--row -1" and a trailing
// "--row" are both errors.
bool Parse(int argc, char** argv, Args& a) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        int n = 0;
        if (arg == "--ini" && more)
            a.ini = argv[++i];
        else if (arg == "--data" && more)
            a.data = argv[++i];
        else if (arg == "--session")
            a.session = true;
        else if (arg == "--system")
            a.session = false;
        else if (arg == "--timeout" && more && Number(argv[++i], a.timeoutS) && a.timeoutS > 0)
            continue;
        else if (arg == "--row" && more && Number(argv[++i], a.row) && a.row >= 0)
            continue;
        else if (arg == "--history-row" && more && Number(argv[++i], a.historyRow) &&
                 a.historyRow >= 0)
            continue;
        else if (arg == "--slice" && more && Number(argv[++i], n) && n >= 0)
            a.slice = n;
        else if (arg == "--yes")
            a.yes = true;
        else if (arg == "--title" && more)
            a.title = argv[++i];
        else if (arg == "--cycles" && more && Number(argv[++i], a.cycles) && a.cycles > 0)
            continue;
        else if (arg == "--period-ms" && more && Number(argv[++i], a.periodMs) && a.periodMs > 0)
            continue;
        else if (arg.rfind("--", 0) == 0)
            return false;
        else
            words.push_back(arg);
    }
    // A command acts on one selection, so a queue row and a history row exclude each other.
    if (words.empty() || (a.row >= 0 && a.historyRow >= 0))
        return false;
    // The first word is the command and the rest are its operands, so the counts below include the
    // command itself: "can 5" has two words.
    a.command = words[0];
    const std::size_t count = words.size();
    if (a.command == "queue" || a.command == "history" || a.command == "head" ||
        a.command == "resins")
        return count == 1;
    if (a.command == "can" || a.command == "run")
        return count == 2 && Number(words[1].c_str(), a.id);
    // The comma expression stores the file name only after the count and the title have passed,
    // and then yields true.
    if (a.command == "submit")
        return count == 2 && !a.title.empty() && (a.file = words[1], true);
    // Without --cycles the count is still 0 and the command is refused, so a watch always has an
    // end.
    if (a.command == "watch")
        return count == 1 && a.cycles > 0;
    return false;
}

// Runs the event loop until `done` is set or the time limit passes.
class Waiter {
public:
    // A net under the calls' own time-outs and owner waits (two tries, two
    // waits of at most 10 s each).
    explicit Waiter(int timeoutS)
        : m_nTimeoutMs(((timeoutS > 0 ? timeoutS : 300) * 2 + 25) * 1000) {}
    // done belongs to the caller and is set by a callback while the loop runs, hence the
    // reference. A callback that has already run before this point makes the wait return at once.
    // Returns false, with a message on stderr, when the limit passes first.
    bool Wait(const bool& done) {
        if (done)
            return true;
        QEventLoop loop;
        // A wait may run inside another's callback: the outer one's loop is
        // woken again once this one ends.
        QEventLoop* outer = m_pLoop;
        m_pLoop = &loop;
        // The limit belongs to this wait alone. With no time-out given it is (300 * 2 + 25) * 1000
        // = 625000 ms; with --timeout 10 it is 45000 ms.
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(m_nTimeoutMs);
        // Wake does not say whose answer came, so a quit with done still false goes back into the
        // loop. A single-shot timer is inactive once it has fired, which ends the loop at the
        // limit.
        while (!done && limit.isActive())
            loop.exec();
        m_pLoop = outer;
        if (!done)
            std::fprintf(stderr, "error\tno answer within the time limit\n");
        return done;
    }
    // Quits the innermost running loop. Callers set their done flag first, because the flag and
    // not the quit ends the wait; with no loop running this does nothing and the flag alone is
    // enough.
    void Wake() {
        if (m_pLoop)
            m_pLoop->quit();
    }

private:
    int m_nTimeoutMs;
    // The loop of the innermost wait, null when nobody waits. It points to a local of Wait, which
    // puts the former value back before returning.
    QEventLoop* m_pLoop = nullptr;
};

// Turns the clients' asynchronous calls into blocking ones: a local flag is set by the callback,
// which then calls Wake, while the method sits in Wait. Replies are loaded into the manager, and
// the commands print from the manager's state, not from the reply. Choose has to come first, since
// it supplies the client that main passes to most commands. The commands return the exit code of
// the process.
class Tool {
public:
    Tool(const Args& a, CJobManager& manager, CJobQueueChooser& chooser)
        : m_Args(a), m_Manager(manager), m_Chooser(chooser), m_Waiter(a.timeoutS) {}

    // The program each command reads from; null when none.
    IJobQueueClient* Choose() {
        // The callback writes to these locals by reference. context is declared after them and so
        // is destroyed before them.
        bool done = false;
        IJobQueueClient* chosen = nullptr;
        QObject context;
        m_Chooser.Choose(&context, [&](IJobQueueClient* client) {
            chosen = client;
            done = true;
            m_Waiter.Wake();
        });
        m_Waiter.Wait(done);
        // The manager has to know which kind of server it works with before a command loads lists
        // or plans steps. If the wait ran out, chosen is still null and main reports "none".
        if (chosen)
            m_Manager.m_bGlobalServer = chosen->IsGlobal();
        return chosen;
    }

    // Fetches one list, 1 for the history and 0 for the queue, and loads it into the manager,
    // stamped with the time of arrival. Run also calls this from inside a callback, which makes
    // its wait a nested one.
    ListOutcome ReadList(IJobQueueClient& client, bool history) {
        bool done = false;
        // Starts as Failed, so a wait that runs out counts the same as a failed load.
        ListOutcome outcome = ListOutcome::Failed;
        QObject context;
        client.GetJobQueueAsync(history ? 1 : 0, &context, [&](const JQReply& reply) {
            const QByteArray bytes = reply.Bytes();
            outcome = m_Manager.LoadServerList(history, reply.reached,
                                               std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                               std::time(nullptr));
            done = true;
            m_Waiter.Wake();
        });
        m_Waiter.Wait(done);
        if (outcome == ListOutcome::Failed)
            std::fprintf(stderr, "error\tthe %s could not be read\n",
                         history ? "history" : "queue");
        return outcome;
    }

    // Same pattern as ReadList for the material status; ok stays false when no answer comes in
    // time.
    bool ReadResins(IJobQueueClient& client) {
        bool done = false, ok = false;
        QObject context;
        client.GetResinsStatusAsync(&context, [&](const JQReply& reply) {
            const QByteArray bytes = reply.Bytes();
            ok = m_Manager.LoadResinsStatus(reply.reached,
                                            std::vector<uint8_t>(bytes.begin(), bytes.end()));
            done = true;
            m_Waiter.Wake();
        });
        m_Waiter.Wait(done);
        if (!ok)
            std::fprintf(stderr, "error\tthe material status could not be read\n");
        return ok;
    }

    int List(IJobQueueClient& client, bool history) {
        const JobStation& s = m_Manager.Station();
        // The station and column lines need no server data, so they are printed even when the list
        // then cannot be read.
        std::printf("machine %d materials %d modes %d\n", s.machineType, s.materials,
                    s.enabledModes);
        std::printf("columns %zu\n", m_Manager.Columns().size());
        if (ReadList(client, history) == ListOutcome::Failed)
            return 1;
        for (const JobRow& row : history ? m_Manager.HistoryRows() : m_Manager.QueueRows()) {
            std::string line;
            // The tab goes before each cell but the first, so the cells a, b, c become "a", tab,
            // "b", tab, "c" with none at the end.
            for (std::size_t i = 0; i < row.cells.size(); ++i)
                line += (i ? "\t" : "") + row.cells[i];
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }

    int Head(IJobQueueClient& client) {
        // Stops at the first failure: the queue is not asked for when the material status could
        // not be read.
        if (!ReadResins(client) || ReadList(client, false) == ListOutcome::Failed)
            return 1;
        // No head job after a good read is a valid answer, so it exits with 0.
        if (!m_Manager.Queue()) {
            std::printf("none\n");
            return 0;
        }
        const CHeadJobPanels& panels = m_Manager.HeadPanels();
        for (const auto& [id, text] : panels.Texts())
            std::printf("%d=%s\n", id, text.c_str());
        std::printf("progress=%d,%d,%d\n", panels.ProgressMin(), panels.ProgressMax(),
                    panels.ProgressPos());
        return 0;
    }

    int Resins(IJobQueueClient& client) {
        if (!ReadResins(client))
            return 1;
        // Models come first and waste last, in one list with no mark between them.
        for (const CResinStatusCtrl* ctrl : {&m_Manager.Pane().Models(), &m_Manager.Pane().Waste()})
            for (int i = 0; i < ctrl->Count(); ++i) {
                float capacity = 0, amount = 0;
                ctrl->GetLevel(i, capacity, amount);
                std::printf("%s\t%.0f\t%.0f\n", ctrl->GetName(i).c_str(), capacity, amount);
            }
        return 0;
    }

    // Loads both lists before selecting, whichever row was given, so that "can" and "run" judge a
    // complete manager state. Rows refer to the lists as just read, and without a row option no
    // selection is made here.
    bool Select(IJobQueueClient& client) {
        if (ReadList(client, false) == ListOutcome::Failed ||
            ReadList(client, true) == ListOutcome::Failed)
            return false;
        if (m_Args.row >= 0)
            m_Manager.SelectQueueRow(m_Args.row);
        if (m_Args.historyRow >= 0)
            m_Manager.SelectHistoryRow(m_Args.historyRow);
        return true;
    }

    int Can(IJobQueueClient& client) {
        if (!Select(client))
            return 1;
        // The answer is in the text only: "disabled" also exits with 0, and 1 means that a list
        // could not be read.
        std::printf("%s\n", IsCommandEnabled(m_Manager, m_Args.id) ? "enabled" : "disabled");
        return 0;
    }

    int Run(IJobQueueClient& client);
    int Submit(IJobQueueClient& client);
    int Watch();

private:
    const Args& m_Args;
    CJobManager& m_Manager;
    CJobQueueChooser& m_Chooser;
    Waiter m_Waiter;
};

// Questions printed and answered as the command line says.
class LinePrompt : public IJobPrompt {
public:
    explicit LinePrompt(const Args& a) : m_Args(a) {}
    // Without --yes the question is still printed and counts as refused, so a run shows what would
    // have been asked.
    bool Confirm(int stringId) override {
        std::printf("ask %d\n", stringId);
        return m_Args.yes;
    }
    // An empty result means the dialog was cancelled. --slice replaces the proposal, and either
    // value goes through the same range check.
    std::optional<int> AskSlice(int proposal, int maximum) override {
        std::printf("ask %d\n", jobcmd::kResumeDialog);
        if (!m_Args.yes)
            return std::nullopt;
        // With a maximum of 120, slice 121 is refused; with a maximum of 0 the upper limit is
        // 65535.
        const int slice = m_Args.slice.value_or(proposal);
        // The dialog refuses a slice beyond the job's last.
        if (slice < 0 || slice > (maximum > 0 ? maximum : 0xFFFF))
            return std::nullopt;
        return slice;
    }

private:
    const Args& m_Args;
};

// Planning and sending are separate: PlanCommand asks its questions through the prompt and returns
// the steps, then the runner carries them out and reports through the callbacks. These have to be
// set before runner.Run, and they refer to locals here, which the final wait keeps in place.
int Tool::Run(IJobQueueClient& client) {
    if (!Select(client))
        return 1;
    LinePrompt prompt(m_Args);
    const std::vector<JobStep> steps = PlanCommand(m_Manager, m_Args.id, prompt);
    CJobStepRunner runner(client, m_Chooser.Local());
    bool done = false, ok = true;
    // Prints one line per call, named after the server method with its numbers: command 3 for job
    // 7 at slice 0 gives "GetCommand 3 7 0". Both window kinds print alike, and kinds not listed
    // print nothing.
    runner.onCall = [](const JobStep& step) {
        using Kind = JobStep::Kind;
        switch (step.kind) {
        case Kind::Command:
            std::printf("GetCommand %d %d %d\n", step.command, step.job, step.slice);
            break;
        case Kind::Edit:
            std::printf("GetEditCommand %d\n", step.job);
            break;
        case Kind::Window:
        case Kind::LocalWindow:
            std::printf("ShowJQWindow %d %d\n", step.job, step.slice);
            break;
        case Kind::Refresh:
            std::printf("Refresh\n");
            break;
        case Kind::Show3d:
            std::printf("SetShow3dProgress %d\n", step.show3d ? 1 : 0);
            break;
        default:
            break;
        }
        std::fflush(stdout);
    };
    runner.onOpen = [](int job, const std::string& path) {
        std::printf("open %d %s\n", job, path.c_str());
    };
    // Runs while the wait below is active, so each ReadList opens an inner loop. A failed reload
    // prints its error but does not change the exit code.
    runner.onReload = [this, &client] {
        ReadList(client, false);
        ReadList(client, true);
    };
    runner.onDone = [&](bool all, const JQReply& failed) {
        ok = all;
        if (!all)
            std::fprintf(stderr, "error\tCan't connect to the job queue: %s\n",
                         failed.error.c_str());
        done = true;
        m_Waiter.Wake();
    };
    runner.Run(steps);
    m_Waiter.Wait(done);
    // ok starts as true, so done must be tested too, or a run that hit the time limit would exit
    // with 0.
    return done && ok ? 0 : 1;
}

// AddJob returns its reply directly, so no Waiter is involved. Only a client that is also an
// IJobServer can take a job.
int Tool::Submit(IJobQueueClient& client) {
    auto* server = dynamic_cast<IJobServer*>(&client);
    if (!server)
        return 1;
    const JobServerReply reply = server->AddJob(m_Args.file, m_Args.title, 1, JobFigures{});
    // A reached server answers with the new job's number, so 7 prints "job 7"; zero or less is a
    // refusal.
    if (reply.reached && reply.value > 0) {
        std::printf("job %d\n", reply.value);
        return 0;
    }
    if (reply.reached) {
        std::printf("refused\n");
        return 1;
    }
    // Not reached splits in two: -2 means the job may have been queued all the same and gets its
    // own exit code, so that a script does not blindly submit again. Other values are plain
    // errors.
    if (reply.value == -2) {
        // The job may be in the queue: the package stays where it is.
        std::printf("unknown\n");
        return 3;
    }
    std::fprintf(stderr, "error\t%s\n", reply.error.c_str());
    return 1;
}

// Takes no client, because the cycle works from the chooser.
int Tool::Watch() {
    CRefreshCycle cycle(m_Manager, m_Chooser);
    int seen = 0;
    bool done = false;
    cycle.onCycle = [&](const CycleReport& r) {
        std::printf("queue %s history %s resins %s\n", ListOutcomeName(r.queue),
                    ListOutcomeName(r.history), r.resins ? "ok" : "failed");
        std::fflush(stdout);
        // With --cycles 3 the third report stops the cycle and ends the wait. Reports with failed
        // reads count too.
        if (++seen >= m_Args.cycles) {
            cycle.Stop();
            done = true;
            m_Waiter.Wake();
        }
    };
    // An outage is only noted on stderr; the cycle goes on.
    cycle.onOutage = [] {
        std::fprintf(stderr, "notice\tCan't connect to the job queue\n");
        std::fflush(stderr);
    };
    cycle.Start(m_Args.periodMs);
    Waiter watch(m_Args.timeoutS + m_Args.cycles * m_Args.periodMs / 1000);
    // Replacing the waiter whole is possible because no wait is running, so no loop pointer is
    // lost. A report that came before this has set done, which Wait checks first.
    m_Waiter = watch;
    m_Waiter.Wait(done);
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    Args a;
    if (!Parse(argc, argv, a))
        return platform::cmdline::ShowUsage(kUsage);
    // The variables are set before ReadJobStation and ReadUseLocal are called further down.
    if (!a.data.empty())
        setenv("VARNO_DATA_DIR", a.data.c_str(), 1);
    if (!a.ini.empty())
        setenv("VARNO_INI_DIR", a.ini.c_str(), 1);
    QCoreApplication app(argc, argv);
    // Has to follow the QCoreApplication, which on Unix sets the locale from the environment;
    // numbers then keep a decimal point whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    CJobManager manager(ReadJobStation());
    CJobQueueChooser chooser(a.session, ReadUseLocal());
    // The cap is in milliseconds, so --timeout 10 gives 10000; 0 leaves the calls their own
    // time-outs. Both clients get it before Choose makes the first call.
    chooser.Global().SetCallTimeoutCap(a.timeoutS * 1000);
    chooser.Local().SetCallTimeoutCap(a.timeoutS * 1000);
    Tool tool(a, manager, chooser);
    IJobQueueClient* client = tool.Choose();
    std::printf("server %s\n", !client ? "none" : client->IsGlobal() ? "VarnoJQ" : "LocalJQ");
    // Flushed at once so that a reader on a pipe sees the server line before the command starts.
    std::fflush(stdout);
    if (!client)
        return 1;
    int code = 1;
    if (a.command == "queue" || a.command == "history")
        code = tool.List(*client, a.command == "history");
    else if (a.command == "head")
        code = tool.Head(*client);
    else if (a.command == "resins")
        code = tool.Resins(*client);
    else if (a.command == "can")
        code = tool.Can(*client);
    else if (a.command == "run")
        code = tool.Run(*client);
    else if (a.command == "submit")
        code = tool.Submit(*client);
    else if (a.command == "watch")
        code = tool.Watch();
    std::fflush(stdout);
    return code;
}
