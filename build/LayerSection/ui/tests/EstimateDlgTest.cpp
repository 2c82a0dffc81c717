/*
 * Checks the wording and arithmetic of the estimate texts on their own, then the dialog built on
 * them against an in-memory engine. The engine gives amounts in milligrams and the dialog shows
 * whole grams. Events reach the dialog either through its target followed by PumpEvents, or
 * directly through HandleEvent. What the dialog sends back waits in the engine's receiver and
 * appears in posted only after update->Pump(). The engine has to outlive the dialog, so each test
 * declares it first.
 */
#include "LayerSectionUi/EstimateDlg.h"
#include "LayerSectionUi/EstimateTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace estimate_dlg_test {

using platform::events::Event;

namespace {

// The public fields are both input and record: a test may change an amount while the dialog is
// open, and the next event makes the dialog read it again.
class FakeEstimateEngine : public IEstimateEngine {
public:
    int Channels() const override { return channels; }
    // The channel is used as an index without a check, so it must lie between 0 and 7.
    float TankMg(int c) const override { return tanks[std::size_t(c)]; }
    float SupportTankMg() const override { return supportTank; }
    float ConsumedMg(int c) const override { return consumed[std::size_t(c)]; }
    float SupportConsumedMg() const override { return supportConsumed; }
    float EstimateMg(int c) const override { return estimates[std::size_t(c)]; }
    float SupportEstimateMg() const override { return supportEstimate; }
    MaterialStatus Status() const override { return status; }
    // A negative channel stands for the support material; any other value indexes the model
    // channels.
    void AddConsumedMg(int c, float mg) override {
        if (c < 0)
            supportConsumed += mg;
        else
            consumed[std::size_t(c)] += mg;
    }
    void WriteLog(const std::string& t) override { log.push_back(t); }
    void TanksChanged() override { ++tanksChanged; }
    void PlaySound(const std::string& f) override { sounds.push_back(f); }
    void StoreTimeReminder(bool on, int index, int seconds) override {
        timeOn = on;
        timeIndex = index;
        timeSeconds = seconds;
    }
    void OpenNotifications() override { ++notifications; }
    platform::events::Target UpdateTarget() const override {
        return platform::events::Target(update);
    }

    int channels = 1;
    // Milligrams: only the first tank gets 3000000, which is 3000 g, and the other seven start at
    // zero.
    std::array<float, 8> tanks{3000000}, consumed{}, estimates{};
    float supportTank = 2000000, supportConsumed = 0, supportEstimate = 0;
    MaterialStatus status;
    std::vector<std::string> log, sounds;
    bool timeOn = false;
    // The -1 values lie outside the valid indexes and times, so a test can tell that no reminder
    // was stored.
    int timeIndex = -1, timeSeconds = -1, notifications = 0, tanksChanged = 0;
    std::vector<Event> posted;
    // The handler captures this, so the engine must not be copied or moved. The receiver is
    // declared after posted and is therefore created later and released earlier than the list it
    // fills.
    std::shared_ptr<platform::events::Receiver> update =
        platform::events::Receiver::Create([this](const Event& e) {
            posted.push_back(e);
            return int64_t(0);
        });
};

TEST(EstimateTextsTest, TimeListAndShownFigures) {
    // Steps of 15 minutes up to one hour, then steps of 30 minutes up to three hours.
    const int seconds[] = {900, 1800, 2700, 3600, 5400, 7200, 9000, 10800};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(TimeReminderSeconds(i), seconds[i]) << i;
    EXPECT_EQ(ShownNeed(100, 150000), 0); // a need below what was used shows 0
    // The need is in grams and the consumption in milligrams: 100 g - 40000 mg / 1000 = 60 g.
    EXPECT_EQ(ShownNeed(100, 40000), 60);
    EXPECT_EQ(ShownTank(-3), 0);
    // The limit is strict and works both ways: a difference of exactly 200 is still the same tank,
    // while 201 more or 201 less is a new one.
    EXPECT_FALSE(TankReplaced(1000, 1200));
    EXPECT_TRUE(TankReplaced(1000, 1201));
    EXPECT_TRUE(TankReplaced(1000, 799));
}

TEST(EstimateTextsTest, StatusLines) {
    MaterialStatus s;
    EXPECT_EQ(MaterialStatusText(s), "");
    s.tankChanged = true;
    EXPECT_EQ(MaterialStatusText(s), "Tank was changed, re-estimating materials...");
    s.tankChanged = false;
    // The flags are bits, 1 for the model and 2 for the support, so 3 reports both tanks in one
    // sentence.
    s.endFlags = 3;
    EXPECT_EQ(MaterialStatusText(s), "Model and Support Tanks emptied!");
    // With a reminder weight set, the text speaks of falling below that weight instead of an empty
    // tank.
    s.weightReminderG = 150;
    s.endFlags = 2;
    EXPECT_EQ(MaterialStatusText(s), "Support Tank lower then 150 g!");
    // The status object is carried on from step to step: the weight of 150 g is still set here,
    // yet the known end time decides the text.
    s.endFlags = 1;
    s.hasEndTime = true;
    s.now = 1000000;
    s.readyTime = s.now;
    // endTime is a span in seconds and not a moment like now: 7500 s are 2 hours 5 minutes.
    s.endTime = 2 * 3600 + 5 * 60;
    s.jobStatus = 4;
    EXPECT_EQ(MaterialStatusText(s), "Material in cartridge is not sufficient to complete this "
                                     "job!\n\r\nModel Resin is due to empty in 2 hours 5 minutes!");
    // A span that has already run out is worded as over, never as a negative time.
    s.endTime = -60;
    EXPECT_EQ(
        MaterialStatusText(s),
        "Material in cartridge is not sufficient to complete this job!\n\r\nModel Resin is over!");
    s.jobStatus = 0;
    s.endTime = 3600;
    // Only the fixed words are looked for; the time that follows them is left unchecked.
    const std::string printing = MaterialStatusText(s);
    EXPECT_NE(printing.find("Model cartridge will empty at about "), std::string::npos) << printing;
}

TEST(EstimateDlgTest, NeedsAndTanksInGramsAndReportsToTheEngine) {
    FakeEstimateEngine engine;
    engine.estimates[0] = 120000;
    engine.supportEstimate = 30000;
    CEstimateDlg dialog(&engine);
    EXPECT_EQ(dialog.windowTitle(), "Material Consumption Engine");
    EXPECT_EQ(dialog.NeedText(), "120");
    EXPECT_EQ(dialog.TankText(), "3000");
    EXPECT_EQ(dialog.SupportTankText(), "2000");
    engine.consumed[0] = 150000; // more than was needed
    // Carries new needs of 100 g model and 40 g support. With 150 g of model already consumed, 100
    // - 150 is shown as 0, while the support keeps its 40.
    dialog.Target().Post(Event{1027, 100, 40, {}});
    dialog.PumpEvents();
    EXPECT_EQ(dialog.NeedText(), "0");
    EXPECT_EQ(dialog.SupportNeedText(), "40");
    // Delivers the dialog's queued reports. The size is asserted before the entries are read, as
    // indexing a shorter list would be undefined.
    engine.update->Pump();
    ASSERT_EQ(engine.posted.size(), 2u);
    EXPECT_EQ(engine.posted[0].id, 1038u);
    EXPECT_EQ(engine.posted[0].wParam, 0);
    EXPECT_EQ(engine.posted[0].lParam, 40);
    EXPECT_EQ(engine.posted[1].id, 1039u);
    EXPECT_EQ(engine.posted[1].wParam, 3000);
}

TEST(EstimateDlgTest, TankReplacedOnlyPastTwoHundredGrams) {
    FakeEstimateEngine engine;
    CEstimateDlg dialog(&engine);
    // 3000.49 g shown; 200 g less is not a new tank.
    dialog.HandleEvent(Event{1030, 2800490, 2000000, {}});
    EXPECT_FALSE(dialog.TankChanged());
    EXPECT_TRUE(engine.log.empty());
    EXPECT_EQ(engine.tanksChanged, 0);
    // Compared with the 2800 g of the event before, not with the first 3000 g: 3001 - 2800 = 201
    // passes the limit, whereas 3001 - 3000 would not. Each accepted weight thus becomes the new
    // reference.
    dialog.HandleEvent(Event{1030, 3001490, 2000000, {}});
    EXPECT_TRUE(dialog.TankChanged());
    EXPECT_EQ(engine.tanksChanged, 1); // the engine records the event
    EXPECT_EQ(dialog.StatusText(), "Tank was changed, re-estimating materials...");
    ASSERT_FALSE(engine.log.empty());
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the entry open.
    EXPECT_EQ(engine.log[0].rfind("Prev. tanks weight:     Model= 2800 g, Support= 2000 g\r\n"
                                  "Current tanks weight:   Model= 3001 g, Support= 2000 g\r\n"
                                  "Actual consumtion:      Model= 0 g, Support= 0 g\r\n"
                                  "Accumulated consumtion: Model= 0 g, Support= 0 g",
                                  0),
              0u)
        << engine.log[0];
    // While the flag is set, a second report only rebuilds the text.
    const std::size_t lines = engine.log.size();
    dialog.HandleEvent(Event{1030, 1000000, 2000000, {}});
    EXPECT_EQ(engine.log.size(), lines);
    EXPECT_EQ(engine.tanksChanged, 1);
}

TEST(EstimateDlgTest, ClosingHidesAndTheEngineClosesForGood) {
    FakeEstimateEngine engine;
    // Created on the heap because the dialog ends by deleting itself; the QPointer turns null at
    // that moment.
    auto* dialog = new CEstimateDlg(&engine);
    QPointer<CEstimateDlg> watch(dialog);
    dialog->show();
    dialog->close();
    // Runs pending deferred deletions at once, as no event loop is running here. If close() had
    // scheduled one, the pointer would be null below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(watch.isNull());
    EXPECT_FALSE(dialog->isVisible());
    // The hidden dialog must go on serving its button and its events.
    QTest::mouseClick(dialog->NotificationsButton(), Qt::LeftButton);
    EXPECT_EQ(engine.notifications, 1);
    dialog->HandleEvent(Event{1028, 2, 0, {}});
    EXPECT_EQ(engine.sounds, std::vector<std::string>{"material_alert.wav"});
    // This event ends the dialog for good: it is deleted at the next flush, and the raw pointer
    // must not be used after that.
    dialog->HandleEvent(Event{1029, 0, 0, {}});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    engine.update->Pump();
    ASSERT_FALSE(engine.posted.empty());
    // Only the last message is compared, since earlier reports may be queued before the closing
    // one.
    EXPECT_EQ(engine.posted.back().id, 1037u);
}

// Only the saving is checked; how the dialog looks is left to whoever opens the picture.
TEST(EstimateDlgTest, ScreenshotForAPerson) {
    FakeEstimateEngine engine;
    engine.estimates[0] = 420000;
    engine.supportEstimate = 160000;
    engine.status.endFlags = 1;
    engine.status.hasEndTime = true;
    engine.status.jobStatus = 4;
    engine.status.now = 1000000;
    engine.status.readyTime = engine.status.now;
    engine.status.endTime = 5400;
    CEstimateDlg dialog(&engine);
    dialog.HandleEvent(Event{1025, 0, 0, {}});
    dialog.show();
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    // Saving an image does not create folders, so the path has to exist first.
    QDir().mkpath(folder);
    EXPECT_TRUE(dialog.grab().save(folder + "/estimate_dialog.png"));
}

} // namespace

} // namespace estimate_dlg_test
