// The job manager's reading of the job queue programs' replies: a queue
// image taken into the lists (rows and head details) and material status
// records taken into the side pane. The first byte splits the input.
#include "VxJobViews/JobManager.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const std::vector<uint8_t> status(data + 1, data + 1 + split);
    const std::vector<uint8_t> image(data + 1 + split, data + size);
    JobStation station;
    station.materials = 3;
    station.enabledModes = 3;
    CJobManager manager(station);
    manager.LoadResinsStatus(true, status);
    manager.LoadServerList(false, true, image, 1765800000);
    manager.LoadServerList(true, true, image, 1765800000);
    return 0;
}
