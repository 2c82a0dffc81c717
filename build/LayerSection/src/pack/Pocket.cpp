/*
 * Reads the pocket box from a machine ini and turns it into pixel limits for placing models. The
 * bitmap of a model's high parts is searched in the corner window first, and the overlap found
 * there becomes the offsets the model must keep. For exact tests the same high parts are redrawn
 * in the frames of the four footprints. Nothing is kept between calls.
 */
#include "pack/Pocket.h"

#include "LayerPlanes.h"

#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdio>

std::array<float, 6> ReadPocketBox(const std::string& machineIni, float headDpi) {
    static const char* const kKeys[6] = {"MIN POCKET X", "MAX POCKET X", "MIN POCKET Y",
                                         "MAX POCKET Y", "MIN POCKET Z", "MAX POCKET Z"};
    std::array<float, 6> box{};
    for (int i = 0; i < 6; ++i) {
        const std::string text = platform::profile::GetString(machineIni, "VxTray", kKeys[i], "0");
        if (std::sscanf(text.c_str(), "%g", &box[std::size_t(i)]) != 1)
            box[std::size_t(i)] = 0;
    }
    // Only max Y moves, so the box stays anchored at min Y: 10 to 110 at 600 dpi becomes 10 to
    // 210. A resolution of 0 or less falls back to 298.4.
    const float factor = (headDpi > 0 ? headDpi : 298.4f) / 300.0f;
    box[3] = box[2] + (box[3] - box[2]) * factor;
    return box;
}

std::array<float, 6> StationPocketBox() {
    const GlobalProp* global = GetGlobalProp();
    if (!global)
        return {};
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    return ReadPocketBox(global->sIniPath.c_str(), machine.HEAD_DPI);
}

bool HasPocket(const std::array<float, 6>& box) {
    return box[1] > box[0] && box[3] > box[2] && box[5] > 0;
}

PocketOverlap FindPocketOverlap(const uint8_t* bits, int width, int rows, int pocketW,
                                int pocketH) {
    PocketOverlap out{pocketW, pocketH};
    if (!bits || width <= 0 || rows <= 0)
        return out;
    const int rowBytes = PlaneRowBytes(width);
    const int columns = std::min(pocketW, width);
    // A bitmap shorter than the pocket is searched from row 0. With 100 rows and pocketH 20, rows
    // 80 to 99 are read; a pixel at row 95, column 3 gives column 3 and depth 5.
    for (int y = std::max(0, rows - pocketH); y < rows; ++y) {
        const uint8_t* row = bits + std::size_t(y) * std::size_t(rowBytes);
        for (int x = 0; x < columns; ++x)
            if ((row[x / 8] >> (7 - x % 8)) & 1) {
                out.column = std::min(out.column, x);
                out.depth = std::min(out.depth, rows - y);
                break;
            }
    }
    return out;
}

PocketOffsets OffsetsOf(const PocketOverlap& overlap, int pocketW, int pocketH) {
    // Depth 5 in a pocket of 20 rows gives dy 16: with the model's last row 16th from the layout's
    // end, its high pixel is 20th, still inside.
    const int left = std::max(overlap.column - 1, 0), top = std::max(overlap.depth - 1, 0);
    return {std::max(0, pocketW - left), std::max(0, pocketH - top)};
}

std::array<FootprintBits, 4> PocketFrames(const uint8_t* plane, int width, int rows,
                                          const FootprintBits& unturned, int growX, int growY) {
    std::array<FootprintBits, 4> out;
    if (!plane || unturned.IsEmpty())
        return out;
    FootprintBits& f = out[0];
    f.width = unturned.width;
    f.rows = unturned.rows;
    f.bits.assign(std::size_t(f.RowBytes()) * std::size_t(f.rows), 0);
    const int rowBytes = PlaneRowBytes(width);
    growX = std::max(growX, 0);
    growY = std::max(growY, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            if (!((plane[std::size_t(y) * std::size_t(rowBytes) + std::size_t(x / 8)] >>
                   (7 - x % 8)) &
                  1))
                continue;
            const int fx = x - unturned.originX, fy = y - unturned.originY;
            // Growth is clipped to the footprint's frame, so Set stays in range. With originX -2
            // and growX 2, plane column 5 becomes 7 and fills columns 5 to 9.
            for (int v = std::max(0, fy - growY); v <= std::min(f.rows - 1, fy + growY); ++v)
                for (int u = std::max(0, fx - growX); u <= std::min(f.width - 1, fx + growX); ++u)
                    f.Set(u, v);
        }
    f.Measure();
    // Each frame is the previous one turned once more, so the unturned frame must be complete
    // before this loop.
    for (int k = 1; k < 4; ++k)
        out[std::size_t(k)] = TurnFootprint(out[std::size_t(k) - 1]);
    return out;
}
