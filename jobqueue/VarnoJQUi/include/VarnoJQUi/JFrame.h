#pragma once
// The job list frame's rules: which job command a job's state allows, and the
// confirmation steps that run before pause, stop, delete and resume. The
// window sets the job under command before it asks.
// Thread rule: main thread.
#include "VarnoJQUi/JqPrompts.h"
#include "VarnoJQUi/VarnoJQUiExport.h"
#include "jq/Myel.h"

class VARNOJQUI_API CJFrame {
public:
    explicit CJFrame(IJqPrompts* prompts) : m_pPrompts(prompts) {}
    virtual ~CJFrame() = default;

    void SetPrompts(IJqPrompts* prompts) { m_pPrompts = prompts; }
    void SetJobUnderCommand(const myel* job) { m_pJob = job; }
    const myel* JobUnderCommand() const { return m_pJob; }

    // Update rules: each enables its command by the state of the job under
    // command, and disables it when there is none.
    bool OnUpdateDocumentPause() const;
    bool OnUpdateDocumentStop() const;
    bool OnUpdateDocumentResume() const;
    bool OnUpdateDocumentRestart() const;
    bool OnUpdateDocumentEdit() const;
    bool OnUpdateDocumentCancel() const;
    bool OnUpdateDocumentProperties() const;

    // Confirmation steps.
    int doDocumentPause();          // 1 confirmed
    int doDocumentStop();           // 1 confirmed (at once while Preprocessing)
    bool doDocumentCancel(int ask); // true: delete it
    int doDocumentResume();         // the slice to continue from, -1 cancelled

protected:
    IJqPrompts* m_pPrompts;
    const myel* m_pJob = nullptr;
};
