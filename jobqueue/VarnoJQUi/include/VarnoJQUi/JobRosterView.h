#pragma once
// A job list: a red title above a report list whose rows carry the job key
// as their item data. Rows are dragged as the job key under the format
// "Zuz Erevevu Job Info"; what a drop does is the owner's choice.
// Thread rule: main thread.
#include "VarnoJQUi/VarnoJQUiExport.h"

#include <QLabel>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

inline constexpr char kJobInfoMime[] = "application/x-zuz-erevevu-job-info";

class VARNOJQUI_API CListCtrlEx : public QTreeWidget {
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);

    // Inserts a row with `text` in column 0 and `data` as its item data.
    int AddItem(int row, const std::string& text, int data);
    // Sets a column's text only when it differs (no flicker); true when changed.
    bool SetItemText(int row, int column, const std::string& text);
    std::string ItemText(int row, int column) const;
    bool DeleteItem(int row);
    int GetItemCount() const { return topLevelItemCount(); }
    // The alignment of a column's header and cells, rows added later too
    // (columns after the first are centred unless set).
    void SetColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment ColumnAlignment(int column) const;

    // Drops: `accept` says whether a dragged key may land here, `drop` takes it.
    std::function<bool(int key)> accept;
    std::function<void(int key)> drop;
    static int GetDragID(const QMimeData* data); // -1 when it carries no key

protected:
    std::map<int, Qt::Alignment> m_Alignments;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
};

class VARNOJQUI_API CJobRosterView : public QWidget {
public:
    CJobRosterView(const std::string& title, const std::vector<std::string>& headers,
                   QWidget* parent = nullptr);

    CListCtrlEx* GetListCtrlEx() const { return m_pList; }
    QLabel* Title() const { return m_pTitle; }
    int iSelItem() const; // the first selected row, -1 when none
    int GetItemID(int row) const;
    int GetSelId() const;      // the selected row's key, -1 when none
    int iFindID(int id) const; // the row of a key, -1 when none
    // The row of `id` takes `newId` as its key; false when there is none.
    bool SetItemID(int id, int newId);
    void SelectRow(int row); // -1 clears the selection

private:
    QLabel* m_pTitle;
    CListCtrlEx* m_pList;
};
