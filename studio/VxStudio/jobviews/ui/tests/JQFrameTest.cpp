// The job manager's window offscreen against the job queue daemon, itself
// connected to the printer simulator, on a private session bus: the queue's
// rows, the containers from the server's status, a command that reaches the
// server, and the job-view answers.
#include "ChildProcess.h"
#include "SessionBus.h"
#include "StationIni.h"
#include "TrayFiles.h"

#include "VxJobViewsUi/JQFrame.h"

#include "VxJQClient/JobRosterClient.h"

#include "VarnoJQUi/BusQueueSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace jq_frame_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Waits for `done` while the test's events are handled (Qt's own wait).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, int(limit.count()));
}

// Answers every question yes and notes which were asked.
class YesPrompt : public IJobPrompt {
public:
    bool Confirm(int stringId) override {
        asked.push_back(stringId);
        return true;
    }
    std::optional<int> AskSlice(int proposal, int) override {
        asked.push_back(jobcmd::kResumeDialog);
        return proposal;
    }
    std::optional<std::string> AskSavePath(const std::string& defaultName) override {
        offered = defaultName;
        return savePath;
    }
    std::vector<int> asked;
    std::string offered;
    std::optional<std::string> savePath;
};

struct Record {
    uint32_t capacity, amount, third;
};

// A station whose printer is the simulator, its job queue server on a bus
// of the test program's own (the bus library keeps the first session
// address it reads, so the tests share one bus and one server).
class JQFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = "/tmp/jqframeXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        s_Dir = pattern;
        // Slow acknowledgements: a build lasts several refreshes.
        s_pPrinter = std::make_unique<ChildProcess>(
            std::vector<std::string>{PRINTER_SIM_PROGRAM, "--port", "0", "--out",
                                     s_Dir + "/printed", "--ack-delay-ms", "10"});
        std::string line;
        ASSERT_TRUE(s_pPrinter->ReadLine(line, 10s));
        ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
        fs::create_directories(s_Dir + "/data/Config");
        std::ofstream(s_Dir + "/data/Config/varno.ini")
            << "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" << line.substr(5)
            << "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine "
               "Type=12\r\n[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n";
        // The simulator's printer model: the server connects only to a
        // printer it has a configuration for.
        std::ofstream(s_Dir + "/data/Config/Varno VESK 415.default")
            << "[Machine Settings]\r\nMachine Type=12\r\n";
        KeepServerAfterJobs(s_Dir);
        setenv("VARNO_INI_DIR", s_Dir.c_str(), 1);
        setenv("VARNO_DATA_DIR", (s_Dir + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", s_Dir.c_str(), 1);
        s_pBus = std::make_unique<SessionBus>();
        ASSERT_TRUE(s_pBus->Up());
        s_pServer = std::make_unique<ChildProcess>(
            std::vector<std::string>{VARNOJQ_PROGRAM, "--foreground", "--data", s_Dir + "/data",
                                     "--ini", s_Dir, "--link-port", "0"});
        bool ready = false;
        while (!ready && s_pServer->ReadLine(line, 30s))
            ready = line == "ready";
        ASSERT_TRUE(ready);
    }
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus("jqframetest");
        s_pServer.reset();
        s_pBus.reset();
        s_pPrinter.reset();
        std::error_code ec;
        fs::remove_all(s_Dir, ec);
    }
    void SetUp() override {
        ASSERT_TRUE(s_pServer);
        m_Bus.emplace(QDBusConnection::connectToBus(QString::fromStdString(s_pBus->Address()),
                                                    "jqframetest"));
    }

    // A tray of one box `height` mm high handed to the server as the tray
    // application does; its id.
    int Submit(const std::string& title, float height = 40) {
        trayfiles::BoxStl(s_Dir + "/" + title + ".stl", 10, 8, height);
        const std::string package = s_Dir + "/" + title + ".vtf";
        trayfiles::TrayFile(package, title + ".stl");
        CJobRosterClient client(CJobRosterClient::Bus::Session);
        const JobServerReply reply = client.AddJob(package, title, 1, JobFigures{});
        EXPECT_TRUE(reply.reached) << reply.error;
        return reply.value;
    }

    // The server's material status read on the bus, record by record.
    std::vector<Record> Status() {
        QDBusMessage m = QDBusMessage::createMethodCall("org.varno.VarnoJQ", "/JobRoster",
                                                        "org.varno.IJobRoster", "GetResinsStatus");
        const QDBusMessage reply = m_Bus->call(m, QDBus::Block, 20000);
        std::vector<Record> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        QVariant v = reply.arguments().front();
        if (v.canConvert<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        const QByteArray bytes = v.toByteArray();
        auto word = [&](int at) {
            return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                   uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
        };
        for (int at = 0; at + 12 <= bytes.size(); at += 12)
            out.push_back({word(at), word(at + 4), word(at + 8)});
        return out;
    }

    std::unique_ptr<CJQFrame> Frame(JobStation station = ReadJobStation()) {
        auto frame = std::make_unique<CJQFrame>(std::move(station), true, false);
        frame->onCycle = [this](const CycleReport&) { ++m_nCycles; };
        frame->resize(1100, 760);
        frame->show();
        frame->StartRefresh(200);
        return frame;
    }
    // Waits for `done` checked after each refresh cycle.
    bool AfterCycles(const std::function<bool()>& done) {
        return WaitFor(
            [&] {
                if (m_nCycles == m_nSeen)
                    return false;
                m_nSeen = m_nCycles;
                return done();
            },
            60s);
    }

    static inline std::string s_Dir;
    static inline std::unique_ptr<ChildProcess> s_pPrinter;
    static inline std::unique_ptr<SessionBus> s_pBus;
    static inline std::unique_ptr<ChildProcess> s_pServer;
    std::optional<QDBusConnection> m_Bus;
    int m_nCycles = 0, m_nSeen = 0;
};

TEST_F(JQFrameTest, QueueRowsContainersAndADeleteThroughTheServer) {
    const int job = Submit("plates");
    auto frame = Frame();
    CJobRosterForm* queue = frame->QueueForm();
    ASSERT_TRUE(AfterCycles([&] { return queue->topLevelItemCount() == 1; })) << job;

    // The row: its title and owner in their columns, the job's id as data.
    const char* user = getpwuid(getuid())->pw_name;
    EXPECT_EQ(queue->topLevelItem(0)->text(0).toStdString(), "plates");
    EXPECT_EQ(queue->topLevelItem(0)->text(2).toStdString(), user);
    EXPECT_EQ(queue->JobIdAt(0), job);
    EXPECT_EQ(queue->columnCount(), int(frame->Manager().Columns().size()));
    EXPECT_EQ(frame->HistoryForm()->topLevelItemCount(), 0);
    for (CJobListView* list :
         {static_cast<CJobListView*>(queue), static_cast<CJobListView*>(frame->HistoryForm())}) {
        EXPECT_TRUE(list->alternatingRowColors());
        EXPECT_EQ(list->palette().color(QPalette::AlternateBase), QColor(243, 246, 253));
    }
    // The head job's time panel shows the texts its fill left.
    for (const auto& [id, want] : frame->Manager().HeadPanels().Texts())
        if (QLabel* label = frame->DataForm()->Text(id)) {
            EXPECT_EQ(label->text().toStdString(), want) << id;
        }
    // Both panes of the main area and the side pane share the frame.
    EXPECT_TRUE(queue->isVisible());
    EXPECT_TRUE(frame->DataForm()->isVisible());
    EXPECT_TRUE(frame->TaskPane()->isVisible());

    // The containers follow the server's status: the waste its last record,
    // the support (the model control's first) the record before it.
    std::vector<Record> records;
    QString text;
    double capacity = 1, amount = 0;
    ASSERT_TRUE(AfterCycles([&] {
        records = Status();
        if (records.size() < 2)
            return false;
        frame->GetViewValue(102, text, capacity, amount);
        return capacity == records.back().capacity && amount == records.back().amount;
    })) << records.size();
    EXPECT_EQ(text.toStdString(), "Waste");
    frame->GetViewValue(103, text, capacity, amount);
    EXPECT_EQ(text.toStdString(), "FullCure705");
    EXPECT_EQ(capacity, records[records.size() - 2].capacity);
    EXPECT_EQ(amount, records[records.size() - 2].amount);
    // The waste's tip: its grams used, as the server counts them.
    CResinStatusWnd* waste = frame->TaskPane()->Waste();
    const CellRect cell = frame->Manager().Pane().Waste().GetCellRect(0);
    const QPoint middle((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    QHelpEvent tip(QEvent::ToolTip, middle, waste->mapToGlobal(middle));
    QCoreApplication::sendEvent(waste, &tip);
    EXPECT_EQ(QToolTip::text().toStdString(),
              "Waste\n" + std::to_string(records.back().amount) + " gram used");
    // An item the side pane does not show leaves the figures, empties the text.
    capacity = 1, amount = 0;
    frame->GetViewValue(105, text, capacity, amount);
    if (frame->Manager().Pane().Models().Count() < 3) {
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(capacity, 1);
        EXPECT_EQ(amount, 0);
    }
    text = "kept";
    frame->GetViewValue(101, text, capacity, amount);
    EXPECT_EQ(text.toStdString(), "kept");

    // The side pane's groups fold.
    QToolButton* group = frame->TaskPane()->Group("Available Resources");
    ASSERT_NE(group, nullptr);
    group->click();
    EXPECT_FALSE(frame->TaskPane()->Models()->isVisible());
    group->click();
    EXPECT_TRUE(frame->TaskPane()->Models()->isVisible());

    // The side pane's command hides the shown pane and shows the hidden one
    // (closed by its own close box too), its check mark following; the
    // lists keep the frame.
    auto paneState = [&] {
        CQCmdUI state;
        state.id = jobcmd::kSidePane;
        EXPECT_TRUE(frame->OnUpdateCmdUI(state));
        EXPECT_TRUE(state.enabled);
        return state.checked;
    };
    struct PaneStep {
        const char* how;
        std::function<void()> act;
        bool shown;
    };
    const PaneStep paneSteps[] = {
        {"command on a shown pane", [&] { frame->OnCmdMsg(jobcmd::kSidePane); }, false},
        {"command on a hidden pane", [&] { frame->OnCmdMsg(jobcmd::kSidePane); }, true},
        {"close box", [&] { frame->TaskPane()->close(); }, false},
        {"command after the close box", [&] { frame->OnCmdMsg(jobcmd::kSidePane); }, true},
    };
    EXPECT_TRUE(paneState());
    for (const PaneStep& step : paneSteps) {
        step.act();
        EXPECT_TRUE(WaitFor([&] { return frame->TaskPane()->isVisible() == step.shown; }, 10s))
            << step.how;
        EXPECT_EQ(paneState(), step.shown) << step.how;
        EXPECT_TRUE(queue->isVisible()) << step.how;
    }

    // Delete of the selected row through the routing: the job queue's own
    // question, answered Yes, then the server empties its queue and the list
    // follows.
    queue->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(frame->Manager().QueueSelection(), 0);
    CQCmdUI ui;
    ui.id = jobcmd::kDelete;
    ASSERT_TRUE(frame->OnUpdateCmdUI(ui));
    EXPECT_TRUE(ui.enabled);
    bool done = false, ok = false;
    frame->onCommandDone = [&](int id, bool all) {
        done = id == jobcmd::kDelete;
        ok = all;
    };
    QString asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asked = dialog->windowTitle();
            dialog->accept();
        }
    });
    answer.start(20);
    ASSERT_TRUE(frame->OnCmdMsg(jobcmd::kDelete));
    ASSERT_TRUE(WaitFor([&] { return done; }, 60s));
    answer.stop();
    EXPECT_TRUE(ok);
    EXPECT_EQ(asked.toStdString(), "Delete Alert");
    EXPECT_TRUE(AfterCycles([&] { return queue->topLevelItemCount() == 0; }));
    // The empty queue hides the consumption values.
    EXPECT_FALSE(frame->TaskPane()->Consumption()->Text(280)->isVisible());
    // Nothing selected: nothing to delete.
    ui = {};
    ui.id = jobcmd::kDelete;
    ASSERT_TRUE(frame->OnUpdateCmdUI(ui));
    EXPECT_FALSE(ui.enabled);
}

// A drop of the 4-byte job id under the lists' format at the top of `list`;
// whether the list took it.
bool DropJob(CJobListView* list, int jobId) {
    QMimeData mime;
    const int32_t id = jobId;
    mime.setData(kJobInfoMime, QByteArray(reinterpret_cast<const char*>(&id), 4));
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    return drop.isAccepted();
}

TEST_F(JQFrameTest, AJobDroppedOnTheHistoryIsDeleted) {
    const int job = Submit("aligners");
    auto frame = Frame();
    CJobRosterForm* queue = frame->QueueForm();
    ASSERT_TRUE(AfterCycles([&] { return queue->topLevelItemCount() >= 1; })) << job;
    YesPrompt prompt;
    frame->SetPrompt(&prompt);
    int commands = 0;
    frame->onCommandDone = [&](int id, bool ok) {
        EXPECT_EQ(id, 0);
        EXPECT_TRUE(ok);
        ++commands;
    };
    // The list that shows the job refuses it, as does any list a job that
    // is not there.
    EXPECT_FALSE(DropJob(queue, job));
    EXPECT_FALSE(DropJob(frame->HistoryForm(), job + 1000));
    EXPECT_EQ(commands, 0);
    EXPECT_TRUE(prompt.asked.empty());
    // On the history: the delete's question, then the server's queue empties.
    EXPECT_TRUE(DropJob(frame->HistoryForm(), job));
    ASSERT_TRUE(WaitFor([&] { return commands == 1; }, 60s));
    EXPECT_EQ(prompt.asked, std::vector<int>{jobcmd::kDeleteDialog});
    EXPECT_TRUE(AfterCycles([&] {
        for (int row = 0; row < queue->topLevelItemCount(); ++row)
            if (queue->JobIdAt(row) == job)
                return false;
        return true;
    }));
}

// A 24-bit bitmap of `width` x `height`: the left half red, the right half
// blue (rows bottom up, as the format keeps them).
void HalvesBmp(const std::string& path, int width, int height) {
    const int stride = (width * 3 + 3) / 4 * 4;
    std::string bmp(std::size_t(54 + stride * height), '\0');
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[std::size_t(at + i)] = char(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, uint32_t(bmp.size()));
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(width));
    put(22, uint32_t(height));
    put(26, 1 | 24 << 16);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            char* p = &bmp[std::size_t(54 + row * stride + x * 3)]; // blue, green, red
            p[x < width / 2 ? 2 : 0] = char(230);
        }
    std::ofstream(path, std::ios::binary) << bmp;
}

// The side pane's picture of the head job, as the server made it of the
// tray's picture; a click on it asks the server to show the job large (its
// window program gets the job's tray); with the 3D progress on, the picture
// follows the build, renewed every 50 slices, and the progress ends with the
// build.
TEST_F(JQFrameTest, ThePreviewShowsTheHeadJobAndFollowsItsBuildIn3d) {
    // The tray's picture beside it, where the server looks for one.
    HalvesBmp(s_Dir + "/tower.bmp", 64, 40);
    const int mine = Submit("tower", 3.5f);
    // The server's window program, as it waits for the jobs to show large.
    CBusQueueSource window(s_pBus->Address());
    std::vector<std::pair<int, std::string>> reviews;
    window.WatchReview(
        [&](int job, const std::string& tray, double) { reviews.emplace_back(job, tray); });

    auto frame = Frame();
    CJobManager& manager = frame->Manager();
    CPreviewWnd* preview = frame->TaskPane()->Preview();
    struct Shown {
        int job, slice;
        QString path;
        QImage picture;
    };
    std::vector<Shown> shown;
    frame->onPreview = [&](int job, bool ok) {
        if (ok)
            shown.push_back(
                {job, manager.m_nPreviewSlice, preview->PicturePath(), preview->Picture()});
    };
    int windowAnswers = 0;
    frame->onTrayWindow = [&](int job, const JQReply& reply) {
        EXPECT_EQ(job, mine);
        EXPECT_TRUE(reply.reached) << reply.error;
        EXPECT_EQ(reply.Int(), 0); // no window crosses programs
        ++windowAnswers;
    };
    // No picture yet: a click asks for nothing.
    ASSERT_FALSE(preview->HasPicture());
    QTest::mouseClick(preview, Qt::LeftButton);
    auto head = [&] { return manager.FindJob(0, false, true); };
    ASSERT_TRUE(AfterCycles([&] {
        return head() && head()->iJobNumber == mine && !shown.empty() && shown.back().job == mine;
    })) << mine;
    // The head job's picture: the tray's, as the server keeps it (a JPEG
    // beside the tray), the red half left, the blue right.
    EXPECT_EQ(shown.back().path.toStdString(), s_Dir + "/tower.jpg");
    const QImage first = shown.back().picture;
    ASSERT_EQ(first.size(), QSize(64, 40));
    for (const auto& [x, red] : {std::pair{8, true}, {24, true}, {40, false}, {56, false}}) {
        const QColor c = first.pixelColor(x, 20);
        EXPECT_NEAR(c.red(), red ? 230 : 0, 24) << x;
        EXPECT_NEAR(c.blue(), red ? 0 : 230, 24) << x;
        EXPECT_NEAR(c.green(), 0, 24) << x;
    }
    EXPECT_TRUE(preview->IsGlobal());
    EXPECT_EQ(preview->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(preview->toolTip().contains("Tray Preview"));

    // A click: the server's window program is asked to show the job's tray,
    // once.
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return windowAnswers == 1 && !reviews.empty(); }, 30s));
    EXPECT_EQ(reviews.front(), std::make_pair(mine, s_Dir + "/tower.vtf"));

    // The 3D progress once the build runs.
    ASSERT_TRUE(AfterCycles([&] {
        const myel* h = head();
        return h && h->iJobNumber == mine && h->iState == 0 && h->iCurSlice > h->iContSlice;
    }));
    CQCmdUI ui;
    ui.id = jobcmd::kShow3d;
    frame->UpdateCommand(ui);
    EXPECT_TRUE(ui.enabled);
    EXPECT_FALSE(ui.checked);
    const std::size_t before = shown.size();
    frame->RunCommand(jobcmd::kShow3d);
    // The check mark follows the server's flag, read on each update.
    auto mark = [&] {
        CQCmdUI u;
        u.id = jobcmd::kShow3d;
        frame->UpdateCommand(u);
        return u.checked;
    };
    bool checked = false, saved = false;
    const std::string shot = std::string(VARNO_SOURCE_DIR) +
                             "/out/screenshots/VxJobViews-3dprogress" +
                             (qgetenv("QT_QPA_PLATFORM") == "xcb" ? "" : "-offscreen") + ".png";
    ASSERT_TRUE(AfterCycles([&] {
        checked = mark() || checked;
        if (!saved && shown.size() > before + 1) {
            fs::create_directories(fs::path(shot).parent_path());
            saved = frame->grab().save(QString::fromStdString(shot));
        }
        const myel* h = head();
        return !h || h->iJobNumber != mine || h->iState != 0;
    }));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(saved);
    EXPECT_EQ(windowAnswers, 1);
    EXPECT_EQ(reviews.size(), 1u);
    // Each picture of the build was asked for once the build moved more than
    // 50 slices on, and is the server's progress picture (the first may
    // still be the tray's own, before the server drew any progress, and so
    // may the last, once the server ended the build): the tray drawn cut at
    // the printed height, so the model's top edge rises from one to the next.
    auto topRow = [](const QImage& picture) {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (std::min({c.red(), c.green(), c.blue()}) < 200)
                    return y;
            }
        return picture.height();
    };
    std::vector<const Shown*> progress;
    for (std::size_t i = before; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].job, mine);
        if (i > before)
            EXPECT_GT(shown[i].slice, shown[i - 1].slice + 50) << i;
        if (shown[i].path.toStdString() == s_Dir + "/tower_progress.jpg")
            progress.push_back(&shown[i]);
        else
            EXPECT_TRUE((i == before || i + 1 == shown.size()) &&
                        shown[i].path == shown[before - 1].path)
                << i << " slice " << shown[i].slice << " " << shown[i].path.toStdString();
    }
    ASSERT_GE(progress.size(), 2u) << "progress pictures of the build";
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i]->picture.size(), QSize(640, 400)) << i;
        if (i > 0)
            EXPECT_LT(topRow(progress[i]->picture), topRow(progress[i - 1]->picture))
                << "slices " << progress[i - 1]->slice << ", " << progress[i]->slice;
    }
    // The build is over: so is the server's 3D progress, and the mark goes.
    EXPECT_TRUE(AfterCycles([&] { return !mark() && !manager.m_bShow3dProgress; }));
}

// The ids of a job toolbar's buttons, in order.
std::vector<int> ToolbarIds(const CMyMFCRibbonMiniToolBar* toolbar) {
    std::vector<int> ids;
    for (const QToolButton* b : toolbar->findChildren<QToolButton*>())
        ids.push_back(b->objectName().toInt());
    return ids;
}

// Clicks row `row` of `list` as the user does, on the right or the left.
void ClickRow(CJobListView* list, int row, Qt::MouseButton button) {
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), button, Qt::NoModifier, rect.center());
}

TEST_F(JQFrameTest, ReportLogFilesWritesTheServersArchive) {
    auto frame = Frame();
    ASSERT_TRUE(AfterCycles([&] { return frame->Manager().m_bGlobalServer; }));
    YesPrompt prompt;
    frame->SetPrompt(&prompt);
    std::vector<std::string> shown;
    frame->onShowFolder = [&](const std::string& folder) { shown.push_back(folder); };
    const std::string folder = s_Dir + "/reports";
    fs::create_directories(folder);
    // A chosen file in a folder that exists gets the whole archive; one in
    // a folder that does not exist gets nothing, and nothing is left.
    const struct {
        const char* name;
        std::string path;
        bool made;
    } rows[] = {
        {"chosen file", folder + "/Report_logfile.zip", true},
        {"no such folder", s_Dir + "/missing/Report_logfile.zip", false},
    };
    for (const auto& r : rows) {
        prompt.savePath = r.path;
        shown.clear();
        bool done = false, ok = false;
        frame->onCommandDone = [&](int id, bool all) {
            done = id == jobcmd::kReportLogs;
            ok = all;
        };
        frame->RunCommand(jobcmd::kReportLogs);
        ASSERT_TRUE(WaitFor([&] { return done; }, 60s)) << r.name;
        EXPECT_EQ(prompt.offered, "Report_logfile.zip") << r.name;
        EXPECT_EQ(ok, r.made) << r.name;
        EXPECT_EQ(fs::exists(r.path), r.made) << r.name;
        if (r.made) {
            // A zip archive (its local header), the folder shown.
            std::ifstream in(r.path, std::ios::binary);
            char magic[4] = {};
            in.read(magic, 4);
            EXPECT_EQ(std::string(magic, 4), std::string("PK\x03\x04", 4)) << r.name;
            EXPECT_EQ(shown, std::vector<std::string>{folder}) << r.name;
        } else
            EXPECT_TRUE(shown.empty()) << r.name;
    }
    // Only the archive is in its folder: the file it was written to first
    // was renamed onto it.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Report_logfile.zip"});
}

TEST_F(JQFrameTest, AnotherNumberOfContainersAppliesTheMaterialAgain) {
    // The station names a second model material: three containers, while
    // the printer reports two and the waste.
    JobStation station = ReadJobStation();
    station.secondResin = "VeroClear";
    ASSERT_NE(station.currentResin, station.secondResin);
    auto frame = Frame(station);
    EXPECT_EQ(frame->Manager().Pane().Models().Count(), 3);
    std::vector<int> modes;
    frame->Manager().onReapplyResin = [&](int jobMode, JobStation& now) {
        modes.push_back(jobMode);
        // The application's material applied again: one model material.
        now.secondResin.clear();
    };
    ASSERT_TRUE(AfterCycles([&] { return frame->Manager().ResinRecords().size() == 3; }));
    EXPECT_EQ(modes, std::vector<int>{3});
    EXPECT_EQ(frame->Manager().Pane().Models().Count(), 2);
    // The containers keep their count while the status matches them.
    const int cycles = m_nCycles;
    ASSERT_TRUE(AfterCycles([&] { return m_nCycles > cycles + 1; }));
    EXPECT_EQ(modes, std::vector<int>{3});

    // The printer's materials changed: the containers follow the station at
    // once, and the next status that does not match them applies the
    // material again.
    frame->UpdateResinControls(station);
    EXPECT_EQ(frame->Manager().Pane().Models().Count(), 3);
    EXPECT_EQ(frame->Manager().Pane().Models().GetName(1), "VeroClear");
    ASSERT_TRUE(AfterCycles([&] { return modes.size() == 2; }));
    EXPECT_EQ(modes, (std::vector<int>{3, 3}));
    EXPECT_EQ(frame->Manager().Pane().Models().Count(), 2);

    // While the application restarts for another printer no cycle starts;
    // once it is no longer restarting, the next one does.
    frame->SetRestarting(true);
    ASSERT_TRUE(WaitFor([&] { return !frame->IsRefreshing(); }, 30s));
    const int stoppedAt = m_nCycles;
    EXPECT_FALSE(frame->RefreshAll());
    EXPECT_FALSE(frame->IsRefreshing());
    EXPECT_EQ(m_nCycles, stoppedAt);
    frame->SetRestarting(false);
    EXPECT_TRUE(WaitFor([&] { return frame->RefreshAll(); }, 30s));
}

TEST(BottomPanelTest, SharesTheWidthInWholePercents) {
    // The waste and the preview of the side pane's strip: 34 and 66 per
    // cent of the width, each rounded down, the rest empty; a window of the
    // second layer starts again at the left, over the first.
    const struct {
        int width;
        int first, second; // widths of the two windows
    } rows[] = {{400, 136, 264}, {301, 102, 198}, {99, 33, 65}, {1, 0, 0}};
    for (const auto& r : rows) {
        CBottomPanel strip;
        auto* waste = new QWidget;
        auto* preview = new QWidget;
        auto* over = new QWidget;
        strip.AddWindow(waste, 34);
        strip.AddWindow(preview, 66);
        strip.AddWindow(over, 50, true);
        strip.resize(r.width, 150);
        strip.show();
        EXPECT_EQ(waste->geometry(), QRect(0, 0, r.first, 150)) << r.width;
        EXPECT_EQ(preview->geometry(), QRect(r.first, 0, r.second, 150)) << r.width;
        EXPECT_EQ(over->geometry(), QRect(0, 0, r.width * 50 / 100, 150)) << r.width;
        // The second layer is above the first.
        const QObjectList& stack = strip.children();
        EXPECT_GT(stack.indexOf(over), stack.indexOf(preview)) << r.width;
    }
}

TEST_F(JQFrameTest, ScreenshotOfTheJobManager) {
    // The tray's picture, for the side pane's preview of the head job.
    HalvesBmp(s_Dir + "/brackets.bmp", 160, 100);
    ASSERT_GT(Submit("brackets"), 0);
    ASSERT_GT(Submit("crowns"), 0);
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(1200, 800);
    auto frame = std::make_unique<CJQFrame>(ReadJobStation(), true, false);
    frame->onCycle = [this](const CycleReport&) { ++m_nCycles; };
    area->addSubWindow(frame.get());
    frame->showMaximized();
    main.show();
    frame->StartRefresh(200);
    ASSERT_TRUE(AfterCycles([&] {
        return frame->QueueForm()->topLevelItemCount() >= 2 && Status().size() >= 2 &&
               frame->TaskPane()->Preview()->HasPicture();
    })) << m_nCycles
        << " cycles, rows " << frame->QueueForm()->topLevelItemCount();
    EXPECT_TRUE(frame->isMaximized());
    // Every name and figure of the consumption table is whole: none is
    // narrower than its text, the pane widened for them.
    CDataPanel2* consumption = frame->TaskPane()->Consumption();
    for (int id :
         {40002, 278, 279, 500, 280, 281, 282, 283, 284, 285, 286, 287, 288, 501, 502, 503}) {
        QLabel* label = consumption->Text(id);
        ASSERT_NE(label, nullptr) << id;
        if (label->isVisible()) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << id << " " << label->text().toStdString();
        }
    }
    EXPECT_GE(frame->TaskPane()->width(), consumption->minimumSizeHint().width());
    const std::string shot = std::string(VARNO_SOURCE_DIR) +
                             "/out/screenshots/VxJobViews-jobmanager" +
                             (qgetenv("QT_QPA_PLATFORM") == "xcb" ? "" : "-offscreen") + ".png";
    fs::create_directories(fs::path(shot).parent_path());
    const QImage image = main.grab().toImage();
    ASSERT_TRUE(image.save(QString::fromStdString(shot)));
    // The odd row is drawn in its colour somewhere in the queue list.
    const QImage list = frame->QueueForm()->viewport()->grab().toImage();
    bool odd = false;
    for (int y = 0; y < list.height() && !odd; ++y)
        odd = list.pixelColor(list.width() / 2, y) == QColor(243, 246, 253);
    EXPECT_TRUE(odd);
    area->removeSubWindow(frame.get());
}

TEST_F(JQFrameTest, AClickOnARowBringsItsJobToolbar) {
    // The screenshot's jobs stand above: the first of them heads the queue.
    const int first = Submit("splints");
    const int second = Submit("guards");
    auto frame = Frame();
    CJobRosterForm* queue = frame->QueueForm();
    int firstRow = -1, secondRow = -1;
    ASSERT_TRUE(AfterCycles([&] {
        firstRow = secondRow = -1;
        for (int row = 0; row < queue->topLevelItemCount(); ++row) {
            if (queue->JobIdAt(row) == first)
                firstRow = row;
            if (queue->JobIdAt(row) == second)
                secondRow = row;
        }
        return firstRow > 0 && secondRow > firstRow && frame->Manager().m_bGlobalServer;
    })) << queue->topLevelItemCount();
    YesPrompt prompt;
    frame->SetPrompt(&prompt);

    // The printer's own server: the head row offers stopping and restarting,
    // a row under a job still to print does not; no path names a dental
    // case, so each may be exported.
    const struct {
        const char* name;
        int row;
        std::vector<int> ids;
    } rows[] = {
        {"head", 0, {40416, 40415, 40414, 40417, 40419, 30045, 40455}},
        {"under the head", firstRow, {40416, 40417, 40419, 30045, 40455}},
    };
    for (const auto& r : rows) {
        ClickRow(queue, r.row, Qt::LeftButton);
        CMyMFCRibbonMiniToolBar* toolbar = frame->JobToolbar();
        ASSERT_NE(toolbar, nullptr) << r.name;
        EXPECT_TRUE(toolbar->isVisible()) << r.name;
        EXPECT_EQ(QApplication::activePopupWidget(), toolbar) << r.name;
        EXPECT_EQ(ToolbarIds(toolbar), r.ids) << r.name;
        EXPECT_EQ(frame->Manager().QueueSelection(), r.row) << r.name;
        // Without the ribbon the buttons carry the commands' names.
        EXPECT_EQ(toolbar->Button(40417)->text().toStdString(), "Delete Job") << r.name;
        toolbar->close();
    }

    // A right click: the toolbar heads the list's context menu.
    ClickRow(queue, 0, Qt::RightButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName().toStdString(), "JobContextMenu");
    ASSERT_NE(frame->JobToolbar(), nullptr);
    EXPECT_EQ(frame->JobToolbar()->parentWidget(), menu);
    EXPECT_EQ(ToolbarIds(frame->JobToolbar()), rows[0].ids);
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->text().isEmpty())
            items << a->text();
    EXPECT_EQ(items.join('|').toStdString(),
              "Res&tart Job|&Stop...|R&esume|&Delete Job...|Edit Job...|&Scheduler|"
              "Show 3dProgress|&Export ...|&Report Log Files...|Machine Status");
    menu->close();

    // The toolbar's Delete on the last row: the job queue's question, then
    // the server drops the job.
    bool done = false;
    frame->onCommandDone = [&](int id, bool ok) {
        EXPECT_EQ(id, jobcmd::kDelete);
        EXPECT_TRUE(ok);
        done = true;
    };
    ClickRow(queue, secondRow, Qt::LeftButton);
    ASSERT_NE(frame->JobToolbar(), nullptr);
    frame->JobToolbar()->Button(jobcmd::kDelete)->click();
    ASSERT_TRUE(WaitFor([&] { return done; }, 60s));
    EXPECT_EQ(prompt.asked, std::vector<int>{jobcmd::kDeleteDialog});
    EXPECT_TRUE(WaitFor([&] { return frame->JobToolbar() == nullptr; }, 5s));
    EXPECT_TRUE(AfterCycles([&] {
        for (int row = 0; row < queue->topLevelItemCount(); ++row)
            if (queue->JobIdAt(row) == second)
                return false;
        return queue->JobIdAt(firstRow) == first;
    }));
}

} // namespace jq_frame_test
