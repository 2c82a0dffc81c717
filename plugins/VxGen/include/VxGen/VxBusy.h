#pragma once
// A sink's busy flag set while a scope edits the scene itself, so that the
// notifications of its own edits are told apart; the flag is put back as it
// was when the scope ends.
// Thread rule: the scene's thread.
class CVxBusy {
public:
    explicit CVxBusy(bool& flag) : m_Flag(flag), m_bWas(flag) { flag = true; }
    ~CVxBusy() { m_Flag = m_bWas; }
    CVxBusy(const CVxBusy&) = delete;
    CVxBusy& operator=(const CVxBusy&) = delete;

private:
    bool& m_Flag;
    bool m_bWas;
};
