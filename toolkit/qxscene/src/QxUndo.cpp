/*
 * Keeps a linear history of scene changes as steps, each a list of commands, where m_nPosition
 * counts the steps now applied: those below it can be undone, those from it on redone. Record
 * makes a command a step of its own or, inside a batch, adds it to the open step, which the
 * outermost EndBatch pushes. Undo and Redo replay steps against the scene and tell the sinks
 * before and after each one. The guard classes at the end tie a batch or a pause to a C++ scope.
 */
#include "qxscene/QxUndo.h"

#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxScene.h"

#include "SceneEdit.h"

#include <algorithm>

QxUndo::QxUndo(QxScene* scene) : m_pScene(scene) {}

QxUndo::~QxUndo() = default;

// Pauses nest by count, and the answer is the state before the call: Pause(1), Pause(1), Pause(0)
// answer 0, 1, 1 and leave one pause standing. A resume at count zero changes nothing.
int QxUndo::Pause(int pause) {
    const int was = m_nPause > 0;
    if (pause)
        ++m_nPause;
    else if (m_nPause > 0)
        --m_nPause;
    return was;
}

void QxUndo::Record(std::unique_ptr<QxCommand> command) {
    if (IsPaused())
        return;
    if (m_nBatchDepth > 0) {
        m_Open.commands.push_back(std::move(command));
        return;
    }
    Step step;
    step.commands.push_back(std::move(command));
    Push(std::move(step));
}

void QxUndo::Push(Step step) {
    // An empty batch returns before the resize below, so it costs neither a step nor the steps
    // that could still be redone.
    if (step.commands.empty())
        return;
    m_Steps.resize(std::size_t(m_nPosition)); // the steps undone are gone
    m_Steps.push_back(std::move(step));
    if (int(m_Steps.size()) > m_nLimit)
        m_Steps.erase(m_Steps.begin(), m_Steps.end() - m_nLimit);
    m_nPosition = int(m_Steps.size());
}

void QxUndo::BeginBatch(const std::string& name) {
    if (m_nBatchDepth++ == 0) {
        m_Open = Step();
        m_Open.name = name;
        m_pScene->Notify([&](QxEvents& e) { e.OnBatchStart(name.c_str()); });
    }
}

void QxUndo::EndBatch() {
    if (m_nBatchDepth == 0 || --m_nBatchDepth > 0)
        return;
    // Copied first, because Push moves m_Open away and the sinks still need the name.
    const std::string name = m_Open.name;
    Push(std::move(m_Open));
    m_Open = Step();
    m_pScene->Notify([&](QxEvents& e) { e.OnBatchEnd(name.c_str()); });
}

int QxUndo::Undo(int steps) {
    int done = 0;
    // No step is replayed while a batch is open, since its commands are not in m_Steps yet.
    while (done < steps && m_nBatchDepth == 0 && m_nPosition > 0) {
        Step& step = m_Steps[std::size_t(m_nPosition - 1)];
        const std::string name = step.name;
        m_pScene->Notify([&](QxEvents& e) { e.OnUndoStart(name.c_str()); });
        m_bReplaying = true;
        // Last command first, so each one meets the scene as it was right after it was applied.
        for (auto it = step.commands.rbegin(); it != step.commands.rend(); ++it)
            (*it)->Undo(*m_pScene);
        m_bReplaying = false;
        --m_nPosition;
        ++done;
        m_pScene->Notify([&](QxEvents& e) { e.OnUndoEnd(name.c_str()); });
    }
    return done;
}

int QxUndo::Redo(int steps) {
    int done = 0;
    while (done < steps && m_nBatchDepth == 0 && m_nPosition < int(m_Steps.size())) {
        Step& step = m_Steps[std::size_t(m_nPosition)];
        const std::string name = step.name;
        m_pScene->Notify([&](QxEvents& e) { e.OnRedoStart(name.c_str()); });
        m_bReplaying = true;
        for (auto& command : step.commands)
            command->Redo(*m_pScene);
        m_bReplaying = false;
        ++m_nPosition;
        ++done;
        m_pScene->Notify([&](QxEvents& e) { e.OnRedoEnd(name.c_str()); });
    }
    return done;
}

int QxUndo::SetPosition(int position) {
    // The answer is the position reached, which stays the old one while a batch is open.
    position = std::clamp(position, 0, GetCount());
    if (position < m_nPosition)
        Undo(m_nPosition - position);
    else if (position > m_nPosition)
        Redo(position - m_nPosition);
    return m_nPosition;
}

const std::string& QxUndo::GetName(int step) const {
    // Gives the returned reference something lasting to refer to when the step is out of range.
    static const std::string kNone;
    return step >= 0 && step < GetCount() ? m_Steps[std::size_t(step)].name : kNone;
}

void QxUndo::SetLimit(int steps) {
    m_nLimit = std::max(1, steps);
    if (int(m_Steps.size()) > m_nLimit) {
        // The position shifts with the dropped steps: 5 steps at position 4 cut to a limit of 3
        // drop 2 and leave position 2.
        const int drop = int(m_Steps.size()) - m_nLimit;
        m_Steps.erase(m_Steps.begin(), m_Steps.begin() + drop);
        m_nPosition = std::max(0, m_nPosition - drop);
    }
}

void QxUndo::Clear() {
    m_Steps.clear();
    m_nPosition = 0;
    m_Open.commands.clear();
}

QxBatchCommands::QxBatchCommands(QxScene* scene, const char* name, int start)
    : m_pScene(scene), m_sName(name ? name : "") {
    if (start)
        Start();
}

QxBatchCommands::~QxBatchCommands() {
    End();
}

void QxBatchCommands::Start() {
    if (m_bStarted || !m_pScene)
        return;
    m_bStarted = true;
    m_pScene->Undo().BeginBatch(m_sName);
}

void QxBatchCommands::End() {
    // An explicit End followed by the destructor closes the batch once.
    if (!m_bStarted)
        return;
    m_bStarted = false;
    m_pScene->Undo().EndBatch();
}

QxUndoPause::QxUndoPause(QxScene* scene) : m_pScene(scene) {
    if (m_pScene)
        m_pScene->Undo().Pause(1);
}

QxUndoPause::~QxUndoPause() {
    if (m_pScene)
        m_pScene->Undo().Pause(0);
}
