/*
 * Keeps a shared list of selection rules and at most one current rule, each rule mapping a node to
 * the node to select in its place. Rules enter the list through Register and the destructor takes
 * them out again, as the list holds plain pointers and owns nothing. SetCurrent resolves a name
 * through Find and stores the result.
 */
#include "qxscene/QxSelectRule.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <vector>

namespace {

struct QxSelectRules {
    std::vector<QxSelectRule*> known; // latest last
    QxSelectRule* current = nullptr;
};

QxSelectRules& QxSelectRuleRegistry() {
    static QxSelectRules rules;
    return rules;
}

// The built-in "unit" rule: the outermost group or model below the root
// (models hold no models here, so a model below no group is its own unit).
class QxUnitSelectRule : public QxSelectRule {
public:
    QxUnitSelectRule() : QxSelectRule("unit") {}
    QxNode* GetSelectNode(QxNode* node) override {
        if (!node)
            return nullptr;
        // The walk stops at a node without a parent and does not test it, so the root comes back
        // only when it is passed in. For a model in group B in group A below the root, B is
        // overwritten by A.
        QxNode* unit = node;
        for (QxNode* n = node; n && n->GetParentNode(); n = n->GetParentNode())
            if (n->GetType() == QxNode::kTypeGroup)
                unit = n;
        return unit;
    }
};

} // namespace

QxSelectRule::QxSelectRule(const char* name, int flags, int registerNow)
    : m_sName(name ? name : ""), m_nFlags(flags) {
    if (registerNow)
        Register();
}

QxSelectRule::~QxSelectRule() {
    Unregister();
}

void QxSelectRule::Register() {
    if (m_bRegistered)
        return;
    QxSelectRuleRegistry().known.push_back(this);
    m_bRegistered = true;
}

void QxSelectRule::Unregister() {
    if (!m_bRegistered)
        return;
    QxSelectRules& rules = QxSelectRuleRegistry();
    rules.known.erase(std::remove(rules.known.begin(), rules.known.end(), this), rules.known.end());
    if (rules.current == this)
        rules.current = nullptr;
    m_bRegistered = false;
}

QxNode* QxSelectRule::GetSelectNode(QxNode* node) {
    return node ? node->GetScene()->OwnSelectTarget(node) : nullptr;
}

QxSelectRule* QxSelectRule::Find(const char* name) {
    static QxUnitSelectRule unit; // known from the first look-up on
    const std::string wanted = name ? name : "";
    const auto& known = QxSelectRuleRegistry().known;
    // Newest first, so a rule registered later under a taken name hides the earlier one until it
    // unregisters.
    for (auto it = known.rbegin(); it != known.rend(); ++it)
        if ((*it)->GetName() == wanted)
            return *it;
    return nullptr;
}

QxError QxSelectRule::SetCurrent(const char* name) {
    if (!name || !*name) {
        QxSelectRuleRegistry().current = nullptr;
        return QxErrorNone;
    }
    QxSelectRule* rule = Find(name);
    // An unknown name leaves the current rule as it was.
    if (!rule)
        return QxErrorFailed;
    QxSelectRuleRegistry().current = rule;
    return QxErrorNone;
}

QxSelectRule* QxSelectRule::GetCurrent() {
    return QxSelectRuleRegistry().current;
}
