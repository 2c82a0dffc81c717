#pragma once
// A sink on a document's scene, owned by the scene: when the scene goes, it
// tells the library, which forgets the document. With matrix events on it
// also reports selection changes to the library.
//
// Thread rule: the scene's thread.
#include "qxscene/QxEvents.h"

class CSceneWatch : public QxEvents {
public:
    explicit CSceneWatch(QxScene* scene);
    ~CSceneWatch() override;

    void SetMatrixEvents(bool on) { m_bMatrixEvents = on; }
    bool HasMatrixEvents() const { return m_bMatrixEvents; }

    void OnSelectChanged() override;
    void OnCloseDocument() override;

private:
    QxScene* m_pWatched;
    bool m_bMatrixEvents = false;
};
