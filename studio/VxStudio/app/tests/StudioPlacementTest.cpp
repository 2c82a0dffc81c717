// The tray application's placement on the sample station (a copy of
// testdata/config, printer "Alpha"), with its queue daemon and the printer
// simulator: what the automatic placement puts down, the estimate, the
// engine's check and the printer take; the orientation of copies of one file.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace studio_placement_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

constexpr int kAutomaticPlacement = 40252, kEstimate = 40275, kBuild = 40100, kSelectAll = 57642,
              kOrientate = 40290;

// The program on the sample station as shipped, its printer at `port` of the
// loopback (the machine ini's address the only change).
class SampleStation : public TempProgram {
public:
    explicit SampleStation(int port) : TempProgram("vxplacement", "placement") {
        m_Poll = 20ms;
        std::error_code ec;
        fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/config", Data(),
                 fs::copy_options::recursive, ec);
        const std::string ini = Data() + "/Config/varno.ini";
        std::string text = FileText(ini), out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("IP_ADDRESS=", 0) == 0)
                line = "IP_ADDRESS=127.0.0.1\r";
            else if (line.rfind("IP_PORT=", 0) == 0)
                line = "IP_PORT=" + std::to_string(port) + "\r";
            out += line + "\n";
        }
        std::ofstream(ini, std::ios::binary) << out;
        KeepServerAfterJobs(m_Dir);
    }

    // Answers the window open now, if any (Yes, OK or the file dialog's
    // Save; No to the question whether to save a changed tray): its id, 0
    // when none is open.
    int AnswerPending() {
        const Answer p = Driver("PendingDialog");
        const QStringList buttons = p.Value(3).toStringList();
        if (buttons.isEmpty())
            return 0;
        const int id = p.Value(0).toInt();
        m_Shown.push_back({id, p.Value(2).toString().toStdString()});
        Driver("AnswerDialog", {YesButton(buttons)});
        WaitFor([&] { return PendingButtons().isEmpty(); }, 10s, m_Poll);
        return id;
    }
    // A driver call, every window it opens answered.
    Answer Drive(const char* method, const QList<QVariant>& args) {
        return DriveWhile(
            method, args, [&] { AnswerPending(); }, 600s);
    }
    // A ribbon command, then a wait until `done`, windows answered.
    bool Command(int id, const std::function<bool()>& done, std::chrono::milliseconds limit = 300s,
                 int how = 0) {
        if (!Ribbon("ExecuteCommand", {id, how}).error.isEmpty())
            return false;
        return WaitFor(
            [&] {
                AnswerPending();
                return done();
            },
            limit, m_Poll);
    }
    // The windows shown since the last look: id and text.
    std::vector<std::pair<int, std::string>> Shown() { return std::exchange(m_Shown, {}); }

private:
    std::vector<std::pair<int, std::string>> m_Shown;
};

std::string Describe(const std::vector<std::pair<int, std::string>>& shown) {
    std::string out;
    for (const auto& [id, text] : shown)
        out += std::to_string(id) + " " + text + "\n";
    return out;
}

// A tray of one model of `file` whose left edge lies at `x` mm.
void OneModelTray(const std::string& path, const std::string& file, int x) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n"
      << "Extb V01.01 Id 2 Parent 1 Size 12\r\nFile " << file
      << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
         "Transform\r\n1 0 0 "
      << x << "\r\n0 1 0 10\r\n0 0 1 0\r\n0 0 0 1\r\nVisible TRUE\r\n"
      << "END  V01.00 Id 3 Parent 0 Size 0\r\n";
}

// A model of a tray: its file and its matrix in the tray file's form (rows
// of a column-vector matrix: the model's axes are its columns, the move its
// last column).
struct PlacedModel {
    std::string file;
    std::array<std::array<double, 4>, 4> m{};
};

// A tray of `models`, their files relative to the tray's folder.
void ModelsTray(const std::string& path, const std::vector<PlacedModel>& models) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream f(path, std::ios::binary);
    f << header << "\r\n"
      << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName tray\r\n";
    int id = 2;
    for (const PlacedModel& model : models) {
        f << "Extb V01.01 Id " << id++ << " Parent 1 Size 12\r\nFile " << model.file
          << "\r\nName \r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\nZ Axis 0 0 1\r\n"
             "Transform\r\n";
        for (const auto& row : model.m)
            f << row[0] << " " << row[1] << " " << row[2] << " " << row[3] << "\r\n";
        f << "Visible TRUE\r\n";
    }
    f << "END  V01.00 Id " << id << " Parent 0 Size 0\r\n";
}

// A model at `scale` whose corner (0, 0, 0) lies at (x, y, z).
PlacedModel At(const std::string& file, double x, double y, double z, double scale = 1) {
    PlacedModel p{file, {}};
    p.m = {{{scale, 0, 0, x}, {0, scale, 0, y}, {0, 0, scale, z}, {0, 0, 0, 1}}};
    return p;
}

// The models of a saved tray whose file name ends in `name`, in order.
std::vector<PlacedModel> SavedModels(const std::string& path, const std::string& name) {
    std::vector<PlacedModel> out;
    std::istringstream in(FileText(path));
    std::string line, file;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("File ", 0) == 0)
            file = line.substr(5);
        if (line != "Transform" || file.size() < name.size() ||
            file.compare(file.size() - name.size(), name.size(), name) != 0)
            continue;
        PlacedModel model{file, {}};
        for (auto& row : model.m) {
            std::getline(in, line);
            std::istringstream cells(line);
            for (double& v : row)
                cells >> v;
        }
        out.push_back(model);
        file.clear();
    }
    return out;
}

// The box of the STL box of size `size` placed by `model`: min x, max y,
// min z (the corner the orientation keeps) and its size along each of the
// model's axes.
struct Placed {
    double minX, maxY, minZ;
    double axis[3];
};
Placed Measure(const PlacedModel& model, const std::array<double, 3>& size) {
    Placed p{1e30, -1e30, 1e30, {}};
    for (int corner = 0; corner < 8; ++corner) {
        const double c[3] = {corner & 1 ? size[0] : 0, corner & 2 ? size[1] : 0,
                             corner & 4 ? size[2] : 0};
        double w[3];
        for (int r = 0; r < 3; ++r)
            w[r] =
                model.m[r][0] * c[0] + model.m[r][1] * c[1] + model.m[r][2] * c[2] + model.m[r][3];
        p.minX = std::min(p.minX, w[0]);
        p.maxY = std::max(p.maxY, w[1]);
        p.minZ = std::min(p.minZ, w[2]);
    }
    for (int a = 0; a < 3; ++a)
        p.axis[a] = std::sqrt(model.m[0][a] * model.m[0][a] + model.m[1][a] * model.m[1][a] +
                              model.m[2][a] * model.m[2][a]);
    return p;
}

// A value of the saved tray's scene data; empty when it has none.
std::string TrayValue(const std::string& path, const std::string& category,
                      const std::string& name) {
    std::istringstream in(FileText(path));
    std::string line, current, key;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("Category ", 0) == 0)
            current = line.substr(9);
        else if (line.rfind("Name ", 0) == 0)
            key = line.substr(5);
        else if (line.rfind("Value ", 0) == 0 && current == category && key == name)
            return line.substr(6);
    }
    return {};
}

// A model file opened from disk, placed automatically and estimated with the
// printer answering and with it stopped: the placed tray passes the
// program's estimate and the shell tool's estimate of the saved tray; built
// on a printer that holds the station's materials, the printer receives
// every slice of the job. A tray with a model off the tray is refused once,
// by the message's number.
TEST(StudioPlacementTest, APlacedTrayIsBuilt) {
    const struct {
        const char* name;
        bool answering;
        std::vector<std::string> options; // the printer's
        bool build;
    } rows[] = {
        {"printer of the station's materials",
         true,
         {"--materials", "VeroClear", "--support", "Tintora390"},
         true},
        // (It holds other materials: a job would wait for them.)
        {"printer as it starts", true, {}, false},
        {"printer stopped", false, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ChildProcess> printer;
        int port = 1; // nobody listens there
        if (row.answering) {
            std::vector<std::string> args{PRINTER_SIM_PROGRAM, "--port", "0"};
            args.insert(args.end(), row.options.begin(), row.options.end());
            printer = std::make_unique<ChildProcess>(args);
            std::string line;
            ASSERT_TRUE(printer->ReadLine(line, 10s));
            ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
            port = std::stoi(line.substr(5));
        }
        SampleStation station(port);
        ASSERT_TRUE(station.BusUp());
        ASSERT_TRUE(station.StartServer());
        ASSERT_TRUE(station.Start());

        const std::string bar = station.Dir() + "/bar.stl";
        trayfiles::BoxStl(bar, 30, 6, 4);
        ASSERT_TRUE(
            station.Drive("OpenDocumentFile", {QString::fromStdString(bar)}).Value().toBool());
        ASSERT_TRUE(WaitFor([&] { return station.Pane(2) == "Models: 1"; }, 60s));
        station.Shown();
        ASSERT_TRUE(station.Command(kAutomaticPlacement, [&] {
            return station.Pane(0) == "Placeement succeeded";
        })) << station.Pane(0).toStdString();
        ASSERT_TRUE(
            station.Command(kEstimate, [&] { return station.Pane(0).startsWith("Build time "); }))
            << station.Pane(0).toStdString() << "\n"
            << Describe(station.Shown());
        EXPECT_EQ(Describe(station.Shown()), "");

        // The shell's tool estimates the saved tray as placed.
        const std::string saved = station.Data() + "/Trays/Placed.vrntf";
        ASSERT_TRUE(
            station.Drive("SaveDocumentAs", {QString::fromStdString(saved)}).Value().toBool());
        ChildProcess tool({TRAY_TOOL_PROGRAM, "estimate", saved, "--data", station.Data(), "--ini",
                           station.Dir(), "--session"},
                          true);
        std::string told;
        int seconds = 0;
        for (const std::string& l : tool.ReadAll(300s)) {
            told += l + "\n";
            if (l.rfind("time_s=", 0) == 0)
                seconds = std::atoi(l.c_str() + 7);
        }
        EXPECT_EQ(tool.Wait(30s), 0) << told;
        EXPECT_GT(seconds, 0) << told;

        if (row.build) {
            // Built: the job goes to the queue and the printer receives
            // every slice its header announced.
            ASSERT_TRUE(station.Command(
                kBuild, [&] { return station.Pane(0).startsWith("Job "); }, 600s, 1))
                << station.Pane(0).toStdString() << "\n"
                << Describe(station.Shown());
            std::string line;
            int header = -1, received = -2;
            while (printer->ReadLine(line, 300s))
                if (std::sscanf(line.c_str(), "slices: header %d, received %d", &header,
                                &received) == 2)
                    break;
            EXPECT_GT(header, 0) << line;
            EXPECT_EQ(header, received) << line;
        }

        // A model reaching off the tray's left edge: the estimate refuses
        // the tray in one message that says its number.
        const std::string outside = station.Dir() + "/outside.vrntf";
        OneModelTray(outside, bar, -3);
        ASSERT_TRUE(
            station.Drive("OpenDocumentFile", {QString::fromStdString(outside)}).Value().toBool());
        ASSERT_TRUE(WaitFor([&] { return station.Pane(2) == "Models: 1"; }, 60s));
        station.Shown();
        ASSERT_TRUE(station.Ribbon("ExecuteCommand", {kEstimate, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor([&] { return station.AnswerPending() != 0; }, 300s));
        // The engine is done with it once the command is enabled again.
        ASSERT_TRUE(WaitFor(
            [&] {
                station.AnswerPending();
                return (station.Driver("CommandState", {kEstimate}).Value().toInt() & 1) == 1;
            },
            120s));
        // A second telling of it would follow at once.
        WaitFor([&] { return station.AnswerPending() != 0; }, 3s);
        const auto shown = station.Shown();
        ASSERT_EQ(shown.size(), 1u) << Describe(shown);
        EXPECT_EQ(shown[0].first, 113);
        EXPECT_EQ(shown[0].second, "Some models are outside tray limits. Please reposition!");
        EXPECT_EQ(station.Quit(), 0);
    }
}

// Two copies of one model file, the second twice the size and elsewhere,
// both chosen and oriented for the least support: each turns as the first
// one does and keeps its own size and its place (its box's left and back;
// both stand on the tray), whether the search turns the model (a standing bar) or leaves it
// as it was (a flat plate).
TEST(StudioPlacementTest, OrientedCopiesKeepTheirPlacesAndSizes) {
    const struct {
        const char* name;
        const char* file;
        std::array<double, 3> size;
    } rows[] = {{"standing bar", "bar.stl", {4, 6, 40}}, {"flat plate", "plate.stl", {30, 20, 2}}};
    SampleStation station(1);
    ASSERT_TRUE(station.BusUp());
    ASSERT_TRUE(station.Start());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string model = station.Dir() + "/" + row.file;
        trayfiles::BoxStl(model, float(row.size[0]), float(row.size[1]), float(row.size[2]));
        const std::vector<PlacedModel> before = {At(row.file, 10, 20, 0),
                                                 At(row.file, 120, 80, 0, 2)};
        const std::string tray = station.Dir() + "/copies_" + row.file + ".vrntf";
        ModelsTray(tray, before);
        ASSERT_TRUE(
            station.Drive("OpenDocumentFile", {QString::fromStdString(tray)}).Value().toBool());
        ASSERT_TRUE(WaitFor([&] { return station.Pane(2) == "Models: 2"; }, 60s));
        ASSERT_TRUE(station.Ribbon("ExecuteCommand", {kSelectAll, 0}).error.isEmpty());
        ASSERT_TRUE(WaitFor(
            [&] { return (station.Driver("CommandState", {kOrientate}).Value().toInt() & 1) == 1; },
            30s));
        ASSERT_TRUE(station.Ribbon("ExecuteCommand", {kOrientate, 0}).error.isEmpty());
        const std::string saved = station.Dir() + "/oriented_" + row.file + ".vrntf";
        ASSERT_TRUE(
            station.Drive("SaveDocumentAs", {QString::fromStdString(saved)}).Value().toBool());
        const std::vector<PlacedModel> after = SavedModels(saved, row.file);
        ASSERT_EQ(after.size(), 2u) << FileText(saved);
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const Placed was = Measure(before[k], row.size);
            const Placed is = Measure(after[k], row.size);
            EXPECT_NEAR(is.minX, was.minX, 0.01);
            EXPECT_NEAR(is.maxY, was.maxY, 0.01);
            // Both stand on the tray, as the lay-on puts them.
            EXPECT_NEAR(is.minZ, Measure(after[0], row.size).minZ, 0.01);
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(is.axis[a], was.axis[a], 0.001) << "axis " << a;
        }
        // One turn: the copies' axes point the same ways.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(after[1].m[r][c] / 2, after[0].m[r][c], 0.001) << r << " " << c;
        EXPECT_EQ(Describe(station.Shown()), "");
    }
    EXPECT_EQ(station.Quit(), 0);
}

// The placement's steps: a model file opened from disk is placed whatever
// the placement after insertions is set to; the automatic placement clears
// the selection; the placement validation lays the models on the tray first.
TEST(StudioPlacementTest, PlacementSteps) {
    SampleStation station(1);
    ASSERT_TRUE(station.BusUp());
    ASSERT_TRUE(station.Start());
    // The user turned the placement after insertions off (the insert
    // window's "Automatic Placement" unticked; each run starts with it on).
    const std::string options = station.Dir() + "/VxStudio.ini";
    std::string text = FileText(options);
    const std::size_t on = text.find("AutoLayout=1");
    ASSERT_NE(on, std::string::npos) << text;
    text.replace(on, 12, "AutoLayout=0");
    std::ofstream(options, std::ios::binary) << text;
    const std::string bar = station.Dir() + "/bar.stl";
    trayfiles::BoxStl(bar, 30, 6, 4);
    ASSERT_TRUE(station.Drive("OpenDocumentFile", {QString::fromStdString(bar)}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return station.Pane(2) == "Models: 1"; }, 60s));
    const std::string opened = station.Dir() + "/opened.vrntf";
    ASSERT_TRUE(station.Drive("SaveDocumentAs", {QString::fromStdString(opened)}).Value().toBool());
    EXPECT_EQ(TrayValue(opened, "Auto Placement", "Status"), "OK");
    // Placed where the automatic placement puts it: the same place again.
    const std::vector<PlacedModel> first = SavedModels(opened, "bar.stl");
    ASSERT_EQ(first.size(), 1u);

    // Chosen: the placement leaves nothing chosen (the station's tray has
    // no plate of its own to show).
    constexpr int kDelete = 40472;
    const auto state = [&](int id) { return station.Driver("CommandState", {id}).Value().toInt(); };
    ASSERT_TRUE(station.Ribbon("ExecuteCommand", {kSelectAll, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return (state(kDelete) & 1) == 1; }, 30s));
    ASSERT_TRUE(station.Command(kAutomaticPlacement,
                                [&] { return station.Pane(0) == "Placeement succeeded"; }));
    EXPECT_TRUE(WaitFor([&] { return (state(kDelete) & 1) == 0; }, 30s)) << "a model still chosen";
    const std::string placed = station.Dir() + "/placed.vrntf";
    ASSERT_TRUE(station.Drive("SaveDocumentAs", {QString::fromStdString(placed)}).Value().toBool());
    const std::vector<PlacedModel> again = SavedModels(placed, "bar.stl");
    ASSERT_EQ(again.size(), 1u);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(again[0].m[r][3], first[0].m[r][3], 0.01) << r;

    // Two models, one floating 5 mm above the other's height: the
    // validation lays both on the tray, at one height.
    const std::string floating = station.Dir() + "/floating.vrntf";
    ModelsTray(floating, {At("bar.stl", 20, 20, 0), At("bar.stl", 80, 20, 5)});
    ASSERT_TRUE(
        station.Drive("OpenDocumentFile", {QString::fromStdString(floating)}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return station.Pane(2) == "Models: 2"; }, 60s));
    ASSERT_TRUE(station.Command(40251, [&] { return station.Pane(0) == "Validation succeeded"; }))
        << station.Pane(0).toStdString();
    const std::string validated = station.Dir() + "/validated.vrntf";
    ASSERT_TRUE(
        station.Drive("SaveDocumentAs", {QString::fromStdString(validated)}).Value().toBool());
    const std::vector<PlacedModel> laid = SavedModels(validated, "bar.stl");
    ASSERT_EQ(laid.size(), 2u);
    EXPECT_NEAR(laid[1].m[2][3], laid[0].m[2][3], 0.001);
    EXPECT_NEAR(laid[0].m[2][3], first[0].m[2][3], 0.001) << "on the tray as placed";
    EXPECT_EQ(station.Quit(), 0);
}

} // namespace studio_placement_test
