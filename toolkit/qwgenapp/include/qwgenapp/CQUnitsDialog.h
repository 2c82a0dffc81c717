#pragma once
// A model's units dialog: the length one unit of the model's file stands
// for, chosen from the toolkit's units, with the size the model then has.
// The application registers it as the nodes' units dialog
// (QxNode::OpenUnitsDialog) while it runs.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QxNode;

class QWGENAPP_API CQUnitsDialog : public QDialog {
    Q_OBJECT
public:
    // On `node`, `units` (micrometres a unit) chosen.
    CQUnitsDialog(const QxNode& node, int units, QWidget* parent = nullptr);
    // The chosen units, micrometres a unit.
    int GetUnits() const;

    // Shows the dialog modally over the active window; `units` takes the
    // confirmed choice. The shape QxNode::SetUnitsDialog takes.
    static bool Ask(QxNode& node, int& units);

private:
    void ShowSize();
    QComboBox* m_pUnits;
    QLabel* m_pSize;
    float m_fFileSize[3] = {0, 0, 0}; // the model's extents in its file's numbers
};
