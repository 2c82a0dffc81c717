#pragma once
// What the main window keeps beside its panes:
// - the keyboard's accelerators: the window-wide table (Ctrl+Z/Y/C/X/V/A/N/
//   O/S/P, Ctrl+Insert, Shift+Insert/Delete, Alt+Backspace, F2, F6,
//   Shift+F6, Ctrl+Alt+S; F1 for help) and, inside a tray's window or the
//   model tree, the tray's table (Delete, Ctrl+B); a key a text field edits
//   with stays the field's while it has the focus;
// - the window's placement: written to "VxStudio.ini" [Config] "WindowLeft",
//   "WindowTop", "WindowRight", "WindowBottom" when it closes, applied once
//   at the next start (then cleared);
// - the work modes 40401-40407 (0 Settings .. 6 Report History): the mode's
//   ribbon category shows, the mode's command is checked.
// Thread rule: main thread.
#include <QObject>

#include <string>

class CVarnoStudioApp;
class CVarnoMainFrame;
class QWidget;

class CStudioWindowState : public QObject {
    Q_OBJECT
public:
    // The work modes' first and last command.
    static constexpr int kFirstMode = 40401, kLastMode = 40407;

    explicit CStudioWindowState(CVarnoStudioApp* app);
    ~CStudioWindowState() override;

    // Applies a placement saved at the last close (once).
    void ApplySavedPlacement();
    // Writes the window's placement.
    void SavePlacement();
    int ViewMode() const { return m_nViewMode; }
    void SetViewMode(int mode);
    // The command a key (with its modifiers) stands for in the receiving
    // widget; 0 for none.
    int CommandOfKey(int keyWithModifiers, QWidget* receiver) const;
    // Whether a text field of the main window has the focus (a model's size
    // being typed): Delete then edits the text, no model goes.
    static bool IsDimensionEditActive(CVarnoMainFrame* frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // F6 and Shift+F6: the focus to the next (previous) pane.
    void NextPane(bool forward);

    CVarnoStudioApp* m_pApp;
    int m_nViewMode = 4;
};
