// Reader and writer of material-mix unit files.
#include "ZMManager/ZMUnitFile.h"

#include "AtomicWrite.h"
#include "DrawThreshold.h"
#include "UnitSignature.h"
#include "platform/Encoded.h"
#include "platform/Format.h"
#include "platform/MappedFile.h"
#include "platform/Scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>
#include <sys/stat.h>

using platform::format::Format;
using platform::scan::Scan;

namespace {

const char* SectionName(int section) {
    static const char* const names[] = {"Signature",    "Materials", "Description", "Properties",
                                        "Distribution", "Unit",      "View",        "Slices"};
    return names[section];
}

int SectionOf(const std::string& line) {
    if (line.size() < 3 || line.front() != '[' || line.back() != ']')
        return -1;
    const std::string name = line.substr(1, line.size() - 2);
    for (int s = kZMSectionSignature; s <= kZMSectionSlices; ++s)
        if (name == SectionName(s))
            return s;
    return -1;
}

std::string Trim(const std::string& s) {
    const char* blanks = " \t";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Lines of a byte image ending in LF, CR or CR LF, and the raw bytes between.
class LineCursor {
public:
    LineCursor(const uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}

    bool AtEnd() const { return m_nPos >= m_nSize; }
    std::size_t Remaining() const { return m_nSize - m_nPos; }

    bool NextLine(std::string& line) {
        if (AtEnd())
            return false;
        std::size_t end = m_nPos;
        while (end < m_nSize && m_pData[end] != '\n' && m_pData[end] != '\r')
            ++end;
        line.assign(reinterpret_cast<const char*>(m_pData + m_nPos), end - m_nPos);
        m_nPos = end;
        m_bLineEnded = m_nPos < m_nSize;
        if (m_nPos < m_nSize && m_pData[m_nPos++] == '\r' && m_nPos < m_nSize &&
            m_pData[m_nPos] == '\n')
            ++m_nPos;
        return true;
    }

    // Whether the line NextLine gave last had its line end.
    bool LineEnded() const { return m_bLineEnded; }

    const uint8_t* Take(std::size_t count) {
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += count;
        return p;
    }

private:
    const uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
    bool m_bLineEnded = false;
};

// The lines of the section "Unit" that every writer puts last before the
// cells: a header without all three whole was cut (or never finished), and
// the unit it would give is not the one the file was written for.
enum UnitLine { kUnitSize, kUnitDpi, kUnitThickness, kUnitLineCount };
const char* const kUnitLineKeys[kUnitLineCount] = {"Size", "DPI", "Thickness"};

struct ParseState {
    int sharesRead = 0; // random model shares read, in order
    int coatingsRead = 0;
    bool sawSignature = false;
    std::string signatureHex;
    bool random = false; // a random share was read, in any section read
    bool sawUnitSection = false;
    std::array<bool, kUnitLineCount> unitLines{};
    // The values of the resolution lines as they stand, in whichever record
    // they were read into: every read, a listing's too, judges them.
    float dpiX = 0, dpiY = 0, thickness = 0;
};

void ReadMaterialsEntry(const std::string& key, const std::string& value, ZMUnitRecord& r) {
    int n = 0;
    if (Scan(key.c_str(), "Model%d", &n) != 1 || n < 1 || n > 8)
        return;
    r.materials[n - 1] = Trim(value.substr(0, value.find('=')));
    r.materialCount = std::max(r.materialCount, n);
}

void ReadDescriptionEntry(const std::string& key, const std::string& value, ZMUnitRecord& r) {
    if (key == "Text") {
        // The value stands between quotes that are not checked; a value too
        // short to hold both leaves an empty text instead of reading outside it.
        r.text = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    } else if (key == "Color") {
        unsigned color = r.color;
        if (Scan(value.c_str(), "%x", &color) == 1)
            r.color = color;
    } else if (key == "Hidden") {
        int hidden = 0;
        if (Scan(value.c_str(), "%d", &hidden) == 1 && hidden != 0)
            r.visible = false;
    }
}

void ReadPropertiesEntry(const std::string& key, const std::string& value, ZMUnitRecord& r,
                         ParseState& st) {
    if (key.rfind("Random Model", 0) == 0) {
        if (st.sharesRead < 8 && key == Format("Random Model%d Share", st.sharesRead + 1) &&
            Scan(value.c_str(), "%f", &r.randomShares[st.sharesRead]) == 1) {
            ++st.sharesRead;
            r.random = st.random = true;
        }
    } else if (key == "Random Support Share") {
        if (Scan(value.c_str(), "%f", &r.randomSupportShare) == 1)
            r.random = st.random = true;
    } else if (key == "Coating" && st.coatingsRead < 3) {
        const std::size_t comma = value.find(',');
        const std::string name = Trim(value.substr(0, comma));
        if (name.empty())
            return;
        r.coatingNames[st.coatingsRead] = name;
        float v = 0;
        if (comma != std::string::npos && Scan(value.c_str() + comma + 1, "%f", &v) == 1)
            r.coatingValues[st.coatingsRead] = v;
        ++st.coatingsRead;
    }
}

void ReadDistributionEntry(const std::string& key, const std::string& value, ZMUnitRecord& r) {
    static const char* const keys[] = {"Model1", "Model2", "Model3", "Support", "Air"};
    for (int i = 0; i < 5; ++i)
        if (key == keys[i])
            Scan(value.c_str(), "%d", &r.distribution[i]);
}

void ReadUnitEntry(const std::string& key, const std::string& value, ZMUnitRecord& r,
                   ParseState& st) {
    if (key == "Size") {
        st.unitLines[kUnitSize] =
            Scan(value.c_str(), "%d,%d,%d", &r.sizeX, &r.sizeY, &r.sizeZ) == 3;
    } else if (key == "DPI") {
        st.unitLines[kUnitDpi] = Scan(value.c_str(), "%f,%f", &r.dpiX, &r.dpiY) == 2;
        st.dpiX = r.dpiX;
        st.dpiY = r.dpiY;
    } else if (key == "Thickness") {
        float thickness = 0;
        st.unitLines[kUnitThickness] = Scan(value.c_str(), "%f", &thickness) == 1;
        if (st.unitLines[kUnitThickness]) {
            r.dpiZ = 25400.0f / thickness;
            st.thickness = thickness;
        }
    }
}

void ReadEntry(int section, const std::string& line, ZMUnitRecord& r, ParseState& st) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    const std::string key = Trim(line.substr(0, eq));
    if (key.empty())
        return;
    const std::string value = line.substr(eq + 1);
    switch (section) {
    case kZMSectionSignature:
        if (key == "Signature") {
            st.sawSignature = true;
            st.signatureHex = Trim(value);
        }
        break;
    case kZMSectionMaterials:
        ReadMaterialsEntry(key, value, r);
        break;
    case kZMSectionDescription:
        ReadDescriptionEntry(key, value, r);
        break;
    case kZMSectionProperties:
        ReadPropertiesEntry(key, value, r, st);
        break;
    case kZMSectionDistribution:
        ReadDistributionEntry(key, value, r);
        break;
    case kZMSectionUnit:
        ReadUnitEntry(key, value, r, st);
        break;
    default:
        break; // outside a section, or "View"
    }
}

bool Fail(ZMUnitReadInfo* info, std::string reason) {
    if (info)
        info->error = std::move(reason);
    return false;
}

// Every writer puts the whole header before the cells: the section "Unit"
// with its three lines last, then "Slices" for a unit with cells, or the end
// of the file, after a line end, for a random unit. A file that stops before
// that was cut on its way (a full disk, a broken copy); read as it stands it
// would give another unit (the reader's sizes, a lost share or material),
// which a save would then write over the user's own.
bool CheckHeaderWhole(const ParseState& st, bool atSlices, bool lastLineEnded,
                      ZMUnitReadInfo* info) {
    if (!st.sawUnitSection)
        return Fail(info, "the unit's header is cut or missing: it has no [Unit] section");
    for (int k = 0; k < kUnitLineCount; ++k)
        if (!st.unitLines[std::size_t(k)])
            return Fail(info, Format("the unit's header is cut: its [Unit] section has no "
                                     "whole \"%s\" line",
                                     kUnitLineKeys[k]));
    if (!st.random && !atSlices)
        return Fail(info, "the unit has no slices: its file ends before its cells");
    if (!atSlices && !lastLineEnded)
        return Fail(info, "the unit's header is cut: its last line has no line end");
    return true;
}

bool DpiInRange(float dpi) {
    return dpi >= kZMMinDpi && dpi <= kZMMaxDpi; // false for a NaN too
}

// A pitch or a layer no printer has: 0 or below gives cells of no size (a
// division by it gives infinities further on), a NaN or an infinity no
// size at all, and a huge one cells no printer can place. Such a file was
// damaged or made by hand; read as it stands it would be written back so.
bool CheckResolution(const ParseState& st, ZMUnitReadInfo* info) {
    if (!DpiInRange(st.dpiX) || !DpiInRange(st.dpiY))
        return Fail(info,
                    Format("the unit's DPI %g,%g is out of range: each must be a number "
                           "from %g to %g",
                           double(st.dpiX), double(st.dpiY), double(kZMMinDpi), double(kZMMaxDpi)));
    if (!DpiInRange(25400.0f / st.thickness))
        return Fail(info, Format("the unit's layer thickness %g is out of range: it must be a "
                                 "number from %g to %g micrometres",
                                 double(st.thickness), double(25400.0f / kZMMaxDpi),
                                 double(25400.0f / kZMMinDpi)));
    return true;
}

// The cells of the section "Slices": per slice a "Slice" line, the slice's
// bytes and a line end (optional after the last slice, at the end of the file).
bool ReadSlices(LineCursor& cur, const ZMUnitRecord& r, std::vector<uint8_t>& cells,
                ZMUnitReadInfo* info) {
    const std::size_t sliceBytes = std::size_t(r.sizeX) * std::size_t(r.sizeY);
    // Each slice needs its bytes and at least one byte of its "Slice" line.
    if (std::size_t(r.sizeZ) > cur.Remaining() ||
        sliceBytes > (cur.Remaining() - std::size_t(r.sizeZ)) / std::size_t(r.sizeZ))
        return Fail(info, Format("the unit's %d x %d x %d cells exceed the file", r.sizeX, r.sizeY,
                                 r.sizeZ));
    cells.assign(std::size_t(r.CellCount()), 0);
    std::string line;
    for (int z = 0; z < r.sizeZ; ++z) {
        if (!cur.NextLine(line) || cur.Remaining() < sliceBytes)
            return Fail(info, Format("slice %d of %d is missing or short", z, r.sizeZ));
        std::memcpy(cells.data() + sliceBytes * std::size_t(z), cur.Take(sliceBytes), sliceBytes);
        cur.NextLine(line);
    }
    return true;
}

} // namespace

bool UnitResolutionInRange(const ZMUnitRecord& r) {
    return DpiInRange(r.dpiX) && DpiInRange(r.dpiY) && DpiInRange(r.dpiZ);
}

bool UnitSizesInRange(const ZMUnitRecord& r) {
    if (r.sizeX < 1 || r.sizeY < 1 || r.sizeZ < 1)
        return false;
    const int64_t xy = int64_t(r.sizeX) * r.sizeY; // below 2^62: no overflow
    return xy <= kZMMaxCells / r.sizeZ;
}

std::vector<uint8_t> DrawRandomCells(const ZMUnitRecord& r, platform::random::Random15& random) {
    const int n = std::clamp(r.materialCount, 0, 8);
    int thresholds[8] = {};
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += r.randomShares[i];
        thresholds[i] = zm::DrawThreshold(sum);
    }
    const int support = zm::DrawThreshold(r.randomSupportShare + sum);
    std::vector<uint8_t> cells(UnitSizesInRange(r) ? std::size_t(r.CellCount()) : 0);
    for (uint8_t& cell : cells) {
        const int draw = random.Next();
        int value = 0;
        while (value < n && draw >= thresholds[value])
            ++value;
        if (value == n && draw >= support)
            value = n + 1;
        cell = uint8_t(value);
    }
    return cells;
}

std::array<int32_t, 5> CountCells(const uint8_t* cells, std::size_t count) {
    std::array<int32_t, 5> counts{};
    for (std::size_t i = 0; i < count; ++i)
        if (cells[i] < 5)
            ++counts[cells[i]];
    return counts;
}

bool ReadUnitBytes(const uint8_t* data, std::size_t size, const std::string& title, ZMUnitRecord& r,
                   std::vector<uint8_t>* cells, const ZMUnitReadOptions& options,
                   ZMUnitReadInfo* info) {
    if (info)
        *info = ZMUnitReadInfo{};
    if (platform::encoded::HasTag(std::span<const uint8_t>(data, size))) {
        std::string plain, error;
        if (!platform::encoded::DecodeBytes(std::span<const uint8_t>(data, size),
                                            platform::encoded::ConfiguredKey(), plain, error))
            return Fail(info, "cannot decode the encoded unit: " + error);
        const bool ok = ReadUnitBytes(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                                      title, r, cells, options, info);
        if (info)
            info->encoded = true;
        return ok;
    }

    // Whole, not only the fields a unit may leave out: a record that carried
    // over what an earlier unit said (its support share, its coatings, its
    // description) would hand it to this one, and a save without an edit
    // would write this unit as it never was.
    r = ZMUnitRecord{};

    LineCursor cur(data, size);
    std::string line;
    if (!cur.NextLine(line) || line != "ZMUnit")
        return Fail(info, "not a unit file (no \"ZMUnit\" line)");

    ParseState st;
    // A listing takes the sections up to its limit only; the rest of the
    // header is still read, into a copy the caller never sees, to know that
    // the header is whole before the unit is listed.
    ZMUnitRecord pastLimit = r;
    int section = -1;
    bool isPastLimit = false, atSlices = false;
    while (cur.NextLine(line)) {
        const int header = SectionOf(line);
        if (header >= 0) {
            section = header;
            isPastLimit = isPastLimit || header > options.lastSection;
            st.sawUnitSection = st.sawUnitSection || header == kZMSectionUnit;
            if (header == kZMSectionSlices) {
                atSlices = true;
                break;
            }
            continue;
        }
        ReadEntry(section, line, isPastLimit ? pastLimit : r, st);
    }
    if (!CheckHeaderWhole(st, atSlices, cur.LineEnded(), info) || !CheckResolution(st, info))
        return false;

    if (r.random && st.sharesRead == r.materialCount - 1 && r.materialCount >= 1) {
        float sum = 0;
        for (int i = 0; i < st.sharesRead; ++i)
            sum += r.randomShares[i];
        r.randomShares[r.materialCount - 1] = 1.0f - sum;
    }
    if (!UnitSizesInRange(r))
        return Fail(info, Format("unit size %d x %d x %d out of range", r.sizeX, r.sizeY, r.sizeZ));

    if (info && st.sawSignature) {
        info->signedFile = true;
        info->signatureMatches = !options.signingText.empty() &&
                                 zm::SignatureMatches(st.signatureHex, title, options.signingText);
    }

    if (!cells)
        return true;
    if (r.random) {
        if (r.CellCount() > kZMMaxRandomCells)
            return Fail(info, Format("random unit of %d x %d x %d cells is too large to draw",
                                     r.sizeX, r.sizeY, r.sizeZ));
        platform::random::Random15 fallback;
        *cells = DrawRandomCells(r, options.random ? *options.random : fallback);
        return true;
    }
    std::vector<uint8_t> read;
    if (!ReadSlices(cur, r, read, info))
        return false;
    *cells = std::move(read);
    return true;
}

bool ReadUnitFile(const std::string& path, ZMUnitRecord& r, std::vector<uint8_t>* cells,
                  const ZMUnitReadOptions& options, ZMUnitReadInfo* info) {
    platform::file::MappedFile file;
    if (!file.Open(path)) {
        if (info)
            *info = ZMUnitReadInfo{};
        return Fail(info, file.Error());
    }
    const std::string title = std::filesystem::path(path).filename().string();
    return ReadUnitBytes(file.Data(), file.Size(), title, r, cells, options, info);
}

bool FormatUnit(const ZMUnitRecord& r, const uint8_t* cells, std::size_t cellCount,
                const std::string& title, const std::string& signingText, std::string& out,
                std::string* error) {
    const bool withCells = !r.random;
    if (!UnitSizesInRange(r) || (withCells && (!cells || int64_t(cellCount) != r.CellCount()))) {
        if (error)
            *error = "the cells do not match the unit's size";
        return false;
    }
    // A unit the reader would refuse is never written: it could not be
    // opened again.
    if (!UnitResolutionInRange(r)) {
        if (error)
            *error = Format("the unit's resolution %g,%g,%g dpi is out of range: each must be a "
                            "number from %g to %g",
                            double(r.dpiX), double(r.dpiY), double(r.dpiZ), double(kZMMinDpi),
                            double(kZMMaxDpi));
        return false;
    }
    const int count = std::clamp(r.materialCount, 0, 8);
    std::string s = "ZMUnit\r\n";
    if (!signingText.empty()) {
        const std::string hex = zm::SignTitle(title, signingText);
        if (!hex.empty())
            s += "[Signature]\r\nSignature=" + hex + "\r\n";
    }
    s += "[Materials]\r\n";
    for (int i = 0; i < count; ++i)
        s += Format("Model%d=%s\r\n", i + 1, r.materials[i].c_str());
    s += "[Description]\r\n";
    s += Format("Text=\"%s\"\r\n", r.text.c_str());
    s += Format("Color=%x\r\n", r.color);
    if (!r.visible)
        s += "Hidden=1\r\n";
    s += "[Properties]\r\n";
    if (r.random) {
        for (int i = 0; i < count; ++i)
            s += Format("Random Model%d Share=%.3f\r\n", i + 1, double(r.randomShares[i]));
        if (r.randomSupportShare > 0)
            s += Format("Random Support Share=%.3f\r\n", double(r.randomSupportShare));
    }
    for (int i = 0; i < 3; ++i)
        if (!r.coatingNames[i].empty())
            s += Format("Coating=%s, %.1f\r\n", r.coatingNames[i].c_str(),
                        double(r.coatingValues[i]));
    s += "[Distribution]\r\n";
    static const char* const keys[] = {"Model1", "Model2", "Model3", "Support", "Air"};
    for (int i = 0; i < 5; ++i)
        s += Format("%s=%d\r\n", keys[i], r.distribution[i]);
    s += "[Unit]\r\n";
    s += Format("Size=%d,%d,%d\r\n", r.sizeX, r.sizeY, r.sizeZ);
    s += Format("DPI=%.2f,%.2f\r\n", double(r.dpiX), double(r.dpiY));
    s += Format("Thickness=%.2f\r\n", double(25400.0f / r.dpiZ));
    if (withCells) {
        s += "[Slices]\r\n";
        const std::size_t sliceBytes = std::size_t(r.sizeX) * std::size_t(r.sizeY);
        s.reserve(s.size() + cellCount + std::size_t(r.sizeZ) * 16);
        for (int z = 0; z < r.sizeZ; ++z) {
            s += Format("Slice %d\r\n", z);
            s.append(reinterpret_cast<const char*>(cells) + sliceBytes * std::size_t(z),
                     sliceBytes);
            s += "\r\n";
        }
    }
    out = std::move(s);
    return true;
}

bool WriteUnitFile(const std::string& path, const ZMUnitRecord& r, const uint8_t* cells,
                   std::size_t cellCount, bool encode, const std::string& signingText,
                   std::string* error) {
    std::string image;
    const std::string title = std::filesystem::path(path).filename().string();
    if (!FormatUnit(r, cells, cellCount, title, signingText, image, error))
        return false;
    std::string target;
    mode_t mode = 0644;
    if (!zm::SaveTarget(path, target, mode, error))
        return false;
    if (encode) {
        std::string why;
        if (!platform::encoded::EncodeFile(target, image, platform::encoded::ConfiguredKey(),
                                           why)) {
            if (error)
                *error = why;
            return false;
        }
        // The encoder makes the file readable by all; a unit keeps its own bits.
        if (mode != 0644)
            ::chmod(target.c_str(), mode);
        return true;
    }
    return zm::WriteFileAtomically(target, image, error, mode);
}

bool ReadUnitFileAt(const std::string& path, ZMUnitRecord& r, std::vector<uint8_t>* cells,
                    std::string* error) {
    ZMUnitReadInfo info;
    const bool ok = ReadUnitFile(path, r, cells, ZMUnitReadOptions{}, &info);
    if (!ok && error)
        *error = info.error;
    return ok;
}

bool WriteUnitFileAt(const std::string& path, const ZMUnitRecord& r, const uint8_t* cells,
                     std::size_t cellCount, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error)
            *error = "no unit file at " + path;
        return false;
    }
    return WriteUnitFile(path, r, cells, cellCount, false, std::string(), error);
}
