#pragma once
// The road by which programs reach the station's dialog library
// (VxProperies): each call loads "libVxProperies.so" by name (it stays
// loaded), finds the entry by its name and calls it. When the library or the
// entry is missing nothing happens and the call gives the neutral result
// written beside it. No Qt here: window arguments are QWidget pointers
// passed as void*.
//
// The library is looked for in the folder named by VARNO_VXPROPERIES_DIR
// when that is set, else beside this link library, else on the loader's
// search path.
//
// Thread rule: as the library's entries (VxProperies/VxProperies.h).
#include <cstdint>
#include <string>
#include <vector>

class CDocument;
struct MainFrame_Var;

#define VXPROPERIESLINK_API __attribute__((visibility("default")))

namespace vxproperies_link {

// The library's file name.
inline constexpr const char* kLibraryName = "libVxProperies.so";

// The entry `name` of the library, null when the library or the entry is
// missing.
VXPROPERIESLINK_API void* FindExport(const char* name);

// Neutral results: nothing happens, 0 (dialogs: not shown).
VXPROPERIESLINK_API void CallSetAppMainWnd(void* window);
VXPROPERIESLINK_API void CallSetMainWnd(void* window);
VXPROPERIESLINK_API void CallSetSceneDocument(CDocument* document);
VXPROPERIESLINK_API void CallSetLocal();
VXPROPERIESLINK_API void CallCreateMatrixEvents();
VXPROPERIESLINK_API void CallDeleteMatrixEvents();
VXPROPERIESLINK_API void CallOnSelChanged();
VXPROPERIESLINK_API int CallBuildPropModal(int materialChanged);
// Without the library: the proposed job type (jobType when 0 or above,
// else 255), as if the user took it.
VXPROPERIESLINK_API int CallSaveBuildPolicy(int ask, int noRatio, void* window, int jobType);
// Without the library: 255 (nothing chosen).
VXPROPERIESLINK_API int CallChoseDJJobType(int ask, int noRatio, void* window);
VXPROPERIESLINK_API int CallDefaultPropModal(MainFrame_Var* record);
VXPROPERIESLINK_API int CallModelAccModal(const std::vector<std::string>* materials);
VXPROPERIESLINK_API int CallShowAdvansedProp();
VXPROPERIESLINK_API int CallShowCoatProp(const char* material);
VXPROPERIESLINK_API int CallShowRelativeDlg();
VXPROPERIESLINK_API int CallSetStyle(int style);
VXPROPERIESLINK_API int CallShowPropModal();
VXPROPERIESLINK_API int CallGetMachineAddr();
VXPROPERIESLINK_API int CallSetMashineType();
// Without the library the buffer is left as it is.
VXPROPERIESLINK_API int CallGetJQAddr(char* buffer, int size);
VXPROPERIESLINK_API int CallBuildJQPropModal();
VXPROPERIESLINK_API int CallDirectprintingpluginDialog();
VXPROPERIESLINK_API void CallHelpDialogJQ();
// Without the library: an empty description and black (0).
VXPROPERIESLINK_API uint32_t CallGetResinDesc(const char* material, char* description, int size);
// Without the library: an empty list.
VXPROPERIESLINK_API int CallGetAvailableResinsList(std::vector<std::string>* out, int moreThanTwo);
// Without the library: zeros and 0.
VXPROPERIESLINK_API int CallGetBuildCube(float* x, float* y, float* z);

} // namespace vxproperies_link
