#pragma once
// Runs a command's steps against the job queue programs one after the
// other, without waiting on the window thread; the first failed call ends
// the command (the caller tells the user the server could not be reached).
// Thread rule: the thread that made it (it needs its event loop).
#include "VxJobViews/JobCommands.h"

#include "VxJQClient/JobQueueClient.h"

#include <QObject>

#include <functional>
#include <vector>

// A job's preview: the printer's server is told first whether the 3D
// progress is wanted (its preview then shows the build so far); the answer
// is the preview's path, or with `realTrayPath` the server's window number.
void RequestPreview(IJobQueueClient& server, int jobId, bool realTrayPath, bool show3d,
                    QObject* context, JQDone done);

class CJobStepRunner : public QObject {
public:
    // `server` the chosen program, `local` the station's client program (the
    // machine status window); either may lack an object.
    CJobStepRunner(IJobQueueClient& server, IJobQueueClient& local, QObject* parent = nullptr);

    void Run(std::vector<JobStep> steps);

    // Before each call is sent.
    std::function<void(const JobStep&)> onCall;
    // An edit's tray came back: the application opens it for the job.
    std::function<void(int job, const std::string& path)> onOpen;
    // A preview's path (or window) came back.
    std::function<void(int job, const JQReply& reply)> onPreview;
    // The queue and history are to be read again now.
    std::function<void()> onReload;
    // The application's own about box.
    std::function<void()> onAppAbout;
    // The log archive is to be written (the server's own interface);
    // `done` tells whether it was, on the event loop.
    std::function<void(const std::string& path, std::function<void(bool)> done)> onPackLogs;
    // All steps ran (true) or one failed (false, with the reply).
    std::function<void(bool ok, const JQReply& failed)> onDone;

private:
    void Next();
    void After(const JQReply& reply);

    IJobQueueClient& m_Server;
    IJobQueueClient& m_Local;
    std::vector<JobStep> m_Steps;
    std::size_t m_nNext = 0;
};
