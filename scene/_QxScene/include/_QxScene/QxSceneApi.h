#pragma once
// Plain functions of the light scene for programs that load the library by
// name to read the figures of a queued tray. They work on the one light
// document of the process. Thread rule: as QxScene_.
#include "_QxScene/_QxSceneExport.h"

#include <string>

extern "C" {

// Opens the tray file into the light document; 1 on success, 0 on failure.
QXSCENE_API int OpenDocument(const char* path);
// 1 and the value when the scene attribute exists, else 0 (out untouched).
QXSCENE_API int GetSceneProp(const char* section, const char* key, std::string* out);
// Closes the document; 1.
QXSCENE_API int CloseDocument();
}
