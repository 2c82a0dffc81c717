/*
 * Derives the bare name for output files from a source path: "in/a.b.wrl" becomes "a.b", ".wrl"
 * becomes empty.
 */
#include "SourceNames.h"

namespace amflink {

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace amflink
