#pragma once
// The two rules that give parts materials from the caller's resins.
#include "AmfLink/BaseLoader.h"

#include <string>

namespace amflink {

// An empty resin list for callers handed none.
const ExtResinArray& NoResins();

// Every part whose material is "NoMaterial" gets the first resin's material
// and colour, and the flag is set; other parts are left alone. False (with
// `error`) when such a part exists and there is no resin.
bool AssignFirstResin(const ExtResinArray& resins, AssemblyArray& assemblies, bool& notMatched,
                      std::string& error);

// Every part (with `skipNoColor`, only parts whose colour text is not
// "NoColor") gets the resin nearest to its colour, the earlier of equally
// near ones. The flag ends true when the farthest of these matches exceeds
// `maxDistance` or a part found no resin at all (then it keeps its material).
void AssignNearestResin(const ExtResinArray& resins, AssemblyArray& assemblies, double maxDistance,
                        bool skipNoColor, bool& notMatched);

} // namespace amflink
