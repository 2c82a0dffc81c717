#pragma once
// The undo history of one scene: a bounded list of named steps and the
// position between the steps done and the steps undone. Undo and redo tell
// the sinks (OnUndoStart/End, OnRedoStart/End with the step's name) around
// the changes they make; a new step drops the steps undone.
// Thread rule: the scene's thread.
#include "qxscene/QxExport.h"

#include <memory>
#include <string>
#include <vector>

class QxScene;
class QxCommand;

class QX_API QxUndo {
public:
    static constexpr int kDefaultLimit = 100;

    explicit QxUndo(QxScene* scene);
    ~QxUndo();
    QxUndo(const QxUndo&) = delete;
    QxUndo& operator=(const QxUndo&) = delete;

    // Non-zero pauses recording, 0 resumes it; answers whether it was paused.
    int Pause(int pause);
    bool IsPaused() const { return m_nPause > 0 || m_bReplaying; }
    // Steps undone or redone (fewer at either end of the history); none while
    // a batch is open.
    int Undo(int steps = 1);
    int Redo(int steps = 1);
    // Steps done: 0 .. GetCount().
    int GetPosition() const { return m_nPosition; }
    // Undoes or redoes until `position` steps are done.
    int SetPosition(int position);
    int GetCount() const { return int(m_Steps.size()); }
    const std::string& GetName(int step) const;
    // Keeps at most `steps` steps (at least 1), dropping the oldest.
    void SetLimit(int steps);
    void Clear();

private:
    friend class QxScene;
    friend class QxBatchCommands;
    friend class QxUndoPause;
    friend class QxSceneEdit;
    struct Step {
        std::string name;
        std::vector<std::unique_ptr<QxCommand>> commands;
    };

    void Record(std::unique_ptr<QxCommand> command);
    void BeginBatch(const std::string& name);
    void EndBatch();
    void Push(Step step);

    QxScene* m_pScene;
    std::vector<Step> m_Steps;
    int m_nPosition = 0;
    int m_nLimit = kDefaultLimit;
    int m_nPause = 0;
    bool m_bReplaying = false;
    int m_nBatchDepth = 0;
    Step m_Open;
};
