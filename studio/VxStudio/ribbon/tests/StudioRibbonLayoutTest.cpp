/*
 * Checks what a studio ribbon puts into a bar and how later commands change it: menus, tab row,
 * quick access toolbar, categories, galleries, pictures and tool tip images. A test fills a setup,
 * constructs a ribbon from it and lets Create fill an empty bar; only then do lookups on the bar
 * have something to find. Changes then go mostly through the ribbon, which takes the bar as an
 * argument, and the result is read back from the bar's data, so no window is needed. Small helpers
 * flatten menus, tabs and toolbar buttons into one string, so that a single comparison covers
 * content, order and hidden state together.
 */
#include "VxRibbon/StudioRibbon.h"

#include "RibbonTestSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace studio_ribbon_layout_test {

// A menu level as text: ids, "|" for separators, "[TEXT]" for pop-ups.
std::string Level(const CVxRibbonMenuItem& menu) {
    std::string out;
    // Only this level is walked: a pop-up gives its name and its own items stay out of the text.
    // Separators are written one by one, so two neighbours left behind by removed commands show up
    // as "| |" instead of merging.
    for (const CVxRibbonMenuItem& m : menu.items) {
        if (!out.empty())
            out += ' ';
        // The separator test comes first, so a separator's id or text never reaches the output.
        if (m.separator)
            out += '|';
        else if (m.popup)
            out += '[' + m.text + ']';
        else
            out += std::to_string(m.id);
    }
    return out;
}

// The tab row as text, each tab's newline turned into a slash: a tab text of "&Edit", newline, "e"
// comes out as "&Edit/e". Commas part the tabs because tab names may hold blanks.
std::string Tabs(CVxRibbonBar& bar) {
    std::string out;
    for (const CVxTabButton& t : bar.TabRow()) {
        std::string text = t.text;
        // Needs a newline in the tab's text: find's result is used as an index at once, without a
        // check for npos.
        text[text.find('\n')] = '/';
        if (!out.empty())
            out += ',';
        out += text;
    }
    return out;
}

// The toolbar as text, in its order: hidden buttons stay in the list and get a trailing "-", so
// "57601-" means present but not shown, while a removed button is missing altogether.
std::string Quick(CVxRibbonBar& bar) {
    std::string out;
    for (const CVxQuickAccessItem& q : bar.QuickAccess()) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(q.id);
        if (!q.visible)
            out += '-';
    }
    return out;
}

using ribbon_test_setup::StationSetup;

// A copy's picture size (its width; -1 when not square).
int QuickSize(const VxElementCopy& copy) {
    // Folding both sides into one number lets a caller check squareness and size in one
    // comparison, as -1 equals no real size.
    return copy.width == copy.height ? copy.width : -1;
}

// The Object and Tools pop-ups of the main menu depend on the mode, the number of materials and
// the samples flag. Samples move the separator in front of [&Samples]; in multi-material mode
// 40260 and 40255 drop out and their separators stay, hence the "| |" in the expected text. 30067
// remains only in the row with three materials.
TEST(StudioRibbonLayout, MainMenuEdits) {
    struct Row {
        const char* name;
        bool multi;
        int materials;
        bool samples;
        const char* object;
        const char* tools;
    } rows[] = {
        {"single material, no samples", false, 1, false,
         "30061 | 30408 30409 | 40232 40306 [&Flip] [&Mirror] 40235 | 40439",
         "30300 30301 | 40250 40251 40252 40253 [Pedestal &Grid] [Plane &Alignment] [&Samples] "
         "40260 | 40255 | 40277 | 30066"},
        {"single material with samples", false, 1, true,
         "30061 | 30408 30409 | 40232 40306 [&Flip] [&Mirror] 40235 | 40439",
         "30300 30301 | 40250 40251 40252 40253 [Pedestal &Grid] [Plane &Alignment] | "
         "[&Samples] 40260 | 40255 | 40277 | 30066"},
        {"three materials keep Options", true, 3, true,
         "30061 | 30408 30409 | 40232 40306 [&Flip] [&Mirror] 40235 40237 | 40210 30054 | 40439",
         "30300 30301 | 40250 40251 40252 40253 [Pedestal &Grid] [Plane &Alignment] | "
         "[&Samples] | | 40277 | 30066 30067"},
        {"two materials lose Options", true, 2, false,
         "30061 | 30408 30409 | 40232 40306 [&Flip] [&Mirror] 40235 40237 | 40210 30054 | 40439",
         "30300 30301 | 40250 40251 40252 40253 [Pedestal &Grid] [Plane &Alignment] [&Samples] "
         "| | 40277 | 30066"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VxRibbonSetup s = StationSetup(r.multi, r.materials);
        s.withSamples = r.samples;
        // Ribbon and bar are new for each row, because Create edits the menu according to the
        // setup and a reused ribbon would carry the previous row's edits.
        CVxStudioRibbon ribbon(s);
        CVxRibbonBar bar;
        ribbon.Create(bar);
        EXPECT_EQ(Level(*ribbon.MainMenu().SubMenu(3)), r.object);
        EXPECT_EQ(Level(*ribbon.MainMenu().SubMenu(4)), r.tools);
        // The edits are made once: activations later leave the menu alone.
        const std::string tools = Level(*ribbon.MainMenu().SubMenu(4));
        // Leaves for the job manager and returns to the tray, the round trip that would repeat the
        // edits if activation made them.
        ribbon.SetActiveCategory(bar, 3);
        ribbon.SetActiveCategory(bar, 1);
        EXPECT_EQ(Level(*ribbon.MainMenu().SubMenu(4)), tools);
    }
}

// The tab row is made for the active category: the tray's tabs are replaced by the job manager's
// when category 3 is activated. The debug menu adds a tab in the tray only, which the server row
// shows by setting the flag and still expecting no Debug tab.
TEST(StudioRibbonLayout, TabRowPerCategoryAndServer) {
    struct Row {
        const char* name;
        bool server;
        bool debug;
        int category;
        const char* tabs;
        const char* tools; // the job manager's "Tools" tab, empty elsewhere
        int firstJobItem;
    } rows[] = {
        {"tray", true, false, 1, "&Edit/e,&View/v,&Object/o,&Tools/t,Style/y,About/a", "", 0},
        {"tray with the debug menu", true, true, 1,
         "&Edit/e,&View/v,&Object/o,&Tools/t,Debug/d,Style/y,About/a", "", 0},
        {"job manager, server", true, true, 3, "&Job/j,Tools/t,Style/y,About/a", "40458", 40414},
        {"job manager, local program", false, false, 3, "&Job/j,Tools/t,Style/y,About/a",
         "40458 40448", 40432},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VxRibbonSetup s = StationSetup(false);
        s.jobQueueServer = r.server;
        s.withDebugMenu = r.debug;
        CVxStudioRibbon ribbon(s);
        CVxRibbonBar bar;
        ribbon.Create(bar);
        // Asserted, because the row indexes used below differ between the tray and the job
        // manager.
        ASSERT_TRUE(ribbon.SetActiveCategory(bar, r.category));
        EXPECT_EQ(Tabs(bar), r.tabs);
        const std::vector<CVxTabButton>& row = bar.TabRow();
        if (r.category == 3) {
            // A local program gets the extra command 40448 here, and its Job menu starts with
            // 40432 instead of the server's 40414.
            EXPECT_EQ(Level(row[1].menu), r.tools);
            EXPECT_EQ(row[0].menu.items.front().id, r.firstJobItem);
        } else {
            // Every tab carries its menu's own commands but "&Tools".
            EXPECT_FALSE(row[3].defaultCommand);
            // Indexes 0 and 3 mean the same tab in both tray rows, since Debug is put in after
            // "&Tools". The tab's menu must also match the main menu's first sub-menu item for
            // item.
            EXPECT_TRUE(row[0].defaultCommand);
            EXPECT_EQ(Level(row[0].menu), Level(*ribbon.MainMenu().SubMenu(1)));
        }
        EXPECT_EQ(row.back().id, 57664);
        EXPECT_EQ(row.back().menu.text, "&Help");
        // Style is counted from the end, as its index from the front changes with the category and
        // the debug tab.
        EXPECT_EQ(Level(row[row.size() - 2].menu), "40420 40421 40422 40423");
    }
}

// Activating the job manager takes 40100 out of the quick access list and returning to the tray
// restores it. Each activation is repeated, so a second one must neither remove something else nor
// add a second copy. The button must also return to its old place, before the hidden 57601, and
// not to the end.
TEST(StudioRibbonLayout, BuildButtonLeavesForTheJobManagerAndComesBackOnce) {
    CVxStudioRibbon ribbon(StationSetup(false));
    CVxRibbonBar bar;
    ribbon.Create(bar);
    const std::string all = "30061 173 174 188 40252 40275 40100 57601-";
    EXPECT_EQ(Quick(bar), all);
    ribbon.SetActiveCategory(bar, 3);
    EXPECT_EQ(Quick(bar), "30061 173 174 188 40252 40275 57601-");
    ribbon.SetActiveCategory(bar, 3);
    ribbon.SetActiveCategory(bar, 1);
    EXPECT_EQ(Quick(bar), all);
    ribbon.SetActiveCategory(bar, 1);
    EXPECT_EQ(Quick(bar), all);
}

// Categories are counted from 1, and their position differs from their data value: positions 1, 2
// and 3 hold data 5, 1 and 6. Three materials add one hidden category (9 instead of 8), and the
// tray category loses its "Estimated Consumptions" panel.
TEST(StudioRibbonLayout, CategoriesPanelsAndElements) {
    struct Row {
        const char* name;
        VxRibbonSetup setup;
        int categories;
        std::vector<std::string> trayPanels;
    } rows[] = {
        {"single material",
         StationSetup(false),
         8,
         {"Model", "Tray", "Select", "File", "Edit", "View", "Color", "Tray Material",
          "Estimated Consumptions"}},
        {"three materials",
         StationSetup(true, 3),
         9,
         {"Model", "Tray", "Select", "File", "Edit", "View", "Color", "Tray Materials"}},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        CVxStudioRibbon ribbon(r.setup);
        CVxRibbonBar bar;
        ribbon.Create(bar);
        // The count is asserted first because the checks below dereference categories by index up
        // to that count.
        ASSERT_EQ(bar.GetCategoryCount(), r.categories);
        EXPECT_EQ(bar.GetCategory(1)->data, 5);
        EXPECT_EQ(bar.GetCategory(2)->data, 1);
        EXPECT_EQ(bar.GetCategory(3)->data, 6);
        EXPECT_EQ(bar.GetCategory(1)->name, "        A&rrange Tray        ");
        EXPECT_EQ(bar.GetCategory(3)->name, "        &Zuz Erevevu        ");
        // The model category waits for a selection; the rest never show.
        EXPECT_FALSE(bar.GetCategory(2)->visible);
        EXPECT_EQ(bar.GetCategory(2)->contextColour, 4);
        // Activating a hidden category is refused and must leave the tray active, which the last
        // check of the loop confirms.
        EXPECT_FALSE(bar.SetActiveCategory(2));
        for (int c = 4; c <= r.categories; ++c)
            EXPECT_FALSE(bar.GetCategory(c)->visible);
        EXPECT_EQ(bar.GetCategory(4)->name, "View");
        std::vector<std::string> panels;
        for (const CVxRibbonPanel& p : bar.GetCategory(1)->panels)
            panels.push_back(p.name);
        EXPECT_EQ(panels, r.trayPanels);
        EXPECT_EQ(bar.GetActiveCategory(), 1);
    }
}

// Compares single elements of a single-material ribbon with those of an advanced three-material
// one. FindElement looks in one category, or across the categories and the application menu with
// -1; it passes over elements that are merely offered, while FindAll counts them too.
TEST(StudioRibbonLayout, ElementClassesAndConditions) {
    CVxStudioRibbon single(StationSetup(false));
    CVxRibbonBar bar;
    single.Create(bar);
    const CVxRibbonElement* build = bar.FindElement(1, 40100);
    ASSERT_TRUE(build);
    EXPECT_TRUE(build->largeText);
    EXPECT_EQ(build->text, "Return to JQ");
    EXPECT_TRUE(bar.FindElement(1, 57643)->fixedCaption);
    const CVxRibbonElement* est = bar.FindElement(1, 40002);
    ASSERT_TRUE(est);
    EXPECT_TRUE(est->readOnly);
    EXPECT_EQ(est->width, 90);
    EXPECT_EQ(bar.GetCategory(2)->Find(40007, false)->width, 80);
    EXPECT_FALSE(bar.GetCategory(2)->Find(40007, false)->readOnly);
    EXPECT_TRUE(bar.GetCategory(2)->Find(40306, false)->alwaysLarge);
    EXPECT_EQ(bar.FindElement(1, 40101)->width, 150);
    // Plane alignment and the scheduler are only offered, never drawn.
    EXPECT_EQ(bar.FindElement(-1, 40241), nullptr);
    // Found once by FindAll although FindElement gave null just before: the element exists but is
    // hidden.
    EXPECT_EQ(bar.FindAll(40241).size(), 1u);
    EXPECT_EQ(bar.FindElement(-1, 40455), nullptr);
    // The build modes that have a name: one check box each.
    EXPECT_TRUE(bar.FindElement(1, 1117));
    EXPECT_EQ(bar.FindElement(1, 40102), nullptr);
    // The colour gallery's palette is cut to its commands.
    const CVxRibbonElement* color = bar.FindElement(1, 40256);
    // The palette size follows the shortened command list, two commands giving 2. The
    // multi-material ribbon below keeps all four commands and a palette size of -1.
    EXPECT_EQ(color->commands, (std::vector<int>{40256, 40308}));
    EXPECT_EQ(color->paletteSize, 2);
    // Default keys: only the VRML import in the application menu.
    std::string app;
    for (const CVxRibbonElement& m : bar.ApplicationMenu().items)
        if (m.kind != RibbonKind::Separator)
            app += std::to_string(m.id) + " ";
    // Each id is followed by a blank, so the expected text ends with one. Of the three imports
    // only 173 appears here; 174 and 188 join it in the second ribbon, whose setup turns on
    // insertAmf and insertDxd.
    EXPECT_EQ(app, "57600 57601 57603 57604 30044 173 30046 30045 40201 40426 40276 40441 ");

    VxRibbonSetup s = StationSetup(true, 3);
    s.advanced = true;
    // As a local program the ribbon also holds 40448, which is counted further down.
    s.jobQueueServer = false;
    s.insertAmf = s.insertDxd = true;
    CVxStudioRibbon multi(s);
    CVxRibbonBar mbar;
    multi.Create(mbar);
    EXPECT_EQ(mbar.FindElement(1, 40256)->paletteSize, -1);
    EXPECT_EQ(mbar.FindElement(1, 40256)->commands.size(), 4u);
    EXPECT_TRUE(mbar.FindElement(1, 40103) && mbar.FindElement(1, 40102));
    // The same element was 150 wide in the single-material ribbon; -1 here means that no such
    // width was set.
    EXPECT_EQ(mbar.FindElement(1, 40101)->width, -1);
    EXPECT_EQ(mbar.FindElement(1, 40000), nullptr);
    const CVxRibbonElement* object = mbar.GetCategory(2)->Find(40012, false);
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->twoLevel);
    EXPECT_EQ(object->width, 130);
    EXPECT_EQ(mbar.FindAll(40448).size(), 1u);
    std::string app2;
    for (const CVxRibbonElement& m : mbar.ApplicationMenu().items)
        if (m.kind != RibbonKind::Separator)
            app2 += std::to_string(m.id) + " ";
    // The application menu's buttons are found like the categories' ones.
    EXPECT_EQ(mbar.FindElement(-1, 57604)->text, "Save &As...");
    // The same id that -1 finds is absent from category 1, so a search within a category leaves
    // the application menu out.
    EXPECT_EQ(mbar.FindElement(1, 57604), nullptr);
    EXPECT_EQ(mbar.FindElement(-1, 57665)->text, "E&xit");
    EXPECT_EQ(app2, "57600 57601 57603 57604 30044 173 174 188 30046 30045 40201 40426 40441 ");
    // The element gallery follows the select mode (item 1 unless it is 1).
    EXPECT_EQ(mbar.FindElement(1, 30082)->shown, 1);
}

// A mode's check box has the id 1110 plus the mode's number, and needs both its bit in
// enabledModes and a name. UpdateModeGroup takes the whole group out with true and puts it back
// with false; repeating either call must change nothing.
TEST(StudioRibbonLayout, ModeGroupOutAndBackIn) {
    VxRibbonSetup s = StationSetup(false);
    // 0x13 is binary 10011, so modes 0, 1 and 4 are enabled. Mode 1 has an empty name below, which
    // leaves the boxes 1110 and 1114.
    s.enabledModes = 0x13;
    s.modeName = [](int mode) {
        return mode == 1 ? std::string() : std::string(1, char('0' + mode));
    };
    CVxStudioRibbon ribbon(s);
    CVxRibbonBar bar;
    ribbon.Create(bar);
    ASSERT_TRUE(bar.FindElement(1, 1110));
    EXPECT_EQ(bar.FindElement(1, 1111), nullptr); // no name
    EXPECT_TRUE(bar.FindElement(1, 1114));
    ribbon.UpdateModeGroup(bar, true);
    EXPECT_EQ(bar.FindElement(1, 1110), nullptr);
    ribbon.UpdateModeGroup(bar, true);
    ribbon.UpdateModeGroup(bar, false);
    ribbon.UpdateModeGroup(bar, false);
    // FindAll is used because FindElement would not notice a second copy added by the repeated
    // call.
    EXPECT_EQ(bar.FindAll(1110).size(), 1u);
    const CVxRibbonPanel* panel = bar.GetCategory(1)->PanelOf(40101);
    ASSERT_TRUE(panel);
    // The group must come back at the front of its panel, ahead of 40101, and not be appended.
    EXPECT_EQ(panel->elements.front().kind, RibbonKind::Group);
}

// ClearImages sets the picture strips of the three main categories to 0 but leaves their sizes;
// ResetImages gives them strips again. For the job manager (data 6) Reset does not restore the
// built state: its small pictures change from strip 234 at 16 pixels to strip 230 at 24.
TEST(StudioRibbonLayout, ClearAndResetTheCategoriesPictures) {
    CVxStudioRibbon ribbon(StationSetup(true, 3));
    CVxRibbonBar bar;
    ribbon.Create(bar);
    // (data, small, large, small size, large size) after construction,
    // after Clear and after Reset.
    struct Images {
        int data, small, large, smallSize, largeSize;
    };
    // Looks the category up by its data value, as positions and data differ. The squareness checks
    // let one width stand for both sides in the returned row.
    auto read = [&](int data) {
        const CVxRibbonCategory* c = bar.GetCategory(bar.FindCategoryByData(data));
        EXPECT_EQ(c->smallWidth, c->smallHeight);
        EXPECT_EQ(c->largeWidth, c->largeHeight);
        return Images{data, c->smallImages, c->largeImages, c->smallWidth, c->largeWidth};
    };
    auto expect = [&](const std::vector<Images>& rows, const char* when) {
        for (const Images& r : rows) {
            const Images got = read(r.data);
            EXPECT_EQ(got.small, r.small) << when << " " << r.data;
            EXPECT_EQ(got.large, r.large) << when << " " << r.data;
            EXPECT_EQ(got.smallSize, r.smallSize) << when << " " << r.data;
            EXPECT_EQ(got.largeSize, r.largeSize) << when << " " << r.data;
        }
    };
    // Returns the menu galleries that show pictures and the number of all menu galleries. The
    // total is needed so that "all shown" cannot pass on a bar without galleries.
    auto galleriesShown = [&] {
        int shown = 0, all = 0;
        bar.ForEachElement([&](CVxRibbonElement& e) {
            if (e.kind == RibbonKind::MenuGallery) {
                ++all;
                shown += e.menuImagesShown ? 1 : 0;
            }
        });
        return std::pair{shown, all};
    };
    expect({{5, 204, 200, 16, 24}, {1, 204, 200, 16, 24}, {6, 234, 230, 16, 24}}, "built");
    // The hidden categories keep theirs through both commands.
    const int view = bar.GetCategoryCount() - 5;
    // With this setup's nine categories the index is 9 - 5 = 4; the assert stops the test if the
    // position no longer holds the View category.
    ASSERT_EQ(bar.GetCategory(view)->name, "View");
    ribbon.ClearImages(bar);
    expect({{5, 0, 0, 16, 24}, {1, 0, 0, 16, 24}, {6, 0, 0, 16, 24}}, "cleared");
    EXPECT_EQ(galleriesShown().first, 0);
    EXPECT_EQ(bar.GetCategory(view)->smallImages, 404);
    ribbon.ResetImages(bar);
    expect({{5, 204, 200, 16, 24}, {1, 204, 200, 16, 24}, {6, 230, 230, 24, 24}}, "reset");
    const auto [shown, all] = galleriesShown();
    // Without this check the comparison below would also succeed as 0 equal to 0.
    EXPECT_GT(all, 0);
    EXPECT_EQ(shown, all);
    EXPECT_EQ(bar.GetCategory(view)->smallImages, 404);
}

// The quick access toolbar's buttons are copies of the ribbon's elements:
// each shows the small picture its element's holder gives it, the
// application menu's elements first; a copy of a category's element loses
// its picture with the category's ("Clear"), the application menu's keeps
// it.
TEST(StudioRibbonLayout, QuickAccessCopiesTakeTheirElementsPictures) {
    VxRibbonSetup setup = StationSetup(true, 3);
    setup.insertAmf = true; // all three imports in the application menu
    setup.insertDxd = true;
    CVxStudioRibbon ribbon(setup);
    CVxRibbonBar bar;
    ribbon.Create(bar);
    struct Row {
        int id;
        int strip, index; // as built
        int cleared;      // the strip after Clear
    };
    // Strip 281 belongs to the application menu, 204 to the tray, 234 to the job manager and 404
    // to the hidden View category. Only 204 and 234 are expected to turn into 0 after Clear.
    // Several ids are not on the toolbar at all, as a copy can be made of any of these elements.
    const Row rows[] = {
        {30061, 204, 3, 0},   // Insert (tray category)
        {173, 281, 5, 281},   // the imports: the application menu's
        {174, 281, 5, 281},   //
        {188, 281, 5, 281},   //
        {40252, 204, 16, 0},  // Placement
        {40275, 204, 18, 0},  // Estimate
        {40100, 204, 27, 0},  // Build
        {57601, 281, 7, 281}, // Open: the application menu's, not the File panel's
        {30458, 404, 1, 404}, // a view only the hidden category holds, at its place
        {40241, 204, 37, 0},  // a plane: the tray category's hidden element
        {40455, 234, 12, 0},  // Scheduler: the job manager's hidden element
    };
    std::string quick;
    for (const CVxQuickAccessItem& q : bar.QuickAccess())
        quick += std::to_string(q.id) + (q.visible ? " " : "- ");
    EXPECT_EQ(quick, "30061 173 174 188 40252 40275 40100 57601- ");
    for (const Row& row : rows) {
        const VxElementCopy copy = bar.FindCopySource(row.id);
        ASSERT_NE(copy.element, nullptr) << row.id;
        EXPECT_EQ(copy.strip, row.strip) << row.id;
        EXPECT_EQ(copy.index, row.index) << row.id;
        EXPECT_EQ(QuickSize(copy), 16) << row.id;
        EXPECT_TRUE(copy.HasPicture()) << row.id;
    }
    // The text tells which of the two Open elements was taken, as the id alone is the same for
    // both.
    EXPECT_EQ(bar.FindCopySource(57601).element->text, "&Open...");
    // An unknown id gives a null element, so callers must test it before they use the copy.
    EXPECT_EQ(bar.FindCopySource(99999).element, nullptr);
    // Restart has no picture.
    EXPECT_FALSE(bar.FindCopySource(40441).HasPicture());
    ribbon.ClearImages(bar);
    for (const Row& row : rows) {
        // The source is looked up again after Clear, since a copy's strip reflects its holder's
        // pictures at the time of the call.
        EXPECT_EQ(bar.FindCopySource(row.id).strip, row.cleared) << row.id;
        EXPECT_EQ(bar.FindCopySource(row.id).HasPicture(), row.cleared != 0) << row.id;
    }
    ribbon.ResetImages(bar);
    for (const Row& row : rows)
        EXPECT_TRUE(bar.FindCopySource(row.id).HasPicture()) << row.id;
    // The job manager's pictures are 24 pixels a side after Reset.
    EXPECT_EQ(QuickSize(bar.FindCopySource(40455)), 24);
    EXPECT_EQ(bar.FindCopySource(40455).strip, 230);
}

// The tray and model categories each hold their own gallery elements with the same ids. A choice
// made in one is carried to the other when that category is activated, and the select mode is
// written to both at once.
TEST(StudioRibbonLayout, SharedGalleriesFollowAcrossTrayAndModel) {
    CVxStudioRibbon ribbon(StationSetup(true, 3));
    CVxRibbonBar bar;
    ribbon.Create(bar);
    // The model category starts hidden, and a hidden category cannot be activated.
    bar.ShowCategory(2, true);
    bar.FindElement(1, 30021)->Show(2);
    bar.FindElement(1, 40223)->Show(1);
    ASSERT_TRUE(ribbon.SetActiveCategory(bar, 2));
    EXPECT_EQ(bar.GetCategory(2)->Find(30021)->shown, 2);
    // Showing another item changes the element's id to that item's command, yet the element is
    // still found under 30021.
    EXPECT_EQ(bar.GetCategory(2)->Find(30021)->id, 30029);
    EXPECT_EQ(bar.GetCategory(2)->Find(40223)->shown, 1);
    // Plane selection on both element galleries, then back to the mode's.
    ribbon.UpdateSelectModeButtons(bar, true, 0);
    EXPECT_EQ(bar.GetCategory(1)->Find(30082)->shown, 2);
    EXPECT_EQ(bar.GetCategory(2)->Find(30082)->shown, 2);
    // With plane selection off the mode decides: mode 1 shows item 0, other modes item 1. That is
    // why the gallery ends on item 1 after PrepareTrayView is called with 0.
    ribbon.UpdateSelectModeButtons(bar, false, 1);
    EXPECT_EQ(bar.GetCategory(2)->Find(30082)->shown, 0);
    // A tray opened: the tray category with the galleries' first items.
    ribbon.PrepareTrayView(bar, 0);
    EXPECT_EQ(bar.GetActiveCategory(), 1);
    // The resting item differs by gallery: 30021 returns to item 1, 40223 to item 0.
    EXPECT_EQ(bar.GetCategory(1)->Find(30021)->shown, 1);
    EXPECT_EQ(bar.GetCategory(1)->Find(40223)->shown, 0);
    EXPECT_EQ(bar.GetCategory(1)->Find(30082)->shown, 1);
}

// A recent file's command is 57616 plus its place in the list, and its picture is the .bmp with
// the same stem in the same folder. A file of exactly kTipImageLimit bytes is still taken, one
// byte more gives no picture. The process id in the folder's name keeps test runs at the same time
// apart.
TEST(StudioRibbonLayout, TipImages) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ribbontips" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The files hold nothing but the letter B, so the checks cover size and lookup, not whether
    // the bytes form a picture.
    const auto write = [&](const char* name, std::size_t size) {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'B');
    };
    write("small.bmp", 54);
    write("limit.bmp", CVxStudioRibbon::kTipImageLimit);
    write("large.bmp", CVxStudioRibbon::kTipImageLimit + 1);
    CVxStudioRibbon ribbon(StationSetup(false));
    CVxRibbonBar bar;
    ribbon.Create(bar);
    // The .vrntf files themselves are never created; only the paths count. The fourth has no .bmp
    // beside it, and 57620 asks for a fifth entry that the list lacks, so both give None.
    bar.ApplicationMenu().recentFiles = {
        (dir / "small.vrntf").string(), (dir / "limit.vrntf").string(),
        (dir / "large.vrntf").string(), (dir / "none.vrntf").string()};
    struct Row {
        int command;
        VxTipImage::Kind kind;
        std::size_t bytes;
    } rows[] = {
        {57616, VxTipImage::File, 54}, {57617, VxTipImage::File, CVxStudioRibbon::kTipImageLimit},
        {57618, VxTipImage::None, 0},  {57619, VxTipImage::None, 0},
        {57620, VxTipImage::None, 0},  {40464, VxTipImage::Resource, 0},
        {40100, VxTipImage::None, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        const VxTipImage tip = ribbon.GetTipImage(bar, r.command);
        EXPECT_EQ(tip.kind, r.kind);
        EXPECT_EQ(tip.bytes.size(), r.bytes);
    }
    EXPECT_EQ(ribbon.GetTipImage(bar, 40464).resource, 283);
    VxRibbonSetup off = StationSetup(false);
    // The setting turns pictures off too: 57616 gave a file's bytes above, and with the same bar
    // this ribbon returns None.
    off.tooltipDescriptions = false;
    CVxStudioRibbon quiet(off);
    EXPECT_EQ(quiet.GetTipImage(bar, 57616).kind, VxTipImage::None);
    // Only EXPECT checks are used above, so a mismatch does not end the test early and the folder
    // is still removed.
    std::filesystem::remove_all(dir);
}

} // namespace studio_ribbon_layout_test
