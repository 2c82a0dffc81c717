#pragma once
// What the job views know of the station: the machine record's figures and
// the names of its materials and modes. Built once from the station's
// settings (ReadJobStation) or by a test.
// Thread rule: a value; one thread at a time.
#include <functional>
#include <string>

struct JobStation {
    int machineType = 0;
    // Model materials the machine type holds (at least 1).
    int materials = 1;
    // The machine record's enabled-modes byte: 3 or more shows the mode.
    int enabledModes = 0;
    // The machine type mixes materials.
    bool mixes = false;
    std::string currentResin;
    std::string currentSupport;
    // The machine record's second and third model materials (empty: none).
    std::string secondResin;
    std::string thirdResin;
    // The user's name: own jobs are the ones whose owner it is.
    std::string userName;
    // A material's name as the user reads it; a job mode's short name.
    std::function<std::string(const std::string&)> displayName;
    std::function<std::string(int)> modeName;

    std::string Display(const std::string& name) const {
        return displayName ? displayName(name) : name;
    }
};

// The station's record, materials and names, as the tray application has
// them.
JobStation ReadJobStation();
