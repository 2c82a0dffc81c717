#pragma once
// The picture button of the system's dialogs: draws its bitmap with per-pixel
// alpha when the bitmap has it, otherwise with white as the transparent
// colour (white pixels are not drawn). It paints no background of its own.
//
// The button does not own its bitmap: the caller keeps the image alive while
// the button shows it. SetBitmap premultiplies a 32-bit image with alpha in
// place (ConvertBitmapusingAlpha), so giving the same image twice
// premultiplies it twice.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

#include <QAbstractButton>
#include <QImage>

class VXBUILDPROPERIESUI_API CTransperentBmp : public QAbstractButton {
public:
    // autoSize: the button takes the bitmap's size.
    explicit CTransperentBmp(bool autoSize = true, QWidget* parent = nullptr);

    // The image shown before; null and no change for a null image.
    QImage* SetBitmap(QImage* image);
    QImage* Bitmap() const { return m_pBitmap; }
    bool HasAlpha() const { return m_bAlpha; }

    static constexpr QRgb kTransparentColor = 0xFFFFFFFF;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage* m_pBitmap = nullptr;
    bool m_bAlpha = false;
    bool m_bAutoSize = true;
};
