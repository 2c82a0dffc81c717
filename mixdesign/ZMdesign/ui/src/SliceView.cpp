/*
 * Scrolls and paints the slice mosaic and lets the mouse draw on it. OnUpdate loads the canvas,
 * rebuilds the blend and recomputes the layout, on which painting, hit testing and status text
 * depend. A press sets up a tool on the canvas's cells and moves extend the stroke there; the
 * document changes only in EndDrag, after the release. Holding the button just outside the
 * viewport starts a timer that scrolls.
 */
#include "ZMdesignUi/SliceView.h"

#include "ZMdesign/ZMdesignDoc.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace zmd {

CSliceView::CSliceView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Moves must arrive without a button held too, as they update the coordinates in the status
    // text.
    viewport()->setMouseTracking(true);
    // Render covers the whole viewport, so Qt need not erase it before each paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    m_ScrollTimer.setInterval(500);
    connect(&m_ScrollTimer, &QTimer::timeout, this, &CSliceView::AutoScrollTick);
}

CSliceView::~CSliceView() = default;

void CSliceView::SetDocument(CZMdesignDoc* doc) {
    m_pDoc = doc;
    OnUpdate();
}

void CSliceView::OnUpdate() {
    if (m_pDoc && m_Canvas.Load(*m_pDoc)) {
        const ViewSettings& v = m_pDoc->Settings().View;
        // The layer count includes the current slice, so 2 is the least that blends anything.
        m_Canvas.RebuildAccumulator(*m_pDoc, {v.TransparencyEnable != 0, v.TransparentMaterial,
                                              v.TransparencyFactor, std::clamp(v.LayersNum, 2, 5)});
    }
    UpdateLayout();
    viewport()->update();
}

void CSliceView::UpdateLayout() {
    if (!m_pDoc || m_Canvas.Width() <= 0) {
        m_Layout = {};
        return;
    }
    ViewSettings& v = m_pDoc->Settings().View;
    const auto microns = m_pDoc->GetCellMicrons();
    const CellShape shape = ComputeCellShape(v.CellSize, v.KeepAspect == 1, microns[0], microns[1]);
    v.GridWidth = shape.g;
    // A position in a slice of another size means nothing in the new one, so scrolling starts
    // again at the corner.
    if (m_Layout.W != m_Canvas.Width() || m_Layout.H != m_Canvas.Height()) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    m_Layout.W = m_Canvas.Width();
    m_Layout.H = m_Canvas.Height();
    m_Layout.cw = shape.cw;
    m_Layout.ch = shape.ch;
    m_Layout.g = shape.g;
    m_Layout.B = std::max(0, v.BorderWidth);
    m_Layout.N = std::clamp(v.MosaicDim, 0, 4);
    m_Layout.clientW = viewport()->width();
    m_Layout.clientH = viewport()->height();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* w = verticalScrollBar();
    // The ranges depend on the cell, border and client sizes set above. Setting a range can pull
    // the bar's value back, so sx and sy are read only afterwards.
    h->setRange(0, m_Layout.LastFirstColumn());
    w->setRange(0, m_Layout.LastFirstRow());
    // A page is one column less than fits, so that one stays in sight: 100 pixels at a pitch of 11
    // give 9 - 1 = 8.
    h->setPageStep(std::max(1, m_Layout.clientW / (m_Layout.cw + m_Layout.g) - 1));
    w->setPageStep(std::max(1, m_Layout.clientH / (m_Layout.ch + m_Layout.g) - 1));
    m_Layout.sx = h->value();
    m_Layout.sy = w->value();
}

bool CSliceView::IsTransparent() const {
    if (!m_pDoc || !m_pDoc->Settings().View.TransparencyEnable)
        return false;
    int w = 0, h = 0, d = 0;
    // The last slice has nothing deeper to show through.
    return m_pDoc->GetViewSize(w, h, d) && m_pDoc->CurrentSlice() < d - 1;
}

void CSliceView::ToggleCoordinates() {
    m_bUnitCoordinates = !m_bUnitCoordinates;
    // The shown text is in the other coordinate system, so it is cleared until the next mouse
    // move.
    emit StatusTextChanged(1, QString());
}

QString CSliceView::StatusText(const QPoint& point) const {
    int i = 0, j = 0;
    if (!m_pDoc || m_Layout.W <= 0 || !m_Layout.PointToCell(point.x(), point.y(), true, true, i, j))
        return {};
    // Cells of every mosaic copy fold back to the one slice: with W 10, column 23 is x 3.
    const int x = i % m_Layout.W, y = j % m_Layout.H;
    if (!m_bUnitCoordinates)
        return QString::asprintf("x: %d y: %d", x, y);
    const DirectionMap& map = m_pDoc->Map();
    const int view[3] = {x, y, m_pDoc->CurrentSlice()};
    int unit[3] = {0, 0, 0};
    // View axis k feeds the unit axis that the map names for it, and a flipped axis counts down
    // from the origin: origin 9 and view 2 give 7.
    for (int k = 0; k < 3; ++k)
        unit[map.axes[k].axis] =
            map.origin[map.axes[k].axis] + (map.axes[k].flipped ? -view[k] : view[k]);
    return QString::asprintf("X: %d Y: %d Z: %d", unit[0], unit[1], unit[2]);
}

QImage CSliceView::Render() const {
    QImage image(viewport()->size(), QImage::Format_RGB32);
    if (!m_pDoc) {
        image.fill(kViewBackground);
        return image;
    }
    const ViewSettings& v = m_pDoc->Settings().View;
    m_Canvas.Paint(image, m_Layout, v.GridColor, v.BorderColor, IsTransparent());
    return image;
}

void CSliceView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.drawImage(0, 0, Render());
}

void CSliceView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateLayout();
}

// The bars count columns and rows, not pixels, so the deltas are ignored and the whole viewport is
// repainted.
void CSliceView::scrollContentsBy(int, int) {
    m_Layout.sx = horizontalScrollBar()->value();
    m_Layout.sy = verticalScrollBar()->value();
    viewport()->update();
}

void CSliceView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pDoc)
        return;
    // Set before the tool is checked, so auto-scroll and the drag status field also work when
    // nothing is being drawn.
    m_bButtonDown = true;
    const UnitSettings& s = m_pDoc->Settings();
    int i = 0, j = 0;
    const QPoint p = event->position().toPoint();
    m_pTool = MakeDrawTool(s.Tool);
    if (!m_pTool || m_Layout.W <= 0 || !m_Layout.PointToCell(p.x(), p.y(), true, true, i, j))
        return;
    const auto microns = m_pDoc->GetCellMicrons();
    m_pTool->SetCellSize(microns[0], microns[1]);
    m_pTool->SetMaterial(s.DrawWith);
    m_pTool->SetPen(s.PenWidth, s.MeasurementUnits == 1);
    m_pTool->SetSlice(m_Canvas.Width(), m_Canvas.Height(), m_Canvas.Cells());
    if (m_pTool->BeginDrag(i, j)) {
        m_bDrawing = true;
        // Dragging to the starting cell lets a click without any movement go through the same path
        // as a stroke.
        m_pTool->DragTo(i, j);
        viewport()->update();
    }
}

void CSliceView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit StatusTextChanged(m_bButtonDown ? 2 : 1, StatusText(p));
    if (m_bButtonDown)
        ArmAutoScroll(p);
    int i = 0, j = 0;
    // Over grid lines, borders and the outside the stroke waits; it goes on at the next cell the
    // pointer reaches.
    if (m_bDrawing && m_Layout.PointToCell(p.x(), p.y(), true, true, i, j) && m_pTool->DragTo(i, j))
        viewport()->update();
}

void CSliceView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    EndDrag(m_bDrawing);
}

void CSliceView::ArmAutoScroll(const QPoint& p) {
    // Each move starts afresh, so the tick count, and with it the speed, drops back while the
    // mouse moves.
    StopAutoScroll();
    const int cx = viewport()->width(), cy = viewport()->height();
    const int x = p.x(), y = p.y();
    if (0 <= y && y < cy) {
        // The active zone reaches a sixth of the viewport beyond each edge: at a width of 600, x
        // from -99 to -1 scrolls left and 601 to 699 right. Directions are 1 left, 2 up, 3 right
        // and 4 down.
        if (-cx / 6 < x && x < 0)
            m_nScrollDirection = 1;
        else if (cx < x && x < 7 * cx / 6)
            m_nScrollDirection = 3;
    }
    if (0 <= x && x < cx) {
        if (-cy / 6 < y && y < 0)
            m_nScrollDirection = 2;
        else if (cy < y && y < 7 * cy / 6)
            m_nScrollDirection = 4;
    }
    if (m_nScrollDirection != 0) {
        m_nScrollTicks = 0;
        m_ScrollTimer.start();
    }
}

void CSliceView::StopAutoScroll() {
    m_ScrollTimer.stop();
    m_nScrollDirection = 0;
}

void CSliceView::AutoScrollTick() {
    // The first tick waits; tick k scrolls k - 1 lines, at most a page.
    if (++m_nScrollTicks < 2 || m_nScrollDirection == 0)
        return;
    const bool horizontal = m_nScrollDirection == 1 || m_nScrollDirection == 3;
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    const int lines = std::min(m_nScrollTicks - 1, bar->pageStep());
    // Left and up are the directions numbered 1 and 2, which lower the bar's value.
    const int sign = m_nScrollDirection <= 2 ? -1 : 1;
    bar->setValue(bar->value() + sign * lines);
}

void CSliceView::EndDrag(bool store) {
    StopAutoScroll();
    m_bButtonDown = false;
    m_bDrawing = false;
    emit StatusTextChanged(2, QString());
    if (!store || !m_pDoc)
        return;
    // Until this point the stroke exists only in the canvas, so reloading it is enough to drop the
    // stroke.
    if (!m_pDoc->ConfirmLosingRandom()) {
        // Declined: the slice shows the unit's cells again.
        m_Canvas.Load(*m_pDoc);
        viewport()->update();
        return;
    }
    // The tool has to finish before the cells are stored. It is then used again to repeat the
    // stroke on the other selected slices.
    m_pTool->EndDrag(true);
    const int current = m_pDoc->CurrentSlice();
    m_pDoc->PutSlice(current, m_Canvas.Cells());
    std::vector<int> edited{current};
    const bool multislice = m_pDoc->Settings().Multislice != 0;
    bool deeper = false;
    if (multislice && m_Selection) {
        const std::vector<int> selected = m_Selection();
        if (selected.size() > 1) {
            std::vector<uint8_t> other(std::size_t(m_Canvas.Width()) * m_Canvas.Height());
            for (int s : selected) {
                // The current slice already has the stroke, and a slice that cannot be read is
                // left out of the edited list.
                if (s == current || !m_pDoc->GetSlice(s, other.data()))
                    continue;
                m_pTool->ApplyToSlice(other.data());
                m_pDoc->PutSlice(s, other.data());
                edited.push_back(s);
                deeper = deeper || s > current;
            }
        }
    }
    // With multislice on, more than the current slice may have changed, so -1 is passed in place
    // of its index.
    m_pDoc->RecountMaterials(multislice ? -1 : current);
    m_pDoc->SetModifiedFlag();
    // Deeper slices show through only by way of the accumulator, so an edit to one of them calls
    // for a rebuild.
    if (deeper && IsTransparent())
        OnUpdate();
    emit SlicesEdited(edited);
}

} // namespace zmd
