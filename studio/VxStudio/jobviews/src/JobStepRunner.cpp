/*
 * Carries out a list of job steps strictly one after another. Run starts the list, Next begins one
 * step, and After takes its reply and either moves on or ends the list. A reply that was not
 * reached stops the remaining steps, and onDone tells how the list ended. Steps that only notify
 * the owner go straight to the next one.
 */
#include "VxJobViews/JobStepRunner.h"

#include "VxJQClient/JobRosterClient.h"

// For the global server the 3D setting is sent first and the preview is asked for only in its
// reply, so the order is certain. The server is captured by reference and must outlive that reply.
void RequestPreview(IJobQueueClient& server, int jobId, bool realTrayPath, bool show3d,
                    QObject* context, JQDone done) {
    if (!server.IsGlobal())
        return server.GetPreviewCommandAsync(jobId, realTrayPath, context, std::move(done));
    // The cast relies on IsGlobal() being true only for a CJobRosterClient.
    static_cast<CJobRosterClient&>(server).SetShow3dProgressAsync(
        show3d, context, [&server, jobId, realTrayPath, context, done](const JQReply& set) {
            // If the setting fails, its reply goes to done and no preview is requested.
            if (!set.reached)
                return done(set);
            server.GetPreviewCommandAsync(jobId, realTrayPath, context, done);
        });
}

CJobStepRunner::CJobStepRunner(IJobQueueClient& server, IJobQueueClient& local, QObject* parent)
    : QObject(parent), m_Server(server), m_Local(local) {}

// Call this again only after onDone: the list and the position are shared with replies still due.
void CJobStepRunner::Run(std::vector<JobStep> steps) {
    m_Steps = std::move(steps);
    m_nNext = 0;
    Next();
}

void CJobStepRunner::After(const JQReply& reply) {
    if (!reply.reached) {
        if (onDone)
            onDone(false, reply);
        return;
    }
    Next();
}

void CJobStepRunner::Next() {
    if (m_nNext >= m_Steps.size()) {
        if (onDone)
            onDone(true, {});
        return;
    }
    // The step is copied and the position advanced before anything is called, since a callback may
    // reenter Next or replace the list.
    const JobStep step = m_Steps[m_nNext++];
    auto after = [this](const JQReply& reply) { After(reply); };
    using Kind = JobStep::Kind;
    switch (step.kind) {
    case Kind::Command:
        if (onCall)
            onCall(step);
        return m_Server.GetCommandAsync(step.command, step.job, step.slice, this, after);
    case Kind::Edit:
        if (onCall)
            onCall(step);
        return m_Server.GetEditCommandAsync(step.job, this, [this, step](const JQReply& reply) {
            // The reply's text is the path to open. An empty one is no failure: nothing is opened
            // and the list goes on.
            const std::string path = reply.Text().toStdString();
            if (reply.reached && !path.empty() && onOpen)
                onOpen(step.job, path);
            After(reply);
        });
    case Kind::Window:
        if (onCall)
            onCall(step);
        return m_Server.ShowJQWindowAsync(step.job, step.slice, this, after);
    case Kind::LocalWindow:
        if (onCall)
            onCall(step);
        return m_Local.ShowJQWindowAsync(step.job, step.slice, this, after);
    case Kind::Refresh:
        if (onCall)
            onCall(step);
        return m_Server.RefreshAsync(this, after);
    case Kind::Show3d:
        // A server that is not global has no such setting here, so the step is passed over without
        // telling onCall.
        if (!m_Server.IsGlobal())
            return Next();
        if (onCall)
            onCall(step);
        return static_cast<CJobRosterClient&>(m_Server).SetShow3dProgressAsync(step.show3d, this,
                                                                               after);
    case Kind::Preview:
        return RequestPreview(m_Server, step.job, false, step.show3d, this,
                              [this, step](const JQReply& reply) {
                                  // The owner hears of a failed preview too, before After ends the
                                  // list.
                                  if (onPreview)
                                      onPreview(step.job, reply);
                                  After(reply);
                              });
    case Kind::Reload:
        if (onReload)
            onReload();
        return Next();
    case Kind::AppAbout:
        if (onAppAbout)
            onAppAbout();
        return Next();
    case Kind::PackLogs:
        if (!onPackLogs) {
            JQReply none;
            return After(none);
        }
        if (onCall)
            onCall(step);
        return onPackLogs(step.path, [this](bool made) {
            // The result is wrapped as a reply, so a failed packing ends the list just as an
            // unreached server does.
            JQReply reply;
            reply.reached = made;
            After(reply);
        });
    }
}
