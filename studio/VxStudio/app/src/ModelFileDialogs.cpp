#include "ModelFileDialogs.h"

#include "StudioDialogs.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "qxscene/QxScene.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace model_file_dialogs {

// The dialogs' resource ids, which the automation reports.
constexpr int kInsertTemplate = 144;
constexpr int kOpenTemplate = 142;
// The framework's further special type, for which "Assembly" stays hidden.
constexpr int kSpecialType = 100;

// Whether the machine ini lets assemblies of several files be made
// ("General" "MixPart", default 1).
bool MixPartAllowed() {
    platform::profile::Document machine;
    if (!machine.Load(platform::folders::DataFolder() + "/Config/varno.ini"))
        return true;
    return machine.GetInt("General", "MixPart", 1) != 0;
}

// The files the name field holds now, as the user typed or clicked them: one
// name, or several in double quotes, each in the dialog's folder unless
// given whole. The list's own selection follows the field only once the
// folder has been read.
std::vector<std::string> TypedFiles(const QFileDialog& dialog) {
    QString text;
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit->objectName() == "fileNameEdit")
            text = edit->text();
    QStringList names;
    if (text.contains('"')) {
        const QStringList pieces = text.split('"');
        for (int i = 1; i < pieces.size(); i += 2)
            if (!pieces[i].isEmpty())
                names << pieces[i];
    } else if (!text.trimmed().isEmpty()) {
        names << text.trimmed();
    }
    std::vector<std::string> out;
    const QDir folder = dialog.directory();
    for (const QString& name : names)
        out.push_back(QFileInfo(folder, name).absoluteFilePath().toStdString());
    return out;
}

// The type of the chosen file, else of the chosen filter: a tray type for
// the tray and package filters.
int TypeShown(const CQModelFileDialog& dialog) {
    const std::vector<std::string> typed = TypedFiles(dialog);
    if (!typed.empty() && QFileInfo(QString::fromStdString(typed.front())).isFile())
        return QxScene::GetFileType(typed.front().c_str());
    const std::string path = dialog.GetPathName();
    if (!path.empty() && QFileInfo(QString::fromStdString(path)).isFile())
        return QxScene::GetFileType(path.c_str());
    const QString filter = dialog.selectedNameFilter();
    if (filter.contains("*.vrndf") && !filter.contains("*.stl"))
        return QxScene::kFileAssemblyPackage;
    if (filter.contains("*.vtf"))
        return QxScene::kFileTray;
    return QxScene::kFileModel;
}

// Calls `changed` whenever the typed file names change (a click in the
// list writes them there too), once the dialog has taken them.
void FollowFileNames(QFileDialog* dialog, const std::function<void()>& changed) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->objectName() == "fileNameEdit")
            QObject::connect(edit, &QLineEdit::textChanged, dialog,
                             [dialog, changed] { QTimer::singleShot(0, dialog, changed); });
}

} // namespace model_file_dialogs

// --- CVxModelFileInsertDialog ---

CVxModelFileInsertDialog::CVxModelFileInsertDialog(CQRenderDoc* doc, bool multiMaterial,
                                                   QWidget* parent)
    : CQModelFileInsertDialog(doc, parent), m_pExtra(new QWidget(this)),
      m_pAutoPlacement(new QCheckBox(tr("Automatic &Placement"), m_pExtra)),
      m_pAssembly(new QCheckBox(tr("A&ssembly"), m_pExtra)), m_bMultiMaterial(multiMaterial) {
    CStudioDialogs::MarkDialog(this, model_file_dialogs::kInsertTemplate);
    // Packages are inserted too: their filter when the readers do not
    // name them.
    QStringList filters = nameFilters();
    if (!filters.join(' ').contains("*.vrndf"))
        filters.insert(filters.size() - 1, tr("Model assembly packages (*.vrndf)"));
    setNameFilters(filters);
    auto* layout = new QVBoxLayout(m_pExtra);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pAutoPlacement->setObjectName("autoPlacement");
    m_pAssembly->setObjectName("assembly");
    layout->addWidget(m_pAssembly);
    layout->addWidget(m_pAutoPlacement);
    m_pAutoPlacement->setChecked(eVxGetAutoLayoutMode() != 0);
    // The stored option follows the box: what the user sees checked is
    // what the insertion does.
    connect(m_pAutoPlacement, &QCheckBox::toggled, this,
            [](bool on) { eVxSetAutoLayoutMode(on ? 1 : 0); });
    m_pAssembly->setChecked(false);
    m_pAssembly->setVisible(m_bMultiMaterial);
    SetTemplate(m_pExtra);
}

bool CVxModelFileInsertDialog::MakeAssembly() const {
    // With one file or none there is nothing to assemble.
    return !m_pAssembly->isHidden() && m_pAssembly->isChecked() && GetFiles().size() > 1;
}

bool CVxModelFileInsertDialog::IsTrayType(int type) {
    return type == QxScene::kFileTray || type == QxScene::kFileTrayText ||
           type == QxScene::kFileAssemblyPackage;
}

// --- CVarnoModelFileInsertDialog ---

CVarnoModelFileInsertDialog::CVarnoModelFileInsertDialog(CQRenderDoc* doc, bool multiMaterial,
                                                         int* autoOrient, QWidget* parent)
    : CVxModelFileInsertDialog(doc, multiMaterial, parent),
      m_pMaterialsLabel(new QLabel(tr("Materials"), Extra())),
      m_pMaterials(new QListWidget(Extra())),
      m_pOrient(new QCheckBox(tr("Orient Automaticaly"), Extra())), m_pAutoOrient(autoOrient) {
    auto* layout = static_cast<QVBoxLayout*>(Extra()->layout());
    m_pOrient->setObjectName("autoOrient");
    m_pMaterials->setObjectName("materials");
    m_pMaterials->setMaximumHeight(80);
    layout->addWidget(m_pOrient);
    layout->addWidget(m_pMaterialsLabel);
    layout->addWidget(m_pMaterials);
    m_pOrient->setChecked(m_pAutoOrient && *m_pAutoOrient != 0);
    connect(m_pOrient, &QCheckBox::toggled, this, [this](bool on) {
        if (m_pAutoOrient)
            *m_pAutoOrient = on ? 1 : 0;
    });
    model_file_dialogs::FollowFileNames(this, [this] { OnFileNameChange(QString()); });
    OnInitDone();
}

int CVarnoModelFileInsertDialog::ShownType() const {
    return model_file_dialogs::TypeShown(*this);
}

void CVarnoModelFileInsertDialog::OnInitDone() {
    CVxModelFileInsertDialog::OnInitDone();
    UpdateControls();
}

void CVarnoModelFileInsertDialog::OnTypeChange(const QString& filter) {
    CVxModelFileInsertDialog::OnTypeChange(filter);
    UpdateControls();
}

void CVarnoModelFileInsertDialog::OnFileNameChange(const QString& path) {
    if (!path.isEmpty())
        CVxModelFileInsertDialog::OnFileNameChange(path);
    m_pMaterials->clear();
    UpdateControls();
    PreviewMaterials();
}

void CVarnoModelFileInsertDialog::UpdateControls() {
    // Called from the base's constructor too, before this dialog's
    // controls exist.
    if (!m_pMaterials)
        return;
    const int type = ShownType();
    const bool tray = IsTrayType(type);
    m_pMaterialsLabel->setVisible(tray);
    m_pMaterials->setVisible(tray);
    AssemblyBox()->setVisible(MultiMaterial() && !tray &&
                              type != model_file_dialogs::kSpecialType &&
                              model_file_dialogs::MixPartAllowed());
}

void CVarnoModelFileInsertDialog::PreviewMaterials() {
    m_Materials.clear();
    m_sMixPart.clear();
    if (!IsTrayType(ShownType()))
        return;
    for (const std::string& file : model_file_dialogs::TypedFiles(*this)) {
        if (QxScene::GetFileType(file.c_str()) != QxScene::kFileAssemblyPackage)
            continue;
        std::vector<std::string> materials;
        std::string mixPart;
        if (!CVarnoStudioDoc::PackageCommentMaterials(file, materials, mixPart))
            continue;
        for (const std::string& material : materials) {
            std::string shown;
            GetGuiMaterialName(shown, material.c_str());
            if (shown.empty())
                shown = material;
            const QString name = QString::fromStdString(shown);
            if (m_pMaterials->findItems(name, Qt::MatchExactly).isEmpty())
                m_pMaterials->addItem(name);
            m_Materials.push_back(material);
        }
        m_sMixPart = mixPart;
    }
}

void CVarnoModelFileInsertDialog::OnInsert() {
    if (IsTrayType(ShownType()))
        PreviewMaterials();
    CVxModelFileInsertDialog::OnInsert();
}

CVarnoModelFileInsertDialog::Request CVarnoModelFileInsertDialog::GetRequest() const {
    Request request;
    request.files = GetFiles();
    request.options.copies = GetCount();
    request.options.units = GetUnits();
    request.options.assembly = MakeAssembly();
    request.options.orient = m_pOrient->isChecked();
    return request;
}

// --- CVxModelFileOpenDialog ---

CVxModelFileOpenDialog::CVxModelFileOpenDialog(QWidget* parent) : CQModelFileOpenDialog(parent) {
    CStudioDialogs::MarkDialog(this, model_file_dialogs::kOpenTemplate);
    // The tray's own filter of the open dialog ("VxDocTypes"
    // "Tray.FileOpenMask": a filter text, or patterns separated by ";")
    // comes first.
    const QString mask =
        QString::fromStdString(VxGetProfileString("VxDocTypes", "Tray.FileOpenMask", "")).trimmed();
    if (!mask.isEmpty()) {
        QStringList filters = nameFilters();
        const QString filter =
            mask.contains('(')
                ? mask
                : tr("Tray files (%1)")
                      .arg(mask.split(';', Qt::SkipEmptyParts).replaceInStrings(" ", "").join(' '));
        filters.prepend(filter);
        setNameFilters(filters);
        selectNameFilter(filter);
    }
    model_file_dialogs::FollowFileNames(this, [this] { UpdateControls(); });
    UpdateControls();
}

void CVxModelFileOpenDialog::OnInitDone() {
    CQModelFileOpenDialog::OnInitDone();
    UpdateControls();
}

void CVxModelFileOpenDialog::OnFileNameChange(const QString& path) {
    CQModelFileOpenDialog::OnFileNameChange(path);
    UpdateControls();
}

void CVxModelFileOpenDialog::OnTypeChange(const QString& filter) {
    CQModelFileOpenDialog::OnTypeChange(filter);
    UpdateControls();
}

void CVxModelFileOpenDialog::UpdateControls() {
    // A tray has no extents of its own to show.
    ShowExtents(!CVxModelFileInsertDialog::IsTrayType(model_file_dialogs::TypeShown(*this)));
}
