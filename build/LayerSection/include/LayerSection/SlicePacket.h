#pragma once
// The slice packet: one tray layer as the frame of command 'C'. The support grid is merged into
// its material's plane, all planes are cropped to the rectangle that holds their pixels, and each
// plane is imploded on its own (the planes of a layer in parallel).
//
// Frame: 0x02 'C' uint32 L | slice header (20 bytes from protocol 7 on, else its first 16) |
// plane records (model, support; swapped with flipModelSupport) | on a multi-material machine a
// uint16 count of further records and a uint16 0, then one record per extra model material |
// checksum. Record: uint16 x, y, w, h (pixels, rows), uint32 n, n data bytes.
//
// Thread rule: one CSlicePacker per thread (it remembers the previous layer's rectangle for the
// half-resolution Y mode).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SliceRect {
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
    bool IsEmpty() const { return w == 0 || h == 0; }
    bool operator==(const SliceRect&) const = default;
};

// Rows [first, end) of a layer.
struct SliceRows {
    int first = 0, end = 0;
};

// Smallest rectangle holding every set pixel: x and w in whole bytes (multiples of 8 pixels), y
// and h in rows; all zero for an empty plane. `rowBytes` is the plane's row pitch. With `runs`
// (in order, apart), only the rows inside them are read: the others are known clear.
SliceRect FindPlaneRect(const std::uint8_t* plane, std::size_t rowBytes, int rows);
SliceRect FindPlaneRect(const std::uint8_t* plane, std::size_t rowBytes, int rows,
                        const std::vector<SliceRows>& runs);
// Grows `a` to hold `b` (an empty `a` becomes `b`).
SliceRect UnionPlaneRect(const SliceRect& a, const SliceRect& b);

// Where one plane of a layer can hold pixels: outside the rows `rows` (in order, apart) and the
// pixel columns [left, right) the plane is clear. Unknown: anywhere in the layer's rowRuns.
struct SlicePlaneBound {
    bool known = false;
    std::vector<SliceRows> rows;
    int left = 0, right = 0;
};

struct SliceLayer {
    // 0 model, 1 support grid, 2 support material, 3 and 4 second and third model material; a
    // missing plane is null. Rows of rowBytes() bytes, `rows` of them. Plane 1 is OR-ed into its
    // target plane in place.
    std::array<std::uint8_t*, 5> planes{};
    int widthPx = 0; // tray width W
    int rows = 0;    // job height
    // The rows that may hold pixels in any plane, in order and apart; the rows outside them are
    // clear and are not read. Empty: any row may.
    std::vector<SliceRows> rowRuns;
    // Where each plane can hold pixels, by the same index as `planes`; only the inside of a
    // known bound is read. A bound must hold every pixel of its plane: a pixel outside it is lost.
    std::array<SlicePlaneBound, 5> bounds{};
    std::size_t RowBytes() const { return std::size_t((widthPx + 31) / 32) * 4; }
};

struct SlicePacketOptions {
    int protocolVersion = 7;
    bool multiMaterialMachine = false;
    int extraMaterials = 0; // planes 3, 4 sent as further records (lowered to those present)
    int gridTarget = 0;     // g: 0 puts the grid into plane 0, else into plane g + 2
    bool compress = true;   // header byte 15: 2 imploded, 0 raw
    bool flipModelSupport = false;
    float buildResX = 600; // written as uint16 and float
    bool pedestal = false; // a pedestal layer is never cropped
    int cropMargin = 0;
    bool halfResolutionY = false;
    int carpetMarginX = 0;  // mx, pixels
    int carpetMarginY = 0;  // my, rows
    int jobX = 0, jobY = 0; // job rectangle origin
    int printerType = 2;    // below 2 the support gap rule applies
    bool fillGaps = false;
    // Large planes of one layer are imploded on threads of their own; off
    // for a caller that packs several layers at once on its threads.
    bool parallelPlanes = true;
};

// Pixel counts of what a packet lays down, for the engine's consumption booking.
struct SlicePacketCounts {
    std::uint64_t model = 0;   // plane 0 after the grid merge
    std::uint64_t support = 0; // plane 2 after the gap rule
    std::array<std::uint64_t, 2> extra{};
};

class CSlicePacker {
public:
    CSlicePacker();
    ~CSlicePacker();
    CSlicePacker(const CSlicePacker&) = delete;
    CSlicePacker& operator=(const CSlicePacker&) = delete;

    // Builds the frame into `frame` (replaced). carpet: the carpet packet (plane 0 all set over
    // the job and its margins, the others empty). Returns false only when a needed plane is
    // missing (the reason in GetError()). The frame is never sent empty or cut short: each
    // plane's buffer holds its worst-case imploded size.
    bool Create(SliceLayer& layer, const SlicePacketOptions& options, float thicknessMm, int slice,
                bool carpet, std::vector<std::uint8_t>& frame);

    const SliceRect& GetRect() const { return m_Rect; }
    const SlicePacketCounts& GetCounts() const { return m_Counts; }
    const std::string& GetError() const { return m_sError; }
    bool WasEmpty() const { return m_bEmpty; }
    void ResetPreviousRect() { m_PrevRect = {}; }

private:
    SliceRect m_Rect, m_PrevRect;
    SlicePacketCounts m_Counts;
    std::string m_sError;
    bool m_bEmpty = false;
    // Kept from packet to packet: the planes' rectangles, their streams and a clear
    // rectangle's stream.
    struct Buffers;
    std::unique_ptr<Buffers> m_pBuffers;
    // The threads that implode large planes beside the caller's (parallelPlanes), made at the
    // first packet that needs them and kept while the packer lives.
    class CPlaneWorkers;
    std::unique_ptr<CPlaneWorkers> m_pWorkers;
};

// The decoded content of one packet, for the printer's side and for tests.
struct SlicePacketContent {
    std::uint32_t headerSize = 0; // the first header field (always 20)
    std::int32_t slice = 0;
    float thickness = 0;
    std::uint16_t resolution = 0;
    int records = 0;
    int compression = 0;
    struct Record {
        SliceRect rect;
        std::vector<std::uint8_t> rows; // exploded: h rows of w / 8 bytes
    };
    std::vector<Record> planes;
};

// Parses and explodes a whole frame; every length is checked against the frame and every
// plane against its rectangle. False with a reason for anything that does not add up.
// The row buffers of what `out` held are filled again rather than made anew.
bool ParseSlicePacket(const std::uint8_t* frame, std::size_t bytes, int protocolVersion,
                      bool multiMaterialMachine, SlicePacketContent& out, std::string& error);
