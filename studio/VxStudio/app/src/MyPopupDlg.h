#pragma once
// The small notice that pops up beside a ribbon element when a material
// choice changes the build mode or is refused: a small caption, a bold first
// line and a plain second one on a light yellow ground. It closes by itself
// after a few seconds (or by its close button) and never takes the focus
// from the user's work.
// Thread rule: main thread.
#include <QColor>
#include <QString>
#include <QWidget>

class QPoint;

class CMyPopupDlg : public QWidget {
    Q_OBJECT
public:
    // An alert's lines; `text` null when no alert has that id.
    struct Lines {
        const char* text = nullptr;
        const char* second = nullptr; // null: no second line
    };
    static Lines AlertLines(int dialog);

    static constexpr int kDisplayMs = 5000;
    // It fades in to a half-transparent window (125 of 255), so what lies
    // under it stays visible.
    static constexpr int kFadeMs = 300;
    static constexpr double kOpacity = 125.0 / 255.0;
    // The alert's ground, whatever the look's palette says.
    static QColor Background() { return QColor(255, 236, 139); }

    // The alert `dialog` (AlertLines must know it) under `caption`, owned
    // by `owner`; it deletes itself once closed.
    CMyPopupDlg(int dialog, const QString& caption, QWidget* owner);

    int Dialog() const { return m_nDialog; }
    QString Caption() const;
    QString Text() const;
    QString SecondText() const;

    // Shown without taking the focus, its right edge at at.x + 5 and its
    // bottom edge at at.y + 5 (global coordinates), kept on the screen.
    void ShowAt(const QPoint& at);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nDialog;
    class QLabel* m_pCaption;
    class QLabel* m_pText;
    class QLabel* m_pSecond;
};
