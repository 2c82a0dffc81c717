#include "XOffset.h"

#include "LayerPlanes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A row as 64-bit words, pixel 0 in the most significant bit of word 0.
using Bits = std::vector<uint64_t>;

void Load(const uint8_t* row, int bytes, Bits& out) {
    std::fill(out.begin(), out.end(), 0);
    for (int b = 0; b < bytes; ++b)
        out[std::size_t(b / 8)] |= uint64_t(row[b]) << (56 - 8 * (b % 8));
}

void Store(const Bits& in, uint8_t* row, int bytes) {
    for (int b = 0; b < bytes; ++b)
        row[b] = uint8_t(in[std::size_t(b / 8)] >> (56 - 8 * (b % 8)));
}

// Pixel x moves to x + d (d > 0) or x - |d| (d < 0); pixels leaving the row
// are dropped.
void Shift(const Bits& in, Bits& out, int d) {
    const int n = int(in.size());
    const int words = std::abs(d) / 64, bits = std::abs(d) % 64;
    for (int j = 0; j < n; ++j) {
        uint64_t v = 0;
        if (d >= 0) {
            const int s = j - words;
            if (s >= 0)
                v = bits ? in[std::size_t(s)] >> bits : in[std::size_t(s)];
            if (bits && s - 1 >= 0)
                v |= in[std::size_t(s - 1)] << (64 - bits);
        } else {
            const int s = j + words;
            if (s < n)
                v = bits ? in[std::size_t(s)] << bits : in[std::size_t(s)];
            if (bits && s + 1 < n)
                v |= in[std::size_t(s + 1)] >> (64 - bits);
        }
        out[std::size_t(j)] = v;
    }
}

} // namespace

void ApplyXOffset(uint8_t* model, uint8_t* support, int width, int rows,
                  const XOffsetParams& params, int firstRow, int endRow) {
    const int p = params.headPpn;
    if (params.offset <= 0 || p < 2 || !model || !support)
        return;
    const int bytes = PlaneRowBytes(width);
    const std::size_t words = std::size_t(bytes + 7) / 8;
    Bits m(words), s(words), wider(words), near(words), band(words), tmp(words);
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, rows);
    for (int r = firstRow; r < endRow; ++r) {
        // Rows are counted from the last one upwards.
        const int k = rows - 1 - r + params.moveY;
        if (((k % p) + p) % p >= p / 2)
            continue;
        uint8_t* mr = model + std::size_t(r) * std::size_t(bytes);
        uint8_t* sr = support + std::size_t(r) * std::size_t(bytes);
        Load(mr, bytes, m);
        Load(sr, bytes, s);
        bool anyModel = false, anySupport = false;
        for (std::size_t j = 0; j < words; ++j) {
            anyModel = anyModel || m[j];
            anySupport = anySupport || s[j];
        }
        if (!anyModel || !anySupport)
            continue;
        // Right pass (dir 1): model pixels to the left; left pass (dir -1):
        // to the right.
        for (int dir : {1, -1}) {
            // With a gap the support byte is widened by its neighbour byte
            // on the far side.
            wider = s;
            if (params.gap > 0) {
                Shift(s, tmp, -8 * dir);
                for (std::size_t j = 0; j < words; ++j)
                    wider[j] |= tmp[j];
            }
            std::fill(near.begin(), near.end(), 0);
            for (int d = 1; d <= params.offset; ++d) {
                Shift(m, tmp, d * dir);
                for (std::size_t j = 0; j < words; ++j)
                    near[j] |= tmp[j];
            }
            for (std::size_t j = 0; j < words; ++j) {
                band[j] = wider[j] & near[j];
                m[j] |= band[j];
            }
            Shift(band, tmp, params.gap * dir);
            for (std::size_t j = 0; j < words; ++j)
                s[j] &= ~tmp[j];
        }
        Store(m, mr, bytes);
        Store(s, sr, bytes);
    }
}
