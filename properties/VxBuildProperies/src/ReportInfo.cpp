/*
 * Holds the process's record of notification settings and moves it between memory, rcp.cfg and the
 * code that delivers reports. GetReportInfo loads the record on first use; LoadReportSettings
 * reads the file through an archive or builds defaults from the machine ini, and
 * SaveReportSettings writes the record back. Once created, the record is overwritten in place, so
 * its address stays the same. The sound functions take their switches from it, and ViewOf passes
 * its values to the deliveries. Store and LoadFields together define the file layout and must
 * handle the same fields in the same order.
 */
#include "VxBuildProperies/ReportInfo.h"

#include "ReportSettings.h"
#include "VxBuildProperiesApp.h"

#include "platform/Debug.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Prompt.h"
#include "platform/Sound.h"

#include <dirent.h>
#include <memory>
#include <mutex>

const platform::archive::ArchiveClass RepItemData::kClass{"RepItemData", 0};
const platform::archive::ArchiveClass CReportInfo::kClass{"CReportInfo", 0};

namespace {

// The smallest recipient object: a class tag, an empty address, the events.
constexpr std::size_t kMinRecipientBytes = 2 + 1 + 4;

// A failure leaves the recipients read so far in the list, so the caller has to discard it, as
// Load does with the whole record.
bool ReadRecipients(platform::archive::ArchiveReader& archive, std::vector<RepItemData>& out,
                    const char* what) {
    std::uint32_t count = 0;
    // The count comes from the file. It is checked with the smallest recipient size, 7 bytes,
    // before the loop starts to fill the vector.
    if (!archive.ReadU32(count) || !archive.CheckCount(count, kMinRecipientBytes, what))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        platform::archive::ObjectTag tag;
        if (!archive.ReadObjectOf(RepItemData::kClass, tag, false))
            return false;
        RepItemData item;
        if (!item.Serialize(archive))
            return false;
        out.push_back(std::move(item));
    }
    return true;
}

void WriteRecipients(platform::archive::ArchiveWriter& archive,
                     const std::vector<RepItemData>& items) {
    // The count goes first because ReadRecipients needs it to know how many objects follow.
    archive.WriteU32(std::uint32_t(items.size()));
    for (const RepItemData& item : items)
        if (archive.BeginObject(RepItemData::kClass, &item))
            item.Serialize(archive);
}

} // namespace

void RepItemData::Serialize(platform::archive::ArchiveWriter& archive) const {
    archive.WriteString(Address);
    archive.WriteU32(Events);
}

bool RepItemData::Serialize(platform::archive::ArchiveReader& archive) {
    return archive.ReadString(Address) && archive.ReadU32(Events);
}

void CReportInfo::Store(platform::archive::ArchiveWriter& archive) const {
    if (!archive.BeginObject(kClass, this))
        return;
    archive.WriteI32(SendByEmail);
    archive.WriteI32(SendToPrinter);
    archive.WriteI32(SendToSms);
    archive.WriteString(PrinterName);
    archive.WriteI32(DoSoundAlert);
    archive.WriteI32(SoundDevice);
    WriteRecipients(archive, EmailRecipients);
    WriteRecipients(archive, SmsRecipients);
}

bool CReportInfo::LoadFields(platform::archive::ArchiveReader& archive) {
    if (!archive.ReadI32(SendByEmail) || !archive.ReadI32(SendToPrinter) ||
        !archive.ReadI32(SendToSms) || !archive.ReadString(PrinterName) ||
        !archive.ReadI32(DoSoundAlert) || !archive.ReadI32(SoundDevice))
        return false;
    // ReadRecipients appends, so both lists must be empty before it runs.
    EmailRecipients.clear();
    SmsRecipients.clear();
    return ReadRecipients(archive, EmailRecipients, "e-mail recipients") &&
           ReadRecipients(archive, SmsRecipients, "SMS recipients");
}

// The fields go into a separate record that is moved over only after all of them were read, so a
// failed load leaves this object unchanged.
bool CReportInfo::Load(platform::archive::ArchiveReader& archive) {
    platform::archive::ObjectTag tag;
    if (!archive.ReadObjectOf(kClass, tag, false))
        return false;
    CReportInfo read;
    if (!read.LoadFields(archive))
        return false;
    *this = std::move(read);
    return true;
}

// ---- the library's record and "rcp.cfg" -------------------------------------

namespace {

// The pointer is null until the first load and then keeps the same object. The mutex guards the
// pointer and the overwriting of the record behind it.
struct ReportState {
    std::mutex mutex;
    std::unique_ptr<CReportInfo> current;
};

ReportState& State() {
    // A local static is built on first use, so the state exists even if it is asked for while
    // other globals are still being constructed.
    static ReportState state;
    return state;
}

// "rcp.cfg" lies in the configuration folder: the folder of the library file,
// where the settings once lay, is not writable on this system.
std::string ReportFile(const CVxBuildProperiesApp& app) {
    return app.DataFolder() + "Config/rcp.cfg";
}

// Without ini entries the three ways of sending are off and the sound alert is on.
std::unique_ptr<CReportInfo> DefaultReport(const CVxBuildProperiesApp& app) {
    auto info = std::make_unique<CReportInfo>();
    const std::string ini = app.MachineIniPath();
    info->SendByEmail = platform::profile::GetInt(ini, "Reports", "Send by Email", 0);
    info->SendToPrinter = platform::profile::GetInt(ini, "Reports", "Send to Printer", 0);
    info->SendToSms = platform::profile::GetInt(ini, "Reports", "Send to SMS", 0);
    info->DoSoundAlert = platform::profile::GetInt(ini, "Reports", "Do Sound Alert", 1);
    // PlaySounfFile plays only when the device is 0, so a computer without a playback device
    // starts with 1 and stays silent.
    info->SoundDevice = CheckSoundCard() ? 0 : 1;
    return info;
}

// The deliveries read a record through this view; null means the library's own.
ReportSettingsView ViewOf(const CReportInfo* record) {
    ReportSettingsView view;
    // With a null record this call can trigger the first load of the settings.
    const CReportInfo* info = record ? record : GetReportInfo();
    view.sendByEmail = info->SendByEmail;
    view.sendToPrinter = info->SendToPrinter;
    view.sendToSms = info->SendToSms;
    view.doSoundAlert = info->DoSoundAlert;
    view.soundDevice = info->SoundDevice;
    view.printerName = info->PrinterName;
    for (const RepItemData& item : info->EmailRecipients)
        view.email.push_back({item.Address, item.Events});
    for (const RepItemData& item : info->SmsRecipients)
        view.sms.push_back({item.Address, item.Events});
    return view;
}

// Registered when the library loads: storing a pointer starts nothing.
struct DeliveryRegistration {
    DeliveryRegistration() { SetReportSettingsReader(&ViewOf); }
};
const DeliveryRegistration g_DeliveryRegistration;

} // namespace

bool CheckSoundCard() {
    // A playback device of the sound system: /dev/snd/pcmC<card>D<device>p.
    DIR* dir = opendir("/dev/snd");
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // pcmC0D0p passes, while the capture device pcmC0D0c does not. The or keeps an earlier
        // match when later entries do not fit.
        found |= name.size() > 4 && name.compare(0, 3, "pcm") == 0 && name.back() == 'p';
    }
    closedir(dir);
    return found;
}

void LoadReportSettings(const CVxBuildProperiesApp& app) {
    std::string bytes, error;
    std::unique_ptr<CReportInfo> info;
    // A file that cannot be read leads to the defaults without a message; one that is read but
    // does not load is reported first.
    if (platform::profile::ReadFile(ReportFile(app), bytes, &error)) {
        platform::archive::ArchiveReader archive(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        info = std::make_unique<CReportInfo>();
        if (!info->Load(archive)) {
            platform::debug::Print("VxBuildProperies: %s: %s; report defaults\n",
                                   ReportFile(app).c_str(), archive.Error().c_str());
            info.reset();
        }
    }
    if (!info)
        info = DefaultReport(app);
    ReportState& state = State();
    // The file work is done by now, so the lock covers only the replacement. The mutex is not
    // recursive, so no caller may hold it when this function runs.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.current)
        *state.current = *info; // the record's address stays valid for its holders
    else
        state.current = std::move(info);
}

void LoadRepParams() {
    LoadReportSettings(CVxBuildProperiesApp::Get());
}

bool SaveReportSettings(std::string& message) {
    const std::string file = ReportFile(CVxBuildProperiesApp::Get());
    platform::archive::ArchiveWriter archive;
    GetReportInfo()->Store(archive);
    const std::vector<std::uint8_t>& bytes = archive.Bytes();
    // The archive's state is tested before the file is replaced, so a record that failed to
    // serialize does not overwrite the stored one.
    if (archive.Ok() && platform::profile::ReplaceFile(
                            file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}))
        return true;
    message = "The notification settings could not be saved: an error occurred while writing " +
              file + ".";
    return false;
}

void SaveRepParams() {
    // Settings confirmed by the operator but lost silently would leave reports
    // going to the old recipients.
    std::string message;
    if (!SaveReportSettings(message))
        platform::prompt::ShowMessage(message);
}

CReportInfo* GetReportInfo() {
    // The library first follows the station the process names now: a start
    // for another station loads that station's report settings.
    CVxBuildProperiesApp::Get();
    ReportState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.current)
            return state.current.get();
    }
    // The block above has released the mutex, which LoadReportSettings takes again; holding it
    // across this call would deadlock.
    LoadRepParams();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.current.get();
}

CReportInfo* GetRepInfo() {
    return GetReportInfo();
}

int PlaySounfFile(const char* wavName) {
    // The result is 1 only when the file was played. An empty name, a switched-off alert or a
    // device other than 0 gives 0 without any attempt.
    if (!wavName || !*wavName || !doSoundAlert() || GetSoundDevice() != 0)
        return 0;
    const std::string name = wavName;
    // Only a plain file name is accepted, which keeps the path inside the Sounds folder: ../a.wav
    // is refused for its slash.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return 0;
    const std::string path = platform::folders::DataFolder() + "/Sounds/" + name;
    if (platform::sound::PlayFile(path))
        return 1;
    platform::debug::Print("Sound not played: %s\n", path.c_str());
    return 0;
}

int doSoundAlert() {
    return GetReportInfo()->DoSoundAlert;
}
int GetSoundDevice() {
    return GetReportInfo()->SoundDevice;
}

// On success the caller owns the new record and must delete it; on failure *record becomes null.
// The pointer stored there before is overwritten, not deleted.
void SerializeReportInfo(CReportInfo** record, platform::archive::ArchiveReader& archive) {
    if (!record)
        return;
    auto info = std::make_unique<CReportInfo>();
    *record = info->Load(archive) ? info.release() : nullptr;
}

// A null at either level writes nothing to the archive.
void SerializeReportInfo(CReportInfo** record, platform::archive::ArchiveWriter& archive) {
    if (record && *record)
        (*record)->Store(archive);
}
