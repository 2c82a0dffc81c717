/*
 * Edits the preview's step, delay and save option. The delay is shown in seconds but handed over
 * in milliseconds, and the dialog closes with OK only if that text can be read.
 */
#include "LayerSectionUi/PrevProp.h"

#include "platform/Format.h"
#include "platform/Scan.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

CPrevProp::CPrevProp(int step, int delayMs, bool saveSlices, QWidget* parent)
    : CVarnDialog(parent), m_pStep(new QSpinBox(this)), m_pDelay(new QLineEdit(this)),
      m_pSave(new QCheckBox("Automaticaly Save Slices...", this)) {
    setWindowTitle("Preview Properties");
    m_pStep->setRange(0, 100);
    m_pStep->setValue(step);
    // 1500 ms appears as "1.5".
    m_pDelay->setText(QString::fromStdString(platform::format::Format("%g", delayMs / 1000.0)));
    m_pSave->setChecked(saveSlices);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes through the accept below, which checks the delay before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CPrevProp::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPrevProp::reject);
    auto* form = new QFormLayout(this);
    form->addRow("Step:", m_pStep);
    form->addRow("Time between slices:", m_pDelay);
    form->addRow(m_pSave);
    form->addRow(buttons);
}

int CPrevProp::Step() const {
    return m_pStep->value();
}

bool CPrevProp::DelayMs(int& delayMs) const {
    double seconds = 0;
    char rest = 0;
    const std::string text = m_pDelay->text().toStdString();
    // The second conversion catches trailing text: "2 s" fills both variables, so the count is not
    // 1 and the entry is refused. On refusal delayMs keeps its old value.
    if (platform::scan::Scan(text.c_str(), "%lf %c", &seconds, &rest) != 1 || seconds < 0 ||
        seconds > 3600)
        return false;
    // At the limit of 3600 s this is 3600000, well within an int; fractions of a millisecond are
    // cut off.
    delayMs = int(seconds * 1000);
    return true;
}

bool CPrevProp::SaveSlices() const {
    return m_pSave->isChecked();
}

void CPrevProp::accept() {
    int delay = 0;
    if (!DelayMs(delay)) {
        // The dialog stays open with the bad text selected, so typing replaces it.
        m_pDelay->selectAll();
        m_pDelay->setFocus();
        return;
    }
    CVarnDialog::accept();
}
