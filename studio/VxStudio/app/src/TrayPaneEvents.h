#pragma once
// The tray pane's listener on a tray's scene: it keeps what the main frame
// shows in step with the scene's changes: the selected model's information
// when a model changes, the views after a batch of edits or a model moved,
// and the ribbon's materials and job type when a change of the tray's
// materials is undone or redone.
// Thread rule: main thread (the scene's).
#include "qxscene/QxEvents.h"

class CVarnoStudioApp;
class CStudioTrayDoc;

class CTrayPaneEvents : public QxEvents {
public:
    // The undo batch of every tray-material command.
    static constexpr const char* kSetTrayMaterial = "Set Tray Material";

    CTrayPaneEvents(CVarnoStudioApp* app, CStudioTrayDoc* doc);

    void OnNodeChangedMatrix(QxNode* node) override;
    int OnNodeDrag(QxNode* node, const QxMatrix& m) override;
    void OnNodesDragEnd() override;
    void OnNodeChangedParent(QxNode* node) override;
    void OnNodeReplaced(QxNode* node) override;
    void OnNodeShown(QxNode* node) override;
    void OnNodeHidden(QxNode* node) override;
    void OnNodeUserDataChanged(QxNode* node, const char* section, const char* key) override;
    void OnBatchStart(const char* name) override;
    void OnBatchEnd(const char* name) override;
    void OnUndoEnd(const char* name) override;
    void OnRedoEnd(const char* name) override;

private:
    // The main frame's selection information, for the scene's active
    // selected node.
    void SelectionInfo(QxNode* node);
    // The tray's materials and job type back into the ribbon.
    void MaterialsUndone(const char* name);
    // "Refresh All Views" after the event is done.
    void PostRefresh();

    CVarnoStudioApp* m_pApp;
    CStudioTrayDoc* m_pDoc;
    bool m_bInBatch = false;
    // A drag under way: its steps leave the selection information and the
    // views' refresh to the drop, whose step refreshes them once.
    bool m_bDragging = false;
};
