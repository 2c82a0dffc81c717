/*
 * Offers a coat switch and a material list that is enabled only while the switch is on.
 */
#include "CoatPropDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

CCoatPropDlg::CCoatPropDlg(const QString& material, bool coated, const std::string& coatMaterial,
                           const std::vector<std::string>& materials, QWidget* parent)
    : CPropDialog("Coat with", "CoatProperties", parent),
      m_pCoat(AddCheck("Coat the models", "Coat", coated)), m_pMaterial(nullptr) {
    AddNote("Model material: " + material, "Material");
    QStringList names;
    // A coating material that is not in the list leaves the first entry proposed.
    int current = 0;
    for (std::size_t i = 0; i < materials.size(); ++i) {
        names << QString::fromLocal8Bit(materials[i].c_str());
        if (materials[i] == coatMaterial)
            current = int(i);
    }
    m_pMaterial = AddCombo("Coating material:", "CoatingMaterial", names, current);
    // toggled is emitted only on a change, so the starting state is set by hand.
    m_pMaterial->setEnabled(coated);
    connect(m_pCoat, &QCheckBox::toggled, m_pMaterial, &QWidget::setEnabled);
}

bool CCoatPropDlg::Coated() const {
    // With no material to offer, a ticked box still counts as not coated.
    return m_pCoat->isChecked() && m_pMaterial->count() > 0;
}

std::string CCoatPropDlg::CoatMaterial() const {
    return m_pMaterial->currentText().toLocal8Bit().toStdString();
}
