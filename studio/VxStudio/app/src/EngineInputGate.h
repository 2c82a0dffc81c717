#pragma once
// While the build engine works on its own thread the window goes on
// drawing and answering the bus, but the user's clicks, keys and wheel turns
// are dropped, so that nothing changes the tray the engine reads or starts
// another job meanwhile. One widget stays open to the user: the status
// bar's cancel pane, through which the work is stopped.
// Thread rule: main thread.
#include <QObject>
#include <QPointer>

class QWidget;

class CEngineInputGate : public QObject {
public:
    // Installed on the application for the gate's lifetime; `open` (and
    // what it holds) keeps its input.
    explicit CEngineInputGate(QWidget* open);
    ~CEngineInputGate() override;
    CEngineInputGate(const CEngineInputGate&) = delete;
    CEngineInputGate& operator=(const CEngineInputGate&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_pOpen;
};
