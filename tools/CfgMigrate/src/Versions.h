#pragma once
// Dotted version texts ("8.5.0.2") compared part by part as whole numbers.
#include <string>
#include <string_view>
#include <vector>

namespace cfgmigrate {

// The parts of a version text: each the digits its part starts with, leading
// zeros dropped ("" for none, which counts as 0). An empty text, or one whose
// every part is 0, is version 1.108: an installation too old to say.
std::vector<std::string> VersionParts(std::string_view text);

// <0, 0 or >0 as `a` is below, equal to or above `b`; missing parts count as
// 0 ("8.5" equals "8.5.0"). Numbers of any length compare exactly.
int CompareVersions(std::string_view a, std::string_view b);

} // namespace cfgmigrate
