#pragma once
// A unit as "key=value" lines, one a line: how it was stored, its sections'
// values in file order, and the number of cells of each value present. The
// form the unit tool prints and the tests compare against an outside reader.
#include "ZMManager/ZMUnitFile.h"

#include <string>

namespace zm {

// `signatureChecked`: a signing text was given, so the signature outcome is shown.
std::string DescribeUnit(const std::string& title, const ZMUnitRecord& unit,
                         const std::vector<uint8_t>* cells, const ZMUnitReadInfo& info,
                         bool signatureChecked);

} // namespace zm
