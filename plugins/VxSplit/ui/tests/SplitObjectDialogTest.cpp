// The "Split Object" dialog on Qt's offscreen platform: its controls and
// their enable rules, the recompute on leaving a field, "Default", the
// refusals of OK with their strings and focus, the folder questions, and
// the split OK runs; a screenshot in out/screenshots.
#include "QxTestSupport.h"

#include "VxSplitUi/VxSplitUi.h"

#include "VxGen/VxProfile.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace split_object_dialog_test {

class Prompts : public VxFolderPrompts {
public:
    std::vector<int> answers;
    std::string log;
    int Ask(int id, bool) override {
        log += "ask" + std::to_string(id) + " ";
        const int a = answers.empty() ? kCancel : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    }
    void Tell(int id) override { log += "tell" + std::to_string(id) + " "; }
    bool Browse(std::string&) override {
        log += "browse ";
        return false;
    }
};

class VxSplitDialog : public ::testing::Test {
protected:
    void SetUp() override {
        doc.OnNewDocument();
        const std::string path = dir / "model.stl";
        qxtest::WriteBinaryStl(path, qxtest::BoxSoup(0, 0, 0, 100, 40, 30));
        node = doc.GetScene().GetFirstTopNode()->InsertFile(path.c_str(), nullptr, nullptr,
                                                            QxNode::kAfterLast);
        ASSERT_NE(node, nullptr);
    }
    void Type(QLineEdit* edit, const char* text) {
        edit->setText(text);
        emit edit->editingFinished();
    }

    qxtest::TempDir dir;
    QxDocument doc;
    QxNode* node = nullptr;
};

TEST_F(VxSplitDialog, ControlsDefaultsAndEnableRules) {
    CSplitObjectDialog dialog(node);
    // No tray node: by number; the model's folder; the tray of the settings.
    EXPECT_TRUE(dialog.m_pByNumber->isChecked());
    EXPECT_EQ(dialog.Field(1000)->text().toStdString(), dir.Path());
    EXPECT_EQ(dialog.Field(1005)->text(), "100");
    EXPECT_EQ(dialog.Field(1010)->text(), "300");
    EXPECT_EQ(dialog.Field(1013)->text(), "1");
    EXPECT_FALSE(dialog.Field(1010)->isEnabled());
    EXPECT_TRUE(dialog.Field(1013)->isEnabled());
    EXPECT_FALSE(dialog.m_pDefault->isEnabled());
    // By number 2 x 1 x 1 of the 100 mm model: split sizes 50, 40, 30.
    Type(dialog.Field(1013), "2");
    EXPECT_EQ(dialog.Field(1010)->text(), "50");
    EXPECT_EQ(dialog.Field(1011)->text(), "40");
    // By size: numbers follow, "Default" puts the tray back.
    dialog.m_pBySize->click();
    EXPECT_TRUE(dialog.Field(1010)->isEnabled());
    EXPECT_FALSE(dialog.Field(1013)->isEnabled());
    EXPECT_TRUE(dialog.m_pDefault->isEnabled());
    Type(dialog.Field(1010), "40");
    EXPECT_EQ(dialog.Field(1013)->text(), "2.5");
    dialog.m_pDefault->click();
    EXPECT_EQ(dialog.Field(1010)->text(), "300");
    // Mode 1: no folder.
    VxSetProfileInt("VxSplit", "Mode", 1);
    CSplitObjectDialog noFiles(node);
    EXPECT_FALSE(noFiles.Field(1000)->isEnabled());
    EXPECT_FALSE(noFiles.m_pBrowse->isEnabled());
    EXPECT_EQ(noFiles.Field(1000)->text(), "");
    VxSetProfileInt("VxSplit", "Mode", 2);
}

TEST_F(VxSplitDialog, OkRefusesWithTheStringsAndFocus) {
    struct Case {
        const char* what;
        bool bySize;
        int field;
        const char* text;
        std::string log;
    };
    const Case cases[] = {
        {"numbers all 1", false, 1013, "1", "tell5 "},
        {"a size of 0", true, 1011, "0", "tell7 "},
        {"sizes above the model", true, 1010, "300", "tell4 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSplitObjectDialog dialog(node);
        Prompts prompts;
        dialog.SetPrompts(&prompts);
        dialog.show();
        (c.bySize ? dialog.m_pBySize : dialog.m_pByNumber)->click();
        dialog.Field(c.field)->setText(c.text);
        dialog.m_pOk->click();
        EXPECT_EQ(prompts.log, c.log);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.Field(c.field)->hasFocus() || !QApplication::focusWidget());
        dialog.close();
    }
}

TEST_F(VxSplitDialog, AnExistingFolderIsAskedAboutAndOkSplits) {
    CSplitObjectDialog dialog(node);
    Prompts prompts;
    dialog.SetPrompts(&prompts);
    dialog.show();
    dialog.Field(1013)->setText("2");
    // The model's own folder exists: Cancel keeps the dialog open.
    dialog.m_pOk->click();
    EXPECT_EQ(prompts.log, "ask3 ");
    EXPECT_TRUE(dialog.isVisible());
    // A new folder is taken at once and made.
    const std::string parts = dir / "parts";
    dialog.Field(1000)->setText(QString::fromStdString(parts));
    dialog.m_pOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(parts));
    ASSERT_EQ(dialog.RunSplit(), 1);
    EXPECT_TRUE(std::filesystem::exists(parts + "/model_Part1.stl"));
    EXPECT_TRUE(std::filesystem::exists(parts + "/model_Part2.stl"));
    EXPECT_EQ(doc.GetScene().Undo().GetName(doc.GetScene().Undo().GetCount() - 1), "Split");
}

TEST_F(VxSplitDialog, Screenshot) {
    CSplitObjectDialog dialog(node);
    dialog.show();
    const QString folder = QString(VARNO_SOURCE_DIR) + "/out/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(
        dialog.grab().save(folder + "/" + qgetenv("VARNO_SCREENSHOT_PREFIX") + "split_object.png"));
}

} // namespace split_object_dialog_test
