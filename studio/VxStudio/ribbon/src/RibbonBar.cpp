/*
 * Holds the ribbon's model: menus, elements, panels and categories, with the searches and updates
 * that run over them. Elements form trees inside the panels, the hidden lists and the application
 * menu, and the searches walk these depth first. Categories are numbered from 1, and 0 means none.
 * Some changes to the bar reach the listener through Notify; while a hold is in force they are
 * only remembered, and Release reports them once the last hold ends.
 */
#include "VxRibbon/RibbonBar.h"

#include <algorithm>

namespace ribbon_bar {

CVxRibbonElement* FindIn(std::vector<CVxRibbonElement>& list, int id, bool visibleOnly) {
    for (CVxRibbonElement& e : list) {
        // Skipping an invisible element also skips its children.
        if (visibleOnly && (!e.visible || e.hidden))
            continue;
        // A gallery keeps answering to the command it was made with.
        const bool match = e.id == id || (e.kind == RibbonKind::MenuGallery && e.baseId == id);
        // Groups and separators are not returned even when their id matches, but their children
        // are still searched.
        if (match && e.kind != RibbonKind::Group && e.kind != RibbonKind::Separator)
            return &e;
        if (CVxRibbonElement* c = FindIn(e.children, id, visibleOnly))
            return c;
    }
    return nullptr;
}

void Visit(std::vector<CVxRibbonElement>& list, const std::function<void(CVxRibbonElement&)>& f) {
    for (CVxRibbonElement& e : list) {
        f(e);
        // The children are visited after the element itself, so changes the callback makes to them
        // are seen. It must not add to or remove from the list being walked, as that would
        // invalidate the loop.
        Visit(e.children, f);
    }
}

} // namespace ribbon_bar

CVxRibbonMenuItem CVxRibbonMenuItem::Command(int id, std::string text, int image) {
    CVxRibbonMenuItem m;
    m.id = id;
    m.text = std::move(text);
    m.image = image;
    return m;
}

CVxRibbonMenuItem CVxRibbonMenuItem::Separator() {
    CVxRibbonMenuItem m;
    m.separator = true;
    return m;
}

CVxRibbonMenuItem CVxRibbonMenuItem::Popup(std::string text, std::vector<CVxRibbonMenuItem> items) {
    CVxRibbonMenuItem m;
    m.text = std::move(text);
    m.popup = true;
    m.items = std::move(items);
    return m;
}

// Looks at this level only and returns a position from 0, or -1; RemoveCommand also goes into the
// popups.
int CVxRibbonMenuItem::FindCommand(int command) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].separator && !items[i].popup && items[i].id == command)
            return int(i);
    return -1;
}

bool CVxRibbonMenuItem::RemoveCommand(int command) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (!it->separator && !it->popup && it->id == command) {
            // The erase invalidates the iterator, so the method returns at once. Only the first
            // match goes, and a popup left empty stays in the menu.
            items.erase(it);
            return true;
        }
        if (it->popup && it->RemoveCommand(command))
            return true;
    }
    return false;
}

const CVxRibbonMenuItem* CVxRibbonMenuItem::SubMenu(int position) const {
    // The cast is sound because the other overload only reads the items.
    return const_cast<CVxRibbonMenuItem*>(this)->SubMenu(position);
}

CVxRibbonMenuItem* CVxRibbonMenuItem::SubMenu(int position) {
    if (position < 0 || position >= int(items.size()) || !items[std::size_t(position)].popup)
        return nullptr;
    return &items[std::size_t(position)];
}

int CVxRibbonElement::GetState() const {
    return (enabled ? kEnabled : 0) | (checked ? kChecked : 0) | (visible ? kVisible : 0) |
           (highlighted ? kHighlighted : 0) | (pressed ? kPressed : 0) |
           (droppedDown ? kDroppedDown : 0);
}

std::string CVxRibbonElement::SelectedText() const {
    if (selected < 0 || selected >= int(items.size()))
        return {};
    return items[std::size_t(selected)];
}

// Takes the first of equal texts; with no match the selection stays as it was.
bool CVxRibbonElement::SelectText(const std::string& itemText) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == itemText) {
            selected = int(i);
            return true;
        }
    return false;
}

void CVxRibbonElement::SetText(const std::string& newText) {
    if (fixedCaption)
        tooltip = newText;
    else
        text = newText;
}

void CVxRibbonElement::Show(int index) {
    if (index < 0 || index >= int(commands.size()))
        return;
    shown = index;
    // The element now answers to the shown command, which is why FindIn also compares a gallery's
    // baseId.
    id = commands[std::size_t(index)];
    if (std::size_t(index) < commandTexts.size())
        text = commandTexts[std::size_t(index)];
}

int CVxRibbonElement::AddItem(const std::string& item, int data) {
    items.push_back(item);
    // Evens out the data list when it is shorter or longer than the items, so that back() belongs
    // to the new item.
    itemData.resize(items.size(), 0);
    itemData.back() = data;
    return int(items.size()) - 1;
}

void CVxRibbonElement::RemoveAllItems() {
    items.clear();
    itemData.clear();
    selected = -1;
    // Groups of a combo that is not two-level survive this call; editText is kept in either case.
    if (twoLevel) {
        groups.clear();
        groupItems.clear();
    }
}

int CVxRibbonElement::GetItemData(int index) const {
    if (index < 0 || index >= int(itemData.size()))
        return 0;
    return itemData[std::size_t(index)];
}

int CVxRibbonElement::AddGroup(const std::string& name) {
    if (singleLevel)
        return -1;
    groups.push_back(name);
    // groups and groupItems must stay the same length, since callers use one index for both.
    groupItems.emplace_back();
    return int(groups.size()) - 1;
}

// Group -1 means the last one. The name also goes into the flat item list, but the result is its
// position within the group; -1 means nothing was added.
int CVxRibbonElement::AddGroupItem(int group, const std::string& name) {
    if (singleLevel || groupItems.empty())
        return -1;
    if (group == -1)
        group = int(groupItems.size()) - 1;
    if (group < 0 || group >= int(groupItems.size()))
        return -1;
    std::vector<std::string>& list = groupItems[std::size_t(group)];
    list.push_back(name);
    AddItem(name);
    return int(list.size()) - 1;
}

int CVxRibbonElement::GetGroupItemCount(int group) const {
    if (singleLevel)
        return -1;
    // With no groups at all this leaves -1, which the range check below turns into a result of -1.
    if (group == -1)
        group = int(groupItems.size()) - 1;
    if (group < 0 || group >= int(groupItems.size()))
        return -1;
    return int(groupItems[std::size_t(group)].size());
}

bool CVxRibbonElement::GetFlatItem(int n, std::string& out) const {
    if (singleLevel || n < 0)
        return false;
    for (const std::vector<std::string>& list : groupItems) {
        if (n < int(list.size())) {
            out = list[std::size_t(n)];
            return true;
        }
        // Each group passed takes its size off n. With groups of 2 and 3 items, n = 3 becomes 1
        // and gives the second item of the second group; empty groups take nothing.
        n -= int(list.size());
    }
    return false;
}

void CVxRibbonElement::ClearGroupsContainedIn(const std::vector<std::string>& names) {
    for (std::vector<std::string>& list : groupItems) {
        // A list longer than names is kept without comparing, even if repeated entries mean every
        // one of them occurs in names.
        if (list.size() > names.size())
            continue;
        const bool all = std::all_of(list.begin(), list.end(), [&](const std::string& n) {
            return std::find(names.begin(), names.end(), n) != names.end();
        });
        // Only the group's list is emptied: its name keeps its place, so the other indexes hold,
        // and the flat items are not touched.
        if (all)
            list.clear();
    }
}

// The result tells whether the title changed.
bool CVxRibbonPanel::SetTitle(const std::string& title) {
    if (name == title)
        return false;
    name = title;
    return true;
}

// Searches the panels only; hiddenElements are left out.
CVxRibbonElement* CVxRibbonCategory::Find(int id, bool visibleOnly) {
    for (CVxRibbonPanel& p : panels)
        if (CVxRibbonElement* e = ribbon_bar::FindIn(p.elements, id, visibleOnly))
            return e;
    return nullptr;
}

CVxRibbonPanel* CVxRibbonCategory::PanelOf(int id) {
    for (CVxRibbonPanel& p : panels)
        if (ribbon_bar::FindIn(p.elements, id, false))
            return &p;
    return nullptr;
}

CVxRibbonCategory& CVxRibbonBar::AddCategory(const std::string& name, int data) {
    // Each category is allocated on its own, so the returned reference stays valid while further
    // categories are added.
    m_Categories.push_back(std::make_unique<CVxRibbonCategory>());
    m_Categories.back()->name = name;
    m_Categories.back()->data = data;
    // The first category becomes active without a notification.
    if (m_nActive == 0)
        m_nActive = 1;
    return *m_Categories.back();
}

CVxRibbonCategory* CVxRibbonBar::GetCategory(int index) {
    if (index < 1 || index > int(m_Categories.size()))
        return nullptr;
    return m_Categories[std::size_t(index - 1)].get();
}

const CVxRibbonCategory* CVxRibbonBar::GetCategory(int index) const {
    if (index < 1 || index > int(m_Categories.size()))
        return nullptr;
    return m_Categories[std::size_t(index - 1)].get();
}

int CVxRibbonBar::FindCategoryByData(int data) const {
    for (std::size_t i = 0; i < m_Categories.size(); ++i)
        if (m_Categories[i]->data == data)
            return int(i) + 1;
    // GetCategory answers 0 with null, so the result can be passed on unchecked.
    return 0;
}

void CVxRibbonBar::RemoveAllCategories() {
    m_Categories.clear();
    m_nActive = 0;
    Notify(Change::Layout);
}

bool CVxRibbonBar::SetActiveCategory(int index) {
    const CVxRibbonCategory* c = GetCategory(index);
    if (!c || !c->visible)
        return false;
    // Choosing the category that is already active succeeds without notifying the listener.
    if (m_nActive != index) {
        m_nActive = index;
        Notify(Change::ActiveCategory);
    }
    return true;
}

void CVxRibbonBar::ShowCategory(int index, bool show) {
    CVxRibbonCategory* c = GetCategory(index);
    if (!c || c->visible == show)
        return;
    c->visible = show;
    Notify(Change::Layout);
}

CVxRibbonElement* CVxRibbonBar::FindElement(int category, int id) {
    if (category != -1) {
        CVxRibbonCategory* c = GetCategory(category);
        return c ? c->Find(id) : nullptr;
    }
    // An id may occur in several categories; the active one is searched first so that its element
    // wins. The application menu comes last, and only with its visible elements.
    if (CVxRibbonCategory* c = GetCategory(m_nActive))
        if (CVxRibbonElement* e = c->Find(id))
            return e;
    for (auto& c : m_Categories)
        if (CVxRibbonElement* e = c->Find(id))
            return e;
    if (CVxRibbonElement* e = ribbon_bar::FindIn(m_AppMenu.items, id, true))
        return e;
    return ribbon_bar::FindIn(m_AppMenu.bottomButtons, id, true);
}

// Unlike FindElement this includes invisible and hidden elements. The pointers hold only until one
// of the element lists is changed.
std::vector<CVxRibbonElement*> CVxRibbonBar::FindAll(int id) {
    std::vector<CVxRibbonElement*> out;
    ForEachElement([&](CVxRibbonElement& e) {
        const bool match = e.id == id || (e.kind == RibbonKind::MenuGallery && e.baseId == id);
        if (match && e.kind != RibbonKind::Group)
            out.push_back(&e);
    });
    return out;
}

// Finds an element to copy together with the image strip its picture index refers to, which
// belongs to the application menu or to the category that owns the element. Visibility does not
// matter and hiddenElements count as well. If the id is unknown, the copy is returned as it was
// constructed.
VxElementCopy CVxRibbonBar::FindCopySource(int id) {
    VxElementCopy copy;
    const auto take = [&](CVxRibbonElement* e, int strip, int width, int height) {
        if (!e)
            return false;
        copy.element = e;
        copy.strip = strip;
        copy.index = e->image;
        copy.width = width;
        copy.height = height;
        return true;
    };
    if (take(ribbon_bar::FindIn(m_AppMenu.items, id, false), m_AppMenu.smallImages, 16, 16) ||
        take(ribbon_bar::FindIn(m_AppMenu.bottomButtons, id, false), m_AppMenu.smallImages, 16, 16))
        return copy;
    for (auto& c : m_Categories) {
        for (CVxRibbonPanel& p : c->panels)
            if (take(ribbon_bar::FindIn(p.elements, id, false), c->smallImages, c->smallWidth,
                     c->smallHeight))
                return copy;
        if (take(ribbon_bar::FindIn(c->hiddenElements, id, false), c->smallImages, c->smallWidth,
                 c->smallHeight))
            return copy;
    }
    return copy;
}

void CVxRibbonBar::ForEachElement(const std::function<void(CVxRibbonElement&)>& visit) {
    for (auto& c : m_Categories) {
        for (CVxRibbonPanel& p : c->panels)
            ribbon_bar::Visit(p.elements, visit);
        ribbon_bar::Visit(c->hiddenElements, visit);
    }
    ribbon_bar::Visit(m_AppMenu.items, visit);
    ribbon_bar::Visit(m_AppMenu.bottomButtons, visit);
}

bool CVxRibbonBar::RunUpdatePass(const std::function<bool(VxCmdUI&)>& update) {
    bool changed = false;
    VxCmdUI ui;
    ForEachElement([&](CVxRibbonElement& e) {
        if (e.id <= 0 || e.kind == RibbonKind::Group || e.kind == RibbonKind::Label ||
            e.kind == RibbonKind::Separator)
            return;
        // One VxCmdUI serves all elements, so its answers are reset each time; otherwise one
        // command's state would leak into the next.
        ui.id = e.id;
        ui.enabled = true;
        ui.checked = false;
        ui.setText = false;
        // A command nobody answers for is shown disabled and unchecked.
        if (!update(ui))
            ui.enabled = ui.checked = false;
        if (e.enabled != ui.enabled || e.checked != ui.checked) {
            e.enabled = ui.enabled;
            e.checked = ui.checked;
            changed = true;
        }
        if (ui.setText) {
            // SetText writes the tooltip of an element with a fixed caption, so the comparison
            // must read the same field; otherwise each pass would report a change.
            const std::string& now = e.fixedCaption ? e.tooltip : e.text;
            if (now != ui.text) {
                e.SetText(ui.text);
                changed = true;
            }
        }
    });
    // One notification covers the whole pass, and none is sent when nothing differs.
    if (changed)
        Notify(Change::State);
    return changed;
}

void CVxRibbonBar::Notify(Change change) {
    if (m_nHolds > 0) {
        // Repeated changes of one kind collapse into a single flag, so their number is lost.
        m_bHeld[int(change)] = true;
        return;
    }
    if (m_Listener)
        m_Listener(change);
}

void CVxRibbonBar::Release() {
    // Holds nest; only the outermost release reports.
    if (--m_nHolds > 0)
        return;
    bool held[3];
    // The flags are copied and cleared before the listener is called, so changes it causes under a
    // new hold are recorded afresh and not wiped afterwards.
    std::copy(std::begin(m_bHeld), std::end(m_bHeld), held);
    std::fill(std::begin(m_bHeld), std::end(m_bHeld), false);
    // A new layout shows the active category and the states with it.
    if (held[int(Change::Layout)]) {
        Notify(Change::Layout);
        return;
    }
    for (Change change : {Change::ActiveCategory, Change::State})
        if (held[int(change)])
            Notify(change);
}

void CVxRibbonCategory::SetCategoryImages(int smallId, int largeId, int smallW, int smallH,
                                          int largeW, int largeH) {
    smallImages = smallId;
    largeImages = largeId;
    // A size with both values 0 keeps the present one. If only one of them is 0, both are taken
    // over, the 0 included.
    if (smallW != 0 || smallH != 0) {
        smallWidth = smallW;
        smallHeight = smallH;
    }
    if (largeW != 0 || largeH != 0) {
        largeWidth = largeW;
        largeHeight = largeH;
    }
}
