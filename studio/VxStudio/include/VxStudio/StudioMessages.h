/*
 * Pairs each integer id kX with its English text kXText as compile-time constants. Only the shared
 * name ties the two halves together, so code that shows a message has to take both from the same
 * pair. Nothing here formats or displays: texts with %1, %2 or %s are templates to fill first, and
 * a few are openings to which file paths are added. Ids are unique except 0, which three messages
 * share. Being inline constexpr, the constants can be included in many source files and still have
 * one definition each.
 */
#pragma once
// The string-table texts of the tray core's messages and questions, by id.
namespace studio::msg {

inline constexpr int kTrayEmpty = 99;
inline constexpr const char* kTrayEmptyText = "The tray is Empty!";
inline constexpr int kJobInvalid = 101;
inline constexpr const char* kJobInvalidText = "The job is invalid!";
inline constexpr int kTooManyResins = 103;
inline constexpr const char* kTooManyResinsText = "Too many different resins!";
// This text is a question, as are those for bad normals, unclosed contours and collisions. The
// pair doesn't record that an answer is needed, so the code showing it must offer a choice and act
// on it.
inline constexpr int kNoAutoPlacement = 104;
inline constexpr const char* kNoAutoPlacementText =
    "Automatic Placement has not been performed, \r\nDo you want to proceed anyway?";
inline constexpr int kBadNormals = 105;
inline constexpr const char* kBadNormalsText =
    "Incorrect normals are found! \r\nDo you want to start job anyway?";
// Ids follow no order in this list (114 stands before 110 here), so search by value before giving
// a new message a number.
inline constexpr int kChangesLost = 114;
inline constexpr const char* kChangesLostText = "All changes will be lost, are you sure ?";
inline constexpr int kOverwrite = 110;
inline constexpr const char* kOverwriteText = "This Tray will be overwritten!";
inline constexpr int kPackFailed = 111;
inline constexpr const char* kPackFailedText = "Failed to pack the job for sending to Zuz Erevevu!";
inline constexpr int kServerTalkFailed = 115;
inline constexpr const char* kServerTalkFailedText =
    "Error while communicating with Zuz Erevevu!\r\nPress OK to resume";
// Followed by the model file's path.
inline constexpr int kCantFindFile = 116;
// The closing line break puts the path on a line of its own. Without it the path would run
// straight on after "File".
inline constexpr const char* kCantFindFileText = "Can't Find File\n";
inline constexpr int kNoModels = 117;
inline constexpr const char* kNoModelsText = "There are no models on the tray";
inline constexpr int kUnclosed = 121;
inline constexpr const char* kUnclosedText =
    "Unclosed contours are detected! \r\nDo you want to start job anyway?";
inline constexpr int kPlacementError = 143;
inline constexpr const char* kPlacementErrorText = "Error while Automatic Placement";
inline constexpr int kValidationError = 144;
inline constexpr const char* kValidationErrorText = "Error while Tray Validation";
inline constexpr int kBadGeometry = 160;
inline constexpr const char* kBadGeometryText = "The selected node contains bad geometry data";
inline constexpr int kResinParamsFailed = 360;
inline constexpr const char* kResinParamsFailedText =
    "Can't connect to Zuz Erevevu\r\nPress OK to resume";
inline constexpr int kTooHeavy = 163;
// Here %1 is the weight limit, while in the status pane's text %1 is the tray's own weight. With a
// limit of 20 and a tray of 23.5, this text needs 20 and the pane 23.5.
inline constexpr const char* kTooHeavyText =
    "Tray Weight exceeds the limit allowed for printing\r\nRemove model(s) to reduce the total "
    "tray weight to under %1 kg";
// The status pane's text while the tray is too heavy: %1 kilograms.
inline constexpr int kTrayWeightPane = 164;
inline constexpr const char* kTrayWeightPaneText = "Tray Weight:  %1 kg";
inline constexpr int kNoRoomSome = 2;
// The quotation marks are written as raw UTF-8 bytes. The literal is cut after \x98 because a hex
// escape takes in every hex digit that follows, and the B of "Build" is one: joined, it would read
// as \x98B and no longer fit a byte. No cut is needed after \x99, since a comma is not a hex
// digit.
inline constexpr const char* kNoRoomSomeText =
    "There is not enough room for all objects on the tray!\nSome models are outside tray "
    "limits.\n While proceeding to \xe2\x80\x98"
    "Build\xe2\x80\x99, extra remaining models will be arranged in a new tray.";
// Opens with the same sentence as id 2 but promises no new tray for the models left over, so the
// two can't be swapped.
inline constexpr int kNoRoom = 9;
inline constexpr const char* kNoRoomText = "There is not enough room for all objects on the tray!";
inline constexpr int kCollision = 220;
inline constexpr const char* kCollisionText =
    "Overlapping models cannot be printed.\r\nSelect Automatic Placement,\r\nor separate the "
    "models manually,\r\nand resend this job.\r\nDo you want to proceed anyway?";
inline constexpr int kSomeOutside = 61455;
inline constexpr const char* kSomeOutsideText =
    "Some models are outside tray limits!\nExtra remaining models will be arranged in a new "
    "tray.";
inline constexpr int kSameName = 61456;
inline constexpr const char* kSameNameText =
    "Two or more models on tray have the same name,\r\n Please remove selected models from the "
    "tray, rename and reinsert them.";
inline constexpr int kAllOutside = 61468;
inline constexpr const char* kAllOutsideText =
    "All models are outside tray limits!\nPlease reposition.";
// Differs from id 61455 in what it tells the user: there the extra models go to a new tray, here
// the user must reposition them. Id 61468 covers the case where no model is inside.
inline constexpr int kOutsideLimits = 113;
inline constexpr const char* kOutsideLimitsText =
    "Some models are outside tray limits. Please reposition!";
inline constexpr int kCannotRotate = 61458;
inline constexpr const char* kCannotRotateText = "Can't rotate this model";
inline constexpr int kMemoryShort = 5;
inline constexpr const char* kMemoryShortText =
    "Estimated needed memory exceeds the available memory.\nWould you like to continue loading?";
inline constexpr int kPermissionDenied = 61191;
inline constexpr const char* kPermissionDeniedText =
    "You do not have the permission to save this file(s)";
// A tray's model files that could not be read at open, one a line after
// this text.
inline constexpr int kModelFilesUnread = 0;
// Ends at the colon with no line break, unlike the text for a missing file, so whoever adds the
// list must also put a break before the first file.
inline constexpr const char* kModelFilesUnreadText =
    "These model files of the tray cannot be read; their models stay in the tray "
    "without geometry until the files are back:";
// A tray whose model files are missing cannot be built, checked or
// estimated: %1 names that work; the files follow, one a line.
inline constexpr int kModelFilesMissing = 0;
// %1 must be a past participle to fit the sentence: "built" gives "The tray cannot be built: ...".
// As above, the text ends at the colon, so the break before the first file has to be added.
inline constexpr const char* kModelFilesMissingText =
    "The tray cannot be %1: the files of these models are missing. Put the files back, or "
    "delete their models from the tray:";
inline constexpr int kNotSupported = 109;
inline constexpr const char* kNotSupportedText = "This file format is not supported!";

inline constexpr int kColorsNotMatched = 182;
inline constexpr const char* kColorsNotMatchedText =
    "The selected tray materials do not provide the required model colors.\nCorrect the material "
    "assignments manually.";
// The import's failures by kind: the file is invalid, or no loader takes it.
inline constexpr int kAmfInvalid = 184;
// The invalid and not supported groups run in parallel: AMF, VRML, DXD, then a general text for
// other files. One id can't be computed from the other: AMF is 184 and 178, VRML 183 and 177, the
// general pair 185 and 179, each 6 apart, but DXD is 187 and 190.
inline constexpr const char* kAmfInvalidText = "The selected AMF file(s) are invalid.";
inline constexpr int kVrmlInvalid = 183;
inline constexpr const char* kVrmlInvalidText = "The selected VRML file(s) are invalid.";
inline constexpr int kDxdInvalid = 187;
inline constexpr const char* kDxdInvalidText = "The selected DXD file(s) are invalid.";
inline constexpr int kFileInvalid = 185;
inline constexpr const char* kFileInvalidText = "The selected file(s) are invalid.";
inline constexpr int kAmfNotSupported = 178;
inline constexpr const char* kAmfNotSupportedText = "The selected AMF file(s) are not supported.";
inline constexpr int kVrmlNotSupported = 177;
inline constexpr const char* kVrmlNotSupportedText = "The selected VRML file(s) are not supported.";
inline constexpr int kDxdNotSupported = 190;
inline constexpr const char* kDxdNotSupportedText = "The selected DXD file(s) are not supported.";
inline constexpr int kFileNotSupported = 179;
inline constexpr const char* kFileNotSupportedText = "The selected file(s) are not supported.";

// The materials of an inserted model assembly package.
inline constexpr int kMultiMaterialPackage = 8;
inline constexpr const char* kMultiMaterialPackageText =
    "You cannot open this file because it was designed for Multi-Material build";
inline constexpr int kUnknownPackageMaterials = 61464;
// One %1 stands for all the unknown materials, so several names must be joined into a single
// string before it is filled in.
inline constexpr const char* kUnknownPackageMaterialsText =
    "Some of the materials (%1) used by this part/assembly are not supported by user Varnoe "
    "Studio. Please install relevant Varno Studio materials software patch. Do you want to load "
    "this part/assembly with default materials?";
inline constexpr int kPackageMaterialsMismatch = 61467;
// The text sends the user to Help, so the dialog showing it needs a Help button. It has no
// placeholders.
inline constexpr const char* kPackageMaterialsMismatchText =
    "You cannot import this object because its materials do not match the materials assigned to "
    "an object already on the build tray.\n\nClick Help to see options for printing this "
    "object.\n\n";

// An older tray's materials against the station's.
inline constexpr int kOtherSystem = 107;
// The %s marks are filled by position: first the system the tray was designed for, then the one
// configured now. Swapping them still gives a readable sentence, but a false one.
inline constexpr const char* kOtherSystemText =
    "This Tray was designed for the %s system.\n\rYou cannot open the file because you are "
    "working in Varno Studio configured for the %s system";
inline constexpr int kModelDiffers = 108;
inline constexpr const char* kModelDiffersText =
    "This tray was prepared for building with \r\nModel Material %s, while current Material is "
    "%s.\r\nDo you want to build this tray using current Material?";
inline constexpr int kSupportDiffers = 167;
inline constexpr const char* kSupportDiffersText =
    "This tray was prepared for building with \r\nSupport Material %s, while current Material "
    "is %s.\r\nDo you want to build this tray using current Material?";
inline constexpr int kBothDiffer = 168;
// Takes four strings in this order: the tray's model material, the tray's support material, the
// current model material, the current support material. The single-material texts take two, the
// tray's and then the current one, so the argument lists are not interchangeable.
inline constexpr const char* kBothDifferText =
    "This tray was prepared for building with \r\nModel Material %s and Support Material %s, "
    "while current Model Material is %s and Support Material is %s.\r\nDo you want to build "
    "this tray using current Materials?";
inline constexpr int kTrayMaterialsUnknown = 61473;
// Same %1 rule as id 61464; the text differs in naming the tray as what uses the materials, though
// its closing question still says part/assembly.
inline constexpr const char* kTrayMaterialsUnknownText =
    "Some of the materials (%1) used by this tray are not supported by user Varnoe Studio. "
    "Please install relevant Varno Studio materials software patch. Do you want to load this "
    "part/assembly with default materials?";
// The alerts of the material combos: a one-material job of a material the
// printer builds only in mixes, and materials that cannot share a job.
inline constexpr int kMultipleMaterialsOnly = 3005;
inline constexpr const char* kMultipleMaterialsOnlyText =
    "Selected material can be used in \u2018Multiple Materials\u2019 mode only";
inline constexpr int kMaterialsNotTogether = 3008;
inline constexpr const char* kMaterialsNotTogetherText =
    "These materials can not be used together!";

// The units check of an inserted model: %1 the proposed units, %2 the
// model's own.
inline constexpr int kUnitsVerySmall = 1100;
// %1 appears twice and must be replaced in both places. With inches proposed for a model in
// millimetres, %1 is the inch name and %2 the millimetre name. A very small part leads to a larger
// unit, a very big one to a smaller unit.
inline constexpr const char* kUnitsVerySmallText =
    "This part is very small. It is possible that this is an %1 part\nand you are working in "
    "%2.\n\nDo you want to convert the part to %1 ?";
inline constexpr int kUnitsTooSmall = 1101;
inline constexpr const char* kUnitsTooSmallText =
    "This part is too small even in %1\n\nDo you still want to convert the part to %1 ?";
inline constexpr int kUnitsLargest = 1102;
// There is no larger unit to propose, so %1 here is the unit being worked in, not a proposed one,
// and nothing is asked. The text for the smallest unit works the same way.
inline constexpr const char* kUnitsLargestText =
    "This part is very small. You are working in %1.\n%1 is the largest available unit.";
inline constexpr int kUnitsVeryBig = 1103;
inline constexpr const char* kUnitsVeryBigText =
    "This part is very big. It is possible that this is a %1 part\nand you are working in "
    "%2.\n\nDo you want to convert the part to %1 ?";
inline constexpr int kUnitsTooBig = 1104;
inline constexpr const char* kUnitsTooBigText =
    "This part is too big even in %1\n\nDo you still want to convert the part to %1 ?";
inline constexpr int kUnitsSmallest = 1105;
inline constexpr const char* kUnitsSmallestText =
    "This part is very big. You are working in %1.\n%1 is the smallest available unit.";

// The core's own messages, with no string id of the string table.
// An AddJob whose answer was lost while the queue does not show the job.
inline constexpr int kMayBeQueued = 0;
// The outcome is unknown, not failed: sending the job again at once could queue it twice, which is
// why the user is told to look in the queue first.
inline constexpr const char* kMayBeQueuedText =
    "The job queue server did not answer: the job may have been queued. Look for it in the job "
    "queue before building this tray again.";

// The material check of an opened tray: models whose material the station
// cannot build took the default material (3009 for a tray of another
// printer being converted, 3007 otherwise).
inline constexpr int kMaterialsConverted = 3009;
// Reports a change already made to the models and asks nothing. It has no placeholders, so it
// doesn't say which models or materials were affected.
inline constexpr const char* kMaterialsConvertedText =
    "This tray built for the different package\nand contains the illegal materials or modes\n"
    "these properties changed to the default to be compatible with the current package";
inline constexpr int kMaterialsChanged = 3007;
inline constexpr const char* kMaterialsChangedText =
    "Note, if you change the primary material selection\nlisted on the ribbon\nit affects "
    "material assignments to objects on the tray";

} // namespace studio::msg
