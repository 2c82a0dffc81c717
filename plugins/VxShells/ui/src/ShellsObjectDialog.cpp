/*
 * Runs the dialog around one CShellsNode, from the question about reduced loading to the
 * separation itself. DoModal fixes the order: node check, AskReload, the window, then
 * RunSeparation. The folder field is the link between the steps: OnInitDialog fills it, accept
 * checks it and writes back the folder finally chosen, and RunSeparation reads it again to build
 * the file format.
 */
#include "VxShellsUi/VxShellsUi.h"

#include "VxGen/VxModes.h"

#include "qxscene/QxNode.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

CShellsObjectDialog::CShellsObjectDialog(QxNode* node, QWidget* parent)
    : CVarnDialog(parent), m_Op(node), m_Boxes(this, VxShellsString) {
    setWindowTitle("Split to Shells");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Save to Folder:", this));
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName("1000");
    m_pFolder->setMinimumWidth(260);
    row->addWidget(m_pFolder);
    m_pBrowse = new QPushButton("...", this);
    m_pBrowse->setObjectName("1001");
    row->addWidget(m_pBrowse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pOk = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CShellsObjectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CShellsObjectDialog::reject);
    // Prompts() is looked up at each click, so prompts set after construction are still used.
    connect(m_pBrowse, &QPushButton::clicked, this, [this] {
        std::string folder = m_pFolder->text().toStdString();
        if (Prompts().Browse(folder))
            m_pFolder->setText(QString::fromStdString(folder));
    });
    // A virtual call inside a constructor runs this class's version, not one from a derived class.
    // The mode is applied to the fields here, so a later change of m_nMode does not enable or
    // disable them.
    OnInitDialog();
}

bool CShellsObjectDialog::OnInitDialog() {
    m_pFolder->setText(QString::fromStdString(m_Op.InitialFolder()));
    m_pFolder->setEnabled(m_Op.m_nMode != 1);
    m_pBrowse->setEnabled(m_Op.m_nMode != 1);
    return CVarnDialog::OnInitDialog();
}

VxFolderPrompts& CShellsObjectDialog::Prompts() {
    return m_pPrompts ? *m_pPrompts : m_Boxes;
}

// The dialog closes only when the folder is ready; otherwise it stays open with the focus in the
// folder field.
void CShellsObjectDialog::accept() {
    if (m_Op.m_nMode == 1) {
        QDialog::accept();
        return;
    }
    std::string folder = m_pFolder->text().toStdString();
    const bool ready = VxPrepareDestinationFolder(folder, Prompts());
    // The check may have replaced the folder through Browse. It is written back even after a
    // refusal, so the field shows the last choice and RunSeparation uses the folder that was
    // checked.
    m_pFolder->setText(QString::fromStdString(folder));
    if (!ready) {
        m_pFolder->setFocus();
        return;
    }
    QDialog::accept();
}

// Yes reloads the model in full, No goes on with the reduced one, and Cancel stops DoModal before
// the window opens. A replacement in m_AskReload has to answer with QMessageBox button values.
int CShellsObjectDialog::AskReload() {
    if (!eVxGetLoadingMode())
        return 0;
    const int answer =
        m_AskReload
            ? m_AskReload()
            : QMessageBox::question(this, QApplication::applicationName(),
                                    QString::fromUtf8(VxShellsString(4)),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
        return 2;
    if (answer == QMessageBox::Yes && m_Op.GetNode()) {
        // Reload follows the current loading mode, so it is switched to full for this one call and
        // then restored for later loads.
        const int before = eVxSetLoadingMode(0);
        m_Op.GetNode()->Reload();
        eVxSetLoadingMode(before);
    }
    return 0;
}

int CShellsObjectDialog::RunSeparation() {
    const std::string format = m_Op.FilesFormat(m_pFolder->text().toStdString());
    return m_Op.Separate(format.c_str()) ? 1 : 3;
}

int CShellsObjectDialog::DoModal() {
    if (!m_Op.GetNode())
        return 3;
    if (AskReload() == 2)
        return 2;
    const int result = exec();
    // A rejected dialog becomes 2; any other code that is not Accepted is passed on unchanged.
    if (result != QDialog::Accepted)
        return result == QDialog::Rejected ? 2 : result;
    return RunSeparation();
}

// False covers both a cancelled dialog and a failed separation; callers cannot tell them apart
// here.
bool VxShellsNodeDlg(QxNode* node) {
    CShellsObjectDialog dialog(node, QApplication::activeWindow());
    return dialog.DoModal() == 1;
}
