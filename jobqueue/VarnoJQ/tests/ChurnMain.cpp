// VarnoJQ_churn DATA ROUND COUNT: starts the server core on DATA (recovering
// what is there), then queues COUNT jobs titled "ROUND-i" and moves some of
// them to Building, printing "acked TITLE" once each job is stored. Killed at
// random by the tests, which then check that every acknowledged job is there
// once.
#include "TestApp.h"

#include "jq/JobStates.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
    CTestApp app(ServerSettings::Read(data, data), services);
    std::string error;
    if (!app.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("started\n");
    std::fflush(stdout);
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<myel>();
        job->sTitle = round + "-" + std::to_string(i);
        job->iTime = 1; // no scene to read
        const int number = app.InsertJob(std::move(job), true, false);
        if (number <= 0 || !app.SaveState())
            return 1;
        if (i % 3 == 0)
            app.SetJobState(number, jq::kStateBuilding), app.SaveState();
        std::printf("acked %s %d\n", (round + "-" + std::to_string(i)).c_str(), number);
        std::fflush(stdout);
    }
    return 0;
}
