#pragma once
// The tray document's own listener on its scene: a model moved loses the
// tray's "Auto Placement OK" mark (the placement no longer holds, so Build
// asks again), an SLC model, whose layers are fixed to the printer's axes,
// is refused any turn, and a deleted node leaves the engine's tray prepared
// by the last estimate with it.
// Thread rule: main thread (the scene's).
#include "qxscene/QxEvents.h"

#include <memory>

class CVarnoStudioApp;
class CStudioTrayDoc;

class CVxEvents : public QxEvents {
public:
    CVxEvents(CVarnoStudioApp* app, CStudioTrayDoc* doc);

    int OnNodeChangingMatrix(QxNode* node, const QxMatrix& newMatrix) override;
    void OnNodeChangedMatrix(QxNode* node) override;
    void OnNodeDeleteStart(QxNode* node) override;

private:
    CVarnoStudioApp* m_pApp;
    CStudioTrayDoc* m_pDoc;
    // A refusal's message waits for the scene's change to end; a drag
    // refused many times says it once.
    std::shared_ptr<bool> m_pRefusalPending = std::make_shared<bool>(false);
};
