/*
 * Shows the latest picture of a running job in a window of its own. Start() ties the window to a
 * job key and forgets the previous picture, so even identical bytes count as new for the next job.
 */
#include "VarnoJQUi/Progress3DView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

CProgress3DView::CProgress3DView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("Job Progress");
    auto* layout = new QVBoxLayout(this);
    m_pLabel = new QLabel(this);
    m_pLabel->setMinimumSize(320, 200);
    m_pLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pLabel);
}

void CProgress3DView::Start(int key, const std::string& title) {
    m_nKey = key;
    setWindowTitle(QString::fromStdString("Job Progress - " + title));
    m_Picture = QImage();
    m_sBytes.clear();
    m_nShown = 0;
    m_pLabel->setText("Waiting for the first section");
}

// Returns true only if the display changed. Empty, repeated or undecodable bytes leave the old
// picture standing, and the bytes are remembered after decoding has succeeded, so the repeat test
// compares with what is on screen.
bool CProgress3DView::ShowPicture(const std::string& bytes) {
    if (bytes.empty() || bytes == m_sBytes)
        return false;
    QImage picture;
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size())))
        return false;
    m_sBytes = bytes;
    m_Picture = picture;
    ++m_nShown;
    m_pLabel->setPixmap(QPixmap::fromImage(
        m_Picture.scaled(m_pLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

void CProgress3DView::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_Closed)
        m_Closed();
}
