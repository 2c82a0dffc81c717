/*
 * Turns an extent into an offset by counting the table values below it.
 */
#include "PixOffset/PixOffLut.h"

namespace PixOffset {

bool PixOffLut::CheckLut() const {
    // An empty table passes and gives offset 0.
    if (count < 0 || count > kMaxLutSize)
        return false;
    for (int i = 1; i < count; ++i) {
        if (values[i] <= values[i - 1])
            return false;
    }
    return true;
}

int PixOffLut::GetOffset(int extent) const {
    const int n = count < kMaxLutSize ? count : kMaxLutSize;
    int below = 0;
    for (int i = 0; i < n; ++i) {
        // With values {10, 20}, extent 10 gives 0, 11 gives 1 and 21 gives 2, which is why
        // ToString() prints each value plus one.
        if (values[i] < extent)
            ++below;
    }
    return below;
}

bool PixOffLut::ToString(const std::string& prefix, std::ostream& out) const {
    out << "Array length=" << count << '\n';
    const int n = count < kMaxLutSize ? count : kMaxLutSize;
    for (int i = 0; i < n; ++i)
        out << prefix << "Feature Extent " << values[i] + 1 << " = " << i + 1 << '\n';
    return true;
}

} // namespace PixOffset
