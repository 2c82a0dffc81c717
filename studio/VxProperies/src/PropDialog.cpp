/*
 * Builds the common dialog frame: a vertical layout with the form rows above the OK and Cancel
 * buttons. Derived constructors fill it through the Add helpers, which create a control, name it
 * and return it, so that the caller can keep the pointer and read the value once the dialog has
 * ended. The controls have the dialog as their parent and are deleted with it.
 */
#include "PropDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPropDialog::CPropDialog(const QString& title, const QString& name, QWidget* parent)
    : CVarnDialog(parent), m_pLayout(new QVBoxLayout(this)), m_pForm(new QFormLayout),
      m_pButtons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(name);
    setWindowTitle(title);
    m_pLayout->addLayout(m_pForm);
    m_pLayout->addWidget(m_pButtons);
    m_pButtons->button(QDialogButtonBox::Ok)->setObjectName("OK");
    m_pButtons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// An empty label lets the widget span both columns, which suits check boxes that carry their own
// text.
void CPropDialog::AddWidgetRow(const QString& label, QWidget* widget) {
    if (label.isEmpty())
        m_pForm->addRow(widget);
    else
        m_pForm->addRow(label, widget);
}

QCheckBox* CPropDialog::AddCheck(const QString& text, const QString& name, bool checked) {
    auto* box = AddRow(QString(), name, new QCheckBox(text, this));
    box->setChecked(checked);
    return box;
}

QComboBox* CPropDialog::AddCombo(const QString& label, const QString& name,
                                 const QStringList& items, int current) {
    auto* combo = AddRow(label, name, new QComboBox(this));
    combo->addItems(items);
    combo->setCurrentIndex(current);
    return combo;
}

QDoubleSpinBox* CPropDialog::AddNumber(const QString& label, const QString& name, double value,
                                       double minimum, double maximum, int decimals) {
    auto* spin = AddRow(label, name, new QDoubleSpinBox(this));
    // Decimals and range must come before the value, because the spin box rounds and clamps what
    // it is given: its default maximum is 99.99, so a port of 6001 set first would be cut.
    spin->setDecimals(decimals);
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QLineEdit* CPropDialog::AddEdit(const QString& label, const QString& name, const QString& text) {
    auto* edit = AddRow(label, name, new QLineEdit(text, this));
    return edit;
}

QLabel* CPropDialog::AddNote(const QString& text, const QString& name) {
    auto* note = new QLabel(text, this);
    note->setObjectName(name);
    note->setWordWrap(true);
    // Index 0 puts the note above the form, and a later note above an earlier one.
    m_pLayout->insertWidget(0, note);
    return note;
}
