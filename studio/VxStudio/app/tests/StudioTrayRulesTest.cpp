// The tray application's rules a user meets through its commands: how many
// model materials a job counts (a tray of a material mix of its own, a
// model of a material the tray lacks), the tray drawn and framed again when
// a material brings another tray, the models' menu of a station set up with
// samples, and the files the program finds beside itself (the help of the
// connected printer, its calibration tray). The program VxStudio on a
// private session bus, driven through its automation object as a user
// drives it.
#include "ChildProcess.h"
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"
#include "VxBuildProperies/TrayData.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QImage>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace studio_tray_rules_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace studio_test;

QVariant S(int v) {
    return QVariant::fromValue<short>(short(v));
}

// The program on a station folder of its own.
class Studio : public TempProgram {
public:
    explicit Studio(const char* stem) : TempProgram(stem, "trayrules") {
        m_Poll = 20ms;
        KeepServerAfterJobs(m_Dir);
    }
    // The driver's `method`, each window it opens answered No when it asks
    // (a changed tray is not saved), else with its first button.
    Answer Drive(const char* method, const QList<QVariant>& args) {
        return DriveWhile(
            method, args,
            [&] {
                const QStringList buttons = PendingButtons();
                if (buttons.isEmpty())
                    return;
                Driver("AnswerDialog", {buttons.contains("No") ? "No" : buttons.front()});
                WaitFor([&] { return PendingButtons().isEmpty(); }, 10s, m_Poll);
            },
            600s);
    }
    int Insert(const std::string& path) {
        return Drive("InsertFiles", {QStringList{QString::fromStdString(path)}, 1}).Value().toInt();
    }
    // The tray saved as "dir/`name`.vrntf"; its text.
    std::string Saved(const std::string& name) {
        const std::string path = m_Dir + "/" + name + ".vrntf";
        EXPECT_TRUE(Drive("SaveDocumentAs", {QString::fromStdString(path)}).Value().toBool());
        return FileText(path);
    }
};

// The value of the scene's key `section`/`key` in a saved tray's text; empty
// when it has none.
std::string SceneKey(const std::string& text, const std::string& section, const std::string& key) {
    const std::string mark = "Category " + section + "\r\nName " + key + "\r\nValue ";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + mark.size();
    return text.substr(from, text.find("\r\n", from) - from);
}

// --- the job's material count ---

// A station's material mix of its own: a material whose records name a
// unit of the mix database (its text form's [Process] "Model Material
// Path") brings that mix to the tray, and its base materials to the tray's
// slots. Without several materials on, the job builds with the mix's
// bases: a model inserted keeps the mixed job type the mix gave, and the
// tray names both bases. A plain material of the same station is a
// single-material job.
TEST(StudioTrayRulesTest, AMixOfItsOwnCountsItsBaseMaterials) {
    const struct {
        const char* name;
        const char* loaded; // the station's loaded material
        const char* jobType;
        const char *color, *resin2;
    } rows[] = {
        {"a material of a mix", "Glass Unit", "3", "Pellix Clear", "Rigid White"},
        {"a plain material", "Rigid White", "1", "Rigid White", "Rigid White"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Studio studio("vxstudiomixcount");
        ASSERT_TRUE(studio.BusUp());
        const std::string db = studio.Dir() + "/ZMDesign";
        fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", db,
                 fs::copy_options::recursive);
        std::ofstream(studio.Dir() + "/VxStudio.ini")
            << "[Zmdesign\\Database]\r\nPath=" << db << "\r\n[Quintrel]\r\nMultiMaterial=0\r\n";
        WriteStation(studio.Data(),
                     std::string("[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n"
                                 "[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\n"
                                 "Machine Type=16\r\n[Resin Type]\r\nColor=") +
                         row.loaded + "\r\nSupport=FullCure705\r\n");
        // Its printer holds three materials without mixing them (its model's
        // kind is 0), so the station is not in multi-material mode.
        std::ofstream(studio.Data() + "/Config/Names.ini")
            << "[Machine Types]\r\nLast Type=16\r\nType16=Trivane70\r\n"
               "[Trivane70]\r\nMachine Type=0\r\nNumber of Materials=3\r\n";
        for (const char* known : {"Pellix Clear", "Rigid White"})
            std::ofstream(studio.Data() + "/Config/" + known + ".vmt");
        std::ofstream(studio.Data() + "/Config/Glass Unit.vmt")
            << "[Process]\r\nModel Material Path=" << db
            << "/Materials/Pellix Clear_+_Rigid White/Glass.zmu\r\n";
        ASSERT_TRUE(studio.Start());
        trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
        ASSERT_EQ(studio.Insert(studio.Dir() + "/a.stl"), 1);
        const std::string text = studio.Saved("mix");
        EXPECT_EQ(SceneKey(text, "Job Properties", "Job Type"), row.jobType);
        EXPECT_EQ(SceneKey(text, "Resin Type", "Color"), row.color);
        EXPECT_EQ(SceneKey(text, "Resin Type", "Resin2"), row.resin2);
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// A tray of one model (`model`, beside the tray) of `material`, with the
// scene's properties `props`.
void TrayOfMaterial(const std::string& path, const std::string& model, const std::string& material,
                    const std::vector<trayfiles::SceneProp>& props) {
    trayfiles::TrayFile(path, model, props);
    std::string text = FileText(path);
    const std::size_t end = text.find("END  V01.00 Id ");
    ASSERT_NE(end, std::string::npos);
    const int modelId = std::atoi(text.c_str() + end + 15) - 1;
    text = text.substr(0, end) + "Attr V01.00 Id " + std::to_string(modelId + 1) + " Parent " +
           std::to_string(modelId) + " Size 2\r\nName VxMaterial\r\nValue " + material +
           "\r\nEND  V01.00 Id " + std::to_string(modelId + 2) + " Parent 0 Size 0\r\n";
    std::ofstream(path, std::ios::binary) << text;
}

// With several materials on, the job's materials are its models' counted
// against the tray's: a slot the tray leaves empty is the printer's loaded
// material of that slot; a mix of the tray's materials counts its bases; a
// model of a material the station knows but the tray holds in none of its
// slots leaves the job all the tray's materials. Each row opens a tray of
// one model and inserts another (of the tray's first material); the saved
// tray's job type tells one material (1) from several (3).
TEST(StudioTrayRulesTest, TheJobsMaterialsAreTheModelsOnTheTraysSlots) {
    const std::vector<trayfiles::SceneProp> onlyBlack = {{"Resin Type", "Color", "Rigid Black"},
                                                         {"Resin Type", "Resin2", "Rigid Black"},
                                                         {"Resin Type", "Resin3", "Rigid Black"},
                                                         {"Job Properties", "Job Type", "3"}};
    const std::vector<trayfiles::SceneProp> firstOnly = {{"Resin Type", "Color", "Rigid Black"},
                                                         {"Job Properties", "Job Type", "1"}};
    const std::vector<trayfiles::SceneProp> three = {{"Resin Type", "Color", "Rigid Black"},
                                                     {"Resin Type", "Resin2", "Rigid White"},
                                                     {"Resin Type", "Resin3", "Pellix Clear"},
                                                     {"Job Properties", "Job Type", "1"}};
    const struct {
        const char* name;
        std::vector<trayfiles::SceneProp> tray;
        const char* material; // of the opened tray's model
        const char* jobType;
    } rows[] = {
        {"the second loaded material, the tray naming only its first", firstOnly, "Rigid White",
         "3"},
        {"a mix of two of the tray's materials", three, "Glass", "3"},
        {"the tray's first material", three, "Rigid Black", "1"},
        {"a material the tray holds in no slot", onlyBlack, "Pellix Clear", "1"},
    };
    Studio studio("vxstudiojobmaterials");
    ASSERT_TRUE(studio.BusUp());
    const std::string db = studio.Dir() + "/ZMDesign";
    fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", db,
             fs::copy_options::recursive);
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[Zmdesign\\Database]\r\nPath=" << db << "\r\n";
    WriteStation(studio.Data(),
                 "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\n"
                 "Do Pedestal=0\r\n[Machine Settings]\r\nMachine Type=16\r\n[Resin Type]\r\n"
                 "Color=Rigid Black\r\nResin2=Rigid White\r\nResin3=Pellix Clear\r\n"
                 "Support=FullCure705\r\n");
    for (const char* known : {"Rigid Black", "Rigid White", "Pellix Clear"})
        std::ofstream(studio.Data() + "/Config/" + known + ".vmt");
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 6, 5, 4);
    ASSERT_TRUE(studio.Start());
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string tray = studio.Dir() + "/tray" + std::to_string(++n) + ".vrntf";
        TrayOfMaterial(tray, "b.stl", row.material, row.tray);
        EXPECT_TRUE(
            studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}).Value().toBool());
        ASSERT_EQ(studio.Insert(studio.Dir() + "/a.stl"), 1);
        const std::string text = studio.Saved("saved" + std::to_string(n));
        EXPECT_EQ(SceneKey(text, "Job Properties", "Job Type"), row.jobType);
        EXPECT_NE(text.find("Name VxMaterial\r\nValue " + std::string(row.material) + "\r\n"),
                  std::string::npos);
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// The job's materials are its models', whichever slots they sit in: a tray
// of three materials whose one model is of the second is a job of that
// material alone. The estimate writes it into the tray's first slot and the
// following ones (the saved tray says so), the engine is given its records
// (the material the server is asked for), and the job the queue takes names
// it.
TEST(StudioTrayRulesTest, TheJobsFirstMaterialIsTheOneItsModelsUse) {
    Studio studio("vxstudiojobfirst");
    ASSERT_TRUE(studio.BusUp());
    const std::string db = studio.Dir() + "/ZMDesign";
    fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", db,
             fs::copy_options::recursive);
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[Zmdesign\\Database]\r\nPath=" << db << "\r\n[JobManager]\r\nUseLocal=1\r\n";
    WriteStation(studio.Data(),
                 "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\n"
                 "Do Pedestal=0\r\n[Machine Settings]\r\nMachine Type=16\r\n[Resin Type]\r\n"
                 "Color=Rigid Black\r\nResin2=Rigid White\r\nResin3=Pellix Clear\r\n"
                 "Support=FullCure705\r\n");
    for (const char* known : {"Rigid Black", "Rigid White", "Pellix Clear"})
        std::ofstream(studio.Data() + "/Config/" + known + ".vmt");
    trayfiles::BoxStl(studio.Dir() + "/b.stl", 6, 5, 4);
    const std::string tray = studio.Dir() + "/white.vrntf";
    TrayOfMaterial(tray, "b.stl", "Rigid White",
                   {{"Resin Type", "Color", "Rigid Black"},
                    {"Resin Type", "Resin2", "Rigid White"},
                    {"Resin Type", "Resin3", "Pellix Clear"},
                    {"Job Properties", "Job Type", "1"}});
    // The station's client program takes the job.
    ChildProcess local({FAKE_JOBROSTER, "--local", "--add-job", "7"});
    std::string line;
    ASSERT_TRUE(local.ReadLine(line, 30s) && line == "ready");
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(tray)}).Value().toBool());
    ASSERT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 60s));
    // The calls the client program saw so far are the open's.
    std::vector<std::vector<std::string>> calls;
    const auto readCalls = [&](std::chrono::milliseconds wait) {
        calls.clear();
        std::string l;
        while (local.ReadLine(l, wait)) {
            std::vector<std::string> fields;
            std::stringstream in(l);
            for (std::string f; std::getline(in, f, '\t');)
                fields.push_back(f);
            calls.push_back(fields);
        }
    };
    readCalls(500ms);
    // The materials whose records the engine was given since the last
    // look (the current material's and each further one's).
    const auto recordsAsked = [&] {
        std::set<std::string> asked;
        for (const auto& c : calls)
            if (c.size() > 1 && c[0] == "GetResinParams")
                asked.insert(c[1]);
        return asked;
    };
    const std::set<std::string> white = {"Rigid White"};

    // Estimate: its figures in the status line.
    ASSERT_TRUE(studio.Ribbon("ExecuteCommand", {40255, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!studio.PendingButtons().isEmpty())
                studio.Driver("AnswerDialog", {studio.PendingButtons().front()});
            return studio.Pane(0).startsWith("Build time ") &&
                   (studio.Driver("CommandState", {40255}).Value().toInt() & 0x01);
        },
        300s))
        << studio.Pane(0).toStdString();
    readCalls(500ms);
    EXPECT_EQ(recordsAsked(), white);
    const std::string text = studio.Saved("estimated");
    EXPECT_EQ(SceneKey(text, "Job Properties", "Job Type"), "1");
    for (const char* key : {"Color", "Resin2", "Resin3"})
        EXPECT_EQ(SceneKey(text, "Resin Type", key), "Rigid White") << key;

    // Build: every question answered Yes (the job type's box OK).
    ASSERT_TRUE(studio.Ribbon("ExecuteCommand", {40100, 0}).error.isEmpty());
    ASSERT_TRUE(WaitFor(
        [&] {
            const QStringList buttons = studio.PendingButtons();
            if (!buttons.isEmpty())
                studio.Driver("AnswerDialog", {YesButton(buttons)});
            return studio.Pane(0).startsWith("Job ");
        },
        300s))
        << studio.Pane(0).toStdString();
    EXPECT_EQ(studio.Pane(0).toStdString(), "Job 7 sent");
    readCalls(500ms);
    EXPECT_EQ(recordsAsked(), white);
    const auto added = std::find_if(calls.begin(), calls.end(),
                                    [](const auto& c) { return !c.empty() && c[0] == "AddJob"; });
    ASSERT_NE(added, calls.end());
    // AddJob: package, title, three model and the support consumption, time,
    // height, slices, job type, the materials, the support.
    ASSERT_EQ(added->size(), 13u);
    EXPECT_EQ((*added)[11], "Rigid White");
    EXPECT_EQ(studio.Quit(), 0);
}

// --- a material's tray template ---

// A tray template of the station: a tray whose tray node is drawn from
// `plateStl` (the plate's model, 2 mm below the models' floor).
void DrawnTrayTemplate(const std::string& path, const std::string& plateStl) {
    std::string header = "QuintrelV01.00APC";
    header.resize(62, ' ');
    std::ofstream(path, std::ios::binary)
        << header << "\r\n"
        << "Scen V01.00 Id 1 Parent 0 Size 1\r\nName template\r\n"
           "Extb V01.01 Id 2 Parent 1 Size 12\r\nFile "
        << plateStl
        << "\r\nName tray\r\nCenter 0 0 0\r\nX Axis 1 0 0\r\nY Axis 0 1 0\r\n"
           "Z Axis 0 0 1\r\nTransform\r\n1 0 0 0\r\n0 1 0 0\r\n0 0 1 -2\r\n0 0 0 1\r\n"
           "Visible TRUE\r\n"
           "Attr V01.00 Id 3 Parent 2 Size 2\r\nName VxType\r\nValue Tray\r\n"
           "END  V01.00 Id 4 Parent 0 Size 0\r\n";
}

// The pixels in which two pictures of one size differ; -1 for pictures of
// other sizes or none.
long DifferingPixels(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long differ = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            differ += x.pixel(col, row) != y.pixel(col, row);
    return differ;
}

// A model material chosen whose tray template is another, smaller tray:
// the tray's views show the new tray at once as they show it when the tray
// is opened anew (the same picture: its plate and frame drawn again, the
// view framed on it again), which frames the model larger than before.
TEST(StudioTrayRulesTest, AMaterialsTrayTemplateIsShownAsTheTrayOpenedAnew) {
    Studio studio("vxstudiotemplateview");
    ASSERT_TRUE(studio.BusUp());
    // A printer of several model materials with two loaded, so that the
    // first slot's combo offers the second.
    WriteStation(studio.Data(), StationIni(1, 16) + "Resin2=VeroClear\r\n");
    const std::string models = studio.Dir() + "/root/Template/Models";
    fs::create_directories(models);
    const struct {
        const char* material;
        float x, y;
    } plates[] = {{"FullCure720", 100, 80}, {"VeroClear", 60, 50}};
    TrayTemplateMap map;
    for (const auto& p : plates) {
        const std::string file = std::string("10Inch Trivane70 ") + p.material + ".vrntf";
        const std::string plate = studio.Dir() + "/plate_" + p.material + ".stl";
        trayfiles::BoxStl(plate, p.x, p.y, 2);
        DrawnTrayTemplate(models + "/" + file, plate);
        CTrayData record;
        record.fileName = plate;
        const float box[6] = {0, 0, 0, p.x, p.y, 40};
        std::copy(box, box + 6, record.box);
        std::copy(box, box + 6, record.boxV);
        std::string key = file;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        map[key] = record;
        std::ofstream(studio.Data() + "/Config/" + p.material + ".vmt");
    }
    const std::vector<uint8_t> bytes = StoreTrayTemplates(&map);
    std::ofstream(studio.Data() + "/trays.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(studio.Dir() + "/VxStudio.ini")
        << "[Env]\r\nQR_ROOT=" << studio.Dir()
        << "/root\r\n[VxDocTypes]\r\nTray.NewTemplate=" << models
        << "/10Inch Trivane70 FullCure720.vrntf\r\n";
    ASSERT_TRUE(studio.Start());
    trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 10, 5);
    ASSERT_EQ(studio.Insert(studio.Dir() + "/a.stl"), 1);
    // Nothing selected: the pictures show the scene alone.
    const auto unselect = [&] {
        EXPECT_TRUE(
            studio.Driver("SelectTreeRows", {QVariant::fromValue(QList<int>{})}).Value().toBool());
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const QString& row : studio.Driver("SceneTreeItems").Value().toStringList())
                    if (row.endsWith("\tS"))
                        return false;
                return true;
            },
            30s, 20ms));
    };
    // The model's size in the view: width and height of its box's pixels.
    const auto shown = [&] {
        const QList<double> e = qdbus_cast<QList<double>>(studio.Driver("ViewExtent").Value());
        return e.size() == 6 ? std::pair<double, double>{e[4] - e[2], e[5] - e[3]}
                             : std::pair<double, double>{0, 0};
    };
    const auto picture = [&](const char* name) {
        const std::string path = studio.Dir() + "/" + name + ".png";
        EXPECT_TRUE(studio.Driver("GrabTrayView", {QString::fromStdString(path)}).Value().toBool());
        return QImage(QString::fromStdString(path));
    };
    unselect();
    const auto before = shown();
    const QImage first = picture("first");
    EXPECT_TRUE(
        studio.Ribbon("SetElementText", {S(1), 40101, QString("VeroClear")}).error.isEmpty());
    EXPECT_TRUE(WaitFor(
        [&] {
            return studio.Ribbon("GetComboItemText", {S(1), 40101, S(-1)}).Value().toString() ==
                   "VeroClear";
        },
        30s, 20ms));
    unselect();
    const auto after = shown();
    const QImage changed = picture("changed");
    // The smaller tray fills the view: the model is shown larger.
    EXPECT_GT(after.first, before.first * 1.2);
    EXPECT_GT(after.second, before.second * 1.2);
    EXPECT_GT(DifferingPixels(first, changed), 0);
    // The same tray saved and opened anew is shown the same.
    const std::string saved = studio.Dir() + "/changed.vrntf";
    EXPECT_TRUE(studio.Drive("SaveDocumentAs", {QString::fromStdString(saved)}).Value().toBool());
    EXPECT_TRUE(studio.Drive("OpenDocumentFile", {QString::fromStdString(saved)}).Value().toBool());
    unselect();
    const auto reopened = shown();
    EXPECT_NEAR(reopened.first, after.first, 1);
    EXPECT_NEAR(reopened.second, after.second, 1);
    EXPECT_EQ(DifferingPixels(changed, picture("reopened")), 0);
    if (OnXServer()) {
        changed.save(QString::fromStdString(ScreenshotDir() + "/VxStudio_tray_template_view.png"));
        const std::string window = ScreenshotDir() + "/VxStudio_tray_template.png";
        EXPECT_TRUE(studio.Driver("GrabWindow", {QString::fromStdString(window)}).Value().toBool());
    }
    EXPECT_EQ(studio.Quit(), 0);
}

// A new tray of a printer of three model materials with several materials
// on: the station's loaded materials make it. Two or three different ones
// make a multi-material job (type 3) in the tray template of that family
// (the first material's "ZM" tray), the combos each showing its slot's
// material and the ribbon's switch on Multiple Materials; one material in
// every slot makes a job of it alone (type 1) in its single-material ("HS")
// tray. The tray the program makes at its start is saved and read.
TEST(StudioTrayRulesTest, ANewTrayTakesTheJobTypeOfTheLoadedMaterials) {
    const struct {
        const char* name;
        const char* loaded; // the machine ini's [Resin Type] model keys
        const char* jobType;
        const char* materials[3]; // Color, Resin2, Resin3 of the tray
        const char* trayMax;      // the template's tray box
        int modeSwitch;           // the ribbon's button that is checked
    } rows[] = {
        {"three different materials",
         "Color=Rigid Black\r\nResin2=Rigid White\r\nResin3=Pellix Clear\r\n",
         "3",
         {"Rigid Black", "Rigid White", "Pellix Clear"},
         "60 , 50 , 40",
         1245},
        {"two different materials",
         "Color=Rigid Black\r\nResin2=Rigid White\r\n",
         "3",
         {"Rigid Black", "Rigid White", "Rigid Black"},
         "60 , 50 , 40",
         1245},
        {"one material loaded",
         "Color=Rigid Black\r\n",
         "1",
         {"Rigid Black", "Rigid Black", "Rigid Black"},
         "100 , 80 , 40",
         1244},
        {"the same material in another case",
         "Color=Rigid Black\r\nResin2=rigid black\r\nResin3=RIGID BLACK\r\n",
         "1",
         {"Rigid Black", "rigid black", "RIGID BLACK"},
         "100 , 80 , 40",
         1244},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Studio studio("vxstudionewtype");
        ASSERT_TRUE(studio.BusUp());
        WriteStation(studio.Data(),
                     std::string("[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]"
                                 "\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=16\r\n"
                                 "[Resin Type]\r\n") +
                         row.loaded + "Support=FullCure705\r\n");
        for (const char* known : {"Rigid Black", "Rigid White", "Pellix Clear"})
            std::ofstream(studio.Data() + "/Config/" + known + ".vmt");
        // The first material's tray of each family: a smaller one for its
        // multi-material jobs.
        const std::string models = studio.Dir() + "/root/Template/Models";
        fs::create_directories(models);
        const struct {
            const char* suffix;
            float x, y;
        } families[] = {{"ZM", 60, 50}, {"HS", 100, 80}};
        TrayTemplateMap map;
        for (const auto& f : families) {
            const std::string file =
                std::string("10Inch Trivane70 Rigid Black") + f.suffix + ".vrntf";
            const std::string plate = studio.Dir() + "/plate_" + f.suffix + ".stl";
            trayfiles::BoxStl(plate, f.x, f.y, 2);
            DrawnTrayTemplate(models + "/" + file, plate);
            CTrayData record;
            record.fileName = plate;
            const float box[6] = {0, 0, 0, f.x, f.y, 40};
            std::copy(box, box + 6, record.box);
            std::copy(box, box + 6, record.boxV);
            std::string key = file;
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            map[key] = record;
        }
        const std::vector<uint8_t> bytes = StoreTrayTemplates(&map);
        std::ofstream(studio.Data() + "/trays.cfg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(studio.Dir() + "/VxStudio.ini")
            << "[Env]\r\nQR_ROOT=" << studio.Dir()
            << "/root\r\n[Config]\r\nMulti Material Mode=1\r\n";
        ASSERT_TRUE(studio.Start());
        ASSERT_TRUE(WaitFor([&] { return studio.Pane(2).startsWith("Models: "); }, 60s));
        const std::string text = studio.Saved("new");
        EXPECT_EQ(SceneKey(text, "Job Properties", "Job Type"), row.jobType);
        const char* keys[] = {"Color", "Resin2", "Resin3"};
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(SceneKey(text, "Resin Type", keys[slot]), std::string(row.materials[slot]))
                << keys[slot];
            EXPECT_EQ(studio.Ribbon("GetComboItemText", {S(1), 40101 + slot, S(-1)})
                          .Value()
                          .toString()
                          .toStdString(),
                      std::string(row.materials[slot]))
                << keys[slot];
        }
        EXPECT_NE(text.find(std::string("Name VxTrayMax\r\nValue ") + row.trayMax + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(studio.Driver("CommandState", {row.modeSwitch}).Value().toInt() & 2, 2);
        if (OnXServer() && row.jobType == std::string("3") && row.materials[2] != row.materials[0])
            EXPECT_TRUE(
                studio
                    .Driver("GrabWindow", {QString::fromStdString(ScreenshotDir() +
                                                                  "/VxStudio_new_tray_mix.png")})
                    .Value()
                    .toBool());
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// --- the models' menu ---

// The models' menu (shown with the mini toolbar once an insertion ends)
// offers the toolkit's object properties on a station set up with samples,
// whatever the material mode; hiding and showing models only with several
// materials on.
TEST(StudioTrayRulesTest, ASamplesStationsModelsMenuOffersTheProperties) {
    const struct {
        const char* name;
        const char* ini;
        bool hide, properties;
    } rows[] = {
        {"samples, several materials",
         "[Quintrel]\r\nWithSamples=1\r\n[Config]\r\nMulti Material Mode=1\r\n", true, true},
        {"samples, one material", "[Quintrel]\r\nWithSamples=1\r\n", false, true},
        {"no samples, one material", "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Studio studio("vxstudiosamplesmenu");
        ASSERT_TRUE(studio.BusUp());
        WriteStation(studio.Data(), StationIni());
        // (With auto zoom the insertion ends with the mini toolbar.)
        std::ofstream(studio.Dir() + "/VxStudio.ini")
            << row.ini << "[VxOptions]\r\nEnableAutoZoom=1\r\n";
        ASSERT_TRUE(studio.Start());
        trayfiles::BoxStl(studio.Dir() + "/a.stl", 10, 8, 2);
        ASSERT_EQ(studio.Insert(studio.Dir() + "/a.stl"), 1);
        QStringList menu;
        ASSERT_TRUE(WaitFor(
            [&] {
                menu =
                    studio.Driver("WindowItems", {QString("Mini Toolbar")}).Value(1).toStringList();
                return !menu.isEmpty();
            },
            30s, 20ms));
        EXPECT_EQ(menu.contains("Hide"), row.hide) << menu.join("|").toStdString();
        EXPECT_EQ(menu.contains("Show All"), row.hide) << menu.join("|").toStdString();
        EXPECT_EQ(!menu.filter(QRegularExpression("^P&?roperties")).isEmpty(), row.properties)
            << menu.join("|").toStdString();
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// --- files beside the program ---

// The program started from "dir/bin" (a link to the built one, its
// plug-ins those of the build), so that the files it looks for beside
// itself are the test's.
class BesideProgram : public Studio {
public:
    explicit BesideProgram(const char* stem) : Studio(stem) {
        const fs::path built(VXSTUDIO_PROGRAM);
        fs::create_directories(Bin());
        std::error_code ec;
        fs::create_hard_link(built, Program(), ec);
        if (ec)
            fs::copy_file(built, Program(), ec);
        m_sPlugins = (built.parent_path() / "plugins").string();
    }
    std::string Bin() const { return m_Dir + "/bin"; }
    std::string Program() const { return Bin() + "/VxStudio"; }
    // Started as a user starts it, with `path` first in the search path.
    bool StartBeside(const std::string& path = {}) {
        const std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (!path.empty())
            setenv("PATH", (path + ":" + before).c_str(), 1);
        setenv("VARNO_PLUGIN_DIR", m_sPlugins.c_str(), 1);
        m_pStudio = std::make_unique<ChildProcess>(
            std::vector<std::string>{Program(), "--session", "--data", Data(), "--ini", m_Dir});
        setenv("PATH", before.c_str(), 1);
        unsetenv("VARNO_PLUGIN_DIR");
        return WaitFor([this] { return Owned(); }, 60s, m_Poll);
    }

private:
    std::string m_sPlugins;
};

// Help opens the help of the connected printer's model when the program's
// help folder has it, else the help of its platform (a family of models that shares
// one; the station's model file names the platform, the station's names
// its name), else the general help: the desktop's opener is given that
// file.
TEST(StudioTrayRulesTest, HelpIsTheModelsElseItsPlatformsElseTheGeneralOne) {
    BesideProgram studio("vxstudiohelp");
    ASSERT_TRUE(studio.BusUp());
    WriteStation(studio.Data(), StationIni());
    // The station's model (machine type 12) is of platform 2, "Trivane".
    std::ofstream(studio.Data() + "/Config/Varno VESK 415.default")
        << "[Machine Settings]\r\nMachine Type=12\r\nPlatform Type=2\r\n";
    std::ofstream(studio.Data() + "/Config/Names.ini")
        << "[Platform Types]\r\nLast Type=2\r\nType0=Other\r\nType1=Else\r\nType2=Trivane\r\n";
    // The desktop's opener: it notes each file it is given.
    const std::string opener = studio.Dir() + "/opener";
    const std::string opened = studio.Dir() + "/opened.txt";
    fs::create_directories(opener);
    std::ofstream(opener + "/xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    fs::permissions(opener + "/xdg-open", fs::perms::owner_all);
    const std::string help = studio.Bin() + "/Varno Studio Help";
    fs::create_directories(help);
    const struct {
        const char* name;
        std::vector<const char*> files; // in the help folder
        const char* opened;
    } rows[] = {
        {"all three",
         {"VarnoStudioHelp_VESK 415.html", "VarnoStudioHelp_Trivane.html", "VarnoStudioHelp.html"},
         "VarnoStudioHelp_VESK 415.html"},
        {"no model's help",
         {"VarnoStudioHelp_Trivane.html", "VarnoStudioHelp.html"},
         "VarnoStudioHelp_Trivane.html"},
        {"the general help alone", {"VarnoStudioHelp.html"}, "VarnoStudioHelp.html"},
    };
    // The printer is reached through the station's job queue server.
    ASSERT_TRUE(studio.StartServer());
    ASSERT_TRUE(studio.StartBeside(opener));
    int asked = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(help);
        fs::create_directories(help);
        for (const char* file : row.files)
            std::ofstream(help + "/" + file) << "<html></html>\n";
        EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {57667, 0}).error.isEmpty());
        ++asked;
        std::vector<std::string> lines;
        EXPECT_TRUE(WaitFor(
            [&] {
                lines.clear();
                std::istringstream in(FileText(opened));
                for (std::string line; std::getline(in, line);)
                    lines.push_back(line);
                return int(lines.size()) == asked;
            },
            30s, 20ms));
        ASSERT_EQ(int(lines.size()), asked);
        EXPECT_EQ(lines.back(), help + "/" + row.opened);
    }
    EXPECT_TRUE(studio.PendingButtons().isEmpty()) << "no failure told";
    EXPECT_EQ(studio.Quit(), 0);
}

// The calibration tray is the model beside the program that the connected
// printer's machine type chooses ("Model Accuracy" folder): the command
// opens it as a tray of its own; a printer with no calibration model, or no
// printer reached (the station's configuration alone), has the command off.
TEST(StudioTrayRulesTest, TheCalibrationTrayIsTheOneOfThePrintersType) {
    const struct {
        const char* name;
        int machineType;
        bool printer;      // reached through the station's job queue server
        const char* model; // its name without the ".stl"; null: none, the command off
    } rows[] = {
        {"a 250 x 260 printer", 12, true, "x&y calibration 250 260"},
        {"a 500 printer", 16, true, "x&y calibration 500"},
        {"a printer of none", 17, true, nullptr},
        {"no printer reached", 12, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BesideProgram studio("vxstudiocalibration");
        ASSERT_TRUE(studio.BusUp());
        WriteStation(studio.Data(), StationIni(1, row.machineType));
        const std::string folder = studio.Bin() + "/Model Accuracy";
        fs::create_directories(folder);
        float size = 10;
        for (const char* file :
             {"x&y calibration 250 260.stl", "x&y calibration 330 350.stl",
              "x&y calibration 500.stl", "Scale 290x190x10.stl", "Scale 230x190.stl"})
            trayfiles::BoxStl(folder + "/" + file, size += 2, 8, 2);
        if (row.printer)
            ASSERT_TRUE(studio.StartServer());
        ASSERT_TRUE(studio.StartBeside());
        const int state = studio.Driver("CommandState", {40462}).Value().toInt();
        EXPECT_EQ(state & 1, row.model ? 1 : 0);
        if (row.model) {
            EXPECT_TRUE(studio.Ribbon("ExecuteCommand", {40462, 0}).error.isEmpty());
            QStringList titles;
            EXPECT_TRUE(WaitFor(
                [&] {
                    titles = studio.Driver("TrayWindowTitles").Value().toStringList();
                    // (A model opened as a tray has no file until it is
                    // saved: its window is named after the model.)
                    return titles.contains(QString(row.model));
                },
                30s, 20ms))
                << titles.join("|").toStdString();
        }
        EXPECT_EQ(studio.Quit(), 0);
    }
}

} // namespace studio_tray_rules_test
