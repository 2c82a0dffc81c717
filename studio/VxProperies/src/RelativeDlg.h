#pragma once
// The transform of the selected models: a move (mm), turns about the X, Y
// and Z axes (degrees, in that order) and a uniform scale (per cent), the
// turn and the scale about the centre of each model's box.
// Thread rule: main thread.
#include "PropDialog.h"

struct RelativeMove {
    float move[3] = {0, 0, 0};
    float turn[3] = {0, 0, 0};
    float scalePercent = 100;
};

class CRelativeDlg : public CPropDialog {
public:
    explicit CRelativeDlg(QWidget* parent);
    RelativeMove Move() const;

private:
    QDoubleSpinBox* m_pMove[3];
    QDoubleSpinBox* m_pTurn[3];
    QDoubleSpinBox* m_pScale;
};
