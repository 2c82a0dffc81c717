#pragma once
// The job preview's windows on the toolkit's framework: a hidden main frame
// with the "Views" bar, the queued job's tray in one maximised 3D view, and
// the tray document's commands. RegisterWindows makes them the preview
// library's windows (JobGlance/JobGlanceWindows.h): GetMainWnd then makes
// the frame, OpenDocumentFile shows the tray in it, Exit destroys it.
//
// Thread rule: main thread (the QApplication's).
#include "JobGlanceUi/JobGlanceUiExport.h"

class CMainFrame;

namespace jobglanceui {

// Registers the windows with the preview library; false (nothing
// registered) when the process runs no QApplication.
JOBGLANCEUI_API bool RegisterWindows();
// The main frame while it exists (GetMainWnd to Exit), else null.
JOBGLANCEUI_API CMainFrame* GetMainFrame();
// The framework's reports (a tray's unread models, placement that did not
// fit, a failed save) shown by the windows, as the frame sets them up; for
// whoever replaced them for a while.
JOBGLANCEUI_API void UseWindowReports();

} // namespace jobglanceui
