#pragma once
// The seven drawing tools. A tool works on a W x H slice buffer: the press
// fixes an anchor cell, every move to another cell redraws the tool's figure
// from the anchor to the current cell (the point tool instead adds a
// pen-sized block at each cell), and the caller stores the slice at the
// release. Cells are mosaic coordinates and may lie outside the slice:
// everything a tool writes wraps around the slice's edges, as the unit
// repeats in space.
//
// Work buffers use 0xFF for "no value"; material values are below 0xFF.
//
// Thread rule: one thread at a time per tool.
#include "ZMdesign/ZMdesignCoreExport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zmd {

struct CellRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// The figure a primitive tool draws.
class ZMDESIGNCORE_API DrawPrimitive {
public:
    virtual ~DrawPrimitive() = default;
    // The half-open cell rectangle covered for anchor (x0, y0) and cell (x1, y1).
    virtual CellRect Bounds(int x0, int y0, int x1, int y1) const = 0;
    // Writes the material into a `stride`-wide, `height`-high target with
    // coordinates relative to the bounds' top-left corner.
    virtual bool Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
                      int y1) const = 0;

    void SetMaterial(int value) { m_nMaterial = value; }
    void SetCellSize(float px, float py) {
        m_fCellX = px;
        m_fCellY = py;
    }
    // Pixels: w by w cells; microns: the width over the cell sizes, at least
    // one cell. Without cell sizes the pen is one cell.
    void SetPen(int width, bool microns);
    bool IsAccumulating() const { return m_bAccumulate; }

protected:
    int m_nMaterial = 0;
    bool m_bMicrons = false;
    float m_fCellX = 0, m_fCellY = 0;
    int m_nRawPen = 1;
    int m_nPenX = 1, m_nPenY = 1;
    bool m_bAccumulate = false;
};

class ZMDESIGNCORE_API DrawPointPrimitive : public DrawPrimitive {
public:
    DrawPointPrimitive() { m_bAccumulate = true; }
    CellRect Bounds(int x0, int y0, int x1, int y1) const override;
    bool Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
              int y1) const override;
};

class ZMDESIGNCORE_API DrawLinePrimitive : public DrawPrimitive {
public:
    CellRect Bounds(int x0, int y0, int x1, int y1) const override;
    bool Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
              int y1) const override;

private:
    int CellsAcross(int dx, int dy, int major) const;
};

class ZMDESIGNCORE_API DrawRectPrimitive : public DrawPrimitive {
public:
    explicit DrawRectPrimitive(bool solid) : m_bSolid(solid) {}
    CellRect Bounds(int x0, int y0, int x1, int y1) const override;
    bool Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
              int y1) const override;

private:
    bool m_bSolid;
};

class ZMDESIGNCORE_API DrawEllipsePrimitive : public DrawPrimitive {
public:
    explicit DrawEllipsePrimitive(bool solid) : m_bSolid(solid) {}
    CellRect Bounds(int x0, int y0, int x1, int y1) const override;
    bool Draw(int stride, int height, uint8_t* target, int x0, int y0, int x1,
              int y1) const override;

private:
    bool m_bSolid;
};

// Tool 0 "Select": follows the drag and draws nothing.
class ZMDESIGNCORE_API DragDrawTool {
public:
    virtual ~DragDrawTool() = default;
    virtual void SetCellSize(float, float) {}
    virtual void SetMaterial(int) {}
    virtual void SetPen(int, bool) {}
    virtual void SetSlice(int w, int h, uint8_t* slice);
    bool BeginDrag(int x, int y);
    // False for a move to the cell of the previous move, or when the figure
    // cannot be drawn (the slice then keeps what it showed before).
    bool DragTo(int x, int y);
    bool EndDrag(bool) { return true; }
    virtual bool Track(int, int) { return true; }
    // Cells the last step changed (0xFF: unchanged); null for "Select".
    virtual const uint8_t* ChangedCells() const { return nullptr; }
    // Repeats the stroke on another slice of the same size.
    virtual bool ApplyToSlice(uint8_t*) { return true; }

protected:
    int m_nW = 0, m_nH = 0;
    int m_nAnchorX = 0, m_nAnchorY = 0;
    int m_nLastX = 0, m_nLastY = 0;
    uint8_t* m_pSlice = nullptr;
    bool m_bFirstStep = true;
    bool m_bAccumulate = false;
};

class ZMDESIGNCORE_API DrawPrimitiveTool : public DragDrawTool {
public:
    explicit DrawPrimitiveTool(std::unique_ptr<DrawPrimitive> primitive);
    void SetCellSize(float px, float py) override { m_pPrimitive->SetCellSize(px, py); }
    void SetMaterial(int value) override { m_pPrimitive->SetMaterial(value); }
    void SetPen(int width, bool microns) override { m_pPrimitive->SetPen(width, microns); }
    void SetSlice(int w, int h, uint8_t* slice) override;
    bool Track(int x, int y) override;
    const uint8_t* ChangedCells() const override { return Buffer(2); }
    bool ApplyToSlice(uint8_t* slice) override;

private:
    uint8_t* Buffer(int k) { return m_Work.data() + std::size_t(k) * m_nW * m_nH; }
    const uint8_t* Buffer(int k) const { return m_Work.data() + std::size_t(k) * m_nW * m_nH; }

    std::unique_ptr<DrawPrimitive> m_pPrimitive;
    CellRect m_LastBounds;
    // Saved slice, scratch, changed-cell mask, accumulated stroke.
    std::vector<uint8_t> m_Work;
};

// Tool 0 .. 6 ("Select" .. "Solid Ellipse"); null for another number.
ZMDESIGNCORE_API std::unique_ptr<DragDrawTool> MakeDrawTool(int index);

// Copies a w x h block from the top left of a `stride`-wide source into a
// W x H target at (x, y), wrapping; 0xFF source bytes are skipped; with
// `mark` a value equal to the target's becomes 0xFF.
ZMDESIGNCORE_API void CopyWrappedBlock(const uint8_t* source, int stride, int w, int h,
                                       uint8_t* target, int W, int H, int x, int y, bool mark);

} // namespace zmd
