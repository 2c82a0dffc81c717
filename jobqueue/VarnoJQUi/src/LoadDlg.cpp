/*
 * Shows a frameless start picture while the program loads. The station's machine code decides the
 * colour family and the model name; the constructor draws both, with the version, into a pixmap
 * and shows itself at once without waiting for input. The caller closes it when loading is done.
 */
#include "VarnoJQUi/LoadDlg.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// The picture: a band in the family's colour with the program's name, the
// printer model and the version beneath.
QPixmap LoadPicture(LoadFamily family, const std::string& model, const std::string& version) {
    // The default colour stays for a family that neither test below matches.
    QColor band(40, 90, 160); // other printers
    if (family == LoadFamily::Sorel)
        band = QColor(20, 120, 90);
    else if (family == LoadFamily::MaterialMixing)
        band = QColor(150, 60, 130);
    QPixmap picture(420, 220);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.fillRect(0, 0, picture.width(), 120, band);
    QFont title = p.font();
    title.setPointSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, picture.width(), 120), Qt::AlignCenter, "Zuz Erevevu");
    // The painter's font is by now the large bold title font, so both size and weight have to be
    // set back.
    QFont small = p.font();
    small.setPointSize(11);
    small.setBold(false);
    p.setFont(small);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 130, picture.width(), 40), Qt::AlignCenter,
               QString::fromStdString(model.empty() ? std::string("Job queue") : model));
    p.drawText(QRect(0, 170, picture.width(), 40), Qt::AlignCenter,
               QString::fromStdString("ver. " + version + " - loading..."));
    return picture;
}

} // namespace

// The window is shown from here and not run with exec(), so loading can go on behind it. It is
// painted as events are processed, and a caller that blocks for long has to let them through.
CLoadDlg::CLoadDlg(LoadFamily family, const std::string& model, const std::string& version,
                   QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_Family(family) {
    setModal(false);
    setWindowTitle("Zuz Erevevu");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pPicture = new QLabel(this);
    m_pPicture->setObjectName("218");
    const QPixmap picture = LoadPicture(family, model, version);
    m_pPicture->setPixmap(picture);
    layout->addWidget(m_pPicture);
    // Sized to its picture.
    setFixedSize(picture.size());
    show();
}

// The order decides: a code that passes both tests counts as Sorel.
LoadFamily CLoadDlg::StationFamily() {
    const int code = GetMashineVer();
    if (IsSorel(code))
        return LoadFamily::Sorel;
    if (IsZMMachine(code, false))
        return LoadFamily::MaterialMixing;
    return LoadFamily::Other;
}

std::string CLoadDlg::StationModel() {
    // The zeroed buffer reads as an empty name if nothing is written to it, and the picture then
    // says "Job queue" instead.
    char name[256] = {};
    GetMashineType(name, GetMashineVer(), false, true);
    return name;
}
