/*
 * Writes the unit grid as a text STL file, with two facets for each cell side where the material
 * chosen by the mask ends. ExportStl checks the request, asks before overwriting, opens the file
 * and calls WriteCopy once per copy. WriteCopy tests cells and their neighbours with InMask and
 * hands the open sides to FacetWriter, which gathers the text and passes it on to the FILE in
 * chunks. The writer only borrows that FILE, so it must be destroyed before the file is closed.
 */
#include "ZMdesign/ImportExport.h"
#include "ZMdesign/ZMdesignDoc.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace zmd {

namespace stl_export {

// Text of the facets, written out in large pieces.
class FacetWriter {
public:
    // Flush runs after the append that reaches kChunk, so the text can overshoot by up to a facet;
    // the extra 4096 bytes take that without a reallocation.
    explicit FacetWriter(std::FILE* file) : m_pFile(file) { m_sBuffer.reserve(kChunk + 4096); }
    // A destructor cannot return a result, so a caller that must know about a failed write calls
    // Flush itself first and leaves nothing to write here.
    ~FacetWriter() { Flush(); }

    void Text(const char* text) {
        m_sBuffer += text;
        if (m_sBuffer.size() >= kChunk)
            Flush();
    }
    // Two facets (A, B, C) and (A, C, D) of a face.
    void Face(const double normal[3], const double a[3], const double b[3], const double c[3],
              const double d[3]) {
        // Both facets start at A, so the corners must be passed in order around the face.
        Facet(normal, a, b, c);
        Facet(normal, a, c, d);
    }
    bool Flush() {
        if (!m_sBuffer.empty() &&
            std::fwrite(m_sBuffer.data(), 1, m_sBuffer.size(), m_pFile) != m_sBuffer.size())
            m_bFailed = true;
        // Cleared after a failed write too, so the buffer cannot keep growing. m_bFailed is never
        // reset, so later calls still return false.
        m_sBuffer.clear();
        return !m_bFailed;
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;

    void Number(double v) {
        char text[32];
        // Fixed with one decimal, as printf's "%.1f" gives it.
        const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1);
        m_sBuffer.append(text, end.ptr);
    }
    void Triple(const char* lead, const double v[3]) {
        m_sBuffer += lead;
        for (int k = 0; k < 3; ++k) {
            if (k)
                m_sBuffer += ' ';
            Number(v[k]);
        }
        m_sBuffer += "\r\n";
    }
    void Facet(const double n[3], const double a[3], const double b[3], const double c[3]) {
        Triple("facet normal ", n);
        m_sBuffer += "  outer loop\r\n";
        Triple("    vertex ", a);
        Triple("    vertex ", b);
        Triple("    vertex ", c);
        m_sBuffer += "  endloop\r\nendfacet\r\n";
        if (m_sBuffer.size() >= kChunk)
            Flush();
    }

    std::FILE* m_pFile;
    std::string m_sBuffer;
    bool m_bFailed = false;
};

struct Copy {
    const UnitGrid& grid;
    // Bit n selects slot n: a mask of 5 (binary 101) selects slots 0 and 2.
    unsigned mask;
    double sx, sy, sz;
};

// Positions outside the grid count as not selected, which makes WriteCopy close the surface at the
// grid's border. Slots from 5 up are not selected whatever the mask.
bool InMask(const Copy& c, int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= c.grid.X || y >= c.grid.Y || z >= c.grid.Z)
        return false;
    const uint8_t slot = c.grid.At(x, y, z);
    return slot < 5 && (c.mask >> slot & 1);
}

// Sides between two selected cells are left out even when their slots differ, so touching
// materials form one body. Corners run counterclockwise seen from outside, so the right-hand rule
// agrees with the normal: p000, p010, p110 gives (0, 0, -1).
void WriteCopy(FacetWriter& out, const Copy& c, double ox, double oy, double oz) {
    const UnitGrid& g = c.grid;
    for (int l = 0; l < g.Z; ++l) {
        // Slice 0 is the top one while the output is built upwards: with Z = 4, layer 0 comes from
        // slice 3.
        const int z = g.Z - 1 - l;
        const double z0 = oz + l * c.sz, z1 = z0 + c.sz;
        for (int y = 0; y < g.Y; ++y) {
            const double y0 = oy + y * c.sy, y1 = y0 + c.sy;
            for (int x = 0; x < g.X; ++x) {
                if (!InMask(c, x, y, z))
                    continue;
                const double x0 = ox + x * c.sx, x1 = x0 + c.sx;
                const double p000[3] = {x0, y0, z0}, p010[3] = {x0, y1, z0}, p110[3] = {x1, y1, z0},
                             p100[3] = {x1, y0, z0};
                const double p001[3] = {x0, y0, z1}, p101[3] = {x1, y0, z1}, p111[3] = {x1, y1, z1},
                             p011[3] = {x0, y1, z1};
                // Layer l - 1 is the unit slice after this one, l + 1 the one before.
                if (!InMask(c, x, y, z + 1)) {
                    const double n[3] = {0, 0, -1};
                    out.Face(n, p000, p010, p110, p100);
                }
                if (!InMask(c, x, y, z - 1)) {
                    const double n[3] = {0, 0, 1};
                    out.Face(n, p001, p101, p111, p011);
                }
                if (!InMask(c, x, y - 1, z)) {
                    const double n[3] = {0, -1, 0};
                    out.Face(n, p000, p100, p101, p001);
                }
                if (!InMask(c, x, y + 1, z)) {
                    const double n[3] = {0, 1, 0};
                    out.Face(n, p010, p011, p111, p110);
                }
                if (!InMask(c, x - 1, y, z)) {
                    const double n[3] = {-1, 0, 0};
                    out.Face(n, p000, p001, p011, p010);
                }
                if (!InMask(c, x + 1, y, z)) {
                    const double n[3] = {1, 0, 0};
                    out.Face(n, p100, p110, p111, p101);
                }
            }
        }
    }
}

} // namespace stl_export

bool ExportStl(CZMdesignDoc& doc, const std::string& path, unsigned mask, int replicate) {
    const UnitGrid* grid = doc.Grid();
    if (!grid) {
        doc.SetError("no unit");
        return false;
    }
    if (replicate < 1 || replicate > 3) {
        doc.SetError("the replication factor must be 1 .. 3");
        return false;
    }
    std::error_code ec;
    // Asked before fopen, because opening with "wb" empties an existing file.
    if (std::filesystem::exists(path, ec) && !doc.Designer().Confirm("Override existing file?")) {
        doc.SetError("cancelled");
        return false;
    }
    const UnitSettings& s = doc.Settings();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) {
        doc.SetError(path + ": cannot be created");
        return false;
    }
    // An inch is 254 tenths of a millimetre, so 600 dpi gives a cell edge of about 0.4233.
    const stl_export::Copy copy{*grid, mask, 254.0 / s.DpiX, 254.0 / s.DpiY, 254.0 / s.DpiZ};
    bool ok;
    {
        stl_export::FacetWriter out(file.get());
        out.Text("solid\r\n");
        // Half a cell is left between copies so that neighbours share no face: with X = 10 the
        // first ends at 10 cell widths and the second starts at 10.5.
        for (int k = 0; k < replicate; ++k)
            for (int j = 0; j < replicate; ++j)
                for (int i = 0; i < replicate; ++i)
                    stl_export::WriteCopy(out, copy, i * copy.sx * (grid->X + 0.5),
                                          j * copy.sy * (grid->Y + 0.5),
                                          k * copy.sz * (grid->Z + 0.5));
        out.Text("endsolid\r\n");
        ok = out.Flush();
    }
    // fwrite may leave text in the stdio buffer, so a full disk may show only at this fflush.
    if (std::fflush(file.get()) != 0 || !ok) {
        doc.SetError(path + ": cannot be written");
        return false;
    }
    return true;
}

} // namespace zmd
