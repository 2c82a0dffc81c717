#pragma once
// The layer plotter: a widget that shows a stack of 1-bit layer planes (one
// per material, rows padded to 32 bits, bottom-up), each in its own colour,
// or a single picture. It composes a layer once, with RenderPlanes, and
// paints the result stretched over the whole widget. Right-button presses
// and releases and mouse moves go on to the parent widget, which drives the
// build window's own mouse handling.
//
// Thread rule: main thread (a widget).
#include "DibCanvas/DibCanvasExport.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <span>

class DIBCANVAS_API CDibCanvasCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPlanes = 8;

    explicit CDibCanvasCtrl(QWidget* parent = nullptr);

    // The largest layer shown in one piece: the screen's size (there are no
    // tiles, so this is only what callers size their layers by).
    void GetMaxBmp(short* pX, short* pY) const;
    // Takes a layer of `count` planes (the first 8 are used) of cx x cy
    // pixels, each ((cx + 31) / 32) x 4 x cy bytes that stay the caller's; a
    // null plane is left out. fct: layer pixels a shown pixel; yxScale: the
    // vertical over the horizontal resolution; flipY: the first row on top
    // (else the last, as a bitmap viewer shows a bottom-up bitmap). x and y
    // are accepted and not used. 1 when taken; 0 for no plane or sizes of 0
    // or less (the shown layer is kept then).
    short SetBitmaps(const uint8_t* const* bitmaps, short count, short x, short y, short cx,
                     short cy, float fct, float yxScale, bool flipY);
    // Sets the first min(count, 8) plane colours (0x00BBGGRR).
    void SetBitmapColors(const uint32_t* colors, short count);
    // Shows a bitmap given as its BITMAPINFO bytes (header and colour table)
    // and its pixel bits: 0 when no header is given or after showing it, -1
    // when no picture can be made of them.
    int SetImage(std::span<const uint8_t> bitmapInfo, std::span<const uint8_t> bits);
    // Shows the picture stretched over the widget; answers 1.
    int SetBitmap(const QImage& picture);

    // What the widget shows (the composed layer at its shown size).
    const QImage& Picture() const { return m_Picture; }
    // The planes drawn by the last SetBitmaps (null planes left out).
    int DrawnPlanes() const { return m_nDrawnPlanes; }
    const std::array<uint32_t, kMaxPlanes>& Colors() const { return m_Colors; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::array<uint32_t, kMaxPlanes> m_Colors;
    QImage m_Picture;
    int m_nDrawnPlanes = 0;
};
