/*
 * Shows a copy of one model's settings and builds a new one from the controls; storing it is left
 * to the caller. The style is translated between code and list position in both directions.
 */
#include "AdvancedPropDlg.h"

#include "StyleChoices.h"

#include <QCheckBox>
#include <QComboBox>

CAdvancedPropDlg::CAdvancedPropDlg(const QString& modelName, const ModelSettings& settings,
                                   QWidget* parent)
    : CPropDialog("Advanced Properties - " + modelName, "AdvancedProperties", parent),
      m_pStyle(AddCombo("Build style:", "BuildStyle", style_choices::StyleNames(),
                        style_choices::StyleIndex(settings.style))),
      m_pGrid(AddCombo("Support grid:", "GridStyle", style_choices::GridNames(),
                       style_choices::GridIndex(settings.gridStyle))),
      m_pHollow(AddCheck("Hollow", "Hollow", settings.hollow)),
      m_pLock(AddCheck("Lock orientation", "LockOrientation", settings.lockOrientation)) {}

ModelSettings CAdvancedPropDlg::Settings() const {
    ModelSettings s;
    s.style = style_choices::StyleOfIndex(m_pStyle->currentIndex());
    // The list position itself is the grid style, so reordering GridNames() would change the
    // meaning of values already stored.
    s.gridStyle = m_pGrid->currentIndex();
    s.hollow = m_pHollow->isChecked();
    s.lockOrientation = m_pLock->isChecked();
    return s;
}
