/*
 * Asks for the code of the day before a support screen opens. The caller supplies the kind and the
 * day's number, ExpectedCode builds the text from them, and accept() closes the dialog only on a
 * match or in debug mode. The lock picture is drawn when the dialog initialises, not in the
 * constructor.
 */
#include "VxBuildProperiesUi/PasswordDialog.h"

#include "platform/Format.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <strings.h>

namespace {

// Support hands out codes with these prefixes.
constexpr const char* kSupportPrefix = "VRNS";
constexpr const char* kStationPrefix = "VR";

// The lock picture beside the text, drawn here instead of loaded.
QImage LockPicture() {
    QImage image(32, 32, QImage::Format_RGB32);
    // White is the colour CTransperentBmp cuts out of pictures without alpha, so the dialog shows
    // around the lock.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 3));
    // Angles are in sixteenths of a degree: 180 * 16 is the half circle of the shackle, and the
    // two lines below extend its legs to the body.
    p.drawArc(QRect(9, 3, 14, 16), 0, 180 * 16);
    p.drawLine(9, 11, 9, 14);
    p.drawLine(23, 11, 23, 14);
    p.fillRect(QRect(6, 14, 20, 15), QColor(200, 160, 40));
    p.fillRect(QRect(15, 19, 2, 6), Qt::black);
    return image;
}

} // namespace

CPasswordDialog::CPasswordDialog(int kind, int codeOfDay, bool debugMode, QWidget* parent)
    : CVarnDialog(parent), m_nKind(kind), m_nCode(codeOfDay), m_bDebug(debugMode),
      m_pEdit(new QLineEdit(this)), m_pPicture(new CTransperentBmp(true, this)) {
    setWindowTitle("Enter Password");
    m_pEdit->setEchoMode(QLineEdit::Password);
    auto* text = new QLabel("This configuration screen is for Technical Support use only", this);
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPasswordDialog::reject);
    auto* top = new QHBoxLayout;
    top->addWidget(m_pPicture);
    top->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pEdit);
    layout->addWidget(buttons);
    m_pEdit->setFocus();
}

// The number is padded to at least three digits: kind 0 with 7 gives "VR007", any other kind gives
// "VRNS007".
std::string CPasswordDialog::ExpectedCode(int kind, int codeOfDay) {
    std::string code =
        platform::format::Format("%s%03d", kind != 0 ? kSupportPrefix : kStationPrefix, codeOfDay);
    if (code.size() > 19)
        code.resize(19);
    return code;
}

bool CPasswordDialog::OnInitDialog() {
    CVarnDialog::OnInitDialog();
    m_Picture = LockPicture();
    // The button keeps this pointer, so the image has to be a member and not a local.
    m_pPicture->SetBitmap(&m_Picture);
    m_pEdit->setFocus();
    return true;
}

// Runs for the OK button; a wrong code does not reach the base class, which keeps the dialog open.
void CPasswordDialog::accept() {
    if (m_bDebug) {
        CVarnDialog::accept();
        return;
    }
    m_sTyped = m_pEdit->text().toStdString();
    // Case is ignored, so "vr007" matches "VR007"; spaces still count.
    if (strcasecmp(m_sTyped.c_str(), ExpectedCode(m_nKind, m_nCode).c_str()) == 0) {
        CVarnDialog::accept();
        return;
    }
    // With the text selected, the next attempt replaces the wrong one.
    m_pEdit->selectAll();
    m_pEdit->setFocus();
}

// Returning false refuses the focus change, so Tab and Shift+Tab do not move between the controls.
bool CPasswordDialog::focusNextPrevChild(bool) {
    return false;
}
