#pragma once
// The lateral part of the coats of a WallCoatJob, layer by layer, on top of
// what the simple model has put into the coat bitmaps.
//
// Each wall-checked coat is a band of ellipses around the model's border
// pixels (glossy radii towards empty space, matte radii towards support). A
// band pixel beyond level 0 is dropped where the wall is thin: walking from its
// border point through it, an opposite border closer than that level's bound
// ends the wall. Coats after the last wall-checked one are plain bands grown
// from the inner edge of the wall-checked ones.
//
// All geometry (ellipse windows, sectors, distances, wedges) is tabulated once
// at initialisation; the per-layer work is byte-flag arithmetic on the flag
// map and table look-ups.
//
// Thread rule: one thread at a time. The manager may be shared.
#include "ShellCore/WallCoatJob.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ShellLib {

class EllipseBrushSet;
class ShellManager;

class WallShellModel {
public:
    // Flag map bits.
    static constexpr uint8_t kOutside = 1; // not material 0
    static constexpr uint8_t kSupport = 2; // material 1, when the job uses matte
    static constexpr uint8_t kBorder = 4;  // outside, next to the model (8 neighbours)
    static constexpr uint8_t kBand = 8;    // in the band of the coat being built
    static constexpr uint8_t kLevel0 = 16; // in the level-0 band

    // flagMap: width x height bytes shared with the simple model, or null to
    // own one. diagnosticFolder: where "model.bmp" is written on every slice
    // for developers; empty for none.
    WallShellModel(ShellManager* manager, const WallCoatJob& job, int width, int height,
                   uint8_t* flagMap, std::string diagnosticFolder);
    ~WallShellModel();
    WallShellModel(const WallShellModel&) = delete;
    WallShellModel& operator=(const WallShellModel&) = delete;

    // Tabulates the geometry; done once, on the model's first PrepareSlice.
    void Initialise();
    bool IsInitialised() const { return m_bInitialised; }

    // Adds the coats of one layer to coats (one bitmap per coat) and turns
    // them into rings. False when not initialised, when the job has no
    // wall-checked coat, when the job uses matte and support is missing, or
    // when a bitmap is missing.
    bool ProcessSlice(const uint32_t* model, const uint32_t* support, uint32_t** coats);

    // Views for the library's own tests.
    int GetCheckedCoats() const { return m_nChecked; }
    int GetDirection(int coat) const { return m_nDirection[coat]; }
    std::pair<int, int> GetLevelRadius(int coat, int side, int level) const {
        return {m_nLevelRadiusX[coat][side][level], m_nLevelRadiusY[coat][side][level]};
    }
    std::pair<int, int> GetPlainRadius(int coat, int side) const {
        return {m_nPlainRadiusX[coat][side], m_nPlainRadiusY[coat][side]};
    }
    std::pair<int, int> GetLargestRadius() const { return {m_nLargestX, m_nLargestY}; }
    std::pair<int, int> GetLevelBoundRadius() const { return {m_nBoundX, m_nBoundY}; }
    // Lowest level whose ellipse holds the cell at offset (dx, dy) from the
    // centre of coat's window of side; level count + 1 outside.
    int GetLevelAt(int coat, int side, int dx, int dy) const;
    int GetWallLevel(int dx, int dy) const {
        return m_WallLevel[std::size_t(dy + m_nBoundY) * (2 * m_nBoundX + 1) + (dx + m_nBoundX)];
    }
    int GetWallDistance(int dx, int dy) const {
        return m_WallDistance[std::size_t(dy + m_nBoundY) * (2 * m_nBoundX + 1) + (dx + m_nBoundX)];
    }
    const uint8_t* GetFlagMap() const { return m_pFlags; }

private:
    // A run of equal flags in one row of a band mask, columns from the centre.
    struct BandSpan {
        int first;
        int last;
        uint8_t flags;
    };
    struct LevelWindow {
        int rx = -1; // -1: no window (radii both 0)
        int ry = -1;
        std::vector<int32_t> levels;
        std::vector<uint8_t> band;
        std::vector<std::vector<BandSpan>> spans; // per window row, flags != 0
    };
    struct Wedge {
        int firstRow = 0;
        int rowCount = 0;
        int firstSpan = 0; // into m_WedgeSpans
    };
    struct Record {
        int bx = 0;
        int by = 0;
        int distance = 0;
        int level = 0;
        int sector = 0;
    };

    // False when a thickness or bound is not a number or its cumulative
    // radius reaches beyond kMaxShellPixels: the job is refused.
    bool HasSensibleLengths() const;
    void InitRadii();
    void InitLevelWindows();
    void InitSectorWindow();
    void InitWallTables();
    void InitWedges();
    void BuildFlags(const uint32_t* model, const uint32_t* support);
    void StampBand(int coat);
    void StampBandRun(const LevelWindow& window, int x0, int x1, int y);
    bool FindBorderPoint(int coat, int px, int py, Record& record) const;
    bool WallCheckPasses(const Record& record) const;
    bool StampLaterCoat(int coat, const uint32_t* model, uint32_t* out);
    void WriteDiagnostic(const uint32_t* model) const;

    int m_nWidth = 0; // padded to 32
    int m_nHeight = 0;
    ShellManager* m_pManager = nullptr;
    WallCoatJob m_Job;
    int m_nChecked = 0; // K: coats 0..K-1 are wall-checked
    int m_nCoats = 0;
    int m_nLevels = 0;
    int m_nDirection[kMaxWallCoats] = {};
    int m_nLevelRadiusX[kMaxWallCoats][2][kMaxWallLevels + 1] = {};
    int m_nLevelRadiusY[kMaxWallCoats][2][kMaxWallLevels + 1] = {};
    int m_nPlainRadiusX[kMaxWallCoats][2] = {};
    int m_nPlainRadiusY[kMaxWallCoats][2] = {};
    int m_nLargestX = 0;
    int m_nLargestY = 0;
    int m_nBoundX = 0;
    int m_nBoundY = 0;
    LevelWindow m_Windows[kMaxWallCoats][2];
    std::vector<int32_t> m_SectorWindow; // (2 Y + 1) x (2 X + 1) of the largest radii
    std::vector<int32_t> m_WallLevel;    // (2 RY + 1) x (2 RX + 1) of the bound radii
    std::vector<int32_t> m_WallDistance;
    std::vector<std::pair<int32_t, int32_t>> m_SectorCorners;
    Wedge m_Wedges[256];
    std::vector<std::pair<int32_t, int32_t>> m_WedgeSpans; // first and last column
    const EllipseBrushSet* m_pPlainBrushes[kMaxWallCoats][2] = {};
    std::vector<uint8_t> m_OwnFlags;
    uint8_t* m_pFlags = nullptr;
    std::string m_sDiagnosticFolder;
    bool m_bUseMatte = false;
    bool m_bInitialised = false;
    bool m_bOwnsMap = false;
    bool m_bValid = false;
    bool m_bFailed = false;
    float m_fPixX = 0;
    float m_fPixY = 0;
};

} // namespace ShellLib
