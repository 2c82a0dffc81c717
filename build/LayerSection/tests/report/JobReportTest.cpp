// The build report of a tray built to the printer simulator: its texts from
// the job's own values, the hand-overs for a finished and a failed job, and
// the report mailed through the properties library to a mail server started
// on loopback.
#include "report/JobReport.h"

#include "EngineFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include "SmtpSink.h"
#include "VxBuildProperies/ReportDelivery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace job_report_test {

namespace {

using trayfixtures::Node;

// What the delivery was handed.
struct Handed {
    std::vector<std::string> mails, prints, sms;
    std::vector<int> events;
    std::string attachment;
};

ReportDelivery Recorder(Handed& h) {
    ReportDelivery d;
    d.sendEmail = [&h](const char* text, const char* subject, const char* attachment, int event) {
        h.mails.push_back(text);
        EXPECT_EQ(subject, nullptr);
        h.attachment = attachment ? attachment : "";
        h.events.push_back(event);
        return 1;
    };
    d.sendPrint = [&h](const char* first, const char* second, const char*) {
        h.prints.push_back(std::string(first) + "|" + second);
        return 1;
    };
    d.sendSms = [&h](const char* text, int event) {
        h.sms.push_back(text);
        h.events.push_back(event);
        return 1;
    };
    return d;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Grams(float mg) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", double(mg) / 1000 + 0.49);
    return buf;
}

// Two 12 x 8 x 5 mm blocks on a tray of 10 layers.
struct ReportTray {
    fixtures::TempDir dir;
    CLayerSectionApp app;
    std::unique_ptr<CTrayBuild> build;
    ReportTray() {
        fixtures::WriteFile(dir.Path("block.stl"), fixtures::BinaryStl(trayfixtures::Block()));
        Node a("block.stl"), b("block.stl");
        trayfixtures::Translate(a, 12, 9, 0);
        trayfixtures::Translate(b, 40, 9, 0);
        EXPECT_TRUE(trayfixtures::WriteTray(dir.Path("tray.vtf"), {a, b}));
        app.SetNoShowMessages(1);
        EngineSettings settings = enginefixtures::HalfMmLayers(dir.Root());
        app.ApplySettings(settings);
        build = std::make_unique<CTrayBuild>(app);
    }
    int Build(int port) {
        TrayBuildOptions options;
        options.port = port;
        options.jobName = "Bracket, left";
        options.jobNumber = 7;
        options.link.acknowledgeMs = 15000;
        options.link.waitMs = 15000;
        return build->Build(dir.Path("tray.vtf"), options);
    }
};

struct ReportRow {
    const char* name;
    std::vector<std::string> simArgs;
    bool printer; // a printer listens
    int result;
};

TEST(JobReport, ATrayJobsReportFromItsOwnValues) {
    const std::vector<ReportRow> rows = {
        {"finished", {}, true, 1},
        {"stopped by the printer", {"--stop-after", "3"}, true, 0},
        {"no printer", {}, false, 0},
    };
    for (const ReportRow& row : rows) {
        SCOPED_TRACE(row.name);
        ReportTray tray;
        int port = 1; // nothing listens there
        std::unique_ptr<PrinterSimProcess> sim;
        if (row.printer) {
            sim = std::make_unique<PrinterSimProcess>(row.simArgs);
            ASSERT_GT(sim->Port(), 0);
            port = sim->Port();
        }
        ASSERT_EQ(tray.Build(port), row.result) << tray.app.GetErrorText();
        Handed h;
        ASSERT_TRUE(SendLastJobReport("/nowhere/tray.bmp", Recorder(h)));
        ASSERT_EQ(h.mails.size(), 1u);
        ASSERT_EQ(h.sms.size(), 1u);
        EXPECT_EQ(h.attachment, "/nowhere/tray.bmp");
        const std::string& mail = h.mails[0];
        const bool done = row.result == 1;
        EXPECT_EQ(h.events, (std::vector<int>(2, done ? 4 : 1)));
        EXPECT_EQ(h.prints.size(), done ? 1u : 0u);

        const std::string printer = "Job was printed by machine \"127.0.0.1\"\r\n\r\n";
        const std::string failed = "Job \"BRACKET, LEFT\" was not finished!\r\n";
        EXPECT_EQ(mail.rfind(done ? printer : failed + printer, 0), 0u) << mail;
        // A job that never reached its printer prepared none of its models.
        EXPECT_TRUE(Has(mail, std::string("List of models that were built within job ( total ") +
                                  (row.printer ? "2" : "0") + "):\r\n"));
        const std::string model = "    2) \"block\" ( Sizes XxYxZ : 12.00 x 8.00 x 5.00 ";
        EXPECT_EQ(Has(mail, model + (done ? "Model Weight: " : ");\r\n")), row.printer) << mail;
        // The job has a start time once the printer took its header, and
        // building times once a layer went out.
        EXPECT_EQ(Has(mail, "Job was started at "), row.printer);
        EXPECT_EQ(Has(mail, "Total Building Time: "), row.printer);
        EXPECT_TRUE(Has(mail, done ? "Job was finished at " : "Job was aborted at "));
        if (done) {
            // The estimate's weights of a 480 mm^3 block: about half a gram.
            EXPECT_FALSE(Has(mail, "Model Weight: 0 g")) << mail;
            const TrayBuildStatistics st = tray.build->Statistics();
            EXPECT_GT(st.calculated.model[0], 0.0f);
            EXPECT_TRUE(Has(mail, "Total Model material consumption: " +
                                      Grams(st.calculated.model[0]) + " g;\r\n"))
                << mail;
            EXPECT_TRUE(Has(mail, "Total Support material consumption: " +
                                      Grams(st.calculated.support) + " g;\r\n"));
            // Paper: the two parts as the mail holds them.
            const std::string& print = h.prints[0];
            EXPECT_EQ(mail, print.substr(0, print.find('|')) + print.substr(print.find('|') + 1));
        } else {
            EXPECT_TRUE(Has(mail, "Abort reason: " + tray.app.GetErrorText() + "\r\n")) << mail;
            EXPECT_FALSE(Has(mail, "consumption"));
            char slice[64];
            std::snprintf(slice, sizeof slice, "(Slice %3d);",
                          std::max(tray.build->LastPrintedSlice(), 0));
            EXPECT_TRUE(Has(mail, slice)) << mail;
        }
        // The SMS: the outcome up to its exclamation mark, who and when.
        const std::string sms = h.sms[0];
        const std::string head = done ? mail.substr(0, mail.find("Job was started"))
                                      : "Job \"BRACKET, LEFT\" was not finished";
        EXPECT_EQ(sms.rfind(head + " by \"127.0.0.1\" at ", 0), 0u) << sms;
        EXPECT_EQ(sms.back(), '!');
    }
}

TEST(JobReport, NoReportWithoutAnEndedJob) {
    ReportTray tray;
    Handed h;
    // A tray built by no job yet: its builder is not the report's source.
    ReportJobState state;
    EXPECT_TRUE(!CurrentJobReportState(state) || state.jobName != tray.dir.Path("tray.vtf"));
    {
        // A job stopped by the operator ends with status 2: no report.
        PrinterSimProcess sim({});
        ASSERT_GT(sim.Port(), 0);
        TrayBuildOptions options;
        options.port = sim.Port();
        options.progress = [&](int, int) { tray.build->Stop(); };
        options.link.acknowledgeMs = 15000;
        tray.build->Build(tray.dir.Path("tray.vtf"), options);
        EXPECT_EQ(tray.app.GetStatus(), kJobStopped);
        EXPECT_FALSE(SendLastJobReport(nullptr, Recorder(h)));
        EXPECT_TRUE(h.mails.empty() && h.sms.empty() && h.prints.empty());
    }
    // A builder that goes away is no source any more.
    tray.build.reset();
    EXPECT_FALSE(CurrentJobReportState(state) && state.jobName == tray.dir.Path("tray.vtf"));
    EXPECT_FALSE(SendLastJobReport(nullptr, Recorder(h)));
}

// The library's report settings, read by the test: mail and SMS on.
ReportSettingsView MailAndSms(const CReportInfo*) {
    ReportSettingsView v;
    v.sendByEmail = 1;
    v.sendToSms = 1;
    v.email = {{"ops@example.org", 0xFFFFFFFF}};
    v.sms = {{"+1 555 0100", 4}};
    return v;
}

TEST(JobReport, TheExportMailsTheReport) {
    SmtpSink sink;
    ASSERT_GT(sink.Port(), 0) << "the test mail server did not start (python3-aiosmtpd)";
    ReportTray tray;
    fixtures::WriteFile(tray.dir.Path("tray.bmp"), "BMpicture");
    PrinterSimProcess sim({});
    ASSERT_GT(sim.Port(), 0);
    ASSERT_EQ(tray.Build(sim.Port()), 1) << tray.app.GetErrorText();

    const char* before = std::getenv("VARNO_INI_DIR");
    const std::string saved = before ? before : "";
    setenv("VARNO_INI_DIR", tray.dir.Root().c_str(), 1);
    std::ofstream(tray.dir.Path("VxStudio.ini"))
        << "[Mail]\nServer=127.0.0.1\nPort=" << sink.Port()
        << "\nSender=station@example.org\nSMS Gateway=sms.example.org\n";
    SetReportSettingsReader(MailAndSms);
    const int sent = bSendRepEmail(tray.dir.Path("tray.bmp").c_str());
    SetReportSettingsReader(nullptr);
    if (before)
        setenv("VARNO_INI_DIR", saved.c_str(), 1);
    else
        unsetenv("VARNO_INI_DIR");
    EXPECT_EQ(sent, 1);

    const std::vector<std::string> mails = sink.Messages();
    ASSERT_EQ(mails.size(), 2u);
    // The report: its first line as the subject, the picture attached.
    const auto mail = std::find_if(mails.begin(), mails.end(), [](const std::string& m) {
        return Has(m, "X-Envelope-To: ops@example.org");
    });
    ASSERT_NE(mail, mails.end());
    EXPECT_TRUE(Has(*mail, "Subject: Job was printed by machine \"127.0.0.1\"\r\n")) << *mail;
    EXPECT_TRUE(Has(*mail, "filename=\"tray.bmp\""));
    // The SMS: a subject-only mail to the gateway.
    const auto sms = std::find_if(mails.begin(), mails.end(), [](const std::string& m) {
        return Has(m, "X-Envelope-To: +15550100@sms.example.org");
    });
    ASSERT_NE(sms, mails.end());
    EXPECT_TRUE(Has(*sms, "Subject: Job was printed by machine \"127.0.0.1\" List of models"))
        << *sms;
}

} // namespace

} // namespace job_report_test
