// The build policy: whether and how a job's materials print on the materials
// loaded in the printer (by mixing, or in a DJ mode after a material change).
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/SceneExports.h"

#include "BuildPolicy.h"
#include "VxBuildProperiesApp.h"

#include "platform/Profile.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <strings.h>

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool Holds(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return SameName(item, name); });
}

// The state of one decision: the caller's result fields and the tray's policy.
struct CPolicyRun {
    std::vector<std::string>& loaded;
    int& dj;
    char& highSpeed;
    char& mix;
    int flags;
    std::string job;    // the job's one material
    std::string family; // its family line (lower case), or its own name

    bool WantsDj() const { return dj > 0 || (!family.empty() && (flags & 6)); }
    int DjResult() {
        dj = 1;
        mix = 0;
        if (flags & kPolicyAllowDjHs)
            highSpeed = 1;
        return (flags & kPolicyAllowDjHs) ? 2 : 4;
    }
    bool InFamily(const std::string& material) const {
        return FamilyMatch(Lower(material), family);
    }

    // A DJ mode on the loaded materials, or after replacing the leading ones
    // of the job's family by the job's material.
    std::optional<int> TryDj() {
        if (!WantsDj())
            return std::nullopt;
        if (Holds(loaded, job))
            return DjResult();
        if (family.empty() || !(flags & kPolicyAllowMix))
            return std::nullopt;
        std::size_t i = 0;
        for (; i < loaded.size() && InFamily(loaded[i]); ++i) {
            DjResult();
            loaded[i] = job;
        }
        if (i == loaded.size())
            return (flags & kPolicyAllowDjHs) ? 2 : 4;
        return std::nullopt;
    }

    // The printer must load the job's material (upper case marks a change).
    void ReplaceLoaded() {
        job = Upper(job);
        const std::string& change = job;
        if (dj == 0) {
            for (std::string& material : loaded)
                if (!((flags & kPolicyAllowMix) && InFamily(material)))
                    material = change;
        } else if (((flags & 6) || dj > 0) && !loaded.empty()) {
            loaded.front() = change;
        }
    }

    int Single() {
        if (dj == 0 && loaded.size() == 1 && SameName(loaded.front(), job))
            return 1;
        bool found = false;
        family = MaterialFamily(job, found);
        if (dj == 0 && (flags & kPolicyAllowMix) && !family.empty() &&
            GetNumofMaterialsSupported(GetTrayMachineVer()) < 3 && found &&
            std::all_of(loaded.begin(), loaded.end(),
                        [&](const std::string& m) { return InFamily(m); })) {
            dj = 0;
            mix = 1;
            return 1;
        }
        if (std::optional<int> result = TryDj())
            return *result;
        ReplaceLoaded();
        // One more look after the change; a decision that still cannot be
        // made ends here instead of changing the list again for ever: the job
        // prints when its material is now among the loaded ones.
        if (std::optional<int> result = TryDj())
            return *result;
        return Holds(loaded, job) ? 1 : 0;
    }
};

} // namespace

bool FamilyMatch(const std::string& word, const std::string& text) {
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t at = text.find(word, from);
        if (at == std::string::npos)
            return false;
        const std::size_t after = at + word.size();
        if (after >= text.size() || !std::isalnum(static_cast<unsigned char>(text[after])))
            return true;
        from = at + std::max<std::size_t>(word.size(), 1);
    }
    return false;
}

std::string MaterialFamily(const std::string& material, bool& found) {
    // The section as the buffer reader gives it, 1024 characters in all.
    char buffer[1024];
    const std::size_t n = platform::profile::GetSection(
        CVxBuildProperiesApp::Get().MachineIniPath(), "ResinFamilies", buffer, sizeof(buffer));
    const std::string name = Lower(material);
    for (std::size_t at = 0; at < n && buffer[at];) {
        const std::string line = Lower(buffer + at);
        at += line.size() + 1;
        if (FamilyMatch(name, line)) {
            found = true;
            return line;
        }
    }
    found = false;
    return name;
}

int ApplyPolicy(std::vector<std::string>& loaded, std::vector<std::string>& job, int* dj,
                char* highSpeed, char* mix, int policy) {
    int djValue = dj ? *dj : 0;
    char highSpeedValue = highSpeed ? *highSpeed : 0;
    char mixValue = mix ? *mix : 0;
    const int flags = policy == -1 ? LoadBuildPolicy() : policy;
    if (job.empty())
        GetTrayResins(job, -1, false, false);

    int result;
    if (job.size() == 1) {
        CPolicyRun run{loaded, djValue, highSpeedValue, mixValue, flags, job.front(), {}};
        result = run.Single();
    } else {
        for (const std::string& material : job)
            if (!Holds(loaded, material))
                return 0;
        // Every material of the job is loaded: the loaded list takes the job's
        // order and the job prints (a job of two or more materials that are
        // all loaded was refused before).
        for (std::size_t i = 0; i < job.size() && i < loaded.size(); ++i)
            loaded[i] = job[i];
        result = job.empty() ? 0 : 1;
    }
    if (dj)
        *dj = djValue;
    if (highSpeed)
        *highSpeed = highSpeedValue;
    if (mix)
        *mix = mixValue;
    return result;
}
