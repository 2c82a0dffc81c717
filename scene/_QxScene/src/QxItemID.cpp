/*
 * Answers ancestry questions about node IDs by finding one node in the registry and climbing its
 * parents. Both tests begin at the node itself, so a registered node counts as its own parent and
 * child.
 */
#include "_QxScene/QxItemID.h"

#include "LightDocument.h"

int QxItemID::GetString(std::string& out) const {
    out = m_sText;
    return 0;
}

int QxItemID::IsParent(const QxItemID& id) const {
    for (const QxNode_* n = Light().registry.Find(m_sText); n; n = n->GetParentNode())
        if (n->ID() == id)
            return 1;
    return 0;
}

int QxItemID::IsChild(const QxItemID& id) const {
    for (const QxNode_* n = Light().registry.Find(id.GetString()); n; n = n->GetParentNode())
        if (n->ID() == *this)
            return 1;
    return 0;
}
