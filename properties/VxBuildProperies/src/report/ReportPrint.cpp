/*
 * Lays a report out as a PDF of US letter pages and gives it to a print command. PrintReport
 * checks the record, lets LayoutReportPdf draw into a temporary file, starts the command and waits
 * for it before the file is deleted. The layout puts the first text at the top, the picture in the
 * middle of a page and the second text below it. Cairo is reached through a table of function
 * pointers filled at the first use, so LayoutReportPdf has to see Loaded().ok before anything
 * calls C().
 */
#include "report/ReportPrint.h"

#include "platform/Debug.h"
#include "platform/Folders.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// cairo comes with a dozen libraries of its own (X, fonts, PNG): it is opened
// when a report is first laid out, not at every start of the programs.
#define VARNO_CAIRO_ENTRIES(X)                                                                     \
    X(cairo_create)                                                                                \
    X(cairo_destroy)                                                                               \
    X(cairo_image_surface_create)                                                                  \
    X(cairo_image_surface_get_data)                                                                \
    X(cairo_image_surface_get_height)                                                              \
    X(cairo_image_surface_get_stride)                                                              \
    X(cairo_image_surface_get_width)                                                               \
    X(cairo_move_to)                                                                               \
    X(cairo_paint)                                                                                 \
    X(cairo_pdf_surface_create)                                                                    \
    X(cairo_restore)                                                                               \
    X(cairo_save)                                                                                  \
    X(cairo_scale)                                                                                 \
    X(cairo_select_font_face)                                                                      \
    X(cairo_set_font_size)                                                                         \
    X(cairo_set_source_rgb)                                                                        \
    X(cairo_set_source_surface)                                                                    \
    X(cairo_show_page)                                                                             \
    X(cairo_show_text)                                                                             \
    X(cairo_status_to_string)                                                                      \
    X(cairo_surface_destroy)                                                                       \
    X(cairo_surface_finish)                                                                        \
    X(cairo_surface_flush)                                                                         \
    X(cairo_surface_mark_dirty)                                                                    \
    X(cairo_surface_status)                                                                        \
    X(cairo_text_extents)                                                                          \
    X(cairo_translate)

struct CairoApi {
// decltype takes each pointer's type from cairo's own header, so the compiler checks the calls
// although the program does not link the library. A new cairo call needs its name in the list
// above.
#define VARNO_CAIRO_ENTRY(name) decltype(&::name) name = nullptr;
    VARNO_CAIRO_ENTRIES(VARNO_CAIRO_ENTRY)
#undef VARNO_CAIRO_ENTRY
};

struct LoadedCairo {
    CairoApi api;
    std::string error;
    bool ok = false;
};

LoadedCairo OpenCairo() {
    LoadedCairo l;
    // Never closed: the process keeps the library once it has used it.
    void* library = ::dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, which a std::string must not be built from.
        const char* why = ::dlerror();
        l.error = std::string("cairo cannot be loaded: ") + (why ? why : "unknown reason");
        return l;
    }
    l.ok = true;
// Only the first missing entry is reported, as `ok` is already false for those after it.
#define VARNO_CAIRO_ENTRY(name)                                                                    \
    l.api.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                     \
    if (l.ok && !l.api.name) {                                                                     \
        l.ok = false;                                                                              \
        l.error = "cairo has no " #name;                                                           \
    }
    VARNO_CAIRO_ENTRIES(VARNO_CAIRO_ENTRY)
#undef VARNO_CAIRO_ENTRY
    return l;
}

const LoadedCairo& Loaded() {
    // Opened once, even when several threads arrive together. A failure is kept as well: the
    // process does not try again.
    static const LoadedCairo loaded = OpenCairo();
    return loaded;
}

// The entries, once LayoutReportPdf has found the library there.
const CairoApi& C() {
    return Loaded().api;
}

// A US letter page in points.
constexpr double kPageW = 612, kPageH = 792;
constexpr double kTextHeight = 10;
// Half an inch: inside what every printer can print.
constexpr double kLeft = 36, kTop = 36;
// Margin kept around the picture (the printer's 200 device pixels at 600 dpi).
constexpr double kPictureMargin = 36;
// A screen pixel of 96 dpi in points: the picture prints at its screen size.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// 16384 pixels a side, which keeps the size calculations in LoadPicture small: at most 64 KiB a
// row and 1 GiB a picture at 32 bits.
constexpr int kMaxPictureSide = 1 << 14;

// Cairo takes its text as UTF-8. Each Latin-1 character from 0x80 up becomes two bytes: 0xE9 gives
// 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Utf8FromLatin1(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Null text gives no lines, and empty lines are dropped, so blank lines in a report take no space:
// "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> lines;
    std::istringstream in(text ? text : "");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(Utf8FromLatin1(line));
    }
    return lines;
}

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

// Put together byte by byte, lowest first, so neither the alignment of `p` nor the byte order of
// the machine matters.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A BMP picture (1, 4, 8, 24 or 32 bits, uncompressed) as an image surface.
Surface LoadPicture(const std::string& path, std::string& error) {
    Surface none(nullptr, C().cairo_surface_destroy);
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    const auto* b = reinterpret_cast<const uint8_t*>(data.data());
    // The file header has 14 bytes and the smallest info header accepted has 40, so from 54 bytes
    // on the fixed fields below can be read. A file that cannot be opened gives no data and ends
    // here too.
    if (data.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        error = "the picture is not a BMP file";
        return none;
    }
    const uint32_t offset = U32(b + 10), infoSize = U32(b + 14);
    const int32_t width = int32_t(U32(b + 18)), rawHeight = int32_t(U32(b + 22));
    const int bits = b[28] | b[29] << 8;
    const uint32_t compression = U32(b + 30);
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (infoSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
        width > kMaxPictureSide || height > kMaxPictureSide ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) ||
        (compression != 0 && !(compression == 3 && bits == 32))) {
        error = "the picture is not a BMP file this report can print";
        return none;
    }
    // A row is padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, and (240 +
    // 31) / 32 * 4 gives 32 bytes.
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    // The offset is compared first, so that the subtraction after it cannot wrap around.
    if (offset > data.size() || data.size() - offset < stride * std::size_t(height) ||
        std::size_t(14) + infoSize > data.size()) {
        error = "the picture's pixels do not lie within its file";
        return none;
    }
    const uint8_t* palette = b + 14 + infoSize;
    // The palette fills the space between the info header and the pixels, four bytes an entry:
    // offset 118 with a header of 40 gives (118 - 54) / 4 = 16 entries. The minimum makes the
    // count 0 when the pixels start before the header's end.
    const std::size_t paletteEntries = (offset - std::min<std::size_t>(offset, 14 + infoSize)) / 4;
    Surface image(C().cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                  C().cairo_surface_destroy);
    if (C().cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        error = "no memory for the picture";
        return none;
    }
    // Cairo wants a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards; without them it may work with stale contents.
    C().cairo_surface_flush(image.get());
    uint8_t* dst = C().cairo_image_surface_get_data(image.get());
    // Cairo chooses the row length of its surface, so it has to be asked for and not worked out
    // from the width.
    const int dstStride = C().cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y) {
        // A negative height means that the rows are stored from the top down. Otherwise the bottom
        // row comes first, and output row 0 takes row height - 1.
        const uint8_t* row = b + offset + stride * std::size_t(rawHeight < 0 ? y : height - 1 - y);
        auto* out = reinterpret_cast<uint32_t*>(dst + std::size_t(y) * std::size_t(dstStride));
        for (int x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, bl = 0;
            if (bits >= 24) {
                const uint8_t* p = row + std::size_t(x) * std::size_t(bits / 8);
                bl = p[0], g = p[1], r = p[2];
                // This changes only pixels of 24 bits that are exactly black, wherever they lie in
                // the picture; black at other depths stays black.
                if (bits == 24 && r == 0 && g == 0 && bl == 0)
                    r = g = bl = 255; // a black background prints white
            } else {
                const std::size_t bit = std::size_t(x) * std::size_t(bits);
                // The leftmost pixel sits in the highest bits of a byte. With 4 bits and x = 3,
                // `bit` is 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the
                // index.
                const int index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1);
                if (std::size_t(index) < paletteEntries) {
                    const uint8_t* q = palette + 4 * index;
                    bl = q[0], g = q[1], r = q[2];
                } else {
                    // An index without a palette entry prints black for 0 and white for the rest.
                    r = g = bl = index ? 255 : 0;
                }
            }
            // A pixel of CAIRO_FORMAT_RGB24 is one 32-bit number in the machine's byte order, with
            // red in bits 16 to 23.
            out[x] = r << 16 | g << 8 | bl;
        }
    }
    C().cairo_surface_mark_dirty(image.get());
    return image;
}

// Draws text lines in one font on the current page of a cairo context it does not own. It starts
// no pages itself; that is left to LayoutReportPdf.
class PageWriter {
public:
    explicit PageWriter(cairo_t* cr) : m_Cr(cr) {
        C().cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        C().cairo_set_font_size(cr, kTextHeight);
        // Ten points of text height give a line step of 18 points.
        m_fStep = std::trunc(kTextHeight * 1.8);
    }
    double Step() const { return m_fStep; }
    // Draws the lines from `y`, wrapping at the page width; returns the next y.
    double Draw(const std::vector<std::string>& lines, double y) {
        for (const std::string& line : lines)
            for (const std::string& part : Wrap(line)) {
                // `y` is the top of the line, whereas cairo places text by its baseline, so the
                // text height is added: a line at 36 is drawn at 46 and the next one starts at 54.
                C().cairo_move_to(m_Cr, kLeft, y + kTextHeight);
                C().cairo_show_text(m_Cr, part.c_str());
                y += m_fStep;
            }
        return y;
    }

private:
    std::vector<std::string> Wrap(const std::string& line) {
        std::vector<std::string> parts;
        std::string current;
        std::istringstream words(line);
        std::string word;
        // The leading blanks are repeated before each wrapped part. A line of blanks only is all
        // indent and comes back as one part.
        const std::string indent = line.substr(0, line.find_first_not_of(' '));
        current = indent;
        while (words >> word) {
            // Words are joined again with a single blank, so wider gaps inside a line do not
            // survive.
            const std::string candidate =
                current.size() > indent.size() ? current + " " + word : current + word;
            cairo_text_extents_t e;
            C().cairo_text_extents(m_Cr, candidate.c_str(), &e);
            // The width is 612 - 72 = 540 points. A part is closed only when it already holds a
            // word, so a single word that is too wide gets a part of its own and no part with
            // nothing but the indent comes before it.
            if (e.x_advance > kPageW - 2 * kLeft && current.size() > indent.size()) {
                parts.push_back(current);
                current = indent + word;
            } else {
                current = candidate;
            }
        }
        parts.push_back(current);
        return parts;
    }
    cairo_t* m_Cr;
    double m_fStep;
};

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A program ended by a signal has no exit code and counts as -1, like a failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int LayoutReportPdf(const char* firstText, const char* secondText, const char* picturePath,
                    const std::string& pdfPath, std::string& error) {
    // Has to come first: the line after the check already takes a function from the table.
    if (!Loaded().ok) {
        error = Loaded().error;
        return 0;
    }
    Surface picture(nullptr, C().cairo_surface_destroy);
    if (picturePath && *picturePath) {
        // Loaded before the PDF is begun, so a picture that cannot be used ends the report before
        // anything is drawn.
        picture = LoadPicture(picturePath, error);
        if (!picture)
            return 0;
    }
    Surface pdf(C().cairo_pdf_surface_create(pdfPath.c_str(), kPageW, kPageH),
                C().cairo_surface_destroy);
    // Declared after `pdf`, so an early exit would destroy the context before the surface it draws
    // on.
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(C().cairo_create(pdf.get()), C().cairo_destroy);
    PageWriter writer(cr.get());
    int pages = 1;
    double y = writer.Draw(Lines(firstText), kTop);

    double top = y, height = 0;
    if (picture) {
        const double w = C().cairo_image_surface_get_width(picture.get());
        const double h = C().cairo_image_surface_get_height(picture.get());
        // The smallest of three scales wins: screen size, page width, page height. A picture of
        // 1440 x 900 has 0.75, 540 / 1440 = 0.375 and 720 / 900 = 0.8, so it prints at 0.375 as
        // 540 x 337.5 points, with x = 36 and top = 227.
        double s = kPointsPerPixel;
        s = std::min(s, (kPageW - 2 * kPictureMargin) / w);
        s = std::min(s, (kPageH - 2 * kPictureMargin) / h);
        const double x = std::trunc(kPageW / 2 - w * s / 2);
        top = std::trunc(kPageH / 2 - h * s / 2);
        height = h * s;
        // The picture keeps its centred place on the new page, and the second text follows it
        // there.
        if (top < y) { // it would cover the first text
            C().cairo_show_page(cr.get());
            ++pages;
        }
        // Without save and restore the shift and the scale would also apply to the second text.
        C().cairo_save(cr.get());
        C().cairo_translate(cr.get(), x, top);
        C().cairo_scale(cr.get(), s, s);
        C().cairo_set_source_surface(cr.get(), picture.get(), 0, 0);
        C().cairo_paint(cr.get());
        C().cairo_restore(cr.get());
        C().cairo_set_source_rgb(cr.get(), 0, 0, 0);
    }
    const auto second = Lines(secondText);
    if (!second.empty()) {
        // Below the picture one line step is left free; without a picture the second text goes on
        // where the first one ended.
        double start = picture ? top + height + writer.Step() : y;
        // The text may reach down to 792 - 36 = 756. From a start of 600, eight lines end at 744
        // and stay; nine would end at 762 and go to a new page.
        if (start + writer.Step() * double(second.size()) > kPageH - kTop) {
            C().cairo_show_page(cr.get());
            ++pages;
            start = kTop;
        }
        writer.Draw(second, start);
    }
    // Ends the last page, which `pages` has counted since it began at 1.
    C().cairo_show_page(cr.get());
    cr.reset();
    // Finishing writes out the rest of the PDF, so the status has to be read after it to catch a
    // failed write.
    C().cairo_surface_finish(pdf.get());
    if (C().cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write the report's pages: ") +
                C().cairo_status_to_string(C().cairo_surface_status(pdf.get()));
        return 0;
    }
    return pages;
}

int PrintReport(const char* firstText, const char* secondText, const char* picturePath,
                const ReportSettingsView& record, const ReportPrintSettings& settings) {
    // A record that wants no printing counts as delivered, so it does not spoil the joint result
    // of both records.
    if (!record.sendToPrinter)
        return 1;
    // The command must have at least one word, because argv[0] names the program to start.
    if (record.printerName == "No Default Printer" || settings.lpCommand.empty())
        return 0;
    std::string path = platform::folders::TempFolder() + "/varno-report-XXXXXX";
    // mkstemp puts the final name into `path` and creates the file, which reserves the name. Only
    // the name is needed from here on, so the descriptor is closed and cairo opens the file by its
    // path.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return 0;
    close(fd);
    // Deletes the file on every return below. As the function waits for the command first, the
    // command must be done with the file when it exits.
    struct Remove {
        std::string path;
        ~Remove() { unlink(path.c_str()); }
    } remove{path};
    std::string error;
    if (LayoutReportPdf(firstText, secondText, picturePath, path, error) == 0) {
        platform::debug::Print("Report not printed: %s\n", error.c_str());
        return 0;
    }
    std::vector<std::string> args = settings.lpCommand;
    // With an empty name no "-d" is passed, and the choice of the printer is left to the command.
    if (!record.printerName.empty()) {
        args.push_back("-d");
        args.push_back(record.printerName);
    }
    // Marks the end of the options, so the path is taken as a file whatever it begins with.
    args.push_back("--");
    args.push_back(path);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    // Only an exit code of 0 counts as printed.
    return WaitFor(pid) == 0 ? 1 : 0;
}
