// The station's dialog library as the programs reach it: loaded by name
// through the link library, every entry called, each dialog driven on the
// offscreen platform, and what it stored read back from the files the
// system reads (the machine ini, saved tray files) and from the properties
// library's records.
#include "VxProperiesLink/VxProperiesLink.h"

#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "platform/Profile.h"
#include "qxscene/QxDocument.h"

#include "QxTestSupport.h"
#include "StationCopy.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace vx_properies_test {

namespace {

namespace fs = std::filesystem;
namespace vxl = vxproperies_link;

// The process's one station folder, with the material-mix database at its
// default place in the data folder and folders for trays and for a program
// without the dialog library.
const fs::path& Station() {
    static const fs::path folder = [] {
        const fs::path& root = station_copy::StationCopy();
        fs::create_directories(root / "trays");
        fs::create_directories(root / "empty");
        fs::copy(fs::path(VARNO_SOURCE_DIR) / "testdata/mixdb", root / "data",
                 fs::copy_options::recursive);
        return root;
    }();
    return folder;
}

std::string MachineIni() {
    return (Station() / "data/Config/varno.ini").string();
}

std::string IniValue(const char* section, const char* key) {
    return platform::profile::GetString(MachineIni(), section, key, "");
}

// The dialog the library shows, found by its object name once its modal
// loop runs; `answer` drives it. The watch stops at the first modal dialog.
void WhenModal(std::function<void(QDialog*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
        // A failed expectation must not leave the test waiting on the dialog.
        if (::testing::Test::HasFailure() && dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

template <typename W> W* Control(QDialog* dialog, const char* name) {
    W* w = dialog->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name << " in " << dialog->objectName().toStdString();
    return w;
}

void ClickOk(QDialog* dialog) {
    QTest::mouseClick(Control<QPushButton>(dialog, "OK"), Qt::LeftButton);
}

void ClickCancel(QDialog* dialog) {
    QTest::mouseClick(Control<QPushButton>(dialog, "Cancel"), Qt::LeftButton);
}

// A tray with two box models (10 x 20 x 5 mm at the origin, 30 x 30 x 30 mm
// beside it), both selected, the first active.
class Tray {
public:
    Tray() {
        const std::string dir = (Station() / "trays").string();
        qxtest::WriteBinaryStl(dir + "/slab.stl", qxtest::BoxSoup(0, 0, 0, 10, 20, 5));
        qxtest::WriteBinaryStl(dir + "/cube.stl", qxtest::BoxSoup(50, 0, 0, 80, 30, 30));
        doc.OnNewDocument();
        QxNode* root = doc.GetScene().GetFirstTopNode();
        second =
            root->InsertFile((dir + "/cube.stl").c_str(), nullptr, nullptr, QxNode::kAfterLast);
        first = root->InsertFile((dir + "/slab.stl").c_str(), nullptr, nullptr, QxNode::kAfterLast);
        doc.GetScene().SelectNode(second);
        doc.GetScene().SelectNode(first, 1);
        vxl::CallSetSceneDocument(&doc);
    }
    ~Tray() { vxl::CallSetSceneDocument(nullptr); }

    // The tray saved and read back by a second document, as the programs
    // read it.
    std::unique_ptr<QxDocument> SavedAndOpened() {
        const std::string path = (Station() / "trays/saved.vrntf").string();
        EXPECT_TRUE(doc.OnSaveDocument(path.c_str())) << doc.GetScene().GetLastError();
        auto copy = std::make_unique<QxDocument>();
        EXPECT_TRUE(copy->OnOpenDocument(path.c_str())) << copy->GetScene().GetLastError();
        return copy;
    }
    static std::string Value(QxDocument& d, int node, const char* key) {
        std::string out;
        if (QxNode* n = d.GetScene().FindNode(node))
            n->GetPropertyUserData(key, out);
        return out;
    }
    static std::string SceneValue(QxDocument& d, const char* section, const char* key) {
        std::string out;
        d.GetScene().GetUserData(section, key, out);
        return out;
    }

    QxDocument doc;
    QxNode* first = nullptr;
    QxNode* second = nullptr;
};

class VxProperiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VARNO_DATA_DIR", (Station() / "data").c_str(), 1);
        setenv("VARNO_INI_DIR", (Station() / "ini").c_str(), 1);
        unsetenv("VARNO_VXPROPERIES_DIR");
    }
    void TearDown() override { EXPECT_EQ(QApplication::activeModalWidget(), nullptr); }
};

} // namespace

// Every entry the programs call is found by its name in the library beside
// the link library.
TEST_F(VxProperiesTest, EveryEntryIsFoundByNameInTheLibrary) {
    const char* const names[] = {"SetAppMainWnd",
                                 "SetSceneDocument",
                                 "BuildPropModal",
                                 "DefaultPropModal",
                                 "ModelAccModal",
                                 "SaveBuildPolicy",
                                 "ChoseDJJobType",
                                 "ShowAdvansedProp",
                                 "ShowCoatProp",
                                 "ShowRelativeDlg",
                                 "SetStyle",
                                 "CreateMatrixEvents",
                                 "DeleteMatrixEvents",
                                 "OnSelChanged",
                                 "DirectprintingpluginDialog",
                                 "GetMachineAddr",
                                 "SetMashineType",
                                 "GetJQAddr",
                                 "SetLocal",
                                 "SetMainWnd",
                                 "GetResinDesc",
                                 "GetAvailableResinsList",
                                 "ShowPropModal",
                                 "GetBuildCube",
                                 "BuildJQPropModal",
                                 "HelpDialogJQ"};
    for (const char* name : names) {
        void* entry = vxl::FindExport(name);
        ASSERT_NE(entry, nullptr) << name;
        Dl_info info{};
        ASSERT_TRUE(dladdr(entry, &info)) << name;
        EXPECT_EQ(fs::canonical(info.dli_fname), fs::canonical(std::string(VXPROPERIES_LIBRARY)))
            << name;
    }
}

// Without the library every call does nothing and gives its neutral result:
// no dialog opens, the caller's buffers and records stay as they were.
TEST_F(VxProperiesTest, WithoutTheLibraryNothingHappens) {
    setenv("VARNO_VXPROPERIES_DIR", (Station() / "empty").c_str(), 1);
    Tray tray; // its document is handed over to nobody
    EXPECT_EQ(vxl::FindExport("SetStyle"), nullptr);
    char address[32] = "jq-host";
    EXPECT_EQ(vxl::CallGetJQAddr(address, int(sizeof(address))), 0);
    EXPECT_STREQ(address, "jq-host");
    MainFrame_Var record;
    record.Style = 2;
    EXPECT_EQ(vxl::CallDefaultPropModal(&record), 0);
    EXPECT_EQ(record.Style, 2);
    EXPECT_EQ(vxl::CallSaveBuildPolicy(1, 1, nullptr, 1), 1);
    EXPECT_EQ(vxl::CallSaveBuildPolicy(1, 1, nullptr, -1), 255);
    EXPECT_EQ(vxl::CallChoseDJJobType(1, 1, nullptr), 255);
    char description[16] = "old";
    EXPECT_EQ(vxl::CallGetResinDesc("VeroClear", description, int(sizeof(description))), 0u);
    EXPECT_STREQ(description, "");
    std::vector<std::string> list = {"stale"};
    EXPECT_EQ(vxl::CallGetAvailableResinsList(&list, 0), 0);
    EXPECT_TRUE(list.empty());
    float x = 1, y = 1, z = 1;
    EXPECT_EQ(vxl::CallGetBuildCube(&x, &y, &z), 0);
    EXPECT_EQ(x + y + z, 0.0f);
    EXPECT_EQ(vxl::CallSetStyle(2), 0);
    for (auto* call : {vxl::CallBuildJQPropModal, vxl::CallGetMachineAddr, vxl::CallSetMashineType,
                       vxl::CallShowAdvansedProp, vxl::CallShowRelativeDlg, vxl::CallShowPropModal,
                       vxl::CallDirectprintingpluginDialog})
        EXPECT_EQ(call(), 0);
    EXPECT_EQ(vxl::CallBuildPropModal(1), 0);
    EXPECT_EQ(vxl::CallShowCoatProp("VeroClear"), 0);
    EXPECT_EQ(vxl::CallModelAccModal(nullptr), 0);
    vxl::CallSetLocal();
    vxl::CallSetAppMainWnd(nullptr);
    vxl::CallSetMainWnd(nullptr);
    vxl::CallCreateMatrixEvents();
    vxl::CallDeleteMatrixEvents();
    vxl::CallOnSelChanged();
    vxl::CallHelpDialogJQ();
    EXPECT_EQ(Tray::Value(tray.doc, tray.first->GetNumber(), "Build Style"), "");
}

TEST_F(VxProperiesTest, BuildPolicyIsStoredInTheTray) {
    Tray tray;
    tray.doc.GetScene().SetUserData("Build Policy", "Allow Mix", "1");
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "BuildPolicy");
        EXPECT_TRUE(Control<QCheckBox>(dialog, "AllowMix")->isChecked());
        EXPECT_FALSE(Control<QCheckBox>(dialog, "AllowDjHq")->isChecked());
        EXPECT_TRUE(Control<QLabel>(dialog, "MaterialNote")->isVisibleTo(dialog));
        Control<QCheckBox>(dialog, "AllowMix")->setChecked(false);
        Control<QCheckBox>(dialog, "AllowDjHq")->setChecked(true);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallBuildPropModal(1), 1);
    auto saved = tray.SavedAndOpened();
    EXPECT_EQ(Tray::SceneValue(*saved, "Build Policy", "Allow Mix"), "0");
    EXPECT_EQ(Tray::SceneValue(*saved, "Build Policy", "Allow DJ HS"), "0");
    EXPECT_EQ(Tray::SceneValue(*saved, "Build Policy", "Allow DJ HQ"), "1");

    WhenModal([](QDialog* dialog) { ClickCancel(dialog); });
    EXPECT_EQ(vxl::CallBuildPropModal(0), 0);
    EXPECT_EQ(Tray::SceneValue(tray.doc, "Build Policy", "Allow DJ HQ"), "1");
}

// The job type choice: the offered types follow the current record's
// enabled modes, each shows the estimate the tray holds for it; the answer
// is stored as the tray's job type. Cancel answers 255; without asking the
// proposed type comes back.
TEST_F(VxProperiesTest, JobTypeChoiceShowsEstimatesAndStoresTheChoice) {
    Tray tray;
    QxScene& scene = tray.doc.GetScene();
    scene.SetUserData("Estimations HQ", "Model Consumtion", "1.3");
    scene.SetUserData("Estimations HQ", "Support Consumtion", "0.4");
    scene.SetUserData("Estimations HQ", "Building Time", "7500");
    scene.SetUserData("Job Properties", "Job Type", "1");
    // The station's material enables high quality and high speed only.
    const unsigned modes = GetMainFrmVar()->m_iEnableModes;
    ASSERT_EQ(modes, 3u);
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "JobType");
        for (int type = 0; type <= 4; ++type)
            EXPECT_EQ(dialog->findChild<QRadioButton*>(QString("JobType%1").arg(type)) != nullptr,
                      type <= 1)
                << type;
        EXPECT_TRUE(Control<QRadioButton>(dialog, "JobType1")->isChecked()); // the tray's
        EXPECT_EQ(Control<QLabel>(dialog, "Estimate0")->text(),
                  "Model 1.3 g, Support 0.4 g, Time 02:05");
        EXPECT_EQ(Control<QLabel>(dialog, "Estimate1")->text(), "No estimate");
        Control<QRadioButton>(dialog, "JobType0")->setChecked(true);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallSaveBuildPolicy(1, 1, nullptr, -1), 0);
    EXPECT_EQ(Tray::SceneValue(*tray.SavedAndOpened(), "Job Properties", "Job Type"), "0");
    EXPECT_EQ(vxl::CallSaveBuildPolicy(0, 1, nullptr, 4), 4);
    scene.SetUserData("Job Properties", "Job Type", "1");
    EXPECT_EQ(vxl::CallSaveBuildPolicy(0, 1, nullptr, -1), 1);

    WhenModal([](QDialog* dialog) { ClickCancel(dialog); });
    EXPECT_EQ(vxl::CallSaveBuildPolicy(1, 0, nullptr, 1), 255);

    // A mixed tray: DJ high quality (0) or high speed (1), the caller adds 2.
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->findChild<QRadioButton*>("JobType0"), nullptr);
        EXPECT_TRUE(Control<QRadioButton>(dialog, "JobType3")->isChecked());
        Control<QRadioButton>(dialog, "JobType2")->setChecked(true);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallChoseDJJobType(1, 1, nullptr), 0);
    EXPECT_EQ(Tray::SceneValue(tray.doc, "Job Properties", "Job Type"), "2");
    EXPECT_EQ(vxl::CallChoseDJJobType(0, 1, nullptr), 0);
}

TEST_F(VxProperiesTest, DefaultPropertiesEditTheRecordAndTheMachineIni) {
    MainFrame_Var record;
    record.Style = 0;
    record.Grid_style = 1;
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "DefaultProperties");
        EXPECT_EQ(Control<QComboBox>(dialog, "GridStyle")->currentIndex(), 1);
        Control<QComboBox>(dialog, "BuildStyle")->setCurrentIndex(1); // glossy
        Control<QComboBox>(dialog, "GridStyle")->setCurrentIndex(2);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallDefaultPropModal(&record), 1);
    EXPECT_EQ(record.Style, 2);
    EXPECT_EQ(record.Grid_style, 2);
    EXPECT_EQ(IniValue("Improve support", "Building Style"), "2");
    EXPECT_EQ(IniValue("Improve support", "Grid Style"), "2");
    // They are the keys the properties library reads its defaults from.
    ReloadMainFrmVar();
    EXPECT_EQ(GetMainFrmVar()->Style, 2);
    EXPECT_EQ(GetMainFrmVar()->Grid_style, 2);

    WhenModal([](QDialog* dialog) {
        Control<QComboBox>(dialog, "GridStyle")->setCurrentIndex(0);
        ClickCancel(dialog);
    });
    EXPECT_EQ(vxl::CallDefaultPropModal(&record), 0);
    EXPECT_EQ(record.Grid_style, 2);
    EXPECT_EQ(IniValue("Improve support", "Grid Style"), "2");
}

// The shrink compensation goes into the machine ini's mode section, and the
// current record's scale factor follows it (1 + percent / 100).
TEST_F(VxProperiesTest, ModelAccuracyStoresShrinkCompensation) {
    std::string section;
    ASSERT_TRUE(GetModeSectionName(unsigned(GetDefaultType()), section, false, false));
    const std::vector<std::string> materials = {"VeroClear", "VeroCyan"};
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "ModelAccuracy");
        EXPECT_TRUE(Control<QLabel>(dialog, "Materials")->text().contains("VeroCyan"));
        for (QDoubleSpinBox* x :
             dialog->findChildren<QDoubleSpinBox*>(QRegularExpression("^ShrinkX")))
            x->setValue(0.8);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallModelAccModal(&materials), 1);
    EXPECT_EQ(platform::profile::GetString(MachineIni(), section, "Shrink Compensation (%)", ""),
              "0.800");
    EXPECT_NEAR(GetMainFrmVar()->Scale_FactorX, 1.008f, 1e-6f);
}

TEST_F(VxProperiesTest, AdvancedPropertiesOfTheActiveModel) {
    Tray tray;
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "AdvancedProperties");
        EXPECT_TRUE(dialog->windowTitle().endsWith("slab.stl"));
        Control<QComboBox>(dialog, "BuildStyle")->setCurrentIndex(1);
        Control<QComboBox>(dialog, "GridStyle")->setCurrentIndex(3);
        Control<QCheckBox>(dialog, "Hollow")->setChecked(true);
        Control<QCheckBox>(dialog, "LockOrientation")->setChecked(true);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallShowAdvansedProp(), 1);
    auto saved = tray.SavedAndOpened();
    const int n = tray.first->GetNumber();
    EXPECT_EQ(Tray::Value(*saved, n, "Build Style"), "2");
    EXPECT_EQ(Tray::Value(*saved, n, "Grid Style"), "3");
    EXPECT_EQ(Tray::Value(*saved, n, "Do Hollow"), "1");
    EXPECT_EQ(Tray::Value(*saved, n, "Lock Orientation"), "1");
    EXPECT_EQ(Tray::Value(*saved, tray.second->GetNumber(), "Build Style"), "");
}

// Coating goes to every selected model that is not hollow.
TEST_F(VxProperiesTest, CoatingOfTheSelectedModels) {
    Tray tray;
    tray.second->SetPropertyUserData("Do Hollow", "1");
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "CoatProperties");
        EXPECT_TRUE(Control<QLabel>(dialog, "Material")->text().endsWith("Different Models"));
        Control<QCheckBox>(dialog, "Coat")->setChecked(true);
        auto* material = Control<QComboBox>(dialog, "CoatingMaterial");
        material->setCurrentIndex(material->findText("VeroCyan"));
        ASSERT_GE(material->currentIndex(), 0);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallShowCoatProp("Different Models"), 1);
    auto saved = tray.SavedAndOpened();
    EXPECT_EQ(Tray::Value(*saved, tray.first->GetNumber(), "Do Coating"), "1");
    EXPECT_EQ(Tray::Value(*saved, tray.first->GetNumber(), "Coating Material"), "VeroCyan");
    EXPECT_EQ(Tray::Value(*saved, tray.second->GetNumber(), "Do Coating"), "0");
    EXPECT_EQ(Tray::Value(*saved, tray.second->GetNumber(), "Coating Material"), "");
}

// Transforms as boxes: the slab (10 x 20 x 5 at the origin) moved, turned
// about its centre and scaled about it; the expected boxes are worked out
// by hand from the slab's corners.
TEST_F(VxProperiesTest, TransformMovesTurnsAndScalesTheSelection) {
    struct Case {
        const char* name;
        double move[3], turn[3], scale;
        float box[6]; // min x, y, z, max x, y, z
    };
    const Case cases[] = {
        {"move", {12.5, -3, 1}, {0, 0, 0}, 100, {12.5f, -3, 1, 22.5f, 17, 6}},
        {"turn z 90", {0, 0, 0}, {0, 0, 90}, 100, {-5, 5, 0, 15, 15, 5}},
        {"scale 200", {0, 0, 0}, {0, 0, 0}, 200, {-5, -10, -2.5f, 15, 30, 7.5f}},
    };
    for (const Case& c : cases) {
        Tray tray;
        tray.doc.GetScene().UnselectAllNodes();
        tray.doc.GetScene().SelectNode(tray.first);
        WhenModal([&c](QDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), "Transform");
            const char* axes[3] = {"X", "Y", "Z"};
            for (int a = 0; a < 3; ++a) {
                Control<QDoubleSpinBox>(dialog, (std::string("Move") + axes[a]).c_str())
                    ->setValue(c.move[a]);
                Control<QDoubleSpinBox>(dialog, (std::string("Rotate") + axes[a]).c_str())
                    ->setValue(c.turn[a]);
            }
            Control<QDoubleSpinBox>(dialog, "Scale")->setValue(c.scale);
            ClickOk(dialog);
        });
        EXPECT_EQ(vxl::CallShowRelativeDlg(), 1) << c.name;
        auto saved = tray.SavedAndOpened();
        QxBBox box;
        ASSERT_EQ(
            saved->GetScene().FindNode(tray.first->GetNumber())->GetPropertyBoundingBox(box, 0),
            QxErrorNone);
        const float got[6] = {box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], c.box[i], 1e-3f) << c.name << " " << i;
        QxBBox other;
        saved->GetScene().FindNode(tray.second->GetNumber())->GetPropertyBoundingBox(other, 0);
        EXPECT_EQ(other.minX, 50.0f) << c.name; // not selected: not moved
    }
}

TEST_F(VxProperiesTest, FinishStyleOfTheSelectedModels) {
    Tray tray;
    EXPECT_EQ(vxl::CallSetStyle(2), 2);
    auto saved = tray.SavedAndOpened();
    EXPECT_EQ(Tray::Value(*saved, tray.first->GetNumber(), "Build Style"), "2");
    EXPECT_EQ(Tray::Value(*saved, tray.second->GetNumber(), "Build Style"), "2");
    tray.doc.GetScene().UnselectAllNodes();
    EXPECT_EQ(vxl::CallSetStyle(0), 0);
}

TEST_F(VxProperiesTest, PropertySheetOfTheActiveModel) {
    Tray tray;
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "ModelProperties");
        QLineEdit* file = nullptr;
        for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
            if (e->text() == "slab.stl")
                file = e;
        EXPECT_NE(file, nullptr);
        dialog->reject();
    });
    EXPECT_EQ(vxl::CallShowPropModal(), 1);
}

// A dialog open on the selected models ends without storing anything when
// the program says the selection changed, and with matrix events on when
// the selection changes; a document closed while a dialog is open is
// forgotten: the dialog ends and nothing is written to it.
TEST_F(VxProperiesTest, DialogsEndWhenTheirSelectionOrDocumentGoes) {
    Tray tray;
    WhenModal([](QDialog* dialog) {
        Control<QCheckBox>(dialog, "LockOrientation")->setChecked(true);
        vxl::CallOnSelChanged();
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_EQ(vxl::CallShowAdvansedProp(), 0);
    EXPECT_EQ(Tray::Value(tray.doc, tray.first->GetNumber(), "Lock Orientation"), "");

    vxl::CallCreateMatrixEvents();
    QxScene* scene = &tray.doc.GetScene();
    WhenModal([scene](QDialog* dialog) {
        Control<QCheckBox>(dialog, "Hollow")->setChecked(true);
        scene->UnselectAllNodes();
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_EQ(vxl::CallShowAdvansedProp(), 0);
    EXPECT_EQ(Tray::Value(tray.doc, tray.first->GetNumber(), "Do Hollow"), "");

    auto doc = std::make_unique<QxDocument>();
    doc->OnNewDocument();
    QxNode* model = doc->GetScene().GetFirstTopNode()->InsertFile(
        (Station() / "trays/slab.stl").c_str(), nullptr, nullptr, QxNode::kAfterLast);
    doc->GetScene().SelectNode(model);
    vxl::CallSetSceneDocument(doc.get());
    WhenModal([&doc](QDialog* dialog) {
        Control<QCheckBox>(dialog, "Coat")->setChecked(true);
        doc.reset();
        EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_EQ(vxl::CallShowCoatProp("VeroClear"), 0);
    EXPECT_EQ(vxl::CallSetStyle(2), 0); // the closed document is not used
    float x = 0, y = 0, z = 0;
    EXPECT_EQ(vxl::CallGetBuildCube(&x, &y, &z), 0);

    // Another document destroyed while this tray is current leaves the tray
    // the library's; with no document following its selection any more, a
    // selection change leaves the dialog open.
    auto other = std::make_unique<QxDocument>();
    other->OnNewDocument();
    vxl::CallSetSceneDocument(other.get());
    vxl::CallSetSceneDocument(&tray.doc);
    other.reset();
    vxl::CallDeleteMatrixEvents();
    tray.doc.GetScene().SelectNode(tray.first);
    EXPECT_EQ(vxl::CallSetStyle(2), 1);
    WhenModal([scene](QDialog* dialog) {
        scene->UnselectAllNodes();
        EXPECT_TRUE(dialog->isVisible());
        ClickCancel(dialog);
    });
    EXPECT_EQ(vxl::CallShowAdvansedProp(), 0);
}

// The printer address goes to the machine ini and the station's record; an
// address with characters no host name has is refused and the dialog stays.
TEST_F(VxProperiesTest, PrinterAddressIsCheckedAndStored) {
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "MachineAddress");
        auto* edit = Control<QLineEdit>(dialog, "Address");
        edit->setText("10.0.0.7\n[Port]");
        ClickOk(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(Control<QLabel>(dialog, "AddressError")->isVisibleTo(dialog));
        edit->setText("printer-7.lab");
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallGetMachineAddr(), 1);
    EXPECT_EQ(IniValue("Port", "IP_ADDRESS"), "printer-7.lab");
    EXPECT_STREQ(GetGlobalProp()->sAddress, "printer-7.lab");

    WhenModal([](QDialog* dialog) {
        Control<QLineEdit>(dialog, "Address")->setText("");
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallGetMachineAddr(), 1);
    EXPECT_EQ(IniValue("Port", "IP_ADDRESS"), "UNKNOWN");
}

// The printer choice leaves the address in the station's record (empty for
// none) and, in the job queue client, names the server's address.
TEST_F(VxProperiesTest, PrinterChoiceLeavesTheAddressInTheStationRecord) {
    GlobalProp* global = GetGlobalProp();
    std::snprintf(global->sAddress, sizeof(global->sAddress), "%s", "old-server");
    std::string model;
    GetPrinterType(model, GetTrayMachineVer(), false, false);
    WhenModal([&model](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "PrinterType");
        EXPECT_EQ(Control<QComboBox>(dialog, "Type")->currentText().toStdString(), model);
        EXPECT_EQ(Control<QLineEdit>(dialog, "Address")->text(), "old-server");
        Control<QLineEdit>(dialog, "Address")->setText(" new-server ");
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallSetMashineType(), 1);
    EXPECT_STREQ(global->sAddress, "new-server");
    EXPECT_EQ(GetTrayMachineVer(), 12);

    WhenModal([](QDialog* dialog) {
        Control<QLineEdit>(dialog, "Address")->setText("other");
        ClickCancel(dialog);
    });
    EXPECT_EQ(vxl::CallSetMashineType(), 0);
    EXPECT_STREQ(global->sAddress, "new-server");

    vxl::CallSetLocal();
    WhenModal([](QDialog* dialog) {
        auto* form = dialog->findChild<QFormLayout*>();
        ASSERT_NE(form, nullptr);
        auto* label =
            qobject_cast<QLabel*>(form->labelForField(Control<QLineEdit>(dialog, "Address")));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Server address:");
        Control<QLineEdit>(dialog, "Address")->setText("");
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallSetMashineType(), 1);
    EXPECT_STREQ(global->sAddress, "");
}

// The address goes back in the caller's buffer, trimmed and cut to its size;
// what no host name holds (the client writes the address into its ini file)
// is refused and the dialog stays open until cancelled.
TEST_F(VxProperiesTest, ServerAddressIsEditedInTheCallersBuffer) {
    enum Answer { kOk, kCancel, kRefusedThenCancel };
    struct Case {
        const char* before;
        const char* typed;
        int size;
        Answer answer;
        const char* expected;
    };
    const Case cases[] = {
        {"server-a", " jq-host ", 256, kOk, "jq-host"},
        {"abc", "jq-host", 4, kOk, "jq-"}, // cut to the caller's size
        {"server-a", "other", 256, kCancel, "server-a"},
        {"server-a", "jq-host\nServerIP=evil", 256, kRefusedThenCancel, "server-a"},
        {"server-a", "two words", 256, kRefusedThenCancel, "server-a"},
    };
    for (const Case& c : cases) {
        char buffer[256] = {};
        std::snprintf(buffer, sizeof(buffer), "%s", c.before);
        WhenModal([&c](QDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), "ServerAddress");
            EXPECT_EQ(Control<QLineEdit>(dialog, "Address")->text(), c.before);
            Control<QLineEdit>(dialog, "Address")->setText(c.typed);
            if (c.answer == kRefusedThenCancel) {
                ClickOk(dialog);
                EXPECT_TRUE(dialog->isVisible()) << c.typed;
            }
            c.answer == kOk ? ClickOk(dialog) : ClickCancel(dialog);
        });
        EXPECT_EQ(vxl::CallGetJQAddr(buffer, c.size), c.answer == kOk ? 1 : 0) << c.typed;
        EXPECT_STREQ(buffer, c.expected) << c.typed;
    }
}

TEST_F(VxProperiesTest, JobQueueMachinePropertiesGoToTheMachineIni) {
    WhenModal([](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "MachineProperties");
        Control<QLineEdit>(dialog, "Address")->setText("10.1.2.3");
        Control<QDoubleSpinBox>(dialog, "Port")->setValue(6001);
        Control<QDoubleSpinBox>(dialog, "AckTimeout")->setValue(5000);
        Control<QDoubleSpinBox>(dialog, "WaitTimeout")->setValue(90000);
        Control<QDoubleSpinBox>(dialog, "MaxTry")->setValue(3);
        ClickOk(dialog);
    });
    EXPECT_EQ(vxl::CallBuildJQPropModal(), 1);
    EXPECT_EQ(IniValue("Port", "IP_ADDRESS"), "10.1.2.3");
    EXPECT_EQ(IniValue("Port", "IP_PORT"), "6001");
    EXPECT_EQ(IniValue("Timeout", "Acknowledge"), "5000");
    EXPECT_EQ(IniValue("Timeout", "Wait"), "90000");
    EXPECT_EQ(IniValue("Timeout", "Max Try"), "3");
    const GlobalProp* global = GetGlobalProp();
    EXPECT_EQ(global->iPort, 6001);
    EXPECT_EQ(global->iAckTimeoutMs, 5000);
    EXPECT_EQ(global->iMaxTry, 3);
}

// The dialogs take the window the program gave as their owner, and forget it
// when it is destroyed.
TEST_F(VxProperiesTest, DialogsAreOwnedByTheProgramsWindow) {
    auto window = std::make_unique<QMainWindow>();
    auto preview = std::make_unique<QWidget>();
    vxl::CallSetMainWnd(preview.get());
    vxl::CallSetAppMainWnd(window.get());
    QWidget* owner = nullptr;
    auto record = [&owner](QDialog* dialog) {
        owner = dialog->parentWidget();
        ClickOk(dialog);
    };
    WhenModal(record);
    EXPECT_EQ(vxl::CallDirectprintingpluginDialog(), 1);
    EXPECT_EQ(owner, window.get());
    window.reset();
    WhenModal(record);
    EXPECT_EQ(vxl::CallDirectprintingpluginDialog(), 1);
    EXPECT_EQ(owner, preview.get());
    preview.reset();
    WhenModal(record);
    EXPECT_EQ(vxl::CallDirectprintingpluginDialog(), 1);
    EXPECT_EQ(owner, nullptr);
}

// What the desktop was asked to open.
class VxPropsDesktopCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

// The job queue's help is the properties library's: the help file beside
// the running program, opened with the desktop's program.
TEST_F(VxProperiesTest, JobQueueHelpOpensTheHelpFile) {
    VxPropsDesktopCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "Open");
    vxl::CallHelpDialogJQ();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(desktop.urls.size(), 1u);
    EXPECT_TRUE(desktop.urls[0].toLocalFile().endsWith("/Varno Studio Help/JOBMANAGER.hlp"));
}

// Material descriptions and colours from the material files; the materials a
// model of the tray can take; the tray cube of its estimate.
TEST_F(VxProperiesTest, MaterialAndTrayQueries) {
    // One material file written plain, one encoded as the station ships them.
    const fs::path folder = Station() / "data/Config/Alpha";
    const std::string info = "[High Quality]\nDensity=0.7\n[Update Info]\nDescription=Rigid "
                             "magenta\nColor=10,20,30\n";
    std::ofstream(folder / "VeroPlain.vmt") << info;
    std::ofstream(folder / "magenta.txt") << info;
    ASSERT_TRUE(
        bEncodeFile((folder / "VeroMagenta.vmt").c_str(), (folder / "magenta.txt").c_str()));
    ASSERT_TRUE(IsCodedFile((folder / "VeroMagenta.vmt").c_str()));
    struct Case {
        const char* material;
        int size;
        const char* description;
        uint32_t color;
    };
    const Case cases[] = {
        {"VeroPlain", 200, "Rigid magenta", 0x1E140Au},
        {"VeroMagenta", 200, "Rigid magenta", 0x1E140Au},
        {"VeroMagenta", 6, "Rigid", 0x1E140Au},
        {"VeroClear", 200, "", 0x808080u}, // the file gives none
        {"NoSuchResin", 200, "", 0x808080u},
    };
    for (const Case& c : cases) {
        char description[256] = "old";
        EXPECT_EQ(vxl::CallGetResinDesc(c.material, description, c.size), c.color) << c.material;
        EXPECT_STREQ(description, c.description) << c.material;
    }

    Tray tray;
    tray.doc.GetScene().SetUserData("Resin Type", "Color", "VeroClear");
    tray.doc.GetScene().SetUserData("Resin Type", "Resin2", "VeroCyan");
    tray.doc.GetScene().SetUserData("Resin Type", "Resin3", "veroclear");
    std::vector<std::string> list;
    EXPECT_EQ(vxl::CallGetAvailableResinsList(&list, 0), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"VeroClear", "VeroCyan"}));

    float x = 0, y = 0, z = 0;
    EXPECT_EQ(vxl::CallGetBuildCube(&x, &y, &z), 0);
    tray.doc.GetScene().SetUserData("Estimations", "x", "100.5");
    tray.doc.GetScene().SetUserData("Estimations", "y", "50.0");
    tray.doc.GetScene().SetUserData("Estimations", "z", "20.2");
    EXPECT_EQ(vxl::CallGetBuildCube(&x, &y, &z), 1);
    EXPECT_FLOAT_EQ(x, 100.5f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    EXPECT_FLOAT_EQ(z, 20.2f);
}

// The materials of a three-material tray for a model, as the object material
// choice groups them: each tray material followed by the mixes of it and the
// next tray material, the mixes of all three after the last; each once.
TEST_F(VxProperiesTest, AvailableMaterialsOfAThreeMaterialTrayInGroups) {
    Tray tray;
    const std::string white = "Rigid White", black = "Rigid Black", clear = "Pellix Clear";
    tray.doc.GetScene().SetUserData("Resin Type", "Color", white.c_str());
    tray.doc.GetScene().SetUserData("Resin Type", "Resin2", black.c_str());
    tray.doc.GetScene().SetUserData("Resin Type", "Resin3", clear.c_str());
    std::vector<std::string> list;
    const int count = vxl::CallGetAvailableResinsList(&list, 1);
    ASSERT_EQ(count, int(list.size()));
    // The database's folders: "Rigid Black_+_Rigid White" holds Shadow, "Pellix
    // Clear_+_Rigid White" Glass (a mix of the last and the first material:
    // after the last), the three materials' folder Tricolor.
    auto at = [&list](const std::string& name) {
        return std::find(list.begin(), list.end(), name) - list.begin();
    };
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), white);
    EXPECT_LT(at("Shadow"), at(black));
    EXPECT_LT(at(black), at(clear));
    EXPECT_LT(at(clear), at("Tricolor"));
    EXPECT_LT(at("Tricolor"), count);
    EXPECT_LT(at(clear), at("Glass"));
    EXPECT_LT(at("Glass"), count);
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size());
}

// A program without windows shows no dialog and goes on: the dialogs answer
// as not shown, the job type choices with the proposed type.
TEST_F(VxProperiesTest, AProgramWithoutWindowsGetsNoDialogs) {
    std::FILE* pipe = popen((std::string(VXPROPS_HEADLESS) + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe))
        output += line;
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, "GetJQAddr 0 server-a\n"
                      "GetMachineAddr 0\n"
                      "SetMashineType 0\n"
                      "BuildJQPropModal 0\n"
                      "ShowPropModal 0\n"
                      "SaveBuildPolicy 3\n"
                      "ChoseDJJobType 1\n");
}

// The build engine asks for entries from its own threads: the dialog opens
// on the window thread and the calling thread gets its answer.
TEST_F(VxProperiesTest, ACallFromAnotherThreadShowsTheDialogOnTheWindowThread) {
    char buffer[256] = "server-a";
    QThread* dialogThread = nullptr;
    WhenModal([&dialogThread](QDialog* dialog) {
        dialogThread = dialog->thread();
        Control<QLineEdit>(dialog, "Address")->setText("jq-host");
        ClickOk(dialog);
    });
    QEventLoop loop;
    int result = -1;
    std::thread caller([&] {
        result = vxl::CallGetJQAddr(buffer, int(sizeof(buffer)));
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    caller.join();
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(buffer, "jq-host");
    EXPECT_EQ(dialogThread, QApplication::instance()->thread());
}

} // namespace vx_properies_test

#include "VxProperiesTest.moc"
