/*
 * Turns an STL model into cells of the document's unit grid by slicing it layer by layer.
 * ProposeStlUnit only reads the model's bounds and suggests a grid size; ImportStl does the same,
 * then lets the caller's sizes override the suggestion, sets up the slicer, sizes the grid and
 * copies each layer's bitmap into it. Failures found here leave their reason in the document.
 */
#include "ZMdesign/ImportExport.h"
#include "ZMdesign/ZMdesignDoc.h"

#include "SolidSlicer/Database.h"
#include "SolidSlicer/SolidSlicer.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace zmd {

namespace stl_import {

struct Bounds {
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
};

// The cells along X at the unit's resolution (or `x` when given), Y and Z
// keeping the model's proportions at the unit's resolutions.
StlProposal Propose(const Bounds& b, const UnitSettings& s, int x) {
    // A width of 50 at 600 dpi gives 50 * 600 / 25.4 = 1181.1, so 1181 cells. If the depth is 25
    // at 300 dpi, ratioY is 0.5 * 0.5 = 0.25 and y becomes 295. Y and Z are derived from p.x, so
    // they follow a width chosen by the caller.
    StlProposal p;
    const double width = b.maxX - b.minX;
    p.x = x > 0 ? x : std::max(1, int(std::floor(width * s.DpiX / 25.4 + 0.5)));
    if (width <= 0)
        return p;
    p.ratioY = (b.maxY - b.minY) / width * s.DpiY / s.DpiX;
    p.ratioZ = (b.maxZ - b.minZ) / width * s.DpiZ / s.DpiX;
    p.y = std::max(1, int(std::floor(p.x * p.ratioY + 0.5)));
    p.z = std::max(1, int(std::floor(p.x * p.ratioZ + 0.5)));
    return p;
}

// The model's bounds; false with the reason in the document.
bool ReadBounds(CZMdesignDoc& doc, const std::string& path, Bounds& b) {
    Database mesh;
    if (mesh.ReadModelFile(path.c_str()) != Database::kRead) {
        doc.SetError(path + ": " + mesh.ReadError());
        return false;
    }
    mesh.GetBounds(b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ);
    // Written as negated comparisons so that NaN bounds are refused as well. Propose and Record
    // rely on extents above zero.
    if (!(b.maxX > b.minX) || !(b.maxY > b.minY) || !(b.maxZ > b.minZ)) {
        doc.SetError(path + ": the model has no extent along every axis");
        return false;
    }
    return true;
}

// The extents are divided by the cell counts, so the model fills the grid along each axis even if
// the caller's sizes change its proportions. Fields not set here stay zero from the memset.
SliceProperties Record(const Bounds& b, int x, int y, int z) {
    SliceProperties p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.PixelSizeX = (b.maxX - b.minX) / x;
    p.PixelSizeY = (b.maxY - b.minY) / y;
    p.LayerThickness = (b.maxZ - b.minZ) / z;
    p.ScaleX = p.ScaleY = p.ScaleZ = 1;
    p.SliceMode = 3;
    p.ModelId = 1;
    p.SubSampleX = p.SubSampleY = 1;
    return p;
}

} // namespace stl_import

bool ProposeStlUnit(CZMdesignDoc& doc, const std::string& path, StlProposal& proposal) {
    stl_import::Bounds b;
    if (!stl_import::ReadBounds(doc, path, b))
        return false;
    proposal = stl_import::Propose(b, doc.Settings(), 0);
    return true;
}

bool ImportStl(CZMdesignDoc& doc, const std::string& path, int x, int y, int z,
               StlProposal* proposal) {
    stl_import::Bounds b;
    if (!stl_import::ReadBounds(doc, path, b))
        return false;
    const StlProposal proposed = stl_import::Propose(b, doc.Settings(), x);
    // Filled in before the size check, so the caller has the proposal even if the import then
    // fails.
    if (proposal)
        *proposal = proposed;
    // Sizes of zero or less mean "use the proposal".
    x = x > 0 ? x : proposed.x;
    y = y > 0 ? y : proposed.y;
    z = z > 0 ? z : proposed.z;
    std::string error;
    if (!CheckUnitSize(x, y, z, error)) {
        doc.SetError(error);
        return false;
    }
    SliceProperties props = stl_import::Record(b, x, y, z);
    // The model's lower corner on the origin (column-major translation).
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    matrix[12] = float(-b.minX);
    matrix[13] = float(-b.minY);
    matrix[14] = float(-b.minZ);
    CSolidSlicer slicer;
    int prepared = 0;
    try {
        // A thrown int is treated like a zero result; other exception types pass through to the
        // caller.
        prepared = slicer.Init(path.c_str(), "", matrix, &props, 200.0f, false, true);
    } catch (int) {
        prepared = 0;
    }
    if (!prepared) {
        doc.SetError(path + ": the model cannot be sliced");
        return false;
    }
    // Done only after Init has succeeded, so a model that cannot be sliced returns before the grid
    // is resized.
    if (!doc.EnsureGridSize(0, x, y, z))
        return false;
    int bytes = 0, width = 0, height = 0;
    slicer.GetSliceSize(bytes, width, height);
    const int rowBytes = height > 0 ? bytes / height : 0;
    // Two sets of layers: the slicer works on a call's layers until the next call.
    std::vector<std::vector<unsigned char>> sets(6, std::vector<unsigned char>(std::size_t(bytes)));
    UnitGrid& grid = *doc.Grid();
    const uint8_t value = uint8_t(doc.Settings().DrawWith);
    // The bitmap and the grid may differ in size, so only the part they share is copied.
    const int w = std::min(width, x), h = std::min(height, y);
    for (int k = 0; k < z; ++k) {
        auto* set = &sets[std::size_t(3 * (k & 1))];
        for (int i = 0; i < 3; ++i)
            std::fill(set[i].begin(), set[i].end(), 0);
        unsigned char* planes[3] = {set[0].data(), set[1].data(), set[2].data()};
        // Each layer is sampled at its middle: k = 2 is cut 2.5 layer thicknesses above BottomZ.
        const float at = float(props.BottomZ + (k + 0.5) * props.LayerThickness);
        const int result = slicer.GetSlice(at, &planes[0], &planes[1], &planes[2], -1);
        if (result < 0)
            break; // above the model's top
        if (result == 0)
            continue;
        const unsigned char* model = planes[0];
        for (int row = 0; row < h; ++row) {
            // The leftmost cell is the highest bit of a byte: column 10 is tested in byte 1 with
            // 0x80 >> 2 = 0x20. Clear bits leave the grid cell unchanged. The lowest layer goes to
            // the last slice, the order ExportStl expects.
            const unsigned char* bits = model + std::size_t(row) * rowBytes;
            for (int col = 0; col < w; ++col)
                if (bits[col >> 3] & (0x80 >> (col & 7)))
                    grid.At(col, row, z - 1 - k) = value;
        }
    }
    doc.Relayout();
    return true;
}

} // namespace zmd
