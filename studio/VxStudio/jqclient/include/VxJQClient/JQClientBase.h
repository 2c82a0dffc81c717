#pragma once
// What both job queue clients share: the link to their program's object on
// the bus, finding it owned (the object), and the queue search for a lost
// AddJob reply.
// Thread rule: the thread that made the client.
#include "VxJQClient/JobQueueClient.h"
#include "VxStudio/JobServer.h"

#include <QStringList>

#include <memory>
#include <string>

namespace jqclient {
class BusLink;
}

// The calls both objects have, each by its own object's rules.
struct JQCommonMethods {
    JQMethod exit, mashineVar, connect, resinParams, buildOptions, complexResinParams, jobQueue,
        resinsStatus, refresh, setContEdited;
};

class CJQClientBase : public IJobServer, public IJobQueueClient {
public:
    ~CJQClientBase() override;

    JQReply Exit();
    JQReply GetMashineVar(short mode);
    JQReply Connect();
    // Connect without holding up the caller's thread: the program answers
    // once the user has chosen the printer (no time-out of its own worth
    // repeating the call for).
    void ConnectAsync(QObject* context, JQDone done);
    JQReply GetResinParams(const QString& resin, const QString& support, short mode);
    JQReply GetBuildOptions();
    JobServerReply GetBuildOptions(std::vector<uint8_t>& reply) override;
    JQReply GetComplexResinParams(const QStringList& basic, const QString& complexResin, short mode,
                                  bool light);
    JQReply GetJobQueue(short mode);
    JQReply GetResinsStatus();
    JQReply Refresh();
    JobServerReply SetContEdited(int jobId) override;
    JobServerReply GetMashineVar(int mode, std::vector<uint8_t>& record) override;
    JobServerReply GetResinParams(const std::string& resin, const std::string& support, int mode,
                                  std::vector<uint8_t>& records) override;
    JobServerReply GetComplexResinParams(const std::vector<std::string>& bases,
                                         const std::string& mix, int mode, bool light,
                                         std::vector<uint8_t>& record) override;

    void GetJobQueueAsync(short mode, QObject* context, JQDone done) override;
    void GetResinsStatusAsync(QObject* context, JQDone done) override;
    void RefreshAsync(QObject* context, JQDone done) override;
    void GetMashineVarAsync(short mode, QObject* context, JQDone done) override;
    void ExitAsync(QObject* context, JQDone done);

    bool IsAvailable() override;
    JobServerReply FindJobByPackage(const std::string& package) override;

    bool CreateDispatch() override;
    void CreateDispatchAsync(QObject* context, std::function<void(bool)> done) override;
    void ReleaseDispatch() override;
    bool HasObject() const override;
    void SetCallTimeoutCap(int ms) override;

protected:
    CJQClientBase(std::unique_ptr<jqclient::BusLink> link, const JQCommonMethods& methods);
    std::unique_ptr<jqclient::BusLink> m_pLink;
    JQCommonMethods m_Methods;
};
