#pragma once
// The preview's windows. The library itself has none (the queue daemon
// loads it); a window library that is loaded as well registers itself here,
// and the calls that concern windows (GetMainWnd, OpenDocumentFile,
// CloseAllDocuments, RedrawAllViews, Run, Exit) then reach it too. Without
// one they answer as a library without windows does.
//
// Thread rule: the caller's window thread.
#include "JobGlance/JobGlanceExport.h"

#include <cstdint>
#include <functional>
#include <string>

namespace jobglance {

class JOBGLANCE_API IGlanceWindows {
public:
    virtual ~IGlanceWindows() = default;
    // Makes the hidden main window (once); its handle, 0 when it cannot be
    // made or after Exit.
    virtual int MainWindow() = 0;
    // The tray now current, shown in the main window (once it exists).
    virtual void Opened(const std::string& path, const std::string& title) = 0;
    // No tray is current any more.
    virtual void ClosedAll() = 0;
    virtual void RedrawAll() = 0;
    // The tray the user chooses in the open-file dialog; empty when none.
    virtual std::string AskOpenPath() = 0;
    // Runs the event loop; its exit code.
    virtual int Run() = 0;
    // The main window is destroyed; closing no longer only hides it.
    virtual void Exit() = 0;
    // Shows or hides the main window and raises it; false when there is none.
    virtual bool Show(bool show) = 0;
    // The main window is made and on the screen.
    virtual bool IsShown() const { return false; }
    // A message of the preview to the user, in a box of its own on top
    // (also while the main window is hidden); nothing waits for its answer.
    virtual void ShowMessage(const std::string& /*text*/) {}
    // Called each time the user closes the main window (it is then hidden).
    virtual void SetClosedHandler(std::function<void()> handler) = 0;
    // The main window's caption after the document's title; empty: the
    // program's name.
    virtual void SetFrameTitle(const std::string& /*title*/) {}
    // The main window's caption and its picture as PNG bytes (empty without
    // a window), for the preview's callers to check what the user sees.
    virtual std::string Caption() const { return {}; }
    virtual std::string Picture() const { return {}; }
    // The models of the shown tray printed up to `heightMm` (their tops
    // below it) take the ready colour (0x00BBGGRR).
    virtual void ShowReady(float /*heightMm*/, uint32_t /*colour*/) {}
};

// The registered windows, or null; the registration is not owned.
JOBGLANCE_API void SetWindows(IGlanceWindows* windows);
JOBGLANCE_API IGlanceWindows* GetWindows();

} // namespace jobglance
