/*
 * Puts a Yes/No question under the inherited collision notice and turns the dialog's result into
 * the build's answer code.
 */
#include "BuildColisionDlg.h"

#include "VxStudio/StudioUi.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CBuildColisionDlg::CBuildColisionDlg(QWidget* parent)
    : CColsnDlg(kResourceId, QDialogButtonBox::Yes | QDialogButtonBox::No, parent) {
    auto* question = new QLabel(kQuestion, this);
    question->setObjectName("Question");
    TextLayout()->addWidget(question);
    connect(Buttons(), &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The base constructor noted the text before the question label existed, so it is gathered
    // again here.
    NoteText();
}

int CBuildColisionDlg::Ask() {
    return exec() == QDialog::Accepted ? IStudioUi::kAnswerYes : IStudioUi::kAnswerNo;
}
