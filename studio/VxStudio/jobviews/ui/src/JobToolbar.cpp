/*
 * Makes one tool button for each command and shows the row as a popup, as a window over an owner
 * or as the first entry of a menu. The constructor reads each look, state and check mark once, so
 * later changes do not reach an open toolbar. One of the show methods then settles the window kind
 * and who deletes the toolbar. A press queues the command and closes whichever popup or window
 * holds the row.
 */
#include "VxJobViewsUi/JobToolbar.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

CMyMFCRibbonMiniToolBar::CMyMFCRibbonMiniToolBar(const std::vector<int>& commands,
                                                 const std::function<RibbonButtonLook(int)>& look,
                                                 const std::function<bool(int)>& enabled,
                                                 std::function<void(int)> run,
                                                 const std::function<bool(int)>& checked)
    : QWidget(nullptr, Qt::Popup), m_Commands(commands), m_Run(std::move(run)) {
    setObjectName("JobToolbar");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    for (int id : m_Commands) {
        const RibbonButtonLook l = look(id);
        auto* button = new QToolButton(this);
        // The id as object name is what Button() searches by.
        button->setObjectName(QString::number(id));
        button->setText(l.text);
        button->setToolTip(l.text);
        button->setIcon(l.icon);
        button->setAutoRaise(true);
        button->setToolButtonStyle(l.icon.isNull() ? Qt::ToolButtonTextOnly
                                                   : Qt::ToolButtonTextUnderIcon);
        button->setEnabled(enabled(id));
        if (checked) {
            button->setCheckable(true);
            button->setChecked(checked(id));
        }
        connect(button, &QToolButton::clicked, this, [this, id] { Press(id); });
        layout->addWidget(button);
    }
}

void CMyMFCRibbonMiniToolBar::Show(const QPoint& globalPos) {
    adjustSize();
    move(globalPos);
    show();
}

void CMyMFCRibbonMiniToolBar::ShowOver(QWidget* owner, const QPoint& at) {
    // The new flags replace the popup kind given by the constructor; setParent hides the widget,
    // hence the show() below.
    setParent(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(200.0 / 255.0);
    setAutoFillBackground(true);
    adjustSize();
    QPoint p = at;
    if (const QScreen* screen = owner ? owner->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        // On a screen spanning 0 to 1919, a toolbar 300 wide asked for at 1800 moves to 1619. The
        // inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires; a toolbar wider than the screen starts at its left edge.
        p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() - width())));
        p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(p);
    show();
    raise();
}

void CMyMFCRibbonMiniToolBar::ShowWithMenu(const QPoint& globalPos, QMenu* menu) {
    // The toolbar is the menu's first row: one popup, closed as one.
    m_pMenu = menu;
    setWindowFlags(Qt::Widget);
    // The menu's action owns the toolbar from here on, so closing must not delete it a second
    // time.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* row = new QWidgetAction(menu);
    row->setDefaultWidget(this);
    menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().front(), row);
    // The toolbar's row is now action 0, so the separator goes before action 1, the menu's former
    // first item.
    menu->insertSeparator(menu->actions().size() > 1 ? menu->actions().at(1) : nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QToolButton* CMyMFCRibbonMiniToolBar::Button(int id) const {
    return findChild<QToolButton*>(QString::number(id));
}

void CMyMFCRibbonMiniToolBar::Press(int id) {
    // The command runs once the popup is gone: its questions are windows
    // of their own.
    std::function<void(int)> run = m_Run;
    // The timer holds its own copy of the callback and has the application as context, so the call
    // still comes after closing has deleted the toolbar.
    QTimer::singleShot(0, qApp, [run, id] {
        if (run)
            run(id);
    });
    if (m_pMenu)
        m_pMenu->close();
    else
        close();
}
