/*
 * Asks which unit a model's file numbers are in and shows the size the model would have in
 * millimetres for each choice. The constructor fills the list and works the node's box back to
 * plain file numbers; ShowSize scales those again whenever the choice changes. Ask wraps it all in
 * one modal call and is what the application registers with QxNode.
 */
#include "qwgenapp/CQUnitsDialog.h"

#include "qxscene/QxNode.h"
#include "qxscene/QxUI.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

CQUnitsDialog::CQUnitsDialog(const QxNode& node, int units, QWidget* parent)
    : QDialog(parent), m_pUnits(new QComboBox(this)), m_pSize(new QLabel(this)) {
    setWindowTitle(tr("Units"));
    std::string name;
    node.GetNodeName(name);
    auto* form = new QFormLayout(this);
    auto* title = new QLabel(QString::fromStdString(name), this);
    title->setObjectName("name");
    form->addRow(tr("Model:"), title);
    m_pUnits->setObjectName("units");
    for (const QxUI::Units& u : QxUI::GetUnitsTable())
        m_pUnits->addItem(tr(u.name), u.micrometres);
    // Entries are found by their micrometres, kept as item data, so the translated names play no
    // part.
    int at = m_pUnits->findData(units);
    if (at < 0) {
        // A unit of no name of the table stays choosable as it is.
        m_pUnits->addItem(QString::fromStdString(QxUI::GetUnitsName(units)), units);
        at = m_pUnits->count() - 1;
    }
    m_pUnits->setCurrentIndex(at);
    form->addRow(tr("&Units:"), m_pUnits);
    m_pSize->setObjectName("size");
    form->addRow(tr("Size:"), m_pSize);
    // The box on the tray is in the node's present units: back to the
    // file's own numbers, which each choice scales.
    QxBBox box;
    if (node.GetPropertyBoundingBox(box, 0) == QxErrorNone && box.maxX >= box.minX) {
        // Units are micrometres per file number. A box 254 mm wide in units of 25400 gives 254 /
        // 25.4 = 10 file numbers; choosing 1000 then shows 10.00 mm.
        const double present = node.GetNodeUnits() / 1000.0;
        m_fFileSize[0] = float((box.maxX - box.minX) / present);
        m_fFileSize[1] = float((box.maxY - box.minY) / present);
        m_fFileSize[2] = float((box.maxZ - box.minZ) / present);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pUnits, &QComboBox::currentIndexChanged, this, [this] { ShowSize(); });
    // The signal is connected after the first index was set, so the first size has to be shown by
    // hand.
    ShowSize();
}

int CQUnitsDialog::GetUnits() const {
    return m_pUnits->currentData().toInt();
}

void CQUnitsDialog::ShowSize() {
    const double unit = GetUnits() / 1000.0;
    m_pSize->setText(QString("%1 x %2 x %3 mm")
                         .arg(m_fFileSize[0] * unit, 0, 'f', 2)
                         .arg(m_fFileSize[1] * unit, 0, 'f', 2)
                         .arg(m_fFileSize[2] * unit, 0, 'f', 2));
}

bool CQUnitsDialog::Ask(QxNode& node, int& units) {
    CQUnitsDialog dialog(node, units, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written only on OK; after Cancel the caller's value is unchanged.
    units = dialog.GetUnits();
    return true;
}
