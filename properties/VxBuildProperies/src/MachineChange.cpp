// Switching the station to another printer model, a new current material and
// the tray template that goes with them.
#include "EngineCalls.h"
#include "VxBuildProperiesApp.h"

#include "platform/Debug.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Notify.h"
#include "platform/Profile.h"
#include "platform/Prompt.h"
#include "platform/Scan.h"

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::format::Format;

namespace {

bool IsPlainMachineName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name != "." && name != ".." && name.size() < 256;
}

// How many changes this thread is inside: a change can meet another on its
// own thread (the printer asked for at its end is found to be of another
// model, and the engine switches the station to that one before answering).
thread_local int t_nChangeDepth = 0;

// Two programs must not replace the machine ini at once: a lock on a file in
// the runtime folder, held for the whole change (in place of a named mutex).
// A thread that holds it already goes on: a second lock of the file from the
// same process would wait for the first one, which waits for it to end.
class ChangeLock {
public:
    ChangeLock() {
        if (t_nChangeDepth++ > 0)
            return;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string folder =
            runtime && *runtime ? std::string(runtime) : platform::folders::TempFolder();
        m_fd = open((folder + "/varno-machine-change.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                    0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ChangeLock() {
        --t_nChangeDepth;
        if (m_fd >= 0)
            close(m_fd);
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

private:
    int m_fd = -1;
};

// Replaces `to` with the bytes of `from` (through a temporary file renamed over it).
bool CopyFile(const std::string& from, const std::string& to) {
    std::string bytes;
    return platform::profile::ReadFile(from, bytes) && platform::profile::ReplaceFile(to, bytes);
}

} // namespace

void CVxBuildProperiesApp::OnChangeMachineType(const std::string& model,
                                               const std::string& material, bool filesOnly) {
    if (!IsPlainMachineName(model)) {
        platform::debug::Print("VxBuildProperies: model name refused: %s\n", model.c_str());
        return;
    }
    ChangeLock lock;
    // The process's current folder is never changed: every path below is whole.
    const std::string source = m_sConfigFolder + "Varno " + model + ".default";
    chmod(m_sMachineIni.c_str(), 0644);
    if (!CopyFile(source, m_sMachineIni)) {
        platform::prompt::ShowMessage(Format("Can't overwrite %s", source.c_str()));
        return;
    }
    chmod(m_sDefaultIni.c_str(), 0644);
    CopyFile(source, m_sDefaultIni);
    chmod(m_sDefaultIni.c_str(), 0444);
    chmod(m_sMachineIni.c_str(), 0644);
    if (filesOnly)
        return;

    std::string resin = material;
    if (resin.empty())
        resin = platform::profile::GetString(m_sMachineIni, "Resin Type", "Color", "", 200);

    // The station's own settings survive the change of machine ini.
    GlobalProp kept;
    CopyCurrent(nullptr, nullptr, &kept);
    ++m_nMachineChanges;
    LoadMachineProcessParams(true, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr);
    int printerType = 0;
    GlobalProp global;
    {
        std::lock_guard<std::recursive_mutex> records(m_RecordsMutex);
        GlobalProp& g = m_GlobalProp;
        g.iPort = kept.iPort;
        std::memcpy(g.sAddress, kept.sAddress, sizeof(g.sAddress));
        g.fMaxLogSizeMb = kept.fMaxLogSizeMb;
        g.bWriteLog = kept.bWriteLog;
        g.bWriteDebugLog = kept.bWriteDebugLog;
        global = g;
        printerType = m_MachineVar.PrinterType;
    }
    platform::profile::EditFile(m_sMachineIni, [&](std::string& text) {
        using platform::profile::SetValue;
        SetValue(text, "Machine Settings", "Machine Type", Format("%d", printerType));
        SetValue(text, "Port", "IP_ADDRESS",
                 std::string(global.sAddress, strnlen(global.sAddress, sizeof(global.sAddress))));
        SetValue(text, "Port", "IP_PORT", Format("%d", int(global.iPort)));
        SetValue(text, "Log file", "Write to log file", Format("%d", int(global.bWriteLog)));
        SetValue(text, "Log file", "Write to debug log file",
                 Format("%d", int(global.bWriteDebugLog)));
        SetValue(text, "Log file", "Max File Size (Mb)",
                 Format("%f", double(global.fMaxLogSizeMb)));
        SetValue(text, "Log file", "File name", global.sLogName.str());
        return true;
    });
    SetNewResin(resin, model);
    LoadMachineProcessParams(false, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr);
    m_Models.ModelName(printerType, false, true);
    const int kind = m_Models.MachineKind();
    const bool mixing = kind == 2 || (kind == -1 && m_Models.IsZMMachine(printerType, false));
    if (mixing || m_Models.NumMaterials(printerType) >= 2)
        ReadPrinterIntoCurrent(0);
}

int CVxBuildProperiesApp::ReadPrinterIntoCurrent(int printerArg) {
    const EngineProvider engine = engine::Current();
    if (!engine.bReadEmbededParams)
        return 0;
    // The engine may switch the station to the printer's model while it
    // connects: the records of that change are then asked for again, so that
    // the printer's values land on them instead of the records from before
    // the change being put back. Once connected, the printer is not switched
    // to again, so a second round settles it.
    int result = 0;
    for (int round = 0; round < 3; ++round) {
        const unsigned changes = m_nMachineChanges;
        Machine_Var machine;
        CopyCurrent(nullptr, &machine, nullptr);
        result = engine.bReadEmbededParams(printerArg, &machine);
        if (changes == m_nMachineChanges) {
            CommitCurrent(nullptr, &machine, nullptr);
            break;
        }
    }
    return result;
}

void CVxBuildProperiesApp::CheckMashineVersion(bool filesOnly) {
    int connected;
    {
        std::lock_guard<std::recursive_mutex> records(m_RecordsMutex);
        connected = m_MachineVar.PrinterType;
    }
    const int configured =
        platform::profile::GetInt(m_sMachineIni, "Machine Settings", "Machine Type", 2);
    const int chosen =
        platform::profile::GetInt(m_sMachineIni, "Machine Settings", "Chosen Machine Type", -1);
    const int limit = m_Models.LastPrinterType();
    if (chosen >= 0 && chosen <= limit) {
        // Emptied first, so a chosen type is applied once.
        platform::profile::WriteString(m_sMachineIni, "Machine Settings", "Chosen Machine Type",
                                       "");
        OnChangeMachineType(m_Models.ModelName(chosen, false, false), "", filesOnly);
        return;
    }
    if (m_bIgnore)
        return;
    if (connected >= 0 && connected <= limit && connected != configured &&
        !m_bChangeRunning.exchange(true)) {
        OnChangeMachineType(m_Models.ModelName(connected, false, false), "", false);
        m_bChangeRunning = false;
    }
}

int CVxBuildProperiesApp::SetNewResin(const std::string& material, const std::string& model) {
    std::string path, text, error;
    ResinConfigFile(material, 0, false, "", path);
    platform::profile::WriteString(m_sMachineIni, "Resin Type", "Color", material);
    platform::profile::Document generic;
    if (platform::encoded::ReadFile(path, m_Key, text, error))
        generic.Parse(std::move(text));
    std::string tray = generic.GetString("Tray", "Name", "");
    const int code =
        platform::profile::GetInt(m_sMachineIni, "Machine Settings", "Machine Type", 2);
    ResinConfigFile(material, code, false, "", path);
    platform::profile::Document specific;
    if (platform::encoded::ReadFile(path, m_Key, text, error))
        specific.Parse(std::move(text));
    tray = specific.GetString("Tray", "Name", tray);
    ChangeTray(model, tray);
    std::string reason;
    if (!platform::notify::SendPrinterChanged(code, &reason)) {
        platform::debug::Print("VxBuildProperies: printer change not told: %s\n", reason.c_str());
        return 0;
    }
    return 1;
}

int CVxBuildProperiesApp::ChangeTray(const std::string& model, const std::string& trayName) {
    std::string root = platform::profile::GetString(m_sStationIni, "Env", "QR_ROOT", "", 257);
    for (char& c : root)
        if (c == '\\')
            c = '/';
    if (!IsPlainMachineName(model) || (!trayName.empty() && !IsPlainMachineName(trayName)))
        return 0;
    const std::string base = root + "/Template/Models/10Inch";
    std::string templ = base + " " + model + " " + trayName + ".vrntf";
    struct stat st {};
    if (stat(templ.c_str(), &st) != 0)
        templ = base + " " + model + ".vrntf";
    const std::string target = base + ".vrntf";
    std::string bytes;
    if (!platform::profile::ReadFile(templ, bytes) ||
        !platform::profile::ReplaceFile(target, bytes))
        return 0;
    // The tray box: "Value x,y,z" after the lines naming VxTrayMin and VxTrayMax.
    auto writeCorner = [&](const char* key, const char* x, const char* y, const char* z,
                           std::size_t at) {
        float vx = 0, vy = 0, vz = 0;
        const std::size_t value = bytes.find("Value", at);
        if (value == std::string::npos ||
            platform::scan::Scan(bytes.c_str() + value, "Value %f,%f,%f", &vx, &vy, &vz) != 3)
            return;
        platform::profile::EditFile(m_sStationIni, [&](std::string& text) {
            using platform::profile::SetValue;
            SetValue(text, "VxTray", key, Format("%f,%f,%f", vx, vy, vz));
            SetValue(text, "VxTray", x, Format("%f", vx));
            SetValue(text, "VxTray", y, Format("%f", vy));
            SetValue(text, "VxTray", z, Format("%f", vz));
            return true;
        });
    };
    std::size_t lineAt = 0;
    while (lineAt < bytes.size()) {
        std::size_t end = bytes.find('\n', lineAt);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(lineAt, std::min<std::size_t>(end - lineAt, 255));
        if (line.find("VxTrayMin") != std::string::npos)
            writeCorner("VxTrayMin", "MinX", "MinY", "MinZ", end);
        else if (line.find("VxTrayMax") != std::string::npos &&
                 line.find("VxTrayMaxV") == std::string::npos)
            writeCorner("VxTrayMax", "MaxX", "MaxY", "MaxZ", end);
        lineAt = end + 1;
    }
    return 1;
}
