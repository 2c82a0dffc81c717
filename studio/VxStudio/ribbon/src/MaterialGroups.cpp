/*
 * Fills a material combo and turns a choice from its menu back into a material. FillMaterialCombos
 * empties the combo, then either lists the available materials flat or lets Group sort them under
 * combinations of tray materials. OpenMaterialDropDown builds a menu of numbered commands from
 * those groups, and OnObjectMaterialItem decodes such a command. Both count the materials in the
 * same order, so they must be given the same aloneDisplays and unchanged groups. Group compares
 * names as the lists hold them; the combo receives display names.
 */
#include "VxRibbon/MaterialGroups.h"

#include <algorithm>

namespace material_groups {

std::string Show(const VxMaterialLists& lists, const std::string& name) {
    return lists.display ? lists.display(name) : name;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The walk over the available list: each tray material opens the group of
// itself and the next tray material (and, from the second round, the one
// after), the mixes that follow go into it, and the next tray material
// closes it.
void Group(CVxRibbonElement& combo, const VxMaterialLists& lists) {
    const std::vector<std::string>& a = lists.available;
    const std::vector<std::string>& t = lists.tray;
    // The index wraps at three while k keeps counting, so k also tells the round. The tray list
    // must hold at least three names, which FillMaterialCombos ensures before it calls Group.
    const auto tray = [&](std::size_t k) -> const std::string& { return t[k % 3]; };
    std::size_t k = 0;
    bool open = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& entry = a[i];
        // A closing entry is walked once more, to open the next group.
        for (int pass = 0; pass < 2 && entry == tray(k); ++pass) {
            ++k;
            const std::string& leading = entry;
            const std::string& next = tray(k);
            const bool found =
                std::find(a.begin() + std::ptrdiff_t(i) + 1, a.end(), next) != a.end();
            // Without a later entry for the next tray material no new group starts: k stays
            // advanced, and a group that is already open goes on taking entries.
            if (!found)
                break;
            const bool alone = Contains(lists.alone, leading);
            if (!open) {
                std::string name = Show(lists, leading) + "+" + Show(lists, next);
                // With tray A, B, C the first round gives "A+B" at k = 1; at k = 4 the walk is
                // back at A and the name becomes "A+B+C".
                if (k >= 4)
                    name += "+" + Show(lists, tray(k + 1));
                combo.AddGroup(name);
                open = true;
                if (k <= 3 && alone)
                    combo.AddGroupItem(-1, Show(lists, leading));
                break;
            }
            // Undoing the step lets the second pass match the same entry again. With "A+B" open, B
            // is added to it if it can stand alone, the group closes, and the next pass opens
            // "B+C" with B leading.
            --k;
            if (k <= 3 && alone)
                combo.AddGroupItem(-1, Show(lists, leading));
            open = false;
        }
        // After a step to k, tray(k + 2) is the material just passed: at k = 1 it is tray(0). Tray
        // materials therefore enter a group only through the pass above, not as mixes.
        if (entry == tray(k) || entry == tray(k + 2))
            continue;
        if (open)
            combo.AddGroupItem(-1, Show(lists, entry));
    }
}

} // namespace material_groups

void FillMaterialCombos(CVxRibbonElement& combo, const VxMaterialLists& lists, bool hasTray) {
    combo.RemoveAllItems();
    // RemoveAllItems drops the groups only for a two-level combo, so they are cleared here for the
    // others as well.
    combo.groups.clear();
    combo.groupItems.clear();
    if (!hasTray)
        return;
    const bool single = lists.ordered || lists.tray.size() < 3;
    bool grouping = lists.machineMaterials > 2;
    // Only a machine with more than two materials sets singleLevel here; otherwise the combo keeps
    // the value it had. The flag must be set before Group runs, because AddGroup and AddGroupItem
    // refuse to work on a single-level combo.
    if (grouping) {
        combo.singleLevel = single;
        if (single)
            grouping = false;
    }
    if (!grouping) {
        for (const std::string& name : lists.available)
            combo.AddItem(material_groups::Show(lists, name), 0);
        return;
    }
    material_groups::Group(combo, lists);
    std::vector<std::string> alone;
    for (const std::string& name : lists.alone)
        alone.push_back(material_groups::Show(lists, name));
    // A group holding nothing but materials that are also offered alone is emptied. Its name
    // stays, and OpenMaterialDropDown skips it.
    combo.ClearGroupsContainedIn(alone);
}

int MaterialItemCommand(int n) {
    // Past the first 100 the ids would run into other commands: such items
    // are chosen in the list itself.
    if (n < 1 || n > kMaterialItemLimit)
        return 0;
    return kMaterialItemLast - n;
}

VxMaterialDropDown OpenMaterialDropDown(CVxRibbonElement& combo,
                                        const std::vector<std::string>& aloneDisplays) {
    VxMaterialDropDown out;
    // Fewer than two groups are not worth a second level. The flag stays on the combo after this
    // call, so later group calls fail until it is reset.
    if (combo.groups.size() < 2)
        combo.singleLevel = true;
    if (combo.singleLevel)
        return out;
    out.twoLevel = true;
    out.menu.popup = true;
    const std::string lastText = combo.editText;
    const int selected = combo.selected;
    combo.items.clear();
    combo.itemData.clear();
    int n = 0;
    auto addMaterial = [&](std::vector<CVxRibbonMenuItem>& into, const std::string& name) {
        ++n;
        // Only materials are counted, not group headings, so n matches the flat order
        // OnObjectMaterialItem rebuilds. The picture index is the same count from zero.
        into.push_back(CVxRibbonMenuItem::Command(MaterialItemCommand(n), name, n - 1));
    };
    for (const std::string& name : aloneDisplays) {
        combo.AddItem(name, 0);
        addMaterial(out.menu.items, name);
    }
    for (std::size_t i = 0; i < combo.groups.size(); ++i) {
        const std::vector<std::string>& list = combo.groupItems[i];
        if (list.empty())
            continue;
        // Item data 1 marks a group heading, 0 a material.
        combo.AddItem(combo.groups[i], 1);
        out.menu.items.push_back(CVxRibbonMenuItem::Popup(combo.groups[i], {}));
        for (const std::string& item : list) {
            combo.AddItem(item, 0);
            addMaterial(out.menu.items.back().items, item);
        }
    }
    out.menu.items.push_back(CVxRibbonMenuItem::Separator());
    combo.editText = lastText;
    combo.selected = selected < int(combo.items.size()) ? selected : -1;
    return out;
}

bool OnObjectMaterialItem(CVxRibbonElement& combo, int command,
                          const std::vector<std::string>& aloneDisplays) {
    // The inverse of MaterialItemCommand, giving the material's number from 1.
    const int n = kMaterialItemLast - command;
    if (n < 1 || n > kMaterialItemLimit || !combo.twoLevel || combo.singleLevel)
        return false;
    // The two-level choice: the list becomes the materials themselves.
    std::vector<std::vector<std::string>> keepItems = combo.groupItems;
    std::vector<std::string> keepGroups = combo.groups;
    combo.items.clear();
    combo.itemData.clear();
    for (const std::string& name : aloneDisplays)
        combo.AddItem(name, 0);
    // The headings must go before n can serve as an index. With two materials alone and a first
    // group of two, n = 3 picks items[2], the first material of that group.
    std::string flat;
    for (int i = 0; combo.GetFlatItem(i, flat); ++i)
        combo.AddItem(flat, 0);
    combo.groups = std::move(keepGroups);
    combo.groupItems = std::move(keepItems);
    if (n - 1 >= int(combo.items.size())) {
        combo.selected = -1;
        return false;
    }
    combo.selected = n - 1;
    combo.editText = combo.items[std::size_t(n - 1)];
    return true;
}

// The id counts from 1. Out of range gives an empty text; a material without a description gives
// its own name.
std::string GetItemDescription(const CVxRibbonElement& combo, int id,
                               const std::function<std::string(const std::string&)>& describe) {
    if (id < 1 || id > int(combo.items.size()))
        return {};
    const std::string& name = combo.items[std::size_t(id - 1)];
    std::string text = describe ? describe(name) : std::string();
    return text.empty() ? name : text;
}

void CVxPaletteColors::Add(std::uint32_t rgb, const std::string& name) {
    m_Colors[Clear(rgb)] = name;
}

bool CVxPaletteColors::ColorToMaterial(std::uint32_t rgb, std::string& name) const {
    name.clear();
    const auto it = m_Colors.find(Clear(rgb));
    if (it != m_Colors.end())
        name = it->second;
    // A colour stored with an empty name counts as not found.
    return !name.empty();
}
