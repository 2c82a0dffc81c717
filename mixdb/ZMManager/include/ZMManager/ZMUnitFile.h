#pragma once
// Material-mix unit files (".zmu"): the unit record, its cells, and the reader
// and writer of the file that the database server and the designer share.
//
// A unit is a small grid of cells, one byte each, cell (x, y, z) at index
// x + sizeX * y + sizeX * sizeY * z. A cell holds a model material
// (0 .. materialCount - 1, naming materials[value]), the support material
// (materialCount) or air (materialCount + 1). A random unit holds no cells in
// its file, only shares; cells are drawn from the shares when asked for.
//
// Thread rule: any thread; the functions keep no shared state (a random draw
// uses the generator the caller passes).
#include "ZMManager/ZMManagerExport.h"
#include "platform/Random15.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Section numbers, in the order the writer puts them.
enum ZMSection : int {
    kZMSectionSignature = 0,
    kZMSectionMaterials = 1,
    kZMSectionDescription = 2,
    kZMSectionProperties = 3,
    kZMSectionDistribution = 4,
    kZMSectionUnit = 5,
    kZMSectionView = 6,
    kZMSectionSlices = 7,
};

// Largest unit the reader accepts: each size at least 1 and the cell count
// within a 32-bit count. A unit with cells must also hold them in its file;
// a random unit, whose cells are drawn, at most kZMMaxRandomCells.
inline constexpr int64_t kZMMaxCells = 0x7FFFFFFF;
inline constexpr int64_t kZMMaxRandomCells = int64_t(1) << 22;

// Resolutions a unit may have, in dots per inch along X and Y and, for the
// layers, 25400 / the layer thickness in micrometres: a cell from one inch
// down to one micrometre. Every printer's pitch and layer lie far inside;
// a value outside (0, a negative, a value that is no number, an infinity)
// is no printer's and would give cells of no size or of no finite size.
inline constexpr float kZMMinDpi = 1.0f;
inline constexpr float kZMMaxDpi = 25400.0f;

struct ZMUnitRecord {
    int32_t sizeX = 50, sizeY = 50, sizeZ = 30;
    float dpiX = 100.0f, dpiY = 200.0f;
    // Layer resolution; the file holds the thickness 25400 / dpiZ in micrometres.
    float dpiZ = 400.0f;
    bool random = false;
    std::array<float, 8> randomShares{};
    float randomSupportShare = 0;
    std::array<std::string, 3> coatingNames;
    std::array<float, 3> coatingValues{};
    std::array<std::string, 8> materials;
    int32_t materialCount = 0;
    std::string text;
    // A Windows colour value, 0x00BBGGRR.
    uint32_t color = 0x808080;
    bool visible = true;
    // Counts of the cell values 0 .. 4.
    std::array<int32_t, 5> distribution{};

    // Meaningful once UnitSizesInRange holds.
    int64_t CellCount() const { return int64_t(sizeX) * sizeY * sizeZ; }
};

// Each size at least 1 and the cell count at most kZMMaxCells.
ZMMANAGER_API bool UnitSizesInRange(const ZMUnitRecord& record);

// dpiX, dpiY and dpiZ each a number from kZMMinDpi to kZMMaxDpi.
ZMMANAGER_API bool UnitResolutionInRange(const ZMUnitRecord& record);

struct ZMUnitReadOptions {
    // Highest section read: kZMSectionSlices for everything, 1 or 2 for listings.
    int lastSection = kZMSectionSlices;
    // Key text of the signature; empty: the signature is not checked.
    std::string signingText;
    // Draws the cells of a random unit; null: a generator with the default seed.
    platform::random::Random15* random = nullptr;
};

struct ZMUnitReadInfo {
    bool encoded = false;          // the file was stored encoded
    bool signedFile = false;       // the file carries a signature line
    bool signatureMatches = false; // ... that deciphers to the file's name
    std::string error;             // why a read failed
};

// Reads a unit file. `cells` (may be null) receives sizeX * sizeY * sizeZ
// bytes. `record` is reset whole first: a field whose key the file does not
// hold takes its initial value, never the value of a unit read before into
// the same record (which a save would then write into this unit); a listing
// (lastSection below kZMSectionSlices) sets only the fields of its sections.
// False with info->error set when the path is not a regular file (a pipe or
// a device is never opened for reading, so it cannot block the caller), the
// file cannot be read, is not a unit, cannot be decoded, has a header that
// is cut or missing (no [Unit] section with whole "Size", "DPI" and
// "Thickness" lines; a unit with cells without its [Slices]; a random unit
// whose last line has no line end) whatever the section limit, gives sizes
// or a resolution out of range, or (when cells are asked for) holds fewer
// cells than its sizes say; nothing of the unit's size is allocated before
// its sizes are checked.
ZMMANAGER_API bool ReadUnitFile(const std::string& path, ZMUnitRecord& record,
                                std::vector<uint8_t>* cells, const ZMUnitReadOptions& options,
                                ZMUnitReadInfo* info = nullptr);

// The same on the bytes of a file (plain or encoded). `title` is the file's
// name without folder, which a signature is checked against.
ZMMANAGER_API bool ReadUnitBytes(const uint8_t* data, std::size_t size, const std::string& title,
                                 ZMUnitRecord& record, std::vector<uint8_t>* cells,
                                 const ZMUnitReadOptions& options, ZMUnitReadInfo* info = nullptr);

// The plain file image of a unit, lines ended by CR LF. `cells` is used only
// for a unit that is not random and must then hold CellCount() bytes (false
// otherwise, and false for sizes or a resolution the reader would refuse). A non-empty
// `signingText` adds the signature of `title`.
ZMMANAGER_API bool FormatUnit(const ZMUnitRecord& record, const uint8_t* cells,
                              std::size_t cellCount, const std::string& title,
                              const std::string& signingText, std::string& image,
                              std::string* error = nullptr);

// Writes a unit file: plain, or encoded with the station's key when `encode`
// is set; signed when `signingText` is not empty. The file is written to a
// temporary file in its folder and renamed over the old one, so a failed or
// shorter write never leaves a torn or stale file.
ZMMANAGER_API bool WriteUnitFile(const std::string& path, const ZMUnitRecord& record,
                                 const uint8_t* cells, std::size_t cellCount, bool encode,
                                 const std::string& signingText, std::string* error = nullptr);

// Reads everything (cells when asked), no signature check.
ZMMANAGER_API bool ReadUnitFileAt(const std::string& path, ZMUnitRecord& record,
                                  std::vector<uint8_t>* cells, std::string* error = nullptr);
// Rewrites an existing unit file plain and unsigned; false when there is no
// file at `path` (it is never created here).
ZMMANAGER_API bool WriteUnitFileAt(const std::string& path, const ZMUnitRecord& record,
                                   const uint8_t* cells, std::size_t cellCount,
                                   std::string* error = nullptr);

// The cells of a random unit drawn from its shares, in storage order.
ZMMANAGER_API std::vector<uint8_t> DrawRandomCells(const ZMUnitRecord& record,
                                                   platform::random::Random15& random);

// Counts of the cell values 0 .. 4.
ZMMANAGER_API std::array<int32_t, 5> CountCells(const uint8_t* cells, std::size_t count);
