#pragma once
// A job's tray in the job preview's window: the preview service
// (Scene3dServer, "org.varno.Scene3dServer" on the session bus, started by
// the bus when it is not running) opens the tray under the job's title and
// shows its window, titled "Job Review", or "Job Progress" while it follows
// a build; the part a job printed shows in the ready colour. The calls do
// not wait: the window program goes on meanwhile. Thread rule: main thread.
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

    // The 3D progress of the job being built: `tray` opened under `title`
    // (once), with its models finished below `readyMm` (below 0: none yet)
    // in the ready colour; an empty tray hides the window and closes the
    // preview's documents (a review's too) when this program showed any.
    // The calls go out in order on one connection.
    void Progress(const std::string& tray, const std::string& title, double readyMm);
    // The tray the progress shows (empty: none) and the last height sent.
    const std::string& ProgressTray() const { return m_sProgressTray; }
    double ProgressReady() const { return m_dProgressReady; }
    // A tray was shown and not closed since.
    bool Shown() const { return m_bShown; }
    // The connection the calls go out on: a call made on it after them is
    // served after them.
    QDBusConnection Bus() const { return m_Bus; }

private:
    QDBusConnection m_Bus;
    std::string m_sProgressTray;
    double m_dProgressReady = -1;
    bool m_bShown = false;
};
