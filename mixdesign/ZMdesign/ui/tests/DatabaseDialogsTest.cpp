// Opening and saving units through the material database's dialogs, on a
// copy of the fixture database; what was saved is read back with zmu_tool.
#include "FrameTestSupport.h"
#include "ZMdesignUi/DesignerDialogs.h"
#include "platform/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <map>

namespace database_dialogs_test {

using zmd_ui_test::FrameTest;
using zmd_ui_test::OnModal;

using DatabaseDialogs = FrameTest;

std::vector<std::string> Items(const QListWidget* list) {
    std::vector<std::string> items;
    for (int k = 0; k < list->count(); ++k)
        items.push_back(list->item(k)->text().toStdString());
    return items;
}

TEST_F(DatabaseDialogs, OpenDialogListsTheUnitsOfTheChosenMaterials) {
    zmd::CMainFrame& frame = Start(2);
    frame.NewDocument();
    std::vector<std::string> firstItems, units;
    std::string first, second, description;
    bool visible = false;
    OnModal<zmd::COpenUnitDialog>([&](zmd::COpenUnitDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Open Zentile Material");
        for (int k = 0; k < d->Combo(0)->count(); ++k)
            firstItems.push_back(d->Combo(0)->itemText(k).toStdString());
        EXPECT_EQ(d->Combo(1)->currentText(), "Any Model");
        EXPECT_FALSE(d->Combo(2)->isEnabled());
        // Only the first chosen: the list stays as the pair gives it.
        d->Combo(0)->setCurrentText("Rigid Black");
        d->Combo(1)->setCurrentText("Rigid White");
        units = Items(d->Units());
        const auto found = d->Units()->findItems("Smudge", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        d->Units()->setCurrentItem(found[0]);
        first = d->FirstMaterial()->text().toStdString();
        second = d->SecondMaterial()->text().toStdString();
        description = d->Description()->toPlainText().toStdString();
        visible = d->Visible()->isChecked();
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdOpen), zmd::CommandResult::kDone);
    EXPECT_EQ(firstItems, (std::vector<std::string>{"Any Model", "Any Hard", "Any Soft",
                                                    "Rigid White", "Rigid Black", "Pellix Clear",
                                                    "Generic", "Generic Hard", "Generic Soft"}));
    for (const char* name : {"Shadow", "Smudge", "Stripes"})
        EXPECT_NE(std::find(units.begin(), units.end(), name), units.end()) << name;
    const std::string path = frame.Document().PathName();
    EXPECT_EQ(std::filesystem::path(path).filename(), "Smudge.zmu");
    // The details are those of the file.
    const auto read = zmd_test::RunProgram(ZMU_TOOL, {"read", path});
    EXPECT_EQ(first, read.Value("Model1"));
    EXPECT_EQ(second, read.Value("Model2"));
    EXPECT_EQ(description, read.Value("Text"));
    EXPECT_EQ(visible, read.Value("Hidden") == "0");
    // The choice is kept for the next time.
    const std::string ini = Path("ini") + "/ZMdesign.ini";
    EXPECT_EQ(platform::profile::GetString(ini, "Dialog\\Open", "Material 1"), "Rigid Black");
    EXPECT_EQ(platform::profile::GetString(ini, "Dialog\\Open", "Material 2"), "Rigid White");
    std::string stored;
    OnModal<zmd::COpenUnitDialog>([&](zmd::COpenUnitDialog* d) {
        stored = d->Combo(0)->currentText().toStdString();
        d->reject();
    });
    EXPECT_EQ(frame.RunCommand(zmd::kCmdOpen), zmd::CommandResult::kFailed);
    EXPECT_EQ(stored, "Rigid Black");
    EXPECT_EQ(frame.Document().PathName(), path);
}

// Answers every message box that opens while it lives (a unit that fails to
// open tells so in a box), keeping their texts; nothing is left waiting for
// a box after the step it guards.
class BoxesAnswered {
public:
    BoxesAnswered() {
        m_Timer.setInterval(5);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_Texts.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        m_Timer.start();
    }
    const std::vector<std::string>& Texts() const { return m_Texts; }

private:
    QTimer m_Timer;
    std::vector<std::string> m_Texts;
};

// The database lists a unit of a pair on a one-material station too (the
// "Any" classes reach every pair folder): the dialog shows the unit's own
// materials and description, and OK opens the unit's own file, whatever the
// station's count of model materials.
TEST_F(DatabaseDialogs, OpenDialogShowsAndOpensTheUnitsOwnFileOnEveryStation) {
    const std::filesystem::path materials = m_Dir / "data/ZMDesign/Materials";
    struct Case {
        int models;
        const char* unit;
        const char* folder;
    };
    const std::vector<Case> cases = {
        {1, "Coal", "Generic Hard_+_Rigid Black"},  {1, "Frost", "Generic_+_Rigid White"},
        {1, "Smudge", "Rigid Black_+_Rigid White"}, {1, "Glass", "Pellix Clear_+_Rigid White"},
        {2, "Coal", "Generic Hard_+_Rigid Black"},  {2, "Frost", "Generic_+_Rigid White"},
        {2, "Smudge", "Rigid Black_+_Rigid White"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.models) + " model materials, " + c.unit);
        m_pFrame.reset();
        zmd::CMainFrame& frame = Start(c.models);
        ASSERT_TRUE(frame.NewDocument());
        std::string first, second, description;
        bool visible = false, listed = false;
        uint colour = 0;
        OnModal<zmd::COpenUnitDialog>([&](zmd::COpenUnitDialog* d) {
            for (int k = 0; k < c.models; ++k)
                d->Combo(k)->setCurrentText("Any Model");
            const auto found = d->Units()->findItems(c.unit, Qt::MatchExactly);
            listed = found.size() == 1;
            if (!listed)
                return d->reject();
            d->Units()->setCurrentItem(found[0]);
            first = d->FirstMaterial()->text().toStdString();
            second = d->SecondMaterial()->text().toStdString();
            description = d->Description()->toPlainText().toStdString();
            visible = d->Visible()->isChecked();
            colour = d->ColourButton()->property("colour").toUInt();
            d->accept();
        });
        BoxesAnswered boxes;
        const zmd::CommandResult result = frame.RunCommand(zmd::kCmdOpen);
        ASSERT_TRUE(listed);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
        EXPECT_EQ(result, zmd::CommandResult::kDone);
        const std::filesystem::path file = materials / c.folder / (std::string(c.unit) + ".zmu");
        EXPECT_EQ(frame.Document().PathName(), file.string());
        const auto read = zmd_test::RunProgram(ZMU_TOOL, {"read", file.string()});
        ASSERT_EQ(read.code, 0) << read.output;
        EXPECT_EQ(first, read.Value("Model1"));
        EXPECT_EQ(second, read.Value("Model2"));
        EXPECT_EQ(description, read.Value("Text"));
        EXPECT_EQ(visible, read.Value("Hidden") == "0");
        EXPECT_EQ(colour, std::stoul(read.Value("Color"), nullptr, 16));
    }
}

// The save dialog refuses names that are no file names and the reverse
// pair's names; a good name lands in the folder of the unit's materials.
TEST_F(DatabaseDialogs, SaveDialogNameRules) {
    const std::string unit = MakeUnit("u.zmu", 4, 3, 2, "Rigid White,Rigid Black");
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "1,1"});
    zmd::CMainFrame& frame = StartWith(unit);
    struct Refused {
        const char* name;
        const char* caption;
        const char* text;
    };
    const std::vector<Refused> refused = {
        {"", "ZMdesign", "Please enter name"},
        {"../../escape", "ZMdesign", "may not hold"},
        {"a/b", "ZMdesign", "may not hold"},
        {"a\\b", "ZMdesign", "may not hold"},
        {"tab\there", "ZMdesign", "may not hold"},
        // Smudge of the folder is Rigid Black, Rigid White.
        {"Smudge", "Name Conflict",
         "The file with such name exists for the same pair of basic materials in reverse order.\n"
         "Please choose a different name"},
    };
    std::vector<std::string> listed;
    std::vector<std::pair<QString, QString>> messages;
    std::function<void(std::size_t)> step;
    OnModal<zmd::CSaveUnitDialog>([&](zmd::CSaveUnitDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Save Zentile Material");
        EXPECT_EQ(d->Name()->text(), "u");
        listed = Items(d->Units());
        // One refusal after another, each answered, then a good name.
        step = [&, d](std::size_t k) {
            if (k == refused.size()) {
                d->Name()->setText("Mine");
                d->accept();
                return;
            }
            OnModal<QMessageBox>([&, d, k](QMessageBox* box) {
                messages.push_back({box->windowTitle(), box->text()});
                box->accept();
                QTimer::singleShot(0, d, [&step, k] { step(k + 1); });
            });
            d->Name()->setText(refused[k].name);
            d->accept();
        };
        step(0);
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdSaveAs), zmd::CommandResult::kDone);
    ASSERT_EQ(messages.size(), refused.size());
    for (std::size_t k = 0; k < refused.size(); ++k) {
        EXPECT_EQ(messages[k].first.toStdString(), refused[k].caption) << refused[k].name;
        EXPECT_NE(messages[k].second.toStdString().find(refused[k].text), std::string::npos)
            << refused[k].name << ": " << messages[k].second.toStdString();
    }
    const std::filesystem::path folder =
        m_Dir / "data/ZMDesign/Materials/Rigid Black_+_Rigid White";
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Stripes"), listed.end());
    const std::string saved = (folder / "Mine.zmu").string();
    EXPECT_EQ(frame.Document().PathName(), saved);
    const auto read = zmd_test::RunProgram(ZMU_TOOL, {"read", saved});
    ASSERT_EQ(read.code, 0) << read.output;
    EXPECT_EQ(read.Value("Size"), "4,3,2");
    EXPECT_EQ(read.Value("cells 1"), "1");
    // Nothing went outside the database folder.
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "data/escape.zmu"));
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "escape.zmu"));
    // Saved into the database: a plain Save writes there again without asking.
    EXPECT_EQ(frame.RunCommand(zmd::kCmdSave), zmd::CommandResult::kDone);
    // With other materials the unit belongs in another folder: Save asks again.
    frame.Document().Settings().ModelMaterial[1] = "Pellix Clear";
    std::string asked;
    OnModal<zmd::CSaveUnitDialog>([&](zmd::CSaveUnitDialog* d) {
        asked = d->Name()->text().toStdString();
        d->reject();
    });
    EXPECT_EQ(frame.RunCommand(zmd::kCmdSave), zmd::CommandResult::kFailed);
    EXPECT_EQ(asked, "Mine");
}

// One folder holds both orders of a pair. A name of the same order asks
// before the unit is replaced and Cancel keeps the dialog; a name of the
// reverse order is refused, and the other order's unit is left as it was.
TEST_F(DatabaseDialogs, SavingOverAUnitKeepsTheOtherOrdersUnit) {
    const std::filesystem::path folder =
        m_Dir / "data/ZMDesign/Materials/Rigid Black_+_Rigid White";
    auto Read = [](const std::filesystem::path& file) {
        return zmd_test::RunProgram(ZMU_TOOL, {"read", file.string()});
    };
    const auto stripes = Read(folder / "Stripes.zmu");
    const auto smudge = Read(folder / "Smudge.zmu");
    ASSERT_EQ(stripes.Value("Model1"), "Rigid White");
    ASSERT_EQ(smudge.Value("Model1"), "Rigid Black");
    const std::string unit = MakeUnit("u.zmu", 4, 3, 2, "Rigid White,Rigid Black");
    Ok({"draw", unit, "--slice", "0", "--tool", "Point", "1,1"});
    zmd::CMainFrame& frame = StartWith(unit);

    // "Stripes" is of the unit's own order: Cancel first, then OK.
    std::vector<std::pair<QString, QString>> boxes;
    int dialogs = 0;
    OnModal<zmd::CSaveUnitDialog>([&](zmd::CSaveUnitDialog* d) {
        ++dialogs;
        OnModal<QMessageBox>([&, d](QMessageBox* box) {
            boxes.push_back({box->windowTitle(), box->text()});
            QTimer::singleShot(0, d, [&, d] {
                OnModal<QMessageBox>([&](QMessageBox* again) {
                    boxes.push_back({again->windowTitle(), again->text()});
                    again->button(QMessageBox::Ok)->click();
                });
                EXPECT_TRUE(d->isVisible());
                EXPECT_EQ(Read(folder / "Stripes.zmu").Value("Size"), stripes.Value("Size"));
                d->accept();
            });
            box->button(QMessageBox::Cancel)->click();
        });
        d->Name()->setText("Stripes");
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdSaveAs), zmd::CommandResult::kDone);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& [caption, text] : boxes)
        EXPECT_EQ(text.toStdString(), "Override existing file?");
    EXPECT_EQ(frame.Document().PathName(), (folder / "Stripes.zmu").string());
    EXPECT_EQ(Read(folder / "Stripes.zmu").Value("Size"), "4,3,2");

    // "Smudge" belongs to the reverse order: refused, nothing written.
    std::vector<std::pair<QString, QString>> refusals;
    OnModal<zmd::CSaveUnitDialog>([&](zmd::CSaveUnitDialog* d) {
        OnModal<QMessageBox>([&, d](QMessageBox* box) {
            refusals.push_back({box->windowTitle(), box->text()});
            box->accept();
            QTimer::singleShot(0, d, [d] { d->reject(); });
        });
        d->Name()->setText("Smudge");
        d->accept();
    });
    EXPECT_EQ(frame.RunCommand(zmd::kCmdSaveAs), zmd::CommandResult::kFailed);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].first.toStdString(), "Name Conflict");
    const auto after = Read(folder / "Smudge.zmu");
    EXPECT_EQ(after.Value("Model1"), "Rigid Black");
    EXPECT_EQ(after.Value("Size"), smudge.Value("Size"));
    EXPECT_EQ(after.output, smudge.output);
}

// A new unit is described before its first save.
TEST_F(DatabaseDialogs, NewUnitIsDescribedBeforeItsFirstSave) {
    zmd::CMainFrame& frame = Start(2);
    ASSERT_TRUE(frame.NewDocument());
    auto& s = frame.Document().Settings();
    s.ModelMaterial[0] = "Rigid White";
    s.ModelMaterial[1] = "Pellix Clear";
    bool described = false;
    OnModal<zmd::CSaveUnitDialog>([&](zmd::CSaveUnitDialog* d) {
        d->Name()->setText("Fresh");
        OnModal<zmd::CDescriptionDialog>([&](zmd::CDescriptionDialog* desc) {
            EXPECT_EQ(desc->windowTitle(), "Zentile Material Description");
            desc->Text()->setPlainText("made in a test");
            described = true;
            desc->accept();
        });
        d->accept();
    });
    ASSERT_EQ(frame.RunCommand(zmd::kCmdSave), zmd::CommandResult::kDone);
    EXPECT_TRUE(described);
    const std::string saved = frame.Document().PathName();
    EXPECT_EQ(std::filesystem::path(saved).filename(), "Fresh.zmu");
    const auto read = zmd_test::RunProgram(ZMU_TOOL, {"read", saved});
    EXPECT_EQ(read.Value("Text"), "made in a test");
    EXPECT_EQ(read.Value("Model2"), "Pellix Clear");
}

// Units cut in their text part: the open dialog does not list them, and one
// chosen through "Browse" is refused with the reason; the unit open before
// stays, and no file is written.
TEST_F(DatabaseDialogs, UnitsCutInTheirHeaderAreNotListedAndNotOpened) {
    const std::filesystem::path folder =
        m_Dir / "data/ZMDesign/Materials/Rigid Black_+_Rigid White";
    // Smudge is random, Stripes has cells; both end inside their [Unit] section.
    std::map<std::string, std::string> cut;
    for (const char* name : {"Smudge", "Stripes"}) {
        const std::filesystem::path file = folder / (std::string(name) + ".zmu");
        std::string bytes;
        ASSERT_TRUE(platform::profile::ReadFile(file.string(), bytes));
        cut[name] = bytes.substr(0, bytes.find("Size=") + 7);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << cut[name];
    }
    zmd::CMainFrame& frame = Start(2);
    ASSERT_TRUE(frame.OpenDocument((folder / "Shadow.zmu").string()));
    for (const char* name : {"Smudge", "Stripes"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / (std::string(name) + ".zmu")).string();
        std::vector<std::string> units;
        QString message;
        OnModal<zmd::COpenUnitDialog>([&](zmd::COpenUnitDialog* d) {
            d->Combo(0)->setCurrentText("Rigid Black");
            d->Combo(1)->setCurrentText("Rigid White");
            units = Items(d->Units());
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text().remove('&') == "Browse")
                    b->click();
        });
        OnModal<QFileDialog>([&](QFileDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->setText(QString::fromStdString(path));
            static_cast<QDialog*>(d)->accept();
        });
        zmd_ui_test::AnswerMessage(QMessageBox::Ok, &message);
        EXPECT_EQ(frame.RunCommand(zmd::kCmdOpen), zmd::CommandResult::kFailed);
        EXPECT_NE(std::find(units.begin(), units.end(), "Shadow"), units.end());
        EXPECT_EQ(std::find(units.begin(), units.end(), "Smudge"), units.end());
        const std::string reason =
            "the unit's header is cut: its [Unit] section has no whole \"Size\" line";
        EXPECT_EQ(message.toStdString().rfind("Failed to open " + path + ":\n", 0), 0u)
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(QString::fromStdString(": " + reason)))
            << message.toStdString();
        EXPECT_EQ(frame.Document().PathName(), (folder / "Shadow.zmu").string());
        const zmd::UnitSettings& s = frame.Document().Settings();
        EXPECT_EQ(std::make_tuple(s.SizeX, s.SizeY, s.SizeZ), std::make_tuple(2, 1, 1));
        EXPECT_EQ(s.Description, "Hidden one");
    }
    for (const auto& [name, bytes] : cut) {
        std::string now;
        ASSERT_TRUE(platform::profile::ReadFile((folder / (name + ".zmu")).string(), now));
        EXPECT_EQ(now, bytes) << name;
    }
}

} // namespace database_dialogs_test

namespace database_dialogs_test {

// A unit chosen in the save dialog's list gives the name to save under,
// whether it was chosen with the arrow keys or the mouse; a click on the
// unit already chosen gives its name again after the name was edited.
TEST_F(DatabaseDialogs, SaveDialogTakesTheNameOfTheUnitChosenInTheList) {
    const std::string unit = MakeUnit("u.zmu", 4, 3, 2, "Rigid White,Rigid Black");
    zmd::CMainFrame& frame = StartWith(unit);
    // Each step: the name shown and the unit chosen in the list.
    std::vector<std::pair<std::string, std::string>> steps;
    std::size_t listed = 0;
    OnModal<zmd::CSaveUnitDialog>([&](zmd::CSaveUnitDialog* d) {
        QListWidget* list = d->Units();
        listed = std::size_t(list->count());
        auto chosen = [list] {
            const auto items = list->selectedItems();
            return items.isEmpty() ? std::string("(none)") : items.first()->text().toStdString();
        };
        list->setFocus();
        // With the mouse on the first unit, then the arrow key to the next.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        steps.push_back({d->Name()->text().toStdString(), chosen()});
        QTest::keyClick(list, Qt::Key_Down);
        steps.push_back({d->Name()->text().toStdString(), chosen()});
        d->Name()->setText("edited");
        if (QListWidgetItem* current = list->currentItem()) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(current).center());
            steps.push_back({d->Name()->text().toStdString(), chosen()});
        }
        d->reject();
    });
    EXPECT_EQ(frame.RunCommand(zmd::kCmdSaveAs), zmd::CommandResult::kFailed);
    ASSERT_GE(listed, 2u);
    ASSERT_EQ(steps.size(), 3u);
    for (std::size_t k = 0; k < steps.size(); ++k)
        EXPECT_EQ(steps[k].first, steps[k].second) << "step " << k;
    EXPECT_NE(steps[0].first, steps[1].first);
    EXPECT_EQ(steps[2].first, steps[1].first);
}

} // namespace database_dialogs_test
