#pragma once
// What the link's server asks of the program that serves it: the queue
// (through the daemon's main thread, which alone changes the queue) and the station's materials and
// printer. The requests past the queue's own have neutral answers here, so that a server without
// the properties library or the printer still answers them.
// Thread rule: called from the server's connection threads.
#include "jq/BuildOptions.h"
#include "jq/JobProperties.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jq {

class ILinkQueue {
public:
    virtual ~ILinkQueue() = default;
    virtual void DeleteJob(int key) = 0;                          // posted
    virtual void JobCommand(int key, int command, int slice) = 0; // waits
    // Adds the job (archive bytes of a "CJobInfo" whose package is in
    // place) and sets it Waiting; its number, -1 when it is refused, 0 when
    // the queue did not answer in time (the job may still be added, with
    // its package).
    virtual int AddJob(const std::string& jobBytes) = 0;
    // Asked before a new job's package is received (archive bytes of its
    // "CJobInfo"): 0 when it may come, else the message number of the reason
    // it would not be queued (410: the printer holds other materials).
    virtual int CheckNewJob(const std::string& /*jobBytes*/) { return 0; }
    virtual void SetJobState(int key, int state) = 0; // posted
    // The queue job's state, 9 when there is none (waits).
    virtual int JobState(int key) = 0;
    // The edited job is back (archive bytes of its "CJobInfo", the package
    // in place); waits.
    virtual void ConfirmEdit(int key, const std::string& jobBytes) = 0;
    virtual void KeepEditAlive(int key) = 0; // posted
    virtual void DeleteForTray(int key) = 0; // posted
    // The queue and history parts: archive bytes of the job count, the jobs
    // and the current job's number (-1 for the history).
    virtual std::string QueuePart() = 0;
    virtual std::string HistoryPart() = 0;
    virtual void ConnectionEnded() = 0;

    // Request 8: the queue job's models and figures; left empty when unknown.
    virtual void JobProperties(int /*key*/, CJobProperties& /*props*/) {}
    // Request 12: the path of the job's tray picture, or empty.
    virtual std::string TrayPicture(int /*key*/) { return {}; }
    // Requests 13 and 32: the path of a packed file of the queue job, or empty.
    virtual std::string JobPackage(int /*key*/) { return {}; }
    // Request 13, once the package went out whole: the job is being edited.
    virtual void StartEditing(int /*key*/) {}
    // Request 19: the printer's status record (41 bytes); its result.
    virtual int MachineStatus(std::vector<uint8_t>& /*status*/) { return 0; }
    // Request 33: the material status words.
    virtual std::vector<uint32_t> ResinsStatus() { return {}; }

    // Request 9: the machine record (553 bytes) for the printing mode; the
    // result of reading it.
    virtual int MachineVar(uint8_t /*mode*/, std::vector<uint8_t>& /*record*/) { return 0; }
    // Request 10: the build options; the index of the current material (-1
    // when not listed, 1 without material files).
    virtual int BuildOptions(CBuildOptions& /*options*/) { return 1; }
    // Request 11: the model material the client chose.
    virtual void SetBuildResin(const std::string& /*material*/) {}
    // Request 17: the 9576-byte record of a material text ("material" or
    // "material,support") in a printing mode; non-zero on success.
    virtual int ResinParams(const std::string& /*text*/, uint8_t /*mode*/,
                            std::vector<uint8_t>& /*record*/) {
        return 0;
    }
    // Request 18: the bytes of the station's "trays.cfg"; empty when none.
    virtual std::vector<uint8_t> TraysData() { return {}; }
    // Request 21: the composite materials of the base materials.
    virtual bool ComplexResins(const std::vector<std::string>& /*bases*/,
                               std::vector<std::string>& /*out*/) {
        return false;
    }
    // Request 22: the 9023-byte record of a composite material; non-zero on
    // success (the record goes out either way).
    virtual int ComplexResinParams(const std::vector<std::string>& /*bases*/,
                                   const std::string& /*name*/, uint8_t /*mode*/,
                                   std::vector<uint8_t>& /*record*/) {
        return 0;
    }
};

} // namespace jq
