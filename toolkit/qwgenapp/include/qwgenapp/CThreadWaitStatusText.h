#pragma once
// A wait indicator for long draws: while it lives, the main frame's first
// status pane says the wait text; the pane's own text comes back after.
// The indicator runs on the window thread that draws, so it cannot wait out
// a delay before it shows (nothing is painted until the draw ends): the text
// is painted at once. The delay and period are kept for callers that give
// them.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <QLabel>
#include <QPointer>
#include <QString>

class QWGENAPP_API CThreadWaitStatusText {
public:
    CThreadWaitStatusText(const QString& text, int delayMs, int periodMs);
    ~CThreadWaitStatusText();
    CThreadWaitStatusText(const CThreadWaitStatusText&) = delete;
    CThreadWaitStatusText& operator=(const CThreadWaitStatusText&) = delete;

private:
    QPointer<QLabel> m_pPane;
    QString m_sBefore;
};
