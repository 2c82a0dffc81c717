#pragma once
// The ribbon as data: categories (each with its data value), their panels
// and the panels' elements (a command id, a kind and the element's state).
// The window draws it (VxRibbonUi) and the automation object reads and
// drives it, so both see one ribbon. Categories and panels are numbered from
// 1 for callers, as the automation interface counts them.
// Thread rule: main thread.
#include "VxRibbon/VxRibbonExport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class RibbonKind { Button, Check, Combo, Edit, Popup };

struct VXRIBBON_API CVxRibbonElement {
    // State bits as the automation interface reports them.
    static constexpr int kEnabled = 0x01, kChecked = 0x02, kVisible = 0x04, kHighlighted = 0x08,
                         kPressed = 0x10, kDroppedDown = 0x20;

    int id = 0;
    RibbonKind kind = RibbonKind::Button;
    std::string text;
    std::string tooltip;
    std::string description;
    bool enabled = true;
    bool checked = false;
    bool visible = true;
    bool highlighted = false;
    bool pressed = false;
    bool droppedDown = false;
    std::vector<std::string> items; // a combo's items
    int selected = -1;              // a combo's selected item, -1 none
    std::string editText;           // an edit's text

    int GetState() const;
    // A combo's selected text (empty without a selection).
    std::string SelectedText() const;
    // Selects the item with exactly this text; false when there is none.
    bool SelectText(const std::string& itemText);
};

struct VXRIBBON_API CVxRibbonPanel {
    std::string name;
    std::vector<CVxRibbonElement> elements;
};

struct VXRIBBON_API CVxRibbonCategory {
    std::string name;
    int data = 0; // what the program finds the category by (5 tray, 6 job manager)
    bool visible = true;
    std::vector<CVxRibbonPanel> panels;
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

    int GetActiveCategory() const { return m_nActive; }
    // False for an index outside 1..count or a hidden category.
    bool SetActiveCategory(int index);
    void ShowCategory(int index, bool show);

    // The visible element with this id in category `category` (1-based) or,
    // with -1, in every category (the active one first); null when none.
    CVxRibbonElement* FindElement(int category, int id);
    // Every element with this id, visible or not, in every category.
    std::vector<CVxRibbonElement*> FindAll(int id);

    // Tells the window after the caller changed elements.
    void Notify(Change change);
    void SetListener(Listener listener) { m_Listener = std::move(listener); }

private:
    std::vector<std::unique_ptr<CVxRibbonCategory>> m_Categories;
    int m_nActive = 0;
    Listener m_Listener;
};
