/*
 * Builds the studio's ribbon from a setup and keeps its tab row, menus and galleries in step while
 * the user works. Create lays out the application menu and the categories, then activates the tray
 * category. SetActiveCategory loads the menus on first use, carries shared states between the tray
 * and model categories and rebuilds the tab row for the category now active. Elements are found
 * again by command id and categories by their data value, while menus are edited by position, so
 * the menu loaders and the code that edits them must change together.
 */
#include "VxRibbon/StudioRibbon.h"

#include <algorithm>
#include <fstream>

namespace studio_ribbon_layout {

using Menu = CVxRibbonMenuItem;

// Without a text the caption comes from CommandText. That is empty for an id its table lacks, so
// such a command needs its text passed in.
Menu Cmd(int id, const char* text = nullptr) {
    return Menu::Command(id, text ? text : CVxStudioRibbon::CommandText(id));
}

// "Cut\nx": the caption and its key tip.
CVxRibbonElement Make(int id, RibbonKind kind, const std::string& text, int image, int large = -1) {
    CVxRibbonElement e;
    e.id = id;
    e.kind = kind;
    const std::size_t nl = text.find('\n');
    // Without a line break nl is npos, and substr then takes the whole text, so the caption comes
    // out right in both cases.
    e.text = text.substr(0, nl);
    if (nl != std::string::npos)
        e.keyTip = text.substr(nl + 1);
    // The tip repeats the caption without the key tip. A caller that wants another tip sets it
    // afterwards, as AddTrayCategory does for Build.
    e.tooltip = e.text;
    e.image = image;
    e.largeImage = large;
    return e;
}

// One index serves both the small and the large picture, so it has to fit both picture sets of the
// category.
CVxRibbonElement Button(int id, const std::string& text, int image) {
    return Make(id, RibbonKind::Button, text, image, image);
}

CVxRibbonElement Large(int id, const std::string& text, int image) {
    CVxRibbonElement e = Button(id, text, image);
    e.alwaysLarge = true;
    return e;
}

CVxRibbonElement Fixed(int id, const std::string& text, int image, bool large = true) {
    CVxRibbonElement e = Make(id, RibbonKind::Button, text, image, large ? image : -1);
    e.fixedCaption = true;
    return e;
}

// The order of commands matters: shown is an index into it, and PrepareTrayView,
// UpdateSelectModeButtons and UpdateSelectionInfo later select items by such fixed indexes.
// Reordering a list here silently changes what they pick. commandTexts runs parallel to commands.
CVxRibbonElement Gallery(int id, const std::string& text, int image, int menuImages,
                         std::vector<int> commands, int shown, int columns = 1) {
    CVxRibbonElement e = Make(id, RibbonKind::MenuGallery, text, image, image);
    e.baseId = id;
    e.menuImages = menuImages;
    e.columns = columns;
    e.commands = std::move(commands);
    for (int c : e.commands)
        e.commandTexts.push_back(CVxStudioRibbon::CommandText(c));
    e.Show(shown);
    return e;
}

CVxRibbonElement Edit(int id, const std::string& label, int width, bool readOnly) {
    CVxRibbonElement e = Make(id, RibbonKind::Edit, label, -1);
    e.width = width;
    e.readOnly = readOnly;
    return e;
}

CVxRibbonElement Label(const std::string& text) {
    CVxRibbonElement e;
    e.id = 0;
    e.kind = RibbonKind::Label;
    e.text = text;
    return e;
}

CVxRibbonElement Check(int id, const std::string& text) {
    return Make(id, RibbonKind::Check, text, -1);
}

CVxRibbonElement Combo(int id, const std::string& text, int width) {
    CVxRibbonElement e = Make(id, RibbonKind::Combo, text, -1);
    e.width = width;
    return e;
}

// The reference belongs to c.panels, so callers here finish one panel before they add the next to
// the same category. Pass titled for a panel whose title changes at run time: UpdateEstimate and
// UpdateSelectionInfo leave the others alone.
CVxRibbonPanel& Panel(CVxRibbonCategory& c, const std::string& name, bool titled = false) {
    CVxRibbonPanel& p = c.panels.emplace_back();
    p.name = name;
    p.titled = titled;
    return p;
}

// The element-selection gallery shows item 1 unless the select mode is 1.
int SelectItem(int selectMode) {
    // Item 0 is Select Element and item 1 is Select Group, in the order AddSelectPanel lists them.
    // Item 2, the plane, is not chosen here but by UpdateSelectModeButtons.
    return selectMode != 1 ? 1 : 0;
}

// The tray and the model category each get their own copies of these galleries, so a choice made
// in one has to be carried to the other by SetActiveCategory. They start on Single View, Zoom Tray
// and Default View.
void AddViewGalleries(CVxRibbonCategory& c) {
    CVxRibbonPanel& view = Panel(c, "View");
    view.elements.push_back(Gallery(40223, "Layout", 19, 220, {40223, 40226}, 0));
    view.elements.push_back(Gallery(30021, "Zoom", 20, 250, {30023, 30021, 30029}, 1));
    view.elements.push_back(
        Gallery(30457, "View", 20, 258,
                {30450, 30457, 30455, 30458, 30454, 30459, 30452, 30460, 30453, 30451}, 1, 2));
}

// Gives two to four commands in a fixed order. The colour galleries and the hidden Color category
// both take the list from here, which keeps them alike.
std::vector<int> ColorCommands(const VxRibbonSetup& s) {
    std::vector<int> list{40256, 40308};
    if (s.multiMaterial)
        list.push_back(40309);
    if (s.advanced)
        list.push_back(40310);
    return list;
}

void AddColorPanel(CVxRibbonCategory& c, const std::string& name, const VxRibbonSetup& s) {
    CVxRibbonPanel& color = Panel(c, name);
    CVxRibbonElement g = Gallery(40256, "", 20, 262, ColorCommands(s), 0);
    g.text.clear();
    // A list of two or three commands sets its own palette size, and the full list of four keeps
    // the element's default.
    if (g.commands.size() < 4)
        g.paletteSize = int(g.commands.size());
    color.elements.push_back(g);
    if (s.multiMaterial)
        color.elements.push_back(Button(40257, "Legend", 22));
}

void AddSelectPanel(CVxRibbonCategory& c, const std::string& name, const VxRibbonSetup& s,
                    const char* planeText) {
    CVxRibbonPanel& select = Panel(c, name);
    // With several materials the plane command is the gallery's third item. Otherwise it is the
    // one button on the panel, and no element 30082 exists.
    if (s.multiMaterial)
        select.elements.push_back(
            Gallery(30082, "Element", 12, 261, {30082, 30081, 40240}, SelectItem(s.selectMode)));
    else
        select.elements.push_back(Button(40240, planeText, 11));
}

Menu* Popup(Menu& menu, int position) {
    return menu.SubMenu(position);
}

// Checks the menu and the range, so callers can pass a position without testing first. Later items
// move up by one, so several erasures by position must run from the highest down.
void Erase(Menu* menu, int position) {
    if (menu && position >= 0 && position < int(menu->items.size()))
        menu->items.erase(menu->items.begin() + position);
}

// A position outside the menu gives an empty text instead of an error, which leaves a tab button
// with its key tip alone.
std::string PopupText(const Menu& menu, int position) {
    if (position < 0 || position >= int(menu.items.size()))
        return {};
    return menu.items[std::size_t(position)].text;
}

} // namespace studio_ribbon_layout

CVxStudioRibbon::CVxStudioRibbon(VxRibbonSetup setup) : m_Setup(std::move(setup)) {}

std::string CVxStudioRibbon::CommandText(int command) {
    // The texts the galleries, the hidden categories and the menus show for
    // commands that no element names itself.
    static const struct {
        int id;
        const char* text;
    } kTexts[] = {
        {30021, "Zoom Tray"},
        {30022, "Zoom Work Area"},
        {30023, "Zoom Object"},
        {30029, "Zoom By Rectangle"},
        {30045, "&Export Packed Job..."},
        {30046, "&Import Packed Job..."},
        {30054, "U&ngroup"},
        {30061, "&Insert..."},
        {30066, "&Customize..."},
        {30067, "&Options..."},
        {30081, "Select Group"},
        {30082, "Select Element"},
        {30300, "&Tray Properties..."},
        {30301, "&Machine Settings..."},
        {30401, "&Move"},
        {30404, "Mirror &X"},
        {30405, "Mirror &Y"},
        {30406, "Mirror &Z"},
        {30408, "&Transform..."},
        {30409, "&Change Units..."},
        {30417, "Flip &X"},
        {30418, "Flip &Y"},
        {30419, "Flip &Z"},
        // The toolkit's standard views, named by where each looks from.
        {30450, "Top View"},
        {30451, "Bottom View"},
        {30452, "Front View"},
        {30453, "Back View"},
        {30454, "Right View"},
        {30455, "Left View"},
        {30457, "Default View"},
        {30458, "South East Isometric"},
        {30459, "North West Isometric"},
        {30460, "North East Isometric"},
        {40210, "Group to &Assembly"},
        {40223, "Single View"},
        {40226, "4 Views"},
        {40232, "&Lay On"},
        {40233, "Millimeters"},
        {40234, "Inches"},
        {40235, "S&plit..."},
        {40237, "Separate Into S&hells"},
        {40240, "Select &Plane"},
        {40241, "Align &Bottom"},
        {40242, "Align &Top"},
        {40243, "Align &Front"},
        {40244, "Align &Back"},
        {40245, "Align &Left"},
        {40246, "Align &Right"},
        {40250, "&Constraints Settings..."},
        {40251, "Placement &Validation"},
        {40252, "Automatic &Placement"},
        {40253, "S&ection"},
        {40255, "&Time/Material Estimation"},
        {40256, "By Material"},
        {40257, "Legend"},
        {40260, "&Professional Mode"},
        {40277, "Assembly &Map ..."},
        {40299, "&Define Colors..."},
        {40300, "&Sample"},
        {40301, "&Flip Normals"},
        {40303, "Write Node"},
        {40304, "Sample &Progress"},
        {40305, "Sample &HTML Page"},
        {40306, "Lock &Orientation"},
        {40308, "By Surface"},
        {40309, "By Coated"},
        {40310, "By Scale"},
        {40320, "&Box Tray"},
        {40321, "&Belvon Tray"},
        {40322, "&Mixora 500 Tray"},
        {40323, "&Vesk 500V Tray"},
        {40324, "Currently Loaded Resins"},
        {40414, "Res&tart Job"},
        {40415, "&Stop..."},
        {40416, "R&esume"},
        {40417, "&Delete Job..."},
        {40418, "View"},
        {40419, "Edit Job..."},
        {40432, "&Delete..."},
        {40438, "Show 3dProgress"},
        {40439, "&Email Varno Digital file..."},
        {40448, "Machine Status"},
        {40452, "View..."},
        {40453, "Edit..."},
        {40454, "P&ause..."},
        {40455, "&Scheduler"},
        {40458, "&Report Log Files..."},
        {40459, "Mo&del Accuracy"},
        {40476, "Select from list"},
        {40477, "Select from color palette"},
        {40501, "&Default"},
        {40502, "&Reinforced"},
        {57600, "&New"},
        {57601, "&Open..."},
        {57603, "&Save"},
        {57604, "Save &As..."},
        {57634, "&Copy"},
        {57635, "Cu&t"},
        {57637, "&Paste\tCtrl+V"},
        {57639, "Paste &Special"},
        {57642, "Select &All"},
        {57643, "&Undo"},
        {57644, "&Redo"},
        {57664, "&About Varno Studio..."},
        {57665, "E&xit"},
        {57667, "&Help Topics"},
        {40472, "&Delete"},
    };
    // The first match wins, so a second entry for the same id would have no effect. An unknown id
    // gives an empty string, and the menu entry or button then has no caption.
    for (const auto& t : kTexts)
        if (t.id == command)
            return t.text;
    return {};
}

// Separators count as positions, and EditMainMenu and RebuildTabRow reach into this menu by
// number. At the top level 1 is Edit, 2 View, 3 Object, 4 Tools, 6 Help and 7 Debug. An entry
// added before one of these, or inside Object or Tools, shifts the numbers used there.
CVxRibbonMenuItem CVxStudioRibbon::LoadMainMenu() {
    using studio_ribbon_layout::Cmd;
    using Menu = CVxRibbonMenuItem;
    const Menu sep = Menu::Separator();
    return Menu::Popup(
        "",
        {
            Menu::Popup("&File", {Cmd(57600), Cmd(57601), Cmd(57603), Cmd(57604), sep, Cmd(30046),
                                  Cmd(30045), sep, Cmd(57665)}),
            Menu::Popup("&Edit", {Cmd(57643), Cmd(57644), sep, Cmd(57635), Cmd(57634),
                                  Menu::Popup("&Paste", {Cmd(57637), Cmd(57639)}), Cmd(40472), sep,
                                  Cmd(57642)}),
            Menu::Popup("&View", {Cmd(40223), Cmd(40226), sep, Cmd(30021), Cmd(30022), Cmd(30023),
                                  sep, Cmd(30457), Cmd(30450), Cmd(30458), Cmd(30454), Cmd(30455),
                                  Cmd(30452), Cmd(30453), Cmd(30451)}),
            Menu::Popup("&Object",
                        {Cmd(30061), sep, Cmd(30408), Cmd(30409), sep, Cmd(40232), Cmd(40306),
                         Menu::Popup("&Flip", {Cmd(30417), Cmd(30418), Cmd(30419)}),
                         Menu::Popup("&Mirror", {Cmd(30404), Cmd(30405), Cmd(30406)}), Cmd(40235),
                         Cmd(40237), sep, Cmd(40210), Cmd(30054, "U&ngroup"), sep, Cmd(40439)}),
            Menu::Popup(
                "&Tools",
                {Cmd(30300),
                 Cmd(30301),
                 sep,
                 Cmd(40250),
                 Cmd(40251),
                 Cmd(40252),
                 Cmd(40253),
                 Menu::Popup("Pedestal &Grid", {Cmd(40501), Cmd(40502)}),
                 Menu::Popup("Plane &Alignment", {Cmd(40240), Cmd(40241), Cmd(40242), Cmd(40243),
                                                  Cmd(40244), Cmd(40245), Cmd(40246)}),
                 sep,
                 Menu::Popup("&Samples",
                             {Cmd(40300), Cmd(40301), Cmd(40303), Cmd(40304), Cmd(40305), sep,
                              Cmd(40320), Cmd(40321), Cmd(40322), Cmd(40323)}),
                 Cmd(40260),
                 sep,
                 Cmd(40255),
                 sep,
                 Cmd(40277),
                 sep,
                 Cmd(30066),
                 Cmd(30067),
                 Menu::Popup("Color material selection", {Cmd(40476), Cmd(40477)}),
                 sep,
                 Cmd(40299)}),
            Menu::Popup("&Window",
                        {Menu::Command(57648, "&Cascade"), Menu::Command(57650, "&Tile")}),
            Menu::Popup("&Help", {Cmd(57667), sep, Cmd(57664)}),
            Menu::Popup("Debug", {Menu::Popup("&Draw", {}), Menu::Popup("&Tools", {}),
                                  Menu::Popup("Ribbon", {Menu::Command(40445, "Clear"),
                                                         Menu::Command(40446, "Reset"),
                                                         Menu::Command(40447, "Rebuild"),
                                                         Menu::Command(40451, "Simple")}),
                                  Menu::Command(40470, "Rfefesh All Views")}),
            sep,
            Menu::Command(40324, "Currently Loaded Resins"),
        });
}

// Two popups carry the same caption, and RebuildTabRow picks one of them: position 0 with a job
// queue server, position 1 without. Position 2 is Tools in both cases.
CVxRibbonMenuItem CVxStudioRibbon::LoadJobManagerMenu() {
    using studio_ribbon_layout::Cmd;
    using Menu = CVxRibbonMenuItem;
    const Menu sep = Menu::Separator();
    return Menu::Popup("",
                       {
                           Menu::Popup("&Job", {Cmd(40414), sep, Cmd(40454), Cmd(40415), Cmd(40416),
                                                sep, Cmd(40417), sep, Cmd(40419), sep, Cmd(40455),
                                                sep, Cmd(40438), sep, Cmd(30045)}),
                           Menu::Popup("&Job", {Cmd(40432), sep, Cmd(40452), sep, Cmd(40453)}),
                           Menu::Popup("Tools", {Cmd(40459), Cmd(40458), Cmd(40448)}),
                       });
}

CVxRibbonMenuItem CVxStudioRibbon::LoadStyleMenu() {
    using Menu = CVxRibbonMenuItem;
    return Menu::Popup(
        "Style", {Menu::Command(40420, "&Blue Theme"), Menu::Command(40421, "B&lack Theme"),
                  Menu::Command(40422, "&Silver Theme"), Menu::Command(40423, "&Aqua Theme")});
}

// Starts from an emptied bar, so a second call does not double the categories. Clearing
// m_bBuildLooked makes the next RebuildTabRow search the new quick access list for Build. The
// loaded menus are kept, as m_bMenusLoaded is not reset.
void CVxStudioRibbon::Create(CVxRibbonBar& bar) {
    bar.RemoveAllCategories();
    bar.SharedIds().clear();
    bar.TabRow().clear();
    m_bBuildLooked = false;
    AddApplicationMenu(bar);
    AddTrayCategory(bar);
    AddModelCategory(bar);
    AddJobsCategory(bar);
    // The list must be in place before the activation below, because RebuildTabRow looks in it for
    // the Build item and notes its position.
    bar.QuickAccess() = {{30061, true}, {173, true},   {174, true},   {188, true},
                         {40252, true}, {40275, true}, {40100, true}, {57601, false}};
    AddHiddenCategories(bar);
    bar.Notify(CVxRibbonBar::Change::Layout);
    // Goes through this class and not straight to the bar, since this call also loads the menus
    // and builds the first tab row. It comes last because the category must already exist.
    SetActiveCategory(bar, bar.FindCategoryByData(kTrayData));
}

void CVxStudioRibbon::AddApplicationMenu(CVxRibbonBar& bar) {
    CVxApplicationMenu& app = bar.ApplicationMenu();
    // Without this reset a second Create would append the entries again. The recent files are
    // reset with the rest, so they have to be filled in after Create.
    app = {};
    app.buttonId = 40464;
    app.tooltip = " Varno Studio Commands Menu";
    app.description =
        "Click here to see everything you can do with your tray, including sending to build or "
        "saving.";
    app.name = "File";
    app.smallImages = 281;
    app.largeImages = 280;
    // Entries are appended, so the order of the calls below is the order in the menu. Entries for
    // imports and the machine appear only if the setup has them.
    const auto item = [&](int id, const char* text, int image) {
        app.items.push_back(studio_ribbon_layout::Make(id, RibbonKind::Button, text, image));
    };
    const auto rule = [&] {
        CVxRibbonElement e;
        e.kind = RibbonKind::Separator;
        app.items.push_back(e);
    };
    item(57600, "&New", 11);
    item(57601, "&Open...", 7);
    item(57603, "&Save", 10);
    item(57604, "Save &As...", 9);
    rule();
    item(30044, "Save &Bitmap...\tCtrl+B", 6);
    rule();
    if (m_Setup.insertVrml)
        item(173, "&Import VRML File...", 5);
    if (m_Setup.insertAmf)
        item(174, "&Import AMF File...", 5);
    if (m_Setup.insertDxd)
        item(188, "&Import DXD File...", 5);
    item(30046, "&Import Packed Job...", 5);
    item(30045, "&Export Packed Job...", 4);
    rule();
    item(40201, "Build &Properties...", 3);
    item(40426, "&User Preferences...", 2);
    if (m_Setup.jobQueueServer)
        item(40276, "&Machine Properties...", 1);
    item(40441, "&Restart", -1);
    rule();
    app.recentTitle = "Recent Documents";
    app.recentWidth = 300;
    app.bottomButtons = {studio_ribbon_layout::Make(30067, RibbonKind::Button, "Op&tions", -1),
                         studio_ribbon_layout::Make(57665, RibbonKind::Button, "E&xit", -1)};
}

void CVxStudioRibbon::AddTrayCategory(CVxRibbonBar& bar) {
    using namespace studio_ribbon_layout;
    // Later lookups go by the data value and not by the caption, so the text may change while
    // kTrayData must stay.
    CVxRibbonCategory& tray = bar.AddCategory("        A&rrange Tray        ", kTrayData);
    tray.smallImages = 204;
    tray.largeImages = 200;
    Panel(tray, "Model").elements.push_back(Button(30061, "Insert", 3));
    CVxRibbonPanel& trayPanel = Panel(tray, "Tray");
    trayPanel.elements = {Button(40252, "Placement", 16), Button(40251, "Validate", 17),
                          Button(40275, "Estimate", 18), Button(kBuildId, "Return to JQ", 27)};
    // This line and the tooltip below reach the Build button through back(), so it has to stay
    // last in the list above.
    trayPanel.elements.back().largeText = true;
    // The caption follows the tray (an edited job goes back); the tip names
    // the command.
    trayPanel.elements.back().tooltip = "Build";
    AddSelectPanel(tray, "Select", m_Setup, "Plane");
    // Here the visible panel holds the gallery 30082 and no element with the id 40240, so a hidden
    // button is added for the plane command. With a single material AddSelectPanel has already put
    // a visible one on the panel.
    if (m_Setup.multiMaterial) {
        CVxRibbonElement plane = Button(40240, "Select Plane", 11);
        plane.hidden = true;
        tray.hiddenElements.push_back(plane);
    }
    // The six align commands have no place on a panel. They are kept as hidden elements of the
    // category, with their texts and pictures.
    const struct {
        int id;
        const char* text;
        int image;
    } planes[] = {{40241, "Bottom", 37}, {40242, "Top", 36},  {40243, "Front", 39},
                  {40244, "Back", 40},   {40245, "Left", 38}, {40246, "Right", 41}};
    for (const auto& p : planes) {
        CVxRibbonElement e = Large(p.id, p.text, p.image);
        e.hidden = true;
        tray.hiddenElements.push_back(e);
    }
    Panel(tray, "File").elements = {Button(57600, "New", 0), Button(57601, "Open", 1),
                                    Button(57603, "Save", 2)};
    Panel(tray, "Edit").elements = {Fixed(57643, "Undo", 8), Fixed(57644, "Redo", 9)};
    AddViewGalleries(tray);
    AddColorPanel(tray, "Color", m_Setup);
    AddTrayMaterialPanel(tray);
    // The labels are left empty because UpdateEstimate writes both label and value. The panel is
    // titled so that the same function can switch its title when a figure is missing.
    if (!m_Setup.multiMaterial) {
        CVxRibbonPanel& est = Panel(tray, "Estimated Consumptions", true);
        est.elements = {Edit(40000, "", 90, true), Edit(40002, "", 90, true),
                        Edit(40003, "", 90, true)};
    }
    // SetActiveCategory copies the states of these ids between the tray and the model category.
    // Both categories add to one list, and an id listed twice is merely copied twice.
    for (int id : {40223, 30021, 40256})
        bar.SharedIds().push_back(id);
}

void CVxStudioRibbon::AddTrayMaterialPanel(CVxRibbonCategory& tray) {
    using namespace studio_ribbon_layout;
    const bool several = m_Setup.materialsSupported > 1 || m_Setup.multiSupport;
    CVxRibbonPanel& panel = Panel(tray, several ? "Tray Materials" : "Tray Material", true);
    // The group is a member because UpdateModeGroup takes it out of the panel and puts it back
    // later. It is emptied here so that a second Create does not add its checks again.
    m_ModeGroup = {};
    m_ModeGroup.kind = RibbonKind::Group;
    if (!m_Setup.multiMaterial) {
        m_ModeGroup.id = 1110;
        // Bit n of enabledModes admits mode n, whose check gets the id 1110 + n: a mask of 5 gives
        // 1110 and 1112. UpdateModeGroup searches the same eight ids, so both ranges must change
        // together.
        for (int mode = 0; mode < 8; ++mode) {
            if (!(m_Setup.enabledModes & (1u << mode)))
                continue;
            // Without a modeName function, or with an empty name for a mode, that mode gets no
            // check even if its bit is set.
            const std::string name = m_Setup.modeName ? m_Setup.modeName(mode) : std::string();
            if (!name.empty())
                m_ModeGroup.children.push_back(Check(1110 + mode, name));
        }
        panel.elements.push_back(m_ModeGroup);
    }
    const int comboWidth = m_Setup.multiMaterial ? -1 : 150;
    if (m_Setup.mixingPrinter) {
        m_ModeGroup.id = 1244;
        m_ModeGroup.children.push_back(Check(1244, "Single Material"));
        m_ModeGroup.children.push_back(Label("        "));
        m_ModeGroup.children.push_back(Check(1245, "Multiple Materials"));
        if (m_Setup.multiMaterial && m_Setup.threeMaterials)
            panel.elements.push_back(Combo(40103, "", comboWidth));
        if (m_Setup.multiMaterial)
            panel.elements.push_back(Combo(40102, "", comboWidth));
    }
    // This combo is added in every setup, and UpdateModeGroup relies on that: it finds the panel
    // by this id when the group has to go back in.
    panel.elements.push_back(Combo(40101, "", comboWidth));
    if (m_Setup.multiSupport)
        panel.elements.push_back(Combo(40104, "", comboWidth));
    if (m_Setup.mixingPrinter) {
        // The blank labels take up room ahead of the two checks. Without a third material there is
        // one more of them, and it is wider than the rest.
        if (!m_Setup.threeMaterials)
            panel.elements.push_back(Label(std::string(11, ' ')));
        for (int i = 0; i < 3; ++i)
            panel.elements.push_back(Label(std::string(7, ' ')));
        panel.elements.push_back(Check(1244, "Single Material"));
        panel.elements.push_back(Check(1245, "Multiple Materials"));
        panel.elements.push_back(Label(std::string(7, ' ')));
    }
}

void CVxStudioRibbon::AddModelCategory(CVxRibbonBar& bar) {
    using namespace studio_ribbon_layout;
    CVxRibbonCategory& model = bar.AddCategory("        Model &Settings        ", kModelData);
    // UpdateSelectionInfo finds the category by this context id. It starts hidden and appears once
    // a model is selected.
    model.contextId = 1;
    model.contextName = "Model Settings";
    model.contextColour = 4;
    model.visible = false;
    model.smallImages = 204;
    model.largeImages = 200;
    CVxRibbonElement paste = Make(57637, RibbonKind::Button, "Paste\nv", 7);
    paste.menu = Menu::Popup("", {Cmd(57637), Cmd(57639)});
    Panel(model, "Edit").elements = {Make(57635, RibbonKind::Button, "Cut\nx", 5),
                                     Make(57634, RibbonKind::Button, "Copy\nc", 6),
                                     paste,
                                     Make(40472, RibbonKind::Button, "&Delete", 4),
                                     Fixed(57643, "&Undo", 8, false),
                                     Fixed(57644, "&Redo", 9, false)};
    AddSelectPanel(model, "Select", m_Setup, "Plane");
    Panel(model, "Manipulate").elements = {
        Large(30401, "&Move", 15), Large(30408, "&Transform", 33), Large(40306, "&Lock", 28)};
    AddViewGalleries(model);
    // The three ids must match kDimensionIds, in X, Y, Z order. Unlike the estimate edits these
    // accept typing. The title is just the starting one, as UpdateSelectionInfo replaces it to
    // suit the model's units.
    Panel(model, "Dimensions (mm)", true).elements = {
        Edit(40006, "X:", 80, false), Edit(40007, "Y:", 80, false), Edit(40008, "Z:", 80, false),
        Button(40009, "Uniform Scale", 30)};
    // Millimetres come first and inches second, the order that UpdateSelectionInfo assumes when it
    // shows item 0 or 1.
    CVxRibbonElement units = Gallery(40233, "Units ", 25, 276, {40233, 40234}, 0);
    Panel(model, "Units ").elements.push_back(units);
    Panel(model, "Options").elements = {Large(40284, "Matte", 35), Large(40283, "Glossy", 34),
                                        Large(40288, "Advanced", 31)};
    if (m_Setup.multiMaterial) {
        CVxRibbonPanel& mm = Panel(model, "Multiple Materials");
        CVxRibbonElement group;
        group.kind = RibbonKind::Group;
        CVxRibbonElement combo = Combo(40012, "", 130);
        combo.twoLevel = m_Setup.threeMaterials;
        group.children = {combo, Large(40013, "Coating...", 32)};
        mm.elements = {group, Button(40237, "Separate to Shells", 24)};
    }
    AddColorPanel(model, "Color", m_Setup);
    for (int id : {40223, 30021, 30457})
        bar.SharedIds().push_back(id);
}

void CVxStudioRibbon::AddJobsCategory(CVxRibbonBar& bar) {
    using namespace studio_ribbon_layout;
    CVxRibbonCategory& jobs = bar.AddCategory("        &Zuz Erevevu        ", kJobsData);
    jobs.smallImages = 234;
    jobs.largeImages = 230;
    Panel(jobs, "3D Printer").elements = {Button(40443, "Connect", 10),
                                          Button(40449, "Notifications", 11)};
    // With a job queue server there is no such element, and RebuildTabRow likewise takes the
    // command 40448 out of the Tools menu of the jobs tab.
    if (!m_Setup.jobQueueServer) {
        CVxRibbonElement status = Button(40448, "Machine Status", 14);
        status.hidden = true;
        jobs.hiddenElements.push_back(status);
    }
    Panel(jobs, "Queue").elements = {Button(40410, "Top", 0), Button(40411, "Up", 1),
                                     Button(40412, "Down", 2), Button(40413, "Bottom", 3)};
    Panel(jobs, "Job").elements = {Button(40414, "Restart", 4), Button(40415, "Stop", 5),
                                   Button(40416, "Resume", 6),  Button(40417, "Delete", 7),
                                   Button(40418, "View", 8),    Button(40419, "Edit", 9)};
    // Hidden in every setup. The visible way to this command is the Job menu for a job queue
    // server.
    CVxRibbonElement scheduler = Button(40455, "&Scheduler", 12);
    scheduler.hidden = true;
    jobs.hiddenElements.push_back(scheduler);
}

// Lays out categories that stay invisible and hold the gallery commands as plain buttons. An id
// such as 40233 therefore belongs to a gallery in one category and to a button in another, which
// is why UpdateSelectionInfo and UpdateSelectModeButtons test the kind before they call Show. The
// View list has an order and pictures of its own, different from the View gallery.
void CVxStudioRibbon::AddHiddenCategories(CVxRibbonBar& bar) {
    const struct {
        const char* name;
        int small, large;
        std::vector<int> commands;
        bool onlyMulti;
    } hidden[] = {
        {"View",
         404,
         403,
         {30457, 30458, 30459, 30460, 30450, 30455, 30454, 30452, 30453, 30451},
         false},
        {"Color", 406, 262, studio_ribbon_layout::ColorCommands(m_Setup), false},
        {"Element", 407, 261, {30082, 30081, 40240}, true},
        {"Layout", 224, 220, {40223, 40226}, false},
        {"Zoom", 254, 250, {30023, 30021, 30029}, false},
        {"Units ", 408, 276, {40233, 40234}, false},
    };
    for (const auto& h : hidden) {
        // The Element gallery exists only for several materials, so its hidden counterpart is left
        // out under the same condition.
        if (h.onlyMulti && !m_Setup.multiMaterial)
            continue;
        CVxRibbonCategory& c = bar.AddCategory(h.name, 0);
        c.smallImages = h.small;
        c.largeImages = h.large;
        CVxRibbonPanel& p = c.panels.emplace_back();
        p.name = h.name;
        // The place in the list is also the picture index, so a command moved in a list above
        // needs its picture moved too.
        for (std::size_t i = 0; i < h.commands.size(); ++i) {
            CVxRibbonElement e = studio_ribbon_layout::Make(h.commands[i], RibbonKind::Button,
                                                            CommandText(h.commands[i]), int(i));
            p.elements.push_back(e);
        }
        c.visible = false;
    }
}

void CVxStudioRibbon::EditMainMenu() {
    using studio_ribbon_layout::Erase;
    using studio_ribbon_layout::Popup;
    // The positions below hold for the full menu, so the edit has to start from a freshly loaded
    // one. A second pass over an edited menu would hit the wrong entries.
    m_MainMenu = LoadMainMenu();
    if (!m_Setup.multiMaterial)
        if (CVxRibbonMenuItem* object = Popup(m_MainMenu, 3)) {
            // Position 11 is the separator before Group to Assembly. It is erased while the number
            // still holds, and the commands around it then go by id. Without this step two
            // separators would meet once the group commands are gone.
            Erase(object, 11);
            for (int id : {40237, 40210, 30054})
                object->RemoveCommand(id);
        }
    if (CVxRibbonMenuItem* tools = Popup(m_MainMenu, 4)) {
        // Runs from the highest position down, so that an erasure does not shift the next one.
        // These are Define Colors, the separator before it and the colour material popup.
        for (int position : {21, 20, 19})
            Erase(tools, position);
        if (m_Setup.multiMaterial) {
            if (m_Setup.materialsSupported < 3)
                Erase(tools, 18);
            tools->RemoveCommand(40255);
            // What was taken out so far lies behind position 11, so this is still Professional
            // Mode. An earlier entry removed before this line would shift it.
            Erase(tools, 11);
        } else {
            Erase(tools, 18);
        }
        if (!m_Setup.withSamples)
            Erase(tools, 9);
    }
    m_JobMenu = LoadJobManagerMenu();
}

bool CVxStudioRibbon::SetActiveCategory(CVxRibbonBar& bar, int index) {
    // The menus are loaded and cut down to the setup once, at the first activation, which Create
    // brings about. RebuildTabRow needs them, so this must come before it.
    if (!m_bMenusLoaded) {
        EditMainMenu();
        m_bMenusLoaded = true;
    }
    const CVxRibbonCategory* from = bar.GetCategory(bar.GetActiveCategory());
    CVxRibbonCategory* to = bar.GetCategory(index);
    // Shared states pass between the tray and model categories, in both directions, and not to or
    // from the jobs category. This runs before the bar switches, while its active category is
    // still the one being left.
    if (from && to && from != to &&
        ((from->data == kModelData && to->data == kTrayData) ||
         (from->data == kTrayData && to->data == kModelData))) {
        auto* source = const_cast<CVxRibbonCategory*>(from);
        for (int id : bar.SharedIds()) {
            const CVxRibbonElement* old = source->Find(id, false);
            CVxRibbonElement* now = to->Find(id, false);
            // An id that one of the two categories lacks is passed over, so the shared list may
            // name more than both contain.
            if (!old || !now)
                continue;
            now->enabled = old->enabled;
            now->checked = old->checked;
            // The item shown has a meaning for galleries alone. Both categories list the same
            // commands in the same order, so the index can be copied as it is.
            if (now->kind == RibbonKind::MenuGallery)
                now->Show(old->shown);
        }
    }
    const bool ok = bar.SetActiveCategory(index);
    // Runs even if the bar refused the switch. It asks the bar for the active category again, so
    // the row fits what is really shown.
    RebuildTabRow(bar);
    return ok;
}

void CVxStudioRibbon::RebuildTabRow(CVxRibbonBar& bar) {
    using studio_ribbon_layout::PopupText;
    std::vector<CVxTabButton> row;
    std::vector<CVxQuickAccessItem>& qat = bar.QuickAccess();
    // Kept for the comparison at the end, since the quick access list is changed in place below.
    const std::vector<CVxQuickAccessItem> qatBefore = qat;
    // Looks for Build once after a Create, before the jobs category can take it out. The item and
    // its place are remembered, so that leaving the jobs category can restore it.
    if (!m_bBuildLooked) {
        m_bBuildLooked = true;
        for (std::size_t i = 0; i < qat.size(); ++i)
            if (qat[i].id == kBuildId) {
                m_bHasBuild = true;
                m_Build = qat[i];
                m_nBuildPlace = int(i);
                break;
            }
    }
    const auto buildAt = std::find_if(qat.begin(), qat.end(),
                                      [](const CVxQuickAccessItem& q) { return q.id == kBuildId; });
    const CVxRibbonCategory* active = bar.GetCategory(bar.GetActiveCategory());
    const bool jobs = active && active->data == kJobsData;
    // Adds a button with a copy of the menu at that position. The pointer returned goes into row
    // and may dangle after the next push_back, so it must be used at once.
    auto tab = [&](const CVxRibbonMenuItem& menu, int position, const char* keyTip) {
        CVxTabButton b;
        b.text = PopupText(menu, position) + keyTip;
        if (position >= 0 && position < int(menu.items.size()))
            b.menu = menu.items[std::size_t(position)];
        row.push_back(b);
        return &row.back();
    };
    if (jobs) {
        // Build is taken off the quick access list while the jobs category is active. The iterator
        // is no longer valid after this.
        if (buildAt != qat.end())
            qat.erase(buildAt);
        tab(m_JobMenu, m_Setup.jobQueueServer ? 0 : 1, "\nj");
        CVxTabButton* tools = tab(m_JobMenu, 2, "\nt");
        // The removals change the button's copy, and m_JobMenu stays whole for the next rebuild.
        tools->menu.RemoveCommand(40459);
        if (m_Setup.jobQueueServer)
            tools->menu.RemoveCommand(40448);
    } else {
        // Puts Build back when returning from the jobs category, and the second test keeps it from
        // being added twice. The place is capped at the present length: a remembered place of 6 in
        // a list of 4 inserts at 4, the end.
        if (m_bHasBuild && buildAt == qat.end())
            qat.insert(qat.begin() + std::min<std::ptrdiff_t>(m_nBuildPlace, qat.size()), m_Build);
        tab(m_MainMenu, 1, "\ne");
        tab(m_MainMenu, 2, "\nv");
        tab(m_MainMenu, 3, "\no");
        tab(m_MainMenu, 4, "\nt")->defaultCommand = false;
        if (m_Setup.withDebugMenu)
            tab(m_MainMenu, 7, "\nd");
    }
    CVxTabButton style;
    style.text = "Style\ny";
    style.menu = LoadStyleMenu();
    row.push_back(style);
    CVxTabButton about;
    about.id = 57664;
    about.text = "About\na";
    about.image = 0;
    // Position 6 is the Help popup. The About button gets it in every category, so the menus must
    // be loaded even when the jobs category is active.
    if (const CVxRibbonMenuItem* help = m_MainMenu.SubMenu(6))
        about.menu = *help;
    row.push_back(about);
    // The window is built again only for another row: most activations
    // keep it, and only the states the categories share follow.
    if (row == bar.TabRow() && qat == qatBefore) {
        bar.Notify(CVxRibbonBar::Change::State);
        return;
    }
    bar.TabRow() = std::move(row);
    bar.Notify(CVxRibbonBar::Change::Layout);
}

void CVxStudioRibbon::PrepareTrayView(CVxRibbonBar& bar, int selectMode) {
    const int tray = bar.FindCategoryByData(kTrayData);
    // Shown first and then activated. The activation may copy states over from the model category,
    // so the galleries are set to their starting items only after it.
    bar.ShowCategory(tray, true);
    SetActiveCategory(bar, tray);
    for (CVxRibbonElement* e : bar.FindAll(40223))
        e->Show(0);
    // Item 1 is Zoom Tray in the one gallery and Default View in the other. Buttons in the hidden
    // categories carry the same ids and are skipped by their kind.
    for (int id : {30021, 30457})
        for (CVxRibbonElement* e : bar.FindAll(id))
            if (e->kind == RibbonKind::MenuGallery)
                e->Show(1);
    for (CVxRibbonElement* e : bar.FindAll(30082))
        if (e->kind == RibbonKind::MenuGallery)
            e->Show(studio_ribbon_layout::SelectItem(selectMode));
    bar.Notify(CVxRibbonBar::Change::Layout);
}

void CVxStudioRibbon::UpdateModeGroup(CVxRibbonBar& bar, bool remove) {
    CVxRibbonCategory* tray = bar.GetCategory(bar.FindCategoryByData(kTrayData));
    if (!tray)
        return;
    CVxRibbonPanel* holder = nullptr;
    // Finding one of the eight mode checks means that the group is in the panel. That makes a
    // repeated call do nothing: removing needs a holder, and inserting needs none.
    for (int id = 1110; id <= 1117 && !holder; ++id)
        holder = tray->PanelOf(id);
    if (remove) {
        if (!holder)
            return;
        auto& list = holder->elements;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->kind == RibbonKind::Group && it->id == m_ModeGroup.id) {
                // The element is saved as it stands, so that its present state comes back with the
                // next insertion. This must happen before the erasure, which ends the iterator's
                // validity and is the reason for the break.
                m_ModeGroup = *it;
                list.erase(it);
                break;
            }
    } else {
        if (holder)
            return;
        CVxRibbonPanel* panel = tray->PanelOf(40101);
        if (!panel)
            return;
        // The group returns to the front, the place AddTrayMaterialPanel gave it.
        panel->elements.insert(panel->elements.begin(), m_ModeGroup);
    }
    bar.Notify(CVxRibbonBar::Change::Layout);
}

void CVxStudioRibbon::UpdateSelectModeButtons(CVxRibbonBar& bar, bool planeMode, int selectMode) {
    // The gallery 30082 is created for several materials only, so there is nothing to update
    // otherwise.
    if (!m_Setup.multiMaterial)
        return;
    bool changed = false;
    for (CVxRibbonElement* e : bar.FindAll(30082)) {
        if (e->kind != RibbonKind::MenuGallery)
            continue;
        // Item 2 is Select Plane. Entering plane mode shows it, and leaving puts back the element
        // or group item that fits selectMode. A gallery that already shows the right kind of item
        // is left alone, and the ribbon is notified only if something changed.
        if (planeMode && e->shown != 2) {
            e->Show(2);
            changed = true;
        } else if (!planeMode && e->shown == 2) {
            e->Show(studio_ribbon_layout::SelectItem(selectMode));
            changed = true;
        }
    }
    if (changed)
        bar.Notify(CVxRibbonBar::Change::State);
}

namespace studio_ribbon_layout {

// The command buttons' menu pictures dropped or taken again, and the
// ribbon drawn anew.
void ShowMenuImages(CVxRibbonBar& bar, bool show) {
    // Sets a flag and leaves menuImages as it is, so that the pictures can be taken up again
    // without knowing their ids.
    bar.ForEachElement([show](CVxRibbonElement& e) {
        if (e.kind == RibbonKind::MenuGallery)
            e.menuImagesShown = show;
    });
    bar.Notify(CVxRibbonBar::Change::Layout);
}

} // namespace studio_ribbon_layout

void CVxStudioRibbon::ClearImages(CVxRibbonBar& bar) {
    // Clears the three main categories and leaves the hidden ones with their pictures. A category
    // that is not found is skipped, so the call also works on a bar that has not been built.
    for (int data : {kTrayData, kModelData, kJobsData})
        if (CVxRibbonCategory* c = bar.GetCategory(bar.FindCategoryByData(data)))
            c->SetCategoryImages(0, 0, 0, 0, 0, 0);
    studio_ribbon_layout::ShowMenuImages(bar, false);
}

void CVxStudioRibbon::ResetImages(CVxRibbonBar& bar) {
    // 204 and 200 repeat the picture sets that AddTrayCategory and AddModelCategory assign, so a
    // change there has to be made here too.
    for (int data : {kTrayData, kModelData})
        if (CVxRibbonCategory* c = bar.GetCategory(bar.FindCategoryByData(data)))
            c->SetCategoryImages(204, 200, 16, 16, 24, 24);
    // The job manager's small pictures become its large ones.
    if (CVxRibbonCategory* c = bar.GetCategory(bar.FindCategoryByData(kJobsData)))
        c->SetCategoryImages(230, 230, 24, 24, 24, 24);
    studio_ribbon_layout::ShowMenuImages(bar, true);
}

VxTipImage CVxStudioRibbon::GetTipImage(const CVxRibbonBar& bar, int command) const {
    VxTipImage out;
    if (!m_Setup.tooltipDescriptions)
        return out;
    // This is the application button's id, set in AddApplicationMenu. Its picture is a resource,
    // whereas the recent files below use a picture from disk.
    if (command == 40464) {
        out.kind = VxTipImage::Resource;
        out.resource = 283;
        return out;
    }
    const std::vector<std::string>& recent = bar.ApplicationMenu().recentFiles;
    // Sixteen consecutive ids from 57616 stand for the recent files: 57618 gives index 2. An id
    // outside that range, or beyond the present list, returns no picture.
    const int n = command - 57616;
    if (n < 0 || n > 15 || n >= int(recent.size()))
        return out;
    std::string path = recent[std::size_t(n)];
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot counts as the start of an extension only behind the last slash: "/jobs/part.x" becomes
    // "/jobs/part.bmp", while "/jobs.old/part" keeps its folder name and becomes
    // "/jobs.old/part.bmp".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    path += ".bmp";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return out;
    // A picture past the limit is not cut short into a broken one: it is
    // left out.
    std::vector<std::uint8_t> bytes(kTipImageLimit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // A file shorter than the buffer puts the stream into a failed state although its bytes
    // arrived, so the count decides and not the stream.
    const std::size_t got = std::size_t(in.gcount());
    if (got == 0 || got > kTipImageLimit)
        return out;
    bytes.resize(got);
    out.kind = VxTipImage::File;
    out.bytes = std::move(bytes);
    return out;
}
