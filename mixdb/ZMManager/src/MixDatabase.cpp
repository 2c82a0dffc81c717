/*
 * Lists the mixes stored as unit files under a materials folder and finds the file of a named mix.
 * Queries pass through a cache, which on a miss scans the folders that fit the requested material
 * names and reads the head of each unit file found there. With substitution on, the entries are
 * also ranked, and those marked with a negative rank are left out when the list is turned into
 * strings. The cache and the machine name belong to the whole process and sit behind one mutex;
 * cached lists are shared as const, so they can be read without it.
 */
#include "MixDatabase.h"

#include "MixNames.h"
#include "StationDatabase.h"
#include "ZMManager/ZMUnitFile.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Scan.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <unordered_set>

namespace fs = std::filesystem;
using platform::format::Format;

namespace zm {
namespace {

// The stamp is the ProcessMillis time at which the query began, not the time at which the list was
// ready.
struct CachedList {
    int64_t stamp = 0;
    std::shared_ptr<const MixList> list;
};

// The mutex guards both the machine name and the cache. It is not recursive, so no function that
// takes it may be called while it is held.
struct ProcessState {
    std::mutex mutex;
    std::string machine;
    std::map<std::string, CachedList> cache;
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

// Zero point of ProcessMillis. The steady clock keeps cache ages right when the system time is
// changed.
const auto kStart = std::chrono::steady_clock::now();

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Unit files of a folder, sorted by name so listings do not depend on the
// order the file system keeps. The extension compares without regard to case.
std::vector<fs::path> UnitFilesOf(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A folder that is missing or cannot be opened sets ec, so the loop does not run and the
    // result is empty; no exception is thrown.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string ext = p.extension().string();
        if (strcasecmp(ext.c_str(), ".zmu") == 0 && it->is_regular_file(ec))
            files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> Without(const std::vector<std::string>& names, std::size_t k) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (i != k)
            rest.push_back(names[i]);
    return rest;
}

// Ending each name with a line feed keeps {"ab", "c"} and {"a", "bc"} apart. The order of the
// names counts, so the same set in another order has another key.
std::string SetKey(const std::vector<std::string>& names) {
    std::string key;
    for (const std::string& n : names)
        key += n + '\n';
    return key;
}

} // namespace

MixSettings ReadMixSettings() {
    const std::string ini = StationMixIni();
    const std::string section = "Zmdesign\\Database";
    MixSettings s;
    // True when no path is configured. MaterialsFolder makes the root folder only in that case; a
    // configured root that does not exist is left unmade and the query fails.
    s.defaultRoot = platform::profile::GetString(ini, section, "Path").empty();
    std::string root = StationMixRoot();
    // back() needs a non-empty root. Later code appends folder names straight to the root and
    // relies on the slash.
    if (root.back() != '/')
        root += '/';
    s.root = root;
    const std::string expiry =
        platform::profile::GetString(ini, section, "Query Expiration (sec)", "10");
    // The scanned number is taken over only when the scan converts one; otherwise expirySec keeps
    // the initial value of MixSettings.
    int seconds = 10;
    if (platform::scan::Scan(expiry.c_str(), "%d", &seconds) == 1)
        s.expirySec = seconds;
    return s;
}

std::string MachineName() {
    std::lock_guard lock(State().mutex);
    return State().machine;
}

void SetMachineName(const std::string& name) {
    std::lock_guard lock(State().mutex);
    State().machine = name;
}

// Lists already handed out stay valid after the clear, since their holders share ownership.
void ResetMixProcessState() {
    std::lock_guard lock(State().mutex);
    State().machine.clear();
    State().cache.clear();
}

int64_t ProcessMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 kStart)
        .count();
}

CMixDatabase::CMixDatabase(MixSettings settings, std::string machineName)
    : m_Settings(std::move(settings)), m_sMachine(std::move(machineName)) {}

bool MakeFolder(const std::string& path, bool parents, std::string& reason) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return true;
    std::error_code made;
    if (parents)
        fs::create_directories(path, made);
    else
        fs::create_directory(path, made);
    // The folder itself is checked again instead of the error code, so a folder that another
    // process made in the meantime counts as success.
    if (fs::is_directory(path, ec))
        return true;
    // With a trailing slash, a plain file of that name would not be found by the lookup below, and
    // the message would name the wrong cause.
    std::string shown = path;
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    // Something else of that name stands in the way: the error of the
    // attempt ("File exists") would not say what is wrong.
    if (fs::exists(fs::symlink_status(shown, ec)))
        reason = shown + ": not a folder";
    else
        reason = shown + ": " + (made ? made.message() : std::string("cannot be made"));
    return false;
}

// Gives the machine's own folder below Materials when the machine name is safe and that folder
// exists, otherwise Materials itself. The machine's folder is never made here, while Materials is,
// provided the root exists. The result ends in a slash.
bool CMixDatabase::MaterialsFolder(std::string& folder) {
    if (m_Settings.defaultRoot && !MakeFolder(m_Settings.root, true, m_sError))
        return false;
    const std::string materials = m_Settings.root + "Materials/";
    if (!m_sMachine.empty() && IsSafeName(m_sMachine, false) &&
        IsDirectory(materials + m_sMachine)) {
        folder = materials + m_sMachine + "/";
        return true;
    }
    if (!MakeFolder(materials, false, m_sError))
        return false;
    folder = materials;
    return true;
}

void CMixDatabase::ScanMixFolder2(const std::string& materials, const std::string& a,
                                  const std::string& b, MixList& list, int mode) {
    if (!IsSafeName(a) || !IsSafeName(b))
        return;
    ZMUnitReadOptions options;
    options.lastSection = (mode & kModeDescribe) ? kZMSectionDescription : kZMSectionMaterials;
    options.signingText = m_sMachine;
    for (const fs::path& file : UnitFilesOf(materials + JoinedName2(a, b))) {
        ZMUnitRecord unit;
        // A unit that cannot be read is passed over, so one damaged file does not cost the whole
        // list.
        if (!ReadUnitFile(file.string(), unit, nullptr, options))
            continue;
        const std::string& first = unit.materials[0];
        const std::string& second = unit.materials[1];
        // A unit of one material is judged by its first name alone. For the request A, B a unit
        // holding A, B is straight; one holding B, A is taken only with substitution on.
        const bool single = unit.materialCount == 1;
        const bool straight = first == a && (single || second == b);
        const bool swapped = (mode & kModeSubstitute) && first == b && (single || second == a);
        if (!straight && !swapped)
            continue;
        MixListEntry e;
        e.name = file.stem().string();
        e.materials[0] = first;
        // A unit without a second name gets the first in both places, so RankSubstitutes can
        // compare two names for it too.
        e.materials[1] = second.empty() ? first : second;
        e.color = unit.color;
        e.text = unit.text;
        e.visible = unit.visible;
        list.push_back(std::move(e));
    }
}

void CMixDatabase::ScanMixFolderN(const std::string& materials,
                                  const std::vector<std::string>& names, MixList& list, int mode) {
    if (!std::all_of(names.begin(), names.end(), [](const auto& n) { return IsSafeName(n); }))
        return;
    // Both sides are compared sorted, so order is ignored but repeats count: the request C, A, B
    // matches a unit holding B, C, A, while A, A, B does not match A, B, B.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    ZMUnitReadOptions options;
    options.lastSection = (mode & kModeDescribe) ? kZMSectionDescription : kZMSectionMaterials;
    options.signingText = m_sMachine;
    for (const fs::path& file : UnitFilesOf(materials + JoinedNameN(names))) {
        ZMUnitRecord unit;
        if (!ReadUnitFile(file.string(), unit, nullptr, options) ||
            unit.materialCount != int(sorted.size()))
            continue;
        std::vector<std::string> own(unit.materials.begin(),
                                     unit.materials.begin() + unit.materialCount);
        std::sort(own.begin(), own.end());
        if (own != sorted)
            continue;
        MixListEntry e;
        e.name = file.stem().string();
        // The entry carries the names in sorted order, not in the order of the unit file.
        std::copy(sorted.begin(), sorted.end(), e.materials.begin());
        e.materialCount = int(sorted.size());
        e.color = unit.color;
        e.text = unit.text;
        e.visible = unit.visible;
        list.push_back(std::move(e));
    }
}

// A folder part matches a requested name when equal, or when the request is
// an Any class the part belongs to ("Generic" belongs to every class).
static bool PartMatches(const std::string& part, const std::string& request) {
    if (part == request)
        return true;
    const int any = AnyClass(request);
    return any >= 0 && (MaterialFamily(part) == any || any == 0 || part == "Generic");
}

void CMixDatabase::ScanAnyFolders(const std::string& materials, const std::string& a,
                                  const std::string& b, MixList& list, int mode) {
    std::vector<std::string> folders;
    std::error_code ec;
    for (fs::directory_iterator it(materials, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            folders.push_back(it->path().filename().string());
    // Sorting makes the order of the entries independent of the order the file system keeps.
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
        std::string x, y;
        if (!SplitPairFolder(folder, x, y))
            continue;
        if (PartMatches(x, a) && PartMatches(y, b))
            ScanMixFolder2(materials, x, y, list, mode);
        // The folder is tried with its parts exchanged as well, except when both are equal, which
        // would scan the same pair twice. When both orders match and substitution is on, a unit
        // can enter the list twice; RankSubstitutes then marks the repeat.
        if (x != y && PartMatches(y, a) && PartMatches(x, b))
            ScanMixFolder2(materials, y, x, list, mode);
    }
}

bool CMixDatabase::CollectMixes2(const std::string& a, const std::string& b, MixList& list,
                                 int mode) {
    std::string materials;
    if (!MaterialsFolder(materials))
        return false;
    if (AnyClass(a) >= 0 || AnyClass(b) >= 0) {
        ScanAnyFolders(materials, a, b, list, mode);
    } else if (mode & kModeSubstitute) {
        // Each name may be replaced by "Generic" or by the generic name of its family, which gives
        // up to nine pairs.
        auto candidates = [](const std::string& n) {
            return std::vector<std::string>{
                n, "Generic", MaterialFamily(n) == 1 ? "Generic Hard" : "Generic Soft"};
        };
        // Pairs that lead to the same folder name are scanned once. They arise, for example, when
        // a requested name is itself "Generic" and so appears twice among its candidates.
        std::set<std::string> scanned;
        for (const std::string& ca : candidates(a))
            for (const std::string& cb : candidates(b))
                if (scanned.insert(JoinedName2(ca, cb)).second)
                    ScanMixFolder2(materials, ca, cb, list, mode);
    } else {
        ScanMixFolder2(materials, a, b, list, mode);
    }
    if (mode & kModeSubstitute)
        RankSubstitutes(a, b, list);
    return true;
}

void CMixDatabase::RankSubstitutes(const std::string& a, const std::string& b, MixList& list) {
    const std::string req[2] = {a, b};
    auto score = [&](const MixListEntry& e, bool swapped) {
        // An exact name is worth 3 and a generic one of the wanted name's family 1. A mix with one
        // exact name and one fitting generic scores 3 + 1 = 4, and one with two exact names that
        // are not generic scores 6.
        int s = 0;
        for (int k = 0; k < 2; ++k) {
            const std::string& want = req[swapped ? 1 - k : k];
            if (e.materials[k] == want)
                s += 3;
            const int g = GenericClass(e.materials[k]);
            if ((g == 1 || g == 2) && g == MaterialFamily(want))
                s += 1;
        }
        return s;
    };
    for (MixListEntry& e : list) {
        const int straight = score(e, false), swapped = score(e, true);
        e.rank = std::max(straight, swapped);
        // A tie counts as not swapped, so a request for the same name twice never asks for a swap.
        e.swap = swapped > straight;
    }
    // Names are ordered without regard to case, and under one name the best rank comes first. The
    // marking below and the search in FindMixFile2 both build on this.
    std::stable_sort(list.begin(), list.end(), [](const MixListEntry& l, const MixListEntry& r) {
        const int c = strcasecmp(l.name.c_str(), r.name.c_str());
        return c != 0 ? c < 0 : l.rank > r.rank;
    });
    // Of neighbours spelled alike, the first keeps its rank and the others get -1: ranks 6, 4, 1
    // become 6, -1, -1. They stay in the list, and FormatListEntries skips them.
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].name == list[i - 1].name)
            list[i].rank = -1;
}

bool CMixDatabase::CollectMixesN(const std::vector<std::string>& names, MixList& list, int mode) {
    // One name is looked up as a pair with itself, just as ListForBasics does it.
    if (names.size() == 1)
        return CollectMixes2(names[0], names[0], list, mode);
    if (names.size() == 2)
        return CollectMixes2(names[0], names[1], list, mode);
    std::string materials;
    if (!MaterialsFolder(materials))
        return false;
    ScanMixFolderN(materials, names, list, mode);
    return true;
}

// Returns null when the folder cannot be had or the scan fails; an empty list is a valid answer
// and is cached like any other. With collect2 set, names must hold at least two entries.
std::shared_ptr<const MixList> CMixDatabase::Cached(const std::string& listKey, bool collect2,
                                                    const std::vector<std::string>& names,
                                                    int mode) {
    // Besides the names and the mode, the materials folder is part of the
    // key, so a list of one machine's (or root's) folder is never answered
    // for another's after the machine name or the root changed.
    std::string materials;
    if (!MaterialsFolder(materials))
        return nullptr;
    const std::string key = materials + "\n" + listKey;
    const int64_t now = ProcessMillis();
    {
        std::lock_guard lock(State().mutex);
        auto it = State().cache.find(key);
        if (it != State().cache.end()) {
            // With an expiry of 10 seconds a list stamped 5000 is served up to 14999 and dropped
            // at 15000. An expiry of 0 or less never serves a cached list.
            if (now >= it->second.stamp &&
                now < it->second.stamp + 1000 * int64_t(m_Settings.expirySec))
                return it->second.list;
            State().cache.erase(it);
        }
    }
    // The scan runs without the mutex, so slow folders do not hold up other threads. Two threads
    // may therefore scan for the same key, and the later one's list replaces the earlier in the
    // cache.
    auto list = std::make_shared<MixList>();
    const bool ok = collect2 ? CollectMixes2(names[0], names[1], *list, mode)
                             : CollectMixesN(names, *list, mode);
    if (!ok)
        return nullptr;
    std::lock_guard lock(State().mutex);
    State().cache[key] = CachedList{now, list};
    return list;
}

std::shared_ptr<const MixList> CMixDatabase::CachedList2(const std::string& a, const std::string& b,
                                                         int mode) {
    // The scans look at these two bits alone. Dropping the rest lets calls that differ only in how
    // the strings are formatted share one cached list.
    mode &= kModeDescribe | kModeSubstitute;
    return Cached(Format("%s_+_%s_+_%d", a.c_str(), b.c_str(), mode), true, {a, b}, mode);
}

std::shared_ptr<const MixList> CMixDatabase::CachedListN(const std::vector<std::string>& names,
                                                         int mode) {
    mode &= kModeDescribe | kModeSubstitute;
    std::string key;
    // The names enter the key in the order given, so the same set in another order is scanned and
    // cached separately.
    for (const std::string& n : names)
        key += n + kJoin;
    key += std::to_string(mode);
    return Cached(key, false, names, mode);
}

std::vector<std::string> CMixDatabase::FormatListEntries(const MixList& list, int mode) {
    std::vector<std::string> strings;
    for (const MixListEntry& e : list) {
        if (e.rank < 0)
            continue;
        std::string s;
        // The extended form wins when both bits are set. A mix M1 of colour 0x808080, visible,
        // with materials A and B and text t, gives the lines M1, 8421504, 1, A, B, t, 2.
        if (mode & kModeExtended) {
            s = Format("%s\n%d\n%d\n", e.name.c_str(), int32_t(e.color), e.visible ? 1 : 0);
            // The clamp holds the loop to eight names at most, whatever the count says.
            for (int i = 0; i < std::clamp(e.materialCount, 0, 8); ++i)
                s += e.materials[i] + "\n";
            s += e.text + "\n" + std::to_string(e.materialCount);
        } else if (mode & kModeDescribe) {
            s = Format("%s\n%d\n%d\n", e.name.c_str(), int32_t(e.color), e.visible ? 1 : 0) +
                e.text;
        } else {
            s = e.name;
        }
        strings.push_back(std::move(s));
    }
    return strings;
}

// Sets of three names and more give the lists of all their subsets down to
// pairs; each subset is visited once (the strings are made unique afterwards,
// so visiting one twice adds nothing but time: 8 names would reach 20000 pairs).
bool CMixDatabase::ListForBasics(const std::vector<std::string>& names,
                                 std::vector<std::string>& strings, int mode,
                                 std::set<std::string>& visited) {
    // The names must not be empty, since names[0] is read below; BuildMixList sees to that. Pairs
    // are not entered in visited. Four names give one list of four, four lists of three and twelve
    // visits to the six pairs, which the cache can answer when they repeat.
    const std::size_t n = names.size();
    if (n >= 3 && !visited.insert(SetKey(names)).second)
        return true;
    if (n <= 2) {
        auto list = CachedList2(names[0], n == 1 ? names[0] : names[1], mode);
        if (!list)
            return false;
        for (std::string& s : FormatListEntries(*list, mode))
            strings.push_back(std::move(s));
        return true;
    }
    // A set of three or more whose list cannot be had is passed over, whereas a failed pair ends
    // the whole query with false.
    if (auto list = CachedListN(names, mode))
        for (std::string& s : FormatListEntries(*list, mode))
            strings.push_back(std::move(s));
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (!ListForBasics(Without(names, k), strings, mode, visited))
            return false;
    return ListForBasics(Without(names, n - 1), strings, mode, visited);
}

bool CMixDatabase::BuildMixList(const std::vector<std::string>& names,
                                std::vector<std::string>& strings, int mode) {
    if (names.empty())
        return false;
    std::vector<std::string> found;
    std::set<std::string> visited;
    if (!ListForBasics(names, found, mode, visited))
        return false;
    // Pairs reached through several larger sets bring the same strings again. The first occurrence
    // stays in place, so entries of larger sets keep their position. Whole strings are compared,
    // so mixes of one name remain apart when the rest of their lines differs.
    if (names.size() >= 3) {
        std::unordered_set<std::string> seen;
        std::vector<std::string> unique;
        for (std::string& s : found)
            if (seen.insert(s).second)
                unique.push_back(std::move(s));
        found = std::move(unique);
    }
    // The caller's list is replaced only here, so a failed query leaves it as it was.
    strings = std::move(found);
    return true;
}

bool CMixDatabase::FindMixFile2(const std::string& a, const std::string& b, const std::string& name,
                                std::string& path, bool& swap) {
    // The name becomes part of a path below, so it is checked before anything else is done with
    // it.
    if (!IsSafeName(name, false))
        return false;
    auto list = CachedList2(a, b, kModeDescribe | kModeSubstitute);
    std::string materials;
    if (!list || !MaterialsFolder(materials))
        return false;
    // The first entry of that name is the best ranked one. The path is built from the list and the
    // disk is not asked again, so a file removed since the list was cached can still be reported.
    for (const MixListEntry& e : *list) {
        if (e.name != name)
            continue;
        path = materials + JoinedName2(e.materials[0], e.materials[1]) + "/" + name + ".zmu";
        swap = e.swap;
        return true;
    }
    return false;
}

bool CMixDatabase::FindMixFileN(std::vector<std::string>& names, const std::string& name,
                                std::string& path, bool* swap) {
    // The swap flag is cleared at the start, because a hit on a set of three or more names does
    // not set it.
    std::set<std::string> searched;
    if (swap)
        *swap = false;
    return FindMixFileN(names, name, path, swap, searched);
}

// As for the lists, a subset already searched in vain is not searched again.
bool CMixDatabase::FindMixFileN(std::vector<std::string>& names, const std::string& name,
                                std::string& path, bool* swapOut, std::set<std::string>& searched) {
    // On success names holds the set under which the mix was found, which may be smaller than the
    // request; on failure it is unchanged.
    const std::size_t n = names.size();
    if (n == 0 || !IsSafeName(name, false) || !searched.insert(SetKey(names)).second)
        return false;
    if (n <= 2) {
        bool swap = false;
        if (!FindMixFile2(names[0], n == 1 ? names[0] : names[1], name, path, swap))
            return false;
        // Puts the names in the order of the mix's own materials: the request A, B answered by a
        // mix of B, A comes back as B, A with the swap flag set.
        if (swap && n == 2)
            std::swap(names[0], names[1]);
        if (swapOut)
            *swapOut = swap;
        return true;
    }
    // The full set is tried before its subsets, so the mix that uses the most of the requested
    // names is preferred on the way down.
    if (auto list = CachedListN(names, kModeDescribe | kModeSubstitute)) {
        std::string materials;
        for (const MixListEntry& e : *list)
            if (e.name == name && MaterialsFolder(materials)) {
                path = materials + JoinedNameN(names) + "/" + name + ".zmu";
                return true;
            }
    }
    // Names are left out from the front: A, B, C is followed by B, C, then A, C, then A, B. Each
    // try works on a copy, so a vain one does not disturb names.
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::string> rest = Without(names, i);
        if (FindMixFileN(rest, name, path, swapOut, searched)) {
            names = std::move(rest);
            return true;
        }
    }
    return false;
}

} // namespace zm
