#pragma once
// The configuration migration of an installed station: the installation's
// default configuration brought into the station's, keeping every value the
// station has.
#include <functional>
#include <optional>
#include <string>

namespace cfgmigrate {

struct MergeFailure {
    std::string file;
    std::string reason;
};

// Every file under `defaults` (folders named "Backup" left out) that the
// station's `config` folder lacks is copied there; of an ini file (".ini",
// ".default") the station has, each key it lacks is added with the default's
// value. `report` gets "added FILE" and "updated FILE (N keys)" lines. Links
// are not followed, and a station file that is a link is left alone.
std::optional<MergeFailure>
MergeConfiguration(const std::string& defaults, const std::string& config,
                   const std::function<void(const std::string&)>& report);

} // namespace cfgmigrate
