#pragma once
// The ribbon's pictures: one strip of images per image resource the ribbon
// names (a category's small and large images, a command button's menu
// images, the application menu's), taken from the desktop style's standard
// icons, so every element shows the picture its index gives it.
// Thread rule: main thread.
#include "VxRibbonUi/VxRibbonUiExport.h"

#include <QIcon>
#include <QSize>

// The ribbon bar's own strip (the tab row's About button takes image 0).
inline constexpr int kRibbonBarImages = 246;

// The number of images of a strip; 0 for a resource with no strip.
VXRIBBONUI_API int RibbonImageCount(int resource);
// Image `index` of a strip; a null icon for an index beyond the strip (the
// element then shows no picture) or a resource with none.
VXRIBBONUI_API QIcon RibbonImage(int resource, int index);
