// The designer's materials as a printer or the station names them: the
// material list after the count changes, the names an opened unit's
// materials are replaced by, the count of a new unit without a job queue
// server; and the about box's picture and the page set-up of the File menu.
#include "FrameTestSupport.h"
#include "ZMdesignUi/PropertiesPane.h"
#include "ZMdesignUi/ToolbarImages.h"
#include "platform/Profile.h"

#include <QComboBox>
#include <QPageSize>
#include <QRadioButton>

#include <set>

namespace designer_materials_test {

using zmd_ui_test::FrameTest;
using zmd_ui_test::OnModal;
using DesignerMaterials = FrameTest;

std::vector<std::string> ListNames(const zmd::CDesigner& designer) {
    std::vector<std::string> names;
    for (const zmd::MaterialEntry& e : designer.MaterialList())
        names.push_back(e.sName);
    return names;
}

// The printer's materials, then the five generic names for one or two model
// materials, or two entries never offered for three; back at two the generic
// names are at the end again.
TEST_F(DesignerMaterials, ListAfterSwitchingTwoThreeTwo) {
    const std::vector<std::string> printer = {"Rigid White", "Rigid Black", "Pellix Clear"};
    zmd::CMainFrame& frame = Start(2, printer);
    const std::vector<std::string> withGeneric = {"Rigid White", "Rigid Black",  "Pellix Clear",
                                                  "Generic",     "Generic Hard", "Generic Soft",
                                                  "Support",     "Air"};
    const std::vector<std::string> three = {"Rigid White", "Rigid Black", "Pellix Clear", "", ""};
    struct Step {
        int models;
        const std::vector<std::string>& list;
    };
    const Step steps[] = {{2, withGeneric}, {3, three}, {2, withGeneric},
                          {1, withGeneric}, {3, three}, {1, withGeneric}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.models);
        ASSERT_EQ(frame.RunCommand(zmd::kCmdModels1 + step.models - 1), zmd::CommandResult::kDone);
        EXPECT_EQ(m_pDesigner->ModelMaterialCount(), step.models);
        EXPECT_EQ(ListNames(*m_pDesigner), step.list);
        // A generic entry's class is its place among the generic names.
        const auto& list = m_pDesigner->MaterialList();
        if (step.models < 3)
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(list[printer.size() + std::size_t(k)].nClass, k);
    }
}

// A new unit's model-material name (from the stored settings) that the
// printer does not offer becomes "Generic" (one or two model materials) or
// the printer's first material (three); every entry of the list counts as
// offered.
TEST_F(DesignerMaterials, UnofferedNamesOfANewUnitAreReplaced) {
    struct Case {
        int models;
        std::vector<std::string> stored;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {2, {"Rigid White", "Vero Unknown"}, {"Rigid White", "Generic"}},
        {2, {"rigid white", "Generic Soft"}, {"Generic", "Generic Soft"}},
        {2, {"Support", "Air"}, {"Support", "Air"}},
        {1, {"Nothing"}, {"Generic"}},
        {3,
         {"Pellix Clear", "Nope", "Rigid Black"},
         {"Pellix Clear", "Rigid White", "Rigid Black"}},
        {3,
         {"Generic", "Rigid Black", "Generic Hard"},
         {"Rigid White", "Rigid Black", "Rigid White"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored[0]);
        m_pFrame.reset();
        m_pDesigner.reset();
        const std::string ini = Path("ini/ZMdesign.ini");
        std::filesystem::remove(ini);
        for (std::size_t i = 0; i < c.stored.size(); ++i)
            ASSERT_TRUE(platform::profile::WriteString(
                ini, "Configuration", "Model" + std::to_string(i + 1), c.stored[i]));
        zmd::CMainFrame& frame = Start(c.models);
        ASSERT_TRUE(frame.NewDocument());
        const zmd::UnitSettings& s = frame.Document().Settings();
        ASSERT_EQ(s.ModelCount, c.models);
        for (int i = 0; i < c.models; ++i)
            EXPECT_EQ(s.ModelMaterial[std::size_t(i)], c.expected[std::size_t(i)]) << i;
    }
}

// A unit opened on a printer that offers none of its materials keeps the
// ones its file names: the Properties pane shows them, and File > Save
// writes the unit back in place, still naming them, without a dialog and
// without a folder of other materials.
TEST_F(DesignerMaterials, AnOpenedUnitKeepsItsOwnMaterials) {
    struct Case {
        const char* unit; // in the database's materials folder
        std::vector<std::string> materials;
    };
    const std::vector<Case> cases = {
        {"Rigid Black_+_Rigid White/Stripes.zmu", {"Rigid White", "Rigid Black"}},
        {"Generic_+_Rigid White/Frost.zmu", {"Rigid White", "Generic"}},
        {"Pellix Clear_+_Rigid Black_+_Rigid White/Tricolor.zmu",
         {"Rigid White", "Rigid Black", "Pellix Clear"}},
    };
    const std::filesystem::path materials = m_Dir / "data/ZMDesign/Materials";
    auto folders = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(materials))
            names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> before = folders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::string path = (materials / c.unit).string();
        const auto original = zmd_test::RunProgram(ZMU_TOOL, {"read", path});
        ASSERT_EQ(original.code, 0) << original.output;
        zmd::CMainFrame& frame = Start(2, {"VeroClear", "VeroCyan"});
        ASSERT_TRUE(frame.OpenDocument(path)) << frame.Document().Error();
        const zmd::UnitSettings& s = frame.Document().Settings();
        ASSERT_EQ(s.ModelCount, int(c.materials.size()));
        for (std::size_t i = 0; i < c.materials.size(); ++i) {
            EXPECT_EQ(s.ModelMaterial[i], c.materials[i]) << i;
            EXPECT_EQ(frame.Properties()->Value(zmd::kPropModelMaterial + int(i)).toStdString(),
                      c.materials[i])
                << i;
        }
        const std::vector<uint8_t> cells = zmd_test::ReadCells(path);
        // Any dialog or message box the save opens is seen and closed.
        bool asked = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&asked] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                asked = true;
                d->reject();
            }
        });
        watch.start();
        EXPECT_EQ(frame.RunCommand(zmd::kCmdSave), zmd::CommandResult::kDone);
        watch.stop();
        EXPECT_FALSE(asked);
        const auto saved = zmd_test::RunProgram(ZMU_TOOL, {"read", path});
        for (std::size_t i = 0; i < c.materials.size(); ++i)
            EXPECT_EQ(saved.Value("Model" + std::to_string(i + 1)), c.materials[i]) << i;
        EXPECT_EQ(saved.Value("Size"), original.Value("Size"));
        EXPECT_EQ(zmd_test::ReadCells(path), cells);
        EXPECT_EQ(folders(), before);
    }
}

// About shows the program's version with the program's picture, which is
// also its window's icon.
TEST_F(DesignerMaterials, AboutShowsTheProgramsPicture) {
    zmd::CMainFrame& frame = Start();
    EXPECT_FALSE(frame.windowIcon().isNull());
    QString text, title;
    QImage picture;
    OnModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        picture = box->iconPixmap().toImage();
        box->done(QMessageBox::Ok);
    });
    EXPECT_EQ(frame.RunCommand(zmd::kCmdAbout), zmd::CommandResult::kDone);
    EXPECT_EQ(text, "ZMdesign, Version 1.0.5");
    EXPECT_EQ(title, "About ZMdesign");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(48, 48));
    EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32),
              zmd::ProgramIcon().pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32));
    // The picture holds the model materials' colours, not a blank square.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    EXPECT_GE(colours.size(), 4);
}

// Print Setup chooses the printer, paper and orientation, which stay chosen
// for the rest of the run; Cancel changes nothing.
TEST_F(DesignerMaterials, PrintSetupKeepsThePrinterAndPage) {
    zmd::CMainFrame& frame = Start();
    struct Seen {
        QString title, paper;
        bool landscape = false;
    };
    // Reads the dialog, then chooses `paper` and `landscape` and ends it.
    auto answer = [](Seen& seen, const QString& paper, bool landscape, bool ok) {
        OnModal<QDialog>([&seen, paper, landscape, ok](QDialog* dialog) {
            seen.title = dialog->windowTitle();
            auto* combo = dialog->findChild<QComboBox*>("Paper");
            ASSERT_NE(combo, nullptr);
            seen.paper = combo->currentText();
            QRadioButton* buttons[2] = {nullptr, nullptr};
            for (QRadioButton* b : dialog->findChildren<QRadioButton*>())
                buttons[b->text().remove('&') == "Landscape" ? 1 : 0] = b;
            ASSERT_NE(buttons[0], nullptr);
            ASSERT_NE(buttons[1], nullptr);
            seen.landscape = buttons[1]->isChecked();
            combo->setCurrentIndex(combo->findText(paper));
            buttons[landscape ? 1 : 0]->setChecked(true);
            if (ok)
                dialog->accept();
            else
                dialog->reject();
        });
    };
    struct Step {
        QString paper;
        bool landscape, ok;
        QString seenPaper;
        bool seenLandscape;
    };
    const Step steps[] = {
        {QPageSize::name(QPageSize::A5), true, true, "", false},
        {QPageSize::name(QPageSize::Letter), false, false, QPageSize::name(QPageSize::A5), true},
        {QPageSize::name(QPageSize::A4), false, true, QPageSize::name(QPageSize::A5), true},
        {QPageSize::name(QPageSize::A4), false, false, QPageSize::name(QPageSize::A4), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.paper.toStdString());
        Seen seen;
        answer(seen, step.paper, step.landscape, step.ok);
        EXPECT_EQ(frame.RunCommand(zmd::kCmdPrintSetup), zmd::CommandResult::kDone);
        EXPECT_EQ(seen.title, "Print Setup");
        if (!step.seenPaper.isEmpty())
            EXPECT_EQ(seen.paper, step.seenPaper);
        EXPECT_EQ(seen.landscape, step.seenLandscape);
    }
}

// Without a job queue server a new unit has the model materials of the
// station's own machine record: a mixing machine two or three, another one;
// a station without a machine ini is of the record's default type 2.
TEST_F(DesignerMaterials, NewUnitsTakeTheStationsCountWithoutAServer) {
    struct Case {
        const char* type; // nullptr: no machine ini
        const char* models;
    };
    const Case cases[] = {{"10", "2"}, {"16", "3"}, {"7", "1"}, {nullptr, "1"}};
    // No bus at all: no server can answer.
    const std::string bus =
        std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + Path("no-bus")).c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "none");
        const std::filesystem::path ini = m_Dir / "data/Config/varno.ini";
        std::filesystem::create_directories(ini.parent_path());
        std::filesystem::remove(ini);
        if (c.type)
            std::ofstream(ini, std::ios::binary)
                << "[Machine Settings]\r\nMachine Type=" << c.type << "\r\n";
        const std::string saved = Path("new.zmu");
        std::filesystem::remove(saved);
        const auto r =
            zmd_test::RunProgram(ZMDESIGN_PROGRAM, {"--ini", Path("ini"), "--data", Path("data"),
                                                    "--save-as", saved, "--quit"});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(Ok({"info", saved}).Value("models"), c.models);
    }
    if (bus.empty())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
}

} // namespace designer_materials_test
