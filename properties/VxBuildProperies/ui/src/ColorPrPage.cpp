/*
 * Property page base that keeps a caption and an optional background brush, skipping the rebuild
 * when the same colour already has one.
 */
#include "VxBuildProperiesUi/ColorPrPage.h"

#include "VxBuildProperiesUi/ColorRef.h"

CColorPrPage::CColorPrPage(const QString& caption, QWidget* parent)
    : QWidget(parent), m_sCaption(caption) {}

void CColorPrPage::SetBackgroundColor(uint32_t color, bool redraw) {
    if (color == m_nColor && m_Brush)
        return;
    m_nColor = color;
    m_Brush.reset();
    if (color != kNoColor)
        m_Brush = FromColorRef(color);
    if (redraw)
        repaint();
}
