#pragma once
// "Preview Properties": the player's step between shown slices (0 to 100),
// the time between slices in seconds, and whether every shown slice is also
// saved as a layer bitmap file.
//
// Thread rule: main thread.
#include "LayerSectionUi/LayerSectionUiExport.h"
#include "VxBuildProperiesUi/VarnDialog.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

class LAYERSECTIONUI_API CPrevProp : public CVarnDialog {
public:
    CPrevProp(int step, int delayMs, bool saveSlices, QWidget* parent = nullptr);

    int Step() const;
    // trunc(seconds x 1000); false when the text is not a number of seconds.
    bool DelayMs(int& delayMs) const;
    bool SaveSlices() const;

    QSpinBox* StepBox() const { return m_pStep; }
    QLineEdit* DelayEdit() const { return m_pDelay; }
    QCheckBox* SaveBox() const { return m_pSave; }

    void accept() override;

private:
    QSpinBox* m_pStep;
    QLineEdit* m_pDelay;
    QCheckBox* m_pSave;
};
