/*
 * Shows a tabbed property dialog for the node the scene gives as its property node. The first tab
 * is a general page that shows name, file, size and units and lets the name be edited; the others
 * come from the node's item template and that template's base, numbered as one run of pages. A
 * factory kept for the whole process can put another page in place of the general one, and it is
 * read when a dialog is constructed. The general page asks the scene for the node each time it
 * loads or renames, so it holds no node pointer of its own.
 */
#include "qwgenapp/CQObjectPropertyDialog.h"

#include "qwgenapp/QxItemTemplate.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The factory is a function-local static, so it is built on first use, whatever order other static
// objects are initialised in.
CQObjectPropertyDialog::GeneralPageFactory& QxGeneralPageFactory() {
    static CQObjectPropertyDialog::GeneralPageFactory factory;
    return factory;
}

// The templates whose pages a node shows: its own, then its base's.
std::vector<const QxItemTemplate*> QxPageTemplates(QxNode* node) {
    std::vector<const QxItemTemplate*> out;
    if (const QxItemTemplate* t = QxItemTemplate::ForNode(node)) {
        out.push_back(t);
        // Only one level of base is followed, and a template that names itself as its base is not
        // listed twice.
        if (const QxItemTemplate* base = QxItemTemplate::Find(t->GetBase()); base && base != t)
            out.push_back(base);
    }
    return out;
}

// Units are given as their length in micrometres. A length without a name of its own is shown as
// the number.
QString QxUnitsText(int micrometres) {
    switch (micrometres) {
    case 1000:
        return QObject::tr("Millimetres");
    case 10000:
        return QObject::tr("Centimetres");
    case 25400:
        return QObject::tr("Inches");
    default:
        return QObject::tr("%1 micrometres").arg(micrometres);
    }
}

} // namespace

// An empty factory brings the built-in general page back. Dialogs already constructed keep the
// page they have.
void CQObjectPropertyDialog::SetGeneralPage(GeneralPageFactory factory) {
    QxGeneralPageFactory() = std::move(factory);
}

int CQObjectPropertyDialog::GetNodePropertyPagesCount(QxNode* node) {
    int count = 0;
    for (const QxItemTemplate* t : QxPageTemplates(node))
        count += t->GetPropertyPageCount();
    return count;
}

// The index counts through the templates in turn, less the pages of each template passed. With two
// pages in the node's own template and three in the base, index 3 becomes page 1 of the base. A
// negative index gives null, and so does one past the last page.
QWidget* CQObjectPropertyDialog::GetNodePropertyPage(QxNode* node, int index, QWidget* parent) {
    for (const QxItemTemplate* t : QxPageTemplates(node)) {
        if (index < t->GetPropertyPageCount())
            return index < 0 ? nullptr : t->MakePropertyPage(index, node, parent);
        index -= t->GetPropertyPageCount();
    }
    return nullptr;
}

CQObjectPropertyDialog::CQObjectPropertyDialog(QxScene* scene, QWidget* parent)
    : QDialog(parent), m_pTabs(new QTabWidget(this)) {
    QxNode* node = scene ? scene->GetObjectPropertyDialogNode() : nullptr;
    std::string name;
    if (node)
        node->GetNodeName(name);
    setWindowTitle(tr("Properties - %1").arg(QString::fromStdString(name)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    // A factory that returns null leaves the dialog without a general tab; the built-in page does
    // not step in.
    QWidget* general = QxGeneralPageFactory() ? QxGeneralPageFactory()(scene, m_pTabs)
                                              : new CQGeneralPropertyPage(scene, m_pTabs);
    if (general)
        m_pTabs->addTab(general, tr("General"));
    // Two counters are needed: index runs on across the templates, as GetNodePropertyPage expects,
    // while i starts again for each one to fetch its title. A page that comes back null gets no
    // tab but still uses up its index.
    int index = 0;
    for (const QxItemTemplate* t : QxPageTemplates(node))
        for (int i = 0; i < t->GetPropertyPageCount(); ++i, ++index)
            if (QWidget* page = GetNodePropertyPage(node, index, m_pTabs))
                m_pTabs->addTab(page, QString::fromStdString(t->GetPropertyPageTitle(i)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CQGeneralPropertyPage::CQGeneralPropertyPage(QxScene* scene, QWidget* parent)
    : QWidget(parent), m_pScene(scene), m_pName(new QLineEdit(this)), m_pFile(new QLabel(this)),
      m_pSize(new QLabel(this)), m_pUnits(new QLabel(this)) {
    auto* form = new QFormLayout(this);
    m_pName->setObjectName("name");
    m_pFile->setObjectName("file");
    m_pSize->setObjectName("size");
    m_pUnits->setObjectName("units");
    m_pFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("&Name:"), m_pName);
    form->addRow(tr("File:"), m_pFile);
    form->addRow(tr("Size:"), m_pSize);
    form->addRow(tr("Units:"), m_pUnits);
    // The signal also comes when the field loses focus, so Rename has to cope with text nobody
    // changed.
    connect(m_pName, &QLineEdit::editingFinished, this, [this] { Rename(); });
    LoadControls();
}

void CQGeneralPropertyPage::LoadControls() {
    QxNode* node = m_pScene ? m_pScene->GetObjectPropertyDialogNode() : nullptr;
    std::string name;
    if (node)
        node->GetNodeName(name);
    m_pName->setText(QString::fromStdString(name));
    // The root's name is the tray's: it is not renamed here.
    m_pName->setEnabled(node && node->GetParentNode());
    m_pFile->setText(node ? QString::fromStdString(node->GetPropertyFileName()) : QString());
    QxBBox box;
    // Zero means the box was filled in. On any other result the label is emptied, so no earlier
    // size stays on show.
    if (node && node->GetPropertyBoundingBox(box, 0) == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f x %.2f x %.2f mm", double(box.maxX - box.minX),
                      double(box.maxY - box.minY), double(box.maxZ - box.minZ));
        m_pSize->setText(QString::fromLatin1(text));
    } else {
        m_pSize->clear();
    }
    m_pUnits->setText(node && node->IsModel() ? QxUnitsText(node->GetNodeUnits()) : QString());
}

void CQGeneralPropertyPage::Rename() {
    QxNode* node = m_pScene ? m_pScene->GetObjectPropertyDialogNode() : nullptr;
    if (!node || !node->GetParentNode())
        return;
    const std::string name = m_pName->text().trimmed().toStdString();
    std::string old;
    node->GetNodeName(old);
    // A blank or unchanged name only puts the old text back, which also drops spaces typed around
    // it, and returns before a batch is opened.
    if (name.empty() || name == old) {
        m_pName->setText(QString::fromStdString(old));
        return;
    }
    // The batch object lives to the end of the function, so the name is set while it is open. If
    // the node refuses the name, the field goes back to the old one.
    QxBatchCommands batch(m_pScene, "Rename");
    if (node->SetSysData("ObjName", name.c_str()) != 0)
        m_pName->setText(QString::fromStdString(old));
}
