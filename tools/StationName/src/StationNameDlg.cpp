#include "StationNameDlg.h"

#include <QBitmap>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <unistd.h>

// The pictures are in the program's resources, linked from a static library:
// they are registered before the first dialog.
static void InitStationNameResources() {
    Q_INIT_RESOURCE(station_name);
}

namespace stationname {
namespace {

// The dialog's layout in dialog units of its 8-point font: a unit is a
// quarter of the average character width (6 pixels) across and an eighth of
// the character height (13 pixels) down.
QRect DialogUnits(int x, int y, int w, int h) {
    return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

} // namespace

std::optional<QString> HostName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return std::nullopt;
    return QString::fromLocal8Bit(buffer);
}

bool TransparentBitmapButton::SetBitmap(const QPixmap& bitmap) {
    if (bitmap.isNull())
        return false;
    m_Bitmap = bitmap;
    // White is the picture's background: it is left out when drawn.
    m_Bitmap.setMask(bitmap.createMaskFromColor(Qt::white, Qt::MaskInColor));
    resize(bitmap.size());
    update();
    return true;
}

void TransparentBitmapButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_Bitmap);
}

StationNameDlg::StationNameDlg(const std::optional<QString>& name, QWidget* parent)
    : QDialog(parent) {
    InitStationNameResources();
    setWindowTitle("Varno Studio Tools");
    setWindowIcon(QIcon(":/StationName/computer.bmp"));

    auto* about = new QLabel("Application utility for computer name recognition", this);
    about->move(DialogUnits(66, 20, 0, 0).topLeft());
    about->adjustSize();
    auto* caption = new QLabel("Detected Name:", this);
    caption->setGeometry(DialogUnits(20, 60, 53, 8));
    caption->adjustSize();

    m_pName = new QLineEdit(this);
    m_pName->setObjectName("name");
    m_pName->setGeometry(DialogUnits(89, 57, 89, 14));
    m_pName->setAlignment(Qt::AlignCenter);
    m_pName->setReadOnly(true);
    m_pName->setText(name.value_or(QString()));

    m_pCopy = new QPushButton("Copy to clipboard", this);
    m_pCopy->setGeometry(DialogUnits(191, 57, 70, 14));
    m_pCopy->setAutoDefault(false);
    connect(m_pCopy, &QPushButton::clicked, this, &StationNameDlg::OnCopy);

    m_pOk = new QPushButton("OK", this);
    m_pOk->setGeometry(DialogUnits(109, 120, 50, 14));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    const char* const pictures[2] = {":/StationName/computer.bmp", ":/StationName/station.bmp"};
    const QPoint places[2] = {DialogUnits(7, 9, 0, 0).topLeft(),
                              DialogUnits(192, 83, 0, 0).topLeft()};
    for (int i = 0; i < 2; ++i) {
        m_pPictures[i] = new TransparentBitmapButton(this);
        m_pPictures[i]->move(places[i]);
        m_pPictures[i]->SetBitmap(QPixmap(pictures[i]));
    }

    // Room for every control, the lower picture the lowest.
    QRect all;
    for (const QWidget* child : findChildren<QWidget*>())
        all |= child->geometry();
    setFixedSize(all.right() + 11, all.bottom() + 11);
    m_pOk->setFocus();
}

void StationNameDlg::OnCopy() {
    m_pName->selectAll();
    m_pName->copy();
    m_pName->deselect();
    m_pName->setCursorPosition(0);
}

void RunStationNameDialog(const std::optional<QString>& name, bool copy) {
    if (!name)
        QMessageBox::critical(nullptr, "Varno Studio Tools", kNoNameText);
    StationNameDlg dialog(name);
    if (copy)
        dialog.OnCopy();
    dialog.exec();
}

} // namespace stationname
