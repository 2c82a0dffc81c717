#pragma once
// The threshold a running share sets for draws of 0..32767: floor(share *
// 32767) in single precision, a draw below it taking the share's class.
// Shares read from a file may be anything; the threshold is kept within
// 0..32768, which answers every draw the same way as the unclamped value
// would, and gives 0 for a share that is not a number, instead of converting
// an out-of-range float to an integer.
#include <cmath>

namespace zm {

inline int DrawThreshold(float runningShare) {
    const float t = std::floor(runningShare * 32767.0f);
    if (!(t > 0.0f))
        return 0;
    return t >= 32768.0f ? 32768 : int(t);
}

} // namespace zm
