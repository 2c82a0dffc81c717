/*
 * Spreads the policy bits over three check boxes and gathers them again when the caller asks.
 */
#include "BuildPolicyDlg.h"

#include "VxBuildProperies/SceneExports.h"

#include <QCheckBox>
#include <QLabel>

CBuildPolicyDlg::CBuildPolicyDlg(int policy, bool materialChanged, QWidget* parent)
    : CPropDialog("Build Properties", "BuildPolicy", parent),
      m_pMix(AddCheck("Allow printing by mixing materials", "AllowMix",
                      (policy & kPolicyAllowMix) != 0)),
      m_pDjHs(AddCheck("Allow DJ High Speed", "AllowDjHs", (policy & kPolicyAllowDjHs) != 0)),
      m_pDjHq(AddCheck("Allow DJ High Quality", "AllowDjHq", (policy & kPolicyAllowDjHq) != 0)) {
    AddNote("The tray's model material is not the material loaded in the printer.", "MaterialNote")
        ->setVisible(materialChanged);
}

int CBuildPolicyDlg::Policy() const {
    // Built up from zero, so other bits passed to the constructor are not handed back. Mix and DJ
    // High Quality ticked give 1 | 4 = 5.
    return (m_pMix->isChecked() ? kPolicyAllowMix : 0) |
           (m_pDjHs->isChecked() ? kPolicyAllowDjHs : 0) |
           (m_pDjHq->isChecked() ? kPolicyAllowDjHq : 0);
}
