// What a job tells as sending starts: the purge the printer starts with is
// booked, the build monitor hears whether a tank holds less than the job
// needs, and the debug log gets the tanks and the estimate. An image-series
// job built to the printer simulator, and the rules on their own.
#include "SendStart.h"
#include "SendWait.h"
#include "TrayBuild.h"
#include "estimate/BuildEstimate.h"
#include "series/BitmapBuild.h"

#include "EngineFixtures.h"
#include "MeshFixtures.h"
#include "ReminderFixtures.h"
#include "SeriesFixtures.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Events.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace send_start_test {

using namespace series_test;

namespace {

// A build monitor that keeps the material warnings (1030) it is told, by
// their wParam; their lParam is always 0.
auto MaterialWarnings(std::vector<int64_t>& codes) {
    return platform::events::Receiver::Create([&codes](const platform::events::Event& e) {
        if (e.id == 1030) {
            codes.push_back(e.wParam);
            EXPECT_EQ(e.lParam, 0);
        }
        return int64_t(1);
    });
}

CPrinterState Weighed(float modelMg, float supportMg, std::vector<float> further = {}) {
    CPrinterState s;
    s.bWeightsInvalid = false;
    s.modelWeightMg = modelMg;
    s.supportWeightMg = supportMg;
    for (std::size_t k = 0; k < further.size(); ++k)
        s.additionalWeightMg[k] = further[k];
    s.additionalTanksReported = int(further.size());
    return s;
}

MaterialAmounts Needs(float model, float support, float model2 = 0) {
    MaterialAmounts m;
    m.model[0] = model;
    m.model[1] = model2;
    m.support = support;
    return m;
}

// A tank warns when it holds less than the job's estimate + 10 mg.
TEST(SendStart, ATankBelowTheEstimateAndItsSpareWarns) {
    struct Row {
        const char* name;
        CPrinterState tanks;
        MaterialAmounts needs;
        int extra;
        bool warns;
    };
    CPrinterState notWeighed = Weighed(0, 0);
    notWeighed.bWeightsInvalid = true;
    const Row rows[] = {
        {"model at the estimate + 10 mg", Weighed(5010, 9000), Needs(5000, 100), 0, false},
        {"model 1 mg short of it", Weighed(5009, 9000), Needs(5000, 100), 0, true},
        {"support at it", Weighed(9000, 110), Needs(5000, 100), 0, false},
        {"support short of it", Weighed(9000, 109.5f), Needs(5000, 100), 0, true},
        {"no estimate, empty tank", Weighed(0, 9000), Needs(0, 0), 0, true},
        {"no estimate, 10 mg left", Weighed(10, 10), Needs(0, 0), 0, false},
        {"a weight the printer does not tell", Weighed(-1, 9000), Needs(5000, 100), 0, false},
        {"tanks not weighed", notWeighed, Needs(5000, 100), 0, false},
        {"second model tank short", Weighed(9000, 9000, {2009}), Needs(10, 10, 2000), 1, true},
        {"second model tank at it", Weighed(9000, 9000, {2010}), Needs(10, 10, 2000), 1, false},
        {"a one-material job ignores further tanks", Weighed(9000, 9000, {0}), Needs(10, 10), 0,
         false},
        {"a further tank the printer does not report", Weighed(9000, 9000), Needs(10, 10, 2000), 1,
         false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TanksBelowEstimate(row.tanks, row.needs, row.extra), row.warns) << row.name;
}

// The debug log's lines: tanks in whole grams (only when weighed), the
// estimate with the material end, the further materials.
TEST(SendStart, TheLinesGiveTheTanksAndTheEstimate) {
    SendStartEstimate e;
    e.materials = Needs(1234.0f, 56.0f, 7890.0f);
    e.timeS = 3725;
    e.end.flags = 2;
    e.end.slice = 412;
    e.end.timeS = 61;
    const std::vector<std::string> lines =
        SendStartLines(e, Weighed(2999600, 1500400, {800000}), 1);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "\r\nModel Tank: 3000 g\r\nSupport Tank: 1500 g\r\nModel2 Tank: 800 g");
    EXPECT_EQ(lines[1], "\r\nEstimated Model Consumption: 1.3 g\r\nEstimated Support "
                        "Consumption: 0.1 g\r\nEstimated Building Time: 01:02:05\r\nEstimated "
                        "'till EOL' Time: 00:01:01\r\nEstimated 'EOL' slice#: 412\r\n");
    EXPECT_EQ(lines[2], "\r\nEstimated Model 2 Consumption: 7.9 g\r\n");

    CPrinterState notWeighed;
    const std::vector<std::string> bare = SendStartLines({}, notWeighed, 0);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0], "\r\nEstimated Model Consumption: 0.1 g\r\nEstimated Support "
                       "Consumption: 0.1 g\r\nEstimated Building Time: 00:00:00\r\n");
}

// The tanks every hundredth layer: whole grams, one form per count of further
// materials.
TEST(SendStart, TheHundredthLayerTankLineNamesEachMaterialsTank) {
    const CPrinterState tanks = Weighed(2999600, 1500400, {800499, 12500});
    EXPECT_EQ(HundredthLayerTankLine(tanks, 0), "Model Tank: 3000 g\r\nSupport Tank: 1500 g");
    EXPECT_EQ(HundredthLayerTankLine(tanks, 1),
              "Model1 Tank: 3000 g Model2 Tank: 800 g\r\nSupport Tank: 1500 g");
    EXPECT_EQ(HundredthLayerTankLine(tanks, 2),
              "Model1 Tank: 3000 g Model2 Tank: 800 g Model3 Tank: 12 g\r\nSupport Tank: 1500 g");
}

// The layer a tank is foreseen to run out at: whole grams of the tanks, of
// what the job used and of what the tanks lost; one form per count of
// further materials.
TEST(SendStart, TheEolSliceLineNamesEachMaterialsTank) {
    MaterialAmounts tanks, used, lost;
    tanks.model = {2999600, 800499, 12500};
    tanks.support = 1500400;
    used.model = {10400, 2600, 501};
    used.support = 7300;
    lost.model = {9800, 2499, 0};
    lost.support = 6600;
    const struct {
        int extra;
        const char* line;
    } rows[] = {
        {0, "Estimated EOL slice reached:    Model Tank= 3000 g,    Support Tank= 1500 g\r\n"
            "Accumulated consumption: Model= 10 g, Support: 7 g\r\n"
            "Tank consumption: Model= 10 g, Support: 7 g"},
        {1, "Estimated EOL slice reached:    Model1 Tank= 3000 g,    Model2 Tank= 800 g,    "
            "Support Tank= 1500 g\r\n"
            "Accumulated consumption: Model1= 10 g, Model2= 3 g, Support: 7 g\r\n"
            "Tank consumption: Model1= 10 g, Model2= 2 g, Support: 7 g"},
        {2, "Estimated EOL slice reached:    Model1 Tank= 3000 g,    Model2 Tank= 800 g,    "
            "Model3 Tank= 12 g,    Support Tank= 1500 g\r\n"
            "Accumulated consumption: Model1= 10 g, Model2= 3 g, Model3= 1 g, Support: 7 g\r\n"
            "Tank consumption: Model1= 10 g, Model2= 2 g, Model3= 0 g, Support: 7 g"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(EolSliceReachedLine(tanks, used, lost, row.extra), row.line) << row.extra;
}

constexpr int kW = 40, kH = 12, kLayers = 3;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An image-series job as sending starts, by what the printer tells of its
// tanks.
TEST(BitmapSendStart, TheTanksAsSendingStarts) {
    char tmpl[] = "/tmp/varno_sendstart_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    WriteSeriesJob(dir, kLayers, 0.03); // images of kW x kH
    SetSeriesPrinter(SeriesPrinter{1});

    // What the layers lay down at the printer's rate, from the images: the
    // model wins where both have a pixel.
    EngineSettings settings;
    settings.record = SeriesRecord(0.03f);
    const MainFrame_Var& r = settings.record;
    Machine_Var m;
    GetMainFrameVar(nullptr, &m);
    double modelPixels = 0, supportPixels = 0;
    for (int n = 0; n < kLayers; ++n)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int model = LayerPixel(0, n, x, y);
                modelPixels += model;
                supportPixels += LayerPixel(1, n, x, y) && !model;
            }
    const double perPixel = (double(r.ResolutionZ) * 1000 + m.Materl_Estim_Add_Factor) /
                            m.Materl_Estim_Div_Factor * 10 * double(r.ResolutionX) * (25.4 / 300) *
                            m.MYSTERY_FACTOR;
    const double layersModel = modelPixels * perPixel * m.MODEL_EVAP_FACTOR;
    const double layersSupport =
        supportPixels * perPixel * m.Materl_Estim_Spprt_Ratio * m.SUPPORT_EVAP_FACTOR;
    const double purge = double(m.longPurgeConsumption) * 1000;
    ASSERT_GT(layersModel, 0);
    ASSERT_GT(purge, 0);

    struct Row {
        const char* name;
        std::vector<std::string> simArgs;
        std::vector<int64_t> codes; // what 1030 says, in order
        const char* tankLine;       // null: the tanks were not weighed
        bool firstRequest = false;
        const char* reminders = nullptr; // [Machine Settings]
        const char* mail = nullptr;      // the low tank reminder: subject|text
    };
    const Row rows[] = {
        {"full tanks",
         {"--tanks", "3000,2500,500"},
         {0},
         "\r\nModel Tank: 3000 g\r\nSupport Tank: 2500 g"},
        {"an empty model tank",
         {"--tanks", "0,2500,500"},
         {1},
         "\r\nModel Tank: 0 g\r\nSupport Tank: 2500 g"},
        {"a gram of model",
         {"--tanks", "1,2500,500"},
         {0},
         "\r\nModel Tank: 1 g\r\nSupport Tank: "},
        {"an empty support tank, the printer asking for the first layer",
         {"--tanks", "3000,0,500", "--first-request"},
         {1},
         "\r\nModel Tank: 3000 g\r\nSupport Tank: 0 g",
         true},
        {"weighing switched off", {"--no-weighing"}, {}, nullptr},
        {"a tank below the operator's grams",
         {"--tanks", "3000,2500,3500"},
         {0, 4},
         "\r\nModel Tank: 3000 g\r\nSupport Tank: 2500 g",
         false,
         "Do Remind gr=1\r\nRemind Before gr=2800 g",
         "\"127.0.0.1\": There is less than 2800 gram resin in Support Tank!|Model Tank weight "
         "is 3000 g\r\nSupport Tank weight is 2500 g"},
        {"the operator's grams not reached",
         {"--tanks", "3000,2500,3500"},
         {0},
         "\r\nModel Tank: 3000 g\r\nSupport Tank: 2500 g",
         false,
         "Do Remind gr=1\r\nRemind Before gr=2000 g"},
    };
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path logs = dir / ("logs" + std::to_string(run++));
        fs::create_directories(logs);
        PrinterSimProcess sim(row.simArgs);
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        EngineSettings s = settings;
        s.log.folder = logs.string();
        app.ApplySettings(s);
        std::vector<int64_t> codes;
        auto receiver = MaterialWarnings(codes);
        app.SetMonitorTarget(platform::events::Target(receiver));
        CBitmapBuild build(app);
        BitmapBuildOptions options;
        options.port = sim.Port();
        options.link.waitForFirstRequest = row.firstRequest;
        if (row.reminders) {
            options.reminderIni = (logs / "varno.ini").string();
            WriteText(options.reminderIni,
                      std::string("[Machine Settings]\r\n") + row.reminders + "\r\n");
        }
        std::vector<std::string> mails, texts;
        options.reminderDelivery = reminderfixtures::Catch(mails, texts);
        ASSERT_EQ(build.Build((dir / "job.txt").string(), options), 1) << app.GetErrorText();
        receiver->Pump();
        app.SetMonitorTarget({});
        EXPECT_EQ(codes, row.codes);

        // The long purge is booked once the printer weighed its tanks.
        const double booked = row.tankLine ? purge : 0;
        const MaterialAmounts calculated = build.Calculated();
        EXPECT_NEAR(calculated.model[0], layersModel + booked, (layersModel + booked) * 1e-4);
        EXPECT_NEAR(calculated.support, layersSupport + booked, (layersSupport + booked) * 1e-4);

        const std::string debug = ReadAll(logs / "Varno_debug.log");
        if (row.tankLine)
            EXPECT_NE(debug.find(row.tankLine), std::string::npos) << debug;
        else
            EXPECT_EQ(debug.find("Model Tank:"), std::string::npos) << debug;
        // An image series has no estimate of its own.
        EXPECT_NE(debug.find("\r\nEstimated Model Consumption: 0.1 g\r\nEstimated Support "
                             "Consumption: 0.1 g\r\nEstimated Building Time: 00:00:00\r\n"),
                  std::string::npos)
            << debug;
        // The tanks and the estimate come before the first layer is made
        // and sent; every layer is told made, then sent.
        EXPECT_LT(debug.find("Estimated Building Time"),
                  debug.find("Slice #: 0 on height: 0.015000 is created"));
        EXPECT_LT(debug.find("Slice #: 0 on height: 0.015000 is created"),
                  debug.find("Send slice #: 1 on height: 0.015000"));
        EXPECT_NE(debug.find("Slice #: 2 on height: 0.075000 is created"), std::string::npos);

        // The job's statistics close it: what it used by the printer's
        // rate, and what the tanks lost when they were weighed.
        EXPECT_NE(debug.find("Estimated\\Actual number of total passes per Job: 0\\"),
                  std::string::npos)
            << debug;
        EXPECT_NE(
            debug.find(platform::format::Format(
                "\r\nCalculated Model Consumption: %.1f g\r\nCalculated Support "
                "Consumption: %.1f g",
                (layersModel + booked) / 1000 + 0.05, (layersSupport + booked) / 1000 + 0.05)),
            std::string::npos)
            << debug;
        EXPECT_EQ(debug.find("\r\nActual Model Consumption: ") != std::string::npos,
                  row.tankLine != nullptr);
        EXPECT_LT(debug.find("Send slice #: 3 on height"), debug.find("\r\nJob started at "));

        if (row.mail) {
            EXPECT_EQ(mails, std::vector<std::string>{row.mail});
            const std::string warning =
                std::string(row.mail).substr(0, std::string(row.mail).find('|'));
            EXPECT_EQ(texts, std::vector<std::string>{warning});
            EXPECT_NE(debug.find("Reminder:  " + warning), std::string::npos) << debug;
        } else {
            EXPECT_TRUE(mails.empty());
            EXPECT_TRUE(texts.empty());
        }
    }
    fs::remove_all(dir);
}

// A tray job does the same with its own estimate; later in the job the
// reminders tell the monitor of a low tank (4) and of a tank foreseen to run
// out (2).
TEST(TraySendStart, TheTanksAgainstTheTraysEstimateAndTheReminders) {
    fixtures::TempDir dir;
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));
    struct Row {
        const char* tanks;          // model, support, waste container's free space (g)
        const char* reminders;      // [Machine Settings] (none: no reminders)
        std::vector<int64_t> codes; // what 1030 says, in order
        const char* tankLine;
    };
    const Row rows[] = {
        {"3000,2500,500", nullptr, {0}, "\r\nModel Tank: 3000 g\r\nSupport Tank: 2500 g"},
        {"3000,0,500", nullptr, {1}, "\r\nModel Tank: 3000 g\r\nSupport Tank: 0 g"},
        {"3000,2500,3500",
         "Do Remind=0\r\nDo Remind gr=1\r\nRemind Before gr=2800",
         {0, 4},
         "\r\nModel Tank: 3000 g\r\nSupport Tank: 2500 g"},
        {"0,2500,3500",
         "Do Remind=1\r\nRemind Before=5400\r\nDo Remind gr=0",
         {1, 2},
         "\r\nModel Tank: 0 g\r\nSupport Tank: 2500 g"},
        // The waste container fills, no tank runs out: the reminder goes to
        // the operator, the monitor has no material to show.
        {"3000,2500,9499",
         "Do Remind=1\r\nRemind Before=5400\r\nDo Remind gr=0",
         {0},
         "\r\nModel Tank: 3000 g\r\nSupport Tank: 2500 g"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tanks) + " " + (row.reminders ? row.reminders : ""));
        fs::remove(dir.Path("Varno_debug.log"));
        PrinterSimProcess sim({"--no-decode", "--tanks", row.tanks});
        ASSERT_GT(sim.Port(), 0);
        CLayerSectionApp app;
        app.SetNoShowMessages(1);
        app.ApplySettings(enginefixtures::HalfMmLayersSmallTray(dir.Root())); // 10 layers
        std::vector<int64_t> codes;
        auto receiver = MaterialWarnings(codes);
        app.SetMonitorTarget(platform::events::Target(receiver));
        CTrayBuild build(app);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.link.acknowledgeMs = 15000;
        if (row.reminders) {
            options.reminderIni = dir.Path("varno.ini");
            std::ofstream(options.reminderIni) << "[Machine Settings]\r\n"
                                               << row.reminders << "\r\n";
        }
        options.reminderDelivery.sendEmail = [](const char*, const char*, const char*, int) {
            return 1;
        };
        options.reminderDelivery.sendSms = [](const char*, int) { return 1; };
        ASSERT_EQ(build.Build(dir.Path("tray.vtf"), options), 1) << app.GetErrorText();
        receiver->Pump();
        app.SetMonitorTarget({});
        EXPECT_EQ(codes, row.codes);
        ASSERT_TRUE(build.Estimate());
        const JobEstimateResult& e = build.Estimate()->Result();
        ASSERT_GT(e.materials.model[0], 0);
        const std::string debug = ReadAll(dir.Path("Varno_debug.log"));
        const std::string estimate = platform::format::Format(
            "\r\nEstimated Model Consumption: %.1f g\r\nEstimated Support Consumption: %.1f "
            "g\r\nEstimated Building Time: ",
            double(e.materials.model[0]) / 1000 + 0.05, double(e.materials.support) / 1000 + 0.05);
        EXPECT_NE(debug.find(estimate), std::string::npos) << estimate << "\n" << debug;
        EXPECT_NE(debug.find(row.tankLine), std::string::npos) << debug;
    }
}

} // namespace

} // namespace send_start_test
