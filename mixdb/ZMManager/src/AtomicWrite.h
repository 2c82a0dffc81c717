#pragma once
// Replacing a file whole: the new bytes go to a temporary file in the same
// folder, which is flushed and renamed over the old one, so no crash or short
// write leaves a torn file or the tail of an older, longer one.
#include <string>
#include <string_view>

namespace zm {

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error);

} // namespace zm
