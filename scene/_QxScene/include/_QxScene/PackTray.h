#pragma once
// Pack files of any tree of light scene nodes: the tray file (the root's file
// name, as it stands on disk), its picture (".bmp" beside it) and every model
// file the nodes name, in one zip archive with the list "qpack.lst". Both the
// light document and the toolkit's scenes pack and unpack through these.
// Thread rule: any thread; one call per target at a time.
#include "_QxScene/QxNode_.h"
#include "_QxScene/_QxSceneExport.h"

#include "LinkBase/QxTypes.h"

#include <string>

// Packs into `destination` (the tray path with the extension "vzf" when
// empty); fails, leaving no pack behind, with the reason in `error`.
QXSCENE_API QxError PackTray(const QxNode_* root, const char* destination, std::string& error);
// Unpacks into `folder` (the pack's own folder when empty, made when
// missing) and gives the path of the tray the pack's list names.
QXSCENE_API QxError UnPackTray(const char* packPath, const char* folder, std::string& trayPath,
                               std::string& error);
