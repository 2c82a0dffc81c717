#pragma once
// The modeless "Constraints Settings" sheet: one page "Constraints" with the
// validation colours ([VxPlacementValidation] "ConflictingNameColor",
// "Color1" outside the tray, "Color2" collision, "Color3" both) shown as
// swatches, and the constraint switches of [VxConstraints] of VxStudio.ini,
// each written at once when clicked: "bDynamicCheck", "WhenToCheck" (0 on
// drop, 1 while dragging), "bObjectOutSideTray", "bObjectCollision". The
// when and what to check stay disabled while dynamic checking is off. One
// sheet at a time.
// Thread rule: the main thread (widgets).
#include <QDialog>

#define VXPLACEVALIDATIONUI_API __attribute__((visibility("default")))

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;

class VXPLACEVALIDATIONUI_API CPlacementValidationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPlacementValidationDlg(QWidget* parent = nullptr);
    ~CPlacementValidationDlg() override;

    // The open sheet, or null.
    static CPlacementValidationDlg* Current();

    QLabel* m_pSwatch[4];       // 1003 default, 1000 outside, 1001 collision, 1002 both
    QCheckBox* m_pDynamic;      // 1004
    QGroupBox* m_pWhen;         // 1005
    QRadioButton* m_pOnDrop;    // 1006
    QRadioButton* m_pWhileDrag; // 1007
    QGroupBox* m_pWhat;         // 1008
    QCheckBox* m_pOutside;      // 1009
    QCheckBox* m_pCollision;    // 1010

private:
    void EnableChecks();
};

// Shows the sheet, or brings the open one to the top.
extern "C" VXPLACEVALIDATIONUI_API void VxPlacementValidationDlg();
