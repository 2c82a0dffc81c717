/*
 * Shows a transfer as a bar from 0 to 100 with a Cancel button beneath. The dialog shows itself
 * once built; the button ends in reject(), which runs the caller's cancel callback before closing.
 */
#include "LocalJQUi/DwnloadProgressDlg.h"

#include "LocalJQUi/ClientIcons.h"

#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CDwnloadProgressDlg::CDwnloadProgressDlg(const std::string& title, std::function<void()> cancel,
                                         QWidget* parent)
    : CVarnDialog(parent), m_Cancel(std::move(cancel)) {
    setWindowTitle(title.empty() ? QString("Downloading files from server...")
                                 : QString::fromStdString(title));
    setWindowIcon(localjqui::ClientIcon(localjqui::kClientIcon));
    auto* layout = new QVBoxLayout(this);
    m_pBar = new QProgressBar(this);
    m_pBar->setRange(0, 100);
    m_pBar->setValue(0);
    m_pBar->setMinimumWidth(300);
    layout->addWidget(m_pBar);
    m_pCancel = new QPushButton("Cancel", this);
    layout->addWidget(m_pCancel, 0, Qt::AlignHCenter);
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    show();
}

// Takes a fraction, not a percentage: 0.5 sets 50, and 0.999 is cut to 99.
void CDwnloadProgressDlg::SetProgress(double done) {
    m_pBar->setValue(int(done * 100.0));
}

int CDwnloadProgressDlg::Progress() const {
    return m_pBar->value();
}

void CDwnloadProgressDlg::reject() {
    // The flag is set before the callback runs, so a reject() arriving during or after it cannot
    // cancel twice.
    if (!m_bCancelled) {
        m_bCancelled = true;
        if (m_Cancel)
            m_Cancel();
    }
    CVarnDialog::reject();
}
