/*
 * Builds the warning window shared by the plain notice and the build's question: picture, notice,
 * a column for further lines and the buttons. Accepting is wired here, while a derived dialog that
 * has a reject button connects it itself.
 */
#include "ColsnDlg.h"

#include "StudioApp.h"
#include "StudioDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

CColsnDlg::CColsnDlg(int id, QDialogButtonBox::StandardButtons buttons, QWidget* parent)
    : CVarnDialog(parent) {
    setWindowTitle(kTitle);
    CStudioDialogs::MarkDialog(this, id);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    row->addWidget(picture);
    m_pText = new QVBoxLayout;
    auto* notice = new QLabel(QString(kText).remove('\r'), this);
    notice->setObjectName("Notice");
    m_pText->addWidget(notice);
    row->addLayout(m_pText, 1);
    layout->addLayout(row);
    m_pButtons = new QDialogButtonBox(buttons, this);
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The models' shadow shows where they overlap. The window closes first
    // (the build is not sent): the main window, and every window over it,
    // waits while the map shows.
    QPushButton* map = m_pButtons->addButton(kShowMapText, QDialogButtonBox::ActionRole);
    map->setObjectName(QString::number(kShowMapId));
    connect(map, &QPushButton::clicked, this, [this] {
        reject();
        // Queued so that it runs from the event loop after this handler has returned. The
        // application is the context object rather than this dialog, which may be gone by then.
        QTimer::singleShot(0, GetStudioApp(), [] {
            if (CVarnoStudioApp* app = GetStudioApp())
                app->ClearSelection();
        });
    });
    layout->addWidget(m_pButtons);
    NoteText();
}

// Joins the texts of the labels present at the time of the call, so a derived dialog must call it
// again after adding lines. The picture's label has no text and is skipped.
void CColsnDlg::NoteText() {
    QStringList lines;
    for (const QLabel* label : findChildren<QLabel*>())
        if (!label->text().isEmpty())
            lines << label->text();
    CStudioDialogs::MarkText(this, lines.join("\n"));
}
