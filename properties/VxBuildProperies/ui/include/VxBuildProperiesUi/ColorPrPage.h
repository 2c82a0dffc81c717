#pragma once
// The property page base of the job information sheet: a page that keeps a
// background colour and a brush of it for derived pages. The page's own
// painting and control colours stay the style's.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/VxBuildProperiesUiExport.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class VXBUILDPROPERIESUI_API CColorPrPage : public QWidget {
public:
    static constexpr uint32_t kNoColor = 0xFFFFFFFF;

    explicit CColorPrPage(const QString& caption = {}, QWidget* parent = nullptr);

    // Keeps the colour and makes a brush of it (none for kNoColor); with
    // redraw, the page is repainted at once. Nothing when the colour is the
    // one kept and a brush exists.
    void SetBackgroundColor(uint32_t color, bool redraw);
    uint32_t BackgroundColor() const { return m_nColor; }
    // The brush for derived pages; none before a colour was set.
    const std::optional<QColor>& Brush() const { return m_Brush; }
    // The caption the sheet's tab shows.
    const QString& Caption() const { return m_sCaption; }
    void SetCaption(const QString& caption) { m_sCaption = caption; }

private:
    uint32_t m_nColor = kNoColor;
    std::optional<QColor> m_Brush;
    QString m_sCaption;
};
