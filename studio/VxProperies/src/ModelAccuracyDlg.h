#pragma once
// Model accuracy: the shrink compensation of each build mode, in per cent
// across (X) and in height (Z), for the model materials listed.
// Thread rule: main thread.
#include "PropDialog.h"

#include <string>
#include <vector>

struct ShrinkRow {
    std::string section; // the machine ini's mode section ("High Quality")
    double xPercent = 0;
    double zPercent = 0;
};

class CModelAccuracyDlg : public CPropDialog {
public:
    CModelAccuracyDlg(const std::vector<std::string>& materials, const std::vector<ShrinkRow>& rows,
                      QWidget* parent);
    // The rows with the values the user left.
    std::vector<ShrinkRow> Rows() const;

private:
    std::vector<ShrinkRow> m_Rows;
    std::vector<std::pair<QDoubleSpinBox*, QDoubleSpinBox*>> m_Edits;
};
