#pragma once
// The tray's build policy: whether the printer may print the tray by mixing
// materials, and in the DJ high-speed and high-quality modes.
// Thread rule: main thread.
#include "PropDialog.h"

class CBuildPolicyDlg : public CPropDialog {
public:
    // policy: bits 1 mix, 2 DJ HS, 4 DJ HQ; materialChanged: say that the
    // tray's material is not the loaded one.
    CBuildPolicyDlg(int policy, bool materialChanged, QWidget* parent);
    int Policy() const;

private:
    QCheckBox* m_pMix;
    QCheckBox* m_pDjHs;
    QCheckBox* m_pDjHq;
};
