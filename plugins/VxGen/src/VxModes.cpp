/*
 * Reads and writes the user's mode settings. Nothing is kept in memory, so each getter asks the
 * profile again. Several setters return the earlier value, which lets a caller put it back
 * afterwards.
 */
#include "VxGen/VxModes.h"

#include "VxGen/VxProfile.h"

namespace vx_modes {

// The old value must be read before the write. The fallback has to match the getter's, so that a
// missing key reports the same mode through both.
int Swap(const char* section, const char* key, int fallback, int mode) {
    const int before = VxGetProfileInt(section, key, fallback);
    VxSetProfileInt(section, key, mode);
    return before;
}

} // namespace vx_modes

int eVxGetAutoLayoutMode() {
    return VxGetProfileInt("VxOptions", "AutoLayout", 1);
}
int eVxSetAutoLayoutMode(int mode) {
    return vx_modes::Swap("VxOptions", "AutoLayout", 1, mode);
}
int eVxGetAutoLayOnMode() {
    return VxGetProfileInt("VxOptions", "AutoLayOn", 1);
}
int eVxSetAutoLayOnMode(int mode) {
    return vx_modes::Swap("VxOptions", "AutoLayOn", 1, mode);
}
int IsAutoOrientMode() {
    return VxGetProfileInt("VxOptions", "AutoOrient", 1);
}
void VxSetAutoOrientMode(int mode) {
    VxSetProfileInt("VxOptions", "AutoOrient", mode);
}
int IsSelectFromPalette() {
    return VxGetProfileInt("VxOptions", "SelectFromPalette", 1);
}
void VxSetSelectFromPalette(int mode) {
    VxSetProfileInt("VxOptions", "SelectFromPalette", mode);
}
int bVxGetAdvancedMode() {
    return VxGetProfileInt("Quintrel", "Advance", 0) != 0;
}
// Stores the number as given but returns the earlier one as 0 or 1.
int bVxSetAdvancedMode(int mode) {
    return vx_modes::Swap("Quintrel", "Advance", 0, mode) != 0;
}
int eVxGetSelectMode() {
    return VxGetProfileInt("Config", "SelectMode", 1);
}
int eVxSetSelectMode(int mode) {
    return vx_modes::Swap("Config", "SelectMode", 1, mode);
}

// Only a stored 1 counts as on; 2 reads as 0.
int eVxGetLoadingMode() {
    return CVxProfile("${QR_USR_INI}").GetInt("Sla", "LoadReduced", 0) == 1 ? 1 : 0;
}
int eVxSetLoadingMode(int mode) {
    const int before = eVxGetLoadingMode();
    // A mode other than 1 is saved as 0.
    CVxProfile("${QR_USR_INI}").SetInt("Sla", "LoadReduced", mode == 1 ? 1 : 0);
    return before;
}

// A missing entry means 1 here, unlike the loading mode.
int eVxGetLoadSearchOrderMode() {
    return CVxProfile("${QR_USR_INI}").GetInt("Vtf", "LoadSearchOrderMode", 1) == 1 ? 1 : 0;
}
int eVxSetLoadSearchOrderMode(int mode) {
    const int before = eVxGetLoadSearchOrderMode();
    CVxProfile("${QR_USR_INI}").SetInt("Vtf", "LoadSearchOrderMode", mode == 1 ? 1 : 0);
    return before;
}
