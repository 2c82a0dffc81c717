#include "SceneWatch.h"

#include "VxProperiesApp.h"

CSceneWatch::CSceneWatch(QxScene* scene) : QxEvents(scene, 1, 1), m_pWatched(scene) {}

CSceneWatch::~CSceneWatch() {
    CVxProperiesApp::Get().SceneGone(m_pWatched);
}

void CSceneWatch::OnSelectChanged() {
    CVxProperiesApp::Get().SceneSelectChanged(m_pWatched);
}

// A closed tray takes its models with it: a dialog open on them ends.
void CSceneWatch::OnCloseDocument() {
    CVxProperiesApp::Get().SceneClosed(m_pWatched);
}
