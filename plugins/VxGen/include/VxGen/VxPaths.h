#pragma once
// Path helpers every tray plug-in names files with. Paths use "/"; a "\"
// written on another system separates folders as well, so that names kept
// in settings read alike.
// Thread rule: any thread.
#include "VxGen/VxGenExport.h"

#include <string>

// access(2) of `path` with `mode` (0 exists, 2 writable, 4 readable): 0 when
// allowed, -1 when not.
VXGEN_API int FmAccess(const char* path, int mode);
// The folder part, without its trailing separators ("" when there is none;
// "/" for a file in the root).
VXGEN_API std::string FmGetFolderName(const char* path);
// The name and extension after the last separator.
VXGEN_API std::string FmGetFileName(const char* path);
// The name without its extension (the text before its last ".").
VXGEN_API std::string FmGetTitleName(const char* path);
