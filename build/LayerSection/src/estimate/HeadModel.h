#pragma once
// The printing head as the estimate sees it: for one height of the tray the
// band of tray lines that holds material and the empty gaps in it, the head
// passes that cover the band (nozzle scatter, passes the printer skips over
// empty gaps), the time of the passes and of the head travels between them,
// the tray's placement under the head in Y, the periodic maintenance and the
// height of a slice.
//
// Rectangles are tray pixels in X and tray lines in Y.
// Thread rule: one head model per estimate; no locks (the travels log locks
// itself).
#include "LayerPlanes.h"

#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MainFrame_Var.h"

#include <array>
#include <cstdint>
#include <string>

class CTravelsLog;

// One line of the head in millimetres (25.4 / 300).
inline constexpr double kLineMm = 0.08466667;
inline constexpr int kMaxBands = 17;

// The band of all material at one height (r[0]) and up to 17 empty gaps in it.
struct PassRects {
    std::array<PixelRect, kMaxBands + 1> r{};
    bool IsEmpty() const { return r[0].IsEmpty(); }
    bool operator==(const PassRects&) const = default;
};

// What one height costs in passes.
struct PassCount {
    double passes = 0;    // all passes, fractional with the scatter
    double printed = 0;   // passes - the empty ones
    double optimised = 0; // passes with the tray placed at its best
    double emptySum = 0;
    std::array<double, kMaxBands> empties{};
    int emptyCount = 0; // entries of `empties` in use
};

// Height of slice s in mm (slices from 1; the carpet layers of a carpet sent
// as slices come first).
float EstimateSliceHeight(const MainFrame_Var& record, int slice);
// Carpet slices that other parts count (2 or 0).
int CarpetSliceCount(const MainFrame_Var& record, int firstSlice);

// Maintenance seconds over `seconds` of printing; `waste` (may be null)
// receives the purge consumption in mg.
int CalcMaintenanceTime(const Machine_Var& machine, double seconds, float* waste,
                        bool addLongPurge);

// Seconds of one head travel of type 1 to 5 (1-3 shifts inside a pass, 4 to
// the next pass, 5 the return after the last pass) over dX and dY mm.
double CalcTravelTime(int type, const Machine_Var& machine, double dXmm, double dYmm, bool sorel,
                      bool* yDuringXDeceleration = nullptr);

// The Y shift in lines of an intra-pass head travel of `type`.
int IntraPassShift(const Machine_Var& machine, int type);

// Seconds of a layer of `passes` passes over `xMm` without head travels; the
// skipped passes cost TIME_SKIPPED_PASS_Y each.
double OldLayerTime(const Machine_Var& machine, double xMm, double passes, double emptyPasses);

class CHeadModel {
public:
    CHeadModel(const Machine_Var& machine, const MainFrame_Var& record);

    // Printers with several heads multiply nozzles and scatter by HEAD_PPN.
    bool multiHead = false;
    // 300 x 600 mode: Y lines count double at factor 1.
    bool halfY = false;
    bool sorel = false;
    // Resolution factor (1 for the current mode).
    float factor = 1;
    // Tray length in lines.
    int trayLines = 0;
    // Minimum layer time of the tray's materials (negative: the machine's).
    float trayMinLayerTime = -1;
    // Carpet margins: current and at the best Y placement.
    int marginX = 0, marginY = 0, optMarginX = 0, optMarginY = 0;
    // Scatter statistics of every EstimatePasses.
    int minScatter = 0, maxScatter = 0, minOptScatter = 0, maxOptScatter = 0;
    // Travels written or counted (layers a travel stands for, summed).
    double travels = 0;
    // When set (and the factor is 1) every travel goes to the log.
    CTravelsLog* log = nullptr;
    int runId = 0;

    int Nozzles() const { return m_nN; }
    int Scatter() const { return m_nS; }
    int MaxScatterLines() const { return m_nMS; }
    const Machine_Var& Machine() const { return m_Machine; }
    const MainFrame_Var& Record() const { return m_Record; }
    double MinLayerTime() const;
    void ResetScatter();

    // Passes, empty passes and scatter over `rects` (the gaps are rewritten
    // compacted when the pass mask is asked for and on).
    PassCount EstimatePasses(PassRects& rects, bool passMask);
    // Seconds of `layers` layers of `passes` passes with the head travels.
    double CalcPassesTime(PassRects& rects, PassCount* empties, double passes, double layers);
    // The tray under the head in Y for a tray of `lines` lines (YInterlace
    // and the carpet margins included); the Y margins grow by the placement.
    // Returns the forced pass count (0: none) and writes the log text.
    int PlaceTray(int lines, std::string* logText);
    // Seconds of one layer of {left, top, right, bottom} at `factor`.
    double EstimateLayerTime(const PixelRect& rect, float layerFactor, double* passes,
                             bool newEngine);

private:
    const Machine_Var& m_Machine;
    const MainFrame_Var& m_Record;
    int m_nN = 0, m_nS = 0, m_nMS = 0;
};
