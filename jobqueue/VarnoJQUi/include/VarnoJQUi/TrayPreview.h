#pragma once
// A job's tray in the job preview's window: the preview service
// (Scene3dServer, "org.varno.Scene3dServer" on the session bus, started by
// the bus when it is not running) opens the tray under the job's title and
// shows its window; a job being built shows its printed part in the ready
// colour. The calls do not wait: the window program goes on meanwhile.
// Thread rule: main thread.
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <string>

class VARNOJQUI_API CTrayPreview : public QObject {
public:
    explicit CTrayPreview(QDBusConnection bus, QObject* parent = nullptr);

    // Shows `tray` under `title`; `readyMm` the height printed so far (below
    // 0: not being built). `failed` runs (once) when the preview cannot show
    // it: no preview service, or a tray it cannot open.
    void Show(const std::string& tray, const std::string& title, double readyMm,
              std::function<void()> failed);

    // The height printed of a job being built, or halted with its part on
    // the tray (its share of the slices of its tray's height); -1 for a job
    // in any other state.
    static double ReadyHeight(int state, int curSlice, int numSlices, float heightMm);

private:
    QDBusConnection m_Bus;
};
