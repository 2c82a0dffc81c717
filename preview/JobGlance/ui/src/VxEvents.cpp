/*
 * Reacts to scene events for one document. It locks the tray on opening, shows selected models in
 * the select colour and gives them their own back later, keeps assembly marks in step with parent
 * changes, clears away groups that a delete left empty, and supplies item template names for
 * nodes. Two pairs of handlers share a member: OnNodeChangingParent leaves a flag that
 * OnNodeChangedParent reads, and OnNodeDelete lists groups that OnNodeDeleteEnd removes.
 */
#include "JobGlanceUi/VxEvents.h"

#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/QxItemTemplate.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <cstdio>

namespace vx_events {

// The tray can be neither moved, turned, scaled nor picked in the preview.
constexpr unsigned kTrayLocks = 0x323FF;

bool IsVisibleModel(const QxNode* node) {
    return node && node->GetParentNode() && node->GetType() == QxNode::kTypeGroup &&
           bVxIsObjectNode(node, true);
}

// `a` is `b` or lies below it.
bool IsWithin(const QxNode* a, const QxNode* b) {
    for (; a; a = a->GetParentNode())
        if (a == b)
            return true;
    return false;
}

bool Related(const QxNode* a, const QxNode* b) {
    return IsWithin(a, b) || IsWithin(b, a);
}

bool IsSelectColor(const QxColor& c) {
    const QxColor select = VxColorOfInt(int(GetSelectColor()));
    return c.red == select.red && c.green == select.green && c.blue == select.blue;
}

QxItemTemplate* Template(const std::string& name, const char* base) {
    QxItemTemplate* t = QxItemTemplate::Find(name);
    return t ? t : QxItemTemplate::Add(name, base);
}

} // namespace vx_events

CVxEvents::CVxEvents(CQRenderDoc* doc) : QxEvents(&doc->GetScene(), 0, 0), m_pDoc(doc) {
    SetPriority(kPriority);
    Register();
}

void CVxEvents::OnOpenDocument() {
    if (QxNode* tray = pVxGetTrayNode(GetScene()))
        bVxModifyLockMode(tray, 0, vx_events::kTrayLocks);
}

void CVxEvents::OnSelectChanged() {
    QxScene* scene = GetScene();
    // The selection is remembered as ids, not pointers, so a node deleted since the last change is
    // simply not found here and is skipped.
    for (const std::string& id : m_SelectedIds)
        if (QxNode* node = scene->FindNode(QxItemID(id.c_str()))) {
            SetNodeDfltColor(node, true);
            // A model the colour mode gives no colour gets its own back.
            auto own = m_OwnColors.find(id);
            // The colour is put back only while the node still carries the select colour; one set
            // by SetNodeDfltColor or by a user in the meantime stays.
            QxColor now{};
            if (own != m_OwnColors.end() && node->GetPropertyColor(now) == QxErrorNone &&
                vx_events::IsSelectColor(now))
                node->SetPropertyColor(own->second);
        }
    if (scene->GetSelectedCount() == 0) {
        m_SelectedIds.clear();
        m_OwnColors.clear();
        return;
    }
    for (QxNode* n = scene->GetFirstSelectedNode(); n; n = scene->GetNextSelectedNode(n)) {
        if (!vx_events::IsVisibleModel(n))
            continue;
        // As the views show it: its own colour, an ancestor's or the default.
        const uint32_t shown = QxRaster::NodeColor(*n); // 0x00BBGGRR
        // emplace keeps the first colour recorded for an id, so a model that stays selected
        // through several changes keeps its original one. A shown value of 0x00FF8000 unpacks to
        // red 0, green 0x80, blue 0xFF.
        m_OwnColors.emplace(n->GetItemID().GetString(),
                            QxColor{uint8_t(shown & 0xFF), uint8_t((shown >> 8) & 0xFF),
                                    uint8_t((shown >> 16) & 0xFF)});
        SetNodeSelectColor(n);
        m_SelectedIds.push_back(n->GetItemID().GetString());
    }
    m_pDoc->UpdateAllViews();
}

int CVxEvents::OnNodeChangingParent(QxNode* node, QxNode* newParent) {
    const QxNode* parent = node ? node->GetParentNode() : nullptr;
    // True only when exactly one of the two parents is an assembly node; a missing parent counts
    // as none. A move between two assemblies leaves the flag false, and OnNodeChangedParent then
    // does nothing.
    m_bAssemblyChange = (parent && bVxIsAssemblyNode(parent, true)) !=
                        (newParent && bVxIsAssemblyNode(newParent, true));
    return 1;
}

void CVxEvents::OnNodeChangedParent(QxNode* node) {
    if (m_bAssemblyChange)
        bVxSetAssemblyChildNode(node);
}

void CVxEvents::OnNodeAdded(QxNode* node) {
    bVxSetAssemblyChildNode(node);
}

void CVxEvents::OnNodeDelete(QxNode* node) {
    // A listed group below the node goes away with it and would leave a dangling pointer. One
    // above it is dropped too, and the node's direct parent is considered afresh below.
    std::erase_if(m_Groups, [node](const QxNode* g) { return vx_events::Related(g, node); });
    QxNode* parent = node ? node->GetParentNode() : nullptr;
    if (!parent || !bVxIsObjectNode(node, true) || parent->GetSubType() != QxNode::kSubGroup)
        return;
    // The parent itself was just erased as an ancestor of the node, so a hit means that a group in
    // another branch below it is already waiting.
    if (std::any_of(m_Groups.begin(), m_Groups.end(),
                    [parent](const QxNode* g) { return vx_events::IsWithin(g, parent); }))
        return;
    m_Groups.push_back(parent);
}

// The list is swapped out first, so delete events raised by RemoveNode can change m_Groups without
// disturbing the loop.
void CVxEvents::OnNodeDeleteEnd() {
    std::vector<QxNode*> groups;
    groups.swap(m_Groups);
    for (QxNode* group : groups)
        if (group->GetChildCount() == 0)
            group->RemoveNode();
}

int CVxEvents::OnGetNodeItemTemplateName(QxNode* node, std::string& name) {
    if (!node)
        return 0;
    if (bVxIsTrayNode(node)) {
        name = "VxTray";
        vx_events::Template(name, "qxiBox");
        return 1;
    }
    if (!vx_events::IsVisibleModel(node) || bVxIsAssemblyNode(node, false))
        return 0;
    const int mode = VxGetProfileInt("VxOptions", "UseMaterialIcons", 1);
    if (mode == 1) {
        // The colour becomes part of the name, so models of one colour share a template: 255, 128,
        // 0 gives "VxItemColor.ff8000".
        QxColor colour{255, 255, 255};
        node->GetPropertyColor(colour);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", colour.red, colour.green, colour.blue);
        name = std::string("VxItemColor.") + hex;
    } else if (mode == 2) {
        name = "VxItemMaterial." + sVxGetMaterial(node, true);
    } else {
        return 0;
    }
    vx_events::Template(name, "qxiDisplayListGroup");
    return 1;
}
