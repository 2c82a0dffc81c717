#include "ShellCore/SupportFilter.h"

#include "BitmapWords.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ShellLib {
namespace {

constexpr int kRadius = 2;
constexpr int kThreshold = 2; // the bit-parallel count below stops at two

// The pixels of row e that lie dx columns to the right of each pixel, as one
// word of host bits (bit 31 the leftmost pixel).
uint32_t Shifted(const uint32_t* e, int w, int rowWords, int dx) {
    const uint32_t cur = e[w];
    if (dx == 0)
        return cur;
    if (dx > 0) {
        const uint32_t next = w + 1 < rowWords ? e[w + 1] : 0;
        return (cur << dx) | (next >> (32 - dx));
    }
    const uint32_t prev = w > 0 ? e[w - 1] : 0;
    return (cur >> -dx) | (prev << (32 + dx));
}

} // namespace

void FilterSupport(int width, int height, const uint32_t* model, const uint32_t* support,
                   uint32_t* out) {
    if (width <= 0 || height <= 0 || !support || !out)
        return;
    const int rowWords = RowWords(width);
    const std::size_t words = std::size_t(rowWords) * std::size_t(height);
    std::memcpy(out, support, words * 4);
    if (height < 2 * kRadius + 1)
        return;

    // Empty pixels in host order; pixels past the row's width count as not
    // empty, like those beyond its ends.
    std::vector<uint32_t> empty(words);
    const int tailBits = width % 32;
    const uint32_t tailMask = tailBits ? ~(0xFFFFFFFFu >> tailBits) : 0xFFFFFFFFu;
    for (int y = 0; y < height; ++y) {
        for (int w = 0; w < rowWords; ++w) {
            const std::size_t i = std::size_t(y) * rowWords + w;
            uint32_t e = ~ToHost(support[i] | (model ? model[i] : 0u));
            if (w == rowWords - 1)
                e &= tailMask;
            empty[i] = e;
        }
    }

    for (int y = kRadius; y < height - kRadius; ++y) {
        for (int w = 0; w < rowWords; ++w) {
            // ones: at least one empty pixel seen; twos: at least two.
            uint32_t ones = 0;
            uint32_t twos = 0;
            for (int dy = -kRadius; dy <= kRadius; ++dy) {
                const uint32_t* e = empty.data() + std::size_t(y + dy) * rowWords;
                for (int dx = -kRadius; dx <= kRadius; ++dx) {
                    const uint32_t v = Shifted(e, w, rowWords, dx);
                    twos |= ones & v;
                    ones |= v;
                }
            }
            static_assert(kThreshold == 2);
            const std::size_t i = std::size_t(y) * rowWords + w;
            out[i] = support[i] & ToMemory(~twos);
        }
    }
}

} // namespace ShellLib
