#pragma once
// Every modal message of the program: the tray core's messages and
// questions (IStudioUi) and the framework's prompts (ICQPrompts) shown as
// message boxes that carry their string id, so that whoever drives the
// program from outside can read the modal window open now and answer it.
// Thread rule: main thread.
#include "VxStudio/StudioUi.h"

#include "qwgenapp/CQPrompts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

// The modal window open now, as the automation sees it.
struct PendingDialogInfo {
    int id = 0; // the message's string id or the dialog's resource id; 0 none
    QString title;
    QString text;
    QStringList buttons; // by role: "Yes", "No", "OK", "Cancel", ...
};

class CStudioDialogs : public IStudioUi, public ICQPrompts {
public:
    // The window boxes are shown over, and where progress goes.
    using ParentFn = std::function<QWidget*()>;
    using ProgressFn = std::function<void(int percent, const std::string& text)>;
    CStudioDialogs(ParentFn parent, ProgressFn progress);
    // Messages that are desktop alerts (the material ones) go here instead
    // of a box; it answers false when it showed nothing.
    using AlertFn = std::function<bool(int id)>;
    void SetAlert(AlertFn alert) { m_Alert = std::move(alert); }
    // What the printer's parameters tell the windows: whether the material
    // builds in one mode only, and another machine type (true: restarting).
    using ModesFn = std::function<void(bool oneMode)>;
    using MachineFn = std::function<bool(int oldType, int newType)>;
    void SetMachineHooks(ModesFn modes, MachineFn machine) {
        m_Modes = std::move(modes);
        m_Machine = std::move(machine);
    }

    // The help of message `id`: with `open` false whether there is one
    // (its box then has a Help button), with true it is opened.
    using HelpFn = std::function<bool(int id, bool open)>;
    void SetHelp(HelpFn help) { m_Help = std::move(help); }

    // A message box with its string id; the answer's dialog result code.
    int ShowBox(int id, const std::string& text, Buttons buttons, bool warning);

    // IStudioUi
    void Message(int id, const std::string& text) override;
    int Question(int id, const std::string& text, Buttons buttons) override;
    int ChooseBuildPolicy(int proposed, const std::vector<int>& jobTypes) override;
    void Progress(int percent, const std::string& text) override;
    void MachineModes(bool oneMode) override;
    bool MachineChanged(int oldType, int newType) override;

    // ICQPrompts
    ICQPrompts::Answer AskSaveChanges(const std::string& title) override;
    std::string SaveFileName(const std::string& proposed) override;
    void Report(const std::string& text) override;

    // How many boxes were shown so far (so that a caller tells whether a
    // failure was already said).
    int ShownCount() const { return m_nShown; }

    // The modal window open now; false when none.
    static bool Pending(PendingDialogInfo& out);
    // Presses the button of that role in the modal window open now.
    static bool PressButton(const QString& button);
    // The string id a modal window reports (dialogs: their resource id).
    static void MarkDialog(QWidget* dialog, int id);
    // The text a dialog that is not a message box reports.
    static void MarkText(QWidget* dialog, const QString& text);

    // The title of the program's message boxes.
    static constexpr const char* kTitle = "Varno Studio";

private:
    ParentFn m_Parent;
    ProgressFn m_Progress;
    AlertFn m_Alert;
    ModesFn m_Modes;
    MachineFn m_Machine;
    HelpFn m_Help;
    int m_nShown = 0;
};
