#pragma once
// The job queue server as the tray document sees it: the calls it makes to
// hand a tray over, to take a queued job for editing and to give it back.
// The document never knows which bus or program answers.
#include <cstdint>
#include <string>
#include <vector>

// The figures a job carries to the queue (AddJob, ConfirmEditedJob).
struct JobFigures {
    double modelGrams[3] = {0, 0, 0};
    double supportGrams = 0;
    int timeS = 0;
    double heightMm = 0;
    int slices = 0;
    int jobType = 0;
    std::string resins;  // the model materials, ", " between them
    std::string support; // the support material
};

// A call's outcome: `reached` false when no server answered (nothing is
// known of the call's effect), else the server's value.
struct JobServerReply {
    bool reached = false;
    int value = 0;
    std::string error;
};

class IJobServer {
public:
    virtual ~IJobServer() = default;
    // Whether a server answers now.
    virtual bool IsAvailable() = 0;
    // The new job's number, or -1 when the server refused the job. Not
    // reached with -2: the call may have arrived but its answer was lost and
    // the queue holds no job of `package` (the job may still be queued).
    virtual JobServerReply AddJob(const std::string& package, const std::string& title,
                                  int autoDelete, const JobFigures& figures) = 0;
    virtual JobServerReply GetIsRestricted() = 0;
    // Takes a job for editing: 1 with the tray's path, 0 refused.
    virtual JobServerReply GetEditCommand(int jobId, std::string& trayPath) = 0;
    virtual JobServerReply ConfirmEditedJob(int jobId, const JobFigures& figures) = 0;
    virtual JobServerReply CancelEditedJob(int jobId) = 0;
    // A tray document of this program closed (the printer's own server
    // keeps count; a client program's has nothing to learn).
    virtual JobServerReply OnCloseDoc() { return {}; }
    // The keep-alive of an edit in progress.
    virtual JobServerReply SetContEdited(int jobId) = 0;
    // The number of the queued job whose package is `package`, 0 when none:
    // the answer to an AddJob whose reply was lost.
    virtual JobServerReply FindJobByPackage(const std::string& package) = 0;
    // The station's tray templates (the bytes of its "trays.cfg"); a server
    // without them answers not reached, and the station's own file is read.
    virtual JobServerReply GetTraysData(std::vector<uint8_t>& bytes) {
        bytes.clear();
        return {};
    }
    // The printer's machine record (553 bytes) in job type `mode`, as the
    // server has it from the printer; reached with no bytes when the server
    // has none. A server without the call answers not reached.
    virtual JobServerReply GetMashineVar(int mode, std::vector<uint8_t>& record) {
        (void)mode;
        record.clear();
        return {};
    }
    // Whether this is the printer's own server (false: the station's job
    // queue client program, which forwards to a printer elsewhere).
    virtual bool IsGlobal() const { return true; }
    // The client program's window with its queue brought up, once a job
    // was handed to it (taken or refused); the printer's own server shows
    // nothing.
    virtual void ShowQueueWindow() {}
    // The reason the client program gives for the job it refused last;
    // empty when it gives none.
    virtual std::string RefusalReason() { return {}; }
    // The build options as the server's archive holds them (the material
    // lists, two resolutions and the current material's index); a client
    // program may take the printer's current materials into the station's
    // configuration as it reads them. Reached with no bytes when there are
    // none.
    virtual JobServerReply GetBuildOptions(std::vector<uint8_t>& reply) {
        reply.clear();
        return {};
    }
    // Tells the client program's user that the station's configuration
    // changed (the program shows its desktop alert).
    virtual JobServerReply SetAllert() { return {}; }
    // A material's records in job type `mode` (its process record followed
    // by the machine record, 9576 bytes); reached with no bytes when the
    // server does not know the material.
    virtual JobServerReply GetResinParams(const std::string& resin, const std::string& support,
                                          int mode, std::vector<uint8_t>& records) {
        (void)resin, (void)support, (void)mode;
        records.clear();
        return {};
    }
    // A material mix's process record (9023 bytes) made of `bases` in job
    // type `mode`; `light` asks for the record only (the caller hands it to
    // no engine). Reached with no bytes when the server cannot make it.
    virtual JobServerReply GetComplexResinParams(const std::vector<std::string>& bases,
                                                 const std::string& mix, int mode, bool light,
                                                 std::vector<uint8_t>& record) {
        (void)bases, (void)mix, (void)mode, (void)light;
        record.clear();
        return {};
    }
};
