#pragma once
// The build engine's material consumption window ("Material Consumption
// Engine") in the server's window program: the engine runs in the server,
// which hands every event of its window here with the engine's figures; the
// window (the engine's own, of its window library) answers the server. Its
// sounds and desktop alerts are the operator's desktop's.
//
// Thread rule: the window's thread.
#include "VarnoJQUi/QueueSource.h"
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QPointer>

#include <functional>
#include <memory>

class CEstimateDlg;
class QWidget;

class VARNOJQUI_API CEstimateWindow {
public:
    // `notifications` opens the report settings (the window's button).
    CEstimateWindow(IQueueSource& source, std::function<void()> notifications, QWidget* parent);
    ~CEstimateWindow();
    CEstimateWindow(const CEstimateWindow&) = delete;
    CEstimateWindow& operator=(const CEstimateWindow&) = delete;

    // An event of the engine's window (0: show it) with the figures as the
    // engine has them now; the window is made on the first.
    void OnEvent(uint32_t id, int64_t wParam, int64_t lParam, const CEstimateFigures& figures);
    // The window while it exists (null once the engine closed it for good).
    CEstimateDlg* Dialog() const;

private:
    class CServerEngine;
    std::unique_ptr<CServerEngine> m_pEngine;
    QPointer<CEstimateDlg> m_pDialog;
    QWidget* m_pParent;
};
