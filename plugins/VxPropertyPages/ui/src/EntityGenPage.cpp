/*
 * Builds a small Qt form for one scene node and writes its check box back to the scene. The
 * constructor makes the widgets, applies the customisation setting, then lets LoadControls fill
 * them. No node pointer is kept: LoadControls and OnVisible each go through Node(), and both
 * accept null. The page does not follow the selection, so its owner calls LoadControls after the
 * node changes.
 */
#include "VxPropertyPagesUi/VxPropertyPagesUi.h"

#include "VxGen/VxProfile.h"

#include "qwgenapp/QxItemTemplate.h"
#include "qxscene/QxScene.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

GVxEntityGenPage::GVxEntityGenPage(QxScene* scene, QWidget* parent)
    : QWidget(parent), m_pScene(scene) {
    setWindowTitle("General");
    auto* grid = new QGridLayout(this);
    m_pIcon = new QLabel(this);
    m_pIcon->setObjectName("1000");
    m_pIcon->setFixedSize(32, 32);
    grid->addWidget(m_pIcon, 0, 0);
    m_pName = new QLineEdit(this);
    m_pName->setObjectName("1001");
    m_pName->setReadOnly(true);
    grid->addWidget(m_pName, 0, 1);
    m_pVisible = new QCheckBox("&Visible", this);
    m_pVisible->setObjectName("1004");
    m_pVisible->setChecked(true);
    grid->addWidget(m_pVisible, 1, 1);
    // clicked is not emitted by setChecked(), so LoadControls can fill the box without reaching
    // OnVisible and changing the scene.
    connect(m_pVisible, &QCheckBox::clicked, this, [this] { OnVisible(); });
    const CVxProfile custom("${QR_ROOT}/Sysdef/Custom/VarnoStudio.cst");
    // The default of 1 keeps the box when the entry is absent. An explicit hide() outlasts a later
    // show() of the page.
    if (custom.GetInt("Entity:Fields", "Visible", 1) <= 0)
        m_pVisible->hide();
    LoadControls();
}

QxNode* GVxEntityGenPage::Node() const {
    return m_pScene ? m_pScene->GetObjectPropertyDialogNode() : nullptr;
}

void GVxEntityGenPage::LoadControls() {
    // Blanked before the node is looked up, so the early return leaves nothing of the node shown
    // before.
    m_pName->clear();
    m_pName->setToolTip({});
    m_pIcon->setToolTip({});
    m_pVisible->setChecked(false);
    m_pVisible->setEnabled(false);
    m_pIcon->clear();
    QxNode* node = Node();
    if (!node)
        return;
    std::string name;
    node->GetNodeName(name);
    m_pName->setText(QString::fromStdString(name));
    // Only a model has a file of its own.
    const std::string file = node->IsModel() ? node->GetPropertyFileName() : std::string();
    m_pName->setToolTip(QString::fromStdString(file));
    m_pIcon->setToolTip(QString::fromStdString(file));
    m_pVisible->setChecked(node->GetVisibleFlag() != 0);
    m_pVisible->setEnabled(node->GetParentNode() != nullptr);
    m_pIcon->setPixmap(NodeIcon(node).pixmap(32, 32));
}

// The icon the scene tree shows the node with (its item template's), so the
// page and the tree name a node alike; a plain file or folder icon where the
// program keeps no template for it.
QIcon GVxEntityGenPage::NodeIcon(QxNode* node) const {
    // A template with a null icon falls through too, or the label would stay blank.
    if (const QxItemTemplate* t = QxItemTemplate::ForNode(node); t && !t->GetIcon().isNull())
        return t->GetIcon();
    return style()->standardIcon(node->IsModel() ? QStyle::SP_FileIcon : QStyle::SP_DirIcon);
}

void GVxEntityGenPage::OnVisible() {
    QxNode* node = Node();
    if (!node)
        return;
    const int visible = m_pVisible->isChecked() ? 1 : 0;
    // The flag may have changed since the controls were filled; if it already matches the box, no
    // batch is opened.
    if (visible != node->GetVisibleFlag()) {
        QxBatchCommands batch(node->GetScene(), visible ? "Show" : "Hide");
        node->SetVisibleFlag(visible);
    }
}

GVxEntityGenPage* VxCreateGenPage(QxScene* scene) {
    return new GVxEntityGenPage(scene);
}

void AddItemTemplatePages() {}
