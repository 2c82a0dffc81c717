/*
 * Chooses the display colour of scene nodes from one colour mode and the stored settings.
 * SetNodeDfltColor deals with the selected node and hands the others to SetNodeModeColor, which
 * turns a node into an index or a material name depending on the mode. bVxGetMaterialColor then
 * turns that into a colour from the settings, and a node for which it finds none keeps the colour
 * it had. The mode setters only store a number, so nodes must be coloured again before a new mode
 * shows.
 */
#include "VxGen/VxColors.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxscene/QxScene.h"

#include <atomic>
#include <cstdio>

namespace vx_colors {

// The mode is shared by the whole process and starts at 2, the material colours. Being atomic, it
// can be read and set from different threads.
std::atomic<int>& ColorMode() {
    static std::atomic<int> mode{2};
    return mode;
}

// The status is ignored: a property that leaves the text untouched reads as empty. The node must
// not be null.
std::string UserData(const QxNode* node, const char* key) {
    std::string value;
    node->GetPropertyUserData(key, value);
    return value;
}

// Reads a leading decimal number, so "1 coat" gives 1, while empty text or plain words give 0.
int UserInt(const QxNode* node, const char* key) {
    int value = 0;
    return std::sscanf(UserData(node, key).c_str(), "%d", &value) == 1 ? value : 0;
}

// Colour index of a node in the coated mode: 1 when it is coated with a
// material other than its own.
int CoatedIndex(const QxNode* node) {
    const std::string coating = UserData(node, "Coating Material");
    return UserInt(node, "Do Coating") != 0 && !coating.empty() && coating != sVxGetMaterial(node)
               ? 1
               : 0;
}

// Colour index in the assembly-scale mode: parts with the master's material
// 1, others 3, nothing known 0.
int AssemblyIndex(const QxNode* node) {
    const QxNode* assembly = pGetAssemblyNode(node);
    if (!assembly)
        return 0;
    // The master part's own material comes first, and the default stored on the assembly stands in
    // only when there is none.
    std::string master = sVxGetMasterMaterial(node);
    if (master.empty())
        master = UserData(assembly, "Default Assembly Color Master");
    if (master.empty())
        return 0;
    // A part without a material differs from the master and so gets 3.
    return sVxGetMaterial(node) == master ? 1 : 3;
}

// The material a node shows in the material colour mode.
std::string ShownMaterial(const QxNode* node) {
    std::string material = sVxGetMaterial(node);
    if (material.empty())
        GetSceneResinColor(node->GetScene(), material);
    // The coating replaces the material only when the scene's "Do Coating" entry for that material
    // is 0 or absent and the node names a coating.
    if (UserInt(node, "Do Coating") != 0) {
        std::string sceneCoating;
        node->GetScene()->GetUserData(material.c_str(), "Do Coating", sceneCoating);
        const std::string coating = UserData(node, "Coating Material");
        if (VxParseProfileInt(sceneCoating, 0) == 0 && !coating.empty())
            material = coating;
    }
    return material;
}

} // namespace vx_colors

int VxGetColorMode() {
    return vx_colors::ColorMode();
}
bool bVxGetSurfaceColorMode() {
    return vx_colors::ColorMode() == 1;
}
void VxSetSurfaceColorMode() {
    vx_colors::ColorMode() = 1;
}
bool bVxGetMultiColorMode() {
    return vx_colors::ColorMode() == 2;
}
void VxSetMultiColorMode() {
    vx_colors::ColorMode() = 2;
}
bool bVxGetCoatedColorMode() {
    return vx_colors::ColorMode() == 3;
}
void VxSetCoatedColorMode() {
    vx_colors::ColorMode() = 3;
}
bool bVxGetAsmScaleColorMode() {
    return vx_colors::ColorMode() == 4;
}
void VxSetAsmScaleColorMode() {
    vx_colors::ColorMode() = 4;
}

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Bits above the 24th are
// dropped.
QxColor VxColorOfInt(int value) {
    QxColor c;
    c.red = uint8_t(value & 0xFF);
    c.green = uint8_t((value >> 8) & 0xFF);
    c.blue = uint8_t((value >> 16) & 0xFF);
    return c;
}

QxColor GetColor(const char* key, int fallback) {
    return VxColorOfInt(VxGetProfileInt("VxPlacementValidation", key, fallback));
}

// A missing setting comes out as 0, which is black.
QxColor GetColor(const char* key) {
    return GetColor(key, 0);
}

// There are two sources. With direct set, or in mode 2 with a name, the colour is the material's
// own entry; otherwise mode and index pick a fixed key. An index without a key, or an entry that
// can't be read, returns false and leaves colour as it was. A fixed key that is missing from the
// settings still returns true, with black.
bool bVxGetMaterialColor(const char* material, QxColor& colour, int index, bool direct) {
    const int mode = vx_colors::ColorMode();
    const bool named = material && *material;
    if (!direct && (mode != 2 || !named)) {
        const char* key = nullptr;
        if (mode == 4) {
            // Indexes 1 and 2 share a colour; AssemblyIndex yields only 0, 1 and 3.
            const char* const keys[] = {"NotAssemScaleColor", "MasterScaleColor",
                                        "MasterScaleColor", "NoMasterScaleColor"};
            key = index >= 0 && index <= 3 ? keys[index] : nullptr;
        } else if (mode == 3) {
            key = index == 0 ? "NoNCoateedColor" : index == 1 ? "CoatedColor" : nullptr;
        } else {
            key = index == 0 ? "Matte" : index == 1 || index == 2 ? "Glossy" : nullptr;
        }
        if (!key)
            return false;
        colour = GetColor(key);
        return true;
    }
    std::string key = material ? material : "";
    // A direct request with index 0 reads the matte entry, such as "ABS_Matte" for "ABS". Without
    // direct the index plays no part here.
    if (direct && index == 0)
        key += "_Matte";
    const std::string text = VxGetProfileString("VxMaterials", key.c_str(), "");
    int r = 0, g = 0, b = 0;
    unsigned packed = 0;
    // Blanks in the format match any amount of space, even none, so the "255,128,0" written by
    // bVxSetMaterialColor is read too. A packed "0x80FF" stops at the first comma and goes on to
    // the hexadecimal form, giving red 255 and green 128.
    if (std::sscanf(text.c_str(), "%d , %d , %d", &r, &g, &b) == 3) {
        colour.red = uint8_t(r), colour.green = uint8_t(g), colour.blue = uint8_t(b);
        return true;
    }
    if (std::sscanf(text.c_str(), "0x%x", &packed) == 1) {
        colour = VxColorOfInt(int(packed));
        return true;
    }
    return false;
}

// Writes the entry under the plain name, not the "_Matte" one that a direct request with index 0
// reads.
void bVxSetMaterialColor(const char* material, const QxColor& colour) {
    char text[48];
    std::snprintf(text, sizeof text, "%d,%d,%d", colour.red, colour.green, colour.blue);
    VxSetProfileString("VxMaterials", material ? material : "", text);
}

// An empty description counts as none; text is overwritten either way.
bool bVxGetMaterialDescription(const char* material, std::string& text) {
    text = VxGetProfileString("VxMaterials",
                              (std::string(material ? material : "") + "_Description").c_str(), "");
    return !text.empty();
}

void bVxSetMaterialDescription(const char* material, const char* text) {
    VxSetProfileString("VxMaterials",
                       (std::string(material ? material : "") + "_Description").c_str(), text);
}

void SetNodeDfltColor(QxNode* node, bool recurse) {
    if (!node)
        return;
    // The model the user works on shows as selected, whatever its colour.
    if (const QxScene* scene = node->GetScene(); scene && scene->GetActiveSelectedNode() == node) {
        SetNodeSelectColor(node);
        return;
    }
    const bool group =
        node->GetType() == QxNode::kTypeGroup && node->GetSubType() == QxNode::kSubGroup;
    // The children go first, then the group itself without recursion, which keeps the second call
    // from walking them again. Children of nodes that are not groups are not visited.
    if (group && recurse) {
        for (int i = 0; i < node->GetChildCount(); ++i)
            SetNodeDfltColor(node->GetChild(i), true);
        SetNodeDfltColor(node, false);
        return;
    }
    SetNodeModeColor(node, false);
}

// Ignores the selection, so the active node loses its select colour here; SetNodeDfltColor keeps
// it.
void SetNodeModeColor(QxNode* node, bool recurse) {
    if (!node)
        return;
    const bool group =
        node->GetType() == QxNode::kTypeGroup && node->GetSubType() == QxNode::kSubGroup;
    if (group && recurse) {
        for (int i = 0; i < node->GetChildCount(); ++i)
            SetNodeModeColor(node->GetChild(i), true);
        SetNodeModeColor(node, false);
        return;
    }
    QxColor colour;
    bool found = false;
    switch (vx_colors::ColorMode()) {
    case 1:
        // Without a name the node style decides: 0 is matte, 1 and 2 glossy, and another style
        // finds no colour.
        found = bVxGetMaterialColor(nullptr, colour, GetNodeStyle(node), false);
        break;
    case 3:
        found = bVxGetMaterialColor("", colour, vx_colors::CoatedIndex(node), false);
        break;
    case 4:
        found = bVxGetMaterialColor("", colour, vx_colors::AssemblyIndex(node), false);
        break;
    default: {
        const std::string material = vx_colors::ShownMaterial(node);
        // The material colour mode reads the material's own entry.
        found = !material.empty() && bVxGetMaterialColor(material.c_str(), colour, 0, false);
        break;
    }
    }
    if (found)
        node->SetPropertyColor(colour);
}

void SetAssemblyNodeColor(QxNode* assembly, const QxColor& colour) {
    if (!assembly)
        return;
    // The parts take it only when the assembly has a model file to show
    // them by.
    const bool hasFile = !assembly->GetPropertyFileName().empty();
    for (int i = 0; i < assembly->GetChildCount(); ++i) {
        QxNode* child = assembly->GetChild(i);
        // Only the child's own mark is tested, since looking at ancestors would match plain parts
        // inside an assembly too. A nested assembly is entered even when this one has no file, and
        // checks its own.
        if (bVxIsAssemblyNode(child, false))
            SetAssemblyNodeColor(child, colour);
        else if (hasFile && child->IsModel())
            child->SetPropertyColor(colour);
    }
}
