#pragma once
// A document without a window that owns one toolkit scene: opening and saving
// go through the scene and keep the document's path, title and modified flag.
// Thread rule: the main thread.
#include "qxscene/QxExport.h"
#include "qxscene/QxScene.h"

#include "LinkBase/Document.h"

class QX_API QxDocument : public CDocument {
public:
    QxDocument() = default;
    ~QxDocument() override;

    QxScene& GetScene() { return m_Scene; }
    const QxScene& GetScene() const { return m_Scene; }

    bool OnNewDocument();
    bool OnOpenDocument(const char* path);
    bool OnSaveDocument(const char* path);
    void OnCloseDocument();

private:
    QxScene m_Scene;
};
