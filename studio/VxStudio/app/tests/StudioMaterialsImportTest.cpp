// The tray application's material combos and its foreign-model import as a
// user reaches them: the program VxStudio on a private session bus, driven
// through its automation object, beside the real job queue server and the
// printer simulator.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QImage>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace studio_materials_import_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using namespace studio_test;

QVariant S(int v) {
    return QVariant::fromValue<short>(short(v));
}

// The machine ini of a station: printer type, its port and the loaded
// materials (`resins`: "Color=..." lines and the like).
void MachineIni(const std::string& data, int machineType, int port, const std::string& resins) {
    WriteStation(data, "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=" + std::to_string(port) +
                           "\r\n[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\n"
                           "InsertAMF=1\r\nInsertVRML=1\r\nMachine Type=" +
                           std::to_string(machineType) + "\r\n[Resin Type]\r\n" + resins +
                           "Support=FullCure705\r\n");
}

// The program (and, when asked, the job queue server) on a bus of its own.
class Studio : public Program {
public:
    explicit Studio(std::string dir) : Program(std::move(dir), "materials") {}

    // The call's values; none on an error.
    QList<QVariant> Call(const char* iface, const char* method, const QList<QVariant>& args = {}) {
        return Program::Call(iface, method, args).values;
    }
    QVariant Ribbon(const char* method, const QList<QVariant>& args = {}) {
        return Program::Ribbon(method, args).Value();
    }
    // A driver call that may open modal windows: each is answered OK and its
    // id kept in `shown`; the call's first value.
    QVariant Drive(const char* method, const QList<QVariant>& args, std::vector<int>& shown) {
        return DriveWhile(
                   method, args, [&] { AnswerPending(shown); }, 300s)
            .Value();
    }
    void AnswerPending(std::vector<int>& shown) {
        const QList<QVariant> p = Call(kDriver, "PendingDialog");
        if (p.size() < 4 || p[3].toStringList().isEmpty())
            return;
        shown.push_back(p[0].toInt());
        const QStringList buttons = p[3].toStringList();
        const QString button = buttons.contains("OK") ? "OK" : buttons.front();
        Call(kDriver, "AnswerDialog", {button});
        WaitFor([&] { return Call(kDriver, "PendingDialog").value(3).toStringList().isEmpty(); },
                10s);
    }
    QStringList ComboItems(int category, int id) {
        QStringList items;
        const int count = Ribbon("GetComboItemCount", {S(category), id}).toInt();
        for (int i = 1; i <= count; ++i)
            items << Ribbon("GetComboItemText", {S(category), id, S(i)}).toString();
        return items;
    }
    // The tray as saved now.
    std::string SavedTray() {
        std::vector<int> shown;
        const std::string path = m_Dir + "/now.vrntf";
        fs::remove(path);
        Drive("SaveDocumentAs", {QString::fromStdString(path)}, shown);
        return FileText(path);
    }
};

// The tray material combos hold the materials the job queue server's
// station lists (its resin status), then the ones this station has loaded:
// materials only the server's station knows (its material files, its
// printer loaded with two model materials) reach the combo, before the
// program's own, also when the server is found after the program started. Then the status line of
// an estimate: the tray's size and triangle count.
TEST(StudioMaterialsImportTest, TrayMaterialCombosComeFromTheServersResinStatus) {
    const std::string dir = TempDir("vxstudioresins");
    ChildProcess printer(
        {PRINTER_SIM_PROGRAM, "--port", "0", "--materials", "Server One,Server Two"});
    std::string line;
    ASSERT_TRUE(printer.ReadLine(line, 10s));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    const int port = std::stoi(line.substr(5));
    // The server's station: its own folders, its material files.
    const std::string serverDir = dir + "/server";
    MachineIni(serverDir + "/data", 12, port, "Color=Server One\r\n");
    for (const char* m : {"Server One", "Server Two"})
        std::ofstream(serverDir + "/data/Config/" + m + ".vmt")
            << "[ResinParams]\r\nEnabledModes=19\r\n";
    KeepServerAfterJobs(serverDir);
    // The program's station: one material loaded, no material files.
    Studio studio(dir);
    MachineIni(studio.Data(), 12, port, "Color=FullCure720\r\n");
    std::ofstream(dir + "/VxStudio.ini")
        << "[JobManager]\r\nRestart Quiet Time=600\r\n[Quintrel]\r\nMultiMaterial=0\r\n";
    ASSERT_TRUE(studio.BusUp());
    // Without a server the station's own material alone; the server found
    // later brings its materials.
    ASSERT_TRUE(studio.Start());
    EXPECT_EQ(studio.ComboItems(1, 40101), QStringList{"FullCure720"});
    ASSERT_TRUE(studio.StartServer(serverDir + "/data", serverDir));
    QStringList items;
    EXPECT_TRUE(WaitFor(
        [&] {
            items = studio.ComboItems(1, 40101);
            return items.size() >= 3;
        },
        30s));
    EXPECT_EQ(items, (QStringList{"Server One", "Server Two", "FullCure720"}));

    // The estimate's status line: the tray's size and its triangles, as
    // the model files count them.
    const std::vector<std::pair<float, float>> boxes = {{10, 8}, {20, 4}};
    QStringList files;
    int triangles = 0;
    double bytes = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const std::string path = dir + "/box" + std::to_string(i) + ".stl";
        trayfiles::BoxStl(path, boxes[i].first, boxes[i].second, 2);
        files << QString::fromStdString(path);
        std::ifstream stl(path, std::ios::binary);
        stl.seekg(80);
        uint32_t count = 0;
        stl.read(reinterpret_cast<char*>(&count), 4);
        triangles += int(count);
        bytes += double(fs::file_size(path));
    }
    std::vector<int> shown;
    EXPECT_EQ(studio.Drive("InsertFiles", {files, 1}, shown).toInt(), 2);
    studio.Ribbon("ExecuteCommand", {40275, 0});
    EXPECT_TRUE(WaitFor(
        [&] {
            studio.AnswerPending(shown);
            return studio.Pane(0).startsWith("Build time ");
        },
        120s))
        << studio.Pane(0).toStdString();
    char want[128];
    std::snprintf(want, sizeof want, "Tray Size__%.1f MB, N. triangles__%d", bytes / 1024 / 1024,
                  triangles);
    EXPECT_EQ(studio.Pane(1).toStdString(), want);
    EXPECT_EQ(studio.Quit(), 0);
}

// A box of `size` millimetres in VRML97 with the diffuse colour `rgb`.
void VrmlBox(const std::string& path, const char* rgb, int size = 10) {
    std::ofstream(path) << "#VRML V2.0 utf8\n"
                        << "Shape {\n  appearance Appearance { material Material { diffuseColor "
                        << rgb << " } }\n  geometry Box { size " << size << " " << size << " "
                        << size << " }\n}\n";
}

// An AMF tetrahedron of one volume, made of material `material` (none when
// empty).
void AmfTetra(const std::string& path, const std::string& material) {
    std::ofstream f(path);
    f << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<amf unit=\"millimeter\">\n";
    if (!material.empty())
        f << " <material id=\"1\"><metadata type=\"name\">" << material
          << "</metadata></material>\n";
    f << " <object id=\"0\"><mesh><vertices>\n";
    for (const char* v : {"0 0 0", "10 0 0", "0 10 0", "0 0 10"}) {
        std::istringstream in(v);
        double x, y, z;
        in >> x >> y >> z;
        f << "  <vertex><coordinates><x>" << x << "</x><y>" << y << "</y><z>" << z
          << "</z></coordinates></vertex>\n";
    }
    f << " </vertices>\n <volume" << (material.empty() ? "" : " materialid=\"1\"") << ">\n";
    for (const char* t : {"0 2 1", "0 1 3", "1 2 3", "0 3 2"}) {
        std::istringstream in(t);
        int a, b, c;
        in >> a >> b >> c;
        f << "  <triangle><v1>" << a << "</v1><v2>" << b << "</v2><v3>" << c
          << "</v3></triangle>\n";
    }
    f << " </volume></mesh></object>\n</amf>\n";
}

// The import commands on a printer of three model materials whose mix
// database holds mixes of them: each row one file through one command. The
// command's kind decides: a file of another kind is refused (0, no
// message, no folder, the tray unchanged); an accepted one lands in the
// command's folder, and a part's colour is matched among the tray's
// materials and their mixes (pure green is the mix "Tricolor", near black
// the base "Rigid Black").
TEST(StudioMaterialsImportTest, ImportsFollowTheirCommandAndOfferTheMixes) {
    const std::string dir = TempDir("vxstudioimports");
    Studio studio(dir);
    const std::string db = dir + "/ZMDesign";
    fs::create_directories(dir);
    fs::copy(std::string(VARNO_SOURCE_DIR) + "/testdata/mixdb/ZMDesign", db,
             fs::copy_options::recursive);
    std::ofstream(dir + "/VxStudio.ini") << "[Zmdesign\\Database]\r\nPath=" << db << "\r\n";
#ifdef DENTAL_KIT
    // The stand-in of the dental-case kit, and a case of two parts.
    const std::string key = dir + "/key";
    std::ofstream(key) << "KEY";
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir + "/VxStudio.ini", std::ios::app)
        << "[Formats]\r\nDentalKit=" << DENTAL_KIT << "\r\nDentalKey=" << key << "\r\n";
    std::string tetra = "solid t\n";
    for (const char* face : {"0 0 0|0 10 0|10 0 0", "0 0 0|10 0 0|0 0 10", "0 0 0|0 0 10|0 10 0",
                             "10 0 0|0 10 0|0 0 10"}) {
        tetra += "facet normal 0 0 0\nouter loop\n";
        for (const QString& v : QString(face).split('|'))
            tetra += "vertex " + v.toStdString() + "\n";
        tetra += "endloop\nendfacet\n";
    }
    tetra += "endsolid t\n";
    ChildProcess make({"/usr/bin/python3",
                       std::string(VARNO_SOURCE_DIR) + "/examples/import_model/make_case.py",
                       dir + "/Case.SXD", "crown=" + tetra, "bridge=" + tetra});
    ASSERT_EQ(make.Wait(30s), 0);
#endif
    MachineIni(studio.Data(), 16, 1,
               "Color=Rigid Black\r\nResin2=Rigid White\r\nResin3=Pellix Clear\r\n");
    std::ofstream(studio.Data() + "/Config/Rigid Black.vmt")
        << "[Update Info]\r\nColor=20,20,20\r\n";
    std::ofstream(studio.Data() + "/Config/Rigid White.vmt")
        << "[Update Info]\r\nColor=240,240,240\r\n";
    std::ofstream(studio.Data() + "/Config/Pellix Clear.vmt")
        << "[Update Info]\r\nColor=200,220,255\r\n";
    VrmlBox(dir + "/green.wrl", "0 1 0");
    VrmlBox(dir + "/black.wrl", "0.0785 0.0785 0.0785");
    AmfTetra(dir + "/tetra.amf", "");
    trayfiles::BoxStl(dir + "/plain.stl", 10, 10, 5);
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    // The tray takes all three materials (as the user chooses the third).
    for (const char* m : {"Rigid White", "Pellix Clear"}) {
        studio.Ribbon("SetElementText", {S(1), 40103, QString(m)});
        EXPECT_TRUE(WaitFor(
            [&] {
                return studio.Ribbon("GetComboItemText", {S(1), 40103, S(-1)}).toString() == m;
            },
            30s))
            << m;
    }
    const struct {
        const char* name;
        const char* kind;
        const char* file;
        int inserted;
        const char* folder;   // the import's folder in the data folder, or null
        const char* material; // the new model's material, or null
        int message;          // the one message shown, 0 for none
    } rows[] = {
        // A file of another kind is refused with the command's own "not
        // supported" message, which says why.
        {"an STL file through the AMF import", "AMF", "plain.stl", 0, nullptr, nullptr, 178},
        {"a VRML file through the AMF import", "AMF", "green.wrl", 0, nullptr, nullptr, 178},
        {"an AMF file through the VRML import", "VRML", "tetra.amf", 0, nullptr, nullptr, 177},
        {"an AMF file through the dental import", "DXD", "tetra.amf", 0, nullptr, nullptr, 190},
        {"an unknown kind", "STL", "plain.stl", 0, nullptr, nullptr, 179},
        {"green VRML: the mix", "VRML", "green.wrl", 1, "Temp-VRML/green.wrl", "Tricolor", 0},
        {"black VRML: the base", "VRML", "black.wrl", 1, "Temp-VRML/black.wrl", "Rigid Black", 0},
        // A volume of no material takes the first resin offered, and the
        // user is told the colours were not matched.
        {"AMF", "AMF", "tetra.amf", 1, "Temp-AMF/tetra.amf", nullptr, 182},
    };
    int models = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> shown;
        const QVariant n = studio.Drive(
            "ImportFile", {QString(row.kind), QString::fromStdString(dir + "/" + row.file)}, shown);
        EXPECT_EQ(n.toInt(), row.inserted);
        models += row.inserted;
        EXPECT_EQ(shown, row.message ? std::vector<int>{row.message} : std::vector<int>{});
        EXPECT_EQ(studio.Pane(2).toStdString(), "Models: " + std::to_string(models));
        if (row.folder)
            EXPECT_TRUE(fs::is_directory(studio.Data() + "/" + row.folder));
        if (row.material) {
            const std::string tray = studio.SavedTray();
            // The last model's material is the tray's last VxMaterial.
            const std::size_t at = tray.rfind("Name VxMaterial\r\nValue ");
            ASSERT_NE(at, std::string::npos);
            const std::size_t from = at + std::string("Name VxMaterial\r\nValue ").size();
            EXPECT_EQ(tray.substr(from, tray.find("\r\n", from) - from), row.material);
        }
    }
#ifdef DENTAL_KIT
    // A dental case through the AMF import is refused as well; through the
    // dental import its two parts come in (last: the tray is not saved
    // while it holds a case).
    for (const auto& [kind, inserted] : {std::pair{"AMF", 0}, std::pair{"DXD", 2}}) {
        std::vector<int> shown;
        EXPECT_EQ(studio
                      .Drive("ImportFile",
                             {QString(kind), QString::fromStdString(dir + "/Case.SXD")}, shown)
                      .toInt(),
                  inserted)
            << kind;
        // Refused through the AMF import with its message; read through the
        // dental one without any.
        EXPECT_EQ(shown, inserted ? std::vector<int>{} : std::vector<int>{178}) << kind;
        models += inserted;
        EXPECT_EQ(studio.Pane(2).toStdString(), "Models: " + std::to_string(models));
    }
    EXPECT_TRUE(fs::is_directory(studio.Data() + "/Temp-DXD/Case.SXD"));
    EXPECT_FALSE(fs::exists(studio.Data() + "/Temp-AMF/Case.SXD"));
#endif
    // Nothing refused left a folder behind.
    for (const char* refused :
         {"Temp-AMF/green.wrl", "Temp-AMF/plain.stl", "Temp-VRML/tetra.amf", "Temp-DXD/tetra.amf"})
        EXPECT_FALSE(fs::exists(studio.Data() + "/" + refused)) << refused;
    EXPECT_EQ(studio.Quit(), 0);
}

// An AMF file of two objects: the first of two volumes (two tetrahedra side
// by side), the second of one.
void AmfTwoObjects(const std::string& path) {
    std::ofstream f(path);
    f << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<amf unit=\"millimeter\">\n";
    const auto tetra = [&](int first) {
        f << " <volume>\n";
        for (const char* t : {"0 2 1", "0 1 3", "1 2 3", "0 3 2"}) {
            std::istringstream in(t);
            int a, b, c;
            in >> a >> b >> c;
            f << "  <triangle><v1>" << a + first << "</v1><v2>" << b + first << "</v2><v3>"
              << c + first << "</v3></triangle>\n";
        }
        f << " </volume>\n";
    };
    const auto vertices = [&](const std::vector<double>& xs) {
        f << " <vertices>\n";
        for (double x0 : xs)
            for (const char* v : {"0 0 0", "10 0 0", "0 10 0", "0 0 10"}) {
                std::istringstream in(v);
                double x, y, z;
                in >> x >> y >> z;
                f << "  <vertex><coordinates><x>" << x + x0 << "</x><y>" << y << "</y><z>" << z
                  << "</z></coordinates></vertex>\n";
            }
        f << " </vertices>\n";
    };
    f << " <object id=\"0\"><mesh>\n";
    vertices({0, 20});
    tetra(0);
    tetra(4);
    f << " </mesh></object>\n <object id=\"1\"><mesh>\n";
    vertices({0});
    tetra(0);
    f << " </mesh></object>\n</amf>\n";
}

// The attributes in a saved tray's text: each "Name"/"Value" pair of a node's
// attributes (the scene's too), as "name=value", in file order.
std::vector<std::string> TrayAttrs(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = text.find("\r\nName "); at != std::string::npos;
         at = text.find("\r\nName ", at + 1)) {
        const std::size_t nameAt = at + 7;
        const std::size_t nameEnd = text.find("\r\n", nameAt);
        if (text.compare(nameEnd, 8, "\r\nValue ") != 0)
            continue;
        const std::size_t valueAt = nameEnd + 8;
        out.push_back(text.substr(nameAt, nameEnd - nameAt) + "=" +
                      text.substr(valueAt, text.find("\r\n", valueAt) - valueAt));
    }
    return out;
}

// An AMF object of several volumes comes in as an assembly of its parts,
// one of a single volume as a plain model; importing the same file again
// reads it into the same folder and inserts its models again.
TEST(StudioMaterialsImportTest, AnImportsObjectsBecomeAssembliesOrModels) {
    const std::string dir = TempDir("vxstudioimportnodes");
    Studio studio(dir);
    MachineIni(studio.Data(), 12, 1, "Color=FullCure720\r\n");
    AmfTwoObjects(dir + "/pair.amf");
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> shown;
        EXPECT_EQ(studio
                      .Drive("ImportFile",
                             {QString("AMF"), QString::fromStdString(dir + "/pair.amf")}, shown)
                      .toInt(),
                  3);
        // The volumes name no material: the user is told the colours were
        // not matched.
        EXPECT_EQ(shown, std::vector<int>{182});
        // (On a station of one material every part counts.)
        EXPECT_TRUE(WaitFor(
            [&] { return studio.Pane(2).toStdString() == "Models: " + std::to_string(3 * round); },
            30s))
            << studio.Pane(2).toStdString();
    }
    // The parts' files stay in the one folder of the file.
    const std::string folder = studio.Data() + "/Temp-AMF/pair.amf";
    std::vector<std::string> parts;
    for (const auto& entry : fs::directory_iterator(folder))
        parts.push_back(entry.path().filename().string());
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts,
              (std::vector<std::string>{"pair_AMF_00.stl", "pair_AMF_01.stl", "pair_AMF_10.stl"}));
    // Each import: one assembly named after its object, holding two parts
    // that cannot be moved on their own, and one plain model; every part of
    // the station's material, its grid style and its support thickening
    // (the same all round, no pedestal on this station).
    const std::vector<std::string> attrs = TrayAttrs(studio.SavedTray());
    const auto count = [&](const std::string& attr) {
        return std::count(attrs.begin(), attrs.end(), attr);
    };
    EXPECT_EQ(count("VxAssembly=1"), 2);
    EXPECT_EQ(count("ObjName=" + folder + "/pair_AMF_0"), 2);
    EXPECT_EQ(count("LockMode=1022"), 4);
    EXPECT_EQ(count("VxMaterial=FullCure720"), 6);
    int models = 0, grids = 0;
    const std::regex thickness(R"(VxThickness=(\S+) , \1 , 0, \1 , \1 , 0)");
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        if (attrs[i].rfind("OrgFname=", 0) == 0 && i + 1 < attrs.size()) {
            const bool plain = attrs[i] == "OrgFname=" + folder + "/pair_AMF_10.stl";
            EXPECT_EQ(attrs[i + 1] == "LockMode=1022", !plain) << attrs[i];
            models += plain;
        }
        grids += attrs[i] == "VxMaterial=FullCure720" && i + 1 < attrs.size() &&
                 attrs[i + 1].rfind("Grid Style=", 0) == 0;
        if (attrs[i].rfind("VxThickness=", 0) == 0)
            EXPECT_TRUE(std::regex_match(attrs[i], thickness)) << attrs[i];
    }
    EXPECT_EQ(models, 2);
    EXPECT_EQ(grids, 6);
    EXPECT_EQ(studio.Quit(), 0);
}

// The document-type settings and the about sheet in one start: a new tray
// is made from the tray's template setting, the Open dialog offers the
// tray's file filter, and the about sheet's three pages show the version
// and the computer, the materials module (its patch file's lines, or the
// defaults without one) and the notices of the outside libraries as the
// installed packages give them.
TEST(StudioMaterialsImportTest, TraySettingsAndTheAboutSheet) {
    const std::string dir = TempDir("vxstudioabout");
    Studio studio(dir);
    MachineIni(studio.Data(), 12, 1, "Color=FullCure720\r\n");
    trayfiles::BoxStl(dir + "/box.stl", 10, 10, 5);
    trayfiles::TrayFile(dir + "/template.vrntf", "box.stl");
    std::ofstream(dir + "/VxStudio.ini")
        << "[JobManager]\r\nRestart Quiet Time=600\r\n[VxDocTypes]\r\nTray.NewTemplate=" << dir
        << "/template.vrntf\r\nTray.FileOpenMask=Trays (*.vrntf)|*.vrntf|Models|*.stl; "
           "*.slc|All Files (*.*)|*.*||\r\n";
    ASSERT_TRUE(studio.BusUp());
    ASSERT_TRUE(studio.Start());
    EXPECT_TRUE(WaitFor([&] { return studio.Pane(2) == "Models: 1"; }, 30s))
        << studio.Pane(2).toStdString();

    // A modal window's id, text and buttons once it is open.
    const auto pending = [&](int id) {
        QList<QVariant> p;
        WaitFor(
            [&] {
                p = studio.Call(kDriver, "PendingDialog");
                return p.size() >= 4 && p[0].toInt() == id;
            },
            30s);
        return p;
    };
    const auto answer = [&](const char* button) {
        studio.Call(kDriver, "AnswerDialog", {QString(button)});
        EXPECT_TRUE(WaitFor(
            [&] { return studio.Call(kDriver, "PendingDialog").value(3).toStringList().isEmpty(); },
            10s));
    };
    studio.Ribbon("ExecuteCommand", {57601, 0});
    QList<QVariant> open = pending(142); // the open dialog's template
    ASSERT_GE(open.size(), 4);
    EXPECT_EQ(open[2].toString().toStdString(),
              "Trays (*.vrntf)\nModels (*.stl *.slc)\nAll Files (*.*)");
    answer("Cancel");

    // Each import's dialog offers its kind's files and all files.
    const std::string shots = qgetenv("QT_QPA_PLATFORM") == "xcb"
                                  ? std::string(VARNO_SOURCE_DIR) + "/out/screenshots/"
                                  : dir + "/";
    fs::create_directories(shots);
    const struct {
        int command;
        const char* filters;
        const char* picture;
    } imports[] = {
        {174, "AMF Files (*.amf)\nAll Files (*)", "VxStudio-import-amf.png"},
        {173, "VRML Files (*.wrl *.wrz)\nAll Files (*)", "VxStudio-import-vrml.png"},
        {30046, "Varno Packed Files (*.vrnzf *.vzf)\nAll Files (*)", "VxStudio-import-packed.png"},
    };
    for (const auto& row : imports) {
        studio.Ribbon("ExecuteCommand", {row.command, 0});
        QList<QVariant> dialog;
        ASSERT_TRUE(WaitFor(
            [&] {
                dialog = studio.Call(kDriver, "PendingDialog");
                return dialog.size() >= 4 && !dialog[3].toStringList().isEmpty();
            },
            30s))
            << row.command;
        EXPECT_EQ(dialog[2].toString().toStdString(), row.filters) << row.command;
        EXPECT_TRUE(studio
                        .Call(kDriver, "GrabDialog",
                              {QString(), QString::fromStdString(shots + row.picture)})
                        .value(0)
                        .toBool());
        answer("Cancel");
    }
    EXPECT_EQ(studio.Pane(2).toStdString(), "Models: 1");

    const std::string shot =
        qgetenv("QT_QPA_PLATFORM") == "xcb"
            ? std::string(VARNO_SOURCE_DIR) + "/out/screenshots/VxStudio-about.png"
            : dir + "/about.png";
    fs::create_directories(fs::path(shot).parent_path());
    const std::string patch = studio.Data() + "/Log/Material_Patch_Info.txt";
    const struct {
        const char* name;
        const char* patchFile; // null: none
        std::vector<std::string> lines;
    } rows[] = {
        {"no patch file", nullptr, {"Module Properties: Default"}},
        {"a patch file of two lines",
         "Patch 12\r\n01.02.2026\r\n",
         {"Module Date: 01.02.2026", "Module Properties:\n"}},
        {"a patch file of six lines",
         "Patch 12\n01.02.2026\nFast\nGlossy\nNew resins\nnot shown\n",
         {"Module Date: 01.02.2026", "Module Properties: Fast\nGlossy\nNew resins\n[Credentials]"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(patch);
        if (row.patchFile) {
            fs::create_directories(fs::path(patch).parent_path());
            std::ofstream(patch, std::ios::binary) << row.patchFile;
        }
        studio.Ribbon("ExecuteCommand", {57664, 0});
        const QList<QVariant> about = pending(57664);
        ASSERT_GE(about.size(), 4);
        EXPECT_EQ(about[3].toStringList(), QStringList{"OK"});
        const std::string text = about[2].toString().toStdString();
        for (const std::string& line : row.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        EXPECT_EQ(text.find("not shown"), std::string::npos);
        if (!row.patchFile) {
            // The pages in their order, the memory as the system counts it.
            const std::size_t about = text.find("[About Varno Studio]\nVarno Studio Ver. ");
            const std::size_t materials = text.find("[Materials Module]\n");
            const std::size_t credits = text.find("[Credentials]\n");
            EXPECT_TRUE(about == 0 && about < materials && materials < credits) << text;
            // The build's version after the program's name.
            EXPECT_STRNE(VARNO_STUDIO_VERSION, "");
            EXPECT_EQ(
                text.find("[About Varno Studio]\nVarno Studio Ver. " VARNO_STUDIO_VERSION "\n"), 0u)
                << text;
            // The version line once, then the memory.
            const std::size_t versionEnd = text.find('\n', about + 21);
            EXPECT_EQ(text.compare(versionEnd + 1, 27, "Available Physical Memory: "), 0) << text;
            EXPECT_NE(text.find(" MB\nSystem Resources: "), std::string::npos) << text;
            const std::size_t memory = text.find("Available Physical Memory: ");
            ASSERT_NE(memory, std::string::npos);
            const long mb = std::atol(text.c_str() + memory + 27);
            std::ifstream meminfo("/proc/meminfo");
            std::string key;
            long totalKb = 0;
            while (meminfo >> key && key != "MemTotal:")
                meminfo.ignore(256, '\n');
            meminfo >> totalKb;
            EXPECT_GT(mb, 0);
            EXPECT_LE(mb, totalKb / 1024);
            // The notices: the Expat library's rights and licence text as
            // its package's copyright file gives them.
            if (fs::exists("/usr/share/doc/libexpat1/copyright")) {
                EXPECT_NE(text.find("\nExpat\nCopyright:\n  Copyright (C) 1998-2000 Thai Open"),
                          std::string::npos)
                    << text;
                EXPECT_NE(text.find("License: MIT\nPermission is hereby granted, free of charge"),
                          std::string::npos);
            }
            EXPECT_NE(text.find("\n" + std::string(60, '=') + "\n"), std::string::npos);
            EXPECT_TRUE(
                studio.Call(kDriver, "GrabDialog", {QString(), QString::fromStdString(shot)})
                    .value(0)
                    .toBool());
            EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull());
        }
        answer("OK");
    }
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_materials_import_test
