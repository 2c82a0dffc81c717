// About while the job manager shows: the job queue server's own about
// window when the job manager reaches that server, the program's about box
// when it works through the station's client program and in the tray's
// category. The program VxStudio on a private session bus, driven through
// its automation object, beside the job queue server VarnoJQ.
#include "StationIni.h"
#include "StudioTestDriver.h"

#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace studio_job_about_test {

using namespace std::chrono_literals;
using namespace studio_test;

constexpr int kAbout = 57664;
constexpr short kTrayCategory = 1, kJobManagerCategory = 3;

// The server's requests to open one of its windows, as it signals them to
// its windows' programs: (job, window) each.
class ServerWindows : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<int, int>> asked;
public slots:
    void Asked(int job, int window) { asked.emplace_back(job, window); }
};

class Studio : public Program {
public:
    explicit Studio(const std::string& dir) : Program(dir, "jobabout") {
        WriteStation(Data(), StationIni());
        KeepServerAfterJobs(m_Dir);
    }
    bool Watch(ServerWindows& windows) {
        return m_Bus->connect("org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRosterServer",
                              "ShowDialog", &windows, SLOT(Asked(int, int)));
    }
};

// The about box the program shows: its window id once one is open.
int PendingWindow(Studio& studio) {
    const Answer pending = studio.Driver("PendingDialog");
    return pending.Value(3).toStringList().isEmpty() ? 0 : pending.Value(0).toInt();
}

TEST(StudioJobAboutTest, AboutIsTheServersOwnWhileTheJobManagerReachesIt) {
    struct Row {
        const char* how;
        short category;
        bool useLocal;     // the job manager goes through the client program
        bool serverWindow; // else the program's own about box
    } const rows[] = {
        {"job manager with the printer's server", kJobManagerCategory, false, true},
        {"job manager through the client program", kJobManagerCategory, true, false},
        {"tray category", kTrayCategory, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        Studio studio(TempDir("vxjobabout"));
        ASSERT_TRUE(studio.BusUp());
        if (row.useLocal)
            ASSERT_TRUE(platform::profile::WriteString(studio.Dir() + "/VxStudio.ini", "JobManager",
                                                       "UseLocal", "1"));
        ASSERT_TRUE(studio.StartServer());
        ServerWindows windows;
        ASSERT_TRUE(studio.Watch(windows));
        ASSERT_TRUE(studio.Start());
        ASSERT_TRUE(studio.Ribbon("SetActiveCategory", {QVariant::fromValue(row.category)})
                        .error.isEmpty());
        if (row.serverWindow) {
            // The job manager knows it reaches the server once its first
            // read is through: the waste then has the station's 9.5 kg the
            // server gives (2 kg until then).
            ASSERT_TRUE(WaitFor(
                [&] {
                    return studio.Ribbon("GetJobViewValue2", {QVariant::fromValue(short(102))})
                               .Value()
                               .toDouble() == 9500;
                },
                60s));
        }
        ASSERT_TRUE(studio.Ribbon("ExecuteCommand", {kAbout, 0}).error.isEmpty());
        if (row.serverWindow) {
            // The server's about window: window 0 of no job.
            ASSERT_TRUE(WaitFor([&] { return !windows.asked.empty(); }, 60s));
            EXPECT_EQ(windows.asked, (std::vector<std::pair<int, int>>{{0, 0}}));
            // The command is over once the server was asked: no box of the
            // program's own comes.
            EXPECT_EQ(studio.Driver("CommandState", {kAbout}).Value().toInt() & 1, 1);
            EXPECT_EQ(PendingWindow(studio), 0);
        } else {
            ASSERT_TRUE(WaitFor([&] { return PendingWindow(studio) == kAbout; }, 60s));
            studio.Driver("AnswerDialog", {studio.PendingButtons().front()});
            EXPECT_TRUE(WaitFor([&] { return PendingWindow(studio) == 0; }, 30s));
            EXPECT_TRUE(windows.asked.empty());
        }
    }
}

} // namespace studio_job_about_test

#include "StudioJobAboutTest.moc"
