#pragma once
// Command ids of the framework: the file and edit commands keep the
// platform's ids, the toolkit's own lie in the 30000s.
// Thread rule: constants.
namespace qxcmd {

constexpr int kFileNew = 57600;
constexpr int kFileOpen = 57601;
constexpr int kFileClose = 57602;
constexpr int kFileSave = 57603;
constexpr int kFileSaveAs = 57604;
constexpr int kEditClear = 57632; // delete
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditPaste = 57637;
constexpr int kEditUndo = 57643;
constexpr int kEditRedo = 57644;
constexpr int kAppExit = 57665;
constexpr int kToolsOptions = 30003;
constexpr int kProperties = 30051;
constexpr int kGroup = 30053;
constexpr int kInsertModel = 30054;
constexpr int kFilePack = 30055;
constexpr int kToolsCustomize = 30056;
constexpr int kLayout1View = 30060; // 30060 .. 30063: one to four views
constexpr int kLayoutCameras = 30064;
constexpr int kLayoutLights = 30065;

} // namespace qxcmd
