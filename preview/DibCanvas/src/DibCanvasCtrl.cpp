/*
 * Shows a layer of 1-bit planes, or an ordinary picture, stretched over a widget. SetBitmaps
 * composes planes through RenderPlanes with the colours held at that moment, while SetImage wraps
 * a header and bits as a bitmap file, has it read and passes the result to SetBitmap. Both paths
 * end in the one stored picture, which paintEvent draws, and a refused input leaves it as it was.
 * Right-button presses and releases and all moves are handed on to the parent, each in its own
 * co-ordinate frame.
 */
#include "DibCanvas/DibCanvasCtrl.h"
#include "DibCanvas/PlaneCompositor.h"

#include "platform/Image.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Plane colours nobody set: blue, brown, light orange, green, then black.
constexpr std::array<uint32_t, CDibCanvasCtrl::kMaxPlanes> kDibCanvasDefaultColors{
    0xFF0000, 0x184987, 0x87C7F9, 0x00FF00, 0, 0, 0, 0};

// Low byte first; the buffer must already reach at + 2, as nothing grows it.
void PutLe16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void PutLe32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

QImage ToQImage(const platform::image::RgbImage& rgb) {
    QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
    for (int y = 0; y < rgb.height; ++y)
        std::memcpy(image.scanLine(y), rgb.rgb.data() + std::size_t(y) * rgb.width * 3,
                    std::size_t(rgb.width) * 3);
    return image;
}

} // namespace

CDibCanvasCtrl::CDibCanvasCtrl(QWidget* parent)
    : QWidget(parent), m_Colors(kDibCanvasDefaultColors) {
    // Moves reach the parent also without a pressed button.
    setMouseTracking(true);
    // Qt no longer erases the background, so paintEvent must cover the whole widget, with a
    // picture or without.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Either pointer may be null. Sizes are held within 1 to 32767, so the conversion to short cannot
// wrap.
void CDibCanvasCtrl::GetMaxBmp(short* pX, short* pY) const {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(1920, 1080);
    if (pX)
        *pX = short(std::clamp(size.width(), 1, 32767));
    if (pY)
        *pY = short(std::clamp(size.height(), 1, 32767));
}

// Returns 1 when the layer is taken, 0 when refused. The two unnamed arguments have no effect.
short CDibCanvasCtrl::SetBitmaps(const uint8_t* const* bitmaps, short count, short, short, short cx,
                                 short cy, float fct, float yxScale, bool flipY) {
    if (!bitmaps || count <= 0 || cx <= 0 || cy <= 0)
        return 0;
    PlaneImageSource source;
    source.width = cx;
    source.height = cy;
    // Rows are padded to 32 bits: 37 pixels give 68 / 32 = 2 words, so 8 bytes.
    source.rowBytes = (cx + 31) / 32 * 4;
    source.planes.assign(bitmaps, bitmaps + std::min<int>(count, kMaxPlanes));
    // A ratio that is not positive would give no rows; such a layer is shown
    // at the horizontal resolution.
    const double aspect = yxScale > 0 ? double(yxScale) : 1.0;
    QImage picture = RenderPlanes(source, std::vector<uint32_t>(m_Colors.begin(), m_Colors.end()),
                                  double(fct), aspect, flipY);
    if (picture.isNull())
        return 0;
    // Replaced only after a successful composition, so a refusal keeps the former picture and
    // plane count.
    m_Picture = std::move(picture);
    m_nDrawnPlanes = int(std::count_if(source.planes.begin(), source.planes.end(),
                                       [](const uint8_t* p) { return p != nullptr; }));
    update();
    return 1;
}

void CDibCanvasCtrl::SetBitmapColors(const uint32_t* colors, short count) {
    if (!colors)
        return;
    // Drops the top byte. The shown picture keeps its old colours until the next SetBitmaps.
    for (int i = 0; i < std::min<int>(count, kMaxPlanes); ++i)
        m_Colors[std::size_t(i)] = colors[i] & 0xFFFFFF;
}

int CDibCanvasCtrl::SetImage(std::span<const uint8_t> bitmapInfo, std::span<const uint8_t> bits) {
    if (bitmapInfo.empty())
        return 0;
    // The header and bits become one bitmap file, so the one bounded reader
    // of bitmaps judges them.
    std::vector<uint8_t> file(14 + bitmapInfo.size() + bits.size());
    file[0] = 'B';
    file[1] = 'M';
    PutLe32(file, 2, uint32_t(std::min<std::size_t>(file.size(), 0xFFFFFFFFu)));
    PutLe16(file, 6, 0);
    // Where the bits start: behind the 14-byte file header and the whole of bitmapInfo, which must
    // therefore include any colour table.
    PutLe32(file, 10, uint32_t(14 + bitmapInfo.size()));
    std::memcpy(file.data() + 14, bitmapInfo.data(), bitmapInfo.size());
    if (!bits.empty())
        std::memcpy(file.data() + 14 + bitmapInfo.size(), bits.data(), bits.size());
    platform::image::RgbImage rgb;
    std::string error;
    if (!platform::image::ReadBmp(file, rgb, error))
        return -1;
    SetBitmap(ToQImage(rgb));
    return 0;
}

int CDibCanvasCtrl::SetBitmap(const QImage& picture) {
    m_Picture = picture.convertToFormat(QImage::Format_RGB32);
    // A picture set this way has no planes, so the count of an earlier layer must not survive.
    m_nDrawnPlanes = 0;
    update();
    return 1;
}

void CDibCanvasCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_Picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    painter.drawImage(rect(), m_Picture);
}

void CDibCanvasCtrl::mousePressEvent(QMouseEvent* event) {
    QWidget* parent = parentWidget();
    if (parent && event->button() == Qt::RightButton) {
        // In the parent's co-ordinates, without key flags.
        const QPointF at = mapTo(parent, event->position());
        // With the widget at (10, 20) in its parent, a press at (5, 6) arrives as (15, 26).
        QMouseEvent forwarded(QEvent::MouseButtonPress, at, event->globalPosition(),
                              Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(parent, &forwarded);
    }
    event->accept();
}

void CDibCanvasCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QWidget* parent = parentWidget();
    if (parent && event->button() == Qt::RightButton) {
        // In screen co-ordinates, without key flags: the parent opens its
        // context menu there.
        QMouseEvent forwarded(QEvent::MouseButtonRelease, event->globalPosition(),
                              event->globalPosition(), Qt::RightButton, Qt::NoButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(parent, &forwarded);
    }
    event->accept();
}

void CDibCanvasCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (QWidget* parent = parentWidget()) {
        // Queued, in this widget's co-ordinates, with the buttons and keys held.
        QCoreApplication::postEvent(parent, new QMouseEvent(QEvent::MouseMove, event->position(),
                                                            event->globalPosition(), Qt::NoButton,
                                                            event->buttons(), event->modifiers()));
    }
    event->accept();
}
