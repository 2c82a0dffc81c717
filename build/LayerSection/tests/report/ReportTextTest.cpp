// The build report's texts against lines worked out by hand, and the order and
// arguments of the hand-overs to the delivery.
#include "report/ReportText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace report_text_test {

namespace {

// 2026-03-04 05:06:07 UTC and 2026-03-05 07:38:09 UTC: 26 h 32 min 2 s later.
constexpr int64_t kStart = 1772600767;
constexpr int64_t kEnd = kStart + 26 * 3600 + 32 * 60 + 2;

// The tests share one filled-in job state and vary the status or single fields, so the expected
// texts can be written out literally and compared whole.
class ReportTextTest : public ::testing::Test {
protected:
    // The expected texts hold clock times such as 05:06 worked out in UTC, so the zone is fixed
    // before each test. tzset() makes the C library take up the changed TZ; the setting stays in
    // the process afterwards.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // A job of two models with the given status. The present time is a field of the state too, set
    // to kEnd, so the texts do not depend on when the test runs.
    static ReportJobState Job(int status) {
        ReportJobState s;
        s.status = status;
        s.jobName = "Tray7 Parts";
        s.printerAddress = "printer-a.lab";
        ReportModel m1;
        m1.name = "gear";
        m1.sizeMm[0] = 12.5f;
        m1.sizeMm[1] = 30.0f;
        // Sizes print with two decimals, so 4.126 must come out rounded as 4.13, while 12.5 is
        // filled up to 12.50.
        m1.sizeMm[2] = 4.126f;
        m1.modelWeightMg = 10600; // 10.6 + 0.49 -> 11
        m1.supportWeightMg[0] = 2000;
        m1.supportWeightMg[1] = 400; // 2.4 + 0.49 -> 3
        ReportModel m2;
        m2.name = "cap";
        m2.sizeMm[0] = 1;
        m2.sizeMm[1] = 2;
        m2.sizeMm[2] = 3;
        m2.modelWeightMg = 10000; // 10.49 -> 10
        s.models = {m1, m2};
        s.startTime = kStart;
        // The 125 s before the first slice count as non-building time: 125 + 60 + 10 + 5 = 200 s,
        // printed as 00:03:20.
        s.firstSliceTime = kStart + 125;
        s.now = kEnd;
        s.pausedSeconds = 60;
        s.waitingSeconds = 10;
        s.heatingSeconds = 5;
        // As a float this lies slightly above 12.345, so two decimals give 12.35 and not 12.34.
        s.currentHeightMm = 12.345f;
        s.currentSlice = 7;
        s.errorText = "Printer stopped";
        s.consumptionMg[0] = 120510; // 121
        // Slots 0 to 2 hold the model materials and slot 3 the support. The 0.99 here must round
        // to the nearest gram; cutting off the decimals would give 0.
        s.consumptionMg[1] = 500;    // 0.99 -> 1
        s.consumptionMg[2] = 0;
        s.consumptionMg[3] = 45000; // 45
        s.materialNames[0] = "VeroClear";
        s.materialNames[1] = "TangoBlack";
        s.materialNames[2] = "VeroWhite";
        return s;
    }
};

TEST_F(ReportTextTest, FinishedJobHeaderListsWeights) {
    ReportJobState s = Job(kReportStatusDone);
    std::string first;
    ASSERT_TRUE(ComposeReportHeader(s, first));
    EXPECT_EQ(first,
              "Job was printed by machine \"PRINTER-A.LAB\"\r\n\r\n"
              "List of models that were built within job ( total 2):\r\n"
              "    1) \"gear\" ( Sizes XxYxZ : 12.50 x 30.00 x 4.13 Model Weight: 11 g, Support "
              "Weight: 3 g);\r\n"
              "    2) \"cap\" ( Sizes XxYxZ : 1.00 x 2.00 x 3.00 Model Weight: 10 g, Support "
              "Weight: 0 g);\r\n"
              "\r\n");
    // Composing the header also changes the state passed in: the job name and the printer address
    // are left in capitals. A test that needs the original spelling must start from a fresh Job().
    EXPECT_EQ(s.jobName, "TRAY7 PARTS");
    EXPECT_EQ(s.printerAddress, "PRINTER-A.LAB");
}

// The models carry the same weights as in the finished job, so their absence here comes from the
// status and not from missing values.
TEST_F(ReportTextTest, FailedJobHeaderHasOutcomeAndNoWeights) {
    ReportJobState s = Job(kReportStatusError);
    std::string first;
    ASSERT_TRUE(ComposeReportHeader(s, first));
    EXPECT_EQ(first, "Job \"TRAY7 PARTS\" was not finished!\r\n"
                     "Job was printed by machine \"PRINTER-A.LAB\"\r\n\r\n"
                     "List of models that were built within job ( total 2):\r\n"
                     "    1) \"gear\" ( Sizes XxYxZ : 12.50 x 30.00 x 4.13 );\r\n"
                     "    2) \"cap\" ( Sizes XxYxZ : 1.00 x 2.00 x 3.00 );\r\n"
                     "\r\n");
}

// The hours do not wrap at a day: 95522 s between start and end print as 26:32:02, not as
// 02:32:02.
TEST_F(ReportTextTest, FinishedJobTimesAndConsumption) {
    ReportJobState s = Job(kReportStatusDone);
    std::string second;
    ASSERT_TRUE(ComposeReportTimes(s, second));
    // Non-building: 125 s before the first slice + 60 paused + 10 waiting + 5 heating.
    EXPECT_EQ(second, "Job was started at 03/04/26 05:06;\r\n"
                      "Job was finished at 03/05/26 07:38;\r\n"
                      "Total Building Time: 26:32:02;\r\n"
                      "Total Time in 'Non-building' conditions: 00:03:20;\r\n"
                      "\r\n"
                      "Total Model material consumption: 121 g;\r\n"
                      "Total Support material consumption: 45 g;\r\n");
}

// Two additional materials make three model lines, each named from its slot in materialNames. With
// the fixture's default there is a single model total from slot 0.
TEST_F(ReportTextTest, ThreeMaterialConsumptionNamesEachMaterial) {
    ReportJobState s = Job(kReportStatusDone);
    s.additionalMaterials = 2;
    std::string second;
    ASSERT_TRUE(ComposeReportTimes(s, second));
    const std::string tail = "\r\n"
                             "Total Model1(VeroClear) material consumption: 121 g;\r\n"
                             "Total Model2(TangoBlack) material consumption: 1 g;\r\n"
                             "Total Model3(VeroWhite) material consumption: 0 g;\r\n"
                             "Total Support material consumption: 45 g;\r\n";
    // Stops the test when the text is too short; otherwise the unsigned subtraction below would
    // wrap and substr would throw.
    ASSERT_GE(second.size(), tail.size());
    EXPECT_EQ(second.substr(second.size() - tail.size()), tail);
}

// Zero means "never happened" for both times. Without a first slice the two building-time lines
// drop out, and without a start time the "started" line goes as well; the abort lines stay in all
// three rows.
TEST_F(ReportTextTest, TimesVariants) {
    struct Row {
        const char* name;
        int status;
        bool continued;
        int64_t start;
        int64_t firstSlice;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"aborted continued", kReportStatusError, true, kStart, kStart + 125,
         "Job was continued at 03/04/26 05:06 from slice 40;\r\n"
         "Job was aborted at 03/05/26 07:38 on Height: 12.35 mm (Slice   7);\r\n"
         "Abort reason: Printer stopped\r\n"
         "Total Building Time: 26:32:02;\r\n"
         "Total Time in 'Non-building' conditions: 00:03:20;\r\n"},
        {"aborted before any slice", kReportStatusError, false, kStart, 0,
         "Job was started at 03/04/26 05:06;\r\n"
         "Job was aborted at 03/05/26 07:38 on Height: 12.35 mm (Slice   7);\r\n"
         "Abort reason: Printer stopped\r\n"},
        {"no start time", kReportStatusError, false, 0, 0,
         "Job was aborted at 03/05/26 07:38 on Height: 12.35 mm (Slice   7);\r\n"
         "Abort reason: Printer stopped\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportJobState s = Job(row.status);
        s.continued = row.continued;
        // Set for all rows, but it may show only in the continued one, as "from slice 40".
        s.continueSlice = 40;
        s.startTime = row.start;
        s.firstSliceTime = row.firstSlice;
        std::string second;
        ASSERT_TRUE(ComposeReportTimes(s, second));
        EXPECT_EQ(second, row.expected);
    }
}

// None of these statuses is an end status, so both composers must refuse and leave the caller's
// string as it was.
TEST_F(ReportTextTest, NoReportWithoutNameOrEndStatus) {
    for (int status : {0, 1, 4, 7, 9}) {
        ReportJobState s = Job(status);
        std::string out = "kept";
        EXPECT_FALSE(ComposeReportHeader(s, out));
        EXPECT_FALSE(ComposeReportTimes(s, out));
        EXPECT_EQ(out, "kept");
    }
    ReportJobState s = Job(kReportStatusDone);
    s.jobName.clear();
    std::string out;
    EXPECT_FALSE(ComposeReportHeader(s, out));
    int calls = 0;
    ReportDelivery d;
    // Both functions would report success if called, so the false result has to come from the
    // empty job name, and the counter shows that nothing was handed over.
    d.sendEmail = [&](const char*, const char*, const char*, int) { return ++calls; };
    d.sendSms = [&](const char*, int) { return ++calls; };
    EXPECT_FALSE(SendBuildReport(s, nullptr, d));
    EXPECT_EQ(calls, 0);
}

// One recorded hand-over. The texts are copied into strings, so they outlast the call; event stays
// -1 for a print, which is given none.
struct Call {
    std::string kind, a, b, c;
    int event = -1;
    bool nullSubject = false;
};

TEST_F(ReportTextTest, SendOrderAndArguments) {
    for (int status : {kReportStatusDone, kReportStatusError}) {
        SCOPED_TRACE(status);
        ReportJobState s = Job(status);
        std::vector<Call> calls;
        ReportDelivery d;
        d.sendEmail = [&](const char* text, const char* subject, const char* att, int ev) {
            // An absent subject is kept as a flag, because an empty string could not be told from
            // a null pointer.
            calls.push_back({"mail", text, "", att ? att : "", ev, subject == nullptr});
            return 1;
        };
        d.sendPrint = [&](const char* a, const char* b, const char* pic) {
            calls.push_back({"print", a, b, pic ? pic : ""});
            return 0; // the printing result does not count
        };
        d.sendSms = [&](const char* text, int ev) {
            calls.push_back({"sms", text, "", "", ev});
            return 1;
        };
        ASSERT_TRUE(SendBuildReport(s, "/tmp/tray.bmp", d));
        // The expected parts are composed from a fresh state, independent of whatever sending did
        // to the first one.
        ReportJobState again = Job(status);
        std::string first, second;
        ComposeReportHeader(again, first);
        ComposeReportTimes(again, second);
        const int event = status == kReportStatusDone ? 4 : 1;
        const bool printed = status == kReportStatusDone;
        // The indexing and back() below rely on this count: mail, print, SMS for a finished job,
        // and mail, SMS for a failed one.
        ASSERT_EQ(calls.size(), printed ? 3u : 2u);
        EXPECT_EQ(calls[0].kind, "mail");
        EXPECT_EQ(calls[0].a, first + second);
        EXPECT_TRUE(calls[0].nullSubject);
        EXPECT_EQ(calls[0].c, "/tmp/tray.bmp");
        EXPECT_EQ(calls[0].event, event);
        if (printed) {
            EXPECT_EQ(calls[1].kind, "print");
            EXPECT_EQ(calls[1].a, first);
            EXPECT_EQ(calls[1].b, second);
        }
        const Call& sms = calls.back();
        EXPECT_EQ(sms.kind, "sms");
        EXPECT_EQ(sms.event, event);
        // The SMS takes the header up to its first exclamation mark. A failed job's header has one
        // after "not finished", so the model list is cut off; a finished job's has none and goes
        // in whole.
        if (status == kReportStatusError)
            EXPECT_EQ(
                sms.a,
                "Job \"TRAY7 PARTS\" was not finished by \"PRINTER-A.LAB\" at 03/05/26 07:38!");
        else
            EXPECT_EQ(sms.a, first + " by \"PRINTER-A.LAB\" at 03/05/26 07:38!");
    }
}

TEST_F(ReportTextTest, ResultNeedsBothMailAndSms) {
    struct Row {
        int mail, sms;
        bool expected;
    };
    // sendPrint is left unset although the job is finished, so the first row also shows that a
    // missing printer hand-over does not spoil the result.
    for (const Row& row : {Row{1, 1, true}, Row{0, 1, false}, Row{1, 0, false}, Row{0, 0, false}}) {
        ReportJobState s = Job(kReportStatusDone);
        ReportDelivery d;
        d.sendEmail = [&](const char*, const char*, const char*, int) { return row.mail; };
        d.sendSms = [&](const char*, int) { return row.sms; };
        EXPECT_EQ(SendBuildReport(s, nullptr, d), row.expected);
    }
    ReportJobState s = Job(kReportStatusDone);
    EXPECT_FALSE(SendBuildReport(s, nullptr, ReportDelivery{})); // nothing to deliver through
}

TEST_F(ReportTextTest, DatesDoNotFollowTheProcessLocale) {
    const char* old = setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    // German writes a decimal comma, so a height formatted by the process locale would read
    // "12,35". A failed setlocale changes nothing, so skipping here needs no restore.
    if (!setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale missing";
    ReportJobState s = Job(kReportStatusError);
    std::string second;
    ComposeReportTimes(s, second);
    // Restored before the checks, so that the tests that follow do not run under the German
    // locale.
    setlocale(LC_ALL, saved.c_str());
    EXPECT_NE(second.find("on Height: 12.35 mm"), std::string::npos);
    EXPECT_NE(second.find("03/05/26 07:38"), std::string::npos);
}

} // namespace

} // namespace report_text_test
