#pragma once
// Moving units between the designer and other programs: bitmaps into
// selected slices, an STL model sliced into a new unit, and a unit written as
// an ASCII STL surface of the cells of chosen materials.
//
// Thread rule: the document's.
#include "ZMdesign/ZMdesignCoreExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zmd {

class CZMdesignDoc;

// One bitmap file's cells: 1-bit (darker palette entry slot 1, the other 0)
// or 8-bit with up to four palette colours (grey levels, or green, grey,
// red, blue). Every size, count and offset of the headers is checked against
// the file's length before anything is read.
struct BitmapCells {
    int width = 0, height = 0; // the file's, height as a positive count
    // slice-sized, row by row from the top; cells the file does not reach are 0
    std::vector<uint8_t> cells;
};
ZMDESIGNCORE_API bool DecodeBitmapCells(const uint8_t* data, std::size_t size, int sliceWidth,
                                        int sliceHeight, BitmapCells& out, std::string& error);

// The bitmap files (sorted by name) into the selected slices: slice k gets
// file k mod min(slices, files). Asks when the first file's size differs
// from the slice's; any error changes nothing.
ZMDESIGNCORE_API bool ImportBitmaps(CZMdesignDoc& doc, const std::vector<int>& slices,
                                    std::vector<std::string> files);

// The cells of slots in `mask` (bit k = slot k) as an ASCII STL surface, the
// unit repeated `replicate` (1 .. 3) times along each axis. Asks before
// replacing an existing file.
ZMDESIGNCORE_API bool ExportStl(CZMdesignDoc& doc, const std::string& path, unsigned mask,
                                int replicate);

// The proposed cell counts of an STL model: X from the model's width at the
// unit's resolution, Y and Z keeping the model's proportions.
struct StlProposal {
    int x = 0, y = 0, z = 0;
    // Cells along Y and Z per cell along X that keep the model's proportions
    // at the unit's resolutions.
    double ratioY = 1, ratioZ = 1;
};
// Reads the model for the import's proposal only; false (the reason in the
// document's Error()) when the file is no model with an extent on every axis.
ZMDESIGNCORE_API bool ProposeStlUnit(CZMdesignDoc& doc, const std::string& path,
                                     StlProposal& proposal);
// Slices an STL model (millimetres) into a new unit of x * y * z cells drawn
// with the Draw With material on the Primary Material; the model's bottom is
// the unit's last slice. Sizes of 0 take the proposal (Y and Z follow the
// model's proportions from the X given).
ZMDESIGNCORE_API bool ImportStl(CZMdesignDoc& doc, const std::string& path, int x, int y, int z,
                                StlProposal* proposal = nullptr);

} // namespace zmd
