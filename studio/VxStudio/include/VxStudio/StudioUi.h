#pragma once
// What the tray core asks of its host: every message, question and choice
// goes through here with its string id and text, so the core itself shows
// no window. A windowed host shows boxes; a command-line host prints them.
#include <string>
#include <vector>

class IStudioUi {
public:
    // Buttons of a question and the answers (the usual dialog result codes).
    enum Buttons { kOk = 0, kOkCancel = 1, kYesNo = 4 };
    enum Answer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

    virtual ~IStudioUi() = default;
    virtual void Message(int id, const std::string& text) = 0;
    virtual int Question(int id, const std::string& text, Buttons buttons) = 0;
    // The build policy of a tray whose materials the printer can print in
    // several ways: one of `jobTypes`; `proposed` is the core's own choice.
    // Negative: the user cancelled.
    virtual int ChooseBuildPolicy(int proposed, const std::vector<int>& jobTypes) = 0;
    virtual void Progress(int percent, const std::string& text) = 0;
    // The printer's machine parameters were taken: `oneMode` when the
    // current material builds alone in one mode at most (a window host then
    // offers no choice of build mode). Only in single-material mode.
    virtual void MachineModes(bool oneMode) { (void)oneMode; }
    // The printer turned out to be another machine type than the station's
    // (`oldType`): true when the host restarts for it (the operation that
    // asked then stops); false goes on with the new type.
    virtual bool MachineChanged(int oldType, int newType) {
        (void)oldType, (void)newType;
        return false;
    }
};
