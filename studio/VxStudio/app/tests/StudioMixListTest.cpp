// The order in which the tray application offers the material mixes of a
// tray's base materials, as a user meets it in the model's material combo,
// and the counts of the mix families the saved tray keeps for it. The mix
// database is written in each test by the outside unit writer
// (mixdb/ZMManager/tests/zmu_oracle.py), the shares chosen here, so the
// expected order follows from them alone. The program VxStudio on a private
// session bus, driven through its automation object.
#include "StationIni.h"
#include "StudioTestDriver.h"
#include "TrayFiles.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace studio_mix_list_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace studio_test;

QVariant S(int v) {
    return QVariant::fromValue<short>(short(v));
}

constexpr const char* kBlack = "Rigid Black";
constexpr const char* kWhite = "Rigid White";
constexpr const char* kClear = "Pellix Clear";

// One unit of the database: its folder under "Materials" and its name.
struct Unit {
    std::string folder;
    std::string name;
};

// A random mix of `first` and `second` with `share` of `first`.
std::string Random2(const char* first, const char* second, double share, bool hidden = false) {
    char json[400];
    std::snprintf(json, sizeof json,
                  R"({"materials": ["%s", "%s"], "random": true, "shares": [%.2f],)"
                  R"( "size": [4, 4, 2], "text": "mix", "color": 8421504%s})",
                  first, second, share, hidden ? R"(, "hidden": true)" : "");
    return json;
}

// Writes the units, each given with the writer's JSON description of it,
// with the outside writer into `db`/Materials.
void WriteDatabase(const std::string& db, const std::vector<std::pair<Unit, std::string>>& units) {
    const std::string script =
        std::string(VARNO_SOURCE_DIR) + "/mixdb/ZMManager/tests/zmu_oracle.py";
    for (const auto& [unit, json] : units) {
        const std::string folder = db + "/Materials/" + unit.folder;
        fs::create_directories(folder);
        const std::string command =
            "python3 '" + script + "' write '" + json + "' '" + folder + "/" + unit.name + ".zmu'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
}

// The pair of black and white: four mixes offered with black's shares 0.2,
// 0.7, 0.5 and 0.1 (the last one written white first), and a hidden one.
std::vector<std::pair<Unit, std::string>> BlackWhiteUnits() {
    const char* const folder = "Rigid Black_+_Rigid White";
    return {{{folder, "Dusk"}, Random2(kBlack, kWhite, 0.2)},
            {{folder, "Noon"}, Random2(kBlack, kWhite, 0.7)},
            {{folder, "Dawn"}, Random2(kBlack, kWhite, 0.5)},
            {{folder, "Veil"}, Random2(kWhite, kBlack, 0.9)},
            {{folder, "Ghost"}, Random2(kBlack, kWhite, 0.4, true)}};
}

// A station of three model slots loaded with `resins` (the slots' lines),
// whose mix database is `db`.
class Studio : public TempProgram {
public:
    // `ownDatabase`: the user's ini names the test's database; otherwise the
    // user's ini names none, as a user's on an installed station.
    Studio(const char* stem, const std::string& resins, bool ownDatabase = true)
        : TempProgram(stem, "mixlist") {
        m_Poll = 20ms;
        KeepServerAfterJobs(m_Dir);
        if (ownDatabase)
            std::ofstream(m_Dir + "/VxStudio.ini")
                << "[Zmdesign\\Database]\r\nPath=" << Db() << "\r\n";
        WriteStation(Data(), "[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=1\r\n[Improve support]\r\n"
                             "Do Pedestal=0\r\n[Machine Settings]\r\nMachine Type=16\r\n"
                             "[Resin Type]\r\n" +
                                 resins + "Support=FullCure705\r\n");
        for (const char* known : {kBlack, kWhite, kClear})
            std::ofstream(Data() + "/Config/" + known + ".vmt");
    }
    std::string Db() const { return m_Dir + "/ZMDesign"; }

    // The driver's `method`, each window it opens answered with its first
    // button.
    Answer Drive(const char* method, const QList<QVariant>& args) {
        return DriveWhile(
            method, args,
            [&] {
                const QStringList buttons = PendingButtons();
                if (buttons.isEmpty())
                    return;
                Driver("AnswerDialog", {buttons.front()});
                WaitFor([&] { return PendingButtons().isEmpty(); }, 10s, m_Poll);
            },
            600s);
    }
    // A model inserted and chosen: the model's material combo is filled.
    bool InsertAndChoose() {
        trayfiles::BoxStl(m_Dir + "/a.stl", 10, 10, 5);
        if (Drive("InsertFiles", {QStringList{QString::fromStdString(m_Dir + "/a.stl")}, 1})
                .Value()
                .toInt() != 1)
            return false;
        Ribbon("ExecuteCommand", {57642, 0});
        return WaitFor([&] { return Ribbon("GetActiveCategory").Value().toInt() == 2; }, 30s);
    }
    QStringList ObjectMaterials() {
        QStringList items;
        const int count = Ribbon("GetComboItemCount", {S(2), 40012}).Value().toInt();
        for (int i = 1; i <= count; ++i)
            items << Ribbon("GetComboItemText", {S(2), 40012, S(i)}).Value().toString();
        return items;
    }
    // The items of the drop-down group `group` of the model's material menu.
    QStringList MenuGroup(const char* group) {
        const Answer a =
            Call(kDriver, "MaterialMenuItem", {40012, QString(group), QString(), false});
        EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        return a.Value(1).toStringList();
    }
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

// Two base materials: the mixes come between the tray's first and second
// material, the richest in the first material first; the tray's order of
// the two decides which one that is. A hidden mix is not offered. With an
// order file in the pair's folder, its names the database or the tray
// knows are the whole list, in its order, and the tray says so.
TEST(StudioMixListTest, TwoMaterialsOfferTheirMixesByTheFirstMaterialsShare) {
    const struct {
        const char* name;
        const char* resins;
        const char* order; // the pair's order file; none when null
        QStringList expected;
        const char* ordered; // the saved tray's "Ordered List"
    } rows[] = {
        {"black first",
         "Color=Rigid Black\r\nResin2=Rigid White\r\n",
         nullptr,
         {kBlack, "Noon", "Dawn", "Dusk", "Veil", kWhite},
         ""},
        {"white first",
         "Color=Rigid White\r\nResin2=Rigid Black\r\n",
         nullptr,
         {kWhite, "Veil", "Dusk", "Dawn", "Noon", kBlack},
         ""},
        {"a defined order",
         "Color=Rigid Black\r\nResin2=Rigid White\r\n",
         "Dusk,Rigid White,Nothing,Noon",
         {"Dusk", kWhite, "Noon"},
         "1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Studio studio("vxstudiomixes2", row.resins);
        ASSERT_TRUE(studio.BusUp());
        WriteDatabase(studio.Db(), BlackWhiteUnits());
        if (row.order)
            std::ofstream(studio.Db() + "/Materials/Rigid Black_+_Rigid White/order.lst")
                << row.order;
        ASSERT_TRUE(studio.Start());
        ASSERT_TRUE(studio.InsertAndChoose());
        EXPECT_TRUE(WaitFor([&] { return studio.ObjectMaterials() == row.expected; }, 30s))
            << studio.ObjectMaterials().join(" | ").toStdString();
        const std::string text = studio.Saved("two");
        EXPECT_EQ(SceneKey(text, "Resin Type", "Ordered List"), row.ordered);
        EXPECT_EQ(studio.Quit(), 0);
    }
}

// On a station laid out as installed the user's tray offers the mixes of
// the machine's database (its default root, the machine data folder's
// "ZMDesign", as the materials package fills it), although the user's own
// ini names no database and the user's own data folder holds none.
TEST(StudioMixListTest, AUsersTrayOffersTheMixesOfTheMachinesDatabase) {
    const std::string machine = std::filesystem::temp_directory_path().string() +
                                "/vxstudiomachine" + std::to_string(getpid());
    std::filesystem::create_directories(machine + "/ini");
    struct StationFolders {
        explicit StationFolders(const std::string& root) : m_Root(root) {
            setenv("VARNO_MACHINE_DATA_DIR", (root + "/data").c_str(), 1);
            setenv("VARNO_MACHINE_INI_DIR", (root + "/ini").c_str(), 1);
        }
        ~StationFolders() {
            unsetenv("VARNO_MACHINE_DATA_DIR");
            unsetenv("VARNO_MACHINE_INI_DIR");
            std::filesystem::remove_all(m_Root);
        }
        std::string m_Root;
    } station(machine);
    Studio studio("vxstudiomixesstation", "Color=Rigid Black\r\nResin2=Rigid White\r\n", false);
    ASSERT_TRUE(studio.BusUp());
    WriteDatabase(machine + "/data/ZMDesign", BlackWhiteUnits());
    ASSERT_TRUE(studio.Start());
    ASSERT_TRUE(studio.InsertAndChoose());
    const QStringList expected = {kBlack, "Noon", "Dawn", "Dusk", "Veil", kWhite};
    EXPECT_TRUE(WaitFor([&] { return studio.ObjectMaterials() == expected; }, 30s))
        << studio.ObjectMaterials().join(" | ").toStdString();
    // Nothing of the database in the user's own folders.
    EXPECT_FALSE(std::filesystem::exists(studio.Data() + "/ZMDesign"));
    EXPECT_EQ(studio.Quit(), 0);
}

// Three base materials: the mixes of each pair of them come first, each
// pair in a group of its own, and the tray keeps the running totals of the
// three pairs' lists (families 1 to 3) and the number of the mixes of all
// three (family 4). The pairs here offer four (a fifth is hidden), one and
// two mixes; all three one.
TEST(StudioMixListTest, ThreeMaterialsCountTheirPairsMixFamilies) {
    Studio studio("vxstudiomixes3",
                  "Color=Rigid Black\r\nResin2=Rigid White\r\nResin3=Pellix Clear\r\n");
    ASSERT_TRUE(studio.BusUp());
    std::vector<std::pair<Unit, std::string>> units = BlackWhiteUnits();
    units.push_back({{"Pellix Clear_+_Rigid White", "Mist"}, Random2(kWhite, kClear, 0.6)});
    units.push_back({{"Pellix Clear_+_Rigid Black", "Smoke"}, Random2(kClear, kBlack, 0.3)});
    units.push_back({{"Pellix Clear_+_Rigid Black", "Ash"}, Random2(kClear, kBlack, 0.8)});
    units.push_back({{"Pellix Clear_+_Rigid Black_+_Rigid White", "Tri"},
                     R"({"materials": ["Rigid White", "Rigid Black", "Pellix Clear"],)"
                     R"( "random": true, "shares": [0.3, 0.3], "size": [4, 4, 2],)"
                     R"( "text": "three", "color": 65280})"});
    WriteDatabase(studio.Db(), units);
    ASSERT_TRUE(studio.Start());
    ASSERT_TRUE(studio.InsertAndChoose());
    // Each pair's group holds its two materials and, between them, its
    // mixes, the richest in the pair's first material first.
    const struct {
        const char* group;
        const char* items;
    } groups[] = {
        {"Rigid Black+Rigid White", "Rigid Black|Noon|Dawn|Dusk|Veil|Rigid White"},
        {"Rigid White+Pellix Clear", "Rigid White|Mist|Pellix Clear"},
        {"Pellix Clear+Rigid Black", "Pellix Clear|Ash|Smoke|Rigid Black"},
        {"Rigid Black+Rigid White+Pellix Clear", "Tri"},
    };
    for (const auto& g : groups)
        EXPECT_EQ(studio.MenuGroup(g.group).join('|').toStdString(), g.items) << g.group;
    const std::string text = studio.Saved("three");
    const char* const families[][2] = {{"Resins Family 1", "4"},
                                       {"Resins Family 2", "5"},
                                       {"Resins Family 3", "7"},
                                       {"Resins Family 4", "1"}};
    for (const auto& [key, value] : families)
        EXPECT_EQ(SceneKey(text, "Resin Type", key), value) << key;
    EXPECT_EQ(studio.Quit(), 0);
}

// A mix of all three bases with the shares i, j and k eighths of black,
// white and clear.
struct Eighths {
    int i, j, k;
    int Share(int m) const { return m == 0 ? i : m == 1 ? j : k; }
    std::string Name() const {
        return "M" + std::to_string(i) + std::to_string(j) + std::to_string(k);
    }
};

// The order of a palette's mixes: by their smallest share, then the place
// of that share, then the larger share after it, then the smaller one after
// that.
bool PaletteLess(const Eighths& a, const Eighths& b) {
    const auto smallest = [](const Eighths& e) {
        int at = 0;
        for (int m = 1; m < 3; ++m)
            if (e.Share(m) < e.Share(at))
                at = m;
        return at;
    };
    const int sa = smallest(a), sb = smallest(b);
    if (a.Share(sa) != b.Share(sb))
        return a.Share(sa) < b.Share(sb);
    if (sa != sb)
        return sa < sb;
    if (a.Share((sa + 1) % 3) != b.Share((sb + 1) % 3))
        return a.Share((sa + 1) % 3) > b.Share((sb + 1) % 3);
    return a.Share((sa + 2) % 3) < b.Share((sb + 2) % 3);
}

// A palette of the three bases, every mix of whole eighths (45 of them):
// the mixes offered for all three come as the palette's order has them,
// first those without clear, then those without black (the most white
// first), then those without white (the most clear first), then those of
// all three (the most clear first, else in the palette's order).
TEST(StudioMixListTest, APaletteOfFortyFiveMixesIsOfferedInThePalettesOrder) {
    Studio studio("vxstudiopalette",
                  "Color=Rigid Black\r\nResin2=Rigid White\r\nResin3=Pellix Clear\r\n");
    ASSERT_TRUE(studio.BusUp());
    std::vector<Eighths> palette;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; i + j <= 8; ++j)
            palette.push_back({i, j, 8 - i - j});
    ASSERT_EQ(palette.size(), 45u);
    std::vector<std::string> names;
    for (const Eighths& e : palette)
        names.push_back(e.Name());
    std::vector<std::pair<Unit, std::string>> units;
    for (std::size_t n = 0; n < palette.size(); ++n) {
        char json[300];
        std::snprintf(json, sizeof json,
                      R"({"materials": ["Rigid Black", "Rigid White", "Pellix Clear"],)"
                      R"( "random": true, "shares": [%.3f, %.3f], "size": [4, 4, 2],)"
                      R"( "text": "palette", "color": 65280})",
                      palette[n].i / 8.0, palette[n].j / 8.0);
        units.push_back({{"Pellix Clear_+_Rigid Black_+_Rigid White", names[n]}, json});
    }
    WriteDatabase(studio.Db(), units);

    std::vector<Eighths> sorted = palette;
    std::sort(sorted.begin(), sorted.end(), PaletteLess);
    QStringList expected;
    std::vector<bool> taken(sorted.size(), false);
    const auto take = [&](const std::vector<std::size_t>& order, auto wanted) {
        for (std::size_t at : order)
            if (!taken[at] && wanted(sorted[at])) {
                taken[at] = true;
                expected << QString::fromStdString(sorted[at].Name());
            }
    };
    // The palette's order, then that order sorted (stably) by a share.
    std::vector<std::size_t> order(sorted.size());
    for (std::size_t n = 0; n < order.size(); ++n)
        order[n] = n;
    const auto byShare = [&](int m) {
        std::vector<std::size_t> out = order;
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
            return sorted[a].Share(m) > sorted[b].Share(m);
        });
        return out;
    };
    take(order, [](const Eighths& e) { return e.k == 0; });
    take(byShare(1), [](const Eighths& e) { return e.i == 0; });
    take(byShare(2), [](const Eighths& e) { return e.j == 0; });
    take(byShare(2), [](const Eighths& e) { return e.i > 0 && e.j > 0 && e.k > 0; });
    ASSERT_EQ(expected.size(), 45);

    ASSERT_TRUE(studio.Start());
    ASSERT_TRUE(studio.InsertAndChoose());
    const QStringList shown = studio.MenuGroup("Rigid Black+Rigid White+Pellix Clear");
    EXPECT_EQ(shown, expected) << shown.join(" ").toStdString() << "\n"
                               << expected.join(" ").toStdString();
    EXPECT_EQ(studio.Quit(), 0);
}

} // namespace studio_mix_list_test
