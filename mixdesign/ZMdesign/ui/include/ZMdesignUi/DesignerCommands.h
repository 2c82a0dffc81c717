#pragma once
// The designer's menu and toolbar commands: their ids, menu texts (with the
// shortcut after a tab), status tips, the menu they stand in and whether
// running one needs a dialog.
//
// Thread rule: constant data.
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <string>
#include <vector>

namespace zmd {

struct DesignerCommand {
    int id;
    const char* menu; // "&File", "&File/&Rotate", ...
    const char* text; // the menu text, "\t" before the shortcut
    const char* tip;  // the status tip
    bool dialog;      // running it shows a dialog
    bool toolbar;     // also a button of the toolbar "Standard"
};

enum DesignerCommandId : int {
    kCmdCustomize = 126,
    kCmdLookFirst = 210,
    kCmdLookLast = 218,
    kCmdViewTop = 32711,
    kCmdViewFront = 32712,
    kCmdViewLeft = 32713,
    kCmdShowNeighbors = 32715,
    kCmdTransparent = 32716,
    kCmdToolSelect = 32721,
    kCmdToolSolidEllipse = 32727,
    kCmdMultislice = 32728,
    kCmdImportBitmaps = 32741,
    kCmdImportStl = 32742,
    kCmdExportStl = 32743,
    kCmdPreferences = 32751,
    kCmdConfiguration = 32752,
    kCmdSelectAll = 32761,
    kCmdErase = 32762,
    kCmdRotateCcwPixel = 32763,
    kCmdRotateCwPixel = 32764,
    kCmdRotateCcwMetric = 32765,
    kCmdRotateCwMetric = 32766,
    kCmdReplicate = 32771,
    kCmdRandom = 32772,
    kCmdReplace = 32773,
    kCmdRescale = 32774,
    kCmdInsert = 32812,
    kCmdRemove = 32814,
    kCmdInsertSlices = 32815,
    kCmdModels1 = 32817,
    kCmdModels3 = 32819,
    kCmdEditCmt = 32820,
    kCmdEncoded = 32821,
    kCmdNew = 57600,
    kCmdOpen = 57601,
    kCmdSave = 57603,
    kCmdSaveAs = 57604,
    kCmdPrintSetup = 57606,
    kCmdRecentFirst = 57616,
    kCmdRecentLast = 57619,
    kCmdCopy = 57634,
    kCmdPaste = 57637,
    kCmdAbout = 57664,
    kCmdExit = 57665,
    kCmdToolbar = 59392,
    kCmdStatusBar = 59393,
    kPaneSliceCoordinates = 122,
    kPaneUnitCoordinates = 123,
};

ZMDESIGNUI_API const std::vector<DesignerCommand>& DesignerCommands();
ZMDESIGNUI_API const DesignerCommand* FindDesignerCommand(int id);
// "id<TAB>text" with the text's tab written as the two characters "\t".
ZMDESIGNUI_API std::string CommandListLine(const DesignerCommand& command);

// The clipboard's type for slices, and the description it carries.
inline constexpr const char* kSlicesMimeType = "application/x-zmdesign-slices";
inline constexpr const char* kSlicesFormatName = "ZMDESIGN_CLIPBOARD_FORMAT";

} // namespace zmd
