/*
 * Reads a bitmap-series job from its text descriptor, then finds, checks and loads the layer
 * images it names, from a folder or a zip archive. ReadDescriptor comes first, since it fills the
 * masks, counts and resolutions the other methods work from. A layer image goes from mask to name
 * in ImageName, from name to bytes through ResolveFile or the archive listing, and from bytes to
 * pixels in ParseSeriesImage. The first image loaded fixes the size and depth that later ones must
 * match, so loading changes the job's state. The printer's material count comes from a shared
 * setting guarded by a mutex, or else from the machine's configuration.
 */
#include "series/BitmapJob.h"

#include "_QxScene/QZip.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Scan.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

using platform::format::Format;
using platform::profile::Document;
using platform::profile::ParseDouble;

namespace {

// Largest image entry unpacked into memory.
constexpr int64_t kMaxImageBytes = int64_t(512) << 20;
// Deflate cannot expand data more than about 1032 times.
constexpr int64_t kMaxInflation = 1100;

// Only ASCII letters change and the length stays the same, so a position found in the lowered copy
// is also valid in the original text. ImageName and ReadFull depend on that.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string Slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Keeps the trailing slash, so a file name can be appended directly: "a/b.txt" gives "a/", and a
// bare name gives an empty string. Only forward slashes count, so callers pass paths through
// Slashes first.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = "cannot open \"" + path + "\"";
        return false;
    }
    // The size is taken from the open handle, so it belongs to the very file that is read below.
    // The limit is tested before the buffer is allocated.
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxImageBytes) {
        error = "\"" + path + "\" is not an image file of a usable size";
        return false;
    }
    bytes.resize(std::size_t(st.st_size));
    // An empty file skips the read and succeeds with no bytes; it is left to the image parser to
    // judge.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    return true;
}

// Returns -1 for anything but a regular file, folders included, so a result of 0 or more also
// serves as an existence test.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

// True when `folder` is `root` or lies below it, links resolved.
bool IsInside(const std::string& folder, const std::string& root) {
    char a[PATH_MAX], b[PATH_MAX];
    if (!realpath(folder.c_str(), a) || !realpath(root.c_str(), b))
        return false;
    // The added slashes make the comparison stop at whole folder names: "/job2/" does not start
    // with "/job/", while "/job/" itself and "/job/img/" do. A path that cannot be resolved has
    // already counted as outside.
    const std::string f = std::string(a) + "/", r = std::string(b) + "/";
    return f.compare(0, r.size(), r) == 0;
}

// Guards g_Printer, which is empty until SetSeriesPrinter fills it; while it is empty,
// GetSeriesPrinter asks the machine's configuration instead.
std::mutex g_PrinterMutex;
std::optional<SeriesPrinter> g_Printer;

} // namespace

// The descriptor of an archive lies beside it, not in it: "a/job.zip" gives "a/job.txt". The
// extension is matched in lower case only, and any other path is taken to be the descriptor
// itself.
std::string SeriesDescriptorPath(const std::string& path) {
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".zip") == 0)
        return path.substr(0, path.size() - 4) + ".txt";
    return path;
}

CBitmapJob::CBitmapJob(SeriesPrinter printer) : m_Printer(printer) {}

// A material count of 0 is how ReadFull marks a descriptor it refused. The lower bounds also keep
// out resolutions and thicknesses that are zero, negative or close to zero.
bool CBitmapJob::IsValid() const {
    return m_nMaterialCount != 0 && m_fResX > 0.001f && m_fResY > 0.001f &&
           m_fLayerThickness > 0.001f;
}

bool CBitmapJob::ReadDescriptor(const std::string& path, bool allowRename) {
    m_sDescriptor = SeriesDescriptorPath(path);
    if (m_sDescriptor != path) {
        m_bFromZip = 1;
        m_sZipPath = path;
    }
    // Must be set before the descriptor is evaluated, because a rename request in ReadFull
    // resolves its image folder against it.
    m_sFolder = FolderOf(Slashes(m_sDescriptor));
    Document doc;
    doc.Load(m_sDescriptor); // a missing or unreadable file reads as all defaults
    const int version = doc.GetInt("Build", "Format version", 1);
    const bool ok = version == 1 ? ReadShort(doc) : ReadFull(doc, allowRename);
    // Runs after either reader, since the counter width is taken from the masks they fill in.
    DecideCounterWidth();
    return ok;
}

bool CBitmapJob::ReadShort(const Document& doc) {
    m_nBitmapCount = doc.GetInt("Build", "Number of Slices", 0);
    m_fLayerThickness = float(ParseDouble(doc.GetString("Build", "Layer thickness", "")));
    m_fResX = 600.0f;
    m_fResY = 300.0f;
    // Slots 0 to n - 1 hold the model materials and slot n the support, so n must stay below the
    // size of the mask array. With two model materials the masks use slots 0, 1 and 2 and the
    // material count becomes 3.
    const int n = m_Printer.modelMaterials;
    if (n <= 0 || n >= kMaxSeriesMaterials) {
        m_sError = "the printer's material count does not fit a job";
        return false;
    }
    for (int i = 0; i <= n; ++i)
        m_sMasks[std::size_t(i)] = doc.GetString("Materials", Format("Material%d", i + 1), "", 260);
    // Has to follow the loop, which writes slot n as well. An empty support mask means that the
    // support is generated rather than read from images.
    m_sMasks[std::size_t(n)] = doc.GetString("Materials", "Support", "", 260);
    m_bGenerateSupport = m_sMasks[std::size_t(n)].empty();
    m_nMaterialCount = n + 1;
    m_nBuildMode = 3;
    // A missing file reads as defaults, so at least one of thickness, slice count or a mask must
    // be present before the text counts as a job. Finer checks are left to Validate.
    if (m_fLayerThickness != 0 || m_nBitmapCount != 0)
        return true;
    for (int i = 0; i <= n; ++i)
        if (!m_sMasks[std::size_t(i)].empty())
            return true;
    return false;
}

bool CBitmapJob::ReadFull(const Document& doc, bool allowRename) {
    m_nMaterialCount = doc.GetInt("Build", "Number of Materials", 0);
    // The masks hold eight materials; a larger count would name masks that do not exist.
    if (m_nMaterialCount <= 0 || m_nMaterialCount > kMaxSeriesMaterials) {
        // The zero makes IsValid fail too, so a caller that goes on after the refusal still sees
        // no usable job.
        m_nMaterialCount = 0;
        return false;
    }
    m_nBuildMode = uint8_t(doc.GetInt("Build", "Build Mode", 0));
    m_bGenerateSupport = doc.GetInt("Build", "Generate Support", 0) != 0;
    m_nBitmapCount = doc.GetInt("Build", "Number of Bitmaps", 0);
    m_bSmooth = doc.GetInt("Build", "Smooth Models", 0) != 0;
    m_nYstart = doc.GetInt("Build", "Ystart", 0);
    m_nYend = doc.GetInt("Build", "Yend ", 0);
    m_nXstart = doc.GetInt("Build", "Xstart", 0);
    m_nXend = doc.GetInt("Build", "Xend", 0);
    m_fResX = float(ParseDouble(doc.GetString("Build", "X Resolution", "600")));
    m_fResY = float(ParseDouble(doc.GetString("Build", "Y Resolution", "300")));
    m_fLayerThickness = float(ParseDouble(doc.GetString("Build", "Z Resolution", "")));
    if (m_fResX == 0 || m_fResY == 0 || m_fLayerThickness == 0)
        return false;
    // With a generated support the last material has no images, so no mask is read for it.
    const int n = m_bGenerateSupport ? m_nMaterialCount - 1 : m_nMaterialCount;
    for (int i = 0; i < n; ++i)
        m_sMasks[std::size_t(i)] = doc.GetString("Materials", Format("Material%d", i + 1), "", 260);
    // Tests the count given by the descriptor, so it has to come before the count is replaced by
    // the printer's below.
    if (m_nMaterialCount > 2 && m_nBuildMode < 2)
        return false;
    const int printerMaterials = std::clamp(m_Printer.modelMaterials, 1, kMaxSeriesMaterials - 1);
    // From here on the count describes the printer's layout, not the descriptor's. With three
    // model materials on the printer, a build mode with bit 2 set gives 4 (three models and the
    // support); without that bit it is 2, one model and the support.
    m_nMaterialCount = (m_nBuildMode & 2) ? printerMaterials + 1 : 2;

    // An optional request to renumber the images on disk. The prefix is the part of the first
    // mask's file name before its "xxxx" counter, and the request is erased from the descriptor
    // once carried out, so that reading the job again does not shift the numbers a second time.
    const std::string renameMask = doc.GetString("Prep", "RenameMask", "", 260);
    if (allowRename && !renameMask.empty()) {
        const std::string mask0 = Slashes(m_sMasks[0]);
        const std::string folderPart = FolderOf(mask0);
        const std::string name = Lower(mask0.substr(folderPart.size()));
        const std::size_t counter = name.find("xxxx");
        const std::string prefix =
            counter == std::string::npos ? std::string() : name.substr(0, counter);
        // The folder as it is on disk, whatever the case the mask gives it.
        const std::string folder =
            folderPart.empty() ? m_sFolder
                               : ResolveFile(folderPart.substr(0, folderPart.size() - 1)) + "/";
        const int add = doc.GetInt("Prep", "RenameAdd", 0);
        double mult = ParseDouble(doc.GetString("Prep", "RenameMult", "", 50));
        // A factor of 0 would send every image to the same number, so it is read as 1, which
        // leaves only RenameAdd to act.
        if (mult == 0)
            mult = 1.0;
        // A descriptor renames images of its own job only: a folder outside
        // the descriptor's is left alone (the request stays for the operator).
        if (IsInside(folder, m_sFolder.empty() ? "." : m_sFolder) &&
            RenameBitmapSeries(folder, renameMask, prefix, add, mult))
            platform::profile::WriteString(m_sDescriptor, "Prep", "RenameMask", "");
    }
    ReadLut(doc);
    return IsValid();
}

void CBitmapJob::ReadLut(const Document& doc) {
    // Grey level 0 is fixed and not read from the descriptor. It is also what the levels before
    // the first given entry repeat.
    m_Lut[0] = {0, 0, 0, 0};
    for (int v = 1; v < 256; ++v) {
        const std::string text = doc.GetString("LUT", Format("Entry%d", v), "", 100);
        int a = 0, b = 0, c = 0, d = 0;
        const int given =
            text.empty() ? 0 : platform::scan::Scan(text.c_str(), "%d,%d,%d,%d", &a, &b, &c, &d);
        // One to three numbers are shares that are summed into rising limits, with 255 closing the
        // row: "100,50" becomes {100, 150, 255, 0} and "50,60,70" becomes {50, 110, 180, 255}.
        // Four numbers are taken as they stand.
        std::array<int, 4> e;
        switch (given) {
        case 1:
            e = {a, 255, 0, 0};
            break;
        case 2:
            e = {a, a + b, 255, 0};
            break;
        case 3:
            e = {a, a + b, a + b + c, 255};
            break;
        case 4:
            e = {a, b, c, d};
            break;
        default: // no number: the previous entry again (entry 0 for the first)
            m_Lut[std::size_t(v)] = m_Lut[std::size_t(v - 1)];
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k)
            m_Lut[std::size_t(v)][k] = uint8_t(unsigned(e[k]) & 0xFFu);
    }
}

// Number of leading mask slots that may name images. A generated support drops the last material,
// and the clamp keeps loops over the result inside the mask array.
int CBitmapJob::ImageMaterials() const {
    const int n = m_bGenerateSupport ? m_nMaterialCount - 1 : m_nMaterialCount;
    return std::clamp(n, 0, kMaxSeriesMaterials);
}

// Empty slots are skipped, so the first material with images need not be slot 0; -1 means that no
// slot names images.
int CBitmapJob::FirstMaterial() const {
    const int n = ImageMaterials();
    for (int i = 0; i < n; ++i)
        if (!m_sMasks[std::size_t(i)].empty())
            return i;
    return -1;
}

// The first mask that is not empty decides for the whole job, and ImageName then applies that one
// width to every material.
void CBitmapJob::DecideCounterWidth() {
    for (const std::string& mask : m_sMasks)
        if (!mask.empty()) {
            m_bFiveDigits = Lower(mask).find("xxxxx") != std::string::npos;
            return;
        }
    m_bFiveDigits = 0;
}

std::string CBitmapJob::ImageName(int material, int layer) const {
    if (material < 0 || material >= kMaxSeriesMaterials)
        return {};
    std::string name = m_sMasks[std::size_t(material)];
    const char* counter = m_bFiveDigits ? "xxxxx" : "xxxx";
    // The search is done on a lowered copy and the replacement on the mask itself, so the rest of
    // the name keeps its case: "Part_XXXX.bmp" with layer 7 gives "Part_0007.bmp". A mask without
    // the counter gives the same name for each layer.
    const std::size_t at = Lower(name).find(counter);
    if (at != std::string::npos)
        name.replace(at, m_bFiveDigits ? 5 : 4, Format(m_bFiveDigits ? "%05d" : "%04d", layer));
    return name;
}

// The file a mask names, found whatever the case of each part of its path.
std::string CBitmapJob::ResolveFile(const std::string& name) const {
    std::string path = Slashes(name);
    if (path.empty() || path[0] != '/')
        path = m_sFolder + path;
    // An exact match on disk wins, which spares the folder searches below in the usual case.
    if (FileSize(path) >= 0)
        return path;
    // Rebuilds the path one part at a time, taking each part as written if it exists and otherwise
    // the first folder entry that differs only in case. "Img/A.bmp" can so become "img/a.BMP".
    std::string resolved = path[0] == '/' ? "/" : "";
    std::size_t pos = resolved.size();
    while (pos < path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        const std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty())
            continue;
        std::string candidate = resolved + part;
        struct stat st {};
        if (stat(candidate.c_str(), &st) != 0) {
            std::unique_ptr<DIR, int (*)(DIR*)> dir(
                opendir(resolved.empty() ? "." : resolved.c_str()), closedir);
            // When a folder cannot be opened or a part has no match, the path goes back
            // unresolved, so the caller's own open or size test fails on the name that was asked
            // for.
            if (!dir)
                return path;
            const std::string wanted = Lower(part);
            bool found = false;
            while (const dirent* e = readdir(dir.get()))
                if (Lower(e->d_name) == wanted) {
                    candidate = resolved + e->d_name;
                    found = true;
                    break;
                }
            if (!found)
                return path;
        }
        // pos is past the end only after the last part, so only that part goes without a slash.
        // The slash left by a path that ends in one is removed after the loop.
        resolved = candidate + (pos <= path.size() ? "/" : "");
    }
    if (!resolved.empty() && resolved.back() == '/')
        resolved.pop_back();
    return resolved;
}

// Reads the archive's directory once and keeps lowered names with their unpacked sizes. The flag
// is set only after a full pass, so a failed listing is started afresh on the next call.
bool CBitmapJob::ListZip() {
    if (m_bZipListed)
        return true;
    m_ZipEntries.clear();
    m_nZipBytes = FileSize(m_sZipPath);
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(m_sZipPath.c_str()), unzClose);
    if (!zip || m_nZipBytes < 0) {
        m_sError = "\"" + m_sZipPath + "\" is not a readable zip archive";
        return false;
    }
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            m_sError = "the archive's directory cannot be read";
            return false;
        }
        // The same names the pack files refuse: a job whose archive names
        // files outside its folder is not a job.
        const std::string entry = name;
        if (entry.empty() || entry[0] == '/' || entry.find('\\') != std::string::npos ||
            (entry.size() > 1 && entry[1] == ':') ||
            ("/" + entry + "/").find("/../") != std::string::npos) {
            m_sError = "the archive names a file outside the job: \"" + entry + "\"";
            m_ZipEntries.clear();
            return false;
        }
        // The first entry of a name counts, as the unpacker finds it.
        m_ZipEntries.emplace(Lower(name),
                             int64_t(std::min<uint64_t>(info.uncompressed_size, INT64_MAX)));
    }
    m_bZipListed = true;
    return true;
}

// Gives the size the archive's directory declares, without unpacking. LoadImage needs it for its
// buffer, and Validate uses it to compare layers cheaply.
bool CBitmapJob::EntrySize(const std::string& name, int64_t& size) {
    if (!ListZip())
        return false;
    const auto it = m_ZipEntries.find(Lower(name));
    if (it == m_ZipEntries.end()) {
        m_sError = "the archive holds no image \"" + name + "\"";
        return false;
    }
    size = it->second;
    return true;
}

bool CBitmapJob::LoadImage(const std::string& name, SeriesImage& image) {
    std::vector<uint8_t> bytes;
    if (m_bFromZip) {
        int64_t size = 0;
        if (!EntrySize(name, size))
            return false;
        // The declared size is tested before memory is reserved for it. A 1,000-byte archive can
        // back an image of at most 1,100,000 bytes; beyond that, or above the fixed limit, the
        // entry is refused.
        if (size > kMaxImageBytes || size > m_nZipBytes * kMaxInflation) {
            m_sError = "image \"" + name + "\" declares more data than its archive can hold";
            return false;
        }
        bytes.resize(std::size_t(size));
        QZip zip;
        if (!zip.bUnZipToMem(m_sZipPath.c_str(), 0, bytes.data(), (unsigned long)bytes.size(),
                             name.c_str())) {
            m_sError = "image \"" + name + "\": " + zip.GetError();
            return false;
        }
    } else if (!ReadFileBytes(ResolveFile(name), bytes, m_sError)) {
        return false;
    }
    std::string why;
    if (!ParseSeriesImage(bytes.data(), bytes.size(), image, why)) {
        m_sError = "image \"" + name + "\": " + why;
        return false;
    }
    return true;
}

bool CBitmapJob::LoadLayerImage(int material, int layer, SeriesImage& image) {
    if (material < 0 || material >= kMaxSeriesMaterials ||
        m_sMasks[std::size_t(material)].empty()) {
        m_sError = "material has no images";
        return false;
    }
    // Layer 0 may be loaded even if the job gives no image count; otherwise layers run from 0 to
    // the count minus 1.
    if (layer < 0 || layer >= std::max(m_nBitmapCount, 1)) {
        m_sError = Format("layer %d is not a layer of the job", layer);
        return false;
    }
    const std::string name = ImageName(material, layer);
    if (!LoadImage(name, image))
        return false;
    // A reference width of 0 means that no image has been loaded yet, so this one becomes the
    // reference. On a mismatch the call fails although the caller's image has already been filled.
    if (m_nRefWidth == 0) {
        m_nRefWidth = image.width;
        m_nRefHeight = image.height;
        m_nRefBits = image.bitsPerPixel;
    } else if (image.width != m_nRefWidth || image.height != m_nRefHeight ||
               image.bitsPerPixel != m_nRefBits) {
        m_sError = Format("image \"%s\" is %dx%d with %d bits per pixel, the job's images are "
                          "%dx%d with %d",
                          name.c_str(), image.width, image.height, image.bitsPerPixel, m_nRefWidth,
                          m_nRefHeight, m_nRefBits);
        return false;
    }
    return true;
}

// Expects ReadDescriptor to have run on the same path. The version is read again because it
// selects the checks: version 0 passes on IsValid alone, version 1 has its images checked, and
// others are refused.
bool CBitmapJob::Validate(const std::string& path) {
    if (!IsValid())
        return false;
    Document doc;
    doc.Load(SeriesDescriptorPath(path));
    const int version = doc.GetInt("Build", "Format version", 1);
    if (version == 0)
        return true;
    if (version != 1)
        return false;
    if (m_nMaterialCount < 1 || m_nMaterialCount > m_Printer.modelMaterials + 1 ||
        m_fLayerThickness == 0 || m_nBitmapCount <= 0 || m_nBuildMode != 3)
        return false;
    const int n = ImageMaterials();
    const int first = FirstMaterial();
    if (first < 0)
        return false;
    DecideCounterWidth();

    // The first layer: every image loads, with one size and depth.
    m_nRefWidth = 0;
    SeriesImage image;
    for (int j = first; j < n; ++j) {
        if (m_sMasks[std::size_t(j)].empty())
            continue;
        if (!LoadLayerImage(j, 0, image))
            return false;
    }
    // Every later layer: present, with the byte size of the first image.
    int64_t size = 0;
    const std::string firstName = ImageName(first, 0);
    // Both branches are true on failure and leave the size in the variable on success: from the
    // archive's directory for a zip, from the file system otherwise.
    if (m_bFromZip ? !EntrySize(firstName, size) : (size = FileSize(ResolveFile(firstName))) < 0)
        return false;
    for (int layer = 1; layer < m_nBitmapCount; ++layer)
        for (int j = first; j < n; ++j) {
            if (m_sMasks[std::size_t(j)].empty())
                continue;
            const std::string name = ImageName(j, layer);
            int64_t other = -1;
            if (m_bFromZip ? !EntrySize(name, other) : (other = FileSize(ResolveFile(name))) < 0) {
                m_sError = "layer image \"" + name + "\" is missing";
                return false;
            }
            // Comparing byte sizes avoids decoding every layer of a long job. Pixel size and depth
            // are still checked when LoadLayerImage loads a layer.
            if (other != size) {
                m_sError = "layer image \"" + name + "\" differs in size from the first layer's";
                return false;
            }
        }
    return true;
}

bool RenameBitmapSeries(const std::string& folder, const std::string& mask,
                        const std::string& prefix, int add, double mult) {
    std::string dirPath = Slashes(folder);
    if (!dirPath.empty() && dirPath.back() != '/')
        dirPath += '/';
    const std::string pattern = Slashes(mask);
    // The whole list first: a file moved to a name not yet enumerated must not be moved again.
    std::vector<std::string> names;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(dirPath.empty() ? "." : dirPath.c_str()),
                                                closedir);
        if (!dir)
            return true;
        while (const dirent* e = readdir(dir.get()))
            if (fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD) == 0)
                names.emplace_back(e->d_name);
    }
    // Names are compared in lower case, and the new names are written with the lowered prefix and
    // extension.
    const std::string lowPrefix = Lower(prefix);
    for (const std::string& name : names) {
        const std::string low = Lower(name);
        if (low.compare(0, lowPrefix.size(), lowPrefix) != 0)
            continue;
        const std::string rest = low.substr(lowPrefix.size());
        int number = 0, used = 0;
        // After the prefix a name must consist of a number and ".bmp" and nothing else; used is
        // the count of characters the number took. Files that do not fit keep their names.
        if (platform::scan::Scan(rest.c_str(), "%d%n", &number, &used) < 1 ||
            rest.substr(std::size_t(used)) != ".bmp")
            continue;
        // Scales first, then rounds, then shifts: with add 100 and mult 2.5, "IMG3.BMP" gives
        // trunc(7.5 + 0.5) = 8, so 108 and the name "img0108.bmp".
        const long long target = add + (long long)std::trunc(number * mult + 0.5);
        const std::string to = dirPath + lowPrefix + Format("%04lld.bmp", target);
        // Never over another file: two numbers that meet would lose an image.
        renameat2(AT_FDCWD, (dirPath + name).c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    }
    return true;
}

void SetSeriesPrinter(const SeriesPrinter& printer) {
    std::lock_guard lock(g_PrinterMutex);
    g_Printer = printer;
}

void ForgetSeriesPrinter() {
    std::lock_guard lock(g_PrinterMutex);
    g_Printer.reset();
}

SeriesPrinter GetSeriesPrinter() {
    {
        // The lock covers only the copy of the stored value; it is released before the machine's
        // configuration is read below.
        std::lock_guard lock(g_PrinterMutex);
        if (g_Printer)
            return *g_Printer;
    }
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    const int printerType = machine.PrinterType;
    return SeriesPrinter{GetNumofMaterialsSupported(printerType)};
}

// Only the descriptor is evaluated here, so missing images do not matter. The mode is written on
// success only, and a caller that does not need it may pass null.
extern "C" int IsImportBitmapsFile(const char* path, uint8_t* mode) {
    if (!path)
        return 0;
    CBitmapJob job(GetSeriesPrinter());
    if (!job.ReadDescriptor(path))
        return 0;
    if (mode)
        *mode = job.m_nBuildMode;
    return 1;
}

extern "C" int ValidateImportBitmapsFile(const char* path) {
    if (!path)
        return 0;
    CBitmapJob job(GetSeriesPrinter());
    // Validate works on the fields ReadDescriptor has filled, so the order matters, and a refused
    // descriptor ends the test before an image is opened.
    return job.ReadDescriptor(path) && job.Validate(path) ? 1 : 0;
}
