/*
 * Ties an event sink to a scene: construction can register it and hand over its ownership, and
 * destruction undoes both. A flag makes repeated registering harmless.
 */
#include "qxscene/QxEvents.h"

#include "qxscene/QxScene.h"

QxEvents::QxEvents(QxScene* scene, int registerNow, int deleteWithScene)
    : m_pScene(scene), m_bOwnedByScene(deleteWithScene != 0) {
    if (m_bOwnedByScene && m_pScene)
        m_pScene->Adopt(this);
    if (registerNow)
        Register();
}

QxEvents::~QxEvents() {
    Unregister();
    if (m_bOwnedByScene && m_pScene)
        m_pScene->Disown(this);
}

void QxEvents::Register() {
    if (m_bRegistered || !m_pScene)
        return;
    m_pScene->AddSink(this);
    m_bRegistered = true;
}

void QxEvents::Unregister() {
    if (!m_bRegistered || !m_pScene)
        return;
    m_pScene->RemoveSink(this);
    m_bRegistered = false;
}

// Only a registered sink makes the scene sort again; otherwise the value is just stored.
void QxEvents::SetPriority(int priority) {
    m_nPriority = priority;
    if (m_bRegistered && m_pScene)
        m_pScene->Resort();
}
