#pragma once
// Layer bitmaps for the tests, built pixel by pixel without the library's
// word helpers, so they can serve as independent fixtures and oracles.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ShellTest {

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height)
        : m_nWidth(width), m_nHeight(height), m_nRowWords((width + 31) / 32),
          m_Words(std::size_t(m_nRowWords) * height, 0u) {}

    // A picture in text: one string a row, the first string the top row (the
    // highest row index); '#' or any other non-space, non-dot character sets
    // a pixel. The bitmap is width x rows, wider than the text when asked.
    static Bitmap FromPicture(const std::vector<std::string>& rows, int width = 0) {
        int w = width;
        for (const std::string& r : rows)
            w = std::max(w, int(r.size()));
        Bitmap b(w, int(rows.size()));
        for (int i = 0; i < int(rows.size()); ++i) {
            const int y = int(rows.size()) - 1 - i;
            for (int x = 0; x < int(rows[i].size()); ++x)
                if (rows[i][x] != '.' && rows[i][x] != ' ')
                    b.Set(x, y);
        }
        return b;
    }

    int Width() const { return m_nWidth; }
    int PaddedWidth() const { return m_nRowWords * 32; }
    int Height() const { return m_nHeight; }
    int RowWords() const { return m_nRowWords; }

    bool Get(int x, int y) const {
        if (x < 0 || y < 0 || x >= m_nRowWords * 32 || y >= m_nHeight)
            return false;
        return (Bytes()[std::size_t(y) * m_nRowWords * 4 + x / 8] >> (7 - x % 8)) & 1;
    }
    void Set(int x, int y, bool on = true) {
        uint8_t& byte = MutableBytes()[std::size_t(y) * m_nRowWords * 4 + x / 8];
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
    }
    void Clear() { std::fill(m_Words.begin(), m_Words.end(), 0u); }

    uint32_t* Words() { return m_Words.data(); }
    const uint32_t* Words() const { return m_Words.data(); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_Words.data()); }
    uint8_t* MutableBytes() { return reinterpret_cast<uint8_t*>(m_Words.data()); }
    std::size_t ByteCount() const { return m_Words.size() * 4; }

    int Count() const {
        int n = 0;
        for (int y = 0; y < m_nHeight; ++y)
            for (int x = 0; x < m_nRowWords * 32; ++x)
                n += Get(x, y);
        return n;
    }

    bool operator==(const Bitmap& o) const {
        return m_nWidth == o.m_nWidth && m_nHeight == o.m_nHeight && m_Words == o.m_Words;
    }

    // The rows as text, top row first, for failure messages.
    std::string Picture() const {
        std::string s;
        for (int y = m_nHeight - 1; y >= 0; --y) {
            for (int x = 0; x < m_nWidth; ++x)
                s += Get(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nRowWords = 0;
    std::vector<uint32_t> m_Words;
};

// Pixel offset (dx, dy) lies in the ellipse of radii (rx, ry) pixels whose
// half-axes are enlarged by half a pixel: the long half-axis is L + 0.5 and
// the short one is scaled by the same factor, S (L + 0.5) / L.
inline bool InEllipse(int dx, int dy, int rx, int ry) {
    const int l = std::max(rx, ry);
    const int s = std::min(rx, ry);
    if (l == 0)
        return dx == 0 && dy == 0;
    const int along = rx >= ry ? std::abs(dx) : std::abs(dy);
    const int across = rx >= ry ? std::abs(dy) : std::abs(dx);
    if (along > l)
        return false;
    const double c = l + 0.5;
    const double d = s * c / l;
    if (s == 0)
        return across == 0;
    const double v =
        (double(along) / c) * (double(along) / c) + (double(across) / d) * (double(across) / d);
    return v <= 1.0 + 1e-9;
}

} // namespace ShellTest
