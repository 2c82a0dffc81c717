#pragma once
// The tray page of the job information sheet: estimated consumptions (with
// the material names above them in a multi-material job), building time and
// building cube, and the number of models on the tray.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/ColorPrPage.h"

#include <QString>
#include <string>
#include <vector>

class QLabel;

class VXBUILDPROPERIESUI_API CTrayProp : public CColorPrPage {
public:
    explicit CTrayProp(QWidget* parent = nullptr);

    // Texts shown in the fields; empty until the sheet fills them.
    QString m_sModel; // first model material's figure (the second material's in a two-material job)
    QString m_sModel2; // the other material's figure, shown in multi-material jobs
    QString m_sSupport;
    QString m_sTime; // "HH:MM"
    QString m_sCubeX, m_sCubeY, m_sCubeZ;
    QString m_sMode;    // left empty
    QString m_sFailure; // how a failed job ended; empty: the line is hidden
    QString m_sCount;   // in place of the model count when the models were not read

    // Fills the controls; the count line from the model and hollow counts
    // (or m_sCount when set); in multi-material mode the material names
    // label the two figures, otherwise the mode text shows only on printer
    // types above 4 other than 7, 9 and 15.
    void OnInitDialog(int modelCount, int hollowCount, bool multiMaterial,
                      const std::vector<std::string>& trayResins, int printerType);

    QLabel* CountText() const { return m_pCount; }
    QLabel* ModelLabel() const { return m_pModelLabel; }   // over the first figure
    QLabel* Model2Label() const { return m_pModel2Label; } // over the second figure
    QLabel* ModelText() const { return m_pModel; }
    QLabel* Model2Text() const { return m_pModel2; }
    QLabel* SupportText() const { return m_pSupport; }
    QLabel* TimeText() const { return m_pTime; }
    QLabel* CubeText(int axis) const { return m_pCube[axis]; }
    QLabel* ModeText() const { return m_pMode; }
    QLabel* FailureText() const { return m_pFailure; }

private:
    QLabel* m_pCount;
    QLabel* m_pModelLabel;
    QLabel* m_pModel2Label;
    QLabel* m_pModel;
    QLabel* m_pModel2;
    QLabel* m_pUnits2;
    QLabel* m_pSupport;
    QLabel* m_pTime;
    QLabel* m_pCube[3];
    QLabel* m_pMode;
    QLabel* m_pFailure;
};
