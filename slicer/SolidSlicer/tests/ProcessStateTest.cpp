/*
 * Checks the process-wide state behind preparation: the cancel flag, the progress status, the
 * counters, the check mode and the processor queries. That state outlives a single test, so the
 * fixture resets it before and after each one. Progress goes in through ReportPrepProgress(stage,
 * model, fraction) and comes back through GetPrepStatus, which the tests reach by way of Status.
 * What a report changes depends on the reports before it, so the order of calls within a test
 * matters.
 */
#include "SolidSlicer/ProcessState.h"
#include "PrepProgress.h"
#include "SolidSlicerApp.h"
#include "platform/Cpu.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace process_state_test {

namespace {

class ProcessStateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessStateForTests(); }
    void TearDown() override { ResetProcessStateForTests(); }

    static std::string Status(float& fraction, int& finished) {
        char text[100];
        // The filler leaves no zero byte in the buffer, so the returned string has the right
        // length only if GetPrepStatus writes its own terminator, even for an empty status.
        std::memset(text, 'x', sizeof(text));
        finished = GetPrepStatus(text, &fraction);
        return text;
    }
};

TEST_F(ProcessStateTest, ClearingCancelResetsTheProgress) {
    ReportPrepProgress(3, 0, 0.0f);
    ReportPrepProgress(3, 0, 0.7f);
    SetCancel(false);
    float fraction = -1;
    int finished = -1;
    EXPECT_EQ(Status(fraction, finished), "");
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(fraction, 0.0f);
}

TEST_F(ProcessStateTest, CancelThrowsFromEveryReport) {
    SetCancel(true);
    EXPECT_TRUE(GetCancel());
    // Stage -1, which ends a model's reading, must throw like the others.
    for (int stage : {-1, 0, 5, 11}) {
        try {
            ReportPrepProgress(stage, 42, 0.25f);
            ADD_FAILURE() << "stage " << stage << " did not throw";
        } catch (const char* text) {
            // The cancel arrives as a plain const char*, so a handler for std::exception would
            // miss it.
            EXPECT_STREQ(text, "Cancel");
        }
    }
}

TEST_F(ProcessStateTest, StageTextsAndFractionRules) {
    SetCancel(false);
    struct Row {
        int stage;
        float fraction;
        const char* text;
        float shownFraction;
    } rows[] = {
        {0, 0.0f, "Parsing STL file", 0.0f},        {0, 0.5f, "Parsing STL file", 0.5f},
        {2, 0.5f, "Parsing STL file", 0.5f}, // a non-zero fraction keeps the stage
        {2, 0.0f, "Filling upper zbuffer", 0.0f},   {11, 0.0f, "Orientating...", 0.0f},
        {7, 0.0f, "Thin Support Thickening", 0.0f},
    };
    // The rows build on each other for one followed model: stage 2 with 0.5 still shows the text
    // of stage 0, and the next row, with fraction 0, switches it.
    for (const Row& row : rows) {
        ReportPrepProgress(row.stage, 9, row.fraction);
        float fraction = -1;
        int finished = -1;
        EXPECT_EQ(Status(fraction, finished), row.text) << row.stage << " " << row.fraction;
        EXPECT_EQ(fraction, row.shownFraction);
    }
}

TEST_F(ProcessStateTest, OnlyTheFirstReporterIsFollowedUntilItEnds) {
    SetCancel(false);
    ReportPrepProgress(0, 1, 0.0f);
    ReportPrepProgress(0, 1, 0.3f);
    ReportPrepProgress(4, 2, 0.0f); // another model: ignored
    ReportPrepProgress(4, 2, 0.9f);
    float fraction = 0;
    int finished = -1;
    EXPECT_EQ(Status(fraction, finished), "Parsing STL file");
    EXPECT_FLOAT_EQ(fraction, 0.3f);

    // Model 1 ends its reading (stage -1), then its next report finishes it.
    ReportPrepProgress(-1, 1, 0.0f);
    EXPECT_EQ(Status(fraction, finished), "");
    ReportPrepProgress(10, 1, 1.0f);
    EXPECT_EQ(Status(fraction, finished), "");
    EXPECT_EQ(finished, 1);
}

TEST_F(ProcessStateTest, ManyThreadsFollowExactlyOneModel) {
    SetCancel(false);
    std::vector<std::thread> threads;
    for (int model = 1; model <= 8; ++model)
        threads.emplace_back([model] {
            // No thread sends stage -1, so whichever model is followed first is never released:
            // the text must stay set and nothing may count as finished.
            for (int i = 0; i < 2000; ++i)
                ReportPrepProgress(model % 3, model, i == 0 ? 0.0f : 0.5f);
        });
    for (auto& t : threads)
        t.join();
    float fraction = 0;
    int finished = 0;
    const std::string text = Status(fraction, finished);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(finished, 0);
}

TEST_F(ProcessStateTest, CountersCheckModeAndProcessor) {
    IncrementToBePrepCount();
    IncrementToBePrepCount();
    EnterPreparation();
    EXPECT_EQ(Get2BePrepCount(), 2);
    EXPECT_EQ(GetInPrepCount(), 1);
    Clear2BePrepCount();
    LeavePreparation();
    EXPECT_EQ(Get2BePrepCount(), 0);
    EXPECT_EQ(GetInPrepCount(), 0);

    EXPECT_EQ(SetCheckMode(1), 1);
    EXPECT_EQ(GetCheckMode(), 1);
    // 0x101 is 257, whose low byte is 1.
    EXPECT_EQ(SetCheckMode(0x101), 1) << "the mode is one byte";

    EXPECT_EQ(IsPentium3CPU(), platform::cpu::HasSse());
    EXPECT_EQ(IsPentium4CPU(), platform::cpu::HasSse2());
    EXPECT_GE(SolidSlicerApp().GetProcessorCount(), 1);
    EXPECT_EQ(SolidSlicerApp().GetProcessorCount(), platform::cpu::LogicalProcessorCount());
}

} // namespace

} // namespace process_state_test
