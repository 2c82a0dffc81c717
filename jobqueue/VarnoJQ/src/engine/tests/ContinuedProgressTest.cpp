// The 3D progress of a job continued from a layer, drawn by the job preview
// the daemon links: while the job's tray is prepared again its printed part
// already stands built, in the station's ready colour, in the progress
// picture clients fetch; read back with djpeg.
#include "LayerSectionEngine.h"
#include "TestApp.h"
#include "TrayFiles.h"

#include "jq/JobStates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef DJPEG_PROGRAM
namespace continued_progress_test {

namespace {

namespace fs = std::filesystem;

// The engine as far as a continued job's start needs it: the tray opens and
// the build is taken; it is still being prepared (status 1).
class PreparingEngine : public IBuildEngine {
public:
    bool InBuild() override { return building; }
    int GetStatus() override { return building ? 1 : 9; }
    std::string GetError() override { return {}; }
    int GetNumOfSlices() override { return 0; }
    float GetTrayHeight() override { return 0; }
    int GetJobType() override { return -1; }
    int GetTimeTillSlice(int) override { return 0; }
    bool OpenDocumentFile(const std::string&, const std::string&) override { return true; }
    bool Build(const std::string&, int, const std::string&) override { return false; }
    bool Continue(int fromSlice, const std::string&, int, int, int, const std::string&) override {
        continuedFrom = fromSlice;
        building = true;
        return true;
    }
    void Stop() override {}
    void Pause() override {}
    void CancelJob() override { building = false; }

    bool building = false;
    int continuedFrom = -1;
};

class ContinuedProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/varnojqcontXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
        fs::create_directories(m_Dir + "/Config");
        // The station's ready colour: red (0x00BBGGRR).
        setenv("VARNO_INI_DIR", m_Dir.c_str(), 1);
        std::ofstream(m_Dir + "/VxStudio.ini") << "[VxPlacementValidation]\r\nReadyColor=255\r\n";
    }
    void TearDown() override {
        unsetenv("VARNO_INI_DIR");
        fs::remove_all(m_Dir);
    }

    // Red pixels of a JPEG as djpeg decodes it; -1 when it cannot be read.
    int RedPixels(const std::string& jpeg) {
        const std::string ppm = m_Dir + "/back.ppm";
        fs::remove(ppm);
        if (std::system(
                (std::string(DJPEG_PROGRAM) + " -pnm -outfile " + ppm + " " + jpeg).c_str()) != 0)
            return -1;
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        if (magic != "P6" || w <= 0 || h <= 0)
            return -1;
        std::vector<uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
        in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
        int red = 0;
        for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3)
            red += rgb[i] > 80 && rgb[i] > 3 * rgb[i + 1] + 20 && rgb[i] > 3 * rgb[i + 2] + 20;
        return red;
    }

    std::string m_Dir;
};

// A 10 x 10 x 4 mm box on the tray, its last build 40 layers of 0.25 mm: a job
// continued above the box's top shows it built (red), one continued below it
// shows the box cut at that height and not built; a job started afresh
// shows nothing before its layers go out.
TEST_F(ContinuedProgressTest, AContinuedJobsPrintedPartShowsInTheReadyColour) {
    const struct Row {
        const char* name;
        int continueFrom; // 0: restarted from the start
        bool picture;     // a progress picture while the tray is prepared
        bool ready;       // the box in the ready colour
    } rows[] = {
        {"continued above the box", 20, true, true},
        {"continued inside the box", 8, true, false},
        {"restarted from the start", 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = m_Dir + "/" + std::to_string(row.continueFrom);
        fs::create_directories(folder);
        trayfiles::BoxStl(folder + "/box.stl", 10, 10, 4);
        const std::string tray = folder + "/job.vtf";
        trayfiles::TrayFile(tray, "box.stl");

        auto engine = std::make_shared<PreparingEngine>();
        ServerServices services = NeutralServices();
        services.engine = engine;
        services.preview = JobGlancePreview();
        ServerSettings settings = ServerSettings::Read(folder, folder);
        settings.trayLockFile = folder + "/Wait4VxStExits.lock";
        settings.trayLockWaitMs = 50;
        CTestApp app(settings, services, [] { return int64_t(1700000000); });
        std::string error;
        ASSERT_TRUE(app.Start(&error)) << error;

        auto job = std::make_unique<myel>();
        job->sTitle = "job";
        job->iState = jq::kStateStopped;
        job->iTime = 60;
        job->iNumSlices = 40;
        job->fHeight = 10;
        job->iCurSlice = 20;
        job->sPkgFilePath = tray;
        const int key = app.InsertJob(std::move(job), true, false);
        ASSERT_GT(key, 0);
        myel* queued = app.Queue().GetJobFromId(key);
        ASSERT_TRUE(queued);
        app.SetContinueSlice(row.continueFrom);
        app.RestartJob(*queued);
        ASSERT_EQ(engine->continuedFrom, row.continueFrom);
        ASSERT_EQ(app.CurrentJob(), queued);
        ASSERT_EQ(queued->iState, jq::kStatePreprocessing);

        // A review meanwhile shows the part printed before the continue (the
        // job's slice count is counted anew by its build): its share of the
        // 40 layers of 10 mm.
        double ready = 0;
        EXPECT_EQ(app.ReviewJob(queued->iStartNumber, &ready), tray);
        EXPECT_DOUBLE_EQ(ready, row.continueFrom > 0 ? 10.0 * row.continueFrom / 40 : -1.0);

        // The operator opens the 3D progress while the tray is prepared.
        ASSERT_TRUE(app.SetPreview3D(true));
        std::string path;
        // (A restart from the start numbers the job anew.)
        const bool got = app.GetPreviewImageOfJob(queued->iStartNumber, path, true);
        EXPECT_EQ(got && path == folder + "/job_progress.jpg", row.picture) << path;
        if (row.picture) {
            const int red = RedPixels(path);
            ASSERT_GE(red, 0);
            if (row.ready)
                EXPECT_GT(red, 500);
            else
                EXPECT_EQ(red, 0);
        }
        // The build's own reports take the picture on from there.
        app.FollowSection();
        EXPECT_TRUE(app.SetPreview3D(false) == false);
    }
}

} // namespace

} // namespace continued_progress_test
#endif
