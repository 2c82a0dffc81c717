#pragma once
// The coating of the selected models: whether they are coated and with
// which material.
// Thread rule: main thread.
#include "PropDialog.h"

#include <string>
#include <vector>

class CCoatPropDlg : public CPropDialog {
public:
    // material: the selection's material ("Different Models" when they
    // differ); materials: the coating materials offered.
    CCoatPropDlg(const QString& material, bool coated, const std::string& coatMaterial,
                 const std::vector<std::string>& materials, QWidget* parent);
    bool Coated() const;
    std::string CoatMaterial() const;

private:
    QCheckBox* m_pCoat;
    QComboBox* m_pMaterial;
};
