#pragma once
// The grid preview: the support-grid pattern that a process record gives,
// drawn in a small window beside its parent. The pattern comes from the
// caller's calculation (the slicer's compound-material pass), which fills
// plane A (all set on entry), B and C of the window's size; A is drawn blue,
// C in the support grid's colour, B is not drawn. The parent is disabled
// while the preview is open.
//
// Thread rule: main thread.
#include "LayerSectionUi/LayerSectionUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QImage>
#include <cstdint>
#include <functional>

class QLabel;

// Fills the planes: bytes each, rows of width rounded up to 32 pixels.
using GridCalculation = std::function<void(int bytes, uint8_t* a, uint8_t* b, uint8_t* c)>;

class LAYERSECTIONUI_API CGridPreview : public CVarnDialog {
public:
    explicit CGridPreview(QWidget* parent = nullptr);

    // Computes and draws the pattern for the window's client size.
    void Calculate(const GridCalculation& calculation);
    const QImage& Picture() const { return m_Picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_Picture;
};

// Shows the preview at the parent's top-right corner, 256 x 256, and returns
// when the operator closes it; the parent is enabled again afterwards.
LAYERSECTIONUI_API void ShowGridPreview(QWidget* parent, const GridCalculation& calculation);
// The same for the engine's PreviewGrid export: a program that shows windows
// registers it there (RegisterGridPreviewWindow, LayerSection/GridPreview.h);
// `parent` is a QWidget or null.
LAYERSECTIONUI_API void ShowGridPreviewWindow(void* parent, const GridCalculation& calculation);
