#pragma once
// The ribbon as data: categories (each with its data value), their panels
// and the panels' elements (a command id, a kind and the element's state),
// the application menu, the quick access toolbar and the tab row's menu
// buttons. The window draws it (VxRibbonUi) and the automation object reads
// and drives it, so both see one ribbon. Categories and panels are numbered
// from 1 for callers, as the automation interface counts them.
// Thread rule: main thread.
#include "VxRibbon/VxRibbonExport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Button: a plain command button. Check: a check box. Combo: a drop-down of
// items (the material combos). Edit: a labelled edit box (`text` the label,
// `editText` the value). Popup: a button that opens `menu`. Label: a text
// that only spaces a panel. Group: a row of elements (`children`).
// MenuGallery: a button that shows one of its commands (`commands`,
// `shown`) and offers all of them in its drop-down. Separator: a rule
// between the application menu's buttons.
enum class RibbonKind { Button, Check, Combo, Edit, Popup, Label, Group, MenuGallery, Separator };

// A menu item: a command, a separator or a pop-up with its own items.
struct VXRIBBON_API CVxRibbonMenuItem {
    int id = 0;
    std::string text;
    int image = -1;
    bool separator = false;
    bool popup = false; // a sub-menu (possibly still empty)
    std::vector<CVxRibbonMenuItem> items;

    static CVxRibbonMenuItem Command(int id, std::string text, int image = -1);
    static CVxRibbonMenuItem Separator();
    static CVxRibbonMenuItem Popup(std::string text, std::vector<CVxRibbonMenuItem> items);
    // The position of the first item with this command, -1 when none (this
    // level only).
    int FindCommand(int command) const;
    // Removes the first item with this command at any depth; false when none.
    bool RemoveCommand(int command);
    // The sub-menu at this position, null when the position holds no pop-up.
    CVxRibbonMenuItem* SubMenu(int position);
    const CVxRibbonMenuItem* SubMenu(int position) const;

    bool operator==(const CVxRibbonMenuItem&) const = default;
};

struct VXRIBBON_API CVxRibbonElement {
    // State bits as the automation interface reports them.
    static constexpr int kEnabled = 0x01, kChecked = 0x02, kVisible = 0x04, kHighlighted = 0x08,
                         kPressed = 0x10, kDroppedDown = 0x20;

    int id = 0;
    RibbonKind kind = RibbonKind::Button;
    std::string text;
    std::string tooltip;
    std::string description;
    std::string keyTip;
    bool enabled = true;
    bool checked = false;
    bool visible = true;
    bool highlighted = false;
    bool pressed = false;
    bool droppedDown = false;
    std::vector<std::string> items; // a combo's items
    int selected = -1;              // a combo's selected item, -1 none
    std::string editText;           // an edit's text
    bool hasFocus = false;          // an edit holding the keyboard focus (the window sets it)

    // --- looks and element classes ---
    int image = -1;      // small image index
    int largeImage = -1; // large image index, -1 none
    // The caption never follows later texts (undo and redo keep theirs); a
    // text set later goes to `tooltip` (SetText does so).
    bool fixedCaption = false;
    bool alwaysLarge = false; // draws its large image even in compact panels
    bool largeText = false;   // a large button with room for two text lines
    bool readOnly = false;    // an edit the user cannot type into
    int width = -1;           // an edit's least width or a combo's width; -1 default
    // Offered only to the quick access toolbar and the customisation dialog,
    // never drawn in its panel.
    bool hidden = false;

    // --- a combo's items ---
    std::vector<int> itemData; // per item (1 marks a group's name); may be shorter than items
    // A material combo whose drop-down groups mixes under their bases.
    bool twoLevel = false;
    bool singleLevel = true; // a two-level combo showing a plain list
    std::vector<std::string> groups;
    std::vector<std::vector<std::string>> groupItems;

    // --- a menu gallery or a pop-up button ---
    std::vector<int> commands;             // the gallery's commands
    std::vector<std::string> commandTexts; // their texts, by position
    int shown = -1;                        // the gallery's shown command, -1 none
    int baseId = 0;                        // the command the gallery was made with
    int menuImages = 0;                    // the gallery's image resource
    bool menuImagesShown = true;           // false once the ribbon dropped them
    int columns = 1;
    int paletteSize = -1;       // icons offered, -1 all commands
    CVxRibbonMenuItem menu;     // a pop-up button's menu
    bool defaultCommand = true; // the pop-up's items carry their own commands

    // --- a group ---
    std::vector<CVxRibbonElement> children;

    int GetState() const;
    // A combo's selected text (empty without a selection).
    std::string SelectedText() const;
    // Selects the item with exactly this text; false when there is none.
    bool SelectText(const std::string& itemText);
    // Sets the caption, or the tooltip of an element with a fixed caption.
    void SetText(const std::string& newText);
    // A menu gallery shows command `index` (its id and text become the
    // element's); an index outside the commands changes nothing.
    void Show(int index);
    // A combo: appends an item with its data; the new index.
    int AddItem(const std::string& item, int data = 0);
    // A combo: no items, no selection (a two-level combo also loses its
    // groups).
    void RemoveAllItems();
    int GetItemData(int index) const;

    // --- the two-level combo's groups (no effect in single-level mode) ---
    // The new group's index, -1 in single-level mode.
    int AddGroup(const std::string& name);
    // Appends to group `group` (-1 the last) and to the items; the index in
    // the group, -1 when there is no such group or in single-level mode.
    int AddGroupItem(int group, const std::string& name);
    // -1 in single-level mode.
    int GetGroupItemCount(int group) const;
    // The n-th group item counting through all groups; false past the end
    // or in single-level mode.
    bool GetFlatItem(int n, std::string& out) const;
    // Every group whose items all appear in `names` loses its items.
    void ClearGroupsContainedIn(const std::vector<std::string>& names);
};

struct VXRIBBON_API CVxRibbonPanel {
    std::string name;
    // The panel's title follows what it shows (estimates, dimensions).
    bool titled = false;
    std::vector<CVxRibbonElement> elements;

    // Renames a titled panel; false when the name is already that text.
    bool SetTitle(const std::string& title);
};

struct VXRIBBON_API CVxRibbonCategory {
    std::string name;
    int data = 0; // what the program finds the category by (5 tray, 1 model, 6 job manager)
    bool visible = true;
    std::vector<CVxRibbonPanel> panels;
    // A context category: shown while its context lasts, tab in its colour.
    int contextId = 0;
    std::string contextName;
    int contextColour = 0; // 4 green
    // The image resources of its elements' small and large pictures (0
    // none) and the pictures' sizes in pixels.
    int smallImages = 0, largeImages = 0;
    int smallWidth = 16, smallHeight = 16, largeWidth = 24, largeHeight = 24;
    // Elements offered only to the quick access toolbar and the dialog.
    std::vector<CVxRibbonElement> hiddenElements;

    bool IsContext() const { return contextId != 0; }
    // The element with this id in the panels (at any depth), null when none;
    // `visibleOnly` skips hidden and invisible ones.
    CVxRibbonElement* Find(int id, bool visibleOnly = true);
    // The panel holding the element with this id at its top level, null.
    CVxRibbonPanel* PanelOf(int id);
    // Both image lists emptied, then the given ones taken (an id of 0
    // takes none); a size whose width and height are both 0 stays.
    void SetCategoryImages(int smallId, int largeId, int smallW, int smallH, int largeW,
                           int largeH);
};

// The application button's menu: its buttons are elements (with states,
// found by their ids like the categories' elements).
struct VXRIBBON_API CVxApplicationMenu {
    int buttonId = 0;
    std::string tooltip;
    std::string description;
    std::string name;                     // the main category's name
    int smallImages = 0, largeImages = 0; // its items' pictures (0 none)
    std::vector<CVxRibbonElement> items;  // buttons and separators
    std::string recentTitle;
    int recentWidth = 0;
    std::vector<std::string> recentFiles; // newest first; commands 57616 + n
    std::vector<CVxRibbonElement> bottomButtons;
};

struct VXRIBBON_API CVxQuickAccessItem {
    int id = 0;
    bool visible = true;

    bool operator==(const CVxQuickAccessItem&) const = default;
};

// A menu button of the tab row.
struct VXRIBBON_API CVxTabButton {
    int id = -1;
    std::string text; // with its key tip after "\n"
    CVxRibbonMenuItem menu;
    bool defaultCommand = true;
    int image = -1;

    bool operator==(const CVxTabButton&) const = default;
};

// What a copy of an element shows (the quick access toolbar holds copies):
// the element it copies and the small picture that element's holder gives
// it.
struct VXRIBBON_API VxElementCopy {
    CVxRibbonElement* element = nullptr; // null: no element has the id
    int strip = 0;                       // the holder's small pictures, 0 none (dropped)
    int index = -1;                      // the element's small picture, -1 none
    int width = 16, height = 16;         // the holder's small picture size

    bool HasPicture() const { return element && strip != 0 && index >= 0; }
};

// A command's update as the update pass asks for it: the handler fills
// the state (and a text when it sets one).
struct VXRIBBON_API VxCmdUI {
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool setText = false;
    std::string text;
};

class VXRIBBON_API CVxRibbonBar {
public:
    // What changed, for the window that draws the ribbon.
    enum class Change { Layout, State, ActiveCategory };
    using Listener = std::function<void(Change)>;

    CVxRibbonCategory& AddCategory(const std::string& name, int data);
    int GetCategoryCount() const { return int(m_Categories.size()); }
    // 1-based; null outside 1..count.
    CVxRibbonCategory* GetCategory(int index);
    const CVxRibbonCategory* GetCategory(int index) const;
    // The 1-based index of the category with this data value, 0 when none.
    int FindCategoryByData(int data) const;
    // Drops every category (the ribbon is built again).
    void RemoveAllCategories();

    int GetActiveCategory() const { return m_nActive; }
    // False for an index outside 1..count or a hidden category.
    bool SetActiveCategory(int index);
    void ShowCategory(int index, bool show);

    // The visible element with this id in category `category` (1-based) or,
    // with -1, in every category (the active one first) and then the
    // application menu; null when none.
    CVxRibbonElement* FindElement(int category, int id);
    // Every element with this id, visible or not, in every category (groups'
    // elements and the categories' hidden elements too) and the application
    // menu.
    std::vector<CVxRibbonElement*> FindAll(int id);
    // The element a copy with this id is made from: the application menu's
    // before the categories' (in their order, hidden ones and hidden
    // elements too), as the ribbon looks commands up.
    VxElementCopy FindCopySource(int id);
    // Runs `visit` on every element of every category, groups' elements
    // included (the update pass).
    void ForEachElement(const std::function<void(CVxRibbonElement&)>& visit);

    // The update pass (each idle step): every element with a command asks
    // `update`; a command nobody handles (false) is disabled. The window is
    // told only when a state changed; true then.
    bool RunUpdatePass(const std::function<bool(VxCmdUI&)>& update);

    CVxApplicationMenu& ApplicationMenu() { return m_AppMenu; }
    const CVxApplicationMenu& ApplicationMenu() const { return m_AppMenu; }
    std::vector<CVxQuickAccessItem>& QuickAccess() { return m_QuickAccess; }
    std::vector<CVxTabButton>& TabRow() { return m_TabRow; }
    // Shared element ids: their state follows from one category to the
    // other when the tray and the model categories swap.
    std::vector<int>& SharedIds() { return m_SharedIds; }

    // Tells the window after the caller changed elements.
    void Notify(Change change);
    void SetListener(Listener listener) { m_Listener = std::move(listener); }

    // Changes made while a hold lasts are told once when the last hold
    // ends: the window rebuilds once for a selection that shows one
    // category, hides another and activates a third.
    class VXRIBBON_API Hold {
    public:
        explicit Hold(CVxRibbonBar& bar) : m_Bar(bar) { ++m_Bar.m_nHolds; }
        ~Hold() { m_Bar.Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CVxRibbonBar& m_Bar;
    };

private:
    void Release();

    std::vector<std::unique_ptr<CVxRibbonCategory>> m_Categories;
    int m_nActive = 0;
    Listener m_Listener;
    int m_nHolds = 0;
    bool m_bHeld[3] = {}; // by Change
    CVxApplicationMenu m_AppMenu;
    std::vector<CVxQuickAccessItem> m_QuickAccess;
    std::vector<CVxTabButton> m_TabRow;
    std::vector<int> m_SharedIds;
};
