/*
 * A flat list whose rows carry an integer key in the user data of column 0, so a job is found by
 * its key and not by its position. Dragging a row sends that key as four raw bytes in the
 * kJobInfoMime format; the receiving list decodes it, asks its accept callback, and on release
 * hands the key to its drop callback. CJobRosterView sets such a list below a red title and
 * translates between row, key and selection.
 */
#include "VarnoJQUi/JobRosterView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QVBoxLayout>

#include <cstring>

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    // With one row selected at most, mimeData and iSelItem can take the first item alone.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
}

// A row outside the range from 0 to the current count appends, and the result tells where the item
// landed: with 3 rows, both -1 and 9 give 3. Columns must be set up first, because the loop covers
// just those that exist now.
int CListCtrlEx::AddItem(int row, const std::string& text, int data) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(text));
    item->setData(0, Qt::UserRole, data);
    for (int c = 1; c < columnCount(); ++c)
        item->setTextAlignment(c, ColumnAlignment(c));
    if (row < 0 || row > topLevelItemCount())
        row = topLevelItemCount();
    insertTopLevelItem(row, item);
    return row;
}

// Stored as well as applied, so that AddItem can give it to later rows from column 1 on.
void CListCtrlEx::SetColumnAlignment(int column, Qt::Alignment alignment) {
    m_Alignments[column] = alignment;
    headerItem()->setTextAlignment(column, alignment);
    for (int row = 0; row < topLevelItemCount(); ++row)
        topLevelItem(row)->setTextAlignment(column, alignment);
}

Qt::Alignment CListCtrlEx::ColumnAlignment(int column) const {
    auto it = m_Alignments.find(column);
    return it != m_Alignments.end() ? it->second : Qt::Alignment(Qt::AlignCenter);
}

// True means the shown text changed; a missing row and an equal text both give false.
bool CListCtrlEx::SetItemText(int row, int column, const std::string& text) {
    QTreeWidgetItem* item = topLevelItem(row);
    const QString value = QString::fromStdString(text);
    if (!item || item->text(column) == value)
        return false;
    item->setText(column, value);
    return true;
}

std::string CListCtrlEx::ItemText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column).toStdString() : std::string();
}

bool CListCtrlEx::DeleteItem(int row) {
    // Taking the item passes its ownership here, hence the delete; a row out of range yields null
    // and the result false.
    QTreeWidgetItem* item = takeTopLevelItem(row);
    delete item;
    return item != nullptr;
}

int CListCtrlEx::GetDragID(const QMimeData* data) {
    if (!data || !data->hasFormat(kJobInfoMime))
        return -1;
    const QByteArray bytes = data->data(kJobInfoMime);
    if (bytes.size() != 4)
        return -1;
    // The bytes are in host order, as mimeData wrote them; copying avoids a read through a
    // misaligned pointer.
    int32_t key = 0;
    std::memcpy(&key, bytes.constData(), 4);
    return key;
}

QStringList CListCtrlEx::mimeTypes() const {
    return {kJobInfoMime};
}

QMimeData* CListCtrlEx::mimeData(const QList<QTreeWidgetItem*>& items) const {
    if (items.isEmpty())
        return nullptr;
    const int32_t key = items.front()->data(0, Qt::UserRole).toInt();
    auto* data = new QMimeData;
    // QByteArray copies the four bytes, so the local key may go out of scope.
    data->setData(kJobInfoMime, QByteArray(reinterpret_cast<const char*>(&key), 4));
    return data;
}

// A row whose key is not above 0 holds no job: nothing to drag.
void CListCtrlEx::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    if (!item || item->data(0, Qt::UserRole).toInt() <= 0)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData({item}));
    // Blocks until the drag ends. The result is ignored, so a completed move removes no row here.
    drag->exec(Qt::MoveAction);
}

void CListCtrlEx::dragEnterEvent(QDragEnterEvent* event) {
    const int key = GetDragID(event->mimeData());
    // The test above 0 also refuses the -1 that GetDragID returns for foreign data; without an
    // accept callback nothing can be dropped.
    if (key > 0 && accept && accept(key))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CListCtrlEx::dragMoveEvent(QDragMoveEvent* event) {
    const int key = GetDragID(event->mimeData());
    if (key > 0 && accept && accept(key))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Asks accept again before acting, and bypasses the base class, which would insert rows itself.
void CListCtrlEx::dropEvent(QDropEvent* event) {
    const int key = GetDragID(event->mimeData());
    if (key > 0 && accept && accept(key) && drop) {
        event->acceptProposedAction();
        drop(key);
    } else {
        event->ignore();
    }
}

CJobRosterView::CJobRosterView(const std::string& title, const std::vector<std::string>& headers,
                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pTitle = new QLabel(QString::fromStdString(title), this);
    m_pTitle->setStyleSheet("color: rgb(255, 0, 0);");
    layout->addWidget(m_pTitle);
    m_pList = new CListCtrlEx(this);
    QStringList labels;
    for (const std::string& h : headers)
        labels << QString::fromStdString(h);
    // The labels fix the column count, so they come before the widths and before rows are added.
    m_pList->setHeaderLabels(labels);
    m_pList->header()->setDefaultAlignment(Qt::AlignCenter);
    m_pList->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics(m_pList->font());
    for (int c = 0; c < int(headers.size()); ++c)
        m_pList->setColumnWidth(c, c == 0 ? 100 : metrics.horizontalAdvance(labels[c]) + 35);
    layout->addWidget(m_pList);
}

int CJobRosterView::iSelItem() const {
    const auto selected = m_pList->selectedItems();
    return selected.isEmpty() ? -1 : m_pList->indexOfTopLevelItem(selected.front());
}

int CJobRosterView::GetItemID(int row) const {
    const QTreeWidgetItem* item = m_pList->topLevelItem(row);
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

int CJobRosterView::GetSelId() const {
    const int row = iSelItem();
    return row < 0 ? -1 : GetItemID(row);
}

int CJobRosterView::iFindID(int id) const {
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row)
        if (GetItemID(row) == id)
            return row;
    return -1;
}

bool CJobRosterView::SetItemID(int id, int newId) {
    // An unknown id makes iFindID return -1, for which topLevelItem gives null. On success the key
    // alone changes, not the texts.
    QTreeWidgetItem* item = m_pList->topLevelItem(iFindID(id));
    if (!item)
        return false;
    item->setData(0, Qt::UserRole, newId);
    return true;
}

// A row that doesn't exist clears the selection, after which GetSelId returns -1.
void CJobRosterView::SelectRow(int row) {
    QTreeWidgetItem* item = row < 0 ? nullptr : m_pList->topLevelItem(row);
    if (!item) {
        m_pList->clearSelection();
        return;
    }
    m_pList->setCurrentItem(item);
    item->setSelected(true);
}
