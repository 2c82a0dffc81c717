/*
 * Builds a transform form that starts at no change, with moves and turns at 0 and scale at 100,
 * and returns the entries as floats. The control arrays follow the axis order of kAxes, so index 0
 * is X in the form and in the result.
 */
#include "RelativeDlg.h"

#include <QDoubleSpinBox>

namespace {
// Larger than any printer's tray, in mm.
constexpr double kMaxMoveMm = 10000;
// A scale of 0 would flatten a model beyond repair.
constexpr double kMinScalePercent = 1;
constexpr double kMaxScalePercent = 10000;
const char* const kAxes[3] = {"X", "Y", "Z"};
} // namespace

CRelativeDlg::CRelativeDlg(QWidget* parent) : CPropDialog("Transform", "Transform", parent) {
    for (int a = 0; a < 3; ++a)
        m_pMove[a] = AddNumber(QString("Move %1 (mm):").arg(kAxes[a]),
                               QString("Move%1").arg(kAxes[a]), 0, -kMaxMoveMm, kMaxMoveMm, 3);
    // A second loop keeps the three Rotate rows together below the three Move rows.
    for (int a = 0; a < 3; ++a)
        m_pTurn[a] = AddNumber(QString("Rotate %1 (deg):").arg(kAxes[a]),
                               QString("Rotate%1").arg(kAxes[a]), 0, -360, 360, 2);
    m_pScale = AddNumber("Scale (%):", "Scale", 100, kMinScalePercent, kMaxScalePercent, 2);
}

RelativeMove CRelativeDlg::Move() const {
    RelativeMove m;
    for (int a = 0; a < 3; ++a) {
        m.move[a] = float(m_pMove[a]->value());
        m.turn[a] = float(m_pTurn[a]->value());
    }
    m.scalePercent = float(m_pScale->value());
    return m;
}
