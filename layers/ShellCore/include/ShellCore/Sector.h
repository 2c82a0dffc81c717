#pragma once
// Directions in the plane of a layer, as the wall coats' thin-wall check
// measures them.
#include "ShellCore/ShellCoreExport.h"

namespace ShellLib {

// Direction of the vector (x, y), y counted the way rows are, cut into 256
// sectors: ((floor(a / pi * 256) + 1) / 2) mod 256 with a = atan2(y, x) taken
// in [0, 2 pi), that is a / (2 pi) * 256 rounded half up; the vector (0, 0) is
// sector 0.
SHELLCORE_API int GetSector(float y, float x);

} // namespace ShellLib
