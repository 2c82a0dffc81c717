#pragma once
// The framework's questions to the user, replaceable so that tests and
// programs without a user answer them. The headless form keeps what it
// would lose: it answers Cancel to "save changes?" and no file name.
// Thread rule: main thread.
#include "qwgenapp/QwGenAppExport.h"

#include <string>

class QWGENAPP_API ICQPrompts {
public:
    enum Answer { kYes, kNo, kCancel };
    virtual ~ICQPrompts() = default;
    // "Save changes to TITLE?"
    virtual Answer AskSaveChanges(const std::string& title) = 0;
    // A path to save as, empty when cancelled.
    virtual std::string SaveFileName(const std::string& proposed) = 0;
    virtual void Report(const std::string& text) = 0;
};

class QWGENAPP_API CQHeadlessPrompts : public ICQPrompts {
public:
    Answer AskSaveChanges(const std::string&) override { return kCancel; }
    std::string SaveFileName(const std::string&) override { return {}; }
    void Report(const std::string& text) override { m_sLast = text; }
    const std::string& GetLastReport() const { return m_sLast; }

private:
    std::string m_sLast;
};
