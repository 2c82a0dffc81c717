/*
 * A read-only page with one model's file name, surface, grid style and bounding box. The
 * constructor copies the record into members, derives the sizes, builds the controls and calls
 * FillControls to show them. ReadControls goes the other way and overwrites the members with what
 * the controls hold, so values come back with the precision of their displayed text.
 */
#include "VxBuildProperiesUi/ModelPropPage.h"

#include "platform/Format.h"
#include "platform/Scan.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// Names of grid styles 0, 1 and 2.
const char* const kGridStyleNames[] = {"Standard", "Heavy", "Lite"};

QString TwoDecimals(float v) {
    return QString::fromStdString(platform::format::Format("%.2f", double(v)));
}

// Text without a leading number yields 0, because the scanner then leaves v untouched.
float Number(const QLineEdit* e) {
    float v = 0;
    platform::scan::Scan(e->text().toStdString().c_str(), "%f", &v);
    return v;
}

} // namespace

CModelProp::CModelProp(const ModelProp* record, QWidget* parent)
    : CColorPrPage(QString(), parent), m_pFile(new QLineEdit(this)),
      m_pSurface(new QComboBox(this)), m_pGridStyle(new QComboBox(this)) {
    // The values are copied, so the page does not need the record after construction; a null
    // record leaves the members at their defaults.
    if (record) {
        m_sFileName = QString::fromLocal8Bit(record->sFileName ? record->sFileName : "");
        m_fMaxX = record->fMaxX;
        m_fMaxY = record->fMaxY;
        m_fMaxZ = record->fMaxZ;
        m_fMinX = record->fMinX;
        m_fMinY = record->fMinY;
        m_fMinZ = record->fMinZ;
        m_nSurface = record->Var.Style;
        m_nGridStyle = record->Var.Grid_style;
    }
    // Sizes are worked out once here; ReadControls later takes them from their own boxes and does
    // not recompute them.
    m_fSizeX = m_fMaxX - m_fMinX;
    m_fSizeY = m_fMaxY - m_fMinY;
    m_fSizeZ = m_fMaxZ - m_fMinZ;

    m_pFile->setReadOnly(true);
    // The item order is the numbering of Var.Style: index 0 is Matte and 3 is Glossy.
    m_pSurface->addItems({"Matte", "Satin", "Full Glossy", "Glossy"});
    m_pSurface->setEnabled(false);
    for (const char* name : kGridStyleNames)
        m_pGridStyle->addItem(name);
    m_pGridStyle->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("File Name:", this), 0, 0);
    grid->addWidget(m_pFile, 0, 1, 1, 3);
    grid->addWidget(new QLabel("Surface:", this), 1, 0);
    grid->addWidget(m_pSurface, 1, 1);
    grid->addWidget(new QLabel("Grid Style:", this), 1, 2);
    grid->addWidget(m_pGridStyle, 1, 3);
    const char* columns[] = {"Width(X)", "Depth(Y)", "Height(Z)"};
    const char* rows[] = {"Minimum:", "Maximum:", "Sizes:"};
    for (int c = 0; c < 3; ++c)
        grid->addWidget(new QLabel(columns[c], this), 2, c + 1);
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(rows[r], this), r + 3, 0);
        for (int c = 0; c < 3; ++c) {
            auto* e = new QLineEdit(this);
            e->setReadOnly(true);
            // Boxes are stored row by row, so minimum, maximum and size start at 0, 3 and 6; the
            // maximum Y, row 1 and column 1, is box 4.
            m_Box[std::size_t(r * 3 + c)] = e;
            grid->addWidget(e, r + 3, c + 1);
        }
    }
    grid->setRowStretch(6, 1);
    // Needs the combo box items and all nine boxes in place.
    FillControls();
}

void CModelProp::FillControls() {
    m_pFile->setText(m_sFileName);
    m_pSurface->setCurrentIndex(m_nSurface);
    m_pGridStyle->setCurrentIndex(m_nGridStyle);
    // Must keep the row-by-row order of m_Box, as must the list in ReadControls.
    const float values[9] = {m_fMinX, m_fMinY,  m_fMinZ,  m_fMaxX, m_fMaxY,
                             m_fMaxZ, m_fSizeX, m_fSizeY, m_fSizeZ};
    for (int i = 0; i < 9; ++i)
        m_Box[std::size_t(i)]->setText(TwoDecimals(values[i]));
    // The maximum Y keeps the plain number form: six significant digits.
    BoxEdit(1, 1)->setText(QString::fromStdString(platform::format::Format("%g", double(m_fMaxY))));
    setWindowTitle(m_sFileName);
}

// Reading back loses digits: a minimum X of 12.3456 was shown as 12.35 and returns as that, while
// a maximum Y of 123.4567 was shown as 123.457.
void CModelProp::ReadControls() {
    m_sFileName = m_pFile->text();
    m_nSurface = m_pSurface->currentIndex();
    m_nGridStyle = m_pGridStyle->currentIndex();
    float* fields[9] = {&m_fMinX, &m_fMinY,  &m_fMinZ,  &m_fMaxX, &m_fMaxY,
                        &m_fMaxZ, &m_fSizeX, &m_fSizeY, &m_fSizeZ};
    for (int i = 0; i < 9; ++i)
        *fields[i] = Number(m_Box[std::size_t(i)]);
}
