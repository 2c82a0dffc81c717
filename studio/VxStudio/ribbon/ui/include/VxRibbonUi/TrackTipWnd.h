#pragma once
// The small tip shown beside an item of a material menu with the material's
// description: it tracks a point rather than the mouse, never takes the
// focus and lives until the next tip, the menu's end or a key or click.
// Thread rule: main thread.
#include "VxRibbonUi/VxRibbonUiExport.h"

#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

class VXRIBBONUI_API CTrackTipWnd {
public:
    // A tip's text is at most this wide; longer texts wrap.
    static constexpr int kMaxWidth = 300;
    // Where the tip goes relative to the rectangle it is placed at.
    static constexpr int kFromRight = 30, kBelowTop = 20;

    CTrackTipWnd() = default;
    ~CTrackTipWnd();
    CTrackTipWnd(const CTrackTipWnd&) = delete;
    CTrackTipWnd& operator=(const CTrackTipWnd&) = delete;

    // Makes the tip window for `owner` (destroyed with it). Without a text
    // the tip says "No Text associated"; a title goes above the text.
    bool Create(QWidget* owner, const QString& text = QString(), const QString& title = QString());
    // Tracks the tip at the rectangle's right edge less 30 and its top
    // plus 20 (global coordinates).
    void SetPosition(const QRect& rect);
    // Shows `text` for the item of `command`; an item that opens a
    // sub-menu hides the tip instead. An empty text shows the default.
    void ShowForCommand(int command, bool popupItem, const QString& text);
    void Destroy();

    bool IsShown() const;
    QString Text() const;
    int Command() const { return m_nCommand; }
    // The tip's window, null when none.
    QWidget* Window() const;

private:
    QPointer<QWidget> m_pWnd;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pText = nullptr;
    QString m_sDefault;
    int m_nCommand = 0;
};
