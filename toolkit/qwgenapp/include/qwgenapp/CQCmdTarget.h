#pragma once
// A receiver of menu and tool-bar commands. Each target maps command ids to
// a handler and to an update handler that says whether the command is
// enabled and checked. The frame routes a command to the active view, its
// document, its child frame, the main frame and the application, in that
// order; the first target that maps the id handles it.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// What an update handler says of a command.
struct QWGENAPP_API CQCmdUI {
    int id = 0;
    bool enabled = true;
    bool checked = false;
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
};

class QWGENAPP_API CQCmdTarget {
public:
    using Handler = std::function<void(int id)>;
    using Updater = std::function<void(CQCmdUI& ui)>;

    explicit CQCmdTarget(std::string name) : m_sTargetName(std::move(name)) {}
    virtual ~CQCmdTarget() = default;

    // Maps the ids first .. last (one id when last is 0). An id this target
    // maps already is not taken over: it is noted in MappedTwice (a
    // program checks that list at start-up), the first mapping stays.
    void MapCommand(int first, Handler handler, Updater update = {}, int last = 0);
    // Maps the ids in place of what this target mapped for them before (a
    // derived target's own handling of a command its base maps).
    void RemapCommand(int first, Handler handler, Updater update = {}, int last = 0);
    void UnmapCommand(int id);
    // The ids MapCommand was given a second time, in order.
    const std::vector<int>& MappedTwice() const { return m_MappedTwice; }
    // True when this target maps the id (and then ran its handler).
    virtual bool OnCmdMsg(int id);
    // True when this target maps the id; `ui` then holds its state (enabled
    // without an update handler).
    virtual bool OnUpdateCmdUI(CQCmdUI& ui);
    const std::string& GetTargetName() const { return m_sTargetName; }

private:
    struct Entry {
        int last;
        Handler handler;
        Updater update;
    };
    const Entry* Find(int id) const;

    std::string m_sTargetName;
    std::map<int, Entry> m_Map; // by first id
    std::vector<int> m_MappedTwice;
};
