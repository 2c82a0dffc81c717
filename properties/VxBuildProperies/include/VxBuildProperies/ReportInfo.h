#pragma once
// Build report settings: who receives which report, over which channels. The
// library keeps one record per process, stored in "rcp.cfg" in the
// configuration folder; programs that keep settings per job store records in
// their own archives with SerializeReportInfo.
//
// Thread rule: a record is a plain value, one thread at a time. The library's
// own record is reached with GetReportInfo and changed by its owner thread.
#include "VxBuildProperies/ReportDelivery.h"
#include "VxBuildProperies/VxBuildProperiesExport.h"

#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Report events (kReportJobInterruption, kReportEndOfMaterial,
// kReportJobFinished) are the bits of RepItemData::Events; SetClentReportInfo
// and the deliveries are in ReportDelivery.h.

// One recipient: an address-book name (e-mail) or an address (SMS).
class VXBUILDPROPERIES_API RepItemData {
public:
    RepItemData() = default;
    explicit RepItemData(std::string address) : Address(std::move(address)) {}
    RepItemData(std::string address, uint32_t events)
        : Address(std::move(address)), Events(events) {}

    static const platform::archive::ArchiveClass kClass;
    void Serialize(platform::archive::ArchiveWriter& archive) const;
    bool Serialize(platform::archive::ArchiveReader& archive);

    std::string Address;
    uint32_t Events = 0xFFFFF;
};

class VXBUILDPROPERIES_API CReportInfo {
public:
    static const platform::archive::ArchiveClass kClass;

    // Writes the record as one object (class tag, fields, recipient objects),
    // continuing the archive's numbering of classes and objects.
    void Store(platform::archive::ArchiveWriter& archive) const;
    // Reads one object that must be a CReportInfo; false with the reader's
    // reason otherwise (the record is then left as it was).
    bool Load(platform::archive::ArchiveReader& archive);

    std::vector<RepItemData> SmsRecipients;
    std::vector<RepItemData> EmailRecipients;
    int32_t SendByEmail = 0;
    int32_t SendToPrinter = 0;
    int32_t SendToSms = 0;
    int32_t DoSoundAlert = 0;
    int32_t SoundDevice = 0; // 0 voice messages, 1 the PC speaker
    std::string PrinterName; // empty: the default printer; "No Default Printer": none

private:
    bool LoadFields(platform::archive::ArchiveReader& archive);
};

extern "C" {
// The library's own record (owned by the library, never null).
VXBUILDPROPERIES_API CReportInfo* GetReportInfo();
VXBUILDPROPERIES_API CReportInfo* GetRepInfo();
// Reload from / store into "rcp.cfg"; a missing or damaged file gives defaults.
VXBUILDPROPERIES_API void LoadRepParams();
VXBUILDPROPERIES_API void SaveRepParams();
VXBUILDPROPERIES_API int doSoundAlert();
VXBUILDPROPERIES_API int GetSoundDevice();
// True when the computer has a sound output device.
VXBUILDPROPERIES_API bool CheckSoundCard();
// Plays the station's sound `wavName` (a file name of the data folder's
// "Sounds" folder) without waiting and without cutting a sound that plays,
// when the report settings switch sound alerts on with voice messages as the
// device. 1 when the player started; 0 otherwise (a missing file or player
// gives a debug line). A name with a folder in it is refused.
VXBUILDPROPERIES_API int PlaySounfFile(const char* wavName);
}

// Loading: *record = a new record read from the archive (the caller owns it,
// delete it), or null with the archive's reason. Storing: writes *record.
VXBUILDPROPERIES_API void SerializeReportInfo(CReportInfo** record,
                                              platform::archive::ArchiveReader& archive);
VXBUILDPROPERIES_API void SerializeReportInfo(CReportInfo** record,
                                              platform::archive::ArchiveWriter& archive);
