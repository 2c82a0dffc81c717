#pragma once
// Models of foreign formats (AMF, VRML97, dental cases) read through the
// format bridge before any of them enters the tray, so that a file that
// cannot be read leaves the tray as it was.
#include "AmfLink/BaseLoader.h"

#include <string>
#include <vector>

struct ExternalModel {
    std::string path;
    std::string kind; // "AMF", "VRML" or "DXD"
    AssemblyArray assemblies;
    float scale = 0;
    bool notMatched = false;
    // The materials and mixes the bridge was offered: a part given one of
    // them can be built.
    std::vector<std::string> offered;
};

namespace studio_import {

// The import kind of a lower-case extension; empty when the toolkit reads
// the file itself (or nobody does).
std::string KindOfExtension(const std::string& ext);

} // namespace studio_import

namespace studio_doc {

// The extension of a path in lower case, without the dot (StudioDoc.cpp).
std::string Extension(const std::string& path);

} // namespace studio_doc
