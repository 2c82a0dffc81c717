// The window and the link to the server as the user meets them: the server
// that starts itself again after a job is back without a word, a server
// that is away for a while is told once as it goes and once as it comes
// back, and the status bar follows the link.
#include "ClientWindowFixture.h"

#include <QTest>

#include <algorithm>

namespace client_link_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client_window_fixture::ClientWindowTest;
using client_window_fixture::Options;

constexpr const char* kBroken = "Connection with server has been broken";
constexpr const char* kBack = "Connection with server has been established";

// The boxes that tell of a failure of the link (its own texts, the
// connect's, the broken-link alert).
std::vector<std::string> LinkFailures(const std::vector<std::string>& asked) {
    std::vector<std::string> failures;
    for (const std::string& text : asked)
        if (text.find("Connection is closed") != std::string::npos ||
            text.find("connect") != std::string::npos || text == kBroken)
            failures.push_back(text);
    return failures;
}

// The server starts itself again after the job it completed (no bus client
// holds it): the link closes and opens again, and the window shows no
// failure of it, neither in a box nor in the status bar.
TEST_F(ClientWindowTest, AServerRestartAfterAJobShowsNoFailure) {
    // The restart comes as soon as the job is completed, on the same link
    // port.
    fs::create_directories(m_Dir + "/serverini");
    std::ofstream(m_Dir + "/serverini/VxStudio.ini") << "[JobManager]\r\nRestart Quiet Time=0\r\n";
    ASSERT_EQ(StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, m_nPort), m_nPort);
    RestartClient("127.0.0.1:" + std::to_string(m_nPort));
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 300;
    CClientFrame frame(bus, prompts, options);
    ASSERT_TRUE(frame.Sync());
    const int number = Submit("restarting", 0.5f);
    ASSERT_GT(number, 0);
    // The daemon sees the link go with the old server and come back with
    // the new one.
    ASSERT_FALSE(WaitFor("link down").empty());
    ASSERT_FALSE(WaitFor("link up").empty());
    const std::string connected = "Connected to 127.0.0.1:" + std::to_string(m_nPort);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.StatusText(2) == connected; }, 60000))
        << frame.StatusText(2);
    // Two more polls of the daemon (every 4 s): the status bar stays clean.
    QTest::qWait(9000);
    EXPECT_EQ(frame.StatusText(2), connected);
    EXPECT_EQ(LinkFailures(prompts.asked), std::vector<std::string>{})
        << ::testing::PrintToString(prompts.asked);
}

// A server away for longer than the broken-link alert waits: the loss is
// told once, the return once, nothing else; while it is away the status
// bar says there is no link, and once it is back only the link.
TEST_F(ClientWindowTest, AnOutageIsToldOnceAsItStartsAndOnceAsItEnds) {
    // The daemon's start-up has read the printer's record: no request of
    // its own is under way when the server goes.
    ASSERT_FALSE(WaitFor("machine ").empty());
    CClientBus bus(Connection("window"));
    ScriptedPrompts prompts;
    ClientFrameOptions options = Options();
    options.pollMs = 300;
    CClientFrame frame(bus, prompts, options);
    ASSERT_TRUE(frame.Sync());
    const std::string server = "127.0.0.1:" + std::to_string(m_nPort);
    ASSERT_EQ(frame.StatusText(2), "Connected to " + server);

    m_Server.reset();
    ASSERT_FALSE(WaitFor("link down").empty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::count(prompts.asked.begin(), prompts.asked.end(), kBroken) == 1; },
        60000))
        << ::testing::PrintToString(prompts.asked);
    EXPECT_EQ(frame.StatusText(2).rfind("No link to " + server, 0), 0u) << frame.StatusText(2);
    // The alert stays one while the server stays away.
    QTest::qWait(5000);
    EXPECT_EQ(prompts.asked, std::vector<std::string>{kBroken});

    ASSERT_EQ(StartLinkServer(m_Server, VARNOJQ_PROGRAM, m_Dir, m_nPort), m_nPort);
    ASSERT_FALSE(WaitFor("link up").empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.asked.size() == 2; }, 30000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frame.StatusText(2) == "Connected to " + server; }, 30000))
        << frame.StatusText(2);
    // Two more polls of the daemon (every 4 s) with the link up: nothing
    // more is told.
    QTest::qWait(9000);
    EXPECT_EQ(prompts.asked, (std::vector<std::string>{kBroken, kBack}));
    EXPECT_EQ(frame.StatusText(2), "Connected to " + server);
}

} // namespace client_link_test
