#pragma once
// The desktop alert of a program with a main window: a small frameless
// window at the bottom right of the work area with an icon, the title and the
// text, fully opaque, that closes itself after its close time (negative: when
// the user clicks it). Closing destroys it.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

#include <QFrame>
#include <QString>

class QLabel;

class VXBUILDPROPERIESUI_API CDesktopAlert : public QFrame {
public:
    // The alert's size; its top left corner lies this far left of the right
    // edge and above the bottom edge of the work area.
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 100;

    CDesktopAlert(const QString& text, const QString& title, const QString& icon, int closeTimeMs,
                  QWidget* owner);

    QString Text() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_pText;
};

// Shows an alert for `owner` (null: the program's main window). Null when
// the program has no main window.
VXBUILDPROPERIESUI_API CDesktopAlert* ShowDesktopAlertWindow(const QString& text,
                                                             const QString& title,
                                                             const QString& icon, int closeTimeMs,
                                                             QWidget* owner);
