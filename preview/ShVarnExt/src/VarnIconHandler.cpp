/*
 * Turns a package's stored bitmap into a PNG thumbnail: Extract has ReadPreview unpack and decode
 * the item in memory, shrinks it with ScaleToFit and writes the file. The first step that fails
 * ends the call with false. Only the path is kept between calls, so each read opens the archive
 * anew.
 */
#include "ShVarnExt/VarnIconHandler.h"

#include "_QxScene/QZip.h"

#include <algorithm>
#include <vector>

bool CVarnIconHandler::ReadPreview(platform::image::RgbImage& picture, std::string& error) const {
    // The item is read by its own name and size, not into a buffer sized by
    // whichever item the archive holds first: a package whose preview is not
    // its first item still shows its picture, and nothing is cut or overrun.
    QZip zip;
    std::vector<unsigned char> bytes;
    if (!zip.bUnZipToBytes(m_sPath.c_str(), "preview.bmp", bytes, kMaxPreviewBytes)) {
        error = zip.GetError();
        return false;
    }
    if (!platform::image::ReadBmp(bytes, picture, error)) {
        error = "preview.bmp: " + error;
        return false;
    }
    return true;
}

bool CVarnIconHandler::Extract(int size, const std::string& pngPath, std::string& error) const {
    if (size < kMinIconSize) {
        error = "too small for the package's picture";
        return false;
    }
    platform::image::RgbImage picture;
    if (!ReadPreview(picture, error))
        return false;
    return platform::image::WritePngFile(pngPath, ScaleToFit(picture, size), error);
}

platform::image::RgbImage ScaleToFit(const platform::image::RgbImage& picture, int size) {
    const int sw = picture.width, sh = picture.height;
    const int longer = std::max(sw, sh);
    // An empty picture also leaves here, so the divisions by the longer side below never meet
    // zero.
    if (size <= 0 || longer <= size)
        return picture;
    // Rounded to the nearest pixel, in integers.
    const auto scaled = [&](int side) {
        // Adding half the divisor rounds to nearest: 1000 x 333 at size 48 gives 32968 / 2000 =
        // 16. A side of 5 would come to 0 and is raised to 1.
        return std::max<int>(1, int((int64_t(side) * size * 2 + longer) / (int64_t(longer) * 2)));
    };
    platform::image::RgbImage out;
    out.width = sw >= sh ? size : scaled(sw);
    out.height = sh > sw ? size : scaled(sh);
    out.rgb.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    std::vector<int> x0(std::size_t(out.width) + 1);
    // Column x covers source pixels x0[x] up to, not including, x0[x + 1]; the extra last entry is
    // the source width. From 100 to 48 pixels, column 0 takes 0 and 1, column 11 takes 22 to 24.
    for (int x = 0; x <= out.width; ++x)
        x0[std::size_t(x)] = int(int64_t(x) * sw / out.width);
    std::vector<uint32_t> sum(std::size_t(out.width) * 3);
    for (int y = 0; y < out.height; ++y) {
        const int y0 = int(int64_t(y) * sh / out.height);
        const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * sh / out.height));
        // The sums are reused for every output row and must start at zero.
        std::fill(sum.begin(), sum.end(), 0u);
        for (int sy = y0; sy < y1; ++sy) {
            const uint8_t* row = picture.rgb.data() + std::size_t(sy) * std::size_t(sw) * 3;
            for (int x = 0; x < out.width; ++x) {
                const int b = x0[std::size_t(x)], e = std::max(b + 1, x0[std::size_t(x) + 1]);
                for (int sx = b; sx < e; ++sx)
                    for (int c = 0; c < 3; ++c)
                        sum[std::size_t(x) * 3 + std::size_t(c)] +=
                            row[std::size_t(sx) * 3 + std::size_t(c)];
            }
        }
        uint8_t* target = out.rgb.data() + std::size_t(y) * std::size_t(out.width) * 3;
        for (int x = 0; x < out.width; ++x) {
            const int b = x0[std::size_t(x)], e = std::max(b + 1, x0[std::size_t(x) + 1]);
            // Half the count is added before dividing, so a sum of 10 over 4 pixels gives 3, not
            // 2.
            const uint32_t count = uint32_t(e - b) * uint32_t(y1 - y0);
            for (int c = 0; c < 3; ++c)
                target[std::size_t(x) * 3 + std::size_t(c)] =
                    uint8_t((sum[std::size_t(x) * 3 + std::size_t(c)] + count / 2) / count);
        }
    }
    return out;
}
