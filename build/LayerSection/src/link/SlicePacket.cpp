#include "LayerSection/SlicePacket.h"

#include "LayerSection/PrinterProtocol.h"
#include "platform/Implode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>

using namespace PrinterProtocol;

namespace {

// Planes smaller than this are compressed on the calling thread: a thread costs more.
constexpr std::size_t kParallelBytes = 256 * 1024;
constexpr std::size_t kSliceHeaderBytes = 20;

// Bits set in a word, without a call out for machines built without a
// population count instruction.
inline unsigned WordBits(std::uint64_t w) {
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return unsigned((w * 0x0101010101010101ull) >> 56);
}

std::uint64_t CountBits(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    // Planes are mostly clear or solid.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        if (w == 0)
            continue;
        n += w == ~std::uint64_t(0) ? 64 : WordBits(w);
    }
    for (; i < bytes.size(); ++i)
        n += WordBits(bytes[i]);
    return n;
}

// The rectangle's rows of a plane, w / 8 bytes each, into `out` (reused).
void PackRect(const std::uint8_t* plane, std::size_t rowBytes, const SliceRect& r,
              std::vector<std::uint8_t>& out) {
    std::size_t wb = r.w / 8;
    out.resize(wb * r.h);
    if (plane == nullptr) {
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        return;
    }
    for (int y = 0; y < r.h; ++y)
        std::memcpy(out.data() + wb * y, plane + rowBytes * (r.y + y) + r.x / 8, wb);
}

// Implodes `raw` into `out` (reused: it only ever grows, so its bytes are not
// cleared packet after packet), with the calling thread's encoder; `bytes`
// is the stream's length.
void Compress(const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out,
              std::size_t& bytes) {
    thread_local platform::implode::CImploder imploder;
    const std::size_t bound = platform::implode::ImplodeBound(raw.size());
    if (out.size() < bound)
        out.resize(bound);
    bytes = imploder.Implode(raw.data(), raw.size(), out.data(), bound);
}

bool Croppable(const SliceRect& r, int width, int rows, int margin) {
    return width - r.w > 2 * margin || rows - r.h > margin;
}

} // namespace

SliceRect FindPlaneRect(const std::uint8_t* plane, std::size_t rowBytes, int rows) {
    std::size_t left = rowBytes, right = 0;
    int top = -1, bottom = -1;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = plane + rowBytes * y;
        // Rows are mostly empty: skip them eight bytes at a time.
        std::size_t first = 0;
        while (first + 8 <= rowBytes) {
            std::uint64_t w;
            std::memcpy(&w, row + first, 8);
            if (w != 0)
                break;
            first += 8;
        }
        while (first < rowBytes && row[first] == 0)
            ++first;
        if (first == rowBytes)
            continue;
        std::size_t last = rowBytes - 1;
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top < 0)
        return {};
    return {static_cast<std::uint16_t>(left * 8), static_cast<std::uint16_t>(top),
            static_cast<std::uint16_t>((right - left + 1) * 8),
            static_cast<std::uint16_t>(bottom - top + 1)};
}

SliceRect UnionPlaneRect(const SliceRect& a, const SliceRect& b) {
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
            static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0)};
}

bool CSlicePacker::Create(SliceLayer& layer, const SlicePacketOptions& opt, float thicknessMm,
                          int slice, bool carpet, std::vector<std::uint8_t>& frame) {
    m_sError.clear();
    m_Counts = {};
    m_bEmpty = false;
    const std::size_t rowBytes = layer.RowBytes();
    const int w32 = static_cast<int>(rowBytes * 8);
    int extra = 0;
    while (extra < 2 && extra < opt.extraMaterials && layer.planes[3 + extra] != nullptr)
        ++extra;

    // raw[0] model, raw[1] support, raw[2..] extra materials, each the rectangle's rows
    std::vector<std::vector<std::uint8_t>>& raw = m_Raw;
    raw.resize(2 + extra);
    SliceRect rect;
    if (carpet) {
        int w = w32 + 2 * opt.carpetMarginX;
        int h = layer.rows + 2 * opt.carpetMarginY;
        if (w > 0xFFFF || h > 0xFFFF) {
            m_sError = "carpet larger than a packet rectangle";
            return false;
        }
        rect = {0, 0, static_cast<std::uint16_t>(w & ~7), static_cast<std::uint16_t>(h)};
        std::size_t bytes = std::size_t(rect.w / 8) * rect.h;
        raw[0].assign(bytes, 0xFF);
        for (std::size_t k = 1; k < raw.size(); ++k)
            raw[k].assign(bytes, 0);
    } else {
        if (layer.planes[0] == nullptr || layer.planes[2] == nullptr) {
            m_sError = "Memory allocation error in CreateSlicePackage function";
            return false;
        }
        int target = opt.gridTarget <= 0 ? 0 : opt.gridTarget + 2;
        if (target > 4 || layer.planes[target] == nullptr) {
            m_sError = "Memory allocation error in CreateSlicePackage function";
            return false;
        }
        if (layer.planes[1] != nullptr) {
            std::size_t bytes = rowBytes * layer.rows;
            std::uint8_t* dst = layer.planes[target];
            const std::uint8_t* grid = layer.planes[1];
            for (std::size_t i = 0; i < bytes; ++i)
                dst[i] |= grid[i];
        }
        bool cropped = !opt.pedestal;
        if (cropped) {
            int planesToCheck[4] = {0, 2, 3, 4};
            for (int k = 0; k < 2 + extra && cropped; ++k) {
                SliceRect r = FindPlaneRect(layer.planes[planesToCheck[k]], rowBytes, layer.rows);
                if (!Croppable(r, layer.widthPx, layer.rows, opt.cropMargin))
                    cropped = false;
                else
                    rect = UnionPlaneRect(rect, r);
            }
        }
        if (!cropped)
            rect = {0, 0, static_cast<std::uint16_t>(w32), static_cast<std::uint16_t>(layer.rows)};
        if (opt.halfResolutionY) {
            SliceRect own = rect;
            rect = UnionPlaneRect(rect, m_PrevRect);
            m_PrevRect = own;
        }
        m_bEmpty = rect.IsEmpty();
        PackRect(layer.planes[0], rowBytes, rect, raw[0]);
        PackRect(layer.planes[2], rowBytes, rect, raw[1]);
        for (int k = 0; k < extra; ++k)
            PackRect(layer.planes[3 + k], rowBytes, rect, raw[2 + k]);
        if (opt.printerType < 2 && rect.h > 1) {
            // Rows from the last to the second, so no change is carried further down.
            std::size_t wb = rect.w / 8;
            for (int y = rect.h - 1; y >= 1; --y) {
                std::uint8_t* sup = raw[1].data() + wb * y;
                const std::uint8_t* prevModel = raw[0].data() + wb * (y - 1);
                const std::uint8_t* prevSup = raw[1].data() + wb * (y - 1);
                for (std::size_t i = 0; i < wb; ++i)
                    sup[i] = opt.fillGaps ? std::uint8_t(sup[i] | prevSup[i])
                                          : std::uint8_t(sup[i] & ~prevModel[i]);
            }
        }
    }
    m_Counts.model = CountBits(raw[0]);
    m_Counts.support = CountBits(raw[1]);
    for (int k = 0; k < extra; ++k)
        m_Counts.extra[k] = CountBits(raw[2 + k]);

    // data[k]: the first sizes[k] bytes of m_Data[k].
    std::vector<std::vector<std::uint8_t>>& data = m_Data;
    data.resize(raw.size());
    std::vector<std::size_t> sizes(raw.size(), 0);
    if (opt.compress) {
        std::vector<std::future<void>> pending(raw.size());
        for (std::size_t k = 1; k < raw.size(); ++k)
            if (opt.parallelPlanes && raw[k].size() >= kParallelBytes)
                pending[k] = std::async(std::launch::async, Compress, std::cref(raw[k]),
                                        std::ref(data[k]), std::ref(sizes[k]));
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (pending[k].valid())
                pending[k].get();
            else
                Compress(raw[k], data[k], sizes[k]);
        }
    } else {
        for (std::size_t k = 0; k < raw.size(); ++k) {
            data[k] = raw[k];
            sizes[k] = raw[k].size();
        }
    }

    if (!carpet) {
        rect.x = static_cast<std::uint16_t>(rect.x + opt.carpetMarginX - opt.jobX);
        rect.y = static_cast<std::uint16_t>(rect.y + opt.carpetMarginY - opt.jobY);
    }
    m_Rect = rect;

    const std::size_t hs = opt.protocolVersion >= 7 ? kSliceHeaderBytes : 16;
    std::size_t payload = hs + (opt.multiMaterialMachine ? 4 : 0);
    for (std::size_t k = 0; k < data.size(); ++k)
        payload += 12 + sizes[k];
    frame.assign(payload + kCommandOverhead, 0);
    frame[0] = kSoh;
    frame[1] = 'C';
    PutI32(frame, 2, static_cast<std::int32_t>(payload));
    std::vector<std::uint8_t> header(kSliceHeaderBytes, 0);
    PutI32(header, 0, 20);
    PutI32(header, 4, slice);
    PutF32(header, 8, thicknessMm);
    PutU16(header, 12, static_cast<std::uint16_t>(opt.buildResX));
    header[14] = static_cast<std::uint8_t>(extra + 2);
    header[15] = opt.compress ? 2 : 0;
    PutF32(header, 16, opt.buildResX);
    std::memcpy(frame.data() + 6, header.data(), hs);
    std::size_t at = 6 + hs;
    auto putRecord = [&](std::size_t k) {
        PutU16(frame, at, rect.x);
        PutU16(frame, at + 2, rect.y);
        PutU16(frame, at + 4, rect.w);
        PutU16(frame, at + 6, rect.h);
        PutI32(frame, at + 8, static_cast<std::int32_t>(sizes[k]));
        if (sizes[k] > 0)
            std::memcpy(frame.data() + at + 12, data[k].data(), sizes[k]);
        at += 12 + sizes[k];
    };
    putRecord(opt.flipModelSupport ? 1 : 0);
    putRecord(opt.flipModelSupport ? 0 : 1);
    if (opt.multiMaterialMachine) {
        PutU16(frame, at, static_cast<std::uint16_t>(extra));
        PutU16(frame, at + 2, 0);
        at += 4;
        for (int k = 0; k < extra; ++k)
            putRecord(std::size_t(2 + k));
    }
    frame.back() = Checksum(frame.data(), frame.size() - 1);
    return true;
}

bool ParseSlicePacket(const std::uint8_t* f, std::size_t bytes, int protocolVersion,
                      bool multiMaterialMachine, SlicePacketContent& out, std::string& error) {
    out = SlicePacketContent{};
    const std::size_t hs = protocolVersion >= 7 ? kSliceHeaderBytes : 16;
    if (bytes < kCommandOverhead + hs || f[0] != kSoh || f[1] != 'C') {
        error = "not a slice packet";
        return false;
    }
    std::uint32_t payload = GetU32(f + 2);
    if (payload != bytes - kCommandOverhead) {
        error = "length field does not match the frame";
        return false;
    }
    if (Checksum(f, bytes - 1) != f[bytes - 1]) {
        error = "checksum mismatch";
        return false;
    }
    const std::uint8_t* h = f + 6;
    out.headerSize = GetU32(h);
    out.slice = GetI32(h + 4);
    out.thickness = GetF32(h + 8);
    out.resolution = GetU16(h + 12);
    out.records = h[14];
    out.compression = h[15];
    if (out.records < 2 || out.records > 2 + 8 || (out.compression != 0 && out.compression != 2)) {
        error = "bad slice header";
        return false;
    }
    std::size_t at = 6 + hs;
    const std::size_t end = bytes - 1;
    auto readRecord = [&]() {
        if (end - at < 12) {
            error = "plane record cut short";
            return false;
        }
        SlicePacketContent::Record r;
        r.rect = {GetU16(f + at), GetU16(f + at + 2), GetU16(f + at + 4), GetU16(f + at + 6)};
        std::uint32_t n = GetU32(f + at + 8);
        at += 12;
        if (n > end - at) {
            error = "plane data beyond the frame";
            return false;
        }
        std::size_t expect = std::size_t(r.rect.w / 8) * r.rect.h;
        if (out.compression == 2) {
            if (platform::implode::Explode(f + at, n, r.rows, expect) !=
                platform::implode::ExplodeResult::Ok) {
                error = "plane data does not explode";
                return false;
            }
        } else {
            r.rows.assign(f + at, f + at + n);
        }
        if (r.rows.size() != expect) {
            error = "plane data does not fill its rectangle";
            return false;
        }
        at += n;
        out.planes.push_back(std::move(r));
        return true;
    };
    if (!readRecord() || !readRecord())
        return false;
    if (multiMaterialMachine) {
        if (end - at < 4) {
            error = "record count cut short";
            return false;
        }
        int further = GetU16(f + at);
        at += 4;
        if (further != out.records - 2) {
            error = "record count differs from the header";
            return false;
        }
        for (int k = 0; k < further; ++k)
            if (!readRecord())
                return false;
    }
    if (at != end) {
        error = "bytes after the last record";
        return false;
    }
    return true;
}
