/*
 * Checks the ribbon's rules: material combos and job modes, loaded material texts, typed sizes,
 * selection info, build times, grouped combos, palette colours and the update pass. Tests that
 * need a ribbon let CVxStudioRibbon build one in a fresh bar, and the material tests join it to
 * CVxTrayMaterials and a recording Host. They set selections or host answers directly, send a
 * command id and then compare the elements, the Host's records or the returned values. Nothing is
 * shared between tests, but within one the steps build on each other, so their order matters.
 */
#include "VxRibbon/MaterialGroups.h"
#include "VxRibbon/RibbonEstimates.h"
#include "VxRibbon/StudioRibbon.h"
#include "VxRibbon/TrayMaterials.h"

#include "RibbonTestSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace ribbon_rules_test {

// Fixes the last argument to true, so a test chooses just the multi-material mode and the number
// of materials.
VxRibbonSetup StationSetup(bool multi, int materials = 1) {
    return ribbon_test_setup::StationSetup(multi, materials, true);
}

// The tray and application the material rules talk to: records what they
// are asked to do.
class Host : public IVxMaterialHost {
public:
    bool multi = false;
    int supported = 1;
    // Bits 0 to 7 are set, so the buttons of modes 0 to 7 are enabled until a test narrows the
    // mask.
    unsigned modes = 0xFF;
    std::map<int, std::string> refusedSlot; // slot -> the material refused there
    // Holds the last non-empty material each slot accepted, by internal name.
    std::string slots[3];
    std::string current, support, currentSupport;
    std::vector<int> alerts;
    std::map<std::string, std::string> scene;
    std::vector<std::string> remembered;
    // Starts at -1 so that a written 0 can be told from no write at all.
    int drawWait = -1;

    bool HasTrayDocument() override { return true; }
    bool MultiMaterialMode() override { return multi; }
    int MaterialsSupported() override { return supported; }
    // The "d" in front makes a mix-up of display and internal names show in the expected values.
    std::string DisplayName(const std::string& name) override { return "d" + name; }
    std::string InternalName(const std::string& display) override {
        // Strips the "d" only at the very start: "dB" gives "B", and a name without it comes back
        // unchanged.
        return display.rfind('d', 0) == 0 ? display.substr(1) : display;
    }
    void SetCurrentResin(const std::string& name, int) override { current = name; }
    unsigned EnabledModes(const std::string&) override { return modes; }
    bool AssignSlot(const std::string& name, int slot) override {
        const auto it = refusedSlot.find(slot);
        // A refused material leaves the slot as it was. An empty name is accepted but does not
        // clear the slot, so earlier contents stay visible to the test.
        if (it != refusedSlot.end() && it->second == name)
            return false;
        if (!name.empty())
            slots[slot] = name;
        return true;
    }
    void SetSupport(const std::string& name) override { support = name; }
    void SetSceneUserData(const std::string& s, const std::string& k,
                          const std::string& v) override {
        scene[s + "/" + k] = v;
    }
    int GetJobType() override { return 0; }
    void SetJobType(int) override {}
    void SetMaterialMode(int, const std::string&) override {}
    void SetMaterialsChanged() override {}
    // Always empty, so ModelCommand goes on to assign slot 0.
    std::string MaterialMessage() override { return {}; }
    void ClearMaterialMessage() override {}
    void UnselectAll() override {}
    void ShowAlert(int alert, int) override { alerts.push_back(alert); }
    void WriteDrawWaitMode(int value) override { drawWait = value; }
    void RememberMaterial(const std::string& name) override { remembered.push_back(name); }
    std::string CurrentSupport() override { return currentSupport; }
    void BeginMaterialCommand() override {}
    void EndMaterialCommand() override {}
};

// Each row sets the mode mask and the job type, then asks for one button. Enabled and checked are
// independent: 1110 with mask 0x02 and job type 0 is checked but disabled. The rows for 1113 show
// that it reads bit 2 and not bit 3.
TEST(RibbonRules, ModeButtonUpdates) {
    struct Row {
        int id;
        unsigned modes;
        int jobType;
        bool enabled, checked;
    } rows[] = {
        {1110, 0x01, 0, true, true},   {1110, 0x02, 0, false, true}, {1111, 0x02, 1, true, true},
        {1112, 0x04, 3, true, true},   {1113, 0x04, 2, true, true},  {1113, 0x04, 3, true, true},
        {1113, 0x08, 3, false, true},  {1113, 0x0C, 1, true, false}, {1117, 0x80, 7, true, true},
        {1116, 0x80, 7, false, false},
    };
    CVxRibbonBar bar;
    CVxStudioRibbon(StationSetup(false)).Create(bar);
    Host host;
    CVxTrayMaterials rules(bar, host);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        host.modes = r.modes;
        rules.SetJobType(r.jobType, false);
        VxCmdUI ui;
        ui.id = r.id;
        ASSERT_TRUE(rules.OnUpdate(ui));
        EXPECT_EQ(ui.enabled, r.enabled);
        EXPECT_EQ(ui.checked, r.checked);
    }
    // Set directly, since SetJobType leaves this flag alone while the host is not in
    // multi-material mode.
    rules.SetSingleMaterialJob(true);
    VxCmdUI single, multi, other;
    single.id = 1244;
    multi.id = 1245;
    other.id = 40100;
    rules.OnUpdate(single);
    rules.OnUpdate(multi);
    EXPECT_TRUE(single.checked);
    EXPECT_FALSE(multi.checked);
    EXPECT_FALSE(rules.OnUpdate(other));
    // The scene keeps the job type of the last row, as text.
    EXPECT_EQ(host.scene["Job Properties/Job Type"], "7");
}

TEST(RibbonRules, CombosFromTheResinStatus) {
    CVxRibbonBar bar;
    CVxStudioRibbon(StationSetup(true, 3)).Create(bar);
    Host host;
    host.multi = true;
    // Written in lower case to show that the match with "SUP707" ignores case.
    host.currentSupport = "sup707";
    CVxTrayMaterials rules(bar, host);
    VxResinStatus status;
    status.models = {"A", "B"};
    status.supports = {"SUP706", "SUP707"};
    status.index = 1;
    rules.CreateMaterialCombos(status);
    for (int id : {40101, 40102, 40103})
        EXPECT_EQ(rules.Combo(id)->items, (std::vector<std::string>{"dA", "dB"}));
    EXPECT_EQ(rules.Combo(40101)->selected, 1);
    // The other combos get the list but no selection; the status index is for the first one.
    EXPECT_EQ(rules.Combo(40102)->selected, -1);
    // The host is given internal names, each once, although three combos show them.
    EXPECT_EQ(host.remembered, (std::vector<std::string>{"A", "B"}));
    CVxRibbonElement* support = rules.Combo(40104);
    EXPECT_EQ(support->items, (std::vector<std::string>{"Support dSUP706", "Support dSUP707"}));
    EXPECT_EQ(support->selected, 1);
    // The support's command drops "Support " and names the rest.
    rules.OnMaterialCommand(40104);
    EXPECT_EQ(host.support, "dSUP707");
    // No answer from the server: the combos keep what they hold.
    status.index = -2;
    // A list of another length, so that a refill would show in the item count.
    status.models = {"C"};
    rules.CreateMaterialCombos(status);
    EXPECT_EQ(rules.Combo(40101)->items.size(), 2u);
}

TEST(RibbonRules, RefusedFirstMaterialOfASingleJobFillsTheOtherSlots) {
    CVxRibbonBar bar;
    CVxStudioRibbon(StationSetup(true, 3)).Create(bar);
    Host host;
    host.multi = true;
    host.supported = 3;
    // Only the pair of slot 0 and "B" is refused; "B" is still welcome in slots 1 and 2.
    host.refusedSlot[0] = "B";
    CVxTrayMaterials rules(bar, host);
    VxResinStatus status;
    status.models = {"A", "B"};
    status.index = 0;
    rules.CreateMaterialCombos(status);
    // Makes the job single. With nothing selected in the other combos, all three take index 0 from
    // the first, and slot 0 receives "A".
    rules.OnMaterialCommand(1244);
    rules.Combo(40101)->selected = 1;
    // Drops what the setup may have raised, so the list below holds the alerts of one command.
    host.alerts.clear();
    rules.OnMaterialCommand(40101);
    EXPECT_TRUE(rules.IsMaterialConflict());
    EXPECT_EQ(host.alerts, (std::vector<int>{3008}));
    // The refusal left "A" from the mode command in slot 0, while the other two slots took "B".
    EXPECT_EQ(host.slots[0], "A");
    EXPECT_EQ(host.slots[1], "B");
    EXPECT_EQ(host.slots[2], "B");
    // The next command starts without the conflict.
    rules.Combo(40101)->selected = 0;
    rules.OnMaterialCommand(40101);
    EXPECT_FALSE(rules.IsMaterialConflict());
    // A change of job kind by a slot command also resets the wait mode.
    rules.Combo(40102)->selected = 1;
    // Back to a multi job, which leaves the combos' selections as they are.
    rules.OnMaterialCommand(1245);
    rules.Combo(40103)->selected = 0;
    rules.Combo(40102)->selected = 0;
    // All three combos now stand at index 0 and the material may be used alone, so the slot
    // command turns the multi job into a single one. That change is what writes the 0.
    rules.OnMaterialCommand(40103);
    EXPECT_TRUE(rules.IsSingleMaterialJob());
    EXPECT_EQ(host.drawWait, 0);
}

TEST(RibbonRules, LoadedMaterialsTexts) {
    struct Row {
        const char* name;
        // The values stand in the order current, second, third, count, machine type, several
        // supports, support, printer model, support entry. The caption uses the support and the
        // item text the support entry.
        VxLoadedMaterials m;
        const char* caption;
        const char* item;
    } rows[] = {
        {"three",
         {"A", "B", "C", 3, 0, false, "", "VX 500", ""},
         "Varno Studio: VX 500,     Loaded materials: C, B, A",
         "Currently Loaded: B, A"},
        {"third without count",
         {"A", "B", "C", 2, 0, false, "", "VX 500", ""},
         "Varno Studio: VX 500,     Loaded materials: B, A",
         "Currently Loaded: B, A"},
        {"one",
         {"A", "", "", 1, 0, false, "", "VX 260", ""},
         "Varno Studio: VX 260,     Loaded materials: A",
         "Currently Loaded: A"},
        {"machine 15",
         {"A", "", "", 1, 15, false, "", "VX 30", ""},
         "Varno Studio: VX 30,     Loaded material: A",
         "Loaded material: A"},
        {"several supports",
         {"A", "B", "", 2, 15, true, "S7", "VX 500", "Support S7"},
         "Varno Studio: VX 500,     Loaded materials: B, A, S7",
         "Currently Loaded: B, A,Support S7"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(LoadedMaterialsCaption(r.m), r.caption);
        EXPECT_EQ(CurrentlyLoadedText(r.m), r.item);
    }
}

// The box of a model 0..sx, 0..sy, 0..sz placed at `at`, scaled about the
// origin of its own coordinates as a model matrix scales it.
VxBox Placed(const double at[3], const double size[3], const double scale[3]) {
    VxBox b;
    for (int a = 0; a < 3; ++a) {
        // The offset is scaled along with the size, so scaling also moves the box. At 10 with size
        // 100 and factor 0.5 it runs from 5 to 55, and its middle goes from 60 to 30.
        b.min[a] = at[a] * scale[a];
        b.max[a] = (at[a] + size[a]) * scale[a];
    }
    return b;
}

TEST(RibbonRules, TypedSizes) {
    const double at[3] = {10, 20, 5};
    const double size[3] = {100, 40, 30};
    const double one[3] = {1, 1, 1};
    const VxBox box = Placed(at, size, one);
    const auto scaled = [&](const double s[3]) { return Placed(at, size, s); };
    // An accepted size keeps the typed text, while a refused or unchanged one brings back the
    // present size with two decimals. Factors are typed size over present size: 80 over 40 gives
    // 2, on all axes when uniform. A difference of 0.0005 counts as no change.
    struct Row {
        const char* name;
        int id;
        const char* typed;
        bool uniform;
        bool changed;
        double sx, sy, sz;
        const char* edit;
    } rows[] = {
        {"X only", 40006, "50", false, true, 0.5, 1, 1, "50"},
        {"Y uniform", 40007, "80", true, true, 2, 2, 2, "80"},
        {"Z only", 40008, "15", false, true, 1, 1, 0.5, "15"},
        {"same size", 40006, "100.0005", false, false, 1, 1, 1, "100.00"},
        {"zero", 40006, "0", false, false, 1, 1, 1, "100.00"},
        {"negative", 40007, "-40", false, false, 1, 1, 1, "40.00"},
        {"no number", 40008, "abc", false, false, 1, 1, 1, "30.00"},
        {"number and rest", 40006, "12mm", false, false, 1, 1, 1, "100.00"},
        {"empty", 40006, "", false, false, 1, 1, 1, "100.00"},
        {"not a dimension", 40009, "5", false, false, 1, 1, 1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // With units of 1000 the typed number equals the box's own units.
        const VxDimensionChange c = OnDimension(r.id, r.typed, 1000, box, r.uniform, scaled);
        EXPECT_EQ(c.changed, r.changed);
        EXPECT_DOUBLE_EQ(c.scale[0], r.sx);
        EXPECT_DOUBLE_EQ(c.scale[1], r.sy);
        EXPECT_DOUBLE_EQ(c.scale[2], r.sz);
        EXPECT_EQ(c.editText, r.edit);
        // The model keeps its middle in X and Y and its place in Z.
        const VxBox after = scaled(c.scale);
        // For "X only" the scaled middle is 30, so the shift has to be 30 to reach 60 again.
        // Unchanged rows need a shift of zero.
        EXPECT_NEAR(after.Middle(0) + c.shift[0], box.Middle(0), 1e-9);
        EXPECT_NEAR(after.Middle(1) + c.shift[1], box.Middle(1), 1e-9);
    }
    // A flat model (no extent in Z) is never scaled on that axis.
    const double flat[3] = {10, 10, 0};
    const VxBox flatBox = Placed(at, flat, one);
    EXPECT_FALSE(OnDimension(40008, "5", 1000, flatBox, false, scaled).changed);
    // Inches: the typed size is in the node's units.
    const VxDimensionChange inch = OnDimension(40006, "2", 25.4, box, false, scaled);
    // Typing 2 at 25.4 asks for 2 * 1000 / 25.4 = 78.74 box units, and over the present 100 that
    // is a factor of about 0.787.
    EXPECT_NEAR(inch.scale[0], 2 * 1000 / 25.4 / 100, 1e-12);
}

TEST(RibbonRules, LockedSizeGreysTheDimensions) {
    // Any of the bits 0x80, 0x100 and 0x200 greys the edits. The rows with 0x7F and 0x400 show
    // that the bits around them do not.
    const struct {
        int lock;
        bool enabled;
    } rows[] = {{0, true},      {0x7F, true},   {0x80, false}, {0x100, false},
                {0x200, false}, {0x380, false}, {0x400, true}, {0x47F, true}};
    for (const auto& r : rows)
        EXPECT_EQ(DimensionEnabled(r.lock), r.enabled) << std::hex << r.lock;
}

TEST(RibbonRules, SelectionShowsTheModelCategory) {
    CVxRibbonBar bar;
    CVxStudioRibbon(StationSetup(false)).Create(bar);
    VxSelection node;
    node.name = "bracket";
    node.box.max[0] = 12.345;
    node.box.max[1] = 20;
    node.box.max[2] = 3;
    // One call shows category 2, makes it active, names it after the node and fills the edits with
    // two decimals, so 12.345 reads 12.35.
    UpdateSelectionInfo(bar, &node, true);
    EXPECT_TRUE(bar.GetCategory(2)->visible);
    EXPECT_EQ(bar.GetActiveCategory(), 2);
    EXPECT_EQ(bar.GetCategory(2)->name, "bracket");
    EXPECT_EQ(bar.FindElement(2, 40006)->editText, "12.35");
    EXPECT_EQ(bar.FindElement(2, 40008)->editText, "3.00");
    EXPECT_EQ(bar.FindElement(2, 40233)->shown, 0);
    EXPECT_EQ(bar.GetCategory(2)->PanelOf(40006)->name, "Dimensions (mm)");
    // A model in inches.
    node.units = 25.4;
    node.box.max[0] = 100;
    UpdateSelectionInfo(bar, &node, true);
    // The edit shows box size times units over 1000: 100 * 25.4 / 1000 = 2.54.
    EXPECT_EQ(bar.FindElement(2, 40006)->editText, "2.54");
    EXPECT_EQ(bar.FindElement(2, 40234)->shown, 1);
    EXPECT_EQ(bar.GetCategory(2)->PanelOf(40006)->name, "Dimensions (Inch)");
    EXPECT_FALSE(IsDimensionEditActive(bar));
    // Focus in a single one of the dimension edits is enough.
    bar.FindElement(2, 40007)->hasFocus = true;
    EXPECT_TRUE(IsDimensionEditActive(bar));
    // Something that is no model changes nothing; nothing hides the category.
    VxSelection tray;
    tray.isModel = false;
    UpdateSelectionInfo(bar, &tray, true);
    EXPECT_TRUE(bar.GetCategory(2)->visible);
    UpdateSelectionInfo(bar, nullptr, true);
    EXPECT_FALSE(bar.GetCategory(2)->visible);
    // Hiding the active category must also move the active one, here back to 1.
    EXPECT_EQ(bar.GetActiveCategory(), 1);
}

TEST(RibbonRules, EstimateOfAMissingElement) {
    CVxRibbonBar bar;
    CVxStudioRibbon(StationSetup(true, 3)).Create(bar);
    VxEstimateTray tray;
    EXPECT_FALSE(UpdateEstimate(bar, 40000, tray));
    // Seconds given as text become hours and minutes, rounded down: 3599 is 59 minutes and 59
    // seconds. Hours may pass 99, and a negative or unreadable value gives an empty text.
    EXPECT_EQ(FormatBuildTime("3599"), "00:59");
    EXPECT_EQ(FormatBuildTime("360000"), "100:00");
    EXPECT_EQ(FormatBuildTime("-5"), "");
    EXPECT_EQ(FormatBuildTime("x"), "");
}

TEST(RibbonRules, TwoLevelComboGroups) {
    CVxRibbonElement c;
    c.kind = RibbonKind::Combo;
    // Not enough by itself: the element still starts as single level, so the calls below fail
    // until singleLevel is cleared.
    c.twoLevel = true;
    // Single level: no group operation does anything.
    EXPECT_EQ(c.AddGroup("P+Q"), -1);
    EXPECT_EQ(c.AddGroupItem(-1, "m1"), -1);
    EXPECT_EQ(c.GetGroupItemCount(-1), -1);
    std::string flat;
    EXPECT_FALSE(c.GetFlatItem(0, flat));
    EXPECT_TRUE(c.items.empty());
    c.singleLevel = false;
    EXPECT_EQ(c.AddGroupItem(-1, "m1"), -1); // no group yet
    EXPECT_EQ(c.AddGroup("P+Q"), 0);
    // Group -1 means the last one added. The result is the position inside that group, not in the
    // flat list.
    EXPECT_EQ(c.AddGroupItem(-1, "P"), 0);
    EXPECT_EQ(c.AddGroupItem(0, "Q"), 1);
    EXPECT_EQ(c.AddGroup("Q+S"), 1);
    EXPECT_EQ(c.AddGroupItem(-1, "Q"), 0);
    EXPECT_EQ(c.AddGroupItem(-1, "m1"), 1);
    EXPECT_EQ(c.AddGroupItem(-1, "S"), 2);
    EXPECT_EQ(c.AddGroupItem(5, "x"), -1);
    // The flat list joins the groups in order and keeps repeats, so "Q" appears twice and flat
    // index 3 is "m1".
    EXPECT_EQ(c.items, (std::vector<std::string>{"P", "Q", "Q", "m1", "S"}));
    ASSERT_TRUE(c.GetFlatItem(3, flat));
    EXPECT_EQ(flat, "m1");
    EXPECT_FALSE(c.GetFlatItem(5, flat));
    // A group larger than the list is skipped; one held in it is emptied.
    c.ClearGroupsContainedIn({"P", "Q"});
    EXPECT_EQ(c.GetGroupItemCount(0), 0);
    EXPECT_EQ(c.GetGroupItemCount(1), 3);
    // Both names are in the second group, but its three items cannot fit in a list of two, so it
    // stays.
    c.ClearGroupsContainedIn({"Q", "m1"});
    EXPECT_EQ(c.GetGroupItemCount(1), 3);
    c.RemoveAllItems();
    EXPECT_TRUE(c.groups.empty() && c.items.empty());
}

TEST(RibbonRules, MaterialItemCommandsSelect) {
    CVxRibbonElement c;
    c.kind = RibbonKind::Combo;
    c.twoLevel = true;
    VxMaterialLists lists;
    lists.tray = {"P", "Q", "S"};
    lists.alone = {"P", "Q", "S"};
    lists.available = {"P"};
    // Enough materials between P and Q to run past the hundred items that commands can reach.
    for (int i = 1; i <= 120; ++i)
        lists.available.push_back(std::string("m").append(std::to_string(i)));
    lists.available.insert(lists.available.end(), {"Q", "x", "S"});
    FillMaterialCombos(c, lists);
    const VxMaterialDropDown drop = OpenMaterialDropDown(c, lists.alone);
    ASSERT_TRUE(drop.twoLevel);
    // Material items: P Q S, then P m1..m120 Q, then Q x.
    EXPECT_TRUE(OnObjectMaterialItem(c, 65335, lists.alone));
    EXPECT_EQ(c.selected, 0);
    EXPECT_EQ(c.SelectedText(), "P");
    // Commands count down from 65335 for item 0, so 65236 is item 99. The items from index 4 on
    // are m1, m2 and so forth, which makes it m96. Item 100 would be 65235 and is refused, as is
    // 65336 above the range.
    EXPECT_TRUE(OnObjectMaterialItem(c, 65236, lists.alone));
    EXPECT_EQ(c.selected, 99);
    EXPECT_EQ(c.SelectedText(), "m96");
    EXPECT_FALSE(OnObjectMaterialItem(c, 65235, lists.alone));
    EXPECT_FALSE(OnObjectMaterialItem(c, 65336, lists.alone));
    // Positions count from 1 here: position 100 is item 99, and beyond it 0 says there is no
    // command.
    EXPECT_EQ(MaterialItemCommand(100), 65236);
    EXPECT_EQ(MaterialItemCommand(101), 0);
    // A plain combo ignores the commands.
    CVxRibbonElement plain;
    EXPECT_FALSE(OnObjectMaterialItem(plain, 65335, lists.alone));
    // Without a tray the combo is only emptied.
    FillMaterialCombos(c, lists, false);
    EXPECT_TRUE(c.items.empty() && c.groups.empty());
}

TEST(RibbonRules, PaletteColorsAndDescriptions) {
    CVxPaletteColors colors;
    colors.Add(CVxPaletteColors::kNoColour, "Grey");
    colors.Add(0xFF0000, "Red");
    const struct {
        std::uint32_t rgb;
        // The match allows small differences: 0xFF0303 and 0xFC0000 both find the entry added as
        // 0xFF0000. An empty name marks a row where nothing may be found.
        const char* name;
    } rows[] = {{0x6E6E6E, "Grey"}, {0x6F6D6C, "Grey"}, {0x707070, ""},
                {0xFF0303, "Red"},  {0xFC0000, "Red"},  {0, ""}};
    for (const auto& r : rows) {
        // Filled beforehand to show that a miss empties the name and does not leave the old one.
        std::string name = "stale";
        EXPECT_EQ(colors.ColorToMaterial(r.rgb, name), *r.name != '\0') << std::hex << r.rgb;
        EXPECT_EQ(name, r.name);
    }
    CVxRibbonElement c;
    c.AddItem("A");
    c.AddItem("B");
    const auto describe = [](const std::string& n) {
        return n == "A" ? std::string("Rigid opaque") : std::string();
    };
    // Positions count from 1. An item without a description gives its own name, and positions
    // outside the list give an empty text.
    EXPECT_EQ(GetItemDescription(c, 1, describe), "Rigid opaque");
    EXPECT_EQ(GetItemDescription(c, 2, describe), "B");
    EXPECT_EQ(GetItemDescription(c, 0, describe), "");
    EXPECT_EQ(GetItemDescription(c, 3, describe), "");
}

TEST(RibbonRules, UpdatePass) {
    CVxRibbonBar bar;
    CVxStudioRibbon(StationSetup(false)).Create(bar);
    int notices = 0;
    // Counts how often the window would be told, which should be once per changing pass and not
    // once per element.
    bar.SetListener([&](CVxRibbonBar::Change) { ++notices; });
    const auto update = [](VxCmdUI& ui) {
        // Returning false leaves the command unhandled, and the pass then disables its element.
        if (ui.id == 40275)
            return false; // nobody handles it
        if (ui.id == 57643 || ui.id == 40100) {
            ui.setText = true;
            ui.text = ui.id == 40100 ? "Build" : "Undo Move";
        }
        ui.checked = ui.id == 40009;
        return true;
    };
    EXPECT_TRUE(bar.RunUpdatePass(update));
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(bar.FindElement(1, 40275)->enabled);
    EXPECT_EQ(bar.FindElement(1, 40100)->text, "Build");
    // The undo button keeps its caption; the text goes to its tooltip.
    EXPECT_EQ(bar.FindElement(1, 57643)->text, "Undo");
    EXPECT_EQ(bar.FindElement(1, 57643)->tooltip, "Undo Move");
    // Looked up in category 2, so the pass reaches elements beyond the first category.
    EXPECT_TRUE(bar.GetCategory(2)->Find(40009, false)->checked);
    // Nothing changed: the window is not told again.
    EXPECT_FALSE(bar.RunUpdatePass(update));
    EXPECT_EQ(notices, 1);
}

} // namespace ribbon_rules_test
