/*
 * Shows a small frameless notification in the bottom right corner of the main window's screen.
 * ShowDesktopAlertWindow finds that window, builds a CDesktopAlert as its child, sizes and places
 * it, then shows it without taking the focus. After that a click or the timer closes the alert,
 * and closing deletes it, so the returned pointer must not be used beyond that point.
 */
#include "VxBuildProperiesUi/DesktopAlert.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace desktop_alert {

// Without an owner, the first QMainWindow among the top-level widgets serves; null means neither
// was found.
QWidget* MainWindowOf(QWidget* owner) {
    if (owner)
        return owner->window();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

} // namespace desktop_alert

CDesktopAlert::CDesktopAlert(const QString& text, const QString& title, const QString& icon,
                             int closeTimeMs, QWidget* owner)
    : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pText(new QLabel(text, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setWindowTitle(title);
    setWindowOpacity(1.0);
    auto* iconLabel = new QLabel(this);
    const QIcon shown = QIcon::fromTheme(
        icon, style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this));
    iconLabel->setPixmap(shown.pixmap(32, 32));
    auto* titleLabel = new QLabel(title, this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    m_pText->setWordWrap(true);
    auto* layout = new QGridLayout(this);
    layout->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(titleLabel, 0, 1);
    layout->addWidget(m_pText, 1, 1);
    setFixedWidth(kWidth);
    setMinimumHeight(kHeight);
    // A negative time leaves the alert open until it is clicked. With the alert as context, the
    // timer call is dropped if the alert is destroyed first.
    if (closeTimeMs >= 0)
        QTimer::singleShot(closeTimeMs, this, &QWidget::close);
}

QString CDesktopAlert::Text() const {
    return m_pText->text();
}

void CDesktopAlert::mousePressEvent(QMouseEvent* event) {
    event->accept();
    close();
}

CDesktopAlert* ShowDesktopAlertWindow(const QString& text, const QString& title,
                                      const QString& icon, int closeTimeMs, QWidget* owner) {
    // A plain QCoreApplication fails this test too, since widgets need a QApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    QWidget* main = desktop_alert::MainWindowOf(owner);
    if (!main)
        return nullptr;
    auto* alert = new CDesktopAlert(text.trimmed(), title, icon, closeTimeMs, main);
    // The height is read below, so the alert must take its size from the layout first.
    alert->adjustSize();
    const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // QRect::bottom() is the last row inside, hence the +1: 1040 rows from 0 give a bottom of
        // 1039 and an alert ending at 1040.
        const QRect area = screen->availableGeometry();
        // A text taller than the alert grows it upwards, inside the work area.
        const int top = std::max(area.top(), std::min(area.bottom() + 1 - CDesktopAlert::kHeight,
                                                      area.bottom() + 1 - alert->height()));
        alert->move(area.right() + 1 - CDesktopAlert::kWidth, top);
    }
    alert->show();
    return alert;
}
