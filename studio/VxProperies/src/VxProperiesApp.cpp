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
    m_pDocument = document;
    auto* toolkitDocument = dynamic_cast<QxDocument*>(document);
    m_pScene = toolkitDocument ? &toolkitDocument->GetScene() : nullptr;
    WatchOf(m_pScene, true);
}

CSceneWatch* CVxProperiesApp::WatchOf(QxScene* scene, bool create) {
    if (!scene)
        return nullptr;
    auto found = m_Watches.find(scene);
    if (found != m_Watches.end())
        return found->second;
    if (!create)
        return nullptr;
    auto* watch = new CSceneWatch(scene); // the scene owns it
    m_Watches[scene] = watch;
    return watch;
}

void CVxProperiesApp::CreateMatrixEvents() {
    if (CSceneWatch* watch = WatchOf(Scene(), true))
        watch->SetMatrixEvents(true);
}

void CVxProperiesApp::DeleteMatrixEvents() {
    if (CSceneWatch* watch = WatchOf(Scene(), false))
        watch->SetMatrixEvents(false);
    OnSelChanged();
    SetDocument(nullptr);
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
    m_pNodeDialog = &dialog;
    m_bNodeDialogCancelled = false;
    const int result = dialog.exec();
    m_pNodeDialog = nullptr;
    return result == QDialog::Accepted && !m_bNodeDialogCancelled && Scene();
}

void CVxProperiesApp::SceneGone(QxScene* scene) {
    m_Watches.erase(scene);
    if (Scene() == scene) {
        OnSelChanged();
        m_pDocument = nullptr;
        m_pScene = nullptr;
    }
}
