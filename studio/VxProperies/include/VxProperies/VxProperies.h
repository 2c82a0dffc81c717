#pragma once
// The station's dialog library: build policy and job type, default and
// advanced model properties, coating, transform, model accuracy, printer,
// printer address and job-queue server address, the job queue's machine
// properties; and the queries the material lists of the tray application
// make. Programs load it by name (VxProperiesLink) and find every entry by
// its name; a program without it goes on without these dialogs.
//
// The dialogs edit the records of the properties library (VxBuildProperies)
// and the user data of the tray scene of the document handed over with
// SetSceneDocument. Windows: `window` arguments are QWidget pointers; the
// dialogs are modal, owned by the window given by SetAppMainWnd, else by
// SetMainWnd, else by none. A window or document that is destroyed is
// forgotten by the library; it never uses one after it is gone.
//
// Dialog results: 1 when the dialog ended with OK (and its values were
// stored), 0 when it was cancelled or could not open (no document, no
// selected model).
//
// Thread rule: the program's window thread. An entry that shows a dialog may
// also be called from another thread (the build engine asks for the printer
// address from its own): the dialog is shown on the window thread and the
// caller waits for it, so the window thread must not be waiting for that
// caller meanwhile. A program without windows (no QApplication) gets no
// dialog: the entry answers as a dialog not shown (the job type choices with
// the proposed type).
#include "VxProperies/VxProperiesExport.h"

#include <cstdint>
#include <string>
#include <vector>

class CDocument;
struct MainFrame_Var;

extern "C" {
// --- owners and documents ---
VXPROPERIES_API void SetAppMainWnd(void* window);
// The job queue client's window (its preview window).
VXPROPERIES_API void SetMainWnd(void* window);
// The document the dialogs work on (a toolkit document); null for none.
VXPROPERIES_API void SetSceneDocument(CDocument* document);
// The library serves the job queue client: the printer choice names the
// job-queue server's address.
VXPROPERIES_API void SetLocal();
// A document follows its selection (called when a tray or preview document
// is made): while any does, a selection change of the current document ends
// a dialog open on the old selection, cancelled.
VXPROPERIES_API void CreateMatrixEvents();
// A document that followed its selection is being destroyed; a dialog open
// on the selected models ends, cancelled. (A destroyed document is
// forgotten in any case, whether or not it is the current one.)
VXPROPERIES_API void DeleteMatrixEvents();
// The selection changed, or its document goes: a dialog open on the selected
// models closes, cancelled.
VXPROPERIES_API void OnSelChanged();

// --- tray and build policy ---
// The tray's build policy ([Build Policy] "Allow Mix", "Allow DJ HS",
// "Allow DJ HQ" of the scene); materialChanged: the tray's first material is
// not the loaded one (the dialog says so).
VXPROPERIES_API int BuildPropModal(int materialChanged);
// The job type of a one-material tray: HQ (0), HS (1), HQ_DJ (2), HS_DJ (3),
// Draft (4), each with the estimate the scene holds for it ("Estimations HQ"
// ...). Offered: the types whose bit the current record's m_iEnableModes
// holds and that have estimates. ask 0: no dialog, the proposed type (jobType
// when 0 or above, else the scene's "Job Properties"/"Job Type"). noRatio: no
// resolution ratio applies (none is shown). The chosen type, stored as the
// scene's "Job Properties"/"Job Type"; 255 when cancelled.
VXPROPERIES_API int SaveBuildPolicy(int ask, int noRatio, void* window, int jobType);
// The DJ job type of a mixed tray: 0 high quality, 1 high speed (the caller
// adds 2); 255 when cancelled. ask 0: the scene's type without a dialog.
VXPROPERIES_API int ChoseDJJobType(int ask, int noRatio, void* window);
// The station's default build style and support grid style, edited in
// `record` (a local copy); on OK also stored as the machine ini's defaults
// ([Improve support] "Building Style" and "Grid Style").
VXPROPERIES_API int DefaultPropModal(MainFrame_Var* record);
// Shrink compensation of each build mode (the machine ini's mode sections),
// for the model materials listed; on OK the current records are read again.
VXPROPERIES_API int ModelAccModal(const std::vector<std::string>* materials);

// --- models of the current document ---
// Build style, grid style, hollowing and orientation lock of the property
// dialog's model (else the first selected model).
VXPROPERIES_API int ShowAdvansedProp();
// Coating of the selected models; `material` the selection's material or
// "Different Models".
VXPROPERIES_API int ShowCoatProp(const char* material);
// Moves, turns and scales the selected models (the caller holds the undo
// batch).
VXPROPERIES_API int ShowRelativeDlg();
// "Build Style" of every selected model (2 glossy, 0 matte); the number of
// models changed.
VXPROPERIES_API int SetStyle(int style);
// The read-only properties of the active (else first selected) model.
VXPROPERIES_API int ShowPropModal();

// --- printers and servers ---
// The printer address (machine ini [Port] "IP_ADDRESS"; "UNKNOWN" for none).
VXPROPERIES_API int GetMachineAddr();
// The printer type and address: the address is left in the global
// properties record's address text (empty for none); a changed type
// switches the station to it.
VXPROPERIES_API int SetMashineType();
// The job-queue server address in `buffer` (size characters with the end),
// edited in place; unchanged when cancelled.
VXPROPERIES_API int GetJQAddr(char* buffer, int size);
// The job queue's machine properties: printer address, port, time-outs and
// tries (machine ini [Port], [Timeout]); on OK the current records are read
// again.
VXPROPERIES_API int BuildJQPropModal();
// The direct-printing plug-ins of the station.
VXPROPERIES_API int DirectprintingpluginDialog();
// The job queue's help (the properties library's).
VXPROPERIES_API void HelpDialogJQ();

// --- queries ---
// The material's description (at most size - 1 characters) and its colour
// (0x00BBGGRR), from its material file's [Update Info] "Description" and
// "Color" ("r,g,b"); grey 0x808080 when the file gives none.
VXPROPERIES_API uint32_t GetResinDesc(const char* material, char* description, int size);
// Every material a model of the current tray can take, the tray's materials
// first, each followed by the mixes of it and the next tray material (mixes
// of all three after the last when moreThanTwo); the count.
VXPROPERIES_API int GetAvailableResinsList(std::vector<std::string>* out, int moreThanTwo);
// The tray cube (mm) of the current document's estimate ("Estimations" x, y,
// z), else of the properties library's current scene; 1 when found, else 0
// with zeros.
VXPROPERIES_API int GetBuildCube(float* x, float* y, float* z);
}
