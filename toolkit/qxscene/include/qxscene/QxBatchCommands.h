#pragma once
// Undo steps of a scene. Every change records its inverse; the changes made
// while a QxBatchCommands lives form one named step, and batches made inside
// it join the outermost one. A change made outside any batch is a step of its
// own without a name. Nothing is recorded while the undo is paused.
// Thread rule: the scene's thread.
#include "qxscene/QxExport.h"

#include <string>

class QxScene;

class QX_API QxBatchCommands {
public:
    // With start 0 nothing begins until Start.
    QxBatchCommands(QxScene* scene, const char* name, int start = 1);
    ~QxBatchCommands();
    QxBatchCommands(const QxBatchCommands&) = delete;
    QxBatchCommands& operator=(const QxBatchCommands&) = delete;

    void Start();
    // Ends the batch before the destructor would.
    void End();

private:
    QxScene* m_pScene;
    std::string m_sName;
    bool m_bStarted = false;
};

// Stops recording while it lives (nested pauses count).
class QX_API QxUndoPause {
public:
    explicit QxUndoPause(QxScene* scene);
    ~QxUndoPause();
    QxUndoPause(const QxUndoPause&) = delete;
    QxUndoPause& operator=(const QxUndoPause&) = delete;

private:
    QxScene* m_pScene;
};
