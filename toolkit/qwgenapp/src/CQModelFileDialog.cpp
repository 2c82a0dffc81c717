/*
 * Extends Qt's file dialog with a panel that shows the size and a picture of the chosen model and
 * lets the user pick the file's units. Each change of the current file or of the units runs
 * OnFileNameChange, which resets the cached info, looks for a stored picture, reads a model file
 * into a temporary scene, and renders a picture if none was stored. The same class serves opening
 * and inserting; inserting allows several files and adds a copies box. Once files are chosen, the
 * getters read the selection and the panel's widgets directly.
 */
#include "qwgenapp/CQModelFileDialog.h"

#include "qxraster/QxRaster.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxUI.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include <cstdio>

namespace {

constexpr int kQxPreviewWidth = 160, kQxPreviewHeight = 100;

// Whole micrometres keep the inch exact as an int. The values become the combo box's item data,
// which GetUnits reads back; the first entry is the initial choice.
const struct {
    const char* text;
    int micrometres;
} kQxUnits[] = {{"Millimetres", 1000}, {"Centimetres", 10000}, {"Inches", 25400}};

// The picture a reader plug-in gives of the file (a package's stored one),
// fitted into the label; false when there is none.
bool QxShowStoredPicture(const char* path, QLabel* label) {
    QCModelFilePreview stored;
    QImage picture;
    // The picture is loaded only after a plug-in has supplied its path; a file that will not load
    // counts as no picture, so the caller can render one.
    if (!QxUI::GetModelFilePreview(path, stored) ||
        !picture.load(QString::fromStdString(stored.path)))
        return false;
    // Keeping the aspect ratio means a 320 x 100 picture becomes 160 x 50 rather than being
    // stretched to the label.
    label->setPixmap(QPixmap::fromImage(picture.scaled(
        kQxPreviewWidth, kQxPreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

} // namespace

CQModelFileDialog::CQModelFileDialog(CQRenderDoc* doc, bool insert, QWidget* parent)
    : QFileDialog(parent), m_pDoc(doc), m_bInsert(insert), m_pPanel(new QWidget(this)),
      m_pUnits(new QComboBox(m_pPanel)), m_pExtents(new QLabel(m_pPanel)),
      m_pPreview(new QLabel(m_pPanel)) {
    // The panel is placed in the dialog's own widget layout, which a native dialog would not
    // offer.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(insert ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    setWindowTitle(insert ? tr("Insert Model") : tr("Open"));
    setNameFilters(ModelFilters(!insert));
    setLabelText(QFileDialog::Accept, insert ? tr("&Insert") : tr("&Open"));
    auto* form = new QFormLayout(m_pPanel);
    for (const auto& u : kQxUnits)
        m_pUnits->addItem(tr(u.text), u.micrometres);
    m_pUnits->setObjectName("units");
    form->addRow(tr("Units:"), m_pUnits);
    if (insert) {
        m_pCopies = new QSpinBox(m_pPanel);
        m_pCopies->setObjectName("copies");
        m_pCopies->setRange(1, 999);
        form->addRow(tr("Copies:"), m_pCopies);
    }
    m_pExtents->setObjectName("extents");
    form->addRow(tr("Extents:"), m_pExtents);
    m_pPreview->setObjectName("preview");
    m_pPreview->setFixedSize(kQxPreviewWidth, kQxPreviewHeight);
    form->addRow(m_pPreview);
    // The panel takes a new last row across all columns, below Qt's own widgets.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(m_pPanel, grid->rowCount(), 0, 1, grid->columnCount());
    connect(this, &QFileDialog::currentChanged, this,
            [this](const QString& path) { OnFileNameChange(path); });
    connect(this, &QFileDialog::filterSelected, this,
            [this](const QString& filter) { OnTypeChange(filter); });
    // Connected after the combo box is filled, so adding the items does not trigger a read. A
    // change of units reads the first selected file again to work out its extents anew.
    connect(m_pUnits, &QComboBox::currentIndexChanged, this, [this] {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty())
            OnFileNameChange(chosen.front());
    });
    OnInitDone();
}

CQModelFileDialog::~CQModelFileDialog() = default;

// Extensions come without the dot: "a" and "b" give "Model files (*.a *.b)".
QStringList CQModelFileDialog::ModelFilters(bool withTrays) {
    QStringList patterns;
    for (const std::string& ext : QxUI::GetModelFileExtensions())
        patterns << QString("*.%1").arg(QString::fromStdString(ext));
    QStringList filters;
    filters << QObject::tr("Model files (%1)").arg(patterns.join(' '));
    if (withTrays)
        filters << QObject::tr("Tray files (*.vtf *.vrntf)");
    filters << QObject::tr("All files (*)");
    return filters;
}

// The panel becomes the parent of the widget and so deletes it; it appears as a row below the
// preview.
void CQModelFileDialog::SetTemplate(QWidget* extra) {
    if (!extra)
        return;
    extra->setParent(m_pPanel);
    static_cast<QFormLayout*>(m_pPanel->layout())->addRow(extra);
}

std::vector<std::string> CQModelFileDialog::GetFiles() const {
    std::vector<std::string> out;
    for (const QString& f : selectedFiles())
        out.push_back(f.toStdString());
    return out;
}

std::string CQModelFileDialog::GetPathName() const {
    const QStringList chosen = selectedFiles();
    return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
}

int CQModelFileDialog::GetCount() const {
    // Without the copies box, as when opening, the count is 1.
    return m_pCopies ? m_pCopies->value() : 1;
}

int CQModelFileDialog::GetUnits() const {
    return m_pUnits->currentData().toInt();
}

int CQModelFileDialog::GetFileType() const {
    return QxScene::GetFileType(GetPathName().c_str());
}

void CQModelFileDialog::OnInitDone() {
    m_pExtents->setText(QString());
    m_pPreview->clear();
}

void CQModelFileDialog::OnFileNameChange(const QString& path) {
    // Cleared before any early return, so nothing of the previously chosen file remains.
    m_Info = Info();
    m_pExtents->clear();
    m_pPreview->clear();
    // A package shows the picture stored in it; it is not opened here, as
    // opening one unpacks its models beside it.
    const bool stored = QxShowStoredPicture(path.toLocal8Bit().constData(), m_pPreview);
    if (QxScene::GetFileType(path.toLocal8Bit().constData()) != QxScene::kFileModel)
        return;
    // The file read on its own, so a bad file shows its reason and nothing
    // of the document changes.
    QxScene scene;
    if (scene.OpenModelFile(path.toLocal8Bit().constData()) != 0) {
        m_Info.error = scene.GetLastError();
        m_pExtents->setText(QString::fromStdString(m_Info.error));
        return;
    }
    QxBBox box;
    const QxNode* root = scene.GetFirstTopNode();
    root->GetPropertyBoundingBox(box, 0);
    // Millimetres per file unit: with inches, 25400 / 1000 = 25.4, so a box 2 units wide shows as
    // 50.80 mm.
    const double unit = GetUnits() / 1000.0;
    m_Info.bRead = true;
    m_Info.extents[0] = float((box.maxX - box.minX) * unit);
    m_Info.extents[1] = float((box.maxY - box.minY) * unit);
    m_Info.extents[2] = float((box.maxZ - box.minZ) * unit);
    for (const QxNode* n = root; n; n = n->GetNextInTree(root))
        if (n->GetPolygonList())
            m_Info.triangles += n->GetPolygonList()->GetTriangleCount();
    char text[96];
    std::snprintf(text, sizeof text, "%.2f x %.2f x %.2f mm", double(m_Info.extents[0]),
                  double(m_Info.extents[1]), double(m_Info.extents[2]));
    m_pExtents->setText(QString::fromLatin1(text));
    // A stored picture is already in the label, and rendering would replace it.
    if (stored)
        return;
    QxRaster raster(kQxPreviewWidth, kQxPreviewHeight);
    raster.AddScene(scene);
    const platform::image::RgbImage image = raster.Render();
    // QImage only wraps the local pixel buffer, so the copy detaches it before that buffer goes.
    // The stride is explicit because rows are packed at three bytes a pixel.
    m_pPreview->setPixmap(QPixmap::fromImage(
        QImage(image.rgb.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888)
            .copy()));
}

void CQModelFileDialog::OnTypeChange(const QString&) {
    OnInitDone();
}

void CQModelFileDialog::OnInsert() {
    // Calls the base class by name; a plain accept() would come back here through the override and
    // never end.
    QFileDialog::accept();
}

void CQModelFileDialog::accept() {
    OnInsert();
}

void CQModelFileDialog::ShowExtents(bool show) {
    // Hides the row's caption together with the value; the text is still updated while hidden.
    static_cast<QFormLayout*>(m_pPanel->layout())->setRowVisible(m_pExtents, show);
}
