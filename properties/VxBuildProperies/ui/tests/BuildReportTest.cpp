/*
 * Tests the notification dialog through its real controls. The tests fill a ReportSettingsView,
 * open the dialog on it, click or set controls, and after accept() or reject() compare the same
 * struct and the machine ini. ScriptedBuildReport replaces the two nested prompts with prepared
 * answers; one test uses the real events dialog and answers it from a timer. Event masks use bit
 * values 1, 2 and 4 for the three boxes in order.
 */
#include "VxBuildProperiesUi/BuildReport.h"
#include "StationDir.h"

#include "platform/Profile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>

namespace build_report_test {

namespace {

// Answers the recipient and details dialogs from the test's script.
class ScriptedBuildReport : public CBuildReport {
public:
    using CBuildReport::CBuildReport;
    // An empty queue stands for a cancelled prompt; an answer is consumed when used, so a test has
    // to refill the queue for the next prompt.
    bool AskAddress(const QString&, QString& address) override {
        if (addresses.empty())
            return false;
        address = addresses.front();
        addresses.pop_front();
        return true;
    }
    bool AskEvents(Qt::CheckState states[3]) override {
        // The incoming states are saved before they are overwritten, so a test can check what the
        // dialog offered.
        std::copy(states, states + 3, seen);
        std::copy(answer, answer + 3, states);
        return true;
    }
    std::deque<QString> addresses;
    Qt::CheckState seen[3] = {};
    // Undecided by default, which leaves an entry's own bits alone.
    Qt::CheckState answer[3] = {Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::PartiallyChecked};
};

// Common starting point. The e-mail entries are deliberately out of order, zoe before adam, and
// carry different masks so that sorting must move address and events together.
ReportSettingsView Settings() {
    ReportSettingsView s;
    s.sendByEmail = 1;
    s.sendToPrinter = 0;
    s.sendToSms = 1;
    s.doSoundAlert = 1;
    s.soundDevice = 1;
    s.printerName = "Office";
    s.email = {{"zoe@example.org", 5}, {"adam@example.org", 7}};
    s.sms = {{"+49 170 1", 2}};
    return s;
}

class BuildReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture is built anew for each test, so keys written by one do not reach the next.
        // Machine Type is there to show that unrelated keys survive.
        m_sIni = m_Dir.Write("varno.ini", "[Machine Settings]\r\nMachine Type=2\r\n");
    }
    std::string Key(const char* key) {
        // The default makes a missing key distinguishable from an empty one.
        return platform::profile::GetString(m_sIni, "Machine Settings", key, "<none>");
    }
    StationDir m_Dir;
    std::string m_sIni;
};

TEST_F(BuildReportTest, SettingsRoundTripAndListsComeBackSorted) {
    ReportSettingsView s = Settings();
    // The flags are reminders off and sound output present.
    ScriptedBuildReport dialog(&s, m_sIni, false, true);
    dialog.show();
    EXPECT_TRUE(dialog.SoundBox()->isChecked());
    EXPECT_TRUE(dialog.SpeakerRadio()->isChecked());
    EXPECT_EQ(dialog.PrinterName()->text(), "Office");
    EXPECT_FALSE(dialog.PrintersButton()->isEnabled()); // printing is off
    EXPECT_TRUE(dialog.EmailAdd()->isEnabled());
    // Nothing is selected yet, so there is nothing to remove.
    EXPECT_FALSE(dialog.EmailRemove()->isEnabled());
    // The reminder controls stay hidden when the dialog is opened without reminders.
    EXPECT_FALSE(dialog.TimeCheck()->isVisible());
    ASSERT_EQ(dialog.EmailList()->count(), 2);
    EXPECT_EQ(dialog.EmailList()->item(0)->text(), "adam@example.org");
    dialog.accept();
    EXPECT_EQ(s.sendByEmail, 1);
    EXPECT_EQ(s.sendToPrinter, 0);
    EXPECT_EQ(s.sendToSms, 1);
    EXPECT_EQ(s.soundDevice, 1);
    EXPECT_EQ(s.printerName, "Office");
    ASSERT_EQ(s.email.size(), 2u);
    // The list order is written back: adam with mask 7 now comes before zoe with 5.
    EXPECT_EQ(s.email[0].address, "adam@example.org");
    EXPECT_EQ(s.email[0].events, 7u);
    EXPECT_EQ(s.email[1].events, 5u);
    ASSERT_EQ(s.sms.size(), 1u);
    EXPECT_EQ(s.sms[0].events, 2u);
}

TEST_F(BuildReportTest, AddedRecipientsGetEveryEventAndRemovalTakesTheSelection) {
    ReportSettingsView s = Settings();
    ScriptedBuildReport dialog(&s, m_sIni, false, true);
    dialog.show();
    dialog.addresses = {"bob@example.org"};
    QTest::mouseClick(dialog.EmailAdd(), Qt::LeftButton);
    // No click on the list came before this, so the new entry must have been selected by the add
    // itself.
    EXPECT_TRUE(dialog.EmailRemove()->isEnabled());
    EXPECT_TRUE(dialog.EmailDetails()->isEnabled());
    dialog.addresses = {"+1 555"};
    QTest::mouseClick(dialog.SmsAdd(), Qt::LeftButton);
    // Remove the first e-mail entry and keep the rest.
    dialog.EmailList()->clearSelection();
    // The list now reads adam, bob, zoe. Selecting item 0 alone makes adam the one that goes.
    dialog.EmailList()->item(0)->setSelected(true);
    QTest::mouseClick(dialog.EmailRemove(), Qt::LeftButton);
    EXPECT_FALSE(dialog.EmailRemove()->isEnabled());
    dialog.accept();
    ASSERT_EQ(s.email.size(), 2u);
    EXPECT_EQ(s.email[0].address, "bob@example.org");
    // A new recipient starts with every bit set, not just the three that have boxes.
    EXPECT_EQ(s.email[0].events, 0xFFFFFFFFu);
    EXPECT_EQ(s.email[1].address, "zoe@example.org");
    ASSERT_EQ(s.sms.size(), 2u);
    // The new number sorts before "+49 170 1", because '1' comes before '4'.
    EXPECT_EQ(s.sms[0].address, "+1 555");
    EXPECT_EQ(s.sms[0].events, 0xFFFFFFFFu);
}

TEST_F(BuildReportTest, DetailsOnDifferingEntriesStartUndecidedAndKeepEachOwnBit) {
    ReportSettingsView s = Settings();
    // Masks 7 and 5 agree on bits 1 and 4 and differ on bit 2, so the middle box has to start
    // undecided.
    s.email = {{"a@x", 1 | 2 | 4}, {"b@x", 1 | 4}};
    ScriptedBuildReport dialog(&s, m_sIni, false, true);
    dialog.show();
    dialog.EmailList()->selectAll();
    // Clear the interruption, leave the reminder undecided, set the finish.
    dialog.answer[0] = Qt::Unchecked;
    dialog.answer[1] = Qt::PartiallyChecked;
    dialog.answer[2] = Qt::Checked;
    QTest::mouseClick(dialog.EmailDetails(), Qt::LeftButton);
    EXPECT_EQ(dialog.seen[0], Qt::Checked);
    EXPECT_EQ(dialog.seen[1], Qt::PartiallyChecked);
    EXPECT_EQ(dialog.seen[2], Qt::Checked);
    dialog.accept();
    // Bit 1 is cleared, bit 2 kept and bit 4 set: 7 becomes 6, and 5 becomes 4.
    EXPECT_EQ(s.email[0].events, 2u | 4u);
    EXPECT_EQ(s.email[1].events, 4u);
}

// The events dialog itself: a click sets a cleared or undecided box and clears
// a set one; OK applies the boxes, Cancel leaves every entry as it was.
TEST_F(BuildReportTest, EventBoxesOfTheDetailsDialogFollowTheClicks) {
    struct Round {
        bool accept;
        uint32_t first, second; // the entries' events afterwards
    } rounds[] = {{false, 2 | 4, 4}, {true, 1 | 2, 1 | 2}};
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.accept ? "OK" : "Cancel");
        ReportSettingsView s = Settings();
        s.sms = {{"+1 1", 2 | 4}, {"+1 2", 4}};
        CBuildReport dialog(&s, m_sIni, false, true);
        dialog.show();
        dialog.SmsList()->selectAll();
        Qt::CheckState shown[3] = {};
        bool answered = false;
        // The events dialog is modal: it is answered once it shows.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Nothing happens until the active modal window is the events dialog; the timer simply
            // tries again.
            auto* events = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!events || events->windowTitle() != "Report Events")
                return;
            // Stopped first so that the dialog is answered once.
            poll.stop();
            const QList<QCheckBox*> boxes = events->findChildren<QCheckBox*>();
            if (boxes.size() != 3) {
                ADD_FAILURE() << boxes.size() << " event boxes";
                // The dialog has to be closed on this path too, or its modal loop would never
                // return to the test.
                events->reject();
                return;
            }
            // Starting states: cleared in both, different, set in both.
            EXPECT_EQ(boxes[0]->checkState(), Qt::Unchecked);
            EXPECT_EQ(boxes[1]->checkState(), Qt::PartiallyChecked);
            EXPECT_EQ(boxes[2]->checkState(), Qt::Checked);
            for (QCheckBox* box : boxes)
                QTest::mouseClick(box, Qt::LeftButton);
            // The states are copied out because the boxes belong to the events dialog, which may
            // be gone when they are checked.
            for (int i = 0; i < 3; ++i)
                shown[i] = boxes[i]->checkState();
            answered = true;
            r.accept ? events->accept() : events->reject();
        });
        // The timer must run before the click: the click opens the modal dialog and does not
        // return until that is closed.
        poll.start(10);
        QTest::mouseClick(dialog.SmsDetails(), Qt::LeftButton);
        // Fails the test if the events dialog never showed or had the wrong number of boxes.
        ASSERT_TRUE(answered);
        EXPECT_EQ(shown[0], Qt::Checked);
        EXPECT_EQ(shown[1], Qt::Checked);
        EXPECT_EQ(shown[2], Qt::Unchecked);
        // The outer dialog is accepted in both rounds, so Cancel is tested on the inner dialog
        // alone.
        dialog.accept();
        ASSERT_EQ(s.sms.size(), 2u);
        EXPECT_EQ(s.sms[0].events, r.first);
        EXPECT_EQ(s.sms[1].events, r.second);
    }
}

// A double-click on an SMS entry edits it: the edited text comes back as a
// new entry for every event; a cancelled edit keeps the entry.
TEST_F(BuildReportTest, DoubleClickEditsAnSmsEntry) {
    struct Row {
        std::deque<QString> typed;
        const char* address;
        uint32_t events;
    } rows[] = {{{"+49 170 2"}, "+49 170 2", 0xFFFFFFFF}, {{}, "+49 170 1", 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        ReportSettingsView s = Settings();
        ScriptedBuildReport dialog(&s, m_sIni, false, true);
        dialog.show();
        dialog.addresses = r.typed;
        QListWidget* list = dialog.SmsList();
        // Item rectangles are in viewport coordinates, so the mouse events below go to the
        // viewport and not to the list.
        const QPoint at = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        dialog.accept();
        ASSERT_EQ(s.sms.size(), 1u);
        EXPECT_EQ(s.sms[0].address, r.address);
        EXPECT_EQ(s.sms[0].events, r.events);
    }
}

TEST_F(BuildReportTest, RemindersAreReadAndWrittenInTheMachineIni) {
    struct Row {
        int index;
        const char* seconds;
    } rows[] = {{0, "900"}, {4, "5400"}, {7, "10800"}};
    for (const Row& r : rows) {
        ReportSettingsView s = Settings();
        ScriptedBuildReport dialog(&s, m_sIni, true, true);
        dialog.show();
        EXPECT_TRUE(dialog.TimeCheck()->isVisible());
        dialog.TimeList()->setCurrentIndex(r.index);
        dialog.WeightList()->setCurrentIndex(1);
        dialog.WeightCheck()->setChecked(true);
        dialog.accept();
        // The index and the seconds are stored under separate keys, and both have to match the
        // row.
        EXPECT_EQ(Key("Remind Before Index"), std::to_string(r.index));
        EXPECT_EQ(Key("Remind Before"), r.seconds);
        EXPECT_EQ(Key("Do Remind"), "1"); // the default read when missing
        EXPECT_EQ(Key("Remind Before gr"), "150 g");
        EXPECT_EQ(Key("Do Remind gr"), "1");
        // Saving the reminders leaves other keys of the section as they were.
        EXPECT_EQ(Key("Machine Type"), "2");
    }
    // A new dialog on the same ini must show what the last row saved: index 7 and 150 g.
    ReportSettingsView s = Settings();
    ScriptedBuildReport again(&s, m_sIni, true, true);
    again.show();
    EXPECT_EQ(again.TimeList()->currentIndex(), 7);
    EXPECT_EQ(again.WeightList()->currentText(), "150 g");
}

TEST_F(BuildReportTest, CancelChangesNothingAndVoiceNeedsASoundDevice) {
    ReportSettingsView s = Settings();
    s.soundDevice = 0;
    // Reminders are on, so an accepted dialog would write the ini; no sound device is reported.
    ScriptedBuildReport dialog(&s, m_sIni, true, false);
    dialog.show();
    EXPECT_FALSE(dialog.VoiceRadio()->isEnabled());
    EXPECT_TRUE(dialog.SpeakerRadio()->isEnabled());
    // The alert was on, so this click turns it off, and the speaker choice is disabled with it.
    dialog.SoundBox()->click();
    EXPECT_FALSE(dialog.SpeakerRadio()->isEnabled());
    dialog.EmailBox()->click();
    dialog.reject();
    // Both boxes were clicked off, yet the struct keeps its 1s because reject() does not write
    // back.
    EXPECT_EQ(s.sendByEmail, 1);
    EXPECT_EQ(s.doSoundAlert, 1);
    EXPECT_EQ(Key("Remind Before"), "<none>");
}

// Saves a picture for someone to look at; the test itself checks only that saving worked.
TEST_F(BuildReportTest, ScreenshotsForAPerson) {
    ReportSettingsView s = Settings();
    ScriptedBuildReport dialog(&s, m_sIni, true, true);
    dialog.show();
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    // save() does not create folders, so the path has to exist first.
    QDir().mkpath(folder);
    EXPECT_TRUE(dialog.grab().save(folder + "/notifications.png"));
}

} // namespace

} // namespace build_report_test
