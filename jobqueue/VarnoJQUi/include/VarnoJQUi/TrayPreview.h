#pragma once
// A job's tray in the job preview's window: the preview service
// (Scene3dServer, "org.varno.Scene3dServer" on the session bus, started by
// the bus when it is not running) opens the tray under the job's title and
// shows its window; the part a job printed shows in the ready colour. The calls do not wait: the
// window program goes on meanwhile. Thread rule: main thread.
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
    // it (no preview service, or a tray it cannot open), with the reason.
    void Show(const std::string& tray, const std::string& title, double readyMm,
              std::function<void(const std::string& reason)> failed);

private:
    QDBusConnection m_Bus;
};
