#include "EngineInputGate.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// What a user does to the window, as opposed to what the window system and
// the program do to it (painting, resizing, timers, the bus, closing).
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

CEngineInputGate::CEngineInputGate(QWidget* open) : m_pOpen(open) {
    qApp->installEventFilter(this);
}

CEngineInputGate::~CEngineInputGate() {
    qApp->removeEventFilter(this);
}

bool CEngineInputGate::eventFilter(QObject* watched, QEvent* event) {
    if (!IsUserInput(event->type()))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (m_pOpen && widget && (widget == m_pOpen || m_pOpen->isAncestorOf(widget)))
        return false;
    // A window's own handle (not a widget) passes its input on to the
    // widget under it, which is judged then.
    return widget != nullptr || event->type() == QEvent::Shortcut;
}
