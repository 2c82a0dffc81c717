#pragma once
// A menu command of the running application by id or by name: its action can
// be checked, enabled, removed from every menu and tool bar, or sent (routed
// like a click). A command the application does not know does nothing.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <string>

class QAction;

class QWGENAPP_API QxMenuCommand {
public:
    explicit QxMenuCommand(int id);
    explicit QxMenuCommand(const char* name);

    int GetID() const { return m_nID; }
    QAction* GetAction() const;
    void Check(bool checked = true);
    void Enable(bool enabled = true);
    // Removes the command from menus and tool bars; it cannot be sent then.
    void Remove();
    // Routes the command as a click would; false when no one handled it.
    bool Send();

private:
    int m_nID = 0;
};
