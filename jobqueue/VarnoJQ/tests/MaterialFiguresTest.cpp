// The build engine's material reports as the core keeps them, and the
// printer and material status a client reads from them through the
// dispatcher.
#include "jq/MaterialFigures.h"
#include "JobDispatcher.h"
#include "LinkBridge.h"
#include "TestApp.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace material_figures_test {

namespace {

namespace fs = std::filesystem;

uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The alert byte after each 1037 (bits, set) from a given start: bits 0 and 1
// replace the byte, higher bits are set or cleared one by one.
struct AlertRow {
    uint8_t before;
    int64_t bits, set;
    uint8_t after;
};

TEST(MaterialFigures, AlertBitsFollowTheirRule) {
    const AlertRow rows[] =
        {
            {0, 1, 1, 1},  {0, 1, 0, 1},  {6, 1, 1, 1},     {5, 0, 0, 0},
            {0, 2, 1, 2},  {2, 2, 0, 0},  {1, 4, 1, 5},     {5, 4, 0, 1},
            {2, 8, 1, 10}, {10, 2, 0, 8}, {3, 0x102, 1, 3}, // only the low byte counts
        };
    for (const auto& r : rows) {
        CMaterialFigures f;
        f.alertBits = r.before;
        EXPECT_TRUE(f.OnEvent(1037, r.bits, r.set));
        EXPECT_EQ(f.alertBits, r.after) << int(r.before) << " " << r.bits << " " << r.set;
    }
}

TEST(MaterialFigures, WeightsRequirementsAndTheirLoss) {
    CMaterialFigures f;
    EXPECT_FALSE(f.OnEvent(1034, 0, 0));
    std::vector<uint8_t> record;
    EXPECT_EQ(MachineStatusRecord(f, record), -1);
    EXPECT_EQ(record, std::vector<uint8_t>(41, 0));
    EXPECT_TRUE(ResinsStatusWords(f, 3600, 1500, 100, 20).empty());

    f.OnEvent(1038, 120, -3); // negative grams count as none
    EXPECT_TRUE(f.requiredKnown);
    EXPECT_EQ(f.requiredModel, 120);
    EXPECT_EQ(f.requiredSupport, 0);
    f.OnEvent(1039, 3000, 2500);
    f.OnEvent(1037, 1, 1);
    ASSERT_TRUE(f.available);

    EXPECT_EQ(MachineStatusRecord(f, record), 1);
    ASSERT_EQ(record.size(), 41u);
    EXPECT_EQ(record[26], 1); // model tank present
    EXPECT_EQ(U32(record, 27), 3000u);
    EXPECT_EQ(record[31], 1); // support tank present
    EXPECT_EQ(U32(record, 32), 2500u);
    EXPECT_EQ(record[36], 2); // waste: not weighed
    EXPECT_EQ(U32(record, 37), 0u);

    // Full weight, content, use a tank; rounded as the engine rounds grams.
    const std::vector<uint32_t> words = ResinsStatusWords(f, 3600.4f, 1500, 99.6f, 20.2f);
    const std::vector<uint32_t> expected = {3600, 3000, 100, 3600, 2500, 20, 1500, uint32_t(-1), 0};
    EXPECT_EQ(words, expected);

    CMaterialFigures copy;
    ASSERT_TRUE(CMaterialFigures::FromBytes(f.Bytes(), copy));
    EXPECT_EQ(copy.Bytes(), f.Bytes());
    EXPECT_EQ(copy.leftSupport, 2500);
    EXPECT_EQ(copy.alertBits, 1);
    EXPECT_FALSE(CMaterialFigures::FromBytes(f.Bytes().substr(1), copy));

    // The printer no longer weighs: the weights and the alert go, the
    // requirement stays.
    f.OnEvent(1036, 0, 0);
    EXPECT_FALSE(f.available);
    EXPECT_FALSE(f.leftKnown);
    EXPECT_EQ(f.alertBits, 0);
    EXPECT_TRUE(f.requiredKnown);
    EXPECT_EQ(MachineStatusRecord(f, record), -1);
    f.OnEvent(1036, 1, 0);
    EXPECT_TRUE(ResinsStatusWords(f, 1, 1, 0, 0).empty()); // no weights yet
}

// A client's status requests go through the main thread, where the engine's
// reports arrive: the link bridge's answers follow them.
TEST(MaterialFigures, ClientsReadTheReportsThroughTheMainThread) {
    char dir[] = "/tmp/varnojqmatXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        ServerServices s = NeutralServices();
        CTestApp app(ServerSettings::Read(dir, dir), s, [] { return int64_t(1700000000); });
        std::string error;
        ASSERT_TRUE(app.Start(&error)) << error;
        CJobDispatcher d(app);
        auto box = std::make_shared<CReplyBox>();
        d.SetReplyBox(box);
        auto receiver = platform::events::Receiver::Create(
            [&d](const platform::events::Event& e) { return d.Handle(e); });
        CLinkBridge bridge(platform::events::Target(receiver), box, std::chrono::seconds(5));
        auto ask = [&](auto call) {
            std::atomic<bool> done{false};
            std::thread t([&] {
                call();
                done = true;
            });
            while (!done)
                receiver->WaitAndPump(std::chrono::milliseconds(10));
            t.join();
        };
        std::vector<uint8_t> status;
        int result = 0;
        std::vector<uint32_t> words{7};
        ask([&] {
            result = bridge.MachineStatus(status);
            words = bridge.ResinsStatus();
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(status.size(), 41u);
        EXPECT_TRUE(words.empty());

        d.Handle({1039, 812, 455, {}});
        d.Handle({1038, 40, 9, {}});
        std::string figures;
        ask([&] {
            result = bridge.MachineStatus(status);
            words = bridge.ResinsStatus();
            figures = bridge.MaterialFigures();
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(U32(status, 27), 812u);
        EXPECT_EQ(U32(status, 32), 455u);
        ASSERT_EQ(words.size(), 9u);
        EXPECT_EQ(words[1], 812u);
        EXPECT_EQ(words[4], 455u);
        EXPECT_EQ(words[2], 0u); // no job: no use
        CMaterialFigures read;
        ASSERT_TRUE(CMaterialFigures::FromBytes(figures, read));
        EXPECT_EQ(read.requiredModel, 40);
        EXPECT_EQ(read.leftModel, 812);
        receiver->Close();
    }
    fs::remove_all(dir);
}

} // namespace

} // namespace material_figures_test
