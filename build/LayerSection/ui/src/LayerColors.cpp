/*
 * Chooses the colors of a layer's planes, listed in plane order so that index k colors plane k.
 */
#include "LayerSectionUi/LayerColors.h"

#include <algorithm>

int GridMaterial(int sendCarpet, int carpetResin, int gridResin, int slice) {
    return sendCarpet == 2 && (slice == 0 || slice == 1) ? carpetResin : gridResin;
}

uint32_t MaterialColor(int m) {
    if (m == 4)
        return kColorSecondMaterial;
    if (m == 5)
        return kColorThirdMaterial;
    return kColorFirstMaterial;
}

// Without extra materials the grid keeps its support color whatever gridByMaterial says.
std::vector<uint32_t> ScreenPlaneColors(int extraMaterials, bool gridByMaterial, int gridMaterial) {
    if (extraMaterials <= 0)
        return {kColorFirstMaterial, kColorSupportGrid, kColorSupport};
    std::vector<uint32_t> colors{kColorFirstMaterial,
                                 gridByMaterial ? MaterialColor(gridMaterial) : kColorSupportGrid,
                                 kColorSupport, kColorSecondMaterial, kColorThirdMaterial};
    // One extra material keeps 3 + 1 = 4 colors; two or more keep all five.
    colors.resize(std::size_t(3 + std::min(extraMaterials, 2)));
    return colors;
}

std::vector<uint32_t> TrayPlaneColors(int extraMaterials, bool useControl, bool gridByMaterial,
                                      int gridMaterial) {
    // This list stays at three even when extra materials exist; RenderPlanes stops at the shorter
    // list, so further planes are not drawn.
    if (!useControl)
        return {kColorFirstMaterial, kColorSupportGrid, kColorSupport};
    if (extraMaterials <= 0)
        return {kColorOneMaterialControl, kColorSupportGrid, kColorSupport};
    return ScreenPlaneColors(extraMaterials, gridByMaterial, gridMaterial);
}
