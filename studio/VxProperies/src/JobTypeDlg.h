#pragma once
// The choice of a tray's job type, each type with the estimate the tray
// holds for it.
// Thread rule: main thread.
#include "PropDialog.h"

#include <vector>

class QRadioButton;

struct JobTypeChoice {
    int jobType = 0;
    QString name;     // "High Quality", ...
    QString estimate; // "Model 1.3 g, Support 0.4 g, 02:05" or "No estimate"
};

class CJobTypeDlg : public CPropDialog {
public:
    // `selected`: the job type checked at first (the first choice when none
    // of them).
    CJobTypeDlg(const std::vector<JobTypeChoice>& choices, int selected, QWidget* parent);
    // The checked choice's job type.
    int Chosen() const;

private:
    std::vector<std::pair<int, QRadioButton*>> m_Buttons;
};
