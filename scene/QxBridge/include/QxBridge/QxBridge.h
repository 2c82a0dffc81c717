#pragma once
// The door to the scene: binders that hand out scenes, nodes and matrices of
// the active scene bridge, the node and tray functions of the system's
// user-data conventions and build boxes, and the document and pack functions
// of the job queue server.
//
// The scene-geometry switch picks the bridge: 0 (at load) the light scene
// graph of this library, non-zero the bridge over the outside toolkit
// (registered through Providers.h; without it the binders answer null).
//
// Ownership: every VxNode* and VxMatrix* handed out is new and deleted by the
// caller, unless a function says otherwise; the scene of GetScene belongs to
// the bridge and is never deleted.
//
// Thread rule: the switch is atomic; the static light scene and the light
// document are shared by the process and callers serialise their use of them.
#include "QxBridge/QxBridgeExport.h"

#include "LinkBase/VxBox.h"
#include "LinkBase/VxColor.h"
#include "LinkBase/VxMatrix.h"
#include "LinkBase/VxNode.h"
#include "LinkBase/VxScene.h"

#include <string>

class CDocument;

QXBRIDGE_API void UseSceneGeometry(int flag);
QXBRIDGE_API bool bUseSceneGeometry();
// Null for a null document; else the light scene, opened (again) on the
// document's path name, or the toolkit bridge's scene of the document.
QXBRIDGE_API VxScene* GetScene(CDocument* document);
QXBRIDGE_API VxScene* GetScene(void* toolkitScene);
// A new identity matrix of the active bridge.
QXBRIDGE_API VxMatrix* GetVxMatrix();
// A new wrapper of a node handle (a null handle gives a null node).
QXBRIDGE_API VxNode* GetNode(void* handle);
// The toolkit's automatic layout; 0 on the light scene graph.
QXBRIDGE_API int VxPlacementAutoLayout1(VxScene* scene, VxBox& trayBox);

QXBRIDGE_API int bVxIsTrayNode(VxNode* node);
QXBRIDGE_API int IsTrayNode(VxNode* node);
QXBRIDGE_API int bVxIsSlaveNode(VxNode* node, const char* master);
QXBRIDGE_API int bVxIsObjectNode(VxNode* node);
QXBRIDGE_API int bVxIsAssemblyNode(VxNode* node, int searchUp);
QXBRIDGE_API int bVxIsPartofAssembly(VxNode* node);
// The outermost assembly of the unbroken chain enclosing the node, or null.
QXBRIDGE_API VxNode* pGetAssemblyNode(VxNode* node);
// The nearest ancestor of type 1 and sub-type 4, or null.
QXBRIDGE_API VxNode* pGetGroupNode(VxNode* node);
// The next sibling (or parent); the given wrapper is deleted only when the
// result is not a null node.
QXBRIDGE_API VxNode* pVxGetNextNode(VxNode* node);
QXBRIDGE_API VxNode* pVxGetParentNode(VxNode* node);
// The child of the first top node marked "VxType" "Tray", else its first box
// child, else null.
QXBRIDGE_API VxNode* pVxGetTrayNode(VxScene* scene);
QXBRIDGE_API int bVxSetMaterial(VxNode* node, const char* name);
QXBRIDGE_API std::string sVxGetMaterial(VxNode* node, int searchUp);
QXBRIDGE_API std::string sVxGetMasterMaterial(VxScene* scene, VxNode* node);
// Writes the colour of a material to the machine ini; 0 when it cannot.
QXBRIDGE_API int bVxSetMaterialColor(const char* material, VxColor color);
// The colour of a material from the machine ini; 0 (colour unchanged) when
// the ini holds none for it.
QXBRIDGE_API int bVxGetMaterialColor(const char* material, VxColor& color);
QXBRIDGE_API void SetAssemblyNodeColor(VxNode* node, VxColor& color);
// The build style: a model's "Build Style" (else the current record's Style);
// for a group the style its children share, 0 when a child is a slave or the
// tray, -1 when they differ, the group is empty or no record is available.
QXBRIDGE_API int GetNodeStyle(VxNode* node);
// Millimetres: the larger thickening of the node's style; for a style outside
// 0 to 3 (mixed styles) the largest of every style. 0 without a record.
QXBRIDGE_API double GetNodeThick(VxNode* node);
QXBRIDGE_API bool IsSLC(VxNode* node);
// 1 with the node's box (an SLC node's from its contour file), else 0.
QXBRIDGE_API int GetNodePropertyBoundingBox(VxNode* node, VxBox& box, int option,
                                            const VxMatrix* matrix);
QXBRIDGE_API int bVxGetTrayBoundingBox(VxNode* trayNode, VxBox& box, bool preferMax);
QXBRIDGE_API int bVxGetTrayBoundingBox(VxScene* scene, VxBox& box, bool preferMax);
// The box a model occupies when built: its box (under `matrix` when given),
// scaled by the machine's factors when `scale` is set, grown by its support
// thickening and by the pedestal or object offset below; 1 when computed.
QXBRIDGE_API int bVxGetBoundingBox(VxScene* scene, void* handle, VxBox& box, int option, int scale,
                                   int show, VxMatrix* matrix);

extern "C" {
// Opens a tray file in the light scene graph as a document (title: the path
// when null). The document belongs to the library until the next call; null
// when the file cannot be opened or scene geometry is in use.
QXBRIDGE_API CDocument* OpenDocumentFile(const char* path, const char* title);
// 1 when the light scene's tray was packed into `packPath`.
QXBRIDGE_API int PackModel(const char* packPath);
// Unpacks and opens the tray; its path goes into `trayPath`, a buffer of at
// least PATH_MAX (4096) characters (0 when the path does not fit). 0 on
// failure; a missing pack file is also shown to the user.
QXBRIDGE_API int UnPackModel(const char* packPath, const char* folder, char* trayPath);
}
