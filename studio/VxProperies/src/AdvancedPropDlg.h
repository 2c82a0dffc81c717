#pragma once
// A model's own build settings: build style, support grid, hollowing and
// the lock of its orientation.
// Thread rule: main thread.
#include "PropDialog.h"

struct ModelSettings {
    int style = 0;
    int gridStyle = 0;
    bool hollow = false;
    bool lockOrientation = false;
};

class CAdvancedPropDlg : public CPropDialog {
public:
    CAdvancedPropDlg(const QString& modelName, const ModelSettings& settings, QWidget* parent);
    ModelSettings Settings() const;

private:
    QComboBox* m_pStyle;
    QComboBox* m_pGrid;
    QCheckBox* m_pHollow;
    QCheckBox* m_pLock;
};
