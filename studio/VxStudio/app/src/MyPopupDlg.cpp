/*
 * Shows a short notice that fades in, stays above the other windows and closes itself. The
 * constructor turns an alert id into one or two lines of text, builds the labels and starts the
 * closing timer; ShowAt then sizes, places and fades in the window. Closing deletes the object,
 * whether the timer or the button does it, so it must be created with new and callers must not
 * keep a plain pointer to it.
 */
#include "MyPopupDlg.h"

#include "VxStudio/StudioMessages.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace my_popup_dlg {

constexpr const char* kToMultiple = "Switching to \u2018Multiple Materials\u2019 mode.";

} // namespace my_popup_dlg

// Maps an alert id to string constants, so the pointers stay valid and nobody frees them. An
// unknown id gives two null pointers, which the constructor shows as an empty bold line and a
// hidden second one.
CMyPopupDlg::Lines CMyPopupDlg::AlertLines(int dialog) {
    switch (dialog) {
    case 237:
        return {"Identical materials were selected.",
                "Switching to \u2018Single Material\u2019 mode."};
    case 248:
        return {"Different materials were selected.", my_popup_dlg::kToMultiple};
    case studio::msg::kMultipleMaterialsOnly:
        return {studio::msg::kMultipleMaterialsOnlyText, my_popup_dlg::kToMultiple};
    case studio::msg::kMaterialsNotTogether:
        return {studio::msg::kMaterialsNotTogetherText, nullptr};
    case 3006:
        return {"The default build mode has been changed!", nullptr};
    case studio::msg::kMaterialsChanged:
        return {studio::msg::kMaterialsChangedText, nullptr};
    case studio::msg::kMaterialsConverted:
        return {studio::msg::kMaterialsConvertedText, nullptr};
    default:
        return {};
    }
}

CMyPopupDlg::CMyPopupDlg(int dialog, const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      m_nDialog(dialog) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("DesktopAlert");
    const Lines lines = AlertLines(dialog);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 10);
    auto* top = new QHBoxLayout;
    m_pCaption = new QLabel(caption, this);
    QFont small = m_pCaption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_pCaption->setFont(small);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("\u00d7"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    top->addWidget(m_pCaption, 1);
    top->addWidget(close);
    layout->addLayout(top);

    // The literals hold curly quotes outside ASCII, hence the decoding as UTF-8. Null is replaced
    // by an empty string first.
    m_pText = new QLabel(QString::fromUtf8(lines.text ? lines.text : ""), this);
    QFont bold = m_pText->font();
    bold.setWeight(QFont::Bold);
    m_pText->setFont(bold);
    layout->addWidget(m_pText);
    m_pSecond = new QLabel(QString::fromUtf8(lines.second ? lines.second : ""), this);
    m_pSecond->setVisible(lines.second != nullptr);
    layout->addWidget(m_pSecond);

    // The labels draw on the ground painted below, in the usual text colour.
    for (QWidget* w : std::initializer_list<QWidget*>{m_pCaption, m_pText, m_pSecond, close}) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        p.setColor(QPalette::ButtonText, Qt::black);
        w->setPalette(p);
    }
    // The time runs from construction, not from ShowAt, and includes the fade: of 5000 ms, 300 go
    // to fading in. With this object as context, the timer does nothing if the notice was closed
    // and deleted earlier.
    QTimer::singleShot(kDisplayMs, this, &QWidget::close);
}

QString CMyPopupDlg::Caption() const {
    return m_pCaption->text();
}

QString CMyPopupDlg::Text() const {
    return m_pText->text();
}

QString CMyPopupDlg::SecondText() const {
    return m_pSecond->text();
}

void CMyPopupDlg::ShowAt(const QPoint& at) {
    // The size must be settled first, since the placement is reckoned back from the bottom right
    // corner. QRect's right edge is left + width - 1, so a 200 by 60 notice at (1000, 500) ends at
    // (1005, 505) and starts at (806, 446).
    adjustSize();
    QRect r(QPoint(0, 0), size());
    r.moveBottomRight(QPoint(at.x() + 5, at.y() + 5));
    // An element off the screen (or none) would put the alert where nobody
    // sees it: it stays inside the screen's work area.
    if (QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at)
                                                        : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. A notice wider than the work area thus starts at its left edge and runs
        // over on the right.
        r.moveLeft(
            std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width())));
        r.moveTop(
            std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height())));
    }
    move(r.topLeft());
    // Made fully transparent before it is shown, so that it does not flash at full strength before
    // the animation's first step.
    setWindowOpacity(0.0);
    show();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(kOpacity);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CMyPopupDlg::paintEvent(QPaintEvent*) {
    // Light yellow under every look: the ground is painted here, not taken
    // from the palette the look applies.
    QPainter painter(this);
    painter.fillRect(rect(), Background());
    painter.setPen(QColor(128, 128, 128));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so without
    // the shrinking its right and bottom sides would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
