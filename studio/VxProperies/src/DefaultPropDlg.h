#pragma once
// The station's default build style (matte or glossy) and support grid style.
// Thread rule: main thread.
#include "PropDialog.h"

class CDefaultPropDlg : public CPropDialog {
public:
    CDefaultPropDlg(int style, int gridStyle, QWidget* parent);
    int Style() const;
    int GridStyle() const;

private:
    QComboBox* m_pStyle;
    QComboBox* m_pGrid;
};
