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
#include <QTimer>

#include <set>
#include <unordered_set>

namespace {

constexpr int kQxTreeNodeRole = Qt::UserRole + 1;
constexpr int kRebuildDelayMs = 20;

// A drawing only the views show (the selection's frames, thousands of
// nodes for a hundred selected models) or a node inside one: no row of the
// tree, which shows the tray's own nodes.
bool InViewOnly(const QxNode* node) {
    for (const QxNode* n = node; n; n = n->GetParentNode())
        if (n->IsViewOnly())
            return true;
    return false;
}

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
    void OnNodeAddEnd(QxNode* node) override {
        if (!InViewOnly(node))
            Later();
    }
    void OnNodeAdded(QxNode* node) override {
        if (!InViewOnly(node))
            Later();
    }
    void OnNodeDeleteEnd() override { Later(); }
    void OnNodeUserDataChanged(QxNode* node, const char*, const char*) override {
        if (!InViewOnly(node))
            Later();
    }
    void OnUndoEnd(const char*) override { Later(); }
    void OnRedoEnd(const char*) override { Later(); }
    void OnSilentEnd() override { Later(); }

private:
    void Later() { m_pTree->RebuildLater(); }
    CQRenderSceneTreeView* m_pTree;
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
    m_Shown.clear();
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

void CQRenderSceneTreeView::SetIcon(Row& row, const QxItemTemplate* t) {
    row.icon = t;
    row.iconName = t ? t->GetName() : std::string();
}

void CQRenderSceneTreeView::RebuildLater() {
    // Several changes of one step rebuild once, after the step, and a
    // moment later than the events the step leaves behind: the window
    // answers and paints first, then takes the tree of a big tray on its
    // own. The tree, not the document's sink, holds the wait: a document
    // changed meanwhile takes the sink along.
    if (m_bRebuildPending)
        return;
    m_bRebuildPending = true;
    QTimer::singleShot(kRebuildDelayMs, this, [this] {
        m_bRebuildPending = false;
        Rebuild();
    });
}

void CQRenderSceneTreeView::Rebuild() {
    // The rows the scene gives now; the same rows as shown keep their items
    // (a change the tree does not show, as most silent ones are, costs the
    // window no new tree of a hundred rows).
    std::vector<Row> rows;
    if (m_pDoc) {
        QxNode* root = m_pDoc->GetScene().GetFirstTopNode();
        Row top;
        top.number = root->GetNumber();
        top.name = m_pDoc->GetTitle();
        SetIcon(top, QxItemTemplate::ForNode(root));
        top.dropTarget = true;
        rows.push_back(std::move(top));
        CollectRows(rows, root, 1);
    }
    // The items in the tree's order are the shown rows: those the new rows
    // begin with stay (models come before the drawings that follow a
    // selection), the rest is made anew.
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        items.push_back(*it);
    std::size_t kept = 0;
    if (items.size() == m_Shown.size())
        while (kept < rows.size() && kept < m_Shown.size() && rows[kept] == m_Shown[kept])
            ++kept;
    if (kept == rows.size() && kept == items.size()) {
        SelectFromScene();
        return;
    }
    m_bSyncing = true;
    // The rows after the kept ones go with their outermost items (an item
    // takes its children along).
    const std::set<QTreeWidgetItem*> stays(items.begin(), items.begin() + std::ptrdiff_t(kept));
    for (std::size_t i = items.size(); i-- > kept;) {
        QTreeWidgetItem* parent = items[i]->parent();
        if (!parent || stays.count(parent))
            delete items[i];
    }
    // The parents of the next row: the kept rows' last item at each depth.
    std::vector<QTreeWidgetItem*> parents;
    for (std::size_t i = 0; i < kept; ++i) {
        parents.resize(std::size_t(rows[i].depth));
        parents.push_back(items[i]);
    }
    std::vector<QTreeWidgetItem*> made;
    for (std::size_t i = kept; i < rows.size(); ++i) {
        const Row& row = rows[i];
        parents.resize(std::size_t(row.depth));
        auto* item =
            parents.empty() ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parents.back());
        item->setText(0, QString::fromStdString(row.name));
        if (row.depth > 0)
            item->setToolTip(0, QString::fromStdString(row.tip));
        item->setData(0, kQxTreeNodeRole, row.number);
        Qt::ItemFlags flags = Qt::ItemIsEnabled;
        if (row.depth > 0)
            flags |= Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
        if (row.dropTarget)
            flags |= Qt::ItemIsDropEnabled;
        item->setFlags(flags);
        if (row.icon)
            item->setIcon(0, static_cast<const QxItemTemplate*>(row.icon)->GetIcon());
        parents.push_back(item);
        made.push_back(item);
    }
    // Every row shows its children: the rows made and a kept row that
    // holds a made one.
    for (QTreeWidgetItem* item : made) {
        if (item->childCount() > 0)
            item->setExpanded(true);
        if (QTreeWidgetItem* parent = item->parent(); parent && !parent->isExpanded())
            parent->setExpanded(true);
    }
    m_Shown = std::move(rows);
    m_bSyncing = false;
    SelectFromScene();
}

void CQRenderSceneTreeView::SetRowFilter(std::function<bool(const QxNode*)> hasRow) {
    m_HasRow = std::move(hasRow);
    Rebuild();
}

bool CQRenderSceneTreeView::HasRow(const QxNode* node) const {
    return node && !node->IsGeometryChild() && !node->IsViewOnly() && (!m_HasRow || m_HasRow(node));
}

void CQRenderSceneTreeView::CollectRows(std::vector<Row>& rows, QxNode* node, int depth) const {
    QxScene& scene = m_pDoc->GetScene();
    for (int i = 0; i < node->GetChildCount(); ++i) {
        QxNode* child = node->GetChild(i);
        if (!HasRow(child))
            continue;
        Row row;
        row.depth = depth;
        row.number = child->GetNumber();
        child->GetNodeName(row.name);
        scene.Ask([&](QxEvents& e) { return e.OnGetNodeToolTips(child, row.tip) ? 0 : 1; });
        SetIcon(row, QxItemTemplate::ForNode(child));
        row.dropTarget = !child->IsModel();
        rows.push_back(std::move(row));
        CollectRows(rows, child, depth + 1);
    }
}

void CQRenderSceneTreeView::SelectFromScene() {
    if (m_bSyncing || !m_pDoc)
        return;
    m_bSyncing = true;
    QxScene& scene = m_pDoc->GetScene();
    // The rows by their nodes' numbers: thousands of rows (the drawings of a
    // hundred selected models) against the selection, each looked up once.
    // Only the rows whose state changes are told, in one change each way:
    // row by row, or every row again, a tray of a hundred models took the
    // window tens of milliseconds.
    std::unordered_set<int> wanted;
    for (QxNode* n = scene.GetFirstSelectedNode(); n; n = scene.GetNextSelectedNode(n))
        wanted.insert(n->GetNumber());
    QItemSelectionModel* model = selectionModel();
    if (!model) {
        m_bSyncing = false;
        return;
    }
    std::unordered_set<int> shown;
    std::size_t wantedShown = 0;
    QItemSelection drop, add;
    for (const QModelIndex& index : model->selectedRows()) {
        const int number = index.data(kQxTreeNodeRole).toInt();
        shown.insert(number);
        if (wanted.count(number))
            ++wantedShown;
        else
            drop.select(index, index);
    }
    if (wantedShown < wanted.size())
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
            const int number = (*it)->data(0, kQxTreeNodeRole).toInt();
            if (wanted.count(number) && !shown.count(number)) {
                const QModelIndex index = indexFromItem(*it);
                add.select(index, index);
            }
        }
    if (!drop.isEmpty())
        model->select(drop, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (!add.isEmpty())
        model->select(add, QItemSelectionModel::Select | QItemSelectionModel::Rows);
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
