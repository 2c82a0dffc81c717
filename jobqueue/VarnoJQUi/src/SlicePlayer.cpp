/*
 * Displays sliced layers as coloured pictures, either as a preview the operator can pause and stop
 * or as a passive view of layers being sent. Start() or StartOutgoing() picks the mode and clears
 * the last run, ShowLayer() puts up frames, and Ended() closes a preview. The buttons change no
 * frames themselves: they pass a request to the play callback, and the running flag decides
 * whether they may.
 */
#include "VarnoJQUi/SlicePlayer.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Empty, model, support, the second and third model material.
constexpr QRgb kColours[] = {qRgb(255, 255, 255), qRgb(40, 60, 160), qRgb(230, 200, 90),
                             qRgb(190, 40, 40), qRgb(40, 150, 60)};
} // namespace

CSlicePlayer::CSlicePlayer(std::function<void(int)> play, QWidget* parent)
    : QWidget(parent, Qt::Window), m_Play(std::move(play)) {
    setWindowTitle("Preview Slices");
    auto* layout = new QVBoxLayout(this);
    m_pPictureLabel = new QLabel(this);
    m_pPictureLabel->setMinimumSize(256, 256);
    m_pPictureLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pPictureLabel, 1);
    m_pText = new QLabel(this);
    layout->addWidget(m_pText);
    auto* buttons = new QHBoxLayout;
    m_pPause = new QPushButton("Pause", this);
    m_pStop = new QPushButton("Stop", this);
    buttons->addWidget(m_pPause);
    buttons->addWidget(m_pStop);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_pPause, &QPushButton::clicked, this, [this] {
        if (!m_bRunning)
            return;
        // The flag is flipped first, so the callback gets 0 for hold and 1 for going on. The
        // button then names the next action: "Play" while held.
        m_bHeld = !m_bHeld;
        m_pPause->setText(m_bHeld ? "Play" : "Pause");
        if (m_Play)
            m_Play(m_bHeld ? 0 : 1);
    });
    // Sends 2 as the request to stop and leaves the state alone; the buttons are disabled when
    // Ended() is called.
    connect(m_pStop, &QPushButton::clicked, this, [this] {
        if (m_bRunning && m_Play)
            m_Play(2);
    });
    // Brings the buttons into their idle state until Start() enables them.
    Ended();
}

// Undoes the outgoing mode as well, since one window serves both and the buttons may be hidden. A
// last layer of -1 means no frame yet, which keeps Ended() from adding its note to "Preparing...".
void CSlicePlayer::Start(const std::string& title, const std::string& caption) {
    m_bOutgoing = false;
    m_pPause->show();
    m_pStop->show();
    setWindowTitle(QString::fromStdString(caption + " - " + title));
    m_Picture = QImage();
    m_pPictureLabel->clear();
    m_pText->setText("Preparing...");
    m_bRunning = true;
    m_bHeld = false;
    m_nShown = 0;
    m_nLastLayer = -1;
    m_nLayers = 0;
    m_pPause->setText("Pause");
    m_pPause->setEnabled(true);
    m_pStop->setEnabled(true);
}

bool CSlicePlayer::ShowLayer(const PreviewFrame& frame) {
    // The sides are proved positive and bounded before they are multiplied as unsigned sizes, and
    // the pixel count must match exactly: 4 by 3 needs 12 bytes. A refused frame leaves picture,
    // counters and text untouched.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxPreviewSide ||
        frame.height > kMaxPreviewSide ||
        frame.pixels.size() != std::size_t(frame.width) * std::size_t(frame.height))
        return false;
    QImage image(frame.width, frame.height, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(std::begin(kColours), std::end(kColours)));
    for (int y = 0; y < frame.height; ++y) {
        // Copied row by row because QImage pads its lines to four bytes: a width of 5 takes 8
        // bytes in the image but 5 in the frame.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t v = frame.pixels[std::size_t(y) * std::size_t(frame.width) + x];
            // The colour table has five entries, 0 to 4; a higher value is drawn as empty so that
            // no index points beyond the table.
            row[x] = v < std::size(kColours) ? v : 0;
        }
    }
    m_Picture = image;
    // The fast scaling picks existing pixels and blends none, so the materials keep their plain
    // colours.
    m_pPictureLabel->setPixmap(QPixmap::fromImage(
        m_Picture.scaled(m_pPictureLabel->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    m_nLastLayer = frame.layer;
    m_nLayers = frame.layers;
    ++m_nShown;
    // Layers count from 0 inside and from 1 on screen: layer 0 of 120 reads "Layer 1 of 120".
    m_pText->setText(QString("Layer %1 of %2").arg(frame.layer + 1).arg(frame.layers));
    // A frame may still arrive after Ended(), and the new text has just wiped the note, so it is
    // added again. Outgoing mode is not running either, but has not ended.
    if (!m_bRunning && !m_bOutgoing)
        m_pText->setText(m_pText->text() + " - ended");
    return true;
}

void CSlicePlayer::Ended() {
    m_bRunning = false;
    m_bHeld = false;
    m_pPause->setText("Pause");
    m_pPause->setEnabled(false);
    m_pStop->setEnabled(false);
    if (m_nLastLayer >= 0)
        m_pText->setText(m_pText->text() + " - ended");
}

// Running stays false here because there is nothing to control; the outgoing flag tells this state
// from a preview that is over.
void CSlicePlayer::StartOutgoing(const std::string& title) {
    m_bOutgoing = true;
    m_bRunning = false;
    m_bHeld = false;
    m_pPause->hide();
    m_pStop->hide();
    m_Picture = QImage();
    m_pPictureLabel->clear();
    m_pText->setText("Waiting for the next layer sent");
    m_nShown = 0;
    m_nLastLayer = -1;
    m_nLayers = 0;
    SetOutgoingTitle(title);
}

void CSlicePlayer::SetOutgoingTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString("Outgoing Slices - " + title));
}

void CSlicePlayer::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (m_Properties)
        m_Properties();
}

void CSlicePlayer::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_Closed)
        m_Closed();
}

std::string CSlicePlayer::Text() const {
    return m_pText->text().toStdString();
}
