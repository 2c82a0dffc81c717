#include "qwgenapp/CQCmdTarget.h"

void CQCmdTarget::MapCommand(int first, Handler handler, Updater update, int last) {
    m_Map[first] = Entry{last > first ? last : first, std::move(handler), std::move(update)};
}

void CQCmdTarget::UnmapCommand(int id) {
    m_Map.erase(id);
}

const CQCmdTarget::Entry* CQCmdTarget::Find(int id) const {
    auto it = m_Map.upper_bound(id);
    if (it == m_Map.begin())
        return nullptr;
    --it;
    return id <= it->second.last ? &it->second : nullptr;
}

bool CQCmdTarget::OnCmdMsg(int id) {
    const Entry* e = Find(id);
    if (!e)
        return false;
    CQCmdUI ui;
    ui.id = id;
    // A disabled command does nothing, whoever sends it.
    if (e->update) {
        e->update(ui);
        if (!ui.enabled)
            return true;
    }
    if (e->handler)
        e->handler(id);
    return true;
}

bool CQCmdTarget::OnUpdateCmdUI(CQCmdUI& ui) {
    const Entry* e = Find(ui.id);
    if (!e)
        return false;
    ui.enabled = bool(e->handler);
    ui.checked = false;
    if (e->update)
        e->update(ui);
    return true;
}
