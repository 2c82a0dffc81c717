#pragma once
// The material-mix database: a folder tree of unit files. Under the root,
// "Materials/" (or "Materials/<machine>/" when that folder exists) holds one
// folder per set of basic materials, named from the sorted names joined by
// "_+_"; each holds the units of the mixes of that set.
//
// CMixDatabase answers one call: it takes a snapshot of the settings and the
// machine name when made, and shares the process-wide list cache.
// Thread rule: one object per call on any thread; the cache is guarded.
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zm {

// List modes: bits that may be combined.
enum : int {
    kModeDescribe = 1,   // read and show description, visibility and colour
    kModeExtended = 2,   // strings carry the materials
    kModeSubstitute = 4, // admit generic and family-matched folders, rank, hide duplicates
};

struct MixListEntry {
    std::string name;
    std::array<std::string, 8> materials;
    uint32_t color = 0x808080;
    std::string text;
    bool visible = true;
    int rank = 0; // -1: hidden as a duplicate name
    bool swap = false;
    int materialCount = 2;
};
using MixList = std::vector<MixListEntry>;

struct MixSettings {
    std::string root; // ends in "/"
    bool defaultRoot = true;
    int expirySec = 10; // lifetime of a cached list
};

// The settings of the station's database (StationDatabase.h): "Path" and
// "Query Expiration (sec)" (default 10) of section "Zmdesign\Database".
MixSettings ReadMixSettings();

// Process-wide state every server object shares: the machine name and the
// list cache. Tests reset it.
std::string MachineName();
void SetMachineName(const std::string& name);
void ResetMixProcessState();

// Milliseconds since the process (this library) started.
int64_t ProcessMillis();

class CMixDatabase {
public:
    CMixDatabase(MixSettings settings, std::string machineName);

    // The materials folder (created when missing); false when it cannot be
    // made, with Error() saying which folder and why.
    bool MaterialsFolder(std::string& folder);
    const std::string& Error() const { return m_sError; }

    bool CollectMixes2(const std::string& a, const std::string& b, MixList& list, int mode);
    bool CollectMixesN(const std::vector<std::string>& names, MixList& list, int mode);
    std::shared_ptr<const MixList> CachedList2(const std::string& a, const std::string& b,
                                               int mode);
    std::shared_ptr<const MixList> CachedListN(const std::vector<std::string>& names, int mode);

    // The list strings of a set of basic materials, as the list methods return
    // them (duplicates removed for three names and more); false when a list
    // cannot be built.
    bool BuildMixList(const std::vector<std::string>& names, std::vector<std::string>& strings,
                      int mode);

    // Finds the unit of a named mix among the mixes of two materials.
    bool FindMixFile2(const std::string& a, const std::string& b, const std::string& name,
                      std::string& path, bool& swap);
    // ... among the mixes of a set and its subsets; on success `names` becomes
    // the set where it was found (two names exchanged when the mix has them
    // the other way round, which `swap` then tells).
    bool FindMixFileN(std::vector<std::string>& names, const std::string& name, std::string& path,
                      bool* swap = nullptr);

    static std::vector<std::string> FormatListEntries(const MixList& list, int mode);
    static void RankSubstitutes(const std::string& a, const std::string& b, MixList& list);

private:
    void ScanMixFolder2(const std::string& materials, const std::string& a, const std::string& b,
                        MixList& list, int mode);
    void ScanMixFolderN(const std::string& materials, const std::vector<std::string>& names,
                        MixList& list, int mode);
    void ScanAnyFolders(const std::string& materials, const std::string& a, const std::string& b,
                        MixList& list, int mode);
    std::shared_ptr<const MixList> Cached(const std::string& key, bool collect2,
                                          const std::vector<std::string>& names, int mode);
    bool ListForBasics(const std::vector<std::string>& names, std::vector<std::string>& strings,
                       int mode, std::set<std::string>& visited);
    bool FindMixFileN(std::vector<std::string>& names, const std::string& name, std::string& path,
                      bool* swap, std::set<std::string>& searched);

    MixSettings m_Settings;
    std::string m_sMachine;
    std::string m_sError; // why MaterialsFolder failed
};

// Makes `path` a folder (with the folders above it when `parents`); true
// when it is one afterwards, else false with `reason` ("PATH: why").
bool MakeFolder(const std::string& path, bool parents, std::string& reason);

} // namespace zm
