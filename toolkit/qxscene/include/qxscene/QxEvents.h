#pragma once
// A sink of a scene's notifications. The slots below come in a fixed order
// (the destructor first); each has a neutral body, so a sink overrides only
// what it handles. The scene calls its sinks synchronously, higher priority
// first and in registration order within a priority. The first changing or
// drag slot that answers 0 refuses the change: nothing changes, nothing is
// recorded and the later sinks are not asked.
//
// A sink made with deleteWithScene 1 is owned by the scene from then on and
// deleted with it; otherwise its owner deletes it, which unregisters it.
// Thread rule: the scene's thread.
#include "qxscene/QxExport.h"

#include "_QxScene/QxMatrix.h"

#include <string>

class QxNode;
class QxScene;
struct QxPickInfo;

class QX_API QxEvents {
public:
    // registerNow 0 leaves the sink silent until Register.
    QxEvents(QxScene* scene, int registerNow, int deleteWithScene);
    virtual ~QxEvents(); // slot 0
    QxEvents(const QxEvents&) = delete;
    QxEvents& operator=(const QxEvents&) = delete;

    void Register();
    void Unregister();
    // Higher first; the default is 0. Takes effect at once.
    void SetPriority(int priority);
    int GetPriority() const { return m_nPriority; }
    QxScene* GetScene() const { return m_pScene; }

    virtual void OnOpenDocument() {}                                              // 1
    virtual void OnSaveDocument(const char* /*path*/) {}                          // 2
    virtual void OnCloseDocument() {}                                             // 3
    virtual void OnActivateDocument(int /*active*/) {}                            // 4
    virtual void OnSelectChanged() {}                                             // 5
    virtual void OnPickedChanged(const QxPickInfo& /*pick*/) {}                   // 6
    virtual int OnNodesDragStart() { return 1; }                                  // 7
    virtual int OnNodeDragStart(QxNode* /*node*/) { return 1; }                   // 8
    virtual int OnNodeDrag(QxNode* /*node*/, const QxMatrix& /*m*/) { return 1; } // 9
    virtual void OnNodeDragEnd(QxNode* /*node*/) {}                               // 10
    virtual void OnNodesDragEnd() {}                                              // 11
    virtual int OnNodeChangingMatrix(QxNode* /*node*/, const QxMatrix& /*newMatrix*/) {
        return 1;
    }                                                                                       // 12
    virtual void OnNodeChangedMatrix(QxNode* /*node*/) {}                                   // 13
    virtual void OnNodeChangedMatrix(QxNode* /*node*/, const QxMatrix& /*oldMatrix*/) {}    // 14
    virtual int OnNodeChangingParent(QxNode* /*node*/, QxNode* /*newParent*/) { return 1; } // 15
    virtual void OnNodeChangedParent(QxNode* /*node*/) {}                                   // 16
    virtual void OnNodeAddStart(QxNode* /*parent*/) {}                                      // 17
    virtual void OnNodeAdded(QxNode* /*node*/) {}                                           // 18
    virtual void OnNodeAddEnd(QxNode* /*parent*/) {}                                        // 19
    virtual void OnNodeDeleteStart(QxNode* /*node*/) {}                                     // 20
    virtual void OnNodeDelete(QxNode* /*node*/) {}                                          // 21
    virtual void OnNodeDeleteEnd() {}                                                       // 22
    virtual int OnNodeReplacing(QxNode* /*node*/) { return 1; }                             // 23
    virtual void OnNodeReplaced(QxNode* /*node*/) {}                                        // 24
    virtual void OnNodeShown(QxNode* /*node*/) {}                                           // 25
    virtual void OnNodeHidden(QxNode* /*node*/) {}                                          // 26
    // section is empty for keys outside a section, "sys" for system data.
    virtual void OnNodeUserDataChanged(QxNode* /*node*/, const char* /*section*/,
                                       const char* /*key*/) {}                           // 27
    virtual void OnSceneUserDataChanged(const char* /*section*/, const char* /*key*/) {} // 28
    virtual void OnAppUserDataChanged(const char* /*section*/, const char* /*key*/) {}   // 29
    virtual void OnLayerChanged() {}                                                     // 30
    virtual void OnLibraryBarSelectChanged() {}                                          // 31
    virtual void OnLibraryBarDblClk() {}                                                 // 32
    virtual void OnBatchStart(const char* /*name*/) {}                                   // 33
    virtual void OnBatchEnd(const char* /*name*/) {}                                     // 34
    virtual void OnUndoStart(const char* /*name*/) {}                                    // 35
    virtual void OnUndoEnd(const char* /*name*/) {}                                      // 36
    virtual void OnRedoStart(const char* /*name*/) {}                                    // 37
    virtual void OnRedoEnd(const char* /*name*/) {}                                      // 38
    virtual void OnSilentStart() {}                                                      // 39
    virtual void OnSilentEnd() {}                                                        // 40
    virtual void OnPickModeStart(int /*mode*/) {}                                        // 41
    virtual void OnPickModeMove(const QxPickInfo& /*pick*/) {}                           // 42
    virtual void OnPickModeEnd(const QxPickInfo& /*pick*/) {}                            // 43
    virtual void OnRubberStart() {}                                                      // 44
    virtual void OnRubberMove() {}                                                       // 45
    virtual void OnRubberEnd() {}                                                        // 46
    virtual void OnPickPoint(const QxPickInfo& /*pick*/) {}                              // 47
    virtual void OnCustomEvent(int /*id*/, void* /*data*/) {}                            // 48
    virtual int OnGetNodeItemTemplateName(QxNode* /*node*/, std::string& /*name*/) {
        return 0;
    }                                                                                   // 49
    virtual int OnGetNodeToolTips(QxNode* /*node*/, std::string& /*tip*/) { return 0; } // 50
    virtual int OnGetNodeName(QxNode* /*node*/, std::string& /*name*/) { return 0; }    // 51
    virtual int OnGetNodeLocalAxes(QxNode* /*node*/, QxMatrix& /*axes*/) { return 0; }  // 52
    virtual int OnGetNodeConstraintsData(QxNode* /*node*/, std::string& /*data*/) {
        return 0;
    }                                                                         // 53
    virtual int OnGetProtect(QxNode* /*node*/) { return 0; }                  // 54
    virtual int OnOpenDocumentFileDialog(std::string& /*path*/) { return 0; } // 55

private:
    friend class QxScene;
    QxScene* m_pScene;
    int m_nPriority = 0;
    bool m_bRegistered = false;
    bool m_bOwnedByScene;
};
