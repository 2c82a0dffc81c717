#include "jq/JobStates.h"

namespace jq {

const char* StateText(int32_t state) {
    static const char* const texts[] = {
        "Building",  "Preprocessing", "Stopped",    "Stopping...", "Paused",
        "Completed", "Error",         "Previewing", "Estimated",   "",
        "Error",     "Spooling",      "Waiting",    "Editing",     "On schedule",
        "UNPACKING", "Canceled"};
    if (state < 0 || state >= int32_t(sizeof texts / sizeof texts[0]))
        return "";
    return texts[state];
}

} // namespace jq
