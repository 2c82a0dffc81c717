#pragma once
// The printer's material containers as the job manager's side pane shows
// them: the status control's containers, cells, hit test and colours, and
// the pane's rules that fill the controls from the station's materials and
// the server's status records.
// Thread rule: one thread at a time.
#include "VxJobViews/HeadDetails.h"
#include "VxJobViews/JobStation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TMaterialInfo {
    std::string name;
    float fHue = 0;
    float fCapacity = 1.0f; // kilograms
    float fAmount = 0;      // kilograms
};

struct CellRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Where the liquid goes in a container picture of height `frontHeight`
// with a level strip `levelHeight` high: the strip's top row, and the rows
// [fillFrom, fillTo] that repeat the strip's bottom row (none when
// fillFrom > fillTo).
struct LiquidRows {
    int levelTop = 0;
    int fillFrom = 0, fillTo = -1;
};

class CResinStatusCtrl {
public:
    void AddMaterial(const std::string& name, float hue, float capacity);
    void RemoveAll() { m_arrMaterials.clear(); }
    // Whether the container changed (its cell is then redrawn). The amount
    // never exceeds the capacity.
    bool SetLevel(int index, float capacity, float amount);
    // Grams; false for an index beyond the containers.
    bool GetLevel(int index, float& capacity, float& amount) const;
    std::string GetName(int index) const;
    int Count() const { return int(m_arrMaterials.size()); }
    const std::vector<TMaterialInfo>& Materials() const { return m_arrMaterials; }

    // The layout's inputs: the client width, the body image's size, and how
    // wide a single-line text is.
    void SetClientWidth(int width) { m_nClientWidth = width; }
    void SetBodySize(int width, int height) { m_nBodyWidth = width, m_nBodyHeight = height; }
    void SetTextWidth(std::function<int(const std::string&)> measure) {
        m_TextWidth = std::move(measure);
    }
    void SetMargins(int bottom, int top, int shadeOffset) {
        m_nBottomMargin = bottom, m_nTopMargin = top, m_nShadeOffset = shadeOffset;
    }

    int CellWidth(int index) const;
    int CellHeight() const { return m_nBodyHeight + 60; }
    // The cells that fit beside each other.
    int VisibleCells() const;
    CellRect GetCellRect(int index) const;
    int HitTest(int x, int y) const;
    // The amount under a cell: "%d gram" of the nearest whole gram.
    std::string AmountText(int index) const;
    // A visible container without capacity is drawn (and kept) as 1000;
    // the drawing calls it before it draws the cells.
    void FixCapacities();
    LiquidRows Liquid(int frontHeight, int levelHeight, float fraction) const;

    // The label's colour: hue at full saturation and value.
    static Rgb HueColour(float hue);
    // A pixel of the level strip given another hue (value and saturation kept).
    static Rgb Rehue(Rgb pixel, float hue);

private:
    std::vector<TMaterialInfo> m_arrMaterials;
    int m_nClientWidth = 0;
    int m_nBodyWidth = 0, m_nBodyHeight = 0;
    int m_nBottomMargin = 0, m_nTopMargin = 0, m_nShadeOffset = 0;
    std::function<int(const std::string&)> m_TextWidth;
};

inline constexpr float kModelHue = 0.5833333f;
inline constexpr float kSupportHue = 0.7083333f;

// The side pane's two status controls and the cartridge values the head
// details read.
class CJQTaskPane {
public:
    CJQTaskPane();

    // The model control from the station's materials: the support first,
    // then the further model materials, the current one last. Rebuilt when
    // `force` or when the number of containers changes.
    void FillMaterials(bool force, const JobStation& station);
    // The server's records: model containers in reverse record order (the
    // support from the last model record), the waste from the last record.
    // `reapply` is told the job mode (3 or 1) when the record count does not
    // match the containers, before they are rebuilt.
    void UpdateResinStatus(const std::vector<ResinRecord>& records, const JobStation& station,
                           const std::function<void(int)>& reapply = {});

    CResinStatusCtrl& Models() { return m_ctrlModels; }
    CResinStatusCtrl& Waste() { return m_ctrlWaste; }
    const CResinStatusCtrl& Models() const { return m_ctrlModels; }
    const CResinStatusCtrl& Waste() const { return m_ctrlWaste; }
    const std::array<float, 10>& CartridgeValues() const { return m_afCartridgeValues; }

private:
    CResinStatusCtrl m_ctrlModels;
    CResinStatusCtrl m_ctrlWaste;
    std::array<float, 10> m_afCartridgeValues{};
};
