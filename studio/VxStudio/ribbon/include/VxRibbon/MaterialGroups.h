#pragma once
// The object-material combo (40012): filled with every material a model of
// the tray can take, on three-material printers grouped by the pair (or the
// three) of tray materials each mix is made of; its drop-down as a menu of
// the tray's own materials and one sub-menu per group, each material item
// with its command (65336 - n for the n-th, the first 100 only); the palette
// colours that name materials; the descriptions shown over material lists.
// Thread rule: main thread.
#include "VxRibbon/RibbonBar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct VXRIBBON_API VxMaterialLists {
    std::vector<std::string> tray;      // the tray's model materials, slot order
    std::vector<std::string> alone;     // those usable alone
    std::vector<std::string> available; // every material a model can take
    bool ordered = false;               // the list is in the server's own order
    int machineMaterials = 3;           // model materials the printer loads
    // Display name of an internal one (the name itself when null).
    std::function<std::string(const std::string&)> display;
};

// Refills the combo; without a tray (`hasTray` false) it is only emptied.
VXRIBBON_API void FillMaterialCombos(CVxRibbonElement& combo, const VxMaterialLists& lists,
                                     bool hasTray = true);

// The first and last command of the drop-down's material items.
inline constexpr int kMaterialItemLast = 65336, kMaterialItemFirst = 65236;
inline constexpr int kMaterialItemLimit = 100;
// The command of the n-th material item (from 1), 0 past the limit.
VXRIBBON_API int MaterialItemCommand(int n);

// Opens the drop-down: a two-level combo with fewer than two groups turns
// single-level; a two-level one gets its items rebuilt (materials usable
// alone, then each non-empty group's name with data 1 and its items) and
// the menu returned: a command per material usable alone, then a sub-menu
// per group. Single-level: the menu is empty and `twoLevel` false.
struct VXRIBBON_API VxMaterialDropDown {
    bool twoLevel = false;
    CVxRibbonMenuItem menu;
};
VXRIBBON_API VxMaterialDropDown OpenMaterialDropDown(CVxRibbonElement& combo,
                                                     const std::vector<std::string>& aloneDisplays);

// A material item's command chosen: selects it in a two-level combo (the
// materials usable alone, then the group items); false when nothing is
// selected.
VXRIBBON_API bool OnObjectMaterialItem(CVxRibbonElement& combo, int command,
                                       const std::vector<std::string>& aloneDisplays);

// The text over item `id` (from 1) of a material list: its description, or
// its name without one.
VXRIBBON_API std::string
GetItemDescription(const CVxRibbonElement& combo, int id,
                   const std::function<std::string(const std::string&)>& describe);

// The palette's colours (0xRRGGBB) and the materials they stand for.
class VXRIBBON_API CVxPaletteColors {
public:
    // Materials without a colour show this grey.
    static constexpr std::uint32_t kNoColour = 0x6E6E6E;
    // Enters the colour, its two low bits of each channel cleared.
    void Add(std::uint32_t rgb, const std::string& name);
    // The material of a colour (low bits cleared first); false with an
    // empty name when none.
    bool ColorToMaterial(std::uint32_t rgb, std::string& name) const;
    static std::uint32_t Clear(std::uint32_t rgb) { return rgb & 0xFCFCFC; }

private:
    std::map<std::uint32_t, std::string> m_Colors;
};
