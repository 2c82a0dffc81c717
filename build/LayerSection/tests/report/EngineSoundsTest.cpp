// The station's sounds that go with the engine's messages: played through
// the desktop's player from the data folder's "Sounds" folder when the
// report settings ask for voice messages, whether messages are shown or not.
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"
#include "series/BitmapBuild.h"
#include "series/SeriesFixtures.h"

#include "VxBuildProperies/ReportInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace engine_sounds_test {

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's time and puts back what was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_sName(name) {
        if (const char* old = std::getenv(name))
            m_Old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_Old)
            ::setenv(m_sName.c_str(), m_Old->c_str(), 1);
        else
            ::unsetenv(m_sName.c_str());
    }

private:
    std::string m_sName;
    std::optional<std::string> m_Old;
};

// A station whose data folder holds the message sound and whose desktop
// player notes each file it is given (one line each); voice messages on.
class EngineSounds : public ::testing::Test {
protected:
    EngineSounds()
        : m_Data("VARNO_DATA_DIR", dir.Path("data")),
          m_Player("VARNO_SOUND_PLAYER", dir.Path("player")), sounds(dir.Path("data/Sounds")),
          played(dir.Path("played.txt")) {
        fs::create_directories(sounds);
        std::ofstream(sounds + "/JQ General message.WAV") << "RIFF";
        std::ofstream(dir.Path("player"))
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << played << "'\n";
        fs::permissions(dir.Path("player"), fs::perms::owner_all);
        report->DoSoundAlert = 1;
        report->SoundDevice = 0; // voice messages
    }
    ~EngineSounds() override {
        report->DoSoundAlert = m_Alert;
        report->SoundDevice = m_Device;
    }

    // The player runs on its own: wait for its first line.
    std::string WaitPlayed() const {
        for (int i = 0; i < 500 && fixtures::ReadFile(played).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fixtures::ReadFile(played);
    }
    std::string MessageSound() const { return sounds + "/JQ General message.WAV\n"; }

    fixtures::TempDir dir;

private:
    // The station is named before the properties library is first asked
    // (the report record below): the library follows the station named.
    ScopedEnv m_Data;
    ScopedEnv m_Player;

protected:
    const std::string sounds;
    const std::string played;
    CReportInfo* const report = GetReportInfo();

private:
    const int m_Alert = report->DoSoundAlert;
    const int m_Device = report->SoundDevice;
};

TEST_F(EngineSounds, AMaterialMismatchPlaysTheMessageSound) {

    // Sound names stay inside the folder.
    EXPECT_EQ(PlaySounfFile("../played.txt"), 0);
    EXPECT_EQ(PlaySounfFile(""), 0);

    fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
    trayfixtures::Node a("block.stl");
    a.material = "VeroWhite";
    trayfixtures::Translate(a, 12, 9, 0);
    ASSERT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a}));
    PrinterSimProcess sim({"--materials", "FullCure720"});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.5f);
    settings.materials = {"VeroWhite"};
    settings.threads = 2;
    app.ApplySettings(settings);
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.port = sim.Port();
    EXPECT_EQ(build.Build(dir.Path("tray.vtf"), options), 0);
    EXPECT_EQ(app.GetErrorCode(), 1009) << app.GetErrorText();
    EXPECT_EQ(WaitPlayed(), MessageSound());

    // Sound alerts off, or the PC speaker chosen: nothing is played.
    report->DoSoundAlert = 0;
    EXPECT_EQ(PlaySounfFile("JQ General message.WAV"), 0);
    report->DoSoundAlert = 1;
    report->SoundDevice = 1;
    EXPECT_EQ(PlaySounfFile("JQ General message.WAV"), 0);
}

TEST_F(EngineSounds, ALogThatCannotBeOpenedPlaysTheMessageSoundAndTellsWhy) {

    // The log folder is a file: neither log can be opened.
    std::ofstream(dir.Path("notafolder")) << "x";
    struct Row {
        int noShow;
        bool shown;
    };
    for (const Row row : {Row{0, true}, Row{1, false}}) {
        SCOPED_TRACE(row.noShow);
        std::ofstream(played, std::ios::trunc).close();
        CLayerSectionApp app;
        app.SetNoShowMessages(row.noShow);
        std::vector<std::string> notices;
        app.SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
        EngineSettings settings;
        settings.log.folder = dir.Path("notafolder");
        settings.log.writeLog = settings.log.writeDebugLog = 1;
        app.ApplySettings(settings);
        EXPECT_EQ(WaitPlayed(), MessageSound());
        if (row.shown) {
            ASSERT_EQ(notices.size(), 1u);
            const std::string log = dir.Path("notafolder") + "/Varno.log";
            EXPECT_NE(notices[0].find("Can't open log file " + log + ".\n\rThe cause: "),
                      std::string::npos)
                << notices[0];
            EXPECT_NE(notices[0].find("Can't open debug log file " + dir.Path("notafolder") +
                                      "/Varno_debug.log The cause - "),
                      std::string::npos)
                << notices[0];
        } else {
            EXPECT_TRUE(notices.empty());
        }
    }
    // Logs that open: no sound, no message.
    std::ofstream(played, std::ios::trunc).close();
    CLayerSectionApp app;
    std::vector<std::string> notices;
    app.SetNoticeHandler([&](const std::string& text) { notices.push_back(text); });
    EngineSettings settings;
    settings.log.folder = dir.Path("");
    app.ApplySettings(settings);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(fixtures::ReadFile(played), "");
}

// An image job of two model materials on a station with one material: the
// message sound and message 508; nothing is sent.
TEST_F(EngineSounds, AMultiMaterialImageJobOnOneMaterialPlaysTheMessageSound) {

    for (int n = 0; n < 2; ++n)
        for (const char* m : {"a", "b"})
            series_test::WriteBytes(
                fs::path(dir.Path("img")) / (std::string(m) + "000" + std::to_string(n) + ".bmp"),
                series_test::MakeBmp(16, 4, 1, [](int x, int) { return x < 4; }));
    series_test::WriteText(dir.Path("job.txt"),
                           "[Build]\nFormat version=0\nNumber of Materials=3\nBuild Mode=3\n"
                           "Generate Support=1\nNumber of Bitmaps=2\nZ Resolution=0.03\n"
                           "[Materials]\nMaterial1=img/axxxx.bmp\nMaterial2=img/bxxxx.bmp\n");
    SetSeriesPrinter(SeriesPrinter{2});
    PrinterSimProcess sim({"--out", dir.Path("printed")});
    ASSERT_GT(sim.Port(), 0);
    CLayerSectionApp app;
    app.SetNoShowMessages(1);
    EngineSettings settings;
    settings.record.ResolutionZ = 0.03f;
    settings.record.BuildResX = 600;
    settings.record.BuildResY = 300;
    settings.materials = {"VeroWhite"};
    settings.log.writeLog = settings.log.writeDebugLog = 0;
    app.ApplySettings(settings);
    CBitmapBuild build(app);
    BitmapBuildOptions options;
    options.port = sim.Port();
    EXPECT_EQ(build.Build(dir.Path("job.txt"), options), 0);
    EXPECT_EQ(app.GetErrorCode(), 1009);
    EXPECT_EQ(app.GetErrorText().rfind("This job cannot be printed.\r\nPossible issues:", 0), 0u)
        << app.GetErrorText();
    EXPECT_NE(app.GetErrorText().find("Solution: Edit this job"), std::string::npos);
    EXPECT_EQ(build.LayersSent(), 0);
    EXPECT_EQ(WaitPlayed(), MessageSound());
    SetSeriesPrinter(SeriesPrinter{1});
}

} // namespace

} // namespace engine_sounds_test
