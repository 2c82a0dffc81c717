/*
 * Builds a frameless tool window with one button per command and places it at a global point. The
 * constructor copies what it needs from the command list, so the buttons show the states of that
 * moment; a click passes the command's id to the callback and leaves the bar open.
 */
#include "MyMFCRibbonMiniToolBar.h"

#include <QHBoxLayout>
#include <QScreen>
#include <QToolButton>

CMyMFCRibbonMiniToolBar::CMyMFCRibbonMiniToolBar(const std::vector<Command>& commands,
                                                 std::function<void(int)> run, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(kTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Its transparency value of 200 out of 255.
    setWindowOpacity(200.0 / 255.0);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    for (const Command& c : commands) {
        auto* button = new QToolButton(this);
        button->setText(c.text);
        button->setEnabled(c.enabled);
        button->setCheckable(true);
        button->setChecked(c.checked);
        button->setAutoRaise(true);
        // The id and the callback are captured by copy, because the caller's list and the
        // parameter may be gone when the click comes.
        const int id = c.id;
        connect(button, &QToolButton::clicked, this, [run, id] { run(id); });
        layout->addWidget(button);
    }
}

void CMyMFCRibbonMiniToolBar::ShowAt(const QPoint& at) {
    adjustSize();
    QPoint p = at;
    // Without a parent the point is used unclamped.
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() - width())));
        p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(p);
    show();
    raise();
}
