// Reading SLC contour files. The file is untrusted: every count and size it
// declares is checked against the bytes that remain before anything is
// allocated, and a file that ends inside a layer is refused, not padded.
#include "SolidSlicer/SLCDatabase.h"

#include "ContourList.h"
#include "FileBytes.h"
#include "PrepProgress.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeaderBlock = 2048; // the marker must end within it
constexpr std::size_t kReserved = 256;     // skipped after the header
constexpr std::size_t kTableEntry = 16;    // four floats per sampling-table entry
constexpr uint32_t kEndOfData = 0xFFFFFFFFu;
// Smallest contour record: point and gap counts, and its closing point.
constexpr std::size_t kMinContourRecord = 16;
// Heights, extents, thickness and points beyond a kilometre (in millimetres,
// after the unit) are no model: they are refused before any conversion.
constexpr double kMaxCoordinateMm = 1e6;
// A layer costs a few dozen bytes in memory however small its record; more
// layers than this (a 16 m model at 16 um) are refused before any is made.
constexpr std::size_t kMaxLayers = std::size_t(1) << 20;

bool InRange(float v, double unit) {
    return std::isfinite(v) && std::fabs(double(v) * unit) <= kMaxCoordinateMm;
}

// Little-endian reads bounded by the file's size when it was opened, through
// a buffer. A file that has become shorter reads as zeros from there on and
// Failed() tells; the caller checks it before it trusts what it read.
class ByteReader {
public:
    explicit ByteReader(FileReader& file) : m_File(file), m_nSize(file.Size()) {}
    std::size_t Remaining() const { return m_nSize - m_nPos; }
    std::size_t Position() const { return m_nPos; }
    bool Failed() const { return m_bFailed; }
    void Seek(std::size_t position) { m_nPos = std::min(position, m_nSize); }
    bool Skip(std::size_t n) {
        if (n > Remaining())
            return false;
        m_nPos += n;
        return true;
    }
    // Only after a check that sizeof(T) bytes remain.
    template <typename T> T Take() {
        T v{};
        if (m_nPos < m_nBufferStart || m_nPos + sizeof(T) > m_nBufferStart + m_nBuffered)
            Fill();
        if (m_nPos + sizeof(T) <= m_nBufferStart + m_nBuffered)
            std::memcpy(&v, m_Buffer + (m_nPos - m_nBufferStart), sizeof(T));
        m_nPos += sizeof(T);
        return v;
    }

private:
    void Fill() {
        m_nBufferStart = m_nPos;
        m_nBuffered = std::min(sizeof(m_Buffer), m_nSize - m_nPos);
        if (!m_File.ReadAt(m_nPos, m_Buffer, m_nBuffered)) {
            m_bFailed = true;
            m_nBuffered = 0;
        }
    }

    FileReader& m_File;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
    std::size_t m_nBufferStart = 0;
    std::size_t m_nBuffered = 0;
    bool m_bFailed = false;
    unsigned char m_Buffer[1 << 16];
};

// One "%f" of the C library's scanf in the C locale: optional blanks, an
// optional sign, then a number. Returns the position after it, or null.
const char* ScanFloat(const char* p, const char* end, float& out) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p < end && (*p == '+' || *p == '-'))
        return nullptr;
    float v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc())
        return nullptr;
    out = negative ? -v : v;
    return r.ptr;
}

// "-EXTENTS %f,%f,%f,%f,%f,%f" from the keyword on; stops at the first value
// that does not match, leaving the rest as they were.
void ScanExtents(const char* p, const char* end, float* values[6]) {
    p += std::strlen("-EXTENTS");
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (p >= end || *p != ',')
                return;
            ++p;
        }
        float v;
        const char* next = ScanFloat(p, end, v);
        if (!next)
            return;
        *values[i] = v;
        p = next;
    }
}

struct Header {
    uint8_t isInch = 0;
    float extents[6] = {}; // minX, maxX, minY, maxY, minZ, maxZ
    std::size_t length = 0;
};

bool ParseHeader(const unsigned char* data, std::size_t size, Header& h) {
    if (size < kHeaderBlock)
        return false;
    // The text ends at the first zero byte of the block; the marker must lie
    // wholly before it.
    const std::size_t textEnd = std::find(data, data + kHeaderBlock, 0) - data;
    std::string text(reinterpret_cast<const char*>(data), textEnd);
    const std::size_t marker = text.find("\r\n\x1A");
    if (marker == std::string::npos)
        return false;
    text.resize(marker);
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The unit is the word after "-UNIT"; an "INCH" elsewhere in the header
    // (a part named "INCHWORM") says nothing about it.
    const std::size_t unit = text.find("-UNIT");
    if (unit != std::string::npos) {
        std::size_t word = unit + std::strlen("-UNIT");
        while (word < text.size() && std::isspace(static_cast<unsigned char>(text[word])))
            ++word;
        h.isInch = text.compare(word, 4, "INCH") == 0;
    }
    const std::size_t extents = text.find("-EXTENTS");
    if (extents != std::string::npos) {
        float* values[6] = {&h.extents[0], &h.extents[1], &h.extents[2],
                            &h.extents[3], &h.extents[4], &h.extents[5]};
        ScanExtents(text.data() + extents, text.data() + text.size(), values);
    }
    h.length = marker + 3;
    return true;
}

// Keeps the reason of a refused file in the caller's buffer; always false.
struct ReasonSink {
    char* buffer;
    std::size_t size;
    bool operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, size, format, args);
        va_end(args);
        return false;
    }
};

} // namespace

bool SLCDatabase::ReadSlcFile(const char* path) {
    std::memset(m_szReadError, 0, sizeof(m_szReadError));
    ReasonSink fail{m_szReadError, sizeof(m_szReadError)};
    FileReader file;
    const bool opened = file.Open(path);
    if (m_ModelId >= 0)
        ReportPrepProgress(1, m_ModelId, 0.0f);
    if (!opened)
        return fail("cannot open the file: %s", file.Error().c_str());

    // Extents the header does not give keep their former values.
    Header header;
    const float former[6] = {m_MinX, m_MaxX, m_MinY, m_MaxY, m_MinZ, m_MaxZ};
    std::copy_n(former, 6, header.extents);
    unsigned char block[kHeaderBlock];
    const std::size_t blockSize = std::min(kHeaderBlock, file.Size());
    if (!file.ReadAt(0, block, blockSize))
        return fail("cannot read the file: %s", file.Error().c_str());
    if (!ParseHeader(block, file.Size() < kHeaderBlock ? blockSize : kHeaderBlock, header))
        return fail("not an SLC file: no header end within the first 2048 bytes");
    ByteReader in(file);
    in.Skip(header.length);
    if (!in.Skip(kReserved) || in.Remaining() < 1)
        return fail("the file ends inside its header");
    const int entries = in.Take<int8_t>();
    float thickness = m_LayerThickness;
    for (int i = 0; i < entries; ++i) {
        if (in.Remaining() < kTableEntry)
            return fail("the file ends inside its sampling table");
        in.Take<float>();
        thickness = in.Take<float>();
        in.Take<float>();
        in.Take<float>();
    }
    if (!(thickness > 0))
        return fail("the layer thickness is not positive");

    const double unit = header.isInch ? 25.4 : 1.0;
    if (!InRange(thickness, unit))
        return fail("the layer thickness %g is out of range", double(thickness));
    for (float v : header.extents)
        if (!InRange(v, unit))
            return fail("the header's extents are out of range");

    // The layer records are walked twice: first only to check the whole file
    // and count its layers, so a refused file costs no memory and an accepted
    // one is held in arrays of their final size; then again to build the
    // layers, with the same checks in case the file changed in between.
    const std::size_t dataStart = in.Position();
    const double span = (double(header.extents[5]) - header.extents[4]) / thickness;
    const double estimate = std::isfinite(span) ? std::trunc(span) : 0;
    constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
    std::size_t layerCount = 0;
    int64_t contours = 0, points = 0;
    std::vector<std::unique_ptr<SLCLayer>> layers;
    auto walk = [&](bool build) {
        in.Seek(dataStart);
        std::size_t n = 0;
        contours = points = 0;
        float lastZ = 0;
        for (; !build || n < layerCount; ++n) {
            if (in.Remaining() == 0)
                break; // the terminator record is optional
            if (in.Remaining() < 8)
                return fail("the file ends inside the record of layer %zu", n);
            const float z = in.Take<float>();
            const uint32_t count = in.Take<uint32_t>();
            if (count == kEndOfData)
                break;
            if (!InRange(z, unit))
                return fail("layer %zu has a height out of range", n);
            // The database takes its first layer as the lowest and looks
            // layers up walking upwards: any other order would be sliced wrong.
            if (n > 0 && !(z > lastZ))
                return fail("layer %zu is not above the layer before it (%g after %g)", n,
                            double(z), double(lastZ));
            lastZ = z;
            if (n >= kMaxLayers)
                return fail("the file holds more than %zu layers", kMaxLayers);
            if (count > in.Remaining() / kMinContourRecord || count > uint32_t(kMaxCount))
                return fail("layer %zu declares %u contours, more than the file holds", n, count);
            ContourList* list = nullptr;
            if (build) {
                layers.push_back(std::make_unique<SLCLayer>(int32_t(count), z));
                list = layers.back()->m_pContours;
                if (m_ModelId >= 0 && layers.size() % 100 == 0) {
                    const double f = estimate > 0 ? double(layers.size()) / estimate : 1.0;
                    ReportPrepProgress(1, m_ModelId, float(std::min(f, 1.0)));
                }
            }
            for (uint32_t k = 0; k < count; ++k) {
                if (in.Remaining() < 8)
                    return fail("the file ends inside contour %u of layer %zu", k, n);
                const uint32_t pointCount = in.Take<uint32_t>();
                in.Take<uint32_t>(); // gap count, not used
                if (pointCount == 0)
                    return fail("contour %u of layer %zu has no points", k, n);
                if (pointCount > in.Remaining() / 8)
                    return fail("contour %u of layer %zu declares %u points, more than the file "
                                "holds",
                                k, n, pointCount);
                if (++contours > kMaxCount || (points += pointCount) > kMaxCount)
                    return fail("the file holds more contours or points than a model may have");
                // The last point repeats the first and is not stored.
                Contour* contour = nullptr;
                if (build && !(contour = list->CreateContour(int(k), int(pointCount - 1))))
                    return fail("contour %u of layer %zu cannot be held", k, n);
                for (uint32_t i = 0; i + 1 < pointCount; ++i) {
                    const float x = in.Take<float>();
                    const float y = in.Take<float>();
                    if (!InRange(x, unit) || !InRange(y, unit))
                        return fail("contour %u of layer %zu has a point out of range", k, n);
                    if (contour)
                        contour->Append(x, y);
                }
                in.Skip(8);
            }
        }
        if (in.Failed())
            return fail("cannot read the file: %s", file.Error().c_str());
        if (build && n != layerCount)
            return fail("the file changed while it was read");
        layerCount = n;
        return true;
    };
    if (!walk(false))
        return false;
    // A file without a single layer has no model in it: an empty database
    // would pass for a model of nothing.
    if (layerCount == 0)
        return fail("the file holds no layers");
    layers.reserve(layerCount);
    if (!walk(true))
        return false;

    if (header.isInch) {
        const float inch = 25.4f;
        thickness *= inch;
        for (float& v : header.extents)
            v *= inch;
        for (auto& layer : layers) {
            layer->m_Z *= inch;
            ContourList& list = *layer->m_pContours;
            for (int k = 0; k < list.Count(); ++k) {
                Contour& c = *list.At(k);
                for (int32_t i = 0; i < c.m_nCount; ++i) {
                    c.m_pPoints[i].x *= inch;
                    c.m_pPoints[i].y *= inch;
                }
            }
        }
    }
    m_IsInch = header.isInch;
    m_MinX = header.extents[0];
    m_MaxX = header.extents[1];
    m_MinY = header.extents[2];
    m_MaxY = header.extents[3];
    m_MinZ = header.extents[4];
    m_MaxZ = header.extents[5];
    m_LayerThickness = thickness;
    m_ContourCount = int32_t(contours);
    m_PointCount = int32_t(points);
    ReserveLayers(m_nLayers + int32_t(layers.size()));
    for (auto& layer : layers)
        AppendLayer(layer.release());
    m_Current = 0;
    ReportPrepProgress(-1, m_ModelId, 0.0f);
    return true;
}
