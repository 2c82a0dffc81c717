/*
 * Turns a state number into its text by using it as the index in a fixed table, so the order of
 * the texts is the numbering; numbers outside 0 to 16 give an empty text.
 */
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

std::string StateText(int32_t state, const std::string& failure) {
    std::string text = StateText(state);
    if (state != kStateError && state != kStateError10)
        return text;
    // Keeps the first line only: "jam\nsee log" gives "Error: jam".
    const std::string first = failure.substr(0, failure.find_first_of("\r\n"));
    return first.empty() ? text : text + ": " + first;
}

} // namespace jq
