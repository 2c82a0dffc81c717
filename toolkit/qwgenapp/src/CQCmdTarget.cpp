#include "qwgenapp/CQCmdTarget.h"

#include <iterator>

void CQCmdTarget::MapCommand(int first, Handler handler, Updater update, int last) {
    last = last > first ? last : first;
    // A second handler of an id would silently replace the first: the
    // clash is kept for the program's start-up check instead.
    bool clash = false;
    for (int id = first; id <= last; ++id)
        if (Find(id)) {
            m_MappedTwice.push_back(id);
            clash = true;
        }
    if (clash)
        return;
    m_Map[first] = Entry{last, std::move(handler), std::move(update)};
}

void CQCmdTarget::RemapCommand(int first, Handler handler, Updater update, int last) {
    last = last > first ? last : first;
    for (int id = first; id <= last; ++id)
        while (const Entry* e = Find(id)) {
            // A range mapped before loses the ids now mapped anew.
            auto it = std::prev(m_Map.upper_bound(id));
            const int from = it->first, to = e->last;
            Entry kept = it->second;
            m_Map.erase(it);
            if (from < first)
                m_Map[from] = Entry{first - 1, kept.handler, kept.update};
            if (to > last)
                m_Map[last + 1] = Entry{to, kept.handler, kept.update};
        }
    m_Map[first] = Entry{last, std::move(handler), std::move(update)};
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
