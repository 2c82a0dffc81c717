/*
 * Offers the default build style and support grid and leaves storing them to the caller. The style
 * is mapped between code and list position, while the grid style is the list position itself.
 */
#include "DefaultPropDlg.h"

#include "StyleChoices.h"

#include <QComboBox>

CDefaultPropDlg::CDefaultPropDlg(int style, int gridStyle, QWidget* parent)
    : CPropDialog("Default Properties", "DefaultProperties", parent),
      m_pStyle(AddCombo("Build style:", "BuildStyle", style_choices::StyleNames(),
                        style_choices::StyleIndex(style))),
      m_pGrid(AddCombo("Support grid:", "GridStyle", style_choices::GridNames(),
                       style_choices::GridIndex(gridStyle))) {}

int CDefaultPropDlg::Style() const {
    return style_choices::StyleOfIndex(m_pStyle->currentIndex());
}

int CDefaultPropDlg::GridStyle() const {
    return m_pGrid->currentIndex();
}
