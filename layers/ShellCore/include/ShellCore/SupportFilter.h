#pragma once
// Trims the loose edge of a support layer before shells are measured against
// it, so that matte sides follow the bulk of the support and not its rim.
#include "ShellCore/ShellCoreExport.h"

#include <cstdint>

namespace ShellLib {

// out = support without every pixel that sees at least 2 empty pixels (set in
// neither model nor support) in the 5 x 5 square centred on it. Pixels beyond
// the row's ends count as not empty; the two rows at the top and at the bottom
// are copied unchanged. Bitmaps are layer bitmaps of width (rounded up to 32)
// by height pixels; a null model counts as empty. out must not overlap the
// inputs. Nothing is written when the sizes are not positive or a needed
// bitmap is null.
SHELLCORE_API void FilterSupport(int width, int height, const uint32_t* model,
                                 const uint32_t* support, uint32_t* out);

} // namespace ShellLib
