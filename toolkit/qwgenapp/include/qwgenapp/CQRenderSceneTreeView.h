#pragma once
// The scene tree ("CQRenderSceneTreeView"): the root and every node of the
// active document's scene (a model's own mesh node counts as the model),
// each with its item template's icon, its name (slot 51) and tool tip
// (slot 50). Selection follows the scene and the scene follows it; a node
// dragged onto another is re-parented through the scene (slots 15 and 16;
// a refusal puts it back); a double click renames (its "ObjName"); the
// context menu is the node's template's.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQRenderDoc;
class QxItemTemplate;
class QxNode;

class QWGENAPP_API CQRenderSceneTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit CQRenderSceneTreeView(QWidget* parent = nullptr);
    ~CQRenderSceneTreeView() override;

    void SetDocument(CQRenderDoc* doc);
    CQRenderDoc* GetDocument() const { return m_pDoc; }
    // Rows of the tree: the root and its nodes.
    int GetRowCount() const;
    QTreeWidgetItem* FindItem(const QxNode* node) const;
    QxNode* GetNode(const QTreeWidgetItem* item) const;
    // Re-parents `node` under `parent` as a drop would; false when refused.
    bool MoveNode(QxNode* node, QxNode* parent);
    void Rebuild();
    // The rebuild after the scene's change, once for many changes.
    void RebuildLater();
    // Which nodes have rows (with their subtrees): a program keeps out the
    // drawings it holds in the scene for its own use. Every node has one
    // unless told.
    void SetRowFilter(std::function<bool(const QxNode*)> hasRow);
    // Whether `node` has a row (its ancestors aside).
    bool HasRow(const QxNode* node) const;

protected:
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Sink;
    // A row as the tree shows it: its depth below the root row, node,
    // name, tip, icon's template (and its name) and whether other nodes
    // drop onto it.
    struct Row {
        int depth = 0;
        int number = 0;
        std::string name, tip;
        const void* icon = nullptr;
        std::string iconName;
        bool dropTarget = false;
        bool operator==(const Row&) const = default;
    };
    void CollectRows(std::vector<Row>& rows, QxNode* node, int depth) const;
    static void SetIcon(Row& row, const QxItemTemplate* t);
    void SelectFromScene();
    void SelectFromTree();
    void Renamed(QTreeWidgetItem* item);

    CQRenderDoc* m_pDoc = nullptr;
    std::unique_ptr<Sink> m_pSink;
    bool m_bSyncing = false;
    bool m_bRebuildPending = false;
    std::function<bool(const QxNode*)> m_HasRow;
    // The rows shown, for a rebuild that would show the same.
    std::vector<Row> m_Shown;
};
