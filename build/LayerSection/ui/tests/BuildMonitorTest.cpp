#include "FakeMonitorEngine.h"
#include "LayerSectionUi/LayerBitmapFile.h"
#include "LayerSectionUi/MonitorTexts.h"
#include "LayerSectionUi/PrevProp.h"
#include "LayerSectionUi/PrevView.h"
#include "LayerSectionUi/ProgresBar.h"
#include "LayerSectionUi/TestFrame.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace build_monitor_test {

using platform::events::Event;

namespace {

TEST(MonitorTextsTest, EstimatePanesRoundToWholeGramsNeverZero) {
    struct Row {
        MonitorEstimate e;
        const char* model;
        const char* support;
        const char* time;
    } rows[] = {
        {{400, 0, 300, 18420},
         "Model Consumption: 1 g",
         "Support Consumption: 1 g",
         "Building Time (HH:MM): 05:07"},
        {{1500, 2499, 10000, 59},
         "Models Consumption: 2, 2 g",
         "Support Consumption: 10 g",
         "Building Time (HH:MM): 00:00"},
        {{123456, 400, 0, 360000},
         "Model Consumption: 123 g",
         "Support Consumption: 1 g",
         "Building Time (HH:MM): 100:00"},
    };
    for (const Row& r : rows) {
        const EstimatePanes p = EstimatePaneTexts(r.e);
        EXPECT_EQ(p.model, r.model);
        EXPECT_EQ(p.support, r.support);
        EXPECT_EQ(p.time, r.time);
    }
}

TEST(MonitorTextsTest, TitlesStepsAndPointer) {
    EXPECT_EQ(MonitorTitle(true, false, "a.vtf"), "Preview Slices -a.vtf");
    EXPECT_EQ(MonitorTitle(false, false, "a.vtf"), "Outgoing Slices - a.vtf");
    EXPECT_EQ(MonitorTitle(false, true, "a.vtf"), "Assembly Map");
    EXPECT_EQ(SectionRefreshStep(0.016), 31);
    EXPECT_EQ(SectionRefreshStep(0.03), 16);
    EXPECT_EQ(SectionRefreshStep(0), 0);
    EXPECT_EQ(PointerCoordinate(100, 50, 263, 600), 65);
    EXPECT_EQ(PointerCoordinate(10, 0, 10, 0), 0);
}

class BuildMonitorTest : public ::testing::Test {
protected:
    FakeMonitorEngine engine;
};

TEST_F(BuildMonitorTest, StatusFromAnotherThreadMovesTheSlicesAndDrawsTheLayer) {
    CTestFrame frame(&engine);
    frame.show();
    const platform::events::Target target = frame.Target();
    std::thread worker([target] { target.Post(Event{kMonitorStatus, 1, 12, "Slice 12 sent"}); });
    worker.join();
    EXPECT_EQ(frame.PumpEvents(), 1u);
    EXPECT_EQ(frame.StatusText(), "Slice 12 sent");
    EXPECT_EQ(frame.PaneText(0), "Slice 12 sent");
    EXPECT_EQ(frame.Bar()->NumOfSlices(), 100);
    EXPECT_EQ(frame.Bar()->SliderPosition(), 12);
    EXPECT_EQ(frame.Bar()->HeightEdit()->text(), "0.39");
    EXPECT_EQ(frame.LastShownSlice(), 12);
    EXPECT_EQ(engine.playedFlags, 1);
    // The layer in the planes' colours, on black.
    const QImage& shown = frame.View()->Picture();
    ASSERT_FALSE(shown.isNull());
    const double zoom = std::max(1.0, frame.View()->GetFitZoom());
    auto at = [&](int layerX) { return QColor(shown.pixel(int(layerX / zoom), 0)); };
    EXPECT_EQ(at(2), QColor(0, 0, 255));
    EXPECT_EQ(at(10), QColor(135, 73, 24));
    EXPECT_EQ(at(18), QColor(249, 199, 135));
    EXPECT_EQ(QColor(shown.pixel(shown.width() - 1, shown.height() - 1)), QColor(Qt::black));
}

// The station's way of drawing decides the colours of the slice: through the
// layer plotter a job of one material is yellow and the extra materials show
// (the grid in its material's colour when the station asks for it); drawn
// plainly only the first three planes show, the first material blue.
TEST_F(BuildMonitorTest, SliceColoursFollowTheStationsWayOfDrawing) {
    const QColor blue(0, 0, 255), yellow(255, 255, 0), grid(135, 73, 24), green(0, 255, 0),
        red(255, 0, 0), black(Qt::black);
    struct Row {
        bool useControl;
        int extra;
        bool gridByMaterial;
        int gridMaterial;
        QColor first, gridColor, second, third;
    } rows[] = {
        {true, 0, false, 0, yellow, grid, black, black},
        {false, 0, false, 0, blue, grid, black, black},
        {true, 2, false, 4, blue, grid, green, red},
        {true, 2, true, 4, blue, green, green, red},
        {true, 1, true, 5, blue, red, green, black},
        {true, 2, true, 1, blue, blue, green, red},
        {false, 2, true, 4, blue, grid, black, black},
    };
    for (const Row& r : rows) {
        FakeMonitorEngine e;
        e.planes.resize(std::size_t(3 + r.extra), std::vector<uint8_t>(8 * 8, 0));
        // Row 0: pixels 24-31 the second material, 32-39 the third.
        if (r.extra >= 1)
            e.planes[3][3] = 0xFF;
        if (r.extra >= 2)
            e.planes[4][4] = 0xFF;
        e.useControl = r.useControl;
        e.gridByMaterial = r.gridByMaterial;
        e.gridMaterial = r.gridMaterial;
        CTestFrame frame(&e);
        frame.show();
        frame.Target().Post(Event{kMonitorStatus, 1, 2, "Slice 2"});
        frame.PumpEvents();
        const QImage& shown = frame.View()->Picture();
        ASSERT_FALSE(shown.isNull());
        const double zoom = std::max(1.0, frame.View()->GetFitZoom());
        auto at = [&](int layerX) { return QColor(shown.pixel(int(layerX / zoom), 0)); };
        const std::string row = std::to_string(r.useControl) + " " + std::to_string(r.extra) + " " +
                                std::to_string(r.gridByMaterial) + " " +
                                std::to_string(r.gridMaterial);
        EXPECT_EQ(at(2), r.first) << row;
        EXPECT_EQ(at(10), r.gridColor) << row;
        EXPECT_EQ(at(18), QColor(249, 199, 135)) << row;
        EXPECT_EQ(at(26), r.second) << row;
        EXPECT_EQ(at(34), r.third) << row;
        // The legend names the planes drawn, in their colours.
        const QListWidget* legend = frame.Bar()->Legend();
        ASSERT_EQ(legend->count(), r.useControl ? 3 + r.extra : 3) << row;
        auto swatch = [&](int i) {
            return QColor(legend->item(i)->icon().pixmap(12, 12).toImage().pixel(6, 6));
        };
        EXPECT_EQ(swatch(0), r.first) << row;
        EXPECT_EQ(swatch(1), r.gridColor) << row;
        if (legend->count() > 3) {
            EXPECT_EQ(swatch(3), r.second) << row;
        }
    }
}

TEST_F(BuildMonitorTest, StatusWithoutTextChangesNeitherTextNorSlice) {
    CTestFrame frame(&engine);
    frame.HandleEvent(Event{kMonitorStatus, 1, 5, "first"});
    frame.HandleEvent(Event{kMonitorStatus, 0, 9, ""});
    EXPECT_EQ(frame.StatusText(), "first");
    EXPECT_EQ(frame.Bar()->SliderPosition(), 5);
    EXPECT_EQ(frame.LastShownSlice(), 5);
    // The engine hears of the slice shown, not of a report without text.
    EXPECT_EQ(engine.shown, std::vector<int>{5});
    // While the monitor closes, reports are ignored.
    engine.closing = true;
    frame.HandleEvent(Event{kMonitorStatus, 1, 7, "late"});
    EXPECT_EQ(frame.StatusText(), "first");
}

TEST_F(BuildMonitorTest, SectionIsRefreshedEveryStepOfStatusReports) {
    CTestFrame frame(&engine);
    frame.SetLayerThickness(0.016);
    int refreshes = 0;
    frame.onShowSection = [&refreshes] { ++refreshes; };
    for (int i = 0; i < 63; ++i)
        frame.HandleEvent(Event{kMonitorStatus, 0, 1, ""});
    // Reports 1, 32 and 63.
    EXPECT_EQ(refreshes, 3);
    // Without the engine following the section, nothing is refreshed.
    engine.followSection = false;
    for (int i = 0; i < 40; ++i)
        frame.HandleEvent(Event{kMonitorStatus, 0, 1, ""});
    EXPECT_EQ(refreshes, 3);
}

TEST_F(BuildMonitorTest, TheSlicePreviewShowsAndHidesTheMonitor) {
    CTestFrame frame(&engine);
    frame.SetLayerThickness(0.016);
    int refreshes = 0;
    frame.onShowSection = [&refreshes] { ++refreshes; };
    for (int i = 0; i < 5; ++i)
        frame.HandleEvent(Event{kMonitorStatus, 0, 1, ""});
    EXPECT_EQ(frame.RefreshCount(), 5);
    // Turned on with the section following: shown, the count starts again,
    // and the preview's text and slice arrive.
    frame.Target().Post(Event{kMonitorShowPreview, 1, 1, {}});
    frame.Target().Post(Event{kMonitorSetPreview, 1, 12, "400 x 300 - Slice 12 Height 0.36"});
    frame.PumpEvents();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.RefreshCount(), 0);
    EXPECT_EQ(frame.PaneText(0), "400 x 300 - Slice 12 Height 0.36");
    EXPECT_EQ(frame.Bar()->SliderPosition(), 12);
    frame.HandleEvent(Event{kMonitorStatus, 0, 1, ""});
    EXPECT_EQ(refreshes, 2); // the first report after the new count refreshes
    // Turned off: hidden, the count kept.
    frame.HandleEvent(Event{kMonitorShowPreview, 0, 0, {}});
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frame.RefreshCount(), 1);
}

TEST_F(BuildMonitorTest, AnExcludedModelIsHiddenInTheJobPreview) {
    CTestFrame frame(&engine);
    frame.HandleEvent(Event{kMonitorHideNode, 0, 0, "node-7"}); // no job preview: nothing
    std::vector<std::string> hidden;
    frame.onHideNode = [&hidden](const std::string& id) { hidden.push_back(id); };
    frame.Target().Post(Event{kMonitorHideNode, 0, 0, "node-7"});
    frame.PumpEvents();
    frame.HandleEvent(Event{kMonitorHideNode, 0, 0, ""});
    EXPECT_EQ(hidden, std::vector<std::string>{"node-7"});
}

TEST_F(BuildMonitorTest, EstimatePanesFollowTheEngine) {
    CTestFrame frame(&engine);
    engine.estimate = {400, 0, 2600, 18420};
    frame.HandleEvent(Event{kMonitorEstimate, 0, 0, ""});
    EXPECT_EQ(frame.PaneText(3), "Model Consumption: 1 g");
    EXPECT_EQ(frame.PaneText(4), "Support Consumption: 3 g");
    EXPECT_EQ(frame.PaneText(5), "Building Time (HH:MM): 05:07");
}

TEST_F(BuildMonitorTest, JobControlsAndPauseEventCallTheEngine) {
    CTestFrame frame(&engine);
    frame.show();
    QTest::mouseClick(frame.StopButton(), Qt::LeftButton);
    QTest::mouseClick(frame.PauseButton(), Qt::LeftButton);
    QTest::mouseClick(frame.ContinueButton(), Qt::LeftButton);
    frame.Target().Post(Event{kMonitorPause, 0, 0, ""});
    frame.PumpEvents();
    frame.HandleEvent(Event{kMonitorModelsExcluded, 2, 0, ""});
    EXPECT_EQ(engine.stops, 1);
    EXPECT_EQ(engine.pauses, 2);
    EXPECT_EQ(engine.continues, 1);
    EXPECT_EQ(engine.excluded, 2);
}

TEST_F(BuildMonitorTest, PlayerStartsFromTheChosenSliceAndTheShowButtonStopsIt) {
    CTestFrame frame(&engine);
    frame.show();
    frame.HandleEvent(Event{kMonitorShowRun, 1, 0, ""});
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(engine.previewed, std::vector<int>{0});
    ASSERT_FALSE(frame.Bar()->IsReadOnly());
    frame.Bar()->SliceSpin()->setValue(20);
    QTest::mouseClick(frame.Bar()->PlayButton(), Qt::LeftButton);
    EXPECT_EQ(engine.played, std::vector<int>{20});
    EXPECT_TRUE(frame.Bar()->IsRunning());
    QTest::mouseClick(frame.Bar()->ShowButton(), Qt::LeftButton);
    EXPECT_FALSE(frame.Bar()->IsRunning());
    EXPECT_TRUE(engine.closing);
    // Show: the chosen slice; the step arrows step and show.
    QTest::mouseClick(frame.Bar()->ShowButton(), Qt::LeftButton);
    EXPECT_FALSE(engine.closing);
    EXPECT_EQ(engine.previewed.back(), 20);
    QTest::mouseClick(frame.Bar()->StepUp(), Qt::LeftButton);
    EXPECT_EQ(engine.previewed.back(), 21);
    EXPECT_EQ(frame.Bar()->SliderPosition(), 21);
}

// The show and play buttons take the slice the bar's edits choose: the
// slice number, or the slice of a height the operator typed; a height that
// is no number chooses nothing.
TEST_F(BuildMonitorTest, ShowAndPlayTakeTheSliceTheEditsChoose) {
    struct Row {
        int slice;          // set in the slice number
        const char* height; // then typed as the height; null: left as it is
        int chosen;         // -1: nothing shown or played
    } rows[] = {
        {20, nullptr, 20}, {20, "0.90", 29}, {20, " 0.30 ", 9}, {20, "0.0", 0},
        {20, "99", 99},    {20, "abc", -1},  {20, "", -1},      {20, "-1", -1},
    };
    for (bool play : {false, true})
        for (const Row& r : rows) {
            FakeMonitorEngine e;
            CTestFrame frame(&e);
            frame.show();
            frame.HandleEvent(Event{kMonitorShowRun, 1, 0, ""});
            e.previewed.clear();
            e.waitCursor.clear();
            frame.Bar()->SliceSpin()->setValue(r.slice);
            if (r.height)
                frame.Bar()->HeightEdit()->setText(r.height);
            QTest::mouseClick(play ? frame.Bar()->PlayButton() : frame.Bar()->ShowButton(),
                              Qt::LeftButton);
            const std::vector<int>& asked = play ? e.played : e.previewed;
            const std::string row =
                std::string(play ? "play " : "show ") + (r.height ? r.height : "(slice's own)");
            if (r.chosen < 0) {
                EXPECT_TRUE(asked.empty()) << row;
                EXPECT_FALSE(frame.Bar()->IsRunning()) << row;
                continue;
            }
            ASSERT_EQ(asked, std::vector<int>{r.chosen}) << row;
            EXPECT_EQ(frame.Bar()->SliderPosition(), r.chosen) << row;
            EXPECT_EQ(frame.Bar()->Slice(), r.chosen) << row;
            EXPECT_EQ(frame.Bar()->IsRunning(), play) << row;
            if (!play) {
                // The wait cursor while the slice is composed, gone after.
                EXPECT_EQ(e.waitCursor, std::vector<bool>{true}) << row;
                EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << row;
            }
        }
}

// "Pixels Map" shows the layer pixel for pixel on the whole screen; "Keep
// Actual Proportions (mm)" fits the tray into the frame again, as does the
// end of browsing.
TEST_F(BuildMonitorTest, PixelsMapMaximisesTheMonitorAndProportionsFitItAgain) {
    CTestFrame frame(&engine);
    frame.show();
    frame.HandleEvent(Event{kMonitorShowRun, 1, 0, ""});
    ASSERT_FALSE(frame.isMaximized());
    frame.Bar()->PixelsMapRadio()->click();
    EXPECT_TRUE(frame.isMaximized());
    EXPECT_EQ(frame.ViewMode(), 100);
    EXPECT_TRUE(frame.View()->PixelMap());
    frame.Bar()->ProportionsRadio()->click();
    EXPECT_FALSE(frame.isMaximized());
    EXPECT_EQ(frame.ViewMode(), 1);
    EXPECT_FALSE(frame.View()->PixelMap());
    frame.Bar()->PixelsMapRadio()->click();
    ASSERT_TRUE(frame.isMaximized());
    frame.EnableBrowsing(false);
    EXPECT_FALSE(frame.isMaximized());
    EXPECT_EQ(frame.ViewMode(), 1);
}

// A preview's monitor has no minimise button; a print job's has one.
TEST_F(BuildMonitorTest, APreviewsMonitorCannotBeMinimised) {
    CTestFrame print(&engine);
    EXPECT_TRUE(print.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(print.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    engine.showOnly = true;
    CTestFrame preview(&engine);
    EXPECT_FALSE(preview.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(preview.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(preview.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // A print job's monitor becomes a preview's for the next run.
    print.HandleEvent(Event{kMonitorShowRun, 1, 0, ""});
    EXPECT_TRUE(print.isVisible());
    EXPECT_FALSE(print.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(print.windowTitle(), "Preview Slices -tray.vtf");
}

// A child process whose output lines the test reads.
class OutputLines {
public:
    explicit OutputLines(const std::vector<std::string>& argv) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        m_Fd = fds[0];
    }
    ~OutputLines() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_Fd >= 0)
            close(m_Fd);
    }
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;
    // The next line; "" when none comes within `timeoutMs`.
    std::string Line(int timeoutMs = 20000) {
        std::string line;
        char c = 0;
        pollfd p{m_Fd, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0 && read(m_Fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Whether a line comes within `timeoutMs`.
    bool Quiet(int timeoutMs) {
        pollfd p{m_Fd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 0;
    }

private:
    pid_t m_Pid = -1;
    int m_Fd = -1;
};

// While the monitor is the active window the desktop's screen saver (here a
// stand-in on a private session bus) is held off; it is let go when another
// window becomes active and when the monitor hides, and held once only.
TEST_F(BuildMonitorTest, TheActiveMonitorHoldsOffTheScreenSaver) {
    OutputLines bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string address = bus.Line();
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    OutputLines saver({NOTIFICATION_SERVICE, "60"});
    ASSERT_EQ(saver.Line(), "ready");
    const std::string app = QCoreApplication::applicationName().toStdString();
    {
        CTestFrame frame(&engine);
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        EXPECT_EQ(saver.Line(), "Inhibit\t" + app + "\tWatching the build monitor");
        // Another window takes the focus: the screen saver may start again.
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        EXPECT_EQ(saver.Line(), "UnInhibit\t1");
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        EXPECT_EQ(saver.Line(), "Inhibit\t" + app + "\tWatching the build monitor");
        // Hidden (a print job's monitor closed): let go.
        frame.close();
        EXPECT_EQ(saver.Line(), "UnInhibit\t2");
        EXPECT_TRUE(saver.Quiet(200));
    }
    // Nothing held by a monitor that is gone.
    EXPECT_TRUE(saver.Quiet(200));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The show button's icon: the stop square fills (12, 12), the show glyph's
// bars leave it empty.
bool ShowsStopIcon(const CProgresBar& bar) {
    const QImage icon = bar.ShowButton()->icon().pixmap(32, 32).toImage();
    return qAlpha(icon.pixel(12, 12)) != 0;
}

TEST_F(BuildMonitorTest, PlayerOffersPlayAndShowAgainOnceTheRunHasEnded) {
    CTestFrame frame(&engine);
    frame.show();
    frame.HandleEvent(Event{kMonitorShowRun, 1, 0, ""});
    ASSERT_FALSE(ShowsStopIcon(*frame.Bar()));
    QTest::mouseClick(frame.Bar()->PlayButton(), Qt::LeftButton);
    ASSERT_TRUE(frame.Bar()->IsRunning());
    EXPECT_TRUE(ShowsStopIcon(*frame.Bar()));
    // The run reaches the tray's last layer: the engine clears its flag and
    // tells the monitor from its build thread.
    engine.previewRun = false;
    const platform::events::Target target = frame.Target();
    std::thread build([target] { target.Post(Event{kMonitorBrowsing, 1, 0, ""}); });
    build.join();
    EXPECT_EQ(frame.PumpEvents(), 1u);
    EXPECT_FALSE(frame.Bar()->IsRunning());
    EXPECT_FALSE(ShowsStopIcon(*frame.Bar()));
    EXPECT_FALSE(frame.Bar()->IsReadOnly());
    EXPECT_TRUE(frame.Bar()->PlayButton()->isEnabled());
    EXPECT_TRUE(frame.Bar()->ShowButton()->isEnabled());
    // The show button shows a slice again instead of stopping.
    QTest::mouseClick(frame.Bar()->ShowButton(), Qt::LeftButton);
    EXPECT_FALSE(engine.closing);
    EXPECT_EQ(engine.previewed.size(), 2u);
    // Browsing off (a print job takes the monitor): read-only, nothing plays.
    frame.HandleEvent(Event{kMonitorBrowsing, 0, 0, ""});
    EXPECT_TRUE(frame.Bar()->IsReadOnly());
    EXPECT_FALSE(frame.Bar()->PlayButton()->isEnabled());
}

TEST_F(BuildMonitorTest, ReadOnlyBarDisablesBrowsing) {
    CTestFrame frame(&engine);
    EXPECT_TRUE(frame.Bar()->IsReadOnly());
    EXPECT_FALSE(frame.Bar()->PlayButton()->isEnabled());
    EXPECT_FALSE(frame.Bar()->ShowButton()->isEnabled());
    EXPECT_FALSE(frame.Bar()->Slider()->isEnabled());
    frame.EnableBrowsing(true);
    EXPECT_TRUE(frame.Bar()->PlayButton()->isEnabled());
    EXPECT_TRUE(frame.Bar()->Slider()->isEnabled());
}

TEST_F(BuildMonitorTest, ClosingHidesDuringAPrintJobAndEndsAPreview) {
    auto* print = new CTestFrame(&engine);
    QPointer<CTestFrame> printWatch(print);
    print->show();
    print->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(printWatch.isNull());
    EXPECT_FALSE(print->isVisible());
    EXPECT_EQ(engine.closes, 1);
    delete print;

    engine.showOnly = true;
    auto* preview = new CTestFrame(&engine);
    QPointer<CTestFrame> previewWatch(preview);
    preview->show();
    const platform::events::Target target = preview->Target();
    preview->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(previewWatch.isNull());
    EXPECT_GE(engine.playedFlags, 1);
    // The engine's handle outlives the window safely.
    EXPECT_FALSE(target.Post(Event{kMonitorStatus, 1, 1, "after"}));
}

TEST_F(BuildMonitorTest, SavedSlicesAreNamedAfterTheBase) {
    QTemporaryDir dir;
    engine.offline = true;
    CTestFrame frame(&engine);
    const std::string base = SaveBasePath(dir.path().toStdString() + "/tray.final.bmp");
    frame.SetSaveSlicesBase(base);
    frame.HandleEvent(Event{kMonitorStatus, 1, 12, "Slice 12"});
    const std::string path = dir.path().toStdString() + "/tray12.bmp";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 64u * 8 / 2 + 118);
}

// A tray of 600 x 400 pixels: a round model on its support grid, with a
// support skirt around it.
void DrawTray(FakeMonitorEngine& e) {
    e.width = 608;
    e.height = 400;
    for (auto& p : e.planes)
        p.assign(std::size_t(e.width / 8) * e.height, 0);
    auto set = [&e](int plane, int x, int y) {
        e.planes[plane][std::size_t(y) * (e.width / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
    };
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < 600; ++x) {
            const double d = std::hypot(x - 200.0, y - 200.0);
            if (d < 120)
                set(0, x, y);
            else if (d < 135)
                set(2, x, y);
            if (x > 380 && x < 560 && y > 60 && y < 340)
                set((x / 6 + y / 6) % 2 ? 1 : 0, x, y);
        }
}

TEST_F(BuildMonitorTest, ScreenshotForAPerson) {
    DrawTray(engine);
    CTestFrame frame(&engine);
    frame.show();
    engine.estimate = {125000, 0, 40000, 18420};
    frame.HandleEvent(Event{kMonitorShowRun, 1, 0, ""});
    frame.HandleEvent(Event{kMonitorStatus, 1, 42, "Sending slice 42"});
    frame.HandleEvent(Event{kMonitorEstimate, 0, 0, ""});
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(folder);
    const QString file = folder + "/build_monitor.png";
    ASSERT_TRUE(frame.grab().save(file));
    EXPECT_TRUE(QFile::exists(file));
}

} // namespace

namespace {

TEST(PrevPropTest, StepDelayAndSaveFlag) {
    CPrevProp dialog(5, 1500, false);
    EXPECT_EQ(dialog.Step(), 5);
    EXPECT_EQ(dialog.DelayEdit()->text(), "1.5");
    int delay = 0;
    struct Row {
        const char* text;
        bool ok;
        int ms;
    } rows[] = {{"0.25", true, 250}, {"2", true, 2000},  {"", false, 0},
                {"abc", false, 0},   {"1.5s", false, 0}, {"-1", false, 0}};
    for (const Row& r : rows) {
        dialog.DelayEdit()->setText(r.text);
        EXPECT_EQ(dialog.DelayMs(delay), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(delay, r.ms) << r.text;
        }
    }
    dialog.StepBox()->setValue(250);
    EXPECT_EQ(dialog.Step(), 100);
}

TEST_F(BuildMonitorTest, SavingSlicesAsksForTheFileAndCancelLeavesItOff) {
    CTestFrame frame(&engine);
    frame.askSaveFile = [] { return std::string(); };
    frame.SetSaveSlices(true);
    EXPECT_EQ(frame.SaveSlicesBase(), "");
    frame.askSaveFile = [] { return std::string("/out/tray.final.bmp"); };
    frame.SetSaveSlices(true);
    EXPECT_EQ(frame.SaveSlicesBase(), "/out/tray");
    frame.SetSaveSlices(false);
    EXPECT_EQ(frame.SaveSlicesBase(), "");
}

TEST_F(BuildMonitorTest, PointerPositionInMillimetresOrPixels) {
    CTestFrame frame(&engine);
    frame.show();
    frame.HandleEvent(Event{kMonitorStatus, 1, 3, "Slice 3"});
    // The 64 x 8 pixel tray of 32 x 4 mm is drawn at zoom 1 (never enlarged):
    // pixel (20, 2) lies at 20 x 32 / 64 = 10 mm, 2 x 4 / 8 = 1 mm.
    QTest::mouseMove(frame.View()->Canvas(), QPoint(20, 2));
    EXPECT_EQ(frame.PaneText(1), "X: 10 mm");
    EXPECT_EQ(frame.PaneText(2), "Y: 1 mm");
    frame.EnableBrowsing(true);
    frame.Bar()->PixelsMapRadio()->click();
    ASSERT_TRUE(frame.View()->PixelMap());
    QTest::mouseMove(frame.View()->Canvas(), QPoint(21, 3));
    EXPECT_EQ(frame.PaneText(1), "X: 21");
    EXPECT_EQ(frame.PaneText(2), "Y: 3");
}

} // namespace

namespace {

TEST_F(BuildMonitorTest, DoubleClickOpensTheModelsPreviewOnceAndRedrawsIt) {
    // One model over the whole 64 x 8 tray (planes of the tray itself).
    ModelLayerView m;
    m.name = "gear";
    for (int i = 0; i < 3; ++i)
        m.planes[i] = engine.planes[std::size_t(i)].data();
    m.planeCount = 3;
    m.bufferWidth = 64;
    m.bufferHeight = 8;
    m.right = 64;
    m.bottom = 8;
    engine.models = {m};
    CTestFrame frame(&engine);
    frame.show();
    frame.HandleEvent(Event{kMonitorStatus, 1, 2, "Slice 2"});
    // Without browsing nothing opens.
    EXPECT_EQ(frame.View()->OpenModelAt(QPoint(3, 3)), -1);
    frame.EnableBrowsing(true);
    // The picture is never enlarged, but the pick uses the fitting zoom as it
    // is: in a view wider than the tray the model's area grows with it.
    const double u = frame.View()->GetFitZoom();
    ASSERT_LT(u, 1);
    EXPECT_EQ(frame.View()->OpenModelAt(QPoint(3, int(8 / u) + 2)), -1);
    ASSERT_EQ(frame.View()->OpenModelAt(QPoint(3, 3)), 0);
    CModelFrame* preview = frame.View()->ModelPreview(0);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->windowTitle(), "gear");
    // It opens with the monitor's status and the pointer at its corner, then
    // follows the mouse.
    EXPECT_EQ(preview->PaneText(0), "64 x 8 - Slice 2");
    EXPECT_EQ(preview->PaneText(1), "X: 0");
    EXPECT_EQ(preview->PaneText(2), "Y: 0");
    QTest::mouseMove(preview->Canvas(), QPoint(9, 5));
    EXPECT_EQ(preview->PaneText(1), "X: 9");
    EXPECT_EQ(preview->PaneText(2), "Y: 5");
    EXPECT_EQ(frame.View()->OpenModelAt(QPoint(3, 3)), 0);
    EXPECT_EQ(frame.View()->ModelPreview(0), preview);
    frame.HandleEvent(Event{kMonitorStatus, 1, 3, "Slice 3"});
    EXPECT_EQ(preview->PaneText(0), "64 x 8 - Slice 3");
    preview->close();
}

// A double click opens the model the picture shows at that point: the
// planes' first row is the picture's top row, fitted or pixel for pixel.
TEST_F(BuildMonitorTest, DoubleClickFindsTheModelWhereThePictureShowsIt) {
    // Two models over the 64 x 8 tray: "upper" on rows 0 and 1, "lower" on
    // rows 5 to 7, both over columns 0 to 15.
    auto model = [&](const char* name, int top, int bottom) {
        ModelLayerView m;
        m.name = name;
        for (int i = 0; i < 3; ++i)
            m.planes[i] = engine.planes[std::size_t(i)].data();
        m.planeCount = 3;
        m.bufferWidth = 64;
        m.bufferHeight = 8;
        m.right = 16;
        m.top = top;
        m.bottom = bottom;
        return m;
    };
    engine.models = {model("upper", 0, 2), model("lower", 5, 8)};
    for (bool pixelMap : {false, true}) {
        CTestFrame frame(&engine);
        frame.show();
        frame.HandleEvent(Event{kMonitorStatus, 1, 2, "Slice 2"});
        frame.EnableBrowsing(true);
        if (pixelMap)
            frame.Bar()->PixelsMapRadio()->click();
        ASSERT_EQ(frame.View()->PixelMap(), pixelMap);
        // The pick takes the fitting zoom as it is (see above).
        const double u = pixelMap ? 1.0 : frame.View()->GetFitZoom();
        struct Row {
            int row; // the layer row clicked
            int chosen;
        } rows[] = {{0, 0}, {1, 0}, {3, -1}, {5, 1}, {7, 1}};
        for (const Row& r : rows) {
            const QPoint at(int(3 / u), int((r.row + 0.5) / u));
            EXPECT_EQ(frame.View()->OpenModelAt(at), r.chosen)
                << (pixelMap ? "pixel map" : "fitted") << " row " << r.row;
        }
        for (int i : {0, 1})
            if (CModelFrame* preview = frame.View()->ModelPreview(i))
                preview->close();
    }
}

// Closing a preview's monitor closes the model previews opened from it; a
// print job's monitor only hides and its previews stay.
TEST_F(BuildMonitorTest, ModelPreviewsCloseWithAPreviewsMonitor) {
    ModelLayerView m;
    m.name = "gear";
    for (int i = 0; i < 3; ++i)
        m.planes[i] = engine.planes[std::size_t(i)].data();
    m.planeCount = 3;
    m.bufferWidth = 64;
    m.bufferHeight = 8;
    m.right = 64;
    m.bottom = 8;
    engine.models = {m};
    for (bool showOnly : {false, true}) {
        engine.showOnly = showOnly;
        auto* frame = new CTestFrame(&engine);
        QPointer<CTestFrame> frameWatch(frame);
        frame->show();
        frame->HandleEvent(Event{kMonitorStatus, 1, 2, "Slice 2"});
        frame->EnableBrowsing(true);
        ASSERT_EQ(frame->View()->OpenModelAt(QPoint(3, 3)), 0) << showOnly;
        QPointer<CModelFrame> preview = frame->View()->ModelPreview(0);
        ASSERT_FALSE(preview.isNull());
        ASSERT_TRUE(preview->isVisible());
        frame->close();
        // The monitor goes first, then the previews it closed.
        for (int i = 0; i < 2; ++i)
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(frameWatch.isNull(), showOnly);
        EXPECT_EQ(preview.isNull(), showOnly) << showOnly;
        if (!showOnly) {
            EXPECT_TRUE(preview->isVisible());
            delete frame;
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(preview.isNull());
        }
    }
}

} // namespace

} // namespace build_monitor_test
