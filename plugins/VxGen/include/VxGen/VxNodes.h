#pragma once
// The vocabulary of tray scene nodes that the tray application and every
// tray plug-in share: which node is the tray, which are models, assemblies,
// masters and slaves, and how lock modes and materials are kept. All of it
// lives in the nodes' user data and system data:
//   "VxType"      "Tray" on the tray; a slave's kind on a slave
//   "VxSlave"     a slave's master, as its item identifier "D;N"
//   "VxAssembly"  a non-zero integer marks an assembly (a group)
//   "VxMaterial"  material name of a model or group
//   "SLC"         "1" on a model read from an SLC contour file
//   "Build Style", "Lock Orientation", "Assembly Color Master"
// A null node gives false, 0 or null everywhere.
// Thread rule: the scene's thread.
#include "VxGen/VxGenExport.h"

#include <string>

class QxNode;
class QxScene;

VXGEN_API bool bVxIsTrayNode(const QxNode* node);
VXGEN_API bool IsTrayNode(const QxNode* node);
// Among the children of the scene's root: the first marked "Tray", else the
// first box node (type 5), else null.
VXGEN_API QxNode* pVxGetTrayNode(const QxScene* scene);
// A model the user placed: drawn plainly (no helper draw mask), neither a
// slave nor the tray; with `shownOnly`, also shown (it and every node above
// it), as the main window, the ribbon and the job preview ask.
VXGEN_API bool bVxIsObjectNode(const QxNode* node, bool shownOnly = false);
VXGEN_API bool bVxIsAssemblyNode(const QxNode* node, bool ancestors = false);
VXGEN_API bool bVxIsAssemblyChildNode(const QxNode* node, bool ancestors = false);
VXGEN_API bool bVxIsPartofAssembly(const QxNode* node);
// The outermost assembly above the node (null when it is in none).
VXGEN_API QxNode* pGetAssemblyNode(const QxNode* node);
// The nearest group (type 1, subtype 4) above the node.
VXGEN_API QxNode* pGetGroupNode(const QxNode* node);
// The colour master of the node's assembly: the node the outermost
// assembly's "Assembly Color Master" names, its document part ("D" of
// "D;N") replaced by the node's own, since a tray opened again lives under
// another document number than the one that wrote the key.
// Null outside an assembly or when no such node is found.
VXGEN_API QxNode* pGetMasterNode(const QxNode* node);
// The own "VxMaterial" of that master; empty without one.
VXGEN_API std::string sVxGetMasterMaterial(const QxNode* node);
VXGEN_API bool bVxIsSlaveNode(const QxNode* node, const char* master = nullptr);
VXGEN_API bool bVxIsSlaveNodeType(const QxNode* node, const char* type,
                                  const char* master = nullptr);
VXGEN_API QxNode* pVxGetMasterNode(const QxNode* node, const char* type = nullptr);
VXGEN_API bool IsOrientationLocked(const QxNode* node);
VXGEN_API bool IsSLC(const QxNode* node);
// The first non-empty "VxMaterial" of the node (and, when asked, of its
// ancestors); empty when none.
VXGEN_API std::string sVxGetMaterial(const QxNode* node, bool ancestors = false);

// "LockMode" as hexadecimal after "0x" and as decimal otherwise (slaves carry
// "0x1001"), 0 when absent.
VXGEN_API unsigned eVxGetLockMode(const QxNode* node);
// new = (old & ~clear) | set, written "%d" (empty for 0); nothing is written
// when it stays the same. True on success.
VXGEN_API bool bVxModifyLockMode(QxNode* node, unsigned clear, unsigned set);
// The lock bits 1 to 9 (moves, turns, scales) set inside an assembly,
// cleared outside one.
VXGEN_API bool bVxSetAssemblyChildNode(QxNode* node);
// Marks an existing node as an assembly named uniquely "Assembly".
VXGEN_API bool bVxSetAssemblyNode(QxNode* node);
// In one undo step "Set Material": "VxMaterial" set, and the outermost
// assembly's "Default Assembly Color Master" removed.
VXGEN_API bool bVxSetMaterial(QxNode* node, const char* material);
VXGEN_API const char* bGetSetMaterialName();
// A new empty group appended under `parent`: the user data of `baseData`
// (when given), "VxType" = type and "VxSlave" = master, the draw mask, and
// "LockMode" "0x1001" for draw mask 2. Null without a parent.
class QxNodeData;
VXGEN_API QxNode* pVxAddSlaveNode(QxNode* parent, const char* type, const char* master,
                                  unsigned drawMask, const QxNodeData* baseData = nullptr);
// A new assembly group in the node's parent, taking the node in: the group
// gets the node's matrix (the node the identity, so nothing moves),
// "VxAssembly" "1", a unique "ObjName" for `name` ("Assembly" when null or
// empty) and the node's units. Null when the node has no parent.
VXGEN_API QxNode* pVxAddAssemblyNode(QxNode* node, const char* name = nullptr);
