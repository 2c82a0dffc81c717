#pragma once
// Printer models by machine type code: names from "Names.ini" (or the built-in
// table), the installed models of the Config folder, the machine kind and
// material count caches, platforms and groups, build mode names and the ini
// sections of each mode, and the display names of materials.
//
// Thread rule: any thread; one mutex guards the tables and the two caches.
#include "platform/Encoded.h"
#include "platform/Profile.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CPrinterModels {
public:
    // `configFolder` ends without a slash; `machineIni` names "varno.ini".
    void SetFolders(const std::string& configFolder, const std::string& machineIni,
                    const platform::encoded::Key& key);

    // Start-up: the installed models ("Varno *.default" with a positive
    // "Machine Type"), display names from [Machine Names], material names.
    void ScanInstalled();

    std::string ModelName(int code, bool installed, bool refresh);
    static int PrinterVersion(const std::string& name);
    bool IsZMMachine(int code, bool refresh);
    int NumMaterials(int code);
    bool IsMultiMaterialType(int code) { return NumMaterials(code) > 1; }
    bool IsVesk(int code);
    bool IsSorel(int code);
    void ResetData();
    int LastPrinterType();
    int LastPlatformType();
    int LastGroupType();
    std::string PlatformName(int index, bool platform);
    int PlatformType(int code);
    int GroupIndex(int code);
    int IsVisible(int code);
    std::vector<std::string> Images();
    int MachineKind();
    int MaterialCount();

    std::string ModeName(int mode, bool shortName);
    std::string ModeSectionName(unsigned mode, bool allowMultiple, bool allowOneLamp);

    std::string GuiMaterialName(const std::string& name);
    std::string IntMaterialName(const std::string& name);

    // The path of "Names.ini" and whether it was encoded (read in memory).
    std::string NamesPath() const;

private:
    void LoadNamesLocked();
    void LoadTablesLocked();
    std::string ModelNameLocked(int code, bool installed, bool refresh);
    std::string NameOfCodeLocked(int code);
    int ModelKeyLocked(int code, const char* key, int fallback);

    mutable std::mutex m_Mutex;
    std::string m_sConfigFolder, m_sMachineIni;
    platform::encoded::Key m_Key{};
    bool m_bNamesLoaded = false;
    platform::profile::Document m_Names;
    std::vector<std::string> m_MachineTypes, m_Images, m_Platforms, m_Groups;
    std::vector<std::string> m_Installed, m_InstalledPlatform;
    std::map<std::string, std::string> m_GuiNames, m_IntNames;
    int m_nKind = -1, m_nMaterials = -1;
};
