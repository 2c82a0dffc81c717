/*
 * Reads and writes the view colours: the selection colour sits in the toolkit's drawing settings,
 * the background in the toolkit's user data, and the resin colour comes from the scene. Colours
 * travel as numbers with red in the low byte and are stored as decimal text, so the setters format
 * and the getters parse. The node functions at the end fetch a colour, convert it with
 * VxColorOfInt and put it on nodes.
 */
#include "VxGen/VxColors.h"

#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUI.h"

#include <cstdio>

namespace vx_view_colors {

// The toolkit's drawing settings, where its views find the selection colour.
constexpr const char* kDrawSettings = "${QR_ROOT}\\SysDef\\QrDraw.dat";

// Each part keeps only its low 8 bits, so 256 becomes 0 and -1 becomes 255.
uint32_t Rgb(int r, int g, int b) {
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

// The reverse of Rgb: 0x00FF8040 gives "64,128,255".
std::string RgbText(uint32_t c) {
    char text[40];
    std::snprintf(text, sizeof text, "%u,%u,%u", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
    return text;
}

bool IsGroup(const QxNode* node) {
    return node->GetType() == QxNode::kTypeGroup && node->GetSubType() == QxNode::kSubGroup;
}

} // namespace vx_view_colors

uint32_t GetSelectColor() {
    using namespace vx_view_colors;
    const std::string text = CVxProfile(kDrawSettings).GetString("Config", "SelectColor", "");
    int r = 0, g = 0, b = 0;
    // Without a setting the views tint the selection in their own colour;
    // black here would paint selected models unlike the views show them.
    return std::sscanf(text.c_str(), "%d , %d , %d", &r, &g, &b) == 3 ? Rgb(r, g, b)
                                                                      : QxRaster::kSelectionTint;
}

bool bVxSetSelectColor(uint32_t colour) {
    using namespace vx_view_colors;
    const CVxProfile settings(kDrawSettings);
    settings.SetString("Config", "SelectColor", RgbText(colour).c_str());
    // Reading the value back tells whether the write took effect.
    return settings.GetString("Config", "SelectColor", "") == RgbText(colour);
}

bool bVxGetBkColor(std::string& text) {
    std::string stored;
    // An empty value counts as none, and the caller's text stays as it was.
    if (!QxUI::GetUserData("Config", "BackgroundColor", stored) || stored.empty())
        return false;
    text = stored;
    return true;
}

// Null is stored as empty text, which bVxGetBkColor reports as no colour.
bool bVxSetBkColor(const char* text) {
    return QxUI::SetUserData("Config", "BackgroundColor", text ? text : "");
}

bool GetBkColor(uint32_t colours[2]) {
    std::string text;
    if (!bVxGetBkColor(text))
        return false;
    // A colour is written only when all three of its numbers were read: "10,20,30" sets the first
    // and leaves the second as the caller had it.
    int v[6] = {};
    const int n =
        std::sscanf(text.c_str(), "%d,%d,%d;%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (n >= 3)
        colours[0] = vx_view_colors::Rgb(v[0], v[1], v[2]);
    if (n >= 6)
        colours[1] = vx_view_colors::Rgb(v[3], v[4], v[5]);
    return n >= 1;
}

bool bVxSetBkColor(const uint32_t colours[2]) {
    using namespace vx_view_colors;
    return bVxSetBkColor((RgbText(colours[0]) + ";" + RgbText(colours[1])).c_str());
}

bool GetSceneResinColor(const QxScene* scene, std::string& material) {
    std::string stored;
    if (!scene || scene->GetUserData("Resin Type", "Color", stored) != QxErrorNone)
        return false;
    material = stored;
    return true;
}

void SetNodeSelectColor(QxNode* node) {
    if (!node)
        return;
    const QxColor colour = VxColorOfInt(int(GetSelectColor()));
    // A group's children are coloured first, at any depth, then the group itself.
    if (vx_view_colors::IsGroup(node))
        for (int i = 0; i < node->GetChildCount(); ++i)
            SetNodeSelectColor(node->GetChild(i));
    node->SetPropertyColor(colour);
}

void SetTrayNodeColor(QxScene* scene) {
    QxNode* tray = pVxGetTrayNode(scene);
    // The default of -1 marks a missing setting, and the tray then keeps its colour.
    const int colour = VxGetProfileInt("VxPlacementValidation", "TrayColor", -1);
    if (tray && colour != -1)
        tray->SetPropertyColor(VxColorOfInt(colour));
}
