#pragma once
// The "Split Object" dialog: split by size or by number of parts, the
// destination folder, "Default"; OK checks the sizes and the folder and the
// split runs as one undo step. The folder questions as message boxes.
// Thread rule: the main thread (widgets).
#include "VxSplit/VxSplit.h"

#include "VxBuildProperiesUi/VarnDialog.h"

#include <QString>

#define VXSPLITUI_API __attribute__((visibility("default")))

class QLineEdit;
class QPushButton;
class QRadioButton;

// The folder questions and messages as message boxes; `strings` gives the
// plug-in's texts by number.
class VXSPLITUI_API VxMessageBoxPrompts : public VxFolderPrompts {
public:
    VxMessageBoxPrompts(QWidget* parent, const char* (*strings)(int))
        : m_pParent(parent), m_Strings(strings) {}
    int Ask(int id, bool yesNoCancel) override;
    void Tell(int id) override;
    bool Browse(std::string& folder) override;

private:
    QWidget* m_pParent;
    const char* (*m_Strings)(int);
};

class VXSPLITUI_API CSplitObjectDialog : public CVarnDialog {
public:
    explicit CSplitObjectDialog(QxNode* node, QWidget* parent = nullptr);
    ~CSplitObjectDialog() override;

    bool OnInitDialog() override;
    // Runs the dialog; on OK the split, then QDialog::Accepted.
    int DoModal();
    // The split as OK leaves the dialog (the part size and the files).
    int RunSplit();
    // Questions go here instead of message boxes (null: message boxes).
    void SetPrompts(VxFolderPrompts* prompts) { m_pPrompts = prompts; }

    CSplitNode& Operation() { return m_Op; }
    const VxSplitChoice& Choice() const { return m_Choice; }
    QLineEdit* Field(int id) const; // 1000, 1005-1007, 1010-1015

    QRadioButton* m_pBySize;
    QRadioButton* m_pByNumber;
    QPushButton* m_pBrowse;
    QPushButton* m_pDefault;
    QPushButton* m_pOk;

protected:
    void accept() override;

private:
    bool ReadData();
    void WriteData();
    void UpdateEnabled();
    void Recompute();
    VxFolderPrompts& Prompts();

    CSplitNode m_Op;
    VxSplitChoice m_Choice;
    QLineEdit* m_pFolder;
    QLineEdit* m_pObject[3];
    QLineEdit* m_pSize[3];
    QLineEdit* m_pCount[3];
    VxFolderPrompts* m_pPrompts = nullptr;
    VxMessageBoxPrompts m_Boxes;
};

// The tray application's "Split" command: the dialog for the node (nothing
// for a null node).
extern "C" VXSPLITUI_API void VxSplitNodeDlg(QxNode* node);
