#pragma once
// Build settings that a tray document keeps in the user data of its scene: the
// tray's materials, job type and build policy, the tray's build parameters
// (carpet, pedestal, thickening, grids) and each model's build style, grid,
// hollowing and coating. The exports read and write them for the current
// scene, which the caller binds with SetScene or SetDocument2Scene.
//
// Without a current scene: CheckJobType gives 255, LoadBuildPolicy 0,
// GetTraySupport and GetTrayResins read the machine ini alone, LoadTrayParams
// and IsChanged fail, and SaveTrayParams writes nothing.
//
// Thread rule: the current scene pointer may be set from any thread; the scene
// itself belongs to the caller's thread (one thread at a time per scene).
#include "VxBuildProperies/MainFrame_Var.h"
#include "VxBuildProperies/ModelProp.h"
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include <functional>
#include <string>
#include <vector>

class CDocument;
class VxBox;
class VxNode;
class VxScene;

// Build policy bits of a tray ([Build Policy]).
inline constexpr int kPolicyAllowMix = 1;  // "Allow Mix": print by mixing materials
inline constexpr int kPolicyAllowDjHs = 2; // "Allow DJ HS": the DJ high-speed mode
inline constexpr int kPolicyAllowDjHq = 4; // "Allow DJ HQ": the DJ high-quality mode

extern "C" {
// Binds the current scene (not owned; null unbinds). Returns it.
VXBUILDPROPERIES_API VxScene* SetScene(VxScene* scene);
// Overlays one model's node settings onto `frame` (`node` is a scene-node
// handle, a node's GetInfo).
VXBUILDPROPERIES_API void ParseNode(void* node, MainFrame_Var* frame);
// True when the node (a scene-node handle) is a marked group of identical clones.
VXBUILDPROPERIES_API bool IsGroupOfClones(void* node);
// [Job Properties] "Job Type" of the current scene, 0 to 255; 255 when absent.
VXBUILDPROPERIES_API int CheckJobType();
// The build policy bits of the current scene; 0 without one.
VXBUILDPROPERIES_API int LoadBuildPolicy();
// True when the tray's stored parameters differ from the current record (or
// cannot be read).
VXBUILDPROPERIES_API bool IsChanged();
// Stores the current record's tray parameters into the scene when IsChanged.
VXBUILDPROPERIES_API void SaveTrayParams();
// The name of a grid style 0 to 3 ("Standard", "Heavy", "Lite", "Auto") into
// `dst` (at most size - 1 characters); empty for any other style. Returns dst.
VXBUILDPROPERIES_API char* GetGridQrName(int style, char* dst, int size);
}

// Without a current scene, takes the scene of the document from the scene
// bridge; then binds the document to the current scene. The result of
// VxScene::SetDocument, or 1 (failed) when there is no scene.
VXBUILDPROPERIES_API int SetDocument2Scene(CDocument* document);
// The current scene, or null.
VXBUILDPROPERIES_API VxScene* GetCurrentScene();

// A tray scene's user value of a section and key; false when it has none.
using SceneValueReader =
    std::function<bool(const char* section, const char* key, std::string& out)>;
// ParseNode for a scene that need not be the current one: the material's
// coating values come through `scene` (may be empty: none), and a node
// without "Lock Orientation" takes `current`'s (null: the current record's).
VXBUILDPROPERIES_API void ParseNodeWith(VxNode* node, MainFrame_Var* frame,
                                        const SceneValueReader& scene,
                                        const MainFrame_Var* current);

// The tray's build parameters from the current scene into `frame` (the current
// record when null). False when a required value is missing or empty, with the
// reason ("Bad VTF - ...") in `error`; the values read before it are kept.
VXBUILDPROPERIES_API bool LoadTrayParams(MainFrame_Var* frame, std::string* error = nullptr);

// A model's file name (without folder), its build box and its build settings
// into `mp`. The file name text is kept by the library for the process (one
// copy per distinct name), so `mp->sFileName` stays valid.
VXBUILDPROPERIES_API void GetModelProp(VxNode* node, ModelProp* mp);

// The tray box: the scene's tray box (fromScene), else VxStudio.ini [VxTray];
// its depth (Y) then scaled by yFactor.
VXBUILDPROPERIES_API void GetTraySize(VxScene* scene, VxBox& box, float yFactor, bool fromScene);

// The tray's support material: scene [Resin Type] "Support", else the machine
// ini's, else "Tintora390". Returns out.
VXBUILDPROPERIES_API std::string& GetTraySupport(std::string& out);
// The tray's model materials (first, second, third). zmRules > 0 leaves out the
// materials marked as used for material mixing only; `all` reads the second
// and third whatever the printer supports; without keepDuplicates a repeated
// name is listed once. The number of names.
VXBUILDPROPERIES_API int GetTrayResins(std::vector<std::string>& out, int zmRules, bool all,
                                       bool keepDuplicates);

// Decides how a job's materials print on the materials loaded in the printer.
// `loaded` is changed in place to the materials the printer must hold; an
// empty `job` is filled with the tray's materials. *dj on entry: non-zero when
// the job asks for a DJ mode. policy -1: the tray's policy. Results: 0 cannot
// print, 1 prints with the loaded materials (by mixing, or the single material
// is loaded), 2 DJ high speed, 4 DJ high quality. Null result pointers are
// allowed.
VXBUILDPROPERIES_API int ApplyPolicy(std::vector<std::string>& loaded,
                                     std::vector<std::string>& job, int* dj, char* highSpeed,
                                     char* mix, int policy);
