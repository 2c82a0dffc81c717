// Dragging a model with the view's manipulators as a user does (the press on
// the model, mouse steps, the release), through the driver: the steps leave
// the ribbon's dimension fields to the drop, and the drop shows the model's
// new size. VxStudio on a private session bus, one program start for every
// row.
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariant>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace studio_drag_test {

using namespace std::chrono_literals;

using namespace studio_test;

class Studio : public TempProgram {
public:
    Studio() : TempProgram("vxstudiodrag", "studio_drag_test") {
        if (m_Dir.empty())
            return;
        WriteStation(Data(), StationIni(1, 12, false));
        m_bUp = BusUp() && Start();
    }
    bool Up() const { return m_bUp; }

    QDBusMessage Call(const char* iface, const char* method, const QList<QVariant>& args = {}) {
        return Message(iface, method, args, 120000);
    }
    // The ribbon's width, depth and height fields of the selection.
    std::array<double, 3> Dimensions() {
        std::array<double, 3> size{};
        for (int axis = 0; axis < 3; ++axis)
            size[std::size_t(axis)] =
                Call(kRibbon, "GetElementText", {QVariant::fromValue<short>(-1), 40006 + axis})
                    .arguments()
                    .value(0)
                    .toString()
                    .toDouble();
        return size;
    }
    // The drag's step times; empty when the view did not show the model
    // (it frames a new model once idle) within the time.
    QList<double> Drag(int steps) {
        QList<double> times;
        WaitFor(
            [&] {
                times = qdbus_cast<QList<double>>(
                    Call(kDriver, "DragModel", {steps}).arguments().value(0));
                return !times.isEmpty();
            },
            30s);
        return times;
    }

private:
    bool m_bUp = false;
};

// Rows: the manipulator's command. After each drop the ribbon's dimension
// fields must show the size that the selection has when it is asked afresh
// (every model selected again), and undoing the drag brings back the size
// before it (20 x 10 x 5 mm). Which tool a press on the model drags with is
// the selection frame's choice by the place pressed (the driver presses
// where the view shows the model's centre: a move), so the rows check the
// drop whatever the drag did.
TEST(StudioDragTest, TheDropShowsTheDraggedModelsSize) {
    Studio studio;
    ASSERT_TRUE(studio.Up());
    trayfiles::BoxStl(studio.Dir() + "/box.stl", 20, 10, 5);
    ASSERT_EQ(studio
                  .Call(kDriver, "InsertFiles",
                        {QStringList{QString::fromStdString(studio.Dir() + "/box.stl")}, 1})
                  .arguments()
                  .value(0)
                  .toInt(),
              1);
    const std::array<double, 3> before = studio.Dimensions();
    ASSERT_NEAR(before[0], 20, 0.01);
    ASSERT_NEAR(before[1], 10, 0.01);
    ASSERT_NEAR(before[2], 5, 0.01);
    struct Row {
        const char* name;
        int command;
    };
    const Row rows[] = {{"move", 30470}, {"scale", 30472}, {"rotate", 30471}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        studio.Call(kRibbon, "ExecuteCommand", {row.command, 0});
        const QList<double> times = studio.Drag(8);
        ASSERT_EQ(times.size(), 2 * 8 + 1) << "the model was not dragged";
        const std::array<double, 3> dropped = studio.Dimensions();
        // The manipulator off; the selection asked afresh.
        studio.Call(kRibbon, "ExecuteCommand", {row.command, 0});
        studio.Call(kRibbon, "ExecuteCommand", {57642, 0});
        std::array<double, 3> fresh{};
        EXPECT_TRUE(WaitFor(
            [&] {
                fresh = studio.Dimensions();
                return fresh == dropped;
            },
            5s))
            << "dropped " << dropped[0] << " x " << dropped[1] << " x " << dropped[2]
            << ", the selection " << fresh[0] << " x " << fresh[1] << " x " << fresh[2];
        studio.Call(kRibbon, "ExecuteCommand", {57643, 0});
        const std::array<double, 3> undone = studio.Dimensions();
        for (std::size_t a = 0; a < 3; ++a)
            EXPECT_NEAR(undone[a], before[a], 0.011) << "undone, axis " << a;
    }
}

} // namespace studio_drag_test
