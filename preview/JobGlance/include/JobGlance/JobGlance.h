#pragma once
// The job preview library: one tray at a time (the current document) whose
// models are drawn into picture files beside the tray file: "NAME.bmp"
// (640 x 400, the tray as it stands) and "NAME_progress.jpg" (clipped at the
// build height, the finished models in the ready colour). The build engine
// reaches ShowReadyNodes, ShowLayerSection and HideNode through its job
// preview registration (LayerSection/JobPreview.h), which this library makes
// when it loads.
//
// The calls keep the names callers know them by, in a namespace of their
// own: the scene bridge exports the plain C names OpenDocumentFile,
// PackModel and UnPackModel, and both libraries live in one process.
//
// Thread rule: one thread (the caller's window thread); the library has no
// threads of its own.
#include "JobGlance/JobGlanceExport.h"

class CJobDocument;

namespace jobglance {

// Opens the tray file as the current document (the previous one is closed
// first); title null keeps the path as the title. The document belongs to
// the library until it closes; null when the file cannot be read.
JOBGLANCE_API CJobDocument* OpenDocumentFile(const char* path, const char* title);
// Closes the current document.
JOBGLANCE_API void CloseAllDocuments();
// The current document, or null.
JOBGLANCE_API CJobDocument* GetScene();
// Writes the current tray's picture "NAME.bmp"; true when written.
JOBGLANCE_API bool CreateSceneBitmap();
// Hides the node (or, when the node is or lies in an assembly, the node's
// own children) and writes the tray's picture again; nothing when no
// document is current or no node has the identifier.
JOBGLANCE_API void HideNode(const char* nodeId);
// Colours every visible model directly under the tray's top whose build box
// lies wholly below `height` (mm) with "ReadyColor" of [VxPlacementValidation]
// of VxStudio.ini (0x00BBGGRR; default black). Colours stay.
JOBGLANCE_API void ShowReadyNodes(float height);
// Clips the tray above `height` (mm), with ShowReadyNodes when showCompleted
// is set, and writes "NAME_progress.jpg": 1 written, 0 failed; 1 when no
// document is current.
JOBGLANCE_API int ShowLayerSection(float height, int showCompleted);
// The caption of the preview's main window after the document's title
// ("Job Progress", "Job Review"); null or empty: the program's name again.
// Without a window library, no effect.
JOBGLANCE_API void SetTitle(const char* title);

// The library's main window: with a window library registered
// (JobGlance/JobGlanceWindows.h) its hidden main window is made and its
// handle answered; without, the preview draws into picture files only and
// the answer is a non-zero handle. 0 after Exit. With loadTrays the tray templates are loaded from
// "trays.cfg" of the data folder, or, when that file holds none, read from the toolkit's
// "Template/Models" folder ([Env] QR_ROOT of VxStudio.ini) and written to it.
JOBGLANCE_API int GetMainWnd(int loadTrays);
// Ends the library's use: the main window is destroyed (its handle given up).
JOBGLANCE_API void Exit();
// The tray templates as "trays.cfg" holds them (a null map before GetMainWnd
// loaded them): a block of *length bytes the caller frees with free(); null
// when no memory is left.
JOBGLANCE_API unsigned char* GetTraysData(int* length);
// Packs the current document's tray with its models into `packFile`: 1
// packed, 0 not (no document, or the pack failed; no pack is left behind).
JOBGLANCE_API int PackModel(const char* packFile);
// Unpacks `packFile` into `folder` and writes the unpacked tray's path into
// `trayPath` (the scene bridge's capacity, a full path). The pack's SLC
// models, stored as "NAME.slc.stl", get back their "NAME.slc" names. 1 when
// unpacked; a missing pack file is told to the user; 0 then and on failure.
JOBGLANCE_API int UnPackModel(const char* packFile, const char* folder, char* trayPath);

// Runs the windows' event loop until it ends; without a window library
// there is no loop to run: 0.
JOBGLANCE_API int Run();
// The open-file command: with a window library registered the user chooses
// a tray in its file dialog and it opens as the current document. The answer
// is the path opened, "" when nothing was chosen (the text belongs to the
// library and stays until the next open); a library without windows opens
// nothing.
JOBGLANCE_API const char* OnFileOpen();
// Draws every view of the main window again (the pictures are written by
// the calls that change them).
JOBGLANCE_API void RedrawAllViews();

// Registers the calls with the build engine (done when the library loads;
// for programs that link the library's static core).
JOBGLANCE_API void RegisterJobPreview();

} // namespace jobglance
