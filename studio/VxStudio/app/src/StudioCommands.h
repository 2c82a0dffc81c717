/*
 * Gives the program's commands, ribbon categories and messages one compile-time number or text
 * each, so that code which maps, enables or shows them agrees on the value. Command ids must not
 * collide: CVarnoStudioApp::CommandMapsSound() reports an id that a command target mapped twice. A
 * second list, studio_app_commands in StudioAppCommands.cpp, draws on the same number range and
 * has to be checked before an id is added here. Message ids travel with their texts through
 * CStudioDialogs, which hands the id to its alert and help handlers and marks the box with it.
 */
#pragma once
// The program's command ids and the texts of its own messages.
// Thread rule: constants.
class CVxRibbonBar;

namespace studio_cmd {

// Ribbon categories by their data value.
inline constexpr int kTrayCategory = 5;
inline constexpr int kJobManagerCategory = 6;

// Application commands.
inline constexpr int kAppAbout = 57664;
inline constexpr int kHelpTopics = 57667;
inline constexpr int kBuildProperties = 40201;
inline constexpr int kDefaultProperties = 40426;
inline constexpr int kExitJobManager = 40441;
inline constexpr int kImportPackedJob = 30046;

// Tray document commands.
inline constexpr int kBuild = 40100;
// The three material ids run without a gap, so id - kMaterial1 gives 0 to 2 (40103 gives 2). The
// support material's id follows directly and would be offset 3.
inline constexpr int kMaterial1 = 40101;
inline constexpr int kMaterial2 = 40102;
inline constexpr int kMaterial3 = 40103;
inline constexpr int kSupportMaterial = 40104;
// Easily confused with kTimeEstimate: 40275 and 40255 are separate commands.
inline constexpr int kEstimate = 40275;
inline constexpr int kTimeEstimate = 40255;
// 40276, between this id and kEstimate, looks free but is kMachineProperties in
// StudioAppCommands.cpp.
inline constexpr int kAssemblyMap = 40277;
// The view layouts are a run from 40223 to 40226, though the two and three view ids stand further
// down. The number of views is id - 40222, so 40225 is three views. The ids on both sides of the
// run are taken, by kDisplayTrayBox and kLayoutLights.
inline constexpr int kSingleView = 40223;
inline constexpr int kFourViews = 40226;
inline constexpr int kPlacementValidation = 40251;
inline constexpr int kAutomaticPlacement = 40252;
inline constexpr int kFindFile = 40278;
inline constexpr int kExportPackedJob = 30045;
inline constexpr int kAdvancedProperties = 40288;
inline constexpr int kTransform = 30408;
// The undo batch of Transform (string 323).
inline constexpr const char* kTransformBatch = "&Transform";
inline constexpr int kLockOrientation = 40306;
inline constexpr int kGlossy = 40283;
inline constexpr int kMatte = 40284;
inline constexpr int kCoatWith = 40013;
inline constexpr int kObjectMaterial = 40012;
// The material of a selection whose models differ.
inline constexpr const char* kDifferentModels = "Different Models";
// Not the calibration tray, which is 40462 in StudioAppCommands.cpp and opens a model; this one
// concerns the shrink compensation of materials.
inline constexpr int kModelAccuracy = 40459;
inline constexpr int kConnectPrinter = 40443;
// Declared with the same value in studio_app_commands, where it is mapped to OnConnectPrinter().
// The two declarations must change together, or code using this one would address a command nobody
// mapped there.
inline constexpr int kConnect = 40279;
inline constexpr int kDefineColors = 40299;
inline constexpr int kColorLegend = 40257;
inline constexpr int kDisplayTray = 40442;
inline constexpr int kDelete = 40472;
inline constexpr int kDeleteObject = 30050;
inline constexpr int kSelectAll = 57642;
inline constexpr int kInsert = 30061;
inline constexpr int kImportVrml = 173;
inline constexpr int kImportAmf = 174;
inline constexpr int kImportDxd = 188;
inline constexpr int kMessagePane = 902;
inline constexpr int kModelsPane = 903;
// The status bar's cancel command: the engine's work for the window stops.
inline constexpr int kStopBuild = 59137;
inline constexpr int kRefreshAllViews = 40470;
// The tray's tools.
inline constexpr int kSelectPlane = 40240;
// The six alignments are consecutive and come in opposite pairs, so (id - kAlignBottom) / 2 names
// the pair: 40244 gives 3 / 2 = 1, front and back.
inline constexpr int kAlignBottom = 40241;
inline constexpr int kAlignTop = 40242;
inline constexpr int kAlignFront = 40243;
inline constexpr int kAlignBack = 40244;
inline constexpr int kAlignLeft = 40245;
inline constexpr int kAlignRight = 40246;
inline constexpr int kSection = 40253;
inline constexpr int kSplit = 40235;
inline constexpr int kSeparateShells = 40237;
inline constexpr int kConstraintsSettings = 40250;
inline constexpr int kDynamicChecking = 40254;
inline constexpr int kObjectProperties = 40230;
inline constexpr int kWriteNode = 40303;
inline constexpr int kHide = 40211;
inline constexpr int kHideOthers = 40212;
inline constexpr int kShowAll = 40213;
inline constexpr int kShowGroup = 40214;
inline constexpr int kInvertSelection = 30062;
inline constexpr int kTwoViews = 40224;
inline constexpr int kThreeViews = 40225;
inline constexpr int kLayoutLights = 40227;
inline constexpr int kLayoutCameras = 40228;
inline constexpr int kDisplayBoxes = 40220;
inline constexpr int kDisplayThickening = 40221;
inline constexpr int kDisplayTrayBox = 40222;
inline constexpr int kGroupToAssembly = 40210;
inline constexpr int kFillColor = 40231;
inline constexpr int kLayOn = 40232;
inline constexpr int kUnitsMillimetre = 40233;
inline constexpr int kUnitsInch = 40234;
inline constexpr int kSelectGroup = 30081;
inline constexpr int kSelectElement = 30082;
inline constexpr int kChangeUnitsDialog = 30409;
inline constexpr int kGridDefault = 40501;
inline constexpr int kGridReinforced = 40502;
inline constexpr int kKeptItem = 1030;
// The toolkit's object properties of the models' menu.
inline constexpr int kProperties = 30051;

// View commands.
inline constexpr int kZoomTray = 30021;
inline constexpr int kZoomWorkArea = 30022;
inline constexpr int kZoomObject = 30023;
inline constexpr int kDrawItems = 30038;

// Messages of the program's own, with no string id of the string table.
inline constexpr int kNoServerId = 0;
// A workstation's client program without a printer: Build stays off.
inline constexpr const char* kNoPrinterText =
    "No printer is chosen for the job queue client: trays can be prepared, Build is disabled "
    "until a printer is chosen (Connect).";
// The display has fewer colour bits than the program's pictures need.
inline constexpr int kShallowDisplayId = 141;
inline constexpr const char* kShallowDisplayText =
    "Varno Studio requires a 32 bit color quality display setting";
// The text asks for a decision, so it needs CStudioDialogs::Question(); Message() shows a single
// OK button and returns no answer.
inline constexpr int kConnectQuestionId = 61459;
inline constexpr const char* kConnectQuestionText =
    "You should be conected to Zuz Erevevu to work with Varno Studio\r\n Do you want to "
    "connect ?";
inline constexpr const char* kNoServerText =
    "No job queue server answers: trays can be prepared, Build is disabled until the server "
    "is found.";
// Zero is also what CStudioDialogs::Pending() reports for a window that carries no id, so messages
// with id 0 can be told apart by their text only.
inline constexpr int kRefusedId = 0;
inline constexpr const char* kEditRefusedText =
    "The job queue server did not take the edited job back.";
// The text announces the restart, so it has to be shown before the program closes.
inline constexpr int kMachineChangedId = 61474;
inline constexpr const char* kMachineChangedText =
    "Varno Studio will switch to the different  mode according to machine you are connected. "
    "The application will be restarted in order the configuration changes will take effect.";
// The platform's message that help could not be started.
inline constexpr int kHelpFailedId = 61703;
inline constexpr const char* kHelpFailedText = "Unable to start the help.";
// An alert handler receives the id without the text, so this notice and the next need different
// ids to be told apart there.
inline constexpr int kUnclosedNoticeId = 118;
inline constexpr const char* kUnclosedNoticeText = "Unclosed contours are detected!";
inline constexpr int kNormalsNoticeId = 119;
inline constexpr const char* kNormalsNoticeText = "Incorrect normals are found!";
// Has no id of its own beside it, unlike the two notices above.
inline constexpr const char* kCollisionNoticeText =
    "Overlapping models cannot be printed.\r\nSelect Automatic Placement,\r\nor separate the "
    "models manually,\r\nand resend this job.";

} // namespace studio_cmd
