// The material mixes a set of base materials allows, in the order the
// material lists offer them, and the shares of a mix.
#include "VxStudio/StudioDoc.h"

#include "MaterialNames.h"

#include "LayerSection/LayerSection.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "VxGen/VxColors.h"
#include "ZMManager/IZMManager.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace material_mixes {

// The fields of a list entry: name, colour, mix flag, description.
std::string Field(const std::string& entry, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = entry.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::size_t end = entry.find('\n', start);
    return entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool NameLess(const std::string& a, const std::string& b) {
    return strcasecmp(Field(a, 0).c_str(), Field(b, 0).c_str()) < 0;
}

struct MixRecord {
    std::size_t entry = 0;
    int n = 0;
    std::vector<float> shares;
    bool used = false;
    float Share(int m) const { // 1-based, 0 past the end
        return m >= 1 && std::size_t(m) <= shares.size() ? shares[std::size_t(m - 1)] : 0.0f;
    }
};

// The order of the levelled records: by their smallest share of the first
// three, its place, then the shares after it.
bool LevelLess(const MixRecord& a, const MixRecord& b) {
    auto smallest = [](const MixRecord& r, int& index) {
        index = 0;
        for (int i = 1; i < 3; ++i)
            if (r.Share(i + 1) < r.Share(index + 1))
                index = i;
        return r.Share(index + 1);
    };
    int ia = 0, ib = 0;
    const float va = smallest(a, ia), vb = smallest(b, ib);
    if (va != vb)
        return va < vb;
    if (ia != ib)
        return ia < ib;
    const float na = a.Share((ia + 1) % 3 + 1), nb = b.Share((ib + 1) % 3 + 1);
    if (na != nb)
        return na > nb;
    return a.Share((ia + 2) % 3 + 1) < b.Share((ib + 2) % 3 + 1);
}

void ByShareDescending(std::vector<MixRecord>& records, int m) {
    std::stable_sort(records.begin(), records.end(), [m](const MixRecord& a, const MixRecord& b) {
        return a.Share(m) > b.Share(m);
    });
}

} // namespace material_mixes

IZMManager& CVarnoStudioDoc::MixDatabase() {
    if (!m_pMixDb)
        m_pMixDb.reset(CreateZMManager());
    return *m_pMixDb;
}

bool CVarnoStudioDoc::LoadZentileMaterial(const std::string& unitPath) {
    std::vector<std::string> props;
    // The unit's name, its base materials, its text and its colour.
    if (MixDatabase().ReadZMProps(unitPath, props) != kZMOk || props.size() < 5)
        return false;
    m_sComplexResin = props.front();
    if (props.size() > 4)
        GetScene().SetUserData("Job Properties", "Job Type", "3");
    for (std::size_t i = 1; i + 2 < props.size(); ++i)
        AssignResin(props[i], int(i - 1));
    return true;
}

int CVarnoStudioDoc::GetMixComposition(const std::vector<std::string>& bases,
                                       const std::string& mix, std::vector<float>& shares) {
    shares.clear();
    if (bases.size() < 2)
        return 0;
    IZMManager& zm = MixDatabase();
    std::vector<std::string> list;
    const ZMResult result = bases.size() == 2
                                ? zm.GetZentileMaterialComposition(bases[0], bases[1], mix, list)
                                : zm.GetZentileMaterialCompositionEx(bases, mix, list);
    if (result != kZMOk)
        return 0;
    for (const std::string& value : list)
        shares.push_back(float(std::atof(value.c_str())));
    return int(shares.size());
}

bool CVarnoStudioDoc::ListMaterialMixes(const std::vector<std::string>& bases,
                                        std::vector<std::string>& out, bool nested) {
    using material_mixes::MixRecord;
    std::vector<std::string> server;
    if (MixDatabase().GetZentileMaterialsEx3(bases, server) != kZMOk || server.empty())
        return false;
    if (!m_sComplexResin.empty()) {
        // A tray of a designed mix offers that mix alone.
        const auto own = std::find_if(server.begin(), server.end(), [&](const std::string& e) {
            return strcasecmp(material_mixes::Field(e, 0).c_str(), m_sComplexResin.c_str()) == 0;
        });
        if (own == server.end())
            return false;
        out = {*own};
        return true;
    }
    QxScene& scene = GetScene();
    // The list's bookkeeping in the tray follows from its materials: no step
    // of the user's to undo (an Undo after a material choice would take it
    // back instead of the choice).
    QxUndoPause pause(&scene);
    if (!nested) {
        // A defined order wins over every sorting; it keeps the names the
        // server or the base list knows.
        scene.RemoveUserData("Resin Type", "Ordered List");
        std::vector<std::string> order;
        if (GetZMOrder(bases, order) && !order.empty()) {
            std::vector<std::string> known = server;
            known.insert(known.end(), bases.begin(), bases.end());
            std::stable_sort(known.begin(), known.end(), material_mixes::NameLess);
            std::vector<std::string> ordered;
            for (const std::string& name : order) {
                const auto it =
                    std::lower_bound(known.begin(), known.end(), name, material_mixes::NameLess);
                if (it != known.end() && !material_mixes::NameLess(name, *it))
                    ordered.push_back(*it);
            }
            out = ordered;
            scene.SetUserData("Resin Type", "Ordered List", "1");
            return true;
        }
    }
    // Three or more bases: the mixes of each pair first.
    std::vector<std::string> pairs[3];
    if (bases.size() >= 3) {
        const std::string pair[3][2] = {
            {bases[0], bases[1]}, {bases[1], bases[2]}, {bases[2], bases[0]}};
        for (int p = 0; p < 3; ++p)
            ListMaterialMixes({pair[p][0], pair[p][1]}, pairs[p], true);
        // The totals are written once every pair has been listed: each
        // pair's own listing writes family 1 with its count, which would
        // otherwise leave the first family holding the last pair's.
        std::size_t total = 0;
        for (int p = 0; p < 3; ++p) {
            total += pairs[p].size();
            scene.SetUserData("Resin Type",
                              platform::format::Format("Resins Family %d", p + 1).c_str(),
                              platform::format::Format("%zu", total).c_str());
        }
        for (std::string& entry : server)
            for (const auto& list : pairs)
                if (std::find(list.begin(), list.end(), entry) != list.end())
                    entry.clear();
    }
    if (bases.size() < 2) {
        out = server;
        return true;
    }
    std::vector<std::string> baseEntries;
    std::vector<MixRecord> records;
    for (std::size_t i = 0; i < server.size(); ++i) {
        const std::string& entry = server[i];
        if (entry.empty())
            continue;
        if (std::atoi(material_mixes::Field(entry, 2).c_str()) == 0) {
            baseEntries.push_back(entry);
            continue;
        }
        MixRecord record;
        record.entry = i;
        GetMixComposition(bases, material_mixes::Field(entry, 0), record.shares);
        record.n = int(record.shares.size()) - 2;
        records.push_back(std::move(record));
    }
    scene.SetUserData(
        "Resin Type",
        platform::format::Format("Resins Family %d", bases.size() >= 3 ? 4 : 1).c_str(),
        platform::format::Format("%zu", records.size()).c_str());
    if (bases.size() >= 3 && records.size() == 45) {
        // The shares become levels: runs of 9, 8, ... 1 records a level.
        static constexpr int kRun[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        for (int m = 1; m <= 3; ++m) {
            material_mixes::ByShareDescending(records, m);
            int j = 0, level = 0;
            for (auto it = records.rbegin(); it != records.rend(); ++it) {
                if (it->Share(m) > 0 && j >= kRun[level]) {
                    level = std::min(level + 1, 8);
                    j = 1;
                } else {
                    ++j;
                }
                if (std::size_t(m) <= it->shares.size())
                    it->shares[std::size_t(m - 1)] = float(level);
            }
        }
        std::stable_sort(records.begin(), records.end(), material_mixes::LevelLess);
    } else {
        material_mixes::ByShareDescending(records, 1);
    }
    std::vector<std::string> result;
    for (const auto& list : pairs)
        result.insert(result.end(), list.begin(), list.end());
    auto take = [&](const std::vector<MixRecord>& order, auto wanted) {
        for (const MixRecord& r : order) {
            auto found = std::find_if(records.begin(), records.end(),
                                      [&](const MixRecord& x) { return x.entry == r.entry; });
            if (found->used || !wanted(*found))
                continue;
            found->used = true;
            result.push_back(server[found->entry]);
        }
    };
    constexpr float kNone = 0.00001f;
    const std::vector<MixRecord> sorted = records;
    if (bases.size() == 2)
        take(sorted, [](const MixRecord&) { return true; });
    else
        take(sorted,
             [&](const MixRecord& r) { return r.n == 2 || (r.n == 3 && r.Share(3) < kNone); });
    if (bases.size() >= 3) {
        std::vector<MixRecord> bySecond = records;
        material_mixes::ByShareDescending(bySecond, 2);
        take(bySecond, [&](const MixRecord& r) { return r.n > 0 && r.Share(1) < kNone; });
        std::vector<MixRecord> byThird = records;
        material_mixes::ByShareDescending(byThird, 3);
        take(byThird, [&](const MixRecord& r) { return r.n > 1 && r.Share(2) < kNone; });
        take(byThird, [&](const MixRecord& r) {
            return r.n > 2 && r.Share(1) > kNone && r.Share(2) > kNone && r.Share(3) > kNone;
        });
    }
    if (!nested)
        result.insert(result.end(), baseEntries.begin(), baseEntries.end());
    out = result;
    return true;
}

std::vector<std::string> CVarnoStudioDoc::GetAvailableResinsList(bool moreThanTwo) {
    const std::vector<std::string> tray = material_names::Distinct(GetTrayMaterials());
    if (tray.empty())
        return {};
    std::vector<std::string> entries;
    if (!ListMaterialMixes(tray, entries, false))
        return tray;
    QxScene& scene = GetScene();
    const auto userInt = [&](const char* key) {
        std::string value;
        return scene.GetUserData("Resin Type", key, value) == QxErrorNone ? std::atoi(value.c_str())
                                                                          : 0;
    };
    const auto offered = [&](std::size_t from, std::size_t to, std::vector<std::string>& out) {
        for (std::size_t i = from; i < std::min(to, entries.size()); ++i)
            if (std::atoi(material_mixes::Field(entries[i], 2).c_str()) != 0)
                out.push_back(material_mixes::Field(entries[i], 0));
    };
    std::vector<std::string> out;
    if (userInt("Ordered List") == 1) {
        for (const std::string& entry : entries)
            out.push_back(material_mixes::Field(entry, 0));
        return out;
    }
    if (tray.size() < 3) {
        out.push_back(tray[0]);
        offered(0, entries.size(), out);
        if (tray.size() > 1)
            out.push_back(tray[1]);
        return out;
    }
    // The pairs' mixes come first, counted by the families the list wrote.
    const std::size_t family[3] = {std::size_t(userInt("Resins Family 1")),
                                   std::size_t(userInt("Resins Family 2")),
                                   std::size_t(userInt("Resins Family 3"))};
    std::size_t from = 0;
    for (int p = 0; p < 3; ++p) {
        out.push_back(tray[std::size_t(p)]);
        offered(from, family[p], out);
        from = std::max(from, family[p]);
    }
    out.push_back(tray[0]);
    if (moreThanTwo)
        offered(from, entries.size(), out);
    out.push_back(tray[1]);
    return out;
}

std::uint32_t CVarnoStudioDoc::GetResinDesc(const std::string& material, std::string& description) {
    constexpr std::uint32_t kGrey = 0x808080;
    description.clear();
    if (material.empty())
        return kGrey;
    std::string path;
    GetResingConfigFile(material.c_str(), path, false, GetTrayMachineVer(), false, nullptr);
    char text[200] = {};
    if (GetMaterialInfo(path.c_str(), 0, text, int(sizeof text), 2))
        description = text;
    std::string file;
    const bool read = IsCodedFile(path.c_str()) ? bDecodeFile(path.c_str(), file)
                                                : platform::profile::ReadFile(path, file);
    if (!read)
        return kGrey;
    const std::string colour =
        platform::profile::Document(file).GetString("Update Info", "Color", "");
    int r = -1, g = -1, b = -1;
    if (std::sscanf(colour.c_str(), "%d,%d,%d", &r, &g, &b) != 3 || r < 0 || r > 255 || g < 0 ||
        g > 255 || b < 0 || b > 255)
        return kGrey;
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

void CVarnoStudioDoc::UpdateComplexResins() {
    QxScene& scene = GetScene();
    QxUndoPause pause(&scene); // derived from the tray's materials, as above
    for (int k = 1;; ++k) {
        const std::string key = platform::format::Format("Complex Resin %d", k);
        std::string value;
        if (scene.GetUserData("Resin Type", key.c_str(), value) != QxErrorNone)
            break;
        scene.RemoveUserData("Resin Type", key.c_str());
    }
    const std::vector<std::string> bases = material_names::Distinct(GetTrayMaterials());
    std::vector<std::string> mixes;
    if (bases.size() < 2 || !ListMaterialMixes(bases, mixes, false))
        return;
    if (std::any_of(mixes.begin(), mixes.end(), [](const std::string& e) {
            return std::atoi(material_mixes::Field(e, 2).c_str()) != 0;
        })) {
        // The database learns the job: the printer the mixes are made for
        // and the job's base materials with the pixel size; the document
        // keeps its client, so both hold for its later questions.
        char machine[256] = {};
        const int connected = GetMashineVersion();
        GetMashineType(machine, connected > 0 ? connected : m_Station.machineType, false, false);
        MixDatabase().sMhneName(machine);
        MainFrame_Var current;
        GetMainFrameVar(&current, nullptr);
        std::vector<std::string> job = bases;
        MixDatabase().SetJobParametersEx(job, current.ResolutionX, current.ResolutionY,
                                         current.ResolutionZ);
    }
    // The mixes offered (not the hidden ones nor the bases), each with its
    // colour and description for the material lists, and its coating and
    // hollow settings from the server (its records stay off the engine
    // until a model is made of it). A server that failed one mix is not
    // asked for the next: the user is told once.
    int k = 0;
    bool asking = true;
    for (const std::string& entry : mixes) {
        if (std::atoi(material_mixes::Field(entry, 2).c_str()) == 0)
            continue;
        const std::string name = material_mixes::Field(entry, 0);
        scene.SetUserData("Resin Type", platform::format::Format("Complex Resin %d", ++k).c_str(),
                          name.c_str());
        const std::string colour = material_mixes::Field(entry, 1);
        if (!colour.empty())
            bVxSetMaterialColor(name.c_str(), VxColorOfInt(std::atoi(colour.c_str())));
        const std::string text = material_mixes::Field(entry, 3);
        if (!text.empty())
            bVxSetMaterialDescription(name.c_str(), text.c_str());
        asking = asking && GetComplexResinParams(bases, name, 3, true);
    }
}
