#pragma once
// The "Split to Shells" dialog: the destination folder (not in Mode 1), OK
// checks it; the reload question for a model loaded reduced; the
// separation in one undo step.
// Thread rule: the main thread (widgets).
#include "VxShells/VxShells.h"
#include "VxSplitUi/VxSplitUi.h"

#define VXSHELLSUI_API __attribute__((visibility("default")))

class VXSHELLSUI_API CShellsObjectDialog : public CVarnDialog {
public:
    explicit CShellsObjectDialog(QxNode* node, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    // 1 separated, 2 cancelled (the dialog or the reload question), 3 no
    // node or the separation failed.
    int DoModal();
    // Before the dialog: the reload question when models load reduced; 2
    // when cancelled, else 0.
    int AskReload();
    // After OK: the separation; 1 done, 3 failed.
    int RunSeparation();
    void SetPrompts(VxFolderPrompts* prompts) { m_pPrompts = prompts; }
    // The reload question goes here instead of a message box.
    std::function<int()> m_AskReload;

    CShellsNode& Operation() { return m_Op; }
    QLineEdit* m_pFolder;
    QPushButton* m_pBrowse;
    QPushButton* m_pOk;

protected:
    void accept() override;

private:
    VxFolderPrompts& Prompts();

    CShellsNode m_Op;
    VxFolderPrompts* m_pPrompts = nullptr;
    VxMessageBoxPrompts m_Boxes;
};

// The tray application's "Separate into Shells": true when separated.
extern "C" VXSHELLSUI_API bool VxShellsNodeDlg(QxNode* node);
