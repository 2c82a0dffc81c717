#pragma once
// Either job queue program as the job views call it: the printer's server
// (VarnoJQ) or the station's job queue client program (LocalJQ). Every call
// has an asynchronous form whose answer arrives on the caller's event loop,
// never inside the call; a client without an object answers empty at once.
// Thread rule: the thread that made the client.
#include "VxJQClient/JQCall.h"

#include <QObject>

#include <memory>
#include <string>

class IJobQueueClient {
public:
    virtual ~IJobQueueClient() = default;
    // The printer's server itself (the views' "global" server).
    virtual bool IsGlobal() const = 0;
    // Finds the program's name owned; the object is held from then on.
    virtual bool CreateDispatch() = 0;
    virtual void CreateDispatchAsync(QObject* context, std::function<void(bool)> done) = 0;
    virtual void ReleaseDispatch() = 0;
    virtual bool HasObject() const = 0;
    // Caps every call's time-out (0: each method's own), for a user who
    // would rather hear of a silent server sooner.
    virtual void SetCallTimeoutCap(int ms) = 0;

    // The queue (mode 0) or the history (1) as a queue image.
    virtual void GetJobQueueAsync(short mode, QObject* context, JQDone done) = 0;
    // Records of three unsigned 32-bit words per container.
    virtual void GetResinsStatusAsync(QObject* context, JQDone done) = 0;
    virtual void GetCommandAsync(int command, int jobId, int slice, QObject* context,
                                 JQDone done) = 0;
    // The value is the tray's path, empty when the server gave none.
    virtual void GetEditCommandAsync(int jobId, QObject* context, JQDone done) = 0;
    // The value is the preview's path, empty when none; with `realTrayPath`
    // (the printer's server only) a window number.
    virtual void GetPreviewCommandAsync(int jobId, bool realTrayPath, QObject* context,
                                        JQDone done) = 0;
    // The program's own window `winId` for the job; no window crosses
    // programs, so the answer is 0 once it was asked.
    virtual void ShowJQWindowAsync(int jobId, int winId, QObject* context, JQDone done) = 0;
    virtual void RefreshAsync(QObject* context, JQDone done) = 0;
    virtual void GetMashineVarAsync(short mode, QObject* context, JQDone done) = 0;
};

class CJobRosterClient;
class CLoclJQnClient;

// Both clients of the job views' job-queue selection (RefreshCycle.h).
struct JobQueueSelection {
    std::unique_ptr<CJobRosterClient> global;
    std::unique_ptr<CLoclJQnClient> local;
};
// The station's UseLocal flag ([JobManager] of "VxStudio.ini").
bool ReadUseLocal();

// The path an edit or preview reply of the printer's server carries: its
// first byte is the server's status, 0 for none, else the zero-ended path
// follows.
std::string StatusPath(const QByteArray& reply);
// A zero-ended path (the client program's replies).
std::string PlainPath(const QByteArray& reply);
