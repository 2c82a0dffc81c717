/*
 * Decodes uncompressed BMP data into an RGB picture with its top row first, and writes such a
 * picture as JPEG or PNG. Reading loads the whole file into a buffer and checks offsets against
 * its size before using them. Writing encodes the whole picture in memory, then hands the bytes to
 * one function shared by both formats that renames a finished file into place. Both encoding
 * libraries report errors by a long jump, so the encoders create no objects with destructors in
 * the stretch a jump skips.
 */
#include "platform/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::image {

namespace {

// BMP numbers are stored low byte first; putting them together from bytes works at odd offsets and
// on any host byte order.
uint32_t U16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr std::size_t kFileHeader = 14;
constexpr uint32_t kRgb = 0, kBitFields = 3;

} // namespace

bool ReadBmp(std::span<const uint8_t> b, RgbImage& image, std::string& error) {
    image = RgbImage();
    // These 26 bytes, the file header and the smallest info header, must exist before a field is
    // read. The test also keeps the subtraction below from wrapping under zero.
    if (b.size() < kFileHeader + 12 || b[0] != 'B' || b[1] != 'M') {
        error = "not a bitmap file";
        return false;
    }
    const uint32_t dataOffset = U32(&b[10]);
    const uint32_t infoSize = U32(&b[14]);
    if (infoSize < 12 || infoSize > b.size() - kFileHeader) {
        error = "cut bitmap header";
        return false;
    }
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = kRgb, colours = 0;
    if (infoSize == 12) { // the old core header
        width = U16(&b[18]);
        height = int16_t(U16(&b[20]));
        planes = U16(&b[22]);
        bits = U16(&b[24]);
    } else {
        if (infoSize < 40) {
            error = "unknown bitmap header";
            return false;
        }
        width = int32_t(U32(&b[18]));
        height = int32_t(U32(&b[22]));
        planes = U16(&b[26]);
        bits = U16(&b[28]);
        compression = U32(&b[30]);
        colours = U32(&b[46]);
    }
    const bool topDown = height < 0;
    // A negative height marks rows stored from the top. In 64 bits even -2147483648 can be
    // negated, and width times height below cannot overflow.
    if (topDown)
        height = -height;
    if (planes != 1 || width <= 0 || height <= 0) {
        error = "bad bitmap size";
        return false;
    }
    if (width * height > kMaxPixels) {
        error = "bitmap too large";
        return false;
    }
    if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        error = "unsupported bits per pixel: " + std::to_string(bits);
        return false;
    }
    // Bit fields are taken only in the plain layouts the masks can give.
    uint32_t masks[3] = {0, 0, 0};
    if (compression == kBitFields && (bits == 16 || bits == 32)) {
        // Right after the 40-byte header, or its own fields in the longer ones.
        const std::size_t at = kFileHeader + 40;
        if (at + 12 > b.size()) {
            error = "cut bitmap masks";
            return false;
        }
        for (int i = 0; i < 3; ++i)
            masks[i] = U32(&b[at + 4 * std::size_t(i)]);
        // The accepted masks describe the same layouts that the pixel loop assumes without masks,
        // so they are checked here and not used again.
        const bool rgb555 = masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
        const bool rgb888 = masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
        if (!(bits == 16 ? rgb555 : rgb888)) {
            error = "unsupported bitmap colour masks";
            return false;
        }
    } else if (compression != kRgb) {
        error = "compressed bitmaps are not read";
        return false;
    }
    // The colour table follows the header (3-byte entries in the core form).
    std::vector<uint8_t> palette; // r, g, b per entry
    if (bits <= 8) {
        const uint32_t most = 1u << bits;
        const uint32_t count = colours == 0 || colours > most ? most : colours;
        const std::size_t entry = infoSize == 12 ? 3 : 4;
        const std::size_t at = kFileHeader + infoSize;
        if (at + entry * count > b.size()) {
            error = "cut colour table";
            return false;
        }
        // The table gets the full 2^bits entries, with unset ones black, so no pixel index can run
        // past it: a 4-bit picture with 10 colours has 16 entries, the last 6 zero.
        palette.assign(std::size_t(most) * 3, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = &b[at + entry * i];
            palette[3 * i] = e[2];
            palette[3 * i + 1] = e[1];
            palette[3 * i + 2] = e[0];
        }
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 gives 16 bytes, 15 of them used.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // The offset is tested first, since b.size() - dataOffset would otherwise wrap round. Past
    // this test the pixel loop needs no bounds checks on rows.
    if (dataOffset > b.size() || stride * uint64_t(height) > b.size() - dataOffset) {
        error = "cut bitmap pixels";
        return false;
    }
    image.width = int(width);
    image.height = int(height);
    image.rgb.resize(std::size_t(width * height * 3));
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = &b[dataOffset + std::size_t(stride) * std::size_t(y)];
        const int64_t outY = topDown ? y : height - 1 - y;
        uint8_t* out = &image.rgb[std::size_t(outY * width * 3)];
        for (int64_t x = 0; x < width; ++x, out += 3) {
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const uint64_t bit = uint64_t(x) * bits;
                // The leftmost pixel sits in the high bits. With 4 bits and x = 3, `bit` is 12, so
                // byte 1 is shifted by 8 - 4 - 4 = 0 and gives its low half.
                const uint32_t shift = 8 - bits - uint32_t(bit % 8);
                const uint32_t index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
                std::memcpy(out, &palette[3 * index], 3);
                break;
            }
            case 16: {
                const uint32_t v = U16(&row[2 * x]);
                const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, bl = v & 31;
                // Repeating the top bits at the bottom spreads 0..31 over the full 0..255: 31
                // gives 248 | 7 = 255, where the shift alone would stop at 248.
                out[0] = uint8_t(r << 3 | r >> 2);
                out[1] = uint8_t(g << 3 | g >> 2);
                out[2] = uint8_t(bl << 3 | bl >> 2);
                break;
            }
            default: {
                const uint8_t* p = &row[std::size_t(x) * (bits / 8)];
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
            }
        }
    }
    return true;
}

bool ReadBmpFile(const std::string& path, RgbImage& image, std::string& error) {
    // Opened at its end so that tellg gives the size, which is tested before a buffer is allocated
    // for it.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::streamoff size = in.tellg();
    // Header, colour table and the largest picture taken, 4 bytes a pixel.
    if (size < 0 || size > kMaxPixels * 4 + 4096) {
        error = "bitmap file too large: " + path;
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot read " + path;
        return false;
    }
    if (!ReadBmp(bytes, image, error)) {
        error += ": " + path;
        return false;
    }
    return true;
}

namespace {

// `mgr` must stay the first member: libjpeg keeps a pointer to it, which OnJpegError casts back to
// the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->text);
    // libjpeg does not allow error_exit to return, so control goes back to the setjmp in Compress.
    std::longjmp(e->jump, 1);
}

// Compresses into memory; no C++ object lives across the jump.
bool Compress(const RgbImage& image, int quality, unsigned char** out, unsigned long* size,
              char* errorText) {
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.text[0] = '\0';
    // Reached a second time, with a value other than 0, when OnJpegError jumps. The message is
    // copied out because `err` ends with this call.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::memcpy(errorText, err.text, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_compress(&c);
    // libjpeg allocates the buffer and reports it through `out` and `size`; the caller releases it
    // with free.
    jpeg_mem_dest(&c, out, size);
    c.image_width = JDIMENSION(image.width);
    c.image_height = JDIMENSION(image.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and set the quantization tables anew, so this comes
    // after the colour space and before the quality.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const std::size_t stride = std::size_t(image.width) * 3;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[c.next_scanline * stride]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

// The file appears whole or not at all: written beside its place, flushed
// and renamed over it.
bool WriteWholeFile(const std::string& path, const unsigned char* data, std::size_t size,
                    std::string& error) {
    // Staying in the same folder keeps the rename within one file system, as rename needs. mkstemp
    // replaces the X's in place, so `temp` then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write beside " + path;
        return false;
    }
    // As any file the server makes for its clients, readable by them.
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < size) {
        // One write may take fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // Without fsync before the rename, a system crash could leave the final name on a file whose
    // bytes never reached the disk. When a step fails, the temporary file is removed and an older
    // file at `path` stays as it was.
    const bool written = done == size && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void PngAppend(png_structp png, png_bytep data, png_size_t size) {
    // The io pointer is the vector that EncodePng registered with png_set_write_fn.
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Memory needs no flush, yet the function must be given: for a null one libpng uses its default,
// which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// An 8-bit RGB PNG of the picture in memory; false when libpng fails.
bool EncodePng(const RgbImage& image, std::vector<unsigned char>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng wants one pointer per row. These point into image.rgb without copying it, and the
    // vector is built before setjmp so that its destructor runs normally on either return.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[std::size_t(y)] =
            const_cast<png_bytep>(image.rgb.data()) + std::size_t(y) * std::size_t(image.width) * 3;
    // libpng reports its errors by a long jump back here; no object with a
    // destructor is made between this point and the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &PngAppend, &PngFlush);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    // Writes the header, the rows and the end in one call. After a failure midway `out` may hold
    // part of a PNG, which the caller must discard.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WriteJpegFile(const std::string& path, const RgbImage& image, int quality,
                   std::string& error) {
    // 65500 is libjpeg's own limit for a side. The size must match exactly because the encoder
    // works out row addresses from width and height without looking at the buffer's length.
    if (image.width <= 0 || image.height <= 0 || image.width > 65500 || image.height > 65500 ||
        image.rgb.size() != std::size_t(image.width) * std::size_t(image.height) * 3) {
        error = "no picture to write";
        return false;
    }
    unsigned char* data = nullptr;
    unsigned long size = 0;
    char text[JMSG_LENGTH_MAX] = {};
    const bool ok = Compress(image,
                             quality < 1     ? 1
                             : quality > 100 ? 100
                                             : quality,
                             &data, &size, text);
    if (!ok) {
        // `data` is still null when the failure came before a buffer was allocated, which free
        // accepts.
        std::free(data);
        error = std::string("JPEG: ") + text;
        return false;
    }
    const bool written = WriteWholeFile(path, data, size, error);
    std::free(data);
    return written;
}

bool WritePngFile(const std::string& path, const RgbImage& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 || image.width > 65500 || image.height > 65500 ||
        image.rgb.size() != std::size_t(image.width) * std::size_t(image.height) * 3) {
        error = "no picture to write";
        return false;
    }
    std::vector<unsigned char> bytes;
    // Encoding ends before `path` is touched, so a picture that cannot be encoded leaves an
    // existing file alone.
    if (!EncodePng(image, bytes)) {
        error = "PNG: the picture cannot be encoded";
        return false;
    }
    return WriteWholeFile(path, bytes.data(), bytes.size(), error);
}

} // namespace platform::image
