#include "VxJobViews/HeadDetails.h"

#include "JobViewsFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace head_details_test {

using jobviews_fixtures::Job;
using jobviews_fixtures::Station;

class HeadDetails : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::string Text(int id) const { return panels.Texts().at(id); }
    CHeadJobPanels panels;
    const std::time_t now = 1765800000; // 2025-12-15 12:00 UTC
};

TEST(ResinRecords, ReadsWholeRecordsUpToSixteen) {
    std::vector<uint8_t> bytes(12 * 20 + 5, 0);
    bytes[0] = 0x10, bytes[1] = 0x27; // 10000
    bytes[8] = 7;
    const std::vector<ResinRecord> records = ReadResinRecords(bytes);
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(records[0].capacity, 10000u);
    EXPECT_EQ(records[0].third, 7u);
    EXPECT_TRUE(ReadResinRecords(std::vector<uint8_t>(11, 1)).empty());
}

TEST_F(HeadDetails, TemplateTextsStandUntilTheFirstFill) {
    EXPECT_EQ(Text(1040), "Job Started:   ");
    EXPECT_EQ(Text(1041), "Job Finish:    ");
    EXPECT_EQ(Text(1042), "Time:          ");
    EXPECT_EQ(Text(1044), "Slices:        ");
    EXPECT_EQ(Text(40002), "Support");
    EXPECT_EQ(panels.ProgressMax(), 100);
}

// A job waiting at the head as the first fill: with an estimate its own
// time figure and empty start, finish and slice values; without one the
// three time texts emptied. Never a format placeholder.
TEST_F(HeadDetails, WaitingJobShowsNoPlaceholder) {
    struct Row {
        float estimate;
        const char *started, *finish, *time;
    };
    const Row rows[] = {
        {38000, "Job Started:   ", "Job Finish:    ", "Time Remaining (HH:MM) :    01:01"},
        {0, "", "", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.estimate);
        CHeadJobPanels fresh;
        myel job = Job(8, 12);
        job.sResin = "M1";
        job.iNumSlices = 380;
        job.iTime = 3660;
        job.afModelCmptn[0] = row.estimate;
        fresh.ShowHeadJobDetails(job, Station(), {}, now);
        const auto& texts = fresh.Texts();
        EXPECT_EQ(texts.at(1040), row.started);
        EXPECT_EQ(texts.at(1041), row.finish);
        EXPECT_EQ(texts.at(1042), row.time);
        EXPECT_EQ(texts.at(1044), "Slices:        ");
        for (const auto& [id, text] : texts)
            EXPECT_EQ(text.find('%'), std::string::npos) << id << ": " << text;
    }
}

TEST_F(HeadDetails, BuildingJob) {
    myel job = Job(5, 0);
    job.sResin = "M1,M2,M3";
    job.iNumSlices = 200;
    job.iCurSlice = 50;
    job.iSpare = 3600 + 120;
    job.tStart = now - 600;
    job.afModelCmptn[0] = 12000, job.afModelCmptn[1] = 400, job.afModelCmptn[2] = 0;
    job.fSpprtCmptn = 3000;
    job.afActModelCmptn[0] = 4.4f, job.fActSpprtCmptn = 0;
    // The records' third values tell the job's figures in the engine's
    // order: model 1, the support, model 2, model 3; the waste's last. Each
    // required amount is its estimate less its own material's value.
    const std::vector<ResinRecord> records = {
        {2000, 1500, 5}, {2000, 1000, 0}, {2000, 0, 3}, {3600, 1200, 1}, {10000, 0, 50}};
    panels.ShowHeadJobDetails(job, Station(3), records, now);
    EXPECT_EQ(Text(278), "<M1>");
    EXPECT_EQ(Text(279), "<M2>");
    EXPECT_EQ(Text(500), "<M3>");
    EXPECT_EQ(Text(40002), "S1");
    // Estimates 12, 1 (at least 1), 1 and 3 g.
    EXPECT_EQ(Text(280), "12");
    EXPECT_EQ(Text(281), "1");
    EXPECT_EQ(Text(503), "1");
    EXPECT_EQ(Text(282), "3");
    EXPECT_EQ(Text(283), "4");
    // No support used yet: 0, not the gram a little use rounds up to.
    EXPECT_EQ(Text(285), "0");
    EXPECT_EQ(Text(286), "7");
    EXPECT_EQ(Text(287), "0");
    EXPECT_EQ(Text(502), "0");
    EXPECT_EQ(Text(288), "3");
    EXPECT_EQ(Text(1040), "Job Start:  12/15/25 at 11:50");
    EXPECT_EQ(Text(1041), "Job Finish: 12/15/25 at 13:02");
    EXPECT_EQ(Text(1042), "Time Remaining (HH:MM) :    01:02");
    EXPECT_EQ(Text(1044), "Slices: Send 50 of 200 slices");
    EXPECT_EQ(panels.ProgressMax(), 199);
    EXPECT_EQ(panels.ProgressPos(), 50);
}

TEST_F(HeadDetails, StatesOfTheTimePanel) {
    myel job = Job(5, 2);
    job.iNumSlices = 100;
    job.iCurSlice = 40;
    job.iContSlice = 10;
    job.iTime = 7200;
    job.tStart = now - 3600;
    job.tEnd = now - 60;
    job.afModelCmptn[0] = 1000;
    panels.ShowHeadJobDetails(job, Station(), {}, now);
    EXPECT_EQ(Text(1040), "");
    EXPECT_EQ(Text(1041), "Job Stopped: 12/15/25 at 11:59");
    EXPECT_EQ(Text(1042), "Time Remaining (HH:MM) :    02:00");
    EXPECT_EQ(Text(1044), "Slices: Built 40 of 100 slices");
    // Resumed from slice 10 and paused: "Job Resume: ".
    job.iState = 4;
    panels.ShowHeadJobDetails(job, Station(), {}, now);
    EXPECT_EQ(Text(1040), "Job Resume: 12/15/25 at 11:00");
    // Completed: the finish time, a full bar, the slice count, no time left.
    job.iState = 5;
    job.iCurSlice = 100;
    job.iContSlice = 0;
    panels.ShowHeadJobDetails(job, Station(), {}, now);
    EXPECT_EQ(Text(1040), "Job Start:  12/15/25 at 11:00");
    EXPECT_EQ(Text(1041), "Job Finished 12/15/25 at 11:59");
    EXPECT_EQ(Text(1042), "");
    EXPECT_EQ(Text(1044), "Slices: 100 ");
    EXPECT_EQ(panels.ProgressPos(), 99);
    // A job in a state whose fill leaves the start and the finish: the same
    // job's texts stay.
    job.iState = 13;
    panels.ShowHeadJobDetails(job, Station(), {}, now);
    EXPECT_EQ(Text(1040), "Job Start:  12/15/25 at 11:00");
    EXPECT_EQ(Text(1041), "Job Finished 12/15/25 at 11:59");
    EXPECT_EQ(Text(1044), "Slices: 100 ");
    EXPECT_EQ(panels.ProgressPos(), 99);
    // A waiting job that never started without an estimate: the three time
    // texts emptied; the slices and the bar of the job before it are not
    // this job's.
    myel waiting = Job(6, 12);
    panels.ShowHeadJobDetails(waiting, Station(), {}, now);
    EXPECT_EQ(Text(1040), "");
    EXPECT_EQ(Text(1041), "");
    EXPECT_EQ(Text(1042), "");
    EXPECT_EQ(Text(1044), "Slices:        ");
    EXPECT_EQ(panels.ProgressPos(), 0);
    // Preprocessing: no estimates, the slices at 0.
    myel preparing = Job(7, 1);
    preparing.afModelCmptn[0] = 5000;
    preparing.afActModelCmptn[0] = 2;
    panels.ShowHeadJobDetails(preparing, Station(), {}, now);
    EXPECT_EQ(Text(280), "");
    EXPECT_EQ(Text(286), "");
    EXPECT_EQ(Text(283), "2");
    EXPECT_EQ(Text(1044), "Slices: 0 ");
    EXPECT_EQ(panels.ProgressPos(), 0);
}

// The job after a finished one waits for a printer that does not answer:
// it never started. Its own estimate and time show; the start, finish,
// slices and full bar of the job before it do not, and it used nothing.
TEST_F(HeadDetails, AJobThatNeverStartedShowsNothingOfTheJobBefore) {
    myel done = Job(5, 5);
    done.iNumSlices = 100;
    done.iCurSlice = 100;
    done.tStart = now - 3600;
    done.tEnd = now - 60;
    done.afModelCmptn[0] = 9000;
    done.afActModelCmptn[0] = 8.6f;
    done.fActSpprtCmptn = 2.2f;
    panels.ShowHeadJobDetails(done, Station(), {}, now);
    ASSERT_EQ(Text(1041), "Job Finished 12/15/25 at 11:59");
    ASSERT_EQ(Text(283), "9");
    ASSERT_EQ(panels.ProgressPos(), 99);

    myel next = Job(6, 12);
    next.iNumSlices = 380;
    next.iTime = 3660;
    next.afModelCmptn[0] = 38000;
    next.fSpprtCmptn = 4000;
    for (int fill = 0; fill < 2; ++fill) {
        SCOPED_TRACE(fill);
        panels.ShowHeadJobDetails(next, Station(), {}, now + 60 * fill);
        EXPECT_EQ(Text(1040), "Job Started:   ");
        EXPECT_EQ(Text(1041), "Job Finish:    ");
        EXPECT_EQ(Text(1042), "Time Remaining (HH:MM) :    01:01");
        EXPECT_EQ(Text(1044), "Slices:        ");
        EXPECT_EQ(panels.ProgressPos(), 0);
        EXPECT_EQ(panels.ProgressMax(), 100);
        EXPECT_EQ(Text(280), "38");
        EXPECT_EQ(Text(282), "4");
        EXPECT_EQ(Text(283), "0");
        EXPECT_EQ(Text(285), "0");
    }
}

TEST_F(HeadDetails, SingleMaterialLeavesTheOtherColumnsEmpty) {
    myel job = Job(5, 12);
    job.afModelCmptn[0] = 100;
    panels.ShowHeadJobDetails(job, Station(), {{2000, 100, 0}, {3000, 10, 0}}, now);
    EXPECT_EQ(Text(280), "1");
    EXPECT_EQ(Text(281), "");
    EXPECT_EQ(Text(284), "");
    EXPECT_EQ(Text(287), "");
    EXPECT_EQ(Text(501), "");
    EXPECT_EQ(Text(288), "1");
}

// A job's required grams are its estimate less the amount the printer's
// records tell for that same material, read in the order the engine tells a
// job's figures (its first material, the support, its second; the waste's
// record last): a job of the station's second material alone reads the
// first place as a job of its first does, whichever tank holds it.
TEST_F(HeadDetails, RequiredReadsTheRecordOfTheJobsOwnMaterial) {
    JobStation station = Station(2);
    station.secondResin = "M2";
    const struct {
        const char* name;
        const char* resin;
        float second;
        std::vector<ResinRecord> records;
        const char *model1, *model2, *support;
    } rows[] = {
        {"the first material, two model tanks",
         "M1",
         0,
         {{3000, 2000, 4}, {3000, 2000, 2}, {3600, 1000, 0}, {10000, 0, 0}},
         "16",
         "",
         "1"},
        {"the second material alone, two model tanks",
         "M2",
         0,
         {{3000, 2000, 4}, {3000, 2000, 2}, {3600, 1000, 0}, {10000, 0, 0}},
         "16",
         "",
         "1"},
        {"the second material in another case",
         "m2",
         0,
         {{3000, 2000, 4}, {3000, 2000, 2}, {3600, 1000, 0}, {10000, 0, 0}},
         "16",
         "",
         "1"},
        {"one model tank",
         "M2",
         0,
         {{3000, 2000, 4}, {3600, 1000, 2}, {10000, 0, 0}},
         "16",
         "",
         "1"},
        {"both materials",
         "M1, M2",
         5000,
         {{3000, 2000, 4}, {3000, 2000, 2}, {3600, 1000, 3}, {10000, 0, 0}},
         "16",
         "2",
         "1"},
        {"no records", "M1", 0, {}, "20", "", "3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        myel job = Job(5, 12);
        job.sResin = row.resin;
        job.afModelCmptn[0] = 20000;
        job.afModelCmptn[1] = row.second;
        job.fSpprtCmptn = 3000;
        panels.ShowHeadJobDetails(job, station, row.records, now);
        EXPECT_EQ(Text(286), row.model1);
        EXPECT_EQ(Text(287), row.model2);
        EXPECT_EQ(Text(288), row.support);
    }
}

} // namespace head_details_test
