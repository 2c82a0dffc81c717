#pragma once
// Selection rules: which node is selected when a node is picked or selected.
// Rules are named and known to the whole process; at most one is current.
// With a current rule, QxScene::SelectTarget (a click) and
// QxScene::SelectNode ask it; without one a click selects by the scene's
// group or element mode and SelectNode selects the node given.
//
// "unit" is built in: it selects the node's unit, the outermost group or
// model below the root that holds the node (the node itself when none does,
// as for the tray).
// Thread rule: the main thread (the thread of the scenes).
#include "qxscene/QxExport.h"

#include "LinkBase/QxTypes.h"

#include <string>

class QxNode;

class QX_API QxSelectRule {
public:
    // Known by `name` from construction (a later rule of the same name hides
    // an earlier one until it goes).
    explicit QxSelectRule(const char* name, int flags = 1, int registerNow = 1);
    virtual ~QxSelectRule();
    QxSelectRule(const QxSelectRule&) = delete;
    QxSelectRule& operator=(const QxSelectRule&) = delete;

    const std::string& GetName() const { return m_sName; }
    int GetFlags() const { return m_nFlags; }
    void Register();
    void Unregister();

    // The node selected for `node` (null: nothing is selected). The base
    // answers as the scene's group or element mode does.
    virtual QxNode* GetSelectNode(QxNode* node);

    // Makes the rule of that name current; null or "" makes none current.
    // Fails (nothing changes) for a name no rule has.
    static QxError SetCurrent(const char* name);
    // The current rule, or null.
    static QxSelectRule* GetCurrent();
    static QxSelectRule* Find(const char* name);

private:
    std::string m_sName;
    int m_nFlags;
    bool m_bRegistered = false;
};
