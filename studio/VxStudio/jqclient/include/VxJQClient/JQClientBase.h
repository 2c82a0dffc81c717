#pragma once
// What both job queue clients share: the link to their program's object on
// the bus, finding it owned (the object), and the queue search for a lost
// AddJob reply.
// Thread rule: the thread that made the client.
#include "VxJQClient/JobQueueClient.h"
#include "VxStudio/JobServer.h"

#include <memory>
#include <string>

namespace jqclient {
class BusLink;
}

class CJQClientBase : public IJobServer, public IJobQueueClient {
public:
    ~CJQClientBase() override;

    bool IsAvailable() override;
    JobServerReply FindJobByPackage(const std::string& package) override;

    bool CreateDispatch() override;
    void CreateDispatchAsync(QObject* context, std::function<void(bool)> done) override;
    void ReleaseDispatch() override;
    bool HasObject() const override;
    void SetCallTimeoutCap(int ms) override;

protected:
    explicit CJQClientBase(std::unique_ptr<jqclient::BusLink> link);
    std::unique_ptr<jqclient::BusLink> m_pLink;
};
