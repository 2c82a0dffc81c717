// Report delivery: e-mail and SMS to a real mail server started on loopback,
// printed pages checked with poppler's tools, the exports' two records.
#include "VxBuildProperies/ReportDelivery.h"

#include "report/ReportPrint.h"
#include "report/ReportSend.h"

#include "SmtpSink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn further down, so that the print scheduler inherits the test's environment.
extern char** environ;

namespace report_delivery_test {

namespace fs = std::filesystem;

namespace {

// Returns what the command wrote to standard output and ignores its exit status. A command that
// cannot be started gives an empty string, which is why the tests can use "command -v" with an
// empty result as the sign of a missing tool.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// the caller's check on the contents fails instead of the read.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The events are a bit mask: 4 | 1 stands for a recipient who wants event 4 and event 1.
ReportRecipientView R(const std::string& address, uint32_t events) {
    return {address, events};
}

// Gives each mail test its own mail server and settings that point to it. The sink keeps
// collecting for the whole test, so a test that sends several times must skip the mails it has
// already looked at.
class ReportMail : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test sends mail to port
        // 0.
        ASSERT_GT(m_Sink.Port(), 0) << "the test mail server did not start (python3-aiosmtpd)";
        m_Mail.smtp.server = "127.0.0.1";
        m_Mail.smtp.port = m_Sink.Port();
        m_Mail.smtp.sender = "station@example.org";
        m_Mail.smsGateway = "sms.example.org";
    }
    std::vector<std::string> Recipients() const {
        std::vector<std::string> out;
        for (const std::string& mail : m_Sink.Messages()) {
            // The server records the envelope recipient in this header; 15 is the length of
            // "X-Envelope-To: ", so the position is that of the address itself.
            const std::size_t at = mail.find("X-Envelope-To: ") + 15;
            out.push_back(mail.substr(at, mail.find("\r\n", at) - at));
        }
        return out;
    }
    SmtpSink m_Sink;
    ReportMailSettings m_Mail;
};

// A mail goes to those whose mask contains the event. Event 1 reaches a (mask 1) and b (mask 5)
// but not c (mask 4). Having nobody to send to counts as success, while one bad entry turns the
// result into 0 without holding back the other mails.
TEST_F(ReportMail, RecipientsOfTheEvent) {
    const std::string text = "Job \"GEARS\" was not finished!\r\nAbort reason: x\r\n";
    struct Row {
        const char* name;
        ReportSettingsView record;
        int event;
        int result;
        std::vector<std::string> delivered;
    };
    ReportSettingsView on;
    on.sendByEmail = 1;
    on.email = {R("a@example.org", 1), R("Night <b@example.org>", 4 | 1), R("c@example.org", 4)};
    ReportSettingsView off = on;
    off.sendByEmail = 0;
    ReportSettingsView nameOnly = on;
    // The entry without an address stands first and wants every event, so the mails to b and c
    // show that sending goes on after it.
    nameOnly.email.insert(nameOnly.email.begin(), R("Night Shift", 0xFFFFFFFF));
    ReportSettingsView refused = on;
    refused.email.push_back(R("refuse@example.org", 1));
    const std::vector<Row> rows = {
        {"interruption", on, 1, 1, {"a@example.org", "b@example.org"}},
        {"finish", on, 4, 1, {"b@example.org", "c@example.org"}},
        {"nobody wants reminders", on, 2, 1, {}},
        {"switched off", off, 1, 1, {}},
        {"a name without an address", nameOnly, 4, 0, {"b@example.org", "c@example.org"}},
        {"a refused recipient", refused, 1, 0, {"a@example.org", "b@example.org"}},
    };
    // Marks how many mails earlier rows have left in the sink. The first row delivers two, so the
    // second row's list is compared from index 2 on.
    std::size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SendReportMail(nullptr, nullptr, text.c_str(), row.event, row.record, m_Mail),
                  row.result);
        const auto all = Recipients();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(seen), all.end()), row.delivered);
        seen = all.size();
    }
    const auto mails = m_Sink.Messages();
    ASSERT_FALSE(mails.empty());
    // The subject was passed as null, so it has to come from the first line of the text.
    EXPECT_NE(mails[0].find("Subject: Job \"GEARS\" was not finished!\r\n"), std::string::npos);
}

TEST_F(ReportMail, SmsIsASubjectToTheGateway) {
    ReportSettingsView record;
    record.sendToSms = 1;
    record.sms = {R("+1 555-1234", 4), R("pager@example.org", 4), R("call me", 4)};
    const char* text = "Job \"GEARS\" was not finished by \"P1\" at 03/05/26 07:38!";
    EXPECT_EQ(SendReportSms(text, 4, record, m_Mail), 0); // "call me" reaches nobody
    EXPECT_EQ(Recipients(),
              (std::vector<std::string>{"+15551234@sms.example.org", "pager@example.org"}));
    for (const std::string& mail : m_Sink.Messages()) {
        EXPECT_NE(mail.find(std::string("Subject: ") + text + "\r\n"), std::string::npos);
        // The message must stay a plain one, without MIME parts.
        EXPECT_EQ(mail.find("multipart"), std::string::npos);
    }
    record.sms.pop_back();
    EXPECT_EQ(SendReportSms(text, 4, record, m_Mail), 1);
    record.sendToSms = 0;
    // With SMS switched off the result is success even with default settings, so a station without
    // mail setup does not report a failure.
    EXPECT_EQ(SendReportSms(text, 4, record, ReportMailSettings{}), 1);
}

TEST_F(ReportMail, UnreachableServerFails) {
    ReportSettingsView record;
    record.sendByEmail = 1;
    record.email = {R("a@example.org", 1)};
    ReportMailSettings closed = m_Mail;
    closed.smtp.server = "127.0.0.1";
    closed.smtp.port = 1; // nothing listens there
    EXPECT_EQ(SendReportMail("s", nullptr, "t", 1, record, closed), 0);
    // Default settings fail as well, because here e-mail is switched on and a recipient wants the
    // event.
    ReportMailSettings none;
    EXPECT_EQ(SendReportMail("s", nullptr, "t", 1, record, none), 0);
}

// The ini mixes CRLF line ends, spaces around the equals sign and keys with a space in them, and
// all of these must be read. Only the first line of the password file counts, without its carriage
// return.
TEST(ReportMailSettings, StationIniAndPasswordFile) {
    char tmpl[] = "/tmp/varno_mailini_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path pw = dir / "pw";
    std::ofstream(pw) << "s3cret\r\nignored\n";
    std::ofstream(dir / "VxStudio.ini")
        << "[Mail]\r\nServer = mail.example.org\r\nPort=587\r\nSender=station@example.org\r\n"
           "STARTTLS=1\r\nUser=station\r\nPassword File="
        << pw.string() << "\r\nSMS Gateway=sms.example.org\r\n";
    // The mode is set explicitly because the umask may leave a new file readable by others, and
    // then the login would be dropped already in this first half of the test.
    chmod(pw.c_str(), 0600);
    auto s = ReadReportMailSettings((dir / "VxStudio.ini").string());
    EXPECT_EQ(s.smtp.server, "mail.example.org");
    EXPECT_EQ(s.smtp.port, 587);
    EXPECT_TRUE(s.smtp.startTls);
    EXPECT_EQ(s.smtp.user, "station");
    EXPECT_EQ(s.smtp.password, "s3cret");
    EXPECT_EQ(s.smsGateway, "sms.example.org");
    chmod(pw.c_str(), 0644); // readable by others: no login with it
    std::string warning;
    s = ReadReportMailSettings((dir / "VxStudio.ini").string(), &warning);
    // The user name goes along with the password, and the optional warning text tells the caller
    // about it.
    EXPECT_TRUE(s.smtp.user.empty());
    EXPECT_TRUE(s.smtp.password.empty());
    EXPECT_FALSE(warning.empty());
    fs::remove_all(dir);
}

// A given subject wins over the text; otherwise the text is cut at its first line break and at 200
// characters, so 300 letters shrink to 200.
TEST(ReportMailSettings, SubjectsAndSmsAddresses) {
    EXPECT_EQ(ReportSubject(nullptr, "first line\r\nsecond"), "first line");
    EXPECT_EQ(ReportSubject(nullptr, "only"), "only");
    EXPECT_EQ(ReportSubject("given", "first\r\n"), "given");
    EXPECT_EQ(ReportSubject(nullptr, std::string(300, 'a').c_str()).size(), 200u);
    struct Row {
        const char* recipient;
        const char* gateway;
        const char* address;
    };
    // An empty address means that the recipient cannot be reached: a number without a gateway, a
    // plus sign without digits, or an entry with a line break, which would otherwise begin a new
    // header in the mail.
    for (const Row& row : {Row{"+49 (171) 555-12", "gw.example", "+4917155512@gw.example"},
                           Row{"0171 5551", "", ""}, Row{"ops@example.org", "", "ops@example.org"},
                           Row{"5551\r\nBcc: x@y", "gw.example", ""}, Row{"+", "gw.example", ""}})
        EXPECT_EQ(SmsAddress(row.recipient, row.gateway), row.address) << row.recipient;
}

// The exports with a settings reader of the test's own: caller's record first,
// then the library's, and a failure of either is a failure.
ReportSettingsView g_Library, g_Caller;
// The address of g_Caller serves only as a token that ReadForTest recognises. It does not point to
// a real CReportInfo, so nothing may read through it.
CReportInfo* const kCallerRecord = reinterpret_cast<CReportInfo*>(&g_Caller);
// Any pointer other than the token is answered with the library's settings.
ReportSettingsView ReadForTest(const CReportInfo* record) {
    return record == kCallerRecord ? g_Caller : g_Library;
}

TEST_F(ReportMail, ExportsDeliverForBothRecords) {
    char tmpl[] = "/tmp/varno_inidir_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Makes the exports read the VxStudio.ini written below, which names the port of this test's
    // mail server.
    setenv("VARNO_INI_DIR", tmpl, 1);
    std::ofstream(fs::path(tmpl) / "VxStudio.ini")
        << "[Mail]\nServer=127.0.0.1\nPort=" << m_Sink.Port()
        << "\nSender=station@example.org\nSMS Gateway=sms.example.org\n";
    EXPECT_EQ(SendEmail("t", "s", nullptr, 4), 1); // no reader: every channel is off
    SetReportSettingsReader(ReadForTest);
    g_Library = {};
    // Both channels are on, and g_Caller is copied from this record further down, so the two
    // differ only in their recipients.
    g_Library.sendByEmail = g_Library.sendToSms = 1;
    g_Library.email = {R("lib@example.org", 4)};
    g_Library.sms = {R("111", 4)};
    g_Caller = g_Library;
    g_Caller.email = {R("job@example.org", 4)};
    g_Caller.sms = {R("222", 4)};
    EXPECT_EQ(SetClentReportInfo(kCallerRecord), kCallerRecord);
    EXPECT_EQ(SendEmail("report", nullptr, nullptr, 4), 1);
    EXPECT_EQ(SendSms("short", 4), 1);
    // The order matters: within each call the caller's record is served first and the library's
    // second, and the e-mail call came before the SMS call.
    EXPECT_EQ(Recipients(),
              (std::vector<std::string>{"job@example.org", "lib@example.org", "222@sms.example.org",
                                        "111@sms.example.org"}));
    // The caller's delivery failing makes the result a failure.
    g_Caller.email = {R("refuse@example.org", 4)};
    EXPECT_EQ(SendEmail("report", nullptr, nullptr, 4), 0);
    // The library's mail still went out after the caller's was refused, although the result is 0.
    EXPECT_EQ(Recipients().back(), "lib@example.org");
    // g_Caller still holds the refused address, so the success below shows that its record is no
    // longer used once the pointer is cleared.
    SetClentReportInfo(nullptr);
    EXPECT_EQ(SendEmail("report", nullptr, nullptr, 4), 1);
    // The reader and the environment variable belong to the whole process and would otherwise
    // carry over into later tests.
    SetReportSettingsReader(nullptr);
    unsetenv("VARNO_INI_DIR");
    fs::remove_all(tmpl);
}

// A 24-bit BMP written from the format: a black background with a red square.
void WritePicture(const fs::path& path, int w, int h) {
    // BMP rows are padded to a multiple of four bytes. A width of 200 needs 600 bytes and no
    // padding; a width of 5 would need 15 and be rounded up to 16.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b = {'B', 'M'};
    // BMP numbers are little-endian, so the lowest byte goes first: 54 is written as 54, 0, 0, 0.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    // The file size is the 54 header bytes plus the pixels. A picture of 200 by 150 gives 54 + 600
    // * 150 = 90054.
    put32(uint32_t(54 + stride * h));
    put32(0);
    // The pixels start right after the file header of 14 bytes and the info header of 40, whose
    // own size comes next.
    put32(54);
    put32(40);
    put32(uint32_t(w));
    put32(uint32_t(h));
    // Two 16-bit fields: one colour plane and 24 bits per pixel.
    b.insert(b.end(), {1, 0, 24, 0});
    // The rest of the info header may be zero: no compression, and no resolution or palette given.
    for (int i = 0; i < 6; ++i)
        put32(0);
    for (int y = 0; y < h; ++y) {
        // The row is zeroed at full stride, so the background is black and any padding is already
        // in place. Pixels are stored as blue, green, red, hence the offset of 2 for red. At a
        // width of 200 the square covers columns 50 to 149.
        std::vector<uint8_t> row(std::size_t(stride), 0);
        for (int x = w / 4; x < 3 * w / 4; ++x)
            if (y >= h / 4 && y < 3 * h / 4)
                row[std::size_t(3 * x + 2)] = 255;
        b.insert(b.end(), row.begin(), row.end());
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

class ReportPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/varno_print_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_Dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    // Asks pdfinfo and not the library, so the page count is confirmed from outside. The result is
    // -1 if the output has no "Pages:" line; atoi skips the blanks between the label and the
    // number.
    int Pages(const fs::path& pdf) {
        const std::string info = RunCommand("pdfinfo '" + pdf.string() + "' 2>/dev/null");
        const std::size_t at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
    }
    fs::path m_Dir;
};

TEST_F(ReportPrintTest, PagesAndText) {
    if (RunCommand("command -v pdftotext").empty())
        GTEST_SKIP() << "poppler-utils missing";
    const std::string first =
        "Job was printed by machine \"P1\"\r\n\r\nList of models ( total 1):\r\n"
        "    1) \"gear\"\r\n";
    const std::string second = "Job was finished at 03/05/26 07:38;\r\nTotal Model material "
                               "consumption: 121 g;\r\n";
    WritePicture(m_Dir / "tray.bmp", 200, 150);
    struct Row {
        const char* name;
        std::string first;
        bool picture;
        int pages;
    };
    // Forty model lines leave no room for the picture beside the text, so this report is expected
    // to take a second page.
    std::string longFirst;
    for (int i = 0; i < 40; ++i)
        longFirst +=
            "    " + std::to_string(i) + ") \"part\" ( Sizes XxYxZ : 1.00 x 2.00 x 3.00 );\r\n";
    const std::vector<Row> rows = {
        {"one page", first, true, 1},
        {"no picture", first, false, 1},
        {"picture would cover the text", longFirst, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path pdf = m_Dir / "r.pdf";
        std::string error;
        const std::string pic = (m_Dir / "tray.bmp").string();
        // The return value is the number of pages, and 0 stands for a failure explained in the
        // error text.
        EXPECT_EQ(LayoutReportPdf(row.first.c_str(), second.c_str(),
                                  row.picture ? pic.c_str() : nullptr, pdf.string(), error),
                  row.pages)
            << error;
        EXPECT_EQ(Pages(pdf), row.pages);
        const std::string text = RunCommand("pdftotext -layout '" + pdf.string() + "' -");
        EXPECT_NE(text.find("Job was finished at 03/05/26 07:38;"), std::string::npos);
        EXPECT_NE(text.find("Total Model material consumption: 121 g;"), std::string::npos);
        // For the long report the search is for entry 39, the last of the forty, which shows that
        // the list was not cut off at the end of the page.
        EXPECT_NE(text.find(row.pages == 1 ? "Job was printed by machine \"P1\"" : "39) \"part\""),
                  std::string::npos);
    }
    std::string error;
    // A picture that was asked for but cannot be read fails the whole layout; the report is not
    // laid out without it.
    EXPECT_EQ(LayoutReportPdf("x", "y", (m_Dir / "missing.bmp").c_str(), (m_Dir / "m.pdf").string(),
                              error),
              0);
    EXPECT_FALSE(error.empty());
}

TEST_F(ReportPrintTest, PrintCommandGetsQueueAndFile) {
    // Stands in for lp: it writes each argument on a line of its own and copies the file named
    // last. The empty shell loop over the arguments leaves the last one in its variable. The copy
    // lets the test look at the PDF after PrintReport has returned.
    const fs::path recorder = m_Dir / "lp";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (m_Dir / "args").string()
                            << "'\nfor last; do :; done\ncp \"$last\" '"
                            << (m_Dir / "out.pdf").string() << "'\n";
    chmod(recorder.c_str(), 0755);
    WritePicture(m_Dir / "tray.bmp", 40, 30);
    ReportPrintSettings settings;
    settings.lpCommand = {recorder.string()};
    ReportSettingsView record;
    // Printing that is switched off counts as success, and the missing args file shows that the
    // command was not run.
    EXPECT_EQ(PrintReport("a", "b", nullptr, record, settings), 1); // printing off
    EXPECT_FALSE(fs::exists(m_Dir / "args"));
    record.sendToPrinter = 1;
    record.printerName = "No Default Printer";
    // This printer name means that no printer is chosen, which is a failure once printing is on.
    EXPECT_EQ(PrintReport("a", "b", nullptr, record, settings), 0);
    record.printerName = "Office PDF";
    EXPECT_EQ(PrintReport("first", "second", (m_Dir / "tray.bmp").c_str(), record, settings), 1);
    const std::string args = Slurp(m_Dir / "args");
    // The queue name contains a space and must arrive as one argument, so it fills a single line.
    // The "--" ends the options before the file name.
    EXPECT_EQ(args.rfind("-d\nOffice PDF\n--\n", 0), 0u) << args;
    EXPECT_EQ(Slurp(m_Dir / "out.pdf").rfind("%PDF", 0), 0u);
    record.printerName.clear(); // the default queue: no -d
    EXPECT_EQ(PrintReport("first", "second", nullptr, record, settings), 1);
    EXPECT_EQ(Slurp(m_Dir / "args").rfind("--\n", 0), 0u);
    settings.lpCommand = {"false"};
    // The command ran but ended with a non-zero exit status, and that must reach the caller as a
    // failure.
    EXPECT_EQ(PrintReport("first", "second", nullptr, record, settings), 0);
    EXPECT_EQ(PrintReport("first", "second", (m_Dir / "nothing.bmp").c_str(), record, settings), 0);
}

// SendPrint prints the whole report once for the job's record and once for the
// station's, each on its own queue; a job record without a printer is a
// failure that leaves the station's printout alone.
TEST_F(ReportPrintTest, SendPrintPrintsTheWholeReportForBothRecords) {
    if (RunCommand("command -v pdftotext").empty())
        GTEST_SKIP() << "poppler-utils missing";
    // An "lp" of the test's own, found first on the search path: it keeps
    // each call's queue and pages.
    const fs::path bin = m_Dir / "bin";
    fs::create_directories(bin);
    // Arguments: -d QUEUE -- FILE.
    std::ofstream(bin / "lp") << "#!/bin/sh\ncd '" << m_Dir.string() << "' || exit 1\n"
                              << R"(n=$(ls | grep -c '^job')
printf '%s\n' "$2" > queue$n
cp "$4" job$n.pdf
)";
    // The script numbers its calls by counting the files that begin with "job": the first call
    // finds none and writes queue0 and job0.pdf, the second finds one and writes queue1 and
    // job1.pdf.
    chmod((bin / "lp").c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The old search path stays behind the new folder because the script itself needs ls, grep and
    // cp.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    WritePicture(m_Dir / "tray.bmp", 60, 40);
    SetReportSettingsReader(ReadForTest);
    g_Library = {};
    g_Library.sendToPrinter = 1;
    g_Library.printerName = "Station";
    g_Caller = g_Library;
    g_Caller.printerName = "Job Queue";
    SetClentReportInfo(kCallerRecord);
    const std::string first = "Job was printed by machine \"P1\"\r\nList of models ( total 1):\r\n";
    const std::string second = "Total Model material consumption: 12 g;\r\n";
    // The results are only stored here and checked after the reader, the caller's record and the
    // search path are back in place.
    const int both = SendPrint(first.c_str(), second.c_str(), (m_Dir / "tray.bmp").c_str());
    g_Caller.printerName = "No Default Printer";
    const int callerHasNone = SendPrint(first.c_str(), second.c_str(), nullptr);
    SetClentReportInfo(nullptr);
    SetReportSettingsReader(nullptr);
    setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(both, 1);
    EXPECT_EQ(callerHasNone, 0);
    // The first call prints twice, for the job and then for the station. The second prints only
    // for the station, because the caller's record has no printer.
    const char* const queues[] = {"Job Queue", "Station", "Station"};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Slurp(m_Dir / ("queue" + std::to_string(n))), std::string(queues[n]) + "\n");
        const std::string text =
            RunCommand("pdftotext -layout '" +
                       (m_Dir / ("job" + std::to_string(n) + ".pdf")).string() + "' -");
        EXPECT_NE(text.find("Job was printed by machine \"P1\""), std::string::npos) << text;
        EXPECT_NE(text.find("List of models ( total 1):"), std::string::npos) << text;
        EXPECT_NE(text.find("Total Model material consumption: 12 g;"), std::string::npos) << text;
    }
    // A fourth file would mean that the record without a printer had reached lp after all.
    EXPECT_FALSE(fs::exists(m_Dir / "job3.pdf"));
}

// Event 0 opens the desktop's mail composer with the report and no
// recipients, whatever the records say; without a desktop nothing opens.
TEST_F(ReportPrintTest, EventZeroOpensTheMailComposer) {
    // Takes the place of the desktop's mail command and only records its arguments, so no window
    // opens during the test.
    const fs::path composer = m_Dir / "xdg-email";
    std::ofstream(composer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (m_Dir / "args").string()
                            << "'\n";
    chmod(composer.c_str(), 0755);
    // The optional value tells a variable that was not set from one that was empty, so that it can
    // be removed again and not set to an empty text.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    // PATH is the first name in the list above, so saved[0] is its old value; the order of that
    // list must be kept.
    setenv("PATH", (m_Dir.string() + ":" + saved[0].value.value_or("/usr/bin")).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    const int withoutDesktop = SendEmail("the report", "Job report", "/tmp/tray.bmp", 0);
    // Has to be looked at before the second call, which creates the same file.
    const bool ranWithoutDesktop = fs::exists(m_Dir / "args");
    // The display need not exist: the variable alone marks a desktop, and the recording script
    // draws nothing.
    setenv("DISPLAY", ":99", 1);
    const int withDesktop = SendEmail("the report", "Job report", "/tmp/tray.bmp", 0);
    // The environment is restored before the first check, so that a failing check cannot leave it
    // changed.
    for (const Saved& s : saved)
        if (s.value)
            setenv(s.name, s.value->c_str(), 1);
        else
            unsetenv(s.name);
    EXPECT_EQ(withoutDesktop, 0);
    EXPECT_FALSE(ranWithoutDesktop);
    EXPECT_EQ(withDesktop, 1);
    // The subject, the text and the picture's path are handed on as given, and no recipient
    // appears among the arguments.
    EXPECT_EQ(Slurp(m_Dir / "args"),
              "--subject\nJob report\n--body\nthe report\n--attach\n/tmp/tray.bmp\n");
}

// A print system of the test's own: cupsd on a free loopback port, its one
// queue "pdfq" handing each job to a backend that keeps the job's file.
class PrivateCups {
public:
    // Builds the whole configuration on disk and then starts cupsd with it. A constructor cannot
    // report a gtest failure to its caller, so on trouble it returns early with m_bReady still
    // false, and the test has to ask Ready() before it goes on.
    explicit PrivateCups(const fs::path& dir) : m_Dir(dir) {
        const int port = FreePort();
        if (port <= 0)
            return;
        for (const char* sub :
             {"root", "cache", "spool", "state", "log", "bin/backend", "bin/daemon", "out"})
            fs::create_directories(dir / sub);
        // The scheduler hands jobs to its own user: it must reach the folders.
        chmod(dir.c_str(), 0755);
        // The backend writes its files here, possibly under another user than the test, so the
        // folder is open to all.
        chmod((dir / "out").c_str(), 0777);
        // ServerBin is set to the private folder below, and the scheduler looks there for its
        // helper cups-exec, so the system's copy is linked in.
        fs::create_symlink("/usr/lib/cups/daemon/cups-exec", dir / "bin/daemon/cups-exec");
        // Run as root, the scheduler can switch to the user lp for its jobs. Any other user cannot
        // switch, so the test's own account is named instead.
        std::string user = "lp";
        if (geteuid() != 0) {
            const passwd* pw = getpwuid(geteuid());
            user = pw ? pw->pw_name : "";
        }
        std::ofstream(dir / "cupsd.conf") << "Listen 127.0.0.1:" << port
                                          << "\nLogLevel warn\n<Location />\n  Order "
                                             "allow,deny\n  Allow 127.0.0.1\n</Location>\n";
        std::ofstream files(dir / "cups-files.conf");
        // Every folder and log is moved below the test's directory, so the system's own print
        // setup is neither read nor changed.
        for (const auto& [key, sub] :
             std::vector<std::pair<const char*, const char*>>{{"ServerRoot", "root"},
                                                              {"CacheDir", "cache"},
                                                              {"StateDir", "state"},
                                                              {"RequestRoot", "spool"},
                                                              {"TempDir", "spool"},
                                                              {"ServerBin", "bin"},
                                                              {"ErrorLog", "log/error_log"},
                                                              {"AccessLog", "log/access_log"},
                                                              {"PageLog", "log/page_log"}})
            files << key << " " << (dir / sub).string() << "\n";
        files << "User " << user << "\nGroup " << user << "\n";
        // The stream would otherwise stay open until the end of the constructor, and cupsd could
        // read an incomplete file.
        files.close();
        // The word before the colon in DeviceURI selects the backend program of that name, here
        // "save", and the rest is the folder the jobs go to.
        std::ofstream(dir / "root/printers.conf")
            << "<Printer pdfq>\nDeviceURI save:" << (dir / "out").string()
            << "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n";
        const fs::path backend = dir / "bin/backend/save";
        // Called without arguments, a CUPS backend lists its devices; for a job it gets the job
        // number first and perhaps a file sixth, otherwise the data comes on standard input. The
        // job is written as .part and then renamed to .pdf, so FirstJob, which looks for .pdf,
        // does not pick up a half-written file.
        std::ofstream(backend) << "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct save \"Unknown\" "
                                  "\"Save\"'; exit 0; }\n"
                                  "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > "
                                  "\"${DEVICE_URI#save:}/job-$1.part\" &&\n"
                                  "mv \"${DEVICE_URI#save:}/job-$1.part\" "
                                  "\"${DEVICE_URI#save:}/job-$1.pdf\"\n";
        chmod(backend.c_str(), 0755);
        const std::string conf = (dir / "cupsd.conf").string();
        const std::string filesConf = (dir / "cups-files.conf").string();
        // With -f cupsd stays in the foreground, so the process started here is the one the
        // destructor stops.
        std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", filesConf};
        // The pointers lead into the strings of args, which must therefore stay unchanged until
        // posix_spawn has returned. The list ends with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            // A pid of 0 tells the destructor that there is nothing to stop.
            m_Pid = 0;
            return;
        }
        // Ready once it takes connections.
        for (int i = 0; i < 400 && !m_bReady; ++i) {
            // Up to 400 tries with 50 ms between them give the scheduler about 20 seconds to
            // start.
            m_bReady = Connects(port);
            if (!m_bReady)
                usleep(50 * 1000);
        }
        m_sServer = "127.0.0.1:" + std::to_string(port);
    }
    // Waits for the process to end, so that the scheduler no longer uses its folders when the
    // fixture deletes them after the test body.
    ~PrivateCups() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    bool Ready() const { return m_bReady; }
    const std::string& Server() const { return m_sServer; }
    // The file of the first job the queue finished, waited for.
    fs::path FirstJob() const {
        // lp returns once the job is queued, not once it is printed, so the file may come later.
        // The wait lasts about 30 seconds, and an empty path means that no job arrived.
        for (int i = 0; i < 600; ++i) {
            for (const auto& e : fs::directory_iterator(m_Dir / "out"))
                if (e.path().extension() == ".pdf")
                    return e.path();
            usleep(50 * 1000);
        }
        return {};
    }

private:
    // The port in the address is left at 0, which lets the system choose a free one, and
    // getsockname then reads it back. The socket is closed again so that cupsd can listen on that
    // port. A return of 0 means failure.
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0)
            close(fd);
        return port;
    }
    // Only tests whether something accepts connections on the port; the connection is closed at
    // once and no request is sent.
    static bool Connects(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0)
            close(fd);
        return ok;
    }
    fs::path m_Dir;
    pid_t m_Pid = 0;
    bool m_bReady = false;
    std::string m_sServer;
};

// The printed report through `lp` to a queue of a print system the test
// starts itself: the queue receives the report's pages; a queue that does
// not exist is a failure.
TEST_F(ReportPrintTest, APrintQueueReceivesThePages) {
    if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/daemon/cups-exec") ||
        RunCommand("command -v lp").empty() || RunCommand("command -v pdftotext").empty())
        GTEST_SKIP() << "cups-daemon, cups-client or poppler-utils missing";
    // mkdtemp creates the folder for its owner alone, and PrivateCups opens only its own
    // subfolder.
    chmod(m_Dir.c_str(), 0755); // the print system's own user reaches its folders
    PrivateCups cups(m_Dir / "cups");
    ASSERT_TRUE(cups.Ready()) << Slurp(m_Dir / "cups/log/error_log");
    const char* before = std::getenv("CUPS_SERVER");
    // Copied because setenv may make the pointer from getenv invalid.
    const std::string saved = before ? before : "";
    // The CUPS client tools take their server from this variable, so lp talks to the private
    // scheduler.
    setenv("CUPS_SERVER", cups.Server().c_str(), 1);
    WritePicture(m_Dir / "tray.bmp", 60, 40);
    ReportSettingsView record;
    record.sendToPrinter = 1;
    record.printerName = "pdfq";
    // The default print settings are used here, so this goes through the installed lp and not a
    // script.
    const int printed = PrintReport("Job was printed by machine \"P1\"\r\n",
                                    "Total Model material consumption: 12 g;\r\n",
                                    (m_Dir / "tray.bmp").c_str(), record, ReportPrintSettings{});
    record.printerName = "no-such-queue";
    const int refused = PrintReport("a", "b", nullptr, record, ReportPrintSettings{});
    // Waits for the file only if the print was accepted; otherwise the test would sit through the
    // whole timeout for a job that was not sent.
    const fs::path job = printed == 1 ? cups.FirstJob() : fs::path();
    if (before)
        setenv("CUPS_SERVER", saved.c_str(), 1);
    else
        unsetenv("CUPS_SERVER");
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(refused, 0);
    // The scheduler's error log is added to the message, as the folder is gone once the test ends.
    ASSERT_FALSE(job.empty()) << Slurp(m_Dir / "cups/log/error_log");
    EXPECT_EQ(Slurp(job).rfind("%PDF", 0), 0u);
    EXPECT_EQ(Pages(job), 1);
    const std::string text = RunCommand("pdftotext -layout '" + job.string() + "' -");
    EXPECT_NE(text.find("Job was printed by machine \"P1\""), std::string::npos) << text;
    EXPECT_NE(text.find("Total Model material consumption: 12 g;"), std::string::npos) << text;
}

} // namespace

} // namespace report_delivery_test
