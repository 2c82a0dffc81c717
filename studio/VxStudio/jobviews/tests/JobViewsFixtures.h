#pragma once
// Jobs and queue images made in the tests, and a station without the
// station's files.
#include "VxJobViews/JobStation.h"

#include "jq/QueueImage.h"

#include "platform/ArchiveWriter.h"

#include <memory>
#include <vector>

namespace jobviews_fixtures {

inline myel Job(int id, int state, int prev = 0) {
    myel job;
    job.iJobNumber = id;
    job.iStartNumber = prev;
    job.iState = state;
    job.sTitle = "job" + std::to_string(id);
    job.sOwner = "ann";
    job.sPkgFilePath = "/jobs/" + std::to_string(id) + ".vrnzf";
    job.sResin = "M1";
    job.sSupport = "S1";
    return job;
}

// The image of jobs given by address: a copied myel loses its package's
// second path, status text and preparation percent.
inline std::vector<uint8_t> ImageOf(const std::vector<const myel*>& jobs) {
    platform::archive::ArchiveWriter ar;
    jq::WriteQueueImage(ar, jobs, 0);
    return ar.Bytes();
}

inline std::vector<uint8_t> Image(const std::vector<myel>& jobs) {
    std::vector<const myel*> list;
    for (const myel& job : jobs)
        list.push_back(&job);
    return ImageOf(list);
}

inline JobStation Station(int materials = 1, int modes = 0) {
    JobStation s;
    s.machineType = 12;
    s.materials = materials;
    s.enabledModes = modes;
    s.currentResin = "M1";
    s.currentSupport = "S1";
    s.userName = "Ann";
    s.displayName = [](const std::string& name) { return "<" + name + ">"; };
    s.modeName = [](int mode) { return "mode" + std::to_string(mode); };
    return s;
}

} // namespace jobviews_fixtures
