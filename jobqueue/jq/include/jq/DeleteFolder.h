#pragma once
// Deletes a folder with everything in it. Symbolic links are removed, never
// followed, so nothing outside the folder is touched.
// Thread rule: any thread.
#include "jq/jqExport.h"

// 1 when the folder was removed; 0 for an empty path, a path that is not a
// folder, or a failure.
extern "C" JQ_API int DeleteFolder(const char* path);
