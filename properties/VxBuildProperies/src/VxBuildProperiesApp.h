#pragma once
// The properties library's process state: the folders and ini paths, the
// current machine and process records and the station settings, the printer
// model tables, the excluded materials and the material names. Created on
// first use (nothing runs in static initialisers) and started then.
//
// Thread rule: any thread. The current records are replaced as whole copies
// under m_RecordsMutex: a reload reads into copies and commits them at the
// end, so a reader that copies under the lock never sees half a record.
// Pointers handed out to the current records stay valid for the process.
#include "PrinterModels.h"

#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include "platform/Encoded.h"

#include "ZMManager/IZMManager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class VxScene;

class CVxBuildProperiesApp {
public:
    // The process's object, created and started on first use, and started
    // again in place when the data or ini folder the environment names is no
    // longer the one it started from (a process that turned to another
    // station: the records then are the new station's, and the pointers
    // handed out stay valid). A station is named before the library's first
    // use in the programs; a change while other threads read the records is
    // not supported.
    static CVxBuildProperiesApp& Get();
    // Drops the process's object so that the next Get() starts afresh from
    // the folders the environment names now. Tests only; no other thread may
    // be using the library.
    static void ResetForTests();

    CVxBuildProperiesApp();
    void InitInstance();
    // Whether the environment now names other folders than those it started from.
    bool NamesAnotherStation() const;
    // Back to the records' defaults and started anew from the folders named now.
    void Restart();

    // The reader (see ParamReader.h); null records mean the current ones, an
    // empty file the machine ini. Current records are committed whole.
    void LoadMachineProcessParams(bool full, const char* material, const char* fileName,
                                  MainFrame_Var* frame, Machine_Var* machine, GlobalProp* global,
                                  bool layer, const char* support);

    // The path of a material file (".vmt") and whether it exists. `support`:
    // the support file of `second`; otherwise `second` non-empty names the
    // combination file of material and `second`. A missing plain file falls
    // back to the generic folder.
    bool ResinConfigFile(const std::string& material, int machineType, bool support,
                         const std::string& second, std::string& path);

    void LoadExcludedResins();
    bool IsExcluded(const std::string& name) const;

    // A log line through the build engine's writer, once start-up has ended.
    void WriteLog(const std::string& line) const;

    // Folders: data and config end with '/'; a config folder of a model too.
    const std::string& DataFolder() const { return m_sDataFolder; }
    std::string ConfigFolder(int machineType);
    const std::string& MachineIniPath() const { return m_sMachineIni; }
    const platform::encoded::Key& Key() const { return m_Key; }
    CPrinterModels& Models() { return m_Models; }
    bool Started() const { return m_bStarted; }
    // "VxStudio.ini" in the ini folder.
    const std::string& StationIniPath() const { return m_sStationIni; }
    // The material-mix database, or null when it could not be opened.
    IZMManager* ZMManager() const { return m_pZM.get(); }

    // The current scene of the tray's build settings (not owned), or null.
    VxScene* Scene() const { return m_pScene.load(); }
    void SetScene(VxScene* scene) { m_pScene.store(scene); }

    // Machine change (see MachineChange.cpp).
    void OnChangeMachineType(const std::string& model, const std::string& material, bool filesOnly);
    void CheckMashineVersion(bool filesOnly);
    void Ignore() { m_bIgnore = true; }
    int SetNewResin(const std::string& material, const std::string& model);
    int ChangeTray(const std::string& model, const std::string& trayName);
    // The printer's machine parameters (the engine's bReadEmbededParams) into
    // the current machine record; the engine's result, 0 without the engine.
    int ReadPrinterIntoCurrent(int printerArg);

    // Copies of the current records, whole, under the lock.
    void CopyCurrent(MainFrame_Var* frame, Machine_Var* machine, GlobalProp* global) const;
    void CommitCurrent(const MainFrame_Var* frame, const Machine_Var* machine,
                       const GlobalProp* global);

    // The current records themselves; writers hold RecordsMutex().
    MainFrame_Var& CurrentFrame() { return m_FrameVar; }
    Machine_Var& CurrentMachine() { return m_MachineVar; }
    GlobalProp& CurrentGlobal() { return m_GlobalProp; }
    MainFrame_Var& ScratchFrame() { return m_ScratchVar; }
    std::recursive_mutex& RecordsMutex() const { return m_RecordsMutex; }

private:
    std::string m_sDataFolder, m_sConfigFolder, m_sMachineIni, m_sDefaultIni;
    platform::encoded::Key m_Key{};
    CPrinterModels m_Models;

    mutable std::recursive_mutex m_RecordsMutex;
    MainFrame_Var m_FrameVar, m_ScratchVar;
    Machine_Var m_MachineVar;
    GlobalProp m_GlobalProp;

    mutable std::mutex m_ExcludedMutex;
    std::set<std::string> m_Excluded;

    std::atomic<bool> m_bStarted{false};
    std::string m_sStationIni;
    std::unique_ptr<IZMManager> m_pZM;
    std::atomic<bool> m_bIgnore{false};
    std::atomic<bool> m_bChangeRunning{false};
    // Machine changes that reloaded the current records.
    std::atomic<unsigned> m_nMachineChanges{0};
    std::atomic<VxScene*> m_pScene{nullptr};
};
