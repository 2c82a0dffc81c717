#pragma once
// The build monitor's control bar: the slice slider, the slice number and
// its height, the preview mode ("Pixels Map" or "Keep Actual Proportions
// (mm)"), the show button (which stops the player while it runs) and the
// play button, and the colour legend of the planes.
//
// The bar only keeps its controls in step; what the buttons do is the
// monitor's (the callbacks).
//
// Thread rule: main thread.
#include "LayerSectionUi/IconButton.h"
#include "LayerSectionUi/LayerSectionUiExport.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;

class LAYERSECTIONUI_API CProgresBar : public QWidget {
public:
    explicit CProgresBar(QWidget* parent = nullptr);

    void SetNumOfSlices(int count);
    int NumOfSlices() const { return m_nSlices; }
    // Moves the slider and the slice number to `slice` with its height; only
    // for a slice below the number of slices.
    void MoveTo(int slice, double heightMm);
    int Slice() const;
    int SliderPosition() const;
    double Height() const;
    // 0: pixels map, 1: keep actual proportions.
    int Proportions() const { return m_nProportions; }

    // Read-only: the slice controls and the play button are disabled, the
    // show button too unless the player runs.
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetRunning(bool running);
    bool IsRunning() const { return m_bRunning; }

    // The legend: one entry for each plane drawn, in its colour (0x00BBGGRR);
    // planes 0 to 4 are the first material, the support grid, the support,
    // the second and the third material.
    void SetLegend(const std::vector<uint32_t>& colors);

    std::function<void()> onShow;           // show button
    std::function<void()> onPlay;           // play button
    std::function<void(int)> onProportions; // a radio chosen (0 or 1)
    std::function<void(int)> onStepAndShow; // the step arrows: slice moved by +-1, then shown
    std::function<double(int)> sliceHeight; // height of a 0-based slice (mm)

    QSlider* Slider() const { return m_pSlider; }
    QSpinBox* SliceSpin() const { return m_pSlice; }
    QLineEdit* HeightEdit() const { return m_pHeight; }
    CIconButton* ShowButton() const { return m_pShow; }
    CIconButton* PlayButton() const { return m_pPlay; }
    QRadioButton* PixelsMapRadio() const { return m_pPixels; }
    QRadioButton* ProportionsRadio() const { return m_pKeep; }
    QToolButton* StepUp() const { return m_pUp; }
    QListWidget* Legend() const { return m_pLegend; }

private:
    void UpdateIcons();

    QSlider* m_pSlider;
    QSpinBox* m_pSlice;
    QLineEdit* m_pHeight;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
    QRadioButton* m_pPixels;
    QRadioButton* m_pKeep;
    CIconButton* m_pShow;
    CIconButton* m_pPlay;
    QListWidget* m_pLegend;
    int m_nSlices = 1;
    int m_nProportions = 1;
    bool m_bReadOnly = true;
    bool m_bRunning = false;
    std::vector<uint32_t> m_LegendColors{0}; // never a legend's: the first SetLegend fills
};
