// The client's poll against a server of the link whose queue the test sets:
// the user's own job is announced once as it starts and once as it
// completes, a job first seen far into its build silently, other users'
// jobs never; a failure's text is shown once however often it repeats; the
// build options name the printer's current materials for the station.
#include "ClientCore.h"
#include "LinkTestSupport.h"

#include <gtest/gtest.h>

namespace client_core_test {

namespace {

using namespace std::chrono_literals;

class ClientCoreTest : public linktest::LinkTest {
protected:
    std::unique_ptr<CClientCore> MakeCore() {
        ClientSettings settings;
        settings.dataFolder = std::string(m_Dir / "client");
        settings.iniFolder = std::string(m_Dir / "ini");
        settings.serverHost = "127.0.0.1";
        settings.linkPort = m_pServer->Port();
        ClientHooks hooks;
        hooks.sound = [this](const std::string& wave) { m_Events.push_back("sound " + wave); };
        hooks.alert = [this](const std::string& text, int ms) {
            m_Events.push_back("alert " + text.substr(text.find_first_not_of(" \r\n")) + " " +
                               std::to_string(ms));
        };
        hooks.showError = [this](const std::string& text) { m_Events.push_back("error " + text); };
        hooks.currentMaterials = [this](const std::string& resin, const std::string& support) {
            m_Events.push_back("materials " + resin + "|" + support);
        };
        return std::make_unique<CClientCore>(settings, "9.2.11.6825", hooks);
    }
    // Puts a job at the head of the server's queue.
    void Head(int number, const std::string& title, const std::string& owner, int state, int slice,
              int startSlice) {
        std::lock_guard<std::mutex> l(m_Queue.m);
        m_Queue.queue.Clear();
        auto job = std::make_unique<myel>();
        job->sTitle = title;
        job->sOwner = owner;
        job->iState = state;
        job->iCurSlice = slice;
        job->iContSlice = startSlice;
        job->iStartNumber = job->iJobNumber = job->iFirstNumber = number;
        m_Queue.queue.AddTail(std::move(job));
    }
    std::vector<std::string> Take() { return std::exchange(m_Events, {}); }
    std::vector<std::string> m_Events;
};

TEST_F(ClientCoreTest, OwnJobsAreAnnouncedOnceAsTheyStartAndComplete) {
    StartServer();
    auto core = MakeCore();
    const std::string me = CClientCore::LoginName();
    std::string shouted = me;
    for (char& c : shouted)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string started = "alert Job j started 5000";
    const std::string completed = "alert Job j successfully completed 5000";
    const std::string soundStart = "sound JQ_Print Started.WAV";
    const std::string soundDone = "sound JQ_Printing Completed.WAV";
    struct Step {
        const char* what;
        std::string owner;
        int state, slice, start;
        std::vector<std::string> events;
    };
    const std::vector<Step> steps = {
        {"waiting", me, jq::kStateWaiting, 0, 0, {}},
        {"started (owner in other case)", shouted, jq::kStateBuilding, 1, 0, {soundStart, started}},
        {"still building", me, jq::kStateBuilding, 40, 0, {}},
        {"completed", me, jq::kStateCompleted, 50, 0, {soundDone, completed}},
        {"still completed", me, jq::kStateCompleted, 50, 0, {}},
        {"continued at 30", me, jq::kStateBuilding, 31, 30, {soundStart, started}},
        {"paused", me, jq::kStatePaused, 32, 30, {}},
        {"another user's job", "someone", jq::kStateBuilding, 0, 0, {}},
        {"another user's job done", "someone", jq::kStateCompleted, 9, 0, {}},
        {"first seen at slice 200", me, jq::kStateBuilding, 200, 0, {}},
        {"its completion", me, jq::kStateCompleted, 300, 0, {soundDone, completed}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Head(7, "j", step.owner, step.state, step.slice, step.start);
        core->Poll();
        EXPECT_EQ(Take(), step.events);
    }
}

// The poll's failures are kept as the error, never shown: the server that
// went is told by the broken-link alert. A request's failure is shown once
// until its text changes.
TEST_F(ClientCoreTest, APollsFailureIsKeptAndARequestsFailureIsShownOnce) {
    StartServer();
    auto core = MakeCore();
    core->Poll();
    EXPECT_TRUE(core->IsConnected());
    EXPECT_EQ(core->Error(), "");
    m_pServer.reset();
    // The open link fails first (its own text), then every connect.
    core->Poll();
    EXPECT_EQ(Take(), std::vector<std::string>{});
    EXPECT_NE(core->Error(), "");
    for (int i = 0; i < 3; ++i)
        core->Poll();
    EXPECT_EQ(Take(), std::vector<std::string>{});
    EXPECT_EQ(core->Error().rfind("Cann't connect to Zuz Erevevu", 0), 0u) << core->Error();
    EXPECT_FALSE(core->IsConnected());
    // A request's failure is shown, once while its text stays the same.
    AddJobRequest model;
    model.path = m_Dir / "x.stl";
    EXPECT_EQ(core->AddJob(model), -1);
    EXPECT_EQ(Take(), std::vector<std::string>{"error Bad format"});
    EXPECT_EQ(core->AddJob(model), -1);
    EXPECT_EQ(Take(), std::vector<std::string>{});
}

TEST_F(ClientCoreTest, BuildOptionsNameThePrintersCurrentMaterials) {
    StartServer();
    auto core = MakeCore();
    struct Row {
        std::vector<std::string> models;
        int index;
        std::string expected;
    };
    // A name with a line break would add entries to the station's
    // configuration: it names nothing.
    const Row rows[] = {
        {{"VeroClear", "VeroWhite"}, 1, "materials VeroWhite|Tintora390"},
        {{"VeroClear", "VeroWhite"}, 0, "materials VeroClear|Tintora390"},
        {{"VeroClear", "VeroWhite"}, -1, "materials |Tintora390"},
        {{"VeroClear", "VeroWhite"}, 2, "materials |Tintora390"},
        {{"Vero\r\n[Machine Settings]\r\nMachine Type=2"}, 0, "materials |Tintora390"},
    };
    for (const Row& row : rows) {
        {
            std::lock_guard<std::mutex> l(m_Queue.m);
            m_Queue.buildModels = row.models;
            m_Queue.buildIndex = row.index;
        }
        EXPECT_FALSE(core->BuildOptions().empty()) << row.expected;
        std::vector<std::string> events = Take();
        std::erase_if(events, [](const std::string& e) { return e.rfind("materials ", 0) != 0; });
        EXPECT_EQ(events, std::vector<std::string>{row.expected});
    }
}

} // namespace

} // namespace client_core_test
