#pragma once
// A sink on a document's scene, owned by the scene: when the scene goes, it
// tells the library, which forgets the document; it also reports the
// scene's selection changes and its close.
//
// Thread rule: the scene's thread.
#include "qxscene/QxEvents.h"

class CSceneWatch : public QxEvents {
public:
    explicit CSceneWatch(QxScene* scene);
    ~CSceneWatch() override;

    void OnSelectChanged() override;
    void OnCloseDocument() override;

private:
    QxScene* m_pWatched;
};
