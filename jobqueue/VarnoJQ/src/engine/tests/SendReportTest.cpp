// The server's report request for a job the engine has built: the report goes
// to the job's own recipients through the station's mail server (a real one,
// started on loopback).
#include "LayerSectionEngine.h"
#include "ReportInfoCalls.h"

#include "LayerSectionApp.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"
#include "SmtpSink.h"
#include "VxBuildProperies/ReportInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace send_report_test {

namespace {

// Runs a job to its end against a simulated printer, asks for the report, and then checks the
// envelope recipients that the mail server received.
TEST(SendReport, AFinishedJobIsMailedToItsRecipients) {
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0) << "the test mail server did not start (python3-aiosmtpd)";
    fixtures::TempDir dir;
    const char* before = std::getenv("VARNO_INI_DIR");
    // Copied because a later setenv may invalidate the text that getenv returned; the pointer
    // itself then serves only to tell set from unset.
    const std::string saved = before ? before : "";
    setenv("VARNO_INI_DIR", dir.Root().c_str(), 1);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the engine runs.
    std::ofstream(dir.Path("VxStudio.ini"))
        << "[Mail]\nServer=127.0.0.1\nPort=" << sink.Port()
        << "\nSender=station@example.org\nSMS Gateway=sms.example.org\n";
    ASSERT_TRUE(trayfixtures::WriteOneBlockTray(dir));

    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    PrinterLinkSettings link;
    link.acknowledgeMs = 15000;
    SetJobPrinter("127.0.0.1", sim.Port(), link);
    RegisterReportInfoCalls();
    const std::string logs = dir.Root();
    auto engine = LayerSectionEngine({}, [logs](const std::string&) {
        EngineSettings settings;
        settings.record = trayfixtures::Record(0.5f);
        settings.threads = 2;
        settings.log.folder = logs;
        return settings;
    });
    CReportInfo info;
    info.SendByEmail = 1;
    info.SendToSms = 1;
    info.EmailRecipients = {RepItemData("ops@example.org", 4), RepItemData("late@example.org", 1)};
    info.SmsRecipients = {RepItemData("+1 555 0100", 4)};
    engine->SetReportInfo(&info);
    ASSERT_TRUE(engine->OpenDocumentFile(dir.Path("tray.vtf"), ""));
    ASSERT_TRUE(engine->Build("Left bracket", 12, "tester"));
    ASSERT_TRUE(WaitForJobThread(60000));
    ASSERT_EQ(engine->GetStatus(), kJobDone) << engine->GetError();

    const int sent = engine->SendReport(dir.Path("tray.bmp"));
    if (before)
        setenv("VARNO_INI_DIR", saved.c_str(), 1);
    else
        unsetenv("VARNO_INI_DIR");
    // The result is 1 although two messages go out, so it is not a count of messages.
    EXPECT_EQ(sent, 1);
    // The finish goes to those who asked for finished jobs: the mail with
    // the report, and the SMS.
    std::vector<std::string> to;
    for (const std::string& mail : sink.Messages()) {
        // 15 is the length of the header name with its colon and space, so the address starts
        // right after it.
        const std::size_t at = mail.find("X-Envelope-To: ") + 15;
        to.push_back(mail.substr(at, mail.find("\r\n", at) - at));
        EXPECT_NE(mail.find("Subject: Job was printed by machine \"127.0.0.1\""), std::string::npos)
            << mail;
    }
    std::sort(to.begin(), to.end());
    // The SMS number loses its spaces and becomes an address at the gateway from the ini file.
    // Sorting makes the check independent of arrival order, and '+' sorts before letters.
    EXPECT_EQ(to, (std::vector<std::string>{"+15550100@sms.example.org", "ops@example.org"}));
    engine->CancelJob();
    // Lets the engine go while info, the simulator and the mail server still exist; info is
    // declared after the engine and would otherwise be destroyed first.
    engine.reset();
}

} // namespace

} // namespace send_report_test
