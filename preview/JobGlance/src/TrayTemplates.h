#pragma once
// The station's tray templates found in the toolkit's "Template/Models"
// folder; the map and its "trays.cfg" archive are the properties library's.
//
// Thread rule: any thread; nothing is shared.
#include "VxBuildProperies/TrayData.h"

#include <string>

// Every "*.vrntf" file of `folder` (any case of the extension, in name
// order): its tray node's record under the file name in lower case; a later
// name that differs only in case replaces the earlier. Templates without a
// tray node, or that cannot be read, are left out. When a template is
// found, the job preview's current document is closed afterwards and its
// window, when on the screen, is hidden while the templates are opened;
// without one the current document stays.
TrayTemplateMap ScanTemplateFolder(const std::string& folder);

// The map from `cfgPath` when it holds one; otherwise built from `folder`
// and, when a template was found, written to `cfgPath` (whole or not at all).
TrayTemplateMap LoadOrScanTrayTemplates(const std::string& cfgPath, const std::string& folder);
