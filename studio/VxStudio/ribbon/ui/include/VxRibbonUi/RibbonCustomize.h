#pragma once
// The ribbon's looks (four colour themes and the plain one, each a Qt
// palette) and its customisation dialog "Options", in which the user picks
// the quick access toolbar's commands from two command lists.
// Thread rule: main thread.
#include "VxRibbonUi/VxRibbonUiExport.h"

#include <QDialog>
#include <QIcon>
#include <QPalette>

#include <string>
#include <vector>

class QComboBox;
class QListWidget;

// A look: its command, its menu text, and the number written as
// `VisualStyle` of [Config] in "VxStudio.ini".
struct VXRIBBONUI_API RibbonLook {
    int command;
    const char* menuText;
    int visualStyle;
};

inline constexpr int kLookFirst = 40420, kLookLast = 40423, kSimpleLook = 40451;

// The four themes in command order; null for another command.
VXRIBBONUI_API const RibbonLook* FindRibbonLook(int command);
VXRIBBONUI_API const std::vector<RibbonLook>& RibbonLooks();
// The palette of a look command (kSimpleLook or any other command: the
// style's own palette).
VXRIBBONUI_API QPalette RibbonLookPalette(int command);

// A command the customisation dialog offers.
struct VXRIBBONUI_API RibbonCommandEntry {
    int id = 0;
    std::string name; // as the list rule names it; empty entries are left out
    QIcon picture;    // the picture the toolbar shows for it; null for none
};

// A category of commands offered for the quick access toolbar.
struct VXRIBBONUI_API RibbonCommandCategory {
    std::string name;
    std::vector<RibbonCommandEntry> commands;
};

// The dialog "Options": a navigation list (one page, "Customize") and the
// page with the category combo, the category's commands, the quick access
// toolbar's commands and the buttons that move commands between them. No
// Apply button.
class VXRIBBONUI_API CMyRibbonCustomizePropertyPage : public QDialog {
    Q_OBJECT
public:
    CMyRibbonCustomizePropertyPage(std::vector<RibbonCommandCategory> categories,
                                   std::vector<RibbonCommandEntry> toolbar,
                                   QWidget* parent = nullptr);

    // The quick access toolbar's commands as the user left them.
    std::vector<int> GetToolbar() const;
    QComboBox* CategoryCombo() const { return m_pCategories; }
    QListWidget* CommandList() const { return m_pCommands; }
    QListWidget* ToolbarList() const { return m_pToolbar; }
    void AddSelected();
    void RemoveSelected();

private:
    void ShowCategory(int index);

    std::vector<RibbonCommandCategory> m_Categories;
    QComboBox* m_pCategories;
    QListWidget* m_pCommands;
    QListWidget* m_pToolbar;
};
