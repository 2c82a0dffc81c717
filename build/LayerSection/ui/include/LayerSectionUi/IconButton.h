#pragma once
// The build monitor's push button that shows a 32 x 32 icon centred on a
// standard button face. The monitor changes the icon at run time; the button
// only draws what it holds. A pressed button draws the pushed face; the icon
// does not move.
//
// Thread rule: main thread.
#include "LayerSectionUi/LayerSectionUiExport.h"

#include <QPushButton>

class LAYERSECTIONUI_API CIconButton : public QPushButton {
public:
    explicit CIconButton(QWidget* parent = nullptr);

    static constexpr int kIconSize = 32;
    // Where the icon's top-left corner lies in a button of `size` pixels:
    // ((width - 32) / 2, (height - 32) / 2), integer division.
    static QPoint IconOrigin(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
};
