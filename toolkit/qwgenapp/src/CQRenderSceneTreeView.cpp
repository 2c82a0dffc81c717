#include "qwgenapp/CQRenderSceneTreeView.h"

#include "qwgenapp/CQRenderDoc.h"
#include "qwgenapp/CQRenderWinApp.h"
#include "qwgenapp/QxItemTemplate.h"

#include "qxscene/QxEvents.h"
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

namespace {

constexpr int kQxTreeNodeRole = Qt::UserRole + 1;

} // namespace

// Keeps the tree in step with the scene.
class CQRenderSceneTreeView::Sink : public QxEvents {
public:
    Sink(QxScene* scene, CQRenderSceneTreeView* tree) : QxEvents(scene, 1, 0), m_pTree(tree) {
        SetPriority(-1000);
    }
    void OnOpenDocument() override { m_pTree->Rebuild(); }
    void OnSelectChanged() override { m_pTree->SelectFromScene(); }
    void OnNodeChangedParent(QxNode*) override { Later(); }
    void OnNodeAddEnd(QxNode*) override { Later(); }
    void OnNodeAdded(QxNode*) override { Later(); }
    void OnNodeDeleteEnd() override { Later(); }
    void OnNodeUserDataChanged(QxNode*, const char*, const char*) override { Later(); }
    void OnUndoEnd(const char*) override { Later(); }
    void OnRedoEnd(const char*) override { Later(); }
    void OnSilentEnd() override { Later(); }

private:
    // Several changes of one step rebuild once, after the step.
    void Later() {
        if (m_bPending)
            return;
        m_bPending = true;
        QMetaObject::invokeMethod(
            m_pTree,
            [this] {
                m_bPending = false;
                m_pTree->Rebuild();
            },
            Qt::QueuedConnection);
    }
    CQRenderSceneTreeView* m_pTree;
    bool m_bPending = false;
};

CQRenderSceneTreeView::CQRenderSceneTreeView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("CQRenderSceneTreeView");
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { SelectFromTree(); });
    connect(this, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { Renamed(item); });
}

CQRenderSceneTreeView::~CQRenderSceneTreeView() = default;

void CQRenderSceneTreeView::SetDocument(CQRenderDoc* doc) {
    if (doc == m_pDoc)
        return;
    m_pSink.reset();
    m_pDoc = doc;
    if (doc)
        m_pSink = std::make_unique<Sink>(&doc->GetScene(), this);
    Rebuild();
}

QxNode* CQRenderSceneTreeView::GetNode(const QTreeWidgetItem* item) const {
    if (!item || !m_pDoc)
        return nullptr;
    return m_pDoc->GetScene().FindNode(item->data(0, kQxTreeNodeRole).toInt());
}

QTreeWidgetItem* CQRenderSceneTreeView::FindItem(const QxNode* node) const {
    if (!node)
        return nullptr;
    for (QTreeWidgetItemIterator it(const_cast<CQRenderSceneTreeView*>(this)); *it; ++it)
        if ((*it)->data(0, kQxTreeNodeRole).toInt() == node->GetNumber())
            return *it;
    return nullptr;
}

int CQRenderSceneTreeView::GetRowCount() const {
    int rows = 0;
    for (QTreeWidgetItemIterator it(const_cast<CQRenderSceneTreeView*>(this)); *it; ++it)
        ++rows;
    return rows;
}

void CQRenderSceneTreeView::Rebuild() {
    m_bSyncing = true;
    clear();
    if (m_pDoc) {
        QxNode* root = m_pDoc->GetScene().GetFirstTopNode();
        auto* top = new QTreeWidgetItem(this);
        top->setText(0, QString::fromStdString(m_pDoc->GetTitle()));
        top->setData(0, kQxTreeNodeRole, root->GetNumber());
        top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsDropEnabled);
        if (QxItemTemplate* t = QxItemTemplate::ForNode(root))
            top->setIcon(0, t->GetIcon());
        AddChildren(top, root);
        expandAll();
    }
    m_bSyncing = false;
    SelectFromScene();
}

void CQRenderSceneTreeView::AddChildren(QTreeWidgetItem* item, QxNode* node) {
    QxScene& scene = m_pDoc->GetScene();
    for (int i = 0; i < node->GetChildCount(); ++i) {
        QxNode* child = node->GetChild(i);
        if (child->IsGeometryChild())
            continue;
        auto* row = new QTreeWidgetItem(item);
        std::string name, tip;
        child->GetNodeName(name);
        scene.Ask([&](QxEvents& e) { return e.OnGetNodeToolTips(child, tip) ? 0 : 1; });
        row->setText(0, QString::fromStdString(name));
        row->setToolTip(0, QString::fromStdString(tip));
        row->setData(0, kQxTreeNodeRole, child->GetNumber());
        Qt::ItemFlags flags =
            Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
        if (!child->IsModel())
            flags |= Qt::ItemIsDropEnabled;
        row->setFlags(flags);
        if (QxItemTemplate* t = QxItemTemplate::ForNode(child))
            row->setIcon(0, t->GetIcon());
        AddChildren(row, child);
    }
}

void CQRenderSceneTreeView::SelectFromScene() {
    if (m_bSyncing || !m_pDoc)
        return;
    m_bSyncing = true;
    QxScene& scene = m_pDoc->GetScene();
    // One change of the tree's selection: row by row, each row merged into
    // the others' and told on its own, a tray of a hundred models took the
    // window tens of milliseconds.
    QItemSelection rows;
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if (scene.IsSelectedNode(GetNode(*it))) {
            const QModelIndex index = indexFromItem(*it);
            rows.select(index, index);
        }
    if (selectionModel())
        selectionModel()->select(rows,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_bSyncing = false;
}

void CQRenderSceneTreeView::SelectFromTree() {
    if (m_bSyncing || !m_pDoc)
        return;
    m_bSyncing = true;
    QxScene& scene = m_pDoc->GetScene();
    std::vector<QxNode*> chosen;
    for (QTreeWidgetItem* item : selectedItems())
        if (QxNode* n = GetNode(item); n && n->GetParentNode())
            chosen.push_back(n);
    scene.SelectNodes(chosen);
    m_bSyncing = false;
}

void CQRenderSceneTreeView::Renamed(QTreeWidgetItem* item) {
    if (m_bSyncing)
        return;
    QxNode* node = GetNode(item);
    if (!node || !node->GetParentNode())
        return;
    const std::string name = item->text(0).toStdString();
    std::string old;
    node->GetNodeName(old);
    if (name.empty() || name == old || node->SetSysData("ObjName", name.c_str()) != 0) {
        m_bSyncing = true;
        item->setText(0, QString::fromStdString(old));
        m_bSyncing = false;
    }
}

bool CQRenderSceneTreeView::MoveNode(QxNode* node, QxNode* parent) {
    if (!node || !parent || !m_pDoc)
        return false;
    const bool moved = node->SetParentNode(parent, QxNode::kAfterLast) == 0;
    // Moved or refused, the tree shows the scene as it is now.
    Rebuild();
    return moved;
}

void CQRenderSceneTreeView::dropEvent(QDropEvent* event) {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    QxNode* dragged = GetNode(currentItem());
    QxNode* parent = GetNode(target);
    // Dropped beside a row: into that row's parent.
    if (target && dropIndicatorPosition() != QAbstractItemView::OnItem)
        parent = parent ? parent->GetParentNode() : nullptr;
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (parent && parent->IsModel())
        parent = parent->GetParentNode();
    MoveNode(dragged, parent);
}

void CQRenderSceneTreeView::contextMenuEvent(QContextMenuEvent* event) {
    QxNode* node = GetNode(itemAt(event->pos()));
    if (CQRenderWinApp* app = CQRenderWinApp::GetApp())
        app->ShowNodeMenu(m_pDoc, node, event->globalPos());
}
