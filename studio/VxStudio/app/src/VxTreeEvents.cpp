/*
 * Listens to scene changes to keep assembly marks and groups in order, and answers the model
 * tree's questions about names and icons. A parent change is judged before it happens and acted on
 * afterwards. A deletion works in two steps as well: each deleted object may queue the group it
 * stood in, and the end of the deletion removes the queued groups found empty. Icons come from
 * named templates, created on first use and then shared by every node that gets the same name.
 */
#include "VxTreeEvents.h"

#include "VxGen/VxColors.h"
#include "VxGen/VxNodes.h"
#include "VxGen/VxProfile.h"
#include "qwgenapp/QxItemTemplate.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vx_tree_events {

constexpr int kPriority = 50;

QColor ToQColor(const QxColor& c) {
    return QColor(c.red, c.green, c.blue);
}

// The colour a material shows with in the tree (white when it has none).
QColor MaterialColour(const std::string& material, int index = 0) {
    QxColor colour{255, 255, 255};
    bVxGetMaterialColor(material.c_str(), colour, index, false);
    return ToQColor(colour);
}

// A tree icon: a square of `fill`, its lower right half `second` when
// given (a coating), with a dark frame; `assembly` draws two overlapping
// squares.
QIcon Swatch(const QColor& fill, const QColor& second = QColor(), bool assembly = false) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setPen(QColor(64, 64, 64));
    if (assembly) {
        p.setBrush(fill);
        p.drawRect(1, 1, 9, 9);
        p.drawRect(5, 5, 9, 9);
    } else {
        p.setBrush(fill);
        p.drawRect(1, 1, 13, 13);
        if (second.isValid()) {
            p.setBrush(second);
            // A rectangle drawn at 1 with width 13 has its outline on pixels 1 to 14, so corners
            // at 14 put the triangle's edges on the frame.
            const QPoint corner[3] = {QPoint(14, 2), QPoint(14, 14), QPoint(2, 14)};
            p.drawPolygon(corner, 3);
        }
    }
    p.end();
    return QIcon(picture);
}

// The template `name` on `base`, made once with the icon `make` draws.
void Ensure(const std::string& name, const char* base, const std::function<QIcon()>& make) {
    // An existing template is returned to as it is, so the name has to carry everything its
    // picture depends on. The function `make` runs before this returns and is not stored, which
    // lets callers capture locals by reference; an empty one leaves the icon unset.
    if (QxItemTemplate::Find(name))
        return;
    QxItemTemplate* t = QxItemTemplate::Add(name, base);
    if (t && make)
        t->SetIcon(make());
}

std::string UserData(const QxNode* node, const char* key) {
    std::string value;
    if (node->GetPropertyUserData(key, value) != QxErrorNone)
        value.clear();
    return value;
}

// Whether `node` is `top` or lies under it.
bool IsUnder(const QxNode* node, const QxNode* top) {
    for (const QxNode* n = node; n; n = n->GetParentNode())
        if (n == top)
            return true;
    return false;
}

} // namespace vx_tree_events

CVxTreeEvents::CVxTreeEvents(QxScene* scene) : QxEvents(scene, 1, 0) {
    SetPriority(vx_tree_events::kPriority);
}

int CVxTreeEvents::IconMode() {
    return VxGetProfileInt("VxOptions", "UseMaterialIcons", 2);
}

int CVxTreeEvents::OnNodeChangingParent(QxNode* node, QxNode* newParent) {
    // Asked while the node still has its old parent, the only moment both ends can be compared.
    // The flag is set when exactly one of them is an assembly; from one assembly straight to
    // another it stays false.
    const QxNode* old = node ? node->GetParentNode() : nullptr;
    m_bCrossesAssembly =
        (old && bVxIsAssemblyNode(old, true)) != (newParent && bVxIsAssemblyNode(newParent, true));
    return 1;
}

void CVxTreeEvents::OnNodeChangedParent(QxNode* node) {
    if (std::exchange(m_bCrossesAssembly, false) && node)
        bVxSetAssemblyChildNode(node);
}

void CVxTreeEvents::OnNodeAdded(QxNode* node) {
    if (node)
        bVxSetAssemblyChildNode(node);
}

void CVxTreeEvents::OnNodeDelete(QxNode* node) {
    if (!node)
        return;
    QxScene* scene = GetScene();
    // What goes with the node is no longer waited for.
    std::erase_if(m_PendingGroups, [&](int number) {
        const QxNode* group = scene->FindNode(number);
        return !group || vx_tree_events::IsUnder(group, node);
    });
    if (!bVxIsObjectNode(node))
        return;
    QxNode* parent = node->GetParentNode();
    if (!parent || parent->GetSubType() != QxNode::kSubGroup)
        return;
    // A group waiting at or above this parent already stands for it. Otherwise waiting groups
    // below the parent give way to it: with an inner group queued and its outer group now losing
    // an object, only the outer one remains.
    for (int number : m_PendingGroups)
        if (const QxNode* group = scene->FindNode(number);
            group && vx_tree_events::IsUnder(parent, group))
            return;
    std::erase_if(m_PendingGroups, [&](int number) {
        const QxNode* group = scene->FindNode(number);
        return group && vx_tree_events::IsUnder(group, parent);
    });
    m_PendingGroups.push_back(parent->GetNumber());
}

void CVxTreeEvents::OnNodeDeleteEnd() {
    // Removing a group ends a deletion of its own: its end finds the list
    // being walked here.
    static thread_local bool s_bWalking = false;
    if (s_bWalking)
        return;
    s_bWalking = true;
    QxScene* scene = GetScene();
    // Each number leaves the list before its group is removed, because that removal calls
    // OnNodeDelete, which edits the same list. It may queue the group above, and the loop then
    // takes that up too. A group that still has children is dropped from the list and kept in the
    // tree.
    while (!m_PendingGroups.empty()) {
        const int number = m_PendingGroups.front();
        m_PendingGroups.erase(m_PendingGroups.begin());
        QxNode* group = scene->FindNode(number);
        if (group && group->GetChildCount() == 0)
            group->RemoveNode();
    }
    s_bWalking = false;
}

int CVxTreeEvents::OnGetNodeName(QxNode* node, std::string& name) {
    const std::string given = node ? vx_tree_events::UserData(node, "qrname") : std::string();
    if (given.empty() || given == name)
        return 0;
    name = given;
    return 1;
}

int CVxTreeEvents::OnGetNodeItemTemplateName(QxNode* node, std::string& name) {
    using namespace vx_tree_events;
    if (!node)
        return 0;
    if (bVxIsTrayNode(node)) {
        name = "VxTray";
        Ensure(name, "qxiBox", nullptr);
        return 1;
    }
    if (!node->GetParentNode() || !bVxIsObjectNode(node) || node->GetType() != QxNode::kTypeGroup)
        return 0;
    if (bVxIsAssemblyNode(node, false)) {
        name = "VxItemAssembly";
        Ensure(name, "qxiDisplayList", [] { return Swatch(QColor(200, 200, 200), {}, true); });
        return 1;
    }
    const int mode = IconMode();
    if (mode == 2) {
        std::string material = sVxGetMaterial(node, true);
        if (material.empty())
            GetScene()->GetUserData("Resin Type", "Color", material);
        std::string coating;
        // Missing user data reads as an empty string, which atoi turns into 0, so such a model
        // counts as uncoated. A coating equal to the material is also shown as none: FullCure720
        // coated with VeroWhite gets two colours, coated with FullCure720 just one.
        if (std::atoi(UserData(node, "Do Coating").c_str()) != 0) {
            coating = UserData(node, "Coating Material");
            if (coating == material)
                coating.clear();
        }
        if (coating.empty()) {
            name = "VxItemMaterial." + material;
            Ensure(name, "qxiDisplayListGroup", [&] { return Swatch(MaterialColour(material)); });
        } else {
            name = "VxItemCoatMaterial." + material + coating;
            Ensure(name, "qxiDisplayListGroup",
                   [&] { return Swatch(MaterialColour(material), MaterialColour(coating)); });
        }
        return 1;
    }
    if (mode == 4) {
        const std::string material = sVxGetMaterial(node, true);
        std::string key = material;
        int role = 0;
        if (const QxNode* assembly = pGetAssemblyNode(node)) {
            const std::string master = sVxGetMasterMaterial(assembly);
            const std::string dflt = UserData(assembly, "Default Assembly Color Master");
            // Role 0 means the assembly follows no material, 1 that the part has the master's
            // material, 2 the default's, 3 neither. With no master and the default VeroClear, a
            // VeroClear part gets 2 and a VeroCyan part 3.
            role = master.empty() && dflt.empty() ? 0
                   : master == material           ? 1
                   : dflt == material             ? 2
                                                  : 3;
            // The assembly's number and the role keep apart parts of one material that play
            // different roles: VeroClear in assembly 7 with no master and role 2 gives
            // "VeroClear72". Outside an assembly the key is the bare material.
            key = material + std::to_string(assembly->GetNumber()) + master + std::to_string(role);
            // The master node itself has one key for all assemblies, and its icon gets a black
            // lower half.
            if (role == 1 && pGetMasterNode(assembly) == node)
                key = "Scale Master";
        }
        name = "VxAssemblyScale." + key;
        Ensure(name, "qxiDisplayListGroup", [&] {
            QxColor colour{255, 255, 255};
            bVxGetMaterialColor(key.c_str(), colour, role, false);
            return key == "Scale Master" ? Swatch(ToQColor(colour), QColor(0, 0, 0))
                                         : Swatch(ToQColor(colour));
        });
        return 1;
    }
    if (mode == 1 || mode == 3) {
        QxColor colour;
        node->GetPropertyColor(colour);
        // Room for six hex digits and the terminator: red 255, green 128, blue 0 gives "ff8000",
        // so models of equal colour share a template.
        char text[8];
        std::snprintf(text, sizeof text, "%02x%02x%02x", colour.red, colour.green, colour.blue);
        name = std::string("VxItemColor.") + text;
        Ensure(name, "qxiDisplayListGroup", [&] { return Swatch(ToQColor(colour)); });
        return 1;
    }
    return 0;
}
