// The preview service on a private session bus, driven by gdbus (an outside
// client): each method's answer and its effect on the preview's pictures
// and packs, ShowTray before GetMainWnd, Exit ending the process with the
// signal Closed, the quiet-time exit after the last caller left, and the
// registration switches.
#include "ChildProcess.h"
#include "GlanceTray.h"
#include "JobGlance/JobDocument.h"
#include "JobGlance/JobGlance.h"
#include "LayerSection/JobPreview.h"
#include "SessionBus.h"
#include "_QxScene/QxNode_.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace scene3d_server_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The method's answer as gdbus prints it ("(1,)", "('text', 1)", "()").
std::string Call(const std::string& method, const std::vector<std::string>& args = {}) {
    std::string command = "gdbus call --session --dest org.varno.Scene3dServer --object-path "
                          "/TrdViewCom --method org.varno.ITrdViewCom." +
                          method;
    command += " --";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[1024];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class Scene3dServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Bus.Up());
        // The service as a headless station runs it: the preview's pictures
        // only (its window is tested with the window library).
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            unsetenv(name);
        setenv("VARNO_INI_DIR", m_Dir.Root().c_str(), 1);
        setenv("VARNO_DATA_DIR", m_Dir.Root().c_str(), 1);
        m_sTray = m_Dir.Path("t1.vtf");
        ASSERT_TRUE(glancetray::WriteBlockAndArch(m_Dir, m_sTray));
    }

    std::unique_ptr<ChildProcess> StartServer() {
        auto server = std::make_unique<ChildProcess>(
            std::vector<std::string>{SCENE3D_SERVER, "--foreground"});
        std::string line;
        EXPECT_TRUE(server->ReadLine(line, 20s));
        EXPECT_EQ(line, "ready");
        return server;
    }

    fixtures::TempDir m_Dir;
    SessionBus m_Bus;
    std::string m_sTray;
};

TEST_F(Scene3dServerTest, EachMethodForwardsToThePreviewAndAnswersItsResult) {
    auto server = StartServer();
    // Nothing to show before the preview's main window exists.
    EXPECT_EQ(Call("ShowTray", {"1"}), "()");
    EXPECT_EQ(Call("GetMainWnd", {"0"}), "(1,)");
    EXPECT_EQ(Call("ShowTray", {"1"}), "()");
    EXPECT_EQ(Call("SetTitle", {"Job 7"}), "()");

    EXPECT_EQ(Call("OpenDocumentFile", {m_Dir.Path("missing.vtf"), ""}), "(0,)");
    EXPECT_EQ(Call("OpenDocumentFile", {m_sTray, "Job 7"}), "(1,)");
    EXPECT_EQ(Call("OpenDocumentFile", {m_sTray, ""}), "(2,)");
    EXPECT_EQ(Call("OnFileOpen"), "('',)");

    EXPECT_EQ(Call("ShowReadyNodes", {"100"}), "()");
    EXPECT_EQ(Call("ShowLayerSection", {"2.5", "1"}), "()");
    EXPECT_TRUE(fs::exists(m_Dir.Path("t1_progress.jpg")));
    EXPECT_EQ(Call("CreateSceneBitmap"), "()");
    EXPECT_TRUE(fs::exists(m_Dir.Path("t1.bmp")));

    // A node the tray does not hold hides nothing and draws nothing; a
    // model's node redraws the picture.
    std::string modelId;
    {
        CJobDocument* mine = jobglance::OpenDocumentFile(m_sTray.c_str(), nullptr);
        ASSERT_NE(mine, nullptr);
        modelId = JobPreviewNodeKey(mine->Models()[0].node);
        jobglance::CloseAllDocuments();
    }
    fs::remove(m_Dir.Path("t1.bmp"));
    EXPECT_EQ(Call("HideNode", {"no such node"}), "()");
    EXPECT_FALSE(fs::exists(m_Dir.Path("t1.bmp")));
    EXPECT_EQ(Call("HideNode", {modelId}), "()");
    EXPECT_TRUE(fs::exists(m_Dir.Path("t1.bmp")));
    EXPECT_EQ(Call("RedrawAllViews"), "()");

    const std::string pack = m_Dir.Path("job.vzf");
    EXPECT_EQ(Call("PackModel", {pack}), "(1,)");
    ASSERT_TRUE(fs::exists(pack));
    fs::create_directories(m_Dir.Path("unpacked"));
    EXPECT_EQ(Call("UnPackModel", {pack, m_Dir.Path("unpacked")}),
              "('" + m_Dir.Path("unpacked") + "/t1.vtf', 1)");
    EXPECT_TRUE(fs::exists(m_Dir.Path("unpacked/t1.vtf")));
    // A missing pack: its message is shown without waiting for anyone.
    EXPECT_EQ(Call("UnPackModel", {m_Dir.Path("gone.vzf"), m_Dir.Path("unpacked")}), "('', 0)");

    EXPECT_EQ(Call("CloseAllDocuments"), "()");
    fs::remove(m_Dir.Path("t1_progress.jpg"));
    EXPECT_EQ(Call("ShowLayerSection", {"3", "1"}), "()");
    EXPECT_FALSE(fs::exists(m_Dir.Path("t1_progress.jpg")));
    EXPECT_EQ(Call("PackModel", {m_Dir.Path("job2.vzf")}), "(0,)");

    // Exit closes the preview window (the signal Closed) and ends the server.
    ChildProcess monitor({"/usr/bin/gdbus", "monitor", "--session", "--dest",
                          "org.varno.Scene3dServer", "--object-path", "/TrdViewCom"});
    // It listens once it has told who owns the name.
    std::string line;
    while (line.find(" is owned by ") == std::string::npos)
        ASSERT_TRUE(monitor.ReadLine(line, 10s));
    EXPECT_EQ(Call("Exit"), "()");
    std::vector<std::string> signals;
    while (monitor.ReadLine(line, 10s) && line.find("does not have an owner") == std::string::npos)
        signals.push_back(line);
    EXPECT_EQ(signals, std::vector<std::string>{"/TrdViewCom: org.varno.ITrdViewCom.Closed ()"});
    EXPECT_EQ(server->Wait(10s), 0);
}

TEST_F(Scene3dServerTest, TheServerEndsAQuietTimeAfterItsLastCallerLeft) {
    auto server = StartServer();
    const auto start = std::chrono::steady_clock::now();
    // Each gdbus call is a caller that leaves the bus when it is answered.
    EXPECT_EQ(Call("GetMainWnd", {"0"}), "(1,)");
    EXPECT_EQ(server->Wait(20s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4500ms);
}

TEST_F(Scene3dServerTest, RegistrationSwitchesEndAndASecondServerFindsTheNameTaken) {
    for (const char* sw : {"-RegServer", "/unregserver", "-REGSERVER"}) {
        ChildProcess reg({SCENE3D_SERVER, sw});
        EXPECT_EQ(reg.Wait(10s), 0) << sw;
    }
    auto server = StartServer();
    ChildProcess second({SCENE3D_SERVER, "--foreground"});
    EXPECT_EQ(second.Wait(20s), 1);
    EXPECT_EQ(Call("Exit"), "()");
    EXPECT_EQ(server->Wait(10s), 0);
}

// A bus that knows the service by its activation file starts the server for
// the first call; the installed file differs only in the program's path.
TEST_F(Scene3dServerTest, TheBusStartsTheServerForItsFirstCaller) {
    const fs::path services = m_Dir.Path("services");
    fs::create_directories(services);
    std::ifstream shipped(std::string(SCENE3D_SERVICE_DIR) + "/org.varno.Scene3dServer.service");
    std::string text((std::istreambuf_iterator<char>(shipped)), {});
    const std::size_t exec = text.find("Exec=");
    ASSERT_NE(exec, std::string::npos);
    text.replace(exec, text.find('\n', exec) - exec, std::string("Exec=") + SCENE3D_SERVER);
    std::ofstream(services / "org.varno.Scene3dServer.service") << text;
    const fs::path config = m_Dir.Path("bus.conf");
    // The system's session bus rules with one more service folder.
    std::ofstream(config) << "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                             "<servicedir>"
                          << services.string() << "</servicedir></busconfig>\n";
    ChildProcess daemon({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                         "--print-address=1"});
    std::string address;
    ASSERT_TRUE(daemon.ReadLine(address, 10s));
    const std::string previous = getenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(Call("GetMainWnd", {"0"}), "(1,)");
    EXPECT_EQ(Call("Exit"), "()");
    setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
}

} // namespace

} // namespace scene3d_server_test
