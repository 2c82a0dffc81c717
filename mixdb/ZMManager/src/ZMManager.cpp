/*
 * Answers queries about material mixes and splits a model's slices among materials. The list,
 * folder, coating and composition calls each build a database object, look the mix up and read
 * what they need. Splitting has an order: SetJobParameters or SetJobParametersEx first stores the
 * job's names and pixel sizes, then a ProcessModelSlice call copies that state, gets the mix from
 * GetPreparedMix and hands its targets to SplitSlice. The job, the prepared mixes and the last
 * folder failure are shared between threads under one mutex, which is not held while files are
 * read.
 */
#include "ZMManager.h"

#include "MixNames.h"
#include "StationDatabase.h"
#include "platform/Format.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>

namespace fs = std::filesystem;
using platform::format::Format;
using namespace zm;

namespace {

// A unit file names at most eight materials, Model1 to Model8, so FirstBasics cuts a longer list
// of job materials to its first eight.
constexpr std::size_t kMaxBasics = 8;

std::vector<std::string> FirstBasics(const std::vector<std::string>& names) {
    return std::vector<std::string>(names.begin(),
                                    names.begin() + std::min(names.size(), kMaxBasics));
}

// Ends in "/" like the path SetFolder gives, so the folder queries answer in one form whichever
// branch they take.
std::string FolderOf(const std::string& path) {
    return fs::path(path).parent_path().string() + "/";
}

// The folder of a material set, made when asked; false when it is missing,
// with `reason` when it could not be made.
bool SetFolder(CMixDatabase& db, const std::string& joined, int32_t bCreate, std::string& folder,
               std::string& reason) {
    std::string materials;
    if (!db.MaterialsFolder(materials)) {
        reason = db.Error();
        return false;
    }
    const std::string f = materials + joined + "/";
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be examined counts as no folder and
    // goes on to the branch below.
    if (!fs::is_directory(f, ec)) {
        if (!bCreate) {
            reason = f.substr(0, f.size() - 1) + ": no such folder";
            return false;
        }
        if (!MakeFolder(f, false, reason))
            return false;
    }
    folder = f;
    return true;
}

bool AllSafe(const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(), [](const auto& n) { return IsSafeName(n); });
}

// Counts of the cell values when the stored distribution does not add up to
// the unit's cells. The unit file is not rewritten: a query must never change
// a unit (it would lose its encoding and signature).
bool Distribution(const std::string& path, ZMUnitRecord& unit) {
    // Summed in 64 bits, because five 32-bit counts read from a file could overflow a 32-bit sum.
    int64_t sum = 0;
    for (int32_t c : unit.distribution)
        sum += c;
    if (unit.random || sum == unit.CellCount())
        return true;
    // Reached when the stored counts disagree with the size, for example counts adding up to 6 in
    // a unit of 2 x 2 x 2 = 8 cells. The cells are read into a second record, so on failure the
    // caller's unit stays as it was, and on success its distribution alone changes.
    std::vector<uint8_t> cells;
    ZMUnitRecord again = unit;
    if (!ReadUnitFileAt(path, again, &cells))
        return false;
    unit.distribution = CountCells(cells.data(), cells.size());
    return true;
}

} // namespace

// The mix value whose pixels belong to the first sorted job material. Taken
// from the names where the mix names a job material; otherwise from the mix's
// order relative to the caller's order. Combining the name test with the
// order flag as one condition would hand the second material's pixels to the
// first bitmap whenever the caller gives the materials unsorted.
int CZMManager::FirstSortedPlane(const ZMMixPlanes& mix, const JobState& job) {
    // A mix may carry fewer than two names; a missing one reads as an empty string, so the tests
    // below never index past the end.
    auto material = [&](std::size_t i) {
        return i < mix.materials.size() ? mix.materials[i] : std::string();
    };
    const std::vector<std::string>& sorted = job.sortedNames;
    if (!sorted.empty() && material(0) == sorted[0])
        return 0;
    if (!sorted.empty() && material(1) == sorted[0])
        return 1;
    // The mix does not name the first sorted material but does name the second, so the first must
    // be the other value. With sorted names A, B and a mix of B, X, value 0 is B's and the answer
    // is 1.
    if (sorted.size() > 1 && material(0) == sorted[1])
        return 1;
    if (sorted.size() > 1 && material(1) == sorted[1])
        return 0;
    // No name matched, so order decides. Materials given in sorted order with an unswapped mix
    // give 0; turning round either the caller's order or the mix gives 1; turning round both gives
    // 0 again.
    const bool callerSorted = job.basicNames.empty() || job.basicNames[0] == sorted[0];
    return mix.swap == callerSorted ? 1 : 0;
}

// An empty root means the station's database, and just that case moves the user's old units over;
// a manager opened on a folder of its own leaves them alone. The test must read m_sRoot, since
// root has been moved from.
CZMManager::CZMManager(uint32_t seed, std::string root) : m_nSeed(seed), m_sRoot(std::move(root)) {
    if (m_sRoot.empty())
        AdoptUserUnitsOnce();
}

CMixDatabase CZMManager::Database() const {
    MixSettings settings = ReadMixSettings();
    if (!m_sRoot.empty()) {
        // The root is kept with one trailing "/": "/data/mix" becomes "/data/mix/", and a path
        // that already ends in "/" is taken as it is.
        settings.root = m_sRoot.back() == '/' ? m_sRoot : m_sRoot + "/";
        settings.defaultRoot = false;
    }
    return CMixDatabase(settings, MachineName());
}

// Holds one reason for the whole manager, so the latest folder query replaces it, and a successful
// one clears it to empty.
void CZMManager::KeepFolderFailure(std::string reason) {
    std::lock_guard lock(m_Mutex);
    m_sFolderFailure = std::move(reason);
}

std::string CZMManager::FolderFailure() const {
    std::lock_guard lock(m_Mutex);
    return m_sFolderFailure;
}

// Returns a copy, so the caller works on names and sizes that belong together, without the lock,
// even if another thread sets a new job meanwhile.
CZMManager::JobState CZMManager::Job() const {
    std::lock_guard lock(m_Mutex);
    return m_Job;
}

// Common end of the list queries, which differ in their mode flags and in how many names they
// pass. The list is built aside, so on failure the caller's own list is untouched.
ZMResult CZMManager::List(const std::vector<std::string>& names, int mode,
                          std::vector<std::string>& list) {
    CMixDatabase db = Database();
    std::vector<std::string> strings;
    if (!db.BuildMixList(names, strings, mode))
        return kZMFalse;
    list = std::move(strings);
    return kZMOk;
}

// Without a mix name this gives the materials' folder, or the root of all materials when both
// materials are empty too. With a mix name it gives the folder the mix file was found in, and
// bCreate has no effect.
ZMResult CZMManager::GetZentileMaterialFolder(const std::string& aBasicFirst,
                                              const std::string& aBasicSecond,
                                              const std::string& aZMName, int32_t bCreate,
                                              std::string& aFolder) {
    CMixDatabase db = Database();
    std::string reason;
    // The lambda lets each branch return early while every outcome still passes KeepFolderFailure
    // below. A return placed outside it would leave the reason of an earlier query standing.
    const ZMResult r = [&] {
        if (aZMName.empty()) {
            if (aBasicFirst.empty() && aBasicSecond.empty()) {
                std::string materials;
                if (!db.MaterialsFolder(materials)) {
                    reason = db.Error();
                    return kZMFalse;
                }
                aFolder = materials;
                return kZMOk;
            }
            // Checked before the names are joined into a path that SetFolder may create.
            if (!IsSafeName(aBasicFirst) || !IsSafeName(aBasicSecond)) {
                reason = "a material's name is not usable as a folder's";
                return kZMFalse;
            }
            return SetFolder(db, JoinedName2(aBasicFirst, aBasicSecond), bCreate, aFolder, reason)
                       ? kZMOk
                       : kZMFalse;
        }
        std::string path;
        bool swap = false;
        if (!db.FindMixFile2(aBasicFirst, aBasicSecond, aZMName, path, swap)) {
            reason = "no mix of that name for these materials";
            return kZMFalse;
        }
        aFolder = FolderOf(path);
        return kZMOk;
    }();
    KeepFolderFailure(r == kZMOk ? std::string() : reason);
    return r;
}

ZMResult CZMManager::GetZentileMaterials(const std::string& aBasicFirst,
                                         const std::string& aBasicSecond,
                                         std::vector<std::string>& aCompositeList) {
    return List({aBasicFirst, aBasicSecond}, kModeSubstitute, aCompositeList);
}

ZMResult CZMManager::GetZentileMaterialsEx(const std::string& aBasicFirst,
                                           const std::string& aBasicSecond,
                                           std::vector<std::string>& aCompositeList) {
    return List({aBasicFirst, aBasicSecond}, kModeSubstitute | kModeDescribe, aCompositeList);
}

// Sorts the pair ascending, while SetJobParametersEx sorts descending. For the materials B, A,
// sortedNames[0] is A here and B there, and FirstSortedPlane answers for whichever stands first.
ZMResult CZMManager::SetJobParameters(const std::string& aBasicFirst,
                                      const std::string& aBasicSecond, float aPixSizeX_MM,
                                      float aPixSizeY_MM, float aPixSizeZ_MM) {
    std::lock_guard lock(m_Mutex);
    m_Job.basicNames = {aBasicFirst, aBasicSecond};
    m_Job.sortedNames = m_Job.basicNames;
    std::sort(m_Job.sortedNames.begin(), m_Job.sortedNames.end());
    m_Job.pixelSizeX = aPixSizeX_MM;
    m_Job.pixelSizeY = aPixSizeY_MM;
    m_Job.pixelSizeZ = aPixSizeZ_MM;
    return kZMOk;
}

// The generator is made anew for each slice from the manager's seed, the layer and the mix name.
// The draws therefore do not depend on which slices were split before or on which thread.
platform::random::Random15 CZMManager::SplitRandom(const std::string& name, float slicePosZ,
                                                   float pixelSizeZ) const {
    uint32_t hash = 2166136261u; // FNV-1a of the mix name
    // The bytes must be taken as unsigned: 0xC3 has to enter the hash as 195, whereas a signed
    // char would be sign-extended and change the upper bits as well.
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return platform::random::Random15(
        platform::random::MixSeed(m_nSeed, uint32_t(LayerIndex(slicePosZ, pixelSizeZ)), hash));
}

ZMResult CZMManager::ProcessModelSlice(const std::string& aMaterialName, int32_t aModelSizeX,
                                       int32_t aModelSizeY, float aSlicePosZ_MM, uint8_t* aModel1,
                                       uint8_t* aModel2, uint8_t* aSupport) {
    if (aModelSizeX < 0 || aModelSizeY < 0 || !aModel1 || !aModel2 || !aSupport)
        return kZMInvalidArg;
    const JobState job = Job();
    auto mix = GetPreparedMix(aMaterialName);
    if (!mix)
        return kZMFalse;
    // Since a pair has the values 0 and 1, the second bitmap takes 1 - first: with first = 1,
    // aModel1 gets value 1 and aModel2 value 0. The support bitmap is marked with -1.
    const int first = FirstSortedPlane(*mix, job);
    // A random mix honours its support share here as in the multi-material
    // split, instead of giving every pixel to one of the two materials.
    const std::vector<SplitTarget> targets = {
        {aModel1, first, true}, {aModel2, 1 - first, false}, {aSupport, -1, false}};
    platform::random::Random15 random = SplitRandom(aMaterialName, aSlicePosZ_MM, job.pixelSizeZ);
    SplitSlice(*mix, aModelSizeX, aModelSizeY, aSlicePosZ_MM, job.pixelSizeZ, aModel1, false,
               targets, random);
    return kZMOk;
}

ZMResult CZMManager::GetZentileMaterialsApp(const std::string& aBasicFirst,
                                            const std::string& aBasicSecond,
                                            std::vector<std::string>& aCompositeList,
                                            int32_t allowSubstitute) {
    const int mode = allowSubstitute ? kModeDescribe | kModeExtended | kModeSubstitute
                                     : kModeDescribe | kModeExtended;
    return List({aBasicFirst, aBasicSecond}, mode, aCompositeList);
}

// Each coating becomes "name=value" with one decimal, such as "Gloss=0.5". A unit without coatings
// is a success with an empty list; kZMFalse means the mix was not found or could not be read.
ZMResult CZMManager::GetZentileMaterialCoating(const std::string& aBasicFirst,
                                               const std::string& aBasicSecond,
                                               const std::string& aZMName,
                                               std::vector<std::string>& aCoatingList) {
    CMixDatabase db = Database();
    std::string path;
    bool swap = false;
    ZMUnitRecord unit;
    if (!db.FindMixFile2(aBasicFirst, aBasicSecond, aZMName, path, swap) ||
        !ReadUnitFileAt(path, unit, nullptr))
        return kZMFalse;
    std::vector<std::string> list;
    for (int i = 0; i < 3; ++i)
        if (!unit.coatingNames[i].empty())
            list.push_back(
                Format("%s=%.1f", unit.coatingNames[i].c_str(), double(unit.coatingValues[i])));
    aCoatingList = std::move(list);
    return kZMOk;
}

ZMResult CZMManager::GetZentileMaterialComposition(const std::string& aBasicFirst,
                                                   const std::string& aBasicSecond,
                                                   const std::string& aZMName,
                                                   std::vector<std::string>& aIngredientList) {
    CMixDatabase db = Database();
    std::string path;
    bool swap = false;
    ZMUnitRecord unit;
    if (!db.FindMixFile2(aBasicFirst, aBasicSecond, aZMName, path, swap) ||
        !ReadUnitFileAt(path, unit, nullptr) || !Distribution(path, unit))
        return kZMFalse;
    double values[5] = {};
    if (unit.random) {
        values[0] = unit.randomShares[0];
        values[1] = 1.0f - unit.randomShares[0];
        if (swap)
            std::swap(values[0], values[1]);
    } else {
        // The reader refuses sizes below 1, so this never divides by zero. A swap exchanges the
        // first two places alone: with 8 cells, counts of 6 and 2 are reported as 0.25 and 0.75,
        // while the other three places keep their order.
        const double cells = double(unit.CellCount());
        for (int i = 0; i < 5; ++i) {
            const int j = (swap && i < 2) ? 1 - i : i;
            values[i] = float(unit.distribution[j] / cells);
        }
    }
    std::vector<std::string> list;
    for (double v : values)
        list.push_back(Format("%f", v));
    aIngredientList = std::move(list);
    return kZMOk;
}

ZMResult CZMManager::SetJobParametersEx(std::vector<std::string>& aBasicArr, float aPixSizeX_MM,
                                        float aPixSizeY_MM, float aPixSizeZ_MM) {
    if (aBasicArr.size() < 2)
        return kZMInvalidArg;
    std::lock_guard lock(m_Mutex);
    // Must come before the sort: basicNames keeps the caller's order, which is the order of the
    // bitmaps ProcessModelSliceEx indexes.
    m_Job.basicNames = FirstBasics(aBasicArr);
    // The caller's elements are sorted in place, descending; callers rely on it.
    std::sort(aBasicArr.begin(), aBasicArr.end(), std::greater<>());
    m_Job.sortedNames = FirstBasics(aBasicArr);
    m_Job.pixelSizeX = aPixSizeX_MM;
    m_Job.pixelSizeY = aPixSizeY_MM;
    m_Job.pixelSizeZ = aPixSizeZ_MM;
    return kZMOk;
}

// aModels needs an entry for each of the job's basicNames, as the loop reads aModels[u] for all of
// them. Entries after the first may be null and are then passed over; the first must exist because
// it takes whatever matches nothing.
ZMResult CZMManager::ProcessModelSliceEx(const std::string& aMaterialName, int32_t aModelSizeX,
                                         int32_t aModelSizeY, float aSlicePosZ_MM,
                                         uint8_t* const* aModels, uint8_t* aSupport) {
    if (aModelSizeX < 0 || aModelSizeY < 0 || !aModels || !aModels[0] || !aSupport)
        return kZMInvalidArg;
    const JobState job = Job();
    auto mix = GetPreparedMix(aMaterialName);
    if (!mix)
        return kZMFalse;
    // Each mix value goes to the job material of its name (the last such);
    // "generic" takes the first job material unless a name matches. A value
    // that matches none of the job's materials goes to the first job material
    // too: its pixels stay in the model instead of being lost or written
    // through a missing bitmap.
    const std::size_t values = std::max<std::size_t>(mix->materials.size(), mix->unitMaterials);
    std::vector<SplitTarget> targets;
    // For job materials A, B and a mix of B, generic, X, value 0 goes to bitmap 1, and values 1
    // and 2 go to bitmap 0. A value beyond the mix's list of names is looked up with an empty
    // name.
    for (std::size_t i = 0; i < values; ++i) {
        const std::string name = i < mix->materials.size() ? mix->materials[i] : std::string();
        int target = -1;
        for (std::size_t u = 0; u < job.basicNames.size(); ++u) {
            if (name == job.basicNames[u] && aModels[u])
                target = int(u);
            else if (target < 0 && aModels[u] && strcasecmp(name.c_str(), "generic") == 0)
                target = int(u);
        }
        if (target < 0)
            target = 0;
        targets.push_back({aModels[target], int(i), false});
    }
    targets.push_back({aSupport, -1, false});
    platform::random::Random15 random = SplitRandom(aMaterialName, aSlicePosZ_MM, job.pixelSizeZ);
    SplitSlice(*mix, aModelSizeX, aModelSizeY, aSlicePosZ_MM, job.pixelSizeZ, aModels[0], true,
               targets, random);
    return kZMOk;
}

// Gives the positions, in the job's order, of the job materials found among the mix's first three
// names: job A, B, C with a mix of C, A gives 0, 2. The result may be empty and still be kZMOk.
ZMResult CZMManager::GetMatComp(const std::string& sMatName, std::vector<uint16_t>& compArray) {
    const JobState job = Job();
    auto mix = GetPreparedMix(sMatName);
    if (!mix)
        return kZMFalse;
    std::vector<uint16_t> comp;
    const std::size_t own = std::min<std::size_t>(mix->materials.size(), 3);
    for (std::size_t i = 0; i < job.basicNames.size(); ++i)
        if (std::find(mix->materials.begin(), mix->materials.begin() + own, job.basicNames[i]) !=
            mix->materials.begin() + own)
            comp.push_back(uint16_t(i));
    compArray = std::move(comp);
    return kZMOk;
}

ZMResult CZMManager::GetZentileMaterials3(const std::vector<std::string>& aBasicArr,
                                          std::vector<std::string>& aCompositeList) {
    if (aBasicArr.empty())
        return kZMInvalidArg;
    return List(FirstBasics(aBasicArr), kModeSubstitute, aCompositeList);
}

ZMResult CZMManager::GetZentileMaterialsEx3(const std::vector<std::string>& aBasicArr,
                                            std::vector<std::string>& aCompositeList) {
    if (aBasicArr.empty())
        return kZMInvalidArg;
    return List(FirstBasics(aBasicArr), kModeSubstitute | kModeDescribe, aCompositeList);
}

ZMResult CZMManager::GetZentileMaterialsAppEx(const std::vector<std::string>& aBasicArr,
                                              std::vector<std::string>& aCompositeList,
                                              int32_t allowSubstitute) {
    if (aBasicArr.empty())
        return kZMInvalidArg;
    const int mode = allowSubstitute ? kModeDescribe | kModeExtended | kModeSubstitute
                                     : kModeDescribe | kModeExtended;
    return List(FirstBasics(aBasicArr), mode, aCompositeList);
}

// Works like GetZentileMaterialFolder for up to eight materials: no names give the root of all
// materials, names alone give their joined folder, made if bCreate asks, and a mix name gives the
// folder of its file. An empty name list is decided first, so aZMName is then ignored.
ZMResult CZMManager::GetZentileMaterialFolderEx(const std::vector<std::string>& aBasicArr,
                                                const std::string& aZMName, int32_t bCreate,
                                                std::string& aFolder) {
    CMixDatabase db = Database();
    std::vector<std::string> names = FirstBasics(aBasicArr);
    std::string reason;
    const ZMResult r = [&] {
        if (names.empty()) {
            std::string materials;
            if (!db.MaterialsFolder(materials)) {
                reason = db.Error();
                return kZMFalse;
            }
            aFolder = materials;
            return kZMOk;
        }
        if (aZMName.empty()) {
            if (!AllSafe(names)) {
                reason = "a material's name is not usable as a folder's";
                return kZMFalse;
            }
            return SetFolder(db, JoinedNameN(names), bCreate, aFolder, reason) ? kZMOk : kZMFalse;
        }
        std::string path;
        if (!db.FindMixFileN(names, aZMName, path)) {
            reason = "no mix of that name for these materials";
            return kZMFalse;
        }
        aFolder = FolderOf(path);
        return kZMOk;
    }();
    KeepFolderFailure(r == kZMOk ? std::string() : reason);
    return r;
}

ZMResult CZMManager::GetZentileMaterialCompositionEx(const std::vector<std::string>& aBasicArr,
                                                     const std::string& aZMName,
                                                     std::vector<std::string>& aIngredientList) {
    if (aBasicArr.empty())
        return kZMInvalidArg;
    const std::vector<std::string> names = FirstBasics(aBasicArr);
    const std::size_t n = names.size();
    CMixDatabase db = Database();
    // The search gets a copy, because the answer below is laid out by the caller's order, which
    // names must keep.
    std::vector<std::string> found = names;
    std::string path;
    ZMUnitRecord unit;
    if (!db.FindMixFileN(found, aZMName, path) || !ReadUnitFileAt(path, unit, nullptr) ||
        !Distribution(path, unit))
        return kZMFalse;
    // The answer has five places; with more than five job materials, those
    // after the fifth have no place and are not reported.
    std::vector<std::string> result(5);
    // A job material the unit does not name keeps this "0.0"; computed values have six decimals,
    // such as "0.750000".
    for (std::size_t j = 0; j < std::min<std::size_t>(n, 5); ++j)
        result[j] = "0.0";
    const double cells = double(unit.CellCount());
    for (std::size_t k = 0; k < 5; ++k) {
        if (k >= n) {
            result[k] = Format("%f", unit.random ? double(unit.randomSupportShare) : 0.0);
            continue;
        }
        // Moves the unit's k-th share to the place its material has in the job. For job A, B and a
        // unit of B, A with 6 and 2 of 8 cells, k = 0 writes 0.75 to place 1 and k = 1 writes 0.25
        // to place 0.
        int mapped = -1;
        for (std::size_t j = 0; j < n; ++j)
            if (names[j] == unit.materials[k])
                mapped = int(j);
        if (mapped < 0 || mapped >= 5)
            continue;
        const double value = unit.random ? double(unit.randomShares[k])
                                         : double(float(unit.distribution[k] / cells));
        result[std::size_t(mapped)] = Format("%f", value);
    }
    aIngredientList = std::move(result);
    return kZMOk;
}

ZMResult CZMManager::sMhneName(const std::string& name) {
    // The name becomes a folder name; one that would leave the database
    // folder is refused and the previous name kept.
    if (!IsSafeName(name))
        return kZMInvalidArg;
    SetMachineName(name);
    return kZMOk;
}

// The answer is the file's name without extension, the materials, the text and the colour. The
// number of materials varies, so text and colour are found from the end. The colour is a signed
// decimal: 0xffffffff reads "-1".
ZMResult CZMManager::ReadZMProps(const std::string& sZMPath, std::vector<std::string>& vProps) {
    ZMUnitRecord unit;
    // A failed read may already have filled part of the record, so it is reset; the caller then
    // gets the file's name with default values, and still kZMOk.
    if (!ReadUnitFileAt(sZMPath, unit, nullptr))
        unit = ZMUnitRecord{};
    std::vector<std::string> list;
    list.push_back(fs::path(sZMPath).stem().string());
    for (int i = 0; i < std::clamp(unit.materialCount, 0, 8); ++i)
        list.push_back(unit.materials[i]);
    list.push_back(unit.text);
    list.push_back(std::to_string(int32_t(unit.color)));
    vProps = std::move(list);
    return kZMOk;
}

// Returns the stored mix for the current job's materials, or prepares it on first use. A failure
// is not stored, so the next call searches again.
std::shared_ptr<const ZMMixPlanes> CZMManager::GetPreparedMix(const std::string& name) {
    const JobState job = Job();
    std::string key;
    // The materials are part of the key because one mix name can lead to different files for
    // different materials.
    for (const std::string& n : job.sortedNames)
        key += n + kJoin;
    key += name;
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_PreparedMixes.find(key);
        if (it != m_PreparedMixes.end())
            return it->second;
    }
    std::shared_ptr<const ZMMixPlanes> mix = PrepareMix(name, job);
    if (!mix)
        return nullptr;
    // Preparing ran without the lock, so two threads may have built the same mix. emplace keeps
    // the entry already there, and both callers get that one.
    std::lock_guard lock(m_Mutex);
    return m_PreparedMixes.emplace(key, mix).first->second;
}

// Looks for a mix of all the job's materials together, then for a mix of two neighbouring ones. A
// file that is found but cannot be read does not end the search.
std::shared_ptr<ZMMixPlanes> CZMManager::PrepareMix(const std::string& name, const JobState& job) {
    CMixDatabase db = Database();
    auto read = [&](const std::string& path) -> std::shared_ptr<ZMMixPlanes> {
        ZMUnitRecord unit;
        std::vector<uint8_t> cells;
        // The header is read first to learn whether the unit is random. Asking for the cells of a
        // random unit would make the reader draw them, or refuse the unit when it is too large to
        // draw.
        if (!ReadUnitFileAt(path, unit, nullptr))
            return nullptr;
        if (!unit.random && !ReadUnitFileAt(path, unit, &cells))
            return nullptr;
        return BuildMixPlanes(unit, cells);
    };
    std::vector<std::string> names = job.basicNames;
    std::string path;
    bool swap = false;
    if (db.FindMixFileN(names, name, path, &swap)) {
        if (auto mix = read(path)) {
            // Swapping has a meaning for a pair alone, so the flag stays false for any other
            // number of materials.
            mix->swap = job.basicNames.size() == 2 && swap;
            return mix;
        }
    }
    const std::size_t count = job.basicNames.size();
    // The modulo closes the ring: three materials are tried as 0-1, 1-2 and 2-0. With no job
    // materials the loop does not run, so there is no division by zero.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& a = job.basicNames[i];
        const std::string& b = job.basicNames[(i + 1) % count];
        if (!db.FindMixFile2(a, b, name, path, swap))
            continue;
        if (auto mix = read(path)) {
            // The mix takes the job's own names for the pair, so the later comparisons by name
            // find them among the job's materials.
            mix->materials = {a, b};
            mix->swap = swap;
            return mix;
        }
    }
    return nullptr;
}

// The caller receives an object made with new and owns it. The empty root selects the station's
// database; the seed fixes the draws of random mixes, so equal seeds repeat them.
IZMManager* CreateZMManagerSeeded(uint32_t seed) {
    return new CZMManager(seed, std::string());
}

// An empty root here behaves as in CreateZMManagerSeeded, including the move of the user's units.
IZMManager* CreateZMManagerAt(const std::string& root, uint32_t seed) {
    return new CZMManager(seed, root);
}

// C linkage keeps the exported name unmangled, so a program can look it up by that plain name at
// run time. The seed is a constant, so repeated runs draw random mixes alike.
extern "C" IZMManager* CreateZMManager() {
    return new CZMManager(platform::random::Random15::kDefaultSeed, std::string());
}
