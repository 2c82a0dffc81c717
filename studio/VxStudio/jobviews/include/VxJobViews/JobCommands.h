#pragma once
// The job manager's commands on jobs: when each is enabled, and what it
// does as steps: questions through a prompt first, then the server calls
// (run by CJobStepRunner, JobStepRunner.h).
// Thread rule: one thread at a time (the window thread).
#include "VxJobViews/JobManager.h"

#include <optional>
#include <string>
#include <vector>

namespace jobcmd {
inline constexpr int kRestart = 40414, kStop = 40415, kResume = 40416, kDelete = 40417,
                     kView = 40418, kEdit = 40419, kScheduler = 40455, kShow3d = 40438,
                     kExport = 30045, kTop = 40410, kUp = 40411, kDown = 40412, kBottom = 40413,
                     kReportLogs = 40458, kMachineStatus = 40448, kNotifications = 40449,
                     kAbout = 57664, kSidePane = 32827;
// The job menus' own items: Pause of the building job, and Delete, View and
// Edit in the menu the station's client program has (they do what the
// ribbon's Delete, View and Edit do).
inline constexpr int kPause = 40454, kMenuDelete = 40432, kMenuView = 40452, kMenuEdit = 40453;
// The server's command that pauses a building job.
inline constexpr int kPauseCommand = 7;
// The questions and dialogs.
inline constexpr int kAskMoveToHead = 61451, kAskRestartHead = 165, kDeleteDialog = 3003,
                     kStopDialog = 3004, kResumeDialog = 3000;
} // namespace jobcmd

// What the commands ask the user.
class IJobPrompt {
public:
    virtual ~IJobPrompt() = default;
    // A question or a confirming dialog; true when confirmed.
    virtual bool Confirm(int stringId) = 0;
    // The resume dialog: the slice to continue from (0 to `maximum`), none
    // when cancelled.
    virtual std::optional<int> AskSlice(int proposal, int maximum) = 0;
    // The notification settings dialog (it has no answer the command uses).
    virtual void ReportSettings(bool /*global*/) {}
    // Where the log files' archive goes; none when cancelled.
    virtual std::optional<std::string> AskSavePath(const std::string& /*defaultName*/) {
        return std::nullopt;
    }
};

struct JobStep {
    enum class Kind {
        Command,     // GetCommand(command, job, slice)
        Edit,        // GetEditCommand(job), then the tray opened for editing
        Window,      // ShowJQWindow(job, winId) of the chosen server
        LocalWindow, // ShowJQWindow(winId) of the station's client program
        Refresh,     // Refresh of the chosen server
        Reload,      // the queue and the history read again
        Preview,     // the preview of job (show3d: the head's 3D progress)
        AppAbout,    // the application's own about box
        PackLogs,    // the server's log archive into path
        Show3d,      // the server's 3D progress flag set to show3d
    };
    Kind kind;
    int command = 0;
    int job = 0;
    int slice = 0;
    bool show3d = false;
    std::string path{};
};

// The command a job menu's own item stands for (Delete, View, Edit); other
// ids as they are.
int MenuCommand(int id);
// The id a command sends for a job: its previous id when it has one.
int CommandId(const myel& job);
// A job the user may change: found in the copy, own unless the server is
// the printer's, neither spooling, editing nor waiting for its transfer.
bool CanChangeJob(const CJobManager& m, int jobId, bool history);
// Whether a command is enabled with the present selections; the Stop rule
// switches the 3D progress off when the head job cannot be stopped.
bool IsCommandEnabled(CJobManager& m, int id);
// The command's questions (through `prompt`) and then its steps; empty when
// refused or nothing is to be sent. Whatever the enable state.
std::vector<JobStep> PlanCommand(CJobManager& m, int id, IJobPrompt& prompt);
// A job dropped on a list (the history or the queue): the steps.
std::vector<JobStep> PlanDrop(CJobManager& m, int jobId, bool onHistory, IJobPrompt& prompt);
// Whether a list accepts a dragged job: not shown there yet, changeable.
bool CanAcceptDrop(const CJobManager& m, int jobId, bool historyList);

// The commands of the job toolbar over a list row, with whether its job
// may be exported.
std::vector<int> QueueToolbarCommands(const CJobManager& m, int row);
std::vector<int> HistoryToolbarCommands(const CJobManager& m, int row);
