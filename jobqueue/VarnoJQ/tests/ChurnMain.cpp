// VarnoJQ_churn DATA ROUND COUNT: starts the server core on DATA (recovering
// what is there), then queues COUNT jobs titled "ROUND-i", moves some of them
// to Building and sends others as packages whose picture is asked for at once
// (which unpacks them), printing "acked TITLE" once each job is stored. Killed
// at random by the tests, which then check that every acknowledged job is
// there once, naming files that exist.
#include "TestApp.h"

#include "jq/JobStates.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// An unpack that puts the package's bytes into the job's folder as its tray.
class CopyUnpack : public ISceneFiles {
public:
    bool UnPackModel(const std::string& pack, const std::string& folder,
                     std::string& trayPath) override {
        trayPath = folder + "/" + std::filesystem::path(pack).stem().string() + ".vtf";
        std::error_code ec;
        return std::filesystem::copy_file(pack, trayPath, ec);
    }
    bool OpenDocument(const std::string&) override { return false; }
    bool GetSceneProp(const std::string&, const std::string&, std::string&) override {
        return false;
    }
    void CloseDocument() override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const std::string data = argv[1];
    const std::string round = argv[2];
    const int count = std::atoi(argv[3]);
    ServerServices services = NeutralServices();
    struct Quiet : IServerLog {
        void WriteLogStr(const std::string&, int) override {}
    };
    services.log = std::make_shared<Quiet>();
    services.scene = std::make_shared<CopyUnpack>();
    CTestApp app(ServerSettings::Read(data, data), services);
    std::string error;
    if (!app.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("started\n");
    std::fflush(stdout);
    const std::string packs = data + "/Packs";
    std::filesystem::create_directories(packs);
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<myel>();
        job->sTitle = round + "-" + std::to_string(i);
        job->iTime = 1; // no scene to read
        const bool packed = i % 3 == 1;
        if (packed) {
            job->sPkgFilePath = packs + "/" + job->sTitle + ".vzf";
            std::ofstream(job->sPkgFilePath, std::ios::binary) << job->sTitle;
            job->bFlags |= jq::kFlagPacked;
        }
        const int number = app.InsertJob(std::move(job), true, false);
        if (number <= 0 || !app.SaveState())
            return 1;
        if (i % 3 == 0)
            app.SetJobState(number, jq::kStateBuilding), app.SaveState();
        std::printf("acked %s %d\n", (round + "-" + std::to_string(i)).c_str(), number);
        std::fflush(stdout);
        if (packed) {
            std::string picture;
            app.GetPreviewImageOfJob(number, picture, false);
        }
    }
    return 0;
}
