// ribbon_tool group|estimate|materials ...
//
// The tray application's ribbon rules without windows:
//   group --tray LIST --alone LIST --available LIST [--ordered]
//         [--machine-materials N]
//     the object-material combo filled from the lists (comma lists, display
//     names the names given) and its drop-down: "fill one" / "item NAME", or
//     "fill two" / "group NAME" with its items as "  NAME"; then
//     "dropdown one" / "item NAME", or "dropdown two" with "menu NAME CMD"
//     and "submenu NAME" / "  menu NAME CMD" (CMD "-" past the 100th item).
//   estimate --model-mg X --support-mg Y --time S --size-kb K --triangles N
//            --resins LIST --support NAME
//     the estimate written to the tray, the estimate elements
//     (ID<TAB>LABEL<TAB>TEXT<TAB>ENABLED), their panel's title and the status
//     bar's text.
//   materials [--multi] [--three] --list A,B,C [--index I] [--modes NAME=HEX]...
//             [--refuse NAME]... STEP...
//     material choices replayed on a fake tray; STEP 40101=I, 40102=I,
//     40103=I, 1110..1117, 1244, 1245 or type=N; after each one line
//     "STEP type=T single=0|1 conflict=0|1 combos=I1,I2,I3 slots=S0,S1,S2
//     alerts=A,B".
// Bad arguments: exit 2 with one line.
#include "VxRibbon/MaterialGroups.h"
#include "VxRibbon/RibbonEstimates.h"
#include "VxRibbon/StudioRibbon.h"
#include "VxRibbon/TrayMaterials.h"
#include "platform/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ribbon_tool {

constexpr const char* kUsage =
    "usage: ribbon_tool group --tray LIST --alone LIST --available LIST [--ordered] "
    "[--machine-materials N] | estimate --model-mg X --support-mg Y --time S --size-kb K "
    "--triangles N --resins LIST --support NAME | materials [--multi] [--three] --list A,B,C "
    "[--index I] [--modes NAME=HEX]... [--refuse NAME]... STEP...\n";

// Thrown for any argument a command cannot use. The commands let it pass, and main turns it into a
// message and the usage text.
struct BadArgs : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Empty text gives an empty list, not a list with one empty name. Otherwise each comma separates
// two items, and empty ones are kept: "A,,B" gives A, "" and B, and "A," gives A and "". Blanks
// are not trimmed.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty())
        return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // After the last comma the count is far larger than the text, and substr cuts it down to
        // what is left.
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// The whole text must be a number, so "12x" and "" throw; what names the option in the message.
// With base 16, strtol takes "1F" as well as "0x1F".
long Number(const std::string& text, const char* what, int base = 10) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    if (text.empty() || *end != '\0')
        throw BadArgs(std::string("not a number for ") + what + ": '" + text + "'");
    return v;
}

// The same rule as Number for fractions; strtod also takes forms such as "1e3".
double Real(const std::string& text, const char* what) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw BadArgs(std::string("not a number for ") + what + ": '" + text + "'");
    return v;
}

// The options of a command: "--name VALUE" pairs, flags and the rest.
struct Args {
    // Every value of a repeated option is kept in the order given. One() uses the last of them,
    // while --modes and --refuse go through them all.
    std::map<std::string, std::vector<std::string>> values;
    // Only flags that were given have an entry, so callers test for presence with count.
    std::map<std::string, bool> flags;
    std::vector<std::string> rest;

    Args(int argc, char** argv, const std::vector<std::string>& valued,
         const std::vector<std::string>& flagNames) {
        // Words 0 and 1 are the program and the command, so the options begin at 2.
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            bool known = false;
            for (const std::string& v : valued)
                if (a == v) {
                    if (i + 1 >= argc)
                        throw BadArgs("missing value of " + a);
                    // The next word is taken whatever it looks like, even if it begins with "--".
                    // a is a copy of the option's name, so moving i on does not disturb the
                    // comparison with the flags below.
                    values[a].push_back(argv[++i]);
                    known = true;
                }
            for (const std::string& f : flagNames)
                if (a == f)
                    flags[a] = known = true;
            if (!known) {
                // Only a leading "--" marks an unknown option. A word such as "-5" lands in rest,
                // and the command decides about it there.
                if (a.rfind("--", 0) == 0)
                    throw BadArgs("unknown option " + a);
                rest.push_back(a);
            }
        }
    }
    bool Has(const std::string& name) const { return values.count(name) != 0; }
    // Reading an option is also the check that it was given: a missing one throws here. The
    // reference points into this object and holds only as long as it lives.
    const std::string& One(const std::string& name) const {
        const auto it = values.find(name);
        if (it == values.end())
            throw BadArgs("missing " + name);
        return it->second.back();
    }
};

// Command 0 stands for an entry without a command and is printed as "-".
std::string Cmd(int command) {
    return command ? std::to_string(command) : std::string("-");
}

// Fills the combo from the lists, prints it, then opens its drop-down and prints that. The two
// parts choose one or two levels separately, so "fill two" does not promise "dropdown two".
int Group(int argc, char** argv) {
    const Args args(argc, argv, {"--tray", "--alone", "--available", "--machine-materials"},
                    {"--ordered"});
    if (!args.rest.empty())
        throw BadArgs("unexpected argument " + args.rest.front());
    VxMaterialLists lists;
    lists.tray = SplitList(args.One("--tray"));
    lists.alone = SplitList(args.One("--alone"));
    lists.available = SplitList(args.One("--available"));
    lists.ordered = args.flags.count("--ordered") != 0;
    // Without the option, machineMaterials keeps the default that VxMaterialLists gives it.
    if (args.Has("--machine-materials"))
        lists.machineMaterials =
            int(Number(args.One("--machine-materials"), "--machine-materials"));
    CVxRibbonElement combo;
    combo.id = 40012;
    combo.kind = RibbonKind::Combo;
    // Two levels are asked for from three materials on: 2 gives false, 3 gives true.
    combo.twoLevel = lists.machineMaterials > 2;
    FillMaterialCombos(combo, lists);
    // twoLevel is only the request made above. A combo marked singleLevel after the fill has its
    // names in items, not in groups, and is printed as a flat list.
    if (combo.twoLevel && !combo.singleLevel) {
        std::puts("fill two");
        for (std::size_t g = 0; g < combo.groups.size(); ++g) {
            std::printf("group %s\n", combo.groups[g].c_str());
            // groups and groupItems run in parallel: the items at g belong to the group name at g.
            for (const std::string& item : combo.groupItems[g])
                std::printf("  %s\n", item.c_str());
        }
    } else {
        std::puts("fill one");
        for (const std::string& item : combo.items)
            std::printf("item %s\n", item.c_str());
    }
    const VxMaterialDropDown drop = OpenMaterialDropDown(combo, lists.alone);
    if (!drop.twoLevel) {
        std::puts("dropdown one");
        // A one-level drop-down has no menu to print; it shows the combo's own items again.
        for (const std::string& item : combo.items)
            std::printf("item %s\n", item.c_str());
        return 0;
    }
    std::puts("dropdown two");
    for (const CVxRibbonMenuItem& m : drop.menu.items) {
        // Separators carry no name or command and are left out, so the printed lines do not show
        // where they stand.
        if (m.separator)
            continue;
        if (!m.popup) {
            std::printf("menu %s %s\n", m.text.c_str(), Cmd(m.id).c_str());
            continue;
        }
        std::printf("submenu %s\n", m.text.c_str());
        // One level of submenu is printed; each entry inside is written as a plain command.
        for (const CVxRibbonMenuItem& sub : m.items)
            std::printf("  menu %s %s\n", sub.text.c_str(), Cmd(sub.id).c_str());
    }
    return 0;
}

// Runs in two stages joined by the scene map: UpdateStatusInfo writes the estimate texts into it,
// then UpdateEstimate reads them back through tray.read and fills the ribbon's elements.
int Estimate(int argc, char** argv) {
    const Args args(argc, argv,
                    {"--model-mg", "--support-mg", "--time", "--size-kb", "--triangles", "--resins",
                     "--support"},
                    {});
    if (!args.rest.empty())
        throw BadArgs("unexpected argument " + args.rest.front());
    VxEstimateFigures f;
    f.modelMg = float(Real(args.One("--model-mg"), "--model-mg"));
    f.supportMg = float(Real(args.One("--support-mg"), "--support-mg"));
    f.timeS = int(Number(args.One("--time"), "--time"));
    const long kb = Number(args.One("--size-kb"), "--size-kb");
    // Tested before the cast, since -1 would turn into a huge unsigned size.
    if (kb < 0)
        throw BadArgs("negative --size-kb");
    f.sizeKb = unsigned(kb);
    f.triangles = int(Number(args.One("--triangles"), "--triangles"));
    // The ribbon of a single-material station, where the estimates show.
    CVxRibbonBar bar;
    CVxStudioRibbon ribbon(VxRibbonSetup{});
    // Puts the elements into bar; UpdateEstimate and FindElement below look them up there by id.
    ribbon.Create(bar);
    // Stands in for the tray's user data. Section and key are joined with a slash, as in
    // "Estimations/Building Time", and tray.read has to join them the same way.
    std::map<std::string, std::string> scene;
    const std::string status =
        UpdateStatusInfo(f, [&](const std::string& section, const std::string& key,
                                const std::string& value) { scene[section + "/" + key] = value; });
    // The keys must be spelled exactly as they are written to the scene. For a key that is not
    // there, operator[] adds an empty entry, so the line ends at the equals sign and tray.read
    // then finds an empty text.
    for (const char* key : {"Model Consumtion", "Support Consumtion", "Building Time"})
        std::printf("%s=%s\n", key, scene["Estimations/" + std::string(key)].c_str());
    VxEstimateTray tray;
    tray.resins = SplitList(args.One("--resins"));
    // The names given serve as display names too, so no table of names is needed.
    tray.resinDisplays = tray.resins;
    tray.support = args.One("--support");
    // Holds scene by reference, so the map must outlive each use of tray. False means there is no
    // such key, and out is left as it was.
    tray.read = [&](const std::string& section, const std::string& key, std::string& out) {
        const auto it = scene.find(section + "/" + key);
        if (it == scene.end())
            return false;
        out = it->second;
        return true;
    };
    for (int id : {40000, 40002, 40003}) {
        // Updated first and looked up afterwards, so the line shows the text and the enabled state
        // that the update left.
        UpdateEstimate(bar, id, tray);
        const CVxRibbonElement* e = bar.FindElement(-1, id);
        std::printf("%d\t%s\t%s\t%d\n", id, e->text.c_str(), e->editText.c_str(),
                    e->enabled ? 1 : 0);
    }
    // The tray category is found by its data value, not by position, so its place among the tabs
    // does not matter. The panel printed is the one holding element 40000.
    const int trayIndex = bar.FindCategoryByData(CVxStudioRibbon::kTrayData);
    std::printf("panel %s\n", bar.GetCategory(trayIndex)->PanelOf(40000)->name.c_str());
    std::printf("status %s\n", status.c_str());
    return 0;
}

// The tray and the application as the replay needs them.
class FakeHost : public IVxMaterialHost {
public:
    bool multi = false;
    int supported = 1;
    // The mode bits allowed for each material name, from --modes; a name without an entry allows
    // all eight low bits.
    std::map<std::string, unsigned> modes;
    // Names AssignSlot turns down, which lets a replay show how the rules answer a refused
    // material.
    std::vector<std::string> refuse;
    // The last resin made current. EnabledModes falls back on it when it is asked about an empty
    // name.
    std::string current;
    // The last name accepted for each slot. Nothing clears them between steps, so a printed slot
    // can stem from an earlier step.
    std::string slots[3];
    int appJobType = 0;
    // Emptied before each step, so a printed line lists only the alerts of its own step.
    std::vector<int> alerts;

    bool HasTrayDocument() override { return true; }
    bool MultiMaterialMode() override { return multi; }
    int MaterialsSupported() override { return supported; }
    std::string DisplayName(const std::string& name) override { return name; }
    std::string InternalName(const std::string& display) override { return display; }
    void SetCurrentResin(const std::string& name, int) override { current = name; }
    unsigned EnabledModes(const std::string& name) override {
        // With --modes A=3, asking for A gives 3 and asking for B gives 0xFF; an empty name is
        // looked up as current.
        const auto it = modes.find(name.empty() ? current : name);
        return it == modes.end() ? 0xFFu : it->second;
    }
    bool AssignSlot(const std::string& name, int slot) override {
        // Refused names are tested first, so a refusal leaves the slot as it was. An empty name or
        // a slot outside 0 to 2 is accepted but stores nothing.
        for (const std::string& r : refuse)
            if (r == name)
                return false;
        if (!name.empty() && slot >= 0 && slot < 3)
            slots[slot] = name;
        return true;
    }
    // From here on, the calls that do nothing or return empty text concern things the replay does
    // not print.
    void SetSupport(const std::string&) override {}
    void SetSceneUserData(const std::string&, const std::string&, const std::string&) override {}
    int GetJobType() override { return appJobType; }
    void SetJobType(int jobType) override { appJobType = jobType; }
    void SetMaterialMode(int, const std::string&) override {}
    void SetMaterialsChanged() override {}
    std::string MaterialMessage() override { return {}; }
    void ClearMaterialMessage() override {}
    void UnselectAll() override {}
    void ShowAlert(int alert, int) override { alerts.push_back(alert); }
    void WriteDrawWaitMode(int) override {}
    void RememberMaterial(const std::string&) override {}
    std::string CurrentSupport() override { return {}; }
    void BeginMaterialCommand() override {}
    void EndMaterialCommand() override {}
};

// The comma goes in front of an item when the list already has text, so there is none at the start
// or the end.
void Append(std::string& list, const std::string& item) {
    if (!list.empty())
        list += ',';
    list += item;
}

// Keeps an empty field visible, so the printed line has the same fields after every step.
std::string Dash(const std::string& text) {
    return text.empty() ? std::string("-") : text;
}

// Sets up the fake host and a ribbon from the same flags, fills the combos, then replays the steps
// in order. State carries over from one step to the next, so the order of the steps matters.
int Materials(int argc, char** argv) {
    const Args args(argc, argv, {"--list", "--index", "--modes", "--refuse"},
                    {"--multi", "--three"});
    FakeHost host;
    const bool three = args.flags.count("--three") != 0;
    host.multi = three || args.flags.count("--multi") != 0;
    // --three implies multi-material, so the count is 3 with --three, 2 with --multi alone and 1
    // with neither.
    host.supported = three ? 3 : host.multi ? 2 : 1;
    const auto modes = args.values.find("--modes");
    if (modes != args.values.end())
        for (const std::string& m : modes->second) {
            // Split at the first equals sign, and the name before it must not be empty. The value
            // is hexadecimal: A=1F stores 31 for A. A later entry for the same name replaces the
            // earlier one.
            const std::size_t eq = m.find('=');
            if (eq == std::string::npos || eq == 0)
                throw BadArgs("--modes wants NAME=HEX: '" + m + "'");
            host.modes[m.substr(0, eq)] = unsigned(Number(m.substr(eq + 1), "--modes", 16));
        }
    const auto refuse = args.values.find("--refuse");
    if (refuse != args.values.end())
        host.refuse = refuse->second;
    const std::vector<std::string> list = SplitList(args.One("--list"));
    const int index = args.Has("--index") ? int(Number(args.One("--index"), "--index")) : 0;
    if (args.rest.empty())
        throw BadArgs("no STEP");
    // Check every step before the replay, so a bad one prints nothing else.
    for (const std::string& step : args.rest) {
        const std::size_t eq = step.find('=');
        // Without an equals sign eq is npos and head is the whole step; head is looked at only
        // when there is one.
        const std::string head = step.substr(0, eq);
        if (eq != std::string::npos) {
            if (head != "40101" && head != "40102" && head != "40103" && head != "type")
                throw BadArgs("unknown step '" + step + "'");
            // Called only because it throws on a bad number; the value is read again in the
            // replay.
            Number(step.substr(eq + 1), "a step");
            continue;
        }
        const long id = Number(step, "a step");
        if (!((id >= 1110 && id <= 1117) || id == 1244 || id == 1245))
            throw BadArgs("unknown step '" + step + "'");
    }
    // Must describe the same machine as host, so both are filled from host.multi, three and
    // host.supported.
    VxRibbonSetup setup;
    setup.multiMaterial = host.multi;
    setup.mixingPrinter = host.multi;
    setup.threeMaterials = three;
    setup.materialsSupported = host.supported;
    // Builds the name from a single digit, which works for modes 0 to 9: mode 3 becomes "Mode 3".
    setup.modeName = [](int mode) { return std::string("Mode ").append(1, char('0' + mode)); };
    CVxRibbonBar bar;
    CVxStudioRibbon ribbon(setup);
    ribbon.Create(bar);
    // Works on bar and host, which are declared earlier and so outlive it.
    CVxTrayMaterials rules(bar, host);
    VxResinStatus status;
    status.models = list;
    status.index = index;
    rules.CreateMaterialCombos(status);
    // Starts the host with the material the first combo shows, so a question about an empty name
    // has an answer before the first step. If that combo does not exist, current stays empty.
    if (CVxRibbonElement* first = rules.Combo(CVxTrayMaterials::kModel1))
        host.current = first->SelectedText();
    for (const std::string& step : args.rest) {
        host.alerts.clear();
        const std::size_t eq = step.find('=');
        if (eq == std::string::npos) {
            rules.OnMaterialCommand(int(Number(step, "a step")));
        } else if (step.compare(0, eq, "type") == 0) {
            // The comparison covers just the part before the equals sign, so "type=3" sets job
            // type 3 directly instead of sending a command.
            rules.SetJobType(int(Number(step.substr(eq + 1), "a step")), false);
        } else {
            const int id = int(Number(step.substr(0, eq), "a step"));
            const int pick = int(Number(step.substr(eq + 1), "a step"));
            // Acts like a user's choice: the selection is changed first, then the command is sent.
            // A pick outside the list becomes -1, so with three items 2 stays 2 and 3 gives -1.
            // The command goes out even when the combo does not exist.
            if (CVxRibbonElement* c = rules.Combo(id))
                c->selected = pick >= 0 && pick < int(c->items.size()) ? pick : -1;
            rules.OnMaterialCommand(id);
        }
        std::string combos, alerts;
        for (int id : {40101, 40102, 40103}) {
            const CVxRibbonElement* c = rules.Combo(id);
            // "-" means there is no such combo, while -1 means a combo with nothing selected.
            Append(combos, c ? std::to_string(c->selected) : std::string("-"));
        }
        for (int a : host.alerts)
            Append(alerts, std::to_string(a));
        std::printf("%s type=%d single=%d conflict=%d combos=%s slots=%s,%s,%s alerts=%s\n",
                    step.c_str(), rules.GetJobType(), rules.IsSingleMaterialJob() ? 1 : 0,
                    rules.IsMaterialConflict() ? 1 : 0, combos.c_str(), Dash(host.slots[0]).c_str(),
                    Dash(host.slots[1]).c_str(), Dash(host.slots[2]).c_str(), Dash(alerts).c_str());
    }
    return 0;
}

} // namespace ribbon_tool

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(ribbon_tool::kUsage, true);
    // Comes after the help test and before argv[1] is read as the command.
    if (argc < 2)
        return platform::cmdline::ShowUsage(ribbon_tool::kUsage);
    const std::string command = argv[1];
    try {
        if (command == "group")
            return ribbon_tool::Group(argc, argv);
        if (command == "estimate")
            return ribbon_tool::Estimate(argc, argv);
        if (command == "materials")
            return ribbon_tool::Materials(argc, argv);
        // Thrown inside the try, so an unknown command is reported in the same way as a bad
        // option.
        throw ribbon_tool::BadArgs("unknown command '" + command + "'");
    } catch (const ribbon_tool::BadArgs& e) {
        std::fprintf(stderr, "ribbon_tool: %s\n", e.what());
        return platform::cmdline::ShowUsage(ribbon_tool::kUsage);
    }
}
