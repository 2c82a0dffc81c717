#pragma once
// The build's question about overlapping models (dialog 220, "Warning"):
// the notice with "Do you want to proceed anyway?", Yes or No. Anything but
// Yes (the window's close box too) cancels the build.
// Thread rule: main thread.
#include "ColsnDlg.h"

class CBuildColisionDlg : public CColsnDlg {
public:
    static constexpr int kResourceId = 220;
    static constexpr const char* kQuestion = "Do you want to proceed anyway?";

    explicit CBuildColisionDlg(QWidget* parent);
    // 6 (Yes) or 7 (No, or closed), as the build reads a question's answer.
    int Ask();
};
