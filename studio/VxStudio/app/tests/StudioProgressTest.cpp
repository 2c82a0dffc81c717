// The progress and the cancel of the engine's long work as a user follows
// and stops it: VxStudio on a private session bus with a tray of 200 models
// in a grid, checked and estimated through the ribbon while the test reads
// the status bar's progress, double-clicks the cancel pane as the mouse
// does, and closes the window in the middle of an estimate.
#include "StationIni.h"
#include "StudioTestDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariant>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace studio_progress_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

// Qt's cursor shapes the window shows.
constexpr int kArrowCursor = 0, kWaitCursor = 3;

constexpr int kValidate = 40251, kEstimate = 40275, kCancelPane = 903, kStopBuild = 59137,
              kUndo = 57643;

// A closed ellipsoid of radii (a, b, c) standing on z = 0, `rings` x
// `sectors` quads (the poles as fans), as a binary STL.
void EllipsoidStl(const std::string& path, double a, double b, double c, int rings, int sectors) {
    std::vector<std::array<float, 9>> triangles;
    auto point = [&](int ring, int sector) {
        const double theta = M_PI * ring / rings, phi = 2 * M_PI * (sector % sectors) / sectors;
        // The poles are one point each, whatever the sector; the seam's
        // points are the first sector's.
        const double r = ring == 0 || ring == rings ? 0.0 : std::sin(theta);
        return std::array<float, 3>{float(a * r * std::cos(phi)), float(b * r * std::sin(phi)),
                                    float(c + c * std::cos(theta))};
    };
    auto add = [&](const std::array<float, 3>& p, const std::array<float, 3>& q,
                   const std::array<float, 3>& r) {
        triangles.push_back({p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]});
    };
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sectors; ++j) {
            const auto p00 = point(i, j), p01 = point(i, j + 1), p10 = point(i + 1, j),
                       p11 = point(i + 1, j + 1);
            if (i > 0)
                add(p00, p10, p01);
            if (i < rings - 1)
                add(p01, p10, p11);
        }
    std::ofstream f(path, std::ios::binary);
    f << std::string(80, '\0');
    const uint32_t count = uint32_t(triangles.size());
    f.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : triangles) {
        const float normal[3] = {0, 0, 0};
        f.write(reinterpret_cast<const char*>(normal), 12);
        f.write(reinterpret_cast<const char*>(t.data()), 36);
        f.write("\0\0", 2);
    }
}

// A tray of `count` copies of `model` in rows of 20, `pitch` mm apart, in
// the tray scene's text form.
void GridTray(const std::string& path, const std::string& model, int count, double pitch) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
    int id = 2;
    for (int i = 0; i < count; ++i) {
        const double x = 10 + pitch * (i % 20), y = 10 + pitch * (i / 20);
        f << "Extb V01.01 Id " << id++ << " Parent 1 Size 12\r\nFile " << model
          << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
             "Transform\r\n1 0 0 "
          << x << "\r\n0 1 0 " << y << "\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n";
    }
    f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
}

std::string FileMd5(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

class ProgressProgram : public Program {
public:
    explicit ProgressProgram(const std::string& dir) : Program(dir, "progress") {
        WriteStation(Data(), StationIni());
        KeepServerAfterJobs(m_Dir);
    }

    // The program opening `tray`.
    bool Start(const std::string& tray) { return Program::Start({tray}); }
    // The reply's first value (an error's text on an error).
    QVariant Call(const char* iface, const char* method, const QList<QVariant>& args = {}) {
        return Message(iface, method, args, 60000).arguments().value(0);
    }
    int Progress() { return Call(kDriver, "ProgressPercent").toInt(); }
    // The cursor over the tray's view (a Qt cursor shape).
    int Cursor() { return Call(kDriver, "TrayViewCursor").toInt(); }
    int State(int id) { return Call(kDriver, "CommandState", {id}).toInt(); }
    bool Dialog() { return !PendingButtons().isEmpty(); }
    void Execute(int id) { Call(kRibbon, "ExecuteCommand", {id, 0}); }
    // The engine's next preparations held after `models` more models
    // (negative: not held); a stop lifts the hold.
    void Hold(int models) { Call(kDriver, "HoldPreparation", {models}); }
    // The engine's work under way: the bar and the cancel pane shown.
    bool AwaitWork() {
        return WaitFor([&] { return Progress() >= 0 && State(kEstimate) == 0; }, 60s);
    }
};

// One program start for the whole road, as a user takes it: a check whose
// bar rises, a whole estimate, an estimate stopped through the cancel pane
// (the tray saved as it was, the window free within a second), and an
// estimate the closing of the window stops (the program gone while the
// estimate was held, which only a stop lets go on).
TEST(StudioProgressTest, LongWorkShowsItsProgressAndStopsWhenTheUserSays) {
    ProgressProgram studio(TempDir("vxstudioprogress"));
    ASSERT_TRUE(studio.BusUp());
    constexpr int kModels = 200;
    // A coarse pebble (528 triangles): what is shown and stopped here
    // follows the count of models and the holds, not their detail, while
    // the engine's work grows with the triangles it prepares. The engine
    // runs below the window's priority, so on a busy computer every
    // triangle it need not prepare shortens the test many times over.
    EllipsoidStl(studio.Dir() + "/pebble.stl", 2, 1.5, 1, 12, 24);
    const std::string tray = studio.Dir() + "/pebbles.vtf";
    GridTray(tray, "pebble.stl", kModels, 12);
    ASSERT_TRUE(studio.Start(tray));
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 200"; }, 120s))
        << studio.Pane(2).toStdString();
    EXPECT_EQ(studio.Progress(), -1);
    EXPECT_TRUE(WaitFor([&] { return studio.Cursor() == kArrowCursor; }, 30s)) << studio.Cursor();
    // The cancel command is the window's; nothing stops while nothing runs.
    EXPECT_EQ(studio.State(kStopBuild) & 0x01, 0x01);
    EXPECT_FALSE(studio.Call(kDriver, "DoubleClickStatusPane", {kCancelPane}).toBool());

    // The check: more than 30 models, so the bar follows the count of
    // models prepared, never going back. The engine is held after 50 models
    // and again after 50 more, so the bar shows the work under way however
    // fast the check runs: it rises while held, and again once moved on.
    std::vector<int> seen;
    const auto note = [&] {
        const int p = studio.Progress();
        if (p >= 0 && (seen.empty() || seen.back() != p))
            seen.push_back(p);
        return p;
    };
    studio.Hold(50);
    studio.Execute(kValidate);
    ASSERT_TRUE(WaitFor([&] { return note() > 0; }, 300s)) << "the bar shows the first models";
    // The window waits while the engine prepares the tray for it.
    EXPECT_TRUE(WaitFor([&] { return studio.Cursor() == kWaitCursor; }, 30s)) << studio.Cursor();
    const int held = seen.back();
    studio.Hold(50);
    ASSERT_TRUE(WaitFor([&] { return note() > held; }, 300s)) << "the bar rises past " << held;
    studio.Hold(-1);
    ASSERT_TRUE(WaitFor(
        [&] {
            note();
            return studio.Pane(0).startsWith("Validation");
        },
        300s))
        << studio.Pane(0).toStdString();
    EXPECT_EQ(studio.Pane(0).toStdString(), "Validation succeeded");
    ASSERT_GE(seen.size(), 2u) << "the bar moved";
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]) << "at " << i;
    EXPECT_GT(seen.back(), seen.front());
    EXPECT_LE(seen.back(), 100);
    EXPECT_EQ(studio.Progress(), -1) << "the bar goes with the check";
    EXPECT_TRUE(WaitFor([&] { return studio.Cursor() == kArrowCursor; }, 30s)) << studio.Cursor();

    // A whole estimate: its figures in the tray the user saves.
    studio.Execute(kEstimate);
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(0).startsWith("Build time "); }, 300s))
        << studio.Pane(0).toStdString();
    ASSERT_TRUE(WaitFor([&] { return studio.State(kEstimate) == 0x01; }, 30s));
    const QString figures = studio.Pane(0);
    ASSERT_TRUE(studio.Call(kDriver, "SaveDocumentAs", {QString::fromStdString(tray)}).toBool());
    const std::string saved = FileMd5(tray);
    std::ifstream savedText(tray);
    const std::string text((std::istreambuf_iterator<char>(savedText)),
                           std::istreambuf_iterator<char>());
    ASSERT_NE(text.find("Category Estimations\r\nName Building Time\r\nValue "), std::string::npos);

    // Each command stopped through the cancel pane while the engine
    // prepares the models (held after 20 of them, so the stop comes while
    // the work is surely under way): "Canceled", the window free again
    // though the work was held (only a stop that reached the engine lets it
    // end), no message, and the tray as it was (its file byte for byte, its
    // figures). How fast the stop is on a quiet computer is the benchmark's
    // (BM_CancelEstimate); the clock of a test run proves nothing of it: a
    // fast computer estimates the whole tray in less than a second.
    const struct {
        const char* name;
        int command;
    } stops[] = {{"estimate", kEstimate}, {"validation", kValidate}};
    for (const auto& row : stops) {
        SCOPED_TRACE(row.name);
        studio.Hold(20);
        studio.Execute(row.command);
        ASSERT_TRUE(studio.AwaitWork());
        // On an X server the window's picture with the bar and the cancel
        // pane.
        if (const char* platform = std::getenv("QT_QPA_PLATFORM");
            row.command == kEstimate && platform && std::string(platform) == "xcb") {
            const std::string shots = std::string(VARNO_SOURCE_DIR) + "/out/screenshots";
            fs::create_directories(shots);
            EXPECT_TRUE(studio
                            .Call(kDriver, "GrabWindow",
                                  {QString::fromStdString(shots + "/VxStudio-progress.png")})
                            .toBool());
        }
        ASSERT_TRUE(studio.Call(kDriver, "DoubleClickStatusPane", {kCancelPane}).toBool());
        ASSERT_TRUE(WaitFor([&] { return studio.State(kEstimate) == 0x01; }, 30s));
        EXPECT_EQ(studio.Pane(0).toStdString(), "Canceled");
        EXPECT_EQ(studio.Progress(), -1);
        // Idle work has had its turn: the engine's "cancelled" brings no box.
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(studio.Dialog());
        EXPECT_EQ(studio.Pane(0).toStdString(), "Canceled");
        EXPECT_EQ(FileMd5(tray), saved);
    }

    // A stop belongs to the work it stopped: the next insertion, whose
    // model the engine turns and places, goes in whole; its undo leaves the
    // tray as it was for the figures below. The call returns once the
    // engine has turned the model, which may take as long as the engine's
    // other work here: it is waited for as that is, not for the bus's
    // reply time.
    const Answer inserted = studio.DriveWhile(
        "InsertFiles", {QStringList{QString::fromStdString(studio.Dir() + "/pebble.stl")}, 1},
        [] {}, 300s);
    EXPECT_EQ(inserted.error.toStdString(), "");
    EXPECT_EQ(inserted.Value().toInt(), 1) << studio.Pane(0).toStdString();
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 201"; }, 60s))
        << studio.Pane(2).toStdString();
    studio.Execute(kUndo);
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 200"; }, 60s))
        << studio.Pane(2).toStdString();

    // The same figures as before once estimated again to its end.
    studio.Execute(kEstimate);
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(0).startsWith("Build time "); }, 300s))
        << studio.Pane(0).toStdString();
    EXPECT_EQ(studio.Pane(0).toStdString(), figures.toStdString());
    ASSERT_TRUE(WaitFor([&] { return studio.State(kEstimate) == 0x01; }, 30s));

    // The window closed in the middle of an estimate (held after 20
    // models): the program ends without waiting for the estimate. Waiting
    // for it would never end while it is held; the window's stop lets it go
    // on to its end at the next model (the tray changed by the insertion
    // and its undo is not saved: No to the save question).
    studio.Hold(20);
    studio.Execute(kEstimate);
    ASSERT_TRUE(studio.AwaitWork());
    ASSERT_TRUE(studio.Call(kDriver, "ActivateMainWindow").toBool());
    // On an X server the window becomes the active one when the server's
    // focus event arrives, after the call has returned.
    QString title;
    ASSERT_TRUE(WaitFor(
        [&] {
            title = studio.Call(kDriver, "ActiveWindowTitle").toString();
            return !title.isEmpty();
        },
        30s));
    EXPECT_TRUE(studio.Call(kDriver, "CloseWindow", {title}).toBool());
    int code = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (studio.Dialog())
                studio.Call(kDriver, "AnswerDialog", {QString("No")});
            code = studio.Exit(50ms);
            return code >= 0;
        },
        30s));
    EXPECT_EQ(code, 0);
}

} // namespace studio_progress_test
