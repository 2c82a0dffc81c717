/*
 * Holds the designer's command table, one row per menu entry, and two helpers that read it.
 * DesignerCommands() owns the rows, FindDesignerCommand() turns an id into its row, and
 * CommandListLine() writes a row as one line of text. The table is built on the first call and
 * handed out as const, so the address of a row can be kept. The id is what identifies a row; the
 * text cannot, since "Pixel", "Metric" and "Recent File" each occur more than once.
 */
#include "ZMdesignUi/DesignerCommands.h"

namespace zmd {

// The rows sit in a function-local static, so the table is complete whenever it is first asked
// for, even from another static's initialiser. A slash in the menu path names a submenu:
// "&Edit/Rotate CCW" puts Pixel and Metric one level below Edit. In a text, & marks the access key
// and the part after the tab is the shortcut shown beside the entry, as Qt menus read them. Rows
// 210 to 218 are the looks; CMainFrame starts with 214, so that row must stay.
const std::vector<DesignerCommand>& DesignerCommands() {
    // Menu order; the toolbar's buttons are those marked.
    static const std::vector<DesignerCommand> commands = {
        {kCmdNew, "&File", "&New", "Create a new unit", false, true},
        {kCmdOpen, "&File", "&Open...\tCtrl+O", "Open a unit of the material database", true, true},
        {kCmdSave, "&File", "&Save\tCtrl+S", "Save the unit", false, true},
        {kCmdSaveAs, "&File", "Save &As...", "Save the unit under a new name", true, false},
        {kCmdImportBitmaps, "&File", "Import &Bitmaps\tCtrl+B",
         "Import bitmaps into the selected slices", true, false},
        {kCmdImportStl, "&File", "Import S&TL\tCtrl+T", "Make a unit of an STL model", true, false},
        {kCmdExportStl, "&File", "&Export STL\tCtrl+E", "Write the unit as an STL model", true,
         false},
        {kCmdEditCmt, "&File", "Edit CMT &File", "Open the unit's comment file", false, false},
        {kCmdEncoded, "&File", "En&coded", "Save the unit encoded", false, false},
        {kCmdPrintSetup, "&File", "P&rint Setup...", "Change the printer and printing options",
         true, false},
        {kCmdRecentFirst, "&File", "Recent File", "Open this unit", false, false},
        {kCmdRecentFirst + 1, "&File", "Recent File", "Open this unit", false, false},
        {kCmdRecentFirst + 2, "&File", "Recent File", "Open this unit", false, false},
        {kCmdRecentLast, "&File", "Recent File", "Open this unit", false, false},
        {kCmdExit, "&File", "E&xit", "Quit the designer", false, false},
        {kCmdCopy, "&Edit", "&Copy\tCtrl+C", "Copy the selected slices", false, true},
        {kCmdPaste, "&Edit", "&Paste\tCtrl+V", "Paste slices at the current slice", false, true},
        {kCmdSelectAll, "&Edit", "Select &All", "Select every slice", false, false},
        {kCmdErase, "&Edit", "&Erase", "Fill the selected slices with the primary material", false,
         false},
        {kCmdInsert, "&Edit", "&Insert", "Insert a slice at the current slice", false, false},
        {kCmdInsertSlices, "&Edit", "I&nsert Slices...", "Insert slices at the current slice", true,
         false},
        {kCmdRemove, "&Edit", "&Remove", "Remove the selected slices", false, false},
        {kCmdReplicate, "&Edit", "&Replicate slices...",
         "Repeat the selected slices through the unit", true, false},
        {kCmdRandom, "&Edit", "Random &Generator ", "Fill with a random mix", true, false},
        {kCmdReplace, "&Edit", "Replace &Material", "Replace materials", true, false},
        {kCmdRotateCcwPixel, "&Edit/Rotate CCW", "Pixel",
         "Turn the unit a quarter counter-clockwise", false, false},
        {kCmdRotateCcwMetric, "&Edit/Rotate CCW", "Metric",
         "Turn the unit a quarter counter-clockwise, keeping its extent", false, false},
        {kCmdRotateCwPixel, "&Edit/Rotate C&W", "Pixel", "Turn the unit a quarter clockwise", false,
         false},
        {kCmdRotateCwMetric, "&Edit/Rotate C&W", "Metric",
         "Turn the unit a quarter clockwise, keeping its extent", false, false},
        {kCmdRescale, "&Edit", "Re&scale unit...", "Resample the unit to new sizes", true, false},
        {kCmdPreferences, "&Edit", "&Preferences\tCtrl+P", "Edit the unit's description", true,
         false},
        {kCmdConfiguration, "&Edit", "Con&figuration", "Edit the printing resolution", true, false},
        {kCmdToolbar, "&View", "&Toolbar", "Show or hide the toolbar", false, false},
        {kCmdStatusBar, "&View", "&Status Bar", "Show or hide the status bar", false, false},
        {kCmdViewTop, "&View", "T&op", "See the unit from the top", false, true},
        {kCmdViewFront, "&View", "&Front", "See the unit from the front", false, true},
        {kCmdViewLeft, "&View", "&Left", "See the unit from the left", false, true},
        {kCmdShowNeighbors, "&View", "Show &Neighbors", "Show copies of the slice around it", false,
         true},
        {kCmdTransparent, "&View", "Trans&parent",
         "See deeper slices through the transparent material", false, true},
        {210, "&View/&Application Look", "Windows &2000", "Plain look", false, false},
        {211, "&View/&Application Look", "Office &XP", "Light look", false, false},
        {212, "&View/&Application Look", "&Windows XP", "The desktop's look", false, false},
        {213, "&View/&Application Look", "Office 200&3", "Light look", false, false},
        {214, "&View/&Application Look", "Visual Studio.NET 200&5", "Plain look", false, false},
        {215, "&View/&Application Look", "&Blue Style", "Blue look", false, false},
        {216, "&View/&Application Look", "B&lack Style", "Dark look", false, false},
        {217, "&View/&Application Look", "&Silver Style", "Silver look", false, false},
        {218, "&View/&Application Look", "&Aqua Style", "Aqua look", false, false},
        {kCmdCustomize, "&View", "Customize...", "Show or hide the toolbar's buttons", true, false},
        {kCmdToolSelect, "&Tools", "&Select", "Follow the mouse without drawing", false, true},
        {32722, "&Tools", "&Point", "Draw points", false, true},
        {32723, "&Tools", "&Line", "Draw lines", false, true},
        {32724, "&Tools", "&Rectangle", "Draw rectangles", false, true},
        {32725, "&Tools", "&Solid Rectangle", "Draw filled rectangles", false, true},
        {32726, "&Tools", "&Ellipse", "Draw ellipses", false, true},
        {32727, "&Tools", "S&olid Ellipse", "Draw filled ellipses", false, true},
        {kCmdMultislice, "&Tools", "&Multislice", "Repeat strokes on every selected slice", false,
         true},
        {32817, "&Tools/Number of Model Materials", "1", "Work with one model material", false,
         false},
        {32818, "&Tools/Number of Model Materials", "2", "Work with two model materials", false,
         false},
        {32819, "&Tools/Number of Model Materials", "3", "Work with three model materials", false,
         false},
        {kCmdAbout, "&Help", "&About ZMdesign...", "Show the program's version", true, false},
    };
    // Callers share this one table instead of getting a copy. FindDesignerCommand() depends on
    // that, because a pointer into a temporary copy would dangle.
    return commands;
}

// Scans from the top and returns the first row with the id, so a later row that repeated an id
// would not be reachable here. The pointer aims into the static table: the caller does not own it,
// and it stays valid while the program runs. An id without a row gives null, which the caller must
// test for.
const DesignerCommand* FindDesignerCommand(int id) {
    // The loop variable has to be a reference, since its address is what gets returned.
    for (const DesignerCommand& c : DesignerCommands())
        if (c.id == id)
            return &c;
    return nullptr;
}

// Gives the id in decimal, one real tab and the text, with no line end, so the caller adds its
// own. The & marks are kept: row 210 gives 210, a tab and "Windows &2000".
std::string CommandListLine(const DesignerCommand& command) {
    std::string text;
    // A tab inside the text is written as a backslash and a t, which leaves the tab after the id
    // as the single real one, so a reader can split the line there. The Open row's text thus ends
    // in the visible characters \tCtrl+O, while "&New" passes unchanged.
    for (const char* p = command.text; *p; ++p)
        text += *p == '\t' ? std::string("\\t") : std::string(1, *p);
    return std::to_string(command.id) + "\t" + text;
}

} // namespace zmd
