#pragma once
// Names the loaders take from a source path.
#include <string>

namespace amflink {

// The file name after the last "/" or "\", without its last "." and what
// follows (the whole name when it has no dot).
std::string BaseNameOf(const std::string& path);

} // namespace amflink
