#include "VxJobViews/JobRows.h"

#include "JobViewsFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace job_rows_test {

using jobviews_fixtures::Job;
using jobviews_fixtures::Station;

TEST(JobRows, StatusTextsOfEveryState) {
    // (state, current slice, slices, text)
    const struct {
        int state, cur, slices;
        const char* text;
        const char* failure = ""; // the server's text of a failure
    } cases[] = {
        {0, 50, 200, "Building (25.0%)"},
        {0, -1, 200, "Building (0.0%)"},
        {1, 0, 10, "Preprocessing"},
        {2, 5, 10, "Stopped"},
        {3, 1, 3, "Stopping... (33.3%)"},
        {4, 10, 10, "Paused (100.0%)"},
        {5, 10, 10, "Completed"},
        {6, 0, 10, "Error"},
        {10, 0, 10, "Error"},
        // A failure's text follows, its first line only; other states have none.
        {6, 3, 10, "Error: Printer link lost", "Printer link lost\r\n(slice 3)"},
        {10, 0, 10, "Error: Out of material", "Out of material"},
        {2, 3, 10, "Stopped", "Printer link lost"},
        {7, 0, 10, "Previewing"},
        {8, 0, 10, ""},
        {9, 0, 10, ""},
        {16, 0, 10, "Canceled"},
        {17, 0, 10, ""},
        {20, 0, 10, ""},
        {11, 0, 10, "Spooling"},
        {12, 0, 10, "Waiting"},
        {15, 0, 10, "Waiting"},
        {13, 0, 10, "Editing"},
        {14, 0, 10, "On schedule"},
        // A job without slices shows no share done rather than an infinite one.
        {0, 5, 0, "Building"},
        {4, 0, 0, "Paused"},
    };
    for (const auto& c : cases) {
        myel job = Job(1, c.state);
        job.iCurSlice = c.cur;
        job.iNumSlices = c.slices;
        job.sText3 = c.failure;
        EXPECT_EQ(JobStatusText(job), c.text) << c.state << " " << c.cur << "/" << c.slices;
    }
}

TEST(JobRows, ColumnsAndTheirWidths) {
    EXPECT_EQ(JobColumns(Station(1, 0)).size(), 7u);
    EXPECT_EQ(JobColumns(Station(1, 3)).size(), 8u);
    EXPECT_EQ(JobColumns(Station(1, 3))[6], "Printing Mode");
    JobStation mixing = Station(3, 0);
    mixing.mixes = true;
    EXPECT_EQ(JobColumns(mixing)[4], "Models Consumption");
    EXPECT_EQ(JobColumns(Station())[4], "Model Consumption");
    // w = 84: 120, 63, 63, 63, 105, 98, 63, 98; any other column 0.
    const int expected[] = {120, 63, 63, 63, 105, 98, 63, 98, 0};
    for (int column = 0; column < 9; ++column)
        EXPECT_EQ(ColumnWidth(column, 84), expected[column]) << column;
    // Eight columns add up to about 8.01 w; seven (no mode column: the
    // material column at index 6 takes 3/4 w) to about 6.85 w.
    int eight = 0, seven = 0;
    for (int c = 0; c < 8; ++c)
        eight += ColumnWidth(c, 8400);
    for (int c = 0; c < 7; ++c)
        seven += ColumnWidth(c, 8400);
    EXPECT_NEAR(eight / 8400.0, 8.01, 0.01);
    EXPECT_NEAR(seven / 8400.0, 6.85, 0.01);
    EXPECT_EQ(ColumnUnit(700, 17, 8), 97);
}

TEST(JobRows, BuildTimeAndConsumption) {
    myel done = Job(3, 5);
    done.tStart = 1000;
    done.tEnd = 1000 + 2 * 3600 + 5 * 60 + 59;
    done.iTime = 60;
    done.afActModelCmptn[0] = 10.4f;
    done.afActModelCmptn[1] = 0.2f;
    done.afActModelCmptn[2] = 0;
    done.fActSpprtCmptn = 2.5f;
    // One material: one value; two in a mode with bit 1 clear: the sum; with
    // bit 1 set: one a material. A used amount shows at least 1 g.
    const struct {
        int materials, mode;
        const char* models;
    } cases[] = {{1, 0, "10 g."}, {2, 0, "11 g."}, {2, 2, "10 g.,1 g."}, {3, 2, "10 g.,1 g.,0 g."}};
    for (const auto& c : cases) {
        done.iMode = uint8_t(c.mode);
        const JobRow row = FillJobRow(done, Station(c.materials, 0));
        EXPECT_EQ(row.cells[3], "02:05");
        EXPECT_EQ(row.cells[4], c.models) << c.materials << " " << c.mode;
        EXPECT_EQ(row.cells[5], "3 g.");
    }
    myel waiting = Job(4, 12);
    waiting.iTime = 3 * 3600 + 59;
    waiting.sResin = "M1,M2,M3";
    waiting.afModelCmptn[0] = 1600;
    waiting.afModelCmptn[2] = 400;
    waiting.fSpprtCmptn = 900;
    JobRow row = FillJobRow(waiting, Station(2, 0));
    EXPECT_EQ(row.cells[3], "03:00");
    EXPECT_EQ(row.cells[4], "2 g.,0 g.");
    EXPECT_EQ(row.cells[5], "1 g.");
    // No estimate above 0 among the shown materials: both columns empty.
    waiting.afModelCmptn[0] = 0;
    row = FillJobRow(waiting, Station(2, 0));
    EXPECT_EQ(row.cells[4], "");
    EXPECT_EQ(row.cells[5], "");
    // A build of seconds took a minute begun, not no time.
    done.tEnd = done.tStart + 20;
    EXPECT_EQ(FillJobRow(done, Station(1, 0)).cells[3], "00:01");
}

TEST(JobRows, ModeAndMaterialTexts) {
    myel job = Job(4, 12);
    job.iMode = 2;
    job.sResin = "M1, M2,,M3";
    JobRow row = FillJobRow(job, Station(3, 3));
    ASSERT_EQ(row.cells.size(), 8u);
    EXPECT_EQ(row.cells[6], "mode2");
    // Tokens trimmed, stopping at the first empty one.
    EXPECT_EQ(row.cells[7], "<S1>, <M1>, <M2>");
    row = FillJobRow(job, Station(1, 0));
    ASSERT_EQ(row.cells.size(), 7u);
    EXPECT_EQ(row.cells[6], "<S1>, <M1>");
    job.sResin = "M1";
    EXPECT_EQ(FillJobRow(job, Station(1, 0)).cells[6], "<S1>, <M1>");
    EXPECT_EQ(row.jobId, 4);
}

TEST(JobRows, AbsurdFiguresStayInRange) {
    // A record's consumption beyond any int: the largest one shown, never an
    // undefined conversion; not a number counts as nothing used.
    myel done = Job(3, 5);
    done.afActModelCmptn[0] = 1e30f;
    done.afActModelCmptn[1] = 1e30f;
    done.fActSpprtCmptn = std::numeric_limits<float>::quiet_NaN();
    const JobRow row = FillJobRow(done, Station(2, 0));
    EXPECT_EQ(row.cells[4], "2147483647 g.");
    EXPECT_EQ(row.cells[5], "0 g.");
    done.iState = 0;
    done.iNumSlices = std::numeric_limits<int32_t>::min();
    done.iCurSlice = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(JobStatusText(done), "Building");
}

} // namespace job_rows_test
