// Pictures written as files other programs read: a 24-bit bottom-up Windows
// bitmap or a JPEG, by the file's extension.
#include "qxraster/QxRaster.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string QxPictureExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "shots.v2/front" has no extension, so it
    // yields the empty string.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string out = path.substr(dot + 1);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<uint8_t> QxBmpBytes(const platform::image::RgbImage& image) {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15, and (15 + 3) & ~3 gives
    // 16.
    const uint32_t rowBytes = (uint32_t(image.width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * uint32_t(image.height);
    // Zero filling settles the header fields not set below, such as compression (none), and the
    // padding that ends each row.
    std::vector<uint8_t> bytes(54 + pixelBytes, 0);
    auto put16 = [&](std::size_t at, uint32_t v) {
        // Low byte first, as the format wants, whatever the host's byte order.
        bytes[at] = uint8_t(v), bytes[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](std::size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    bytes[0] = 'B', bytes[1] = 'M';
    put32(2, uint32_t(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(image.width));
    put32(22, uint32_t(image.height)); // bottom-up
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    put32(38, 2835), put32(42, 2835); // 72 dpi
    for (int y = 0; y < image.height; ++y) {
        // The image's last row is written first, so y = 0 reads row height - 1.
        const uint8_t* src = &image.rgb[std::size_t(image.height - 1 - y) * image.width * 3];
        uint8_t* dst = &bytes[54 + std::size_t(y) * rowBytes];
        for (int x = 0; x < image.width; ++x) {
            // Red and blue swap places, since the bitmap stores blue first.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return bytes;
}

// Written beside the target and renamed over it, so a reader never sees
// half a picture.
bool QxWriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::string temp = path + ".XXXXXX";
    // mkstemp overwrites the X's in temp, so the later rename and remove use the real name.
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a file beside " + path;
        return false;
    }
    fchmod(fd, 0644); // a picture others may read, as any file written plainly
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop resumes at done.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // The data is synced before the rename, so the target's name is not given to contents still
    // unsaved.
    const bool written = done == bytes.size() && fsync(fd) == 0;
    close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

bool QxRaster::WritePicture(const std::string& path, const platform::image::RgbImage& image,
                            std::string& error) {
    // QxBmpBytes indexes the pixels by width and height unchecked, so it relies on this exact
    // size.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != std::size_t(image.width) * image.height * 3) {
        error = "no picture to write to " + path;
        return false;
    }
    const std::string extension = QxPictureExtension(path);
    if (extension == "bmp")
        return QxWriteWhole(path, QxBmpBytes(image), error);
    if (extension == "jpg" || extension == "jpeg")
        return platform::image::WriteJpegFile(path, image, kJpegQuality, error);
    error = path + ": pictures are written as .bmp or .jpg files";
    return false;
}
