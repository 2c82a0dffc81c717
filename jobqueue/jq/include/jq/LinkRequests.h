#pragma once
// The request bytes of the job queue link, the sizes of the records that
// cross it as raw bytes, and the update list that request 23 serves.
#include "jq/jqExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jq {

// Request bytes (3 and 31 are none).
enum LinkRequest : uint8_t {
    kReqDelJob = 1,
    kReqGetInfo = 2,
    kReqStopJob = 4,
    kReqRestartJob = 5,
    kReqContJob = 6,
    kReqPauseJob = 7,
    kReqGetJobProp = 8,
    kReqGetMachineProp = 9,
    kReqGetBuildOpts = 10,
    kReqSetBuildOpts = 11,
    kReqGetTrayBmp = 12,
    kReqEditJob = 13,
    kReqConfirmEdit = 14,
    kReqDiscardEdit = 15,
    kReqContEditing = 16,
    kReqGetResinParams = 17,
    kReqGetTraysData = 18,
    kReqGetMachineStatus = 19,
    kReqGetVersion = 20,
    kReqGetComplexResins = 21,
    kReqGetComplexResinParams = 22,
    kReqGetUpdates = 23,
    kReqAddJob = 24,
    kReqResume = 25,
    kReqMoveTop = 26,
    kReqMoveEnd = 27,
    kReqMoveUp = 28,
    kReqMoveDown = 29,
    kReqDelJobFromStudio = 30,
    kReqViewJob = 32,
    kReqGetResinsStatus = 33,
};

// ADD_JOB's answer to the job record: 1 sends the package; any other byte
// refuses it (a peer that knows no other takes it as "not taken").
inline constexpr uint8_t kAddJobTaken = 1;
// Refused: the printer holds other materials than the job's (message 410).
inline constexpr uint8_t kAddJobOtherMaterials = 2;
inline constexpr int kOtherMaterialsMessage = 410;

// Records of the properties library and the printer that travel raw.
inline constexpr std::size_t kMachineVarBytes = 553;      // Machine_Var
inline constexpr std::size_t kMainFrameVarBytes = 9023;   // MainFrame_Var
inline constexpr std::size_t kMainMashineVarBytes = 9576; // MainFrame_Var + Machine_Var
inline constexpr std::size_t kMachineStatusBytes = 41;    // CMachineStatus
// The printing mode's byte in a MainFrame_Var (and so in a MainMashineVar).
inline constexpr std::size_t kFrameModeByte = 528;

// The update list: "Setup.lst" in the update folder, an archive holding one
// "CStringList" object (schema 0) of file names.
inline constexpr const char* kUpdateList = "Setup.lst";
// Writes the list of the folder's files (and of its sub-folder "DiretX"),
// leaving out "setup.log" and the list itself; false when it cannot be written.
JQ_API bool WriteSetupList(const std::string& folder, std::string& error);
// The names of a list file's bytes; false with `error` for damaged bytes.
JQ_API bool ParseSetupList(const std::vector<uint8_t>& bytes, std::vector<std::string>& names,
                           std::string& error);
// Whether a listed name is a plain file name that stays in its folder (no
// separators, no "..", no control characters): the only names either end of
// the link uses.
JQ_API bool IsPlainFileName(const std::string& name);
// The sub-folder ("DiretX" or "") a listed file lives in, on both ends:
// programs other than "setup.exe", cabinets and libraries go into "DiretX".
JQ_API std::string UpdateSubFolder(const std::string& name);

} // namespace jq
