/*
 * Shows a small frameless tip that describes the current command, reusing one window for
 * successive items. Create builds it hidden and has to come first, since SetPosition and
 * ShowForCommand do nothing without a window. ShowForCommand then swaps the text, refits and shows
 * it, while SetPosition only moves it. Create and the destructor both drop an earlier window
 * through Destroy.
 */
#include "VxRibbonUi/TrackTipWnd.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

CTrackTipWnd::~CTrackTipWnd() {
    Destroy();
}

bool CTrackTipWnd::Create(QWidget* owner, const QString& text, const QString& title) {
    Destroy();
    m_pWnd = new QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    m_pWnd->setObjectName("MaterialTip");
    // Showing the tip must not take activation from the window in use.
    m_pWnd->setAttribute(Qt::WA_ShowWithoutActivating);
    m_pWnd->setAttribute(Qt::WA_DeleteOnClose);
    m_pWnd->setFocusPolicy(Qt::NoFocus);
    // The dialogs' background, as other small windows of the program.
    m_pWnd->setBackgroundRole(QPalette::Window);
    m_pWnd->setForegroundRole(QPalette::WindowText);
    m_pWnd->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_pWnd);
    column->setContentsMargins(5, 4, 5, 4);
    m_pTitle = new QLabel(title, m_pWnd);
    QFont bold = m_pTitle->font();
    bold.setBold(true);
    m_pTitle->setFont(bold);
    m_pTitle->setVisible(!title.isEmpty());
    column->addWidget(m_pTitle);
    // Kept as the fallback for later commands that come with an empty text.
    m_sDefault = text.isEmpty() ? QString("No Text associated") : text;
    m_pText = new QLabel(m_sDefault, m_pWnd);
    m_pText->setObjectName("text");
    m_pText->setWordWrap(true);
    m_pText->setMaximumWidth(kMaxWidth);
    column->addWidget(m_pText);
    m_nCommand = 0;
    return true;
}

void CTrackTipWnd::SetPosition(const QRect& rect) {
    if (!m_pWnd)
        return;
    // QRect::right() is left + width - 1, hence the + 1: a rect at x 100, 200 wide, gives 300 -
    // kFromRight.
    m_pWnd->move(rect.right() + 1 - kFromRight, rect.top() + kBelowTop);
    m_pWnd->raise();
}

void CTrackTipWnd::ShowForCommand(int command, bool popupItem, const QString& text) {
    if (!m_pWnd)
        return;
    // An item that opens a sub-menu has nothing to describe.
    if (popupItem) {
        // The last command and text stay stored; only the window goes.
        m_pWnd->hide();
        return;
    }
    m_nCommand = command;
    m_pText->setText(text.isEmpty() ? m_sDefault : text);
    // As wide as the text, wrapped at the tip's greatest width.
    m_pText->setFixedWidth(
        std::min(m_pText->fontMetrics().horizontalAdvance(m_pText->text()) + 4, kMaxWidth));
    m_pWnd->adjustSize();
    m_pWnd->show();
    m_pWnd->raise();
}

void CTrackTipWnd::Destroy() {
    if (m_pWnd) {
        m_pWnd->hide();
        // Deletion waits for the event loop, so the pointers are cleared at once below.
        m_pWnd->deleteLater();
    }
    m_pWnd = nullptr;
    m_pTitle = m_pText = nullptr;
}

bool CTrackTipWnd::IsShown() const {
    return m_pWnd && m_pWnd->isVisible();
}

QString CTrackTipWnd::Text() const {
    return m_pText ? m_pText->text() : QString();
}

// Here, where QWidget is complete: the guarded pointer's cast to it needs it.
QWidget* CTrackTipWnd::Window() const {
    return m_pWnd;
}
