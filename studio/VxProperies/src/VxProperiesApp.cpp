#include "VxProperiesApp.h"

#include "SceneWatch.h"

#include "qxscene/QxDocument.h"

#include <QApplication>
#include <QDialog>
#include <QThread>

CVxProperiesApp& CVxProperiesApp::Get() {
    // Never destroyed: scenes the program destroys at exit still report to it.
    static CVxProperiesApp* app = new CVxProperiesApp;
    return *app;
}

QWidget* CVxProperiesApp::Owner() const {
    if (m_pAppMainWnd)
        return m_pAppMainWnd;
    return m_pMainWnd;
}

void CVxProperiesApp::SetDocument(CDocument* document) {
    ++m_nGeneration;
    m_pDocument = document;
    auto* toolkitDocument = dynamic_cast<QxDocument*>(document);
    m_pScene = toolkitDocument ? &toolkitDocument->GetScene() : nullptr;
    Watch(m_pScene);
}

void CVxProperiesApp::Watch(QxScene* scene) {
    if (!scene || m_Watches.count(scene))
        return;
    m_Watches[scene] = new CSceneWatch(scene); // the scene owns it
}

// The document going away is not named: the one being destroyed is
// forgotten by its scene's watch, whichever document is current.
void CVxProperiesApp::DeleteMatrixEvents() {
    if (m_nMatrixEvents > 0)
        --m_nMatrixEvents;
    OnSelChanged();
}

void CVxProperiesApp::SceneSelectChanged(QxScene* scene) {
    if (m_nMatrixEvents > 0 && scene == m_pScene)
        OnSelChanged();
}

void CVxProperiesApp::SceneClosed(QxScene* scene) {
    if (scene == m_pScene)
        OnSelChanged();
}

void CVxProperiesApp::OnSelChanged() {
    if (m_pNodeDialog && m_pNodeDialog->isVisible()) {
        m_bNodeDialogCancelled = true;
        m_pNodeDialog->reject();
    }
}

int CVxProperiesApp::RunOnWindowThread(const std::function<int()>& show, int neutral) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return neutral;
    if (QThread::currentThread() == app->thread())
        return show();
    int result = neutral;
    QMetaObject::invokeMethod(
        app, [&result, &show] { result = show(); }, Qt::BlockingQueuedConnection);
    return result;
}

bool CVxProperiesApp::RunNodeDialog(QDialog& dialog) {
    const unsigned generation = m_nGeneration;
    m_pNodeDialog = &dialog;
    m_bNodeDialogCancelled = false;
    const int result = dialog.exec();
    m_pNodeDialog = nullptr;
    // Another document handed over meanwhile is not the one the dialog showed.
    return result == QDialog::Accepted && !m_bNodeDialogCancelled && Scene() &&
           generation == m_nGeneration;
}

void CVxProperiesApp::SceneGone(QxScene* scene) {
    m_Watches.erase(scene);
    if (Scene() == scene) {
        OnSelChanged();
        SetDocument(nullptr);
    }
}
