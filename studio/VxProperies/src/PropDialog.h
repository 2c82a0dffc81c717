#pragma once
// The form every dialog of this library has: the station's dialog colours
// (CVarnDialog), rows of a label and a control, and OK and Cancel. Controls
// carry object names, by which automation and tests find them.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/VarnDialog.h"

#include <QString>

class QComboBox;
class QCheckBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class CPropDialog : public CVarnDialog {
public:
    CPropDialog(const QString& title, const QString& name, QWidget* parent);

protected:
    // A control in a new row under `label`, named `name`; returns it.
    template <typename W> W* AddRow(const QString& label, const QString& name, W* widget) {
        widget->setObjectName(name);
        AddWidgetRow(label, widget);
        return widget;
    }
    QCheckBox* AddCheck(const QString& text, const QString& name, bool checked);
    QComboBox* AddCombo(const QString& label, const QString& name, const QStringList& items,
                        int current);
    QDoubleSpinBox* AddNumber(const QString& label, const QString& name, double value,
                              double minimum, double maximum, int decimals);
    QLineEdit* AddEdit(const QString& label, const QString& name, const QString& text);
    // A line of text over the rows.
    QLabel* AddNote(const QString& text, const QString& name);

private:
    void AddWidgetRow(const QString& label, QWidget* widget);

    QVBoxLayout* m_pLayout;
    QFormLayout* m_pForm;
    QDialogButtonBox* m_pButtons;
};
