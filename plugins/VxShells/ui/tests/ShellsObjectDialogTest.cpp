// The "Split to Shells" dialog on Qt's offscreen platform: the folder it
// opens with, Mode 1 closing at once, the folder check, the reload question
// and the separation; a screenshot in out/screenshots.
#include "QxTestSupport.h"

#include "VxShellsUi/VxShellsUi.h"

#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace shells_object_dialog_test {

// Stands in for the message boxes: each question is answered with Yes and logged by its string
// number, so a test can compare the whole exchange with one string. Browse reports that nothing
// was chosen.
class Prompts : public VxFolderPrompts {
public:
    std::string log;
    int Ask(int id, bool) override {
        log += "ask" + std::to_string(id) + " ";
        return kYes;
    }
    void Tell(int id) override { log += "tell" + std::to_string(id) + " "; }
    bool Browse(std::string&) override { return false; }
};

// Gives each test a fresh document with one model of two separate boxes, loaded from a file, since
// the dialog takes its folder from the model's file.
class VxShellsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        doc.OnNewDocument();
        const std::string path = dir / "two.stl";
        qxtest::Soup soup = qxtest::BoxSoup(0, 0, 0, 2, 2, 2);
        const qxtest::Soup second = qxtest::BoxSoup(5, 0, 0, 7, 2, 2);
        soup.insert(soup.end(), second.begin(), second.end());
        qxtest::WriteBinaryStl(path, soup);
        node = doc.GetScene().GetFirstTopNode()->InsertFile(path.c_str(), nullptr, nullptr,
                                                            QxNode::kAfterLast);
        // A fatal assertion in SetUp keeps the test body from running with a null node.
        ASSERT_NE(node, nullptr);
    }
    qxtest::TempDir dir;
    QxDocument doc;
    QxNode* node = nullptr;
};

// The dialog is shown and clicked rather than run by DoModal, whose exec would wait for a user.
// The test therefore calls RunSeparation itself after the click.
TEST_F(VxShellsDialog, TheFolderIsCheckedAndOkSeparates) {
    CShellsObjectDialog dialog(node);
    Prompts prompts;
    dialog.SetPrompts(&prompts);
    EXPECT_EQ(dialog.m_pFolder->text().toStdString(), dir.Path());
    dialog.show();
    // The existing folder asked about ("Yes": it is writable).
    dialog.m_pOk->click();
    // Exactly one entry: string 3 was asked once, and the read-only message, string 2, never
    // appeared.
    EXPECT_EQ(prompts.log, "ask3 ");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.RunSeparation(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "two_Shell2.stl"));
    // The newest undo step is at the count minus one.
    EXPECT_EQ(doc.GetScene().Undo().GetName(doc.GetScene().Undo().GetCount() - 1),
              "Split to Shells");
}

TEST_F(VxShellsDialog, ModeOneNeedsNoFolder) {
    // Has to come before the dialog is made, because the operation reads its mode from the profile
    // in its constructor.
    VxSetProfileInt("VxShells", "Mode", 1);
    CShellsObjectDialog dialog(node);
    Prompts prompts;
    dialog.SetPrompts(&prompts);
    EXPECT_FALSE(dialog.m_pFolder->isEnabled());
    EXPECT_FALSE(dialog.m_pBrowse->isEnabled());
    dialog.show();
    dialog.m_pOk->click();
    EXPECT_EQ(prompts.log, "");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The profile outlives this test, so the mode is put back for those that follow. The checks
    // above are non-fatal, so this line is reached even when one of them fails.
    VxSetProfileInt("VxShells", "Mode", 2);
}

TEST_F(VxShellsDialog, TheReloadQuestion) {
    CShellsObjectDialog dialog(node);
    int asked = 0;
    dialog.m_AskReload = [&] {
        ++asked;
        return int(QMessageBox::Cancel);
    };
    EXPECT_EQ(dialog.AskReload(), 0); // loading full: not asked
    EXPECT_EQ(asked, 0);
    // Any mode other than 0 makes AskReload put its question.
    eVxSetLoadingMode(1);
    // The answer is Cancel, so DoModal returns before exec and the test does not block.
    EXPECT_EQ(dialog.DoModal(), 2); // Cancel: nothing happens
    EXPECT_EQ(asked, 1);
    dialog.m_AskReload = [] { return int(QMessageBox::Yes); };
    EXPECT_EQ(dialog.AskReload(), 0);
    EXPECT_EQ(eVxGetLoadingMode(), 1); // back as it was after the full reload
    // The loading mode is global state and has to be full again for later tests.
    eVxSetLoadingMode(0);
    CShellsObjectDialog none(nullptr);
    // A missing node is caught first, before the question and the window.
    EXPECT_EQ(none.DoModal(), 3);
}

TEST_F(VxShellsDialog, Screenshot) {
    CShellsObjectDialog dialog(node);
    dialog.show();
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(folder);
    // The prefix comes from the environment; when the variable is unset the file is simply
    // "split_to_shells.png".
    EXPECT_TRUE(dialog.grab().save(folder + "/" + qgetenv("VARNO_SCREENSHOT_PREFIX") +
                                   "split_to_shells.png"));
}

} // namespace shells_object_dialog_test
