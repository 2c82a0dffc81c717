/*
 * Serves two kinds of call. Folder, list and composition queries name their materials in the
 * arguments, while GetMatComp and the slice calls name just a mix, so they rest on the materials
 * and pixel size given earlier through SetJobParameters or SetJobParametersEx. Helpers take that
 * job as a JobState argument instead of reading m_Job themselves. Prepared mixes are handed out as
 * shared pointers to const data, so a caller can go on using one after the map has let it go.
 */
#pragma once
// The server object behind IZMManager: job materials and pixel size, the
// prepared mixes, and the calls into the database.
// Thread rule: any thread; m_Mutex guards the job state, the prepared mixes
// and the reason of the last failed folder call.
#include "MixDatabase.h"
#include "MixPlanes.h"
#include "ZMManager/IZMManager.h"

#include <map>
#include <mutex>

class CZMManager final : public IZMManager {
public:
    // `root` empty: the configured database.
    CZMManager(uint32_t seed, std::string root);

    // The folder comes back with a closing slash. When the result is not kZMOk, aFolder keeps what
    // the caller had in it.
    ZMResult GetZentileMaterialFolder(const std::string& aBasicFirst,
                                      const std::string& aBasicSecond, const std::string& aZMName,
                                      int32_t bCreate, std::string& aFolder) override;
    ZMResult GetZentileMaterials(const std::string& aBasicFirst, const std::string& aBasicSecond,
                                 std::vector<std::string>& aCompositeList) override;
    ZMResult GetZentileMaterialsEx(const std::string& aBasicFirst, const std::string& aBasicSecond,
                                   std::vector<std::string>& aCompositeList) override;
    ZMResult SetJobParameters(const std::string& aBasicFirst, const std::string& aBasicSecond,
                              float aPixSizeX_MM, float aPixSizeY_MM, float aPixSizeZ_MM) override;
    ZMResult ProcessModelSlice(const std::string& aMaterialName, int32_t aModelSizeX,
                               int32_t aModelSizeY, float aSlicePosZ_MM, uint8_t* aModel1,
                               uint8_t* aModel2, uint8_t* aSupport) override;
    ZMResult GetZentileMaterialsApp(const std::string& aBasicFirst, const std::string& aBasicSecond,
                                    std::vector<std::string>& aCompositeList,
                                    int32_t allowSubstitute) override;
    ZMResult GetZentileMaterialCoating(const std::string& aBasicFirst,
                                       const std::string& aBasicSecond, const std::string& aZMName,
                                       std::vector<std::string>& aCoatingList) override;
    ZMResult GetZentileMaterialComposition(const std::string& aBasicFirst,
                                           const std::string& aBasicSecond,
                                           const std::string& aZMName,
                                           std::vector<std::string>& aIngredientList) override;
    // Unlike SetJobParameters this reorders the caller's own vector, descending, so {"B", "C",
    // "A"} comes back as {"C", "B", "A"}. A single name is refused and left as it was.
    ZMResult SetJobParametersEx(std::vector<std::string>& aBasicArr, float aPixSizeX_MM,
                                float aPixSizeY_MM, float aPixSizeZ_MM) override;
    // No count of planes is passed, so the length of aModels has to be settled between caller and
    // server beforehand.
    ZMResult ProcessModelSliceEx(const std::string& aMaterialName, int32_t aModelSizeX,
                                 int32_t aModelSizeY, float aSlicePosZ_MM, uint8_t* const* aModels,
                                 uint8_t* aSupport) override;
    // The numbers are positions in the caller's order, not in the sorted one. After a job of
    // {Pellix Clear, Rigid White, Rigid Black}, a mix of Generic Hard and Rigid Black gives {2},
    // though sorting moves Rigid Black to position 1. Generic materials give no number.
    ZMResult GetMatComp(const std::string& sMatName, std::vector<uint16_t>& compArray) override;
    ZMResult GetZentileMaterials3(const std::vector<std::string>& aBasicArr,
                                  std::vector<std::string>& aCompositeList) override;
    ZMResult GetZentileMaterialsEx3(const std::vector<std::string>& aBasicArr,
                                    std::vector<std::string>& aCompositeList) override;
    ZMResult GetZentileMaterialsAppEx(const std::vector<std::string>& aBasicArr,
                                      std::vector<std::string>& aCompositeList,
                                      int32_t allowSubstitute) override;
    ZMResult GetZentileMaterialFolderEx(const std::vector<std::string>& aBasicArr,
                                        const std::string& aZMName, int32_t bCreate,
                                        std::string& aFolder) override;
    ZMResult GetZentileMaterialCompositionEx(const std::vector<std::string>& aBasicArr,
                                             const std::string& aZMName,
                                             std::vector<std::string>& aIngredientList) override;
    ZMResult sMhneName(const std::string& name) override;
    ZMResult ReadZMProps(const std::string& sZMPath, std::vector<std::string>& vProps) override;
    // Returned by value, so the text stays valid when a folder call on another thread replaces the
    // stored reason.
    std::string FolderFailure() const override;

    // The prepared mix of a name for the current job materials, or null.
    std::shared_ptr<const zm::ZMMixPlanes> GetPreparedMix(const std::string& name);

private:
    // Both orders are kept because they serve different ends: answers to the caller count in
    // basicNames, while sortedNames has the order in which the names were sorted for the job.
    struct JobState {
        std::vector<std::string> basicNames;  // the caller's order
        std::vector<std::string> sortedNames; // ascending (two) or descending (Ex)
        float pixelSizeX = 0, pixelSizeY = 0, pixelSizeZ = 0;
    };

    // A copy, so one piece of work sees the names and sizes of a single moment even if another
    // thread sets a new job meanwhile.
    JobState Job() const;
    void KeepFolderFailure(std::string reason);
    // No member holds the database, which lets a living server follow a changed Path setting.
    zm::CMixDatabase Database() const;
    static int FirstSortedPlane(const zm::ZMMixPlanes& mix, const JobState& job);
    // The result can still be changed here; once in m_PreparedMixes it is const and may be shared
    // between threads.
    std::shared_ptr<zm::ZMMixPlanes> PrepareMix(const std::string& name, const JobState& job);
    ZMResult List(const std::vector<std::string>& names, int mode, std::vector<std::string>& list);
    // The generator is returned by value and no member keeps its state, so slices do not advance a
    // common sequence.
    platform::random::Random15 SplitRandom(const std::string& name, float slicePosZ,
                                           float pixelSizeZ) const;

    // The seed and the root are const and can be read without m_Mutex.
    const uint32_t m_nSeed;
    const std::string m_sRoot;
    mutable std::mutex m_Mutex;
    std::string m_sFolderFailure; // under m_Mutex
    JobState m_Job;
    // The key is the mix name alone, without materials, so an entry has meaning only together with
    // the job it was prepared for.
    std::map<std::string, std::shared_ptr<const zm::ZMMixPlanes>> m_PreparedMixes;
};
