#pragma once
// The designer's view: one slice of the unit as a mosaic of coloured cells,
// scrolled in whole cells, with the cell under the cursor in the status bar
// and mouse drags handed to the current drawing tool.
//
// Thread rule: the user-interface thread.
#include "ZMdesign/DrawTools.h"
#include "ZMdesignUi/SliceCanvas.h"
#include "ZMdesignUi/ZMdesignUiExport.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace zmd {

class CZMdesignDoc;

class ZMDESIGNUI_API CSliceView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CSliceView(QWidget* parent = nullptr);
    ~CSliceView() override;

    void SetDocument(CZMdesignDoc* doc);
    // Re-reads the document: the slice, the layout and the blend below it.
    void OnUpdate();
    // The slices a multislice stroke repeats on (the slice list's selection).
    void SetSelectionSource(std::function<std::vector<int>()> source) {
        m_Selection = std::move(source);
    }

    const MosaicLayout& Layout() const { return m_Layout; }
    const CSliceCanvas& Canvas() const { return m_Canvas; }
    bool UnitCoordinates() const { return m_bUnitCoordinates; }
    void ToggleCoordinates();
    bool IsTransparent() const;
    // The status text of a client point ("" off the cells).
    QString StatusText(const QPoint& point) const;
    // The view's picture as painted.
    QImage Render() const;
    // The direction a drag near the window's edges scrolls: 0 none, 1 left,
    // 2 up, 3 right, 4 down.
    int AutoScrollDirection() const { return m_nScrollDirection; }
    // One tick of the auto-scroll timer (every 500 ms while it runs).
    void AutoScrollTick();

signals:
    // Pane 1 while no button is down, pane 2 during a drag.
    void StatusTextChanged(int pane, const QString& text);
    // The stored slices changed (thumbnails to refresh, counts recounted).
    void SlicesEdited(const std::vector<int>& slices);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int, int) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void UpdateLayout();
    void EndDrag(bool store);
    void ArmAutoScroll(const QPoint& p);
    void StopAutoScroll();

    CZMdesignDoc* m_pDoc = nullptr;
    CSliceCanvas m_Canvas;
    MosaicLayout m_Layout;
    bool m_bUnitCoordinates = false;
    bool m_bButtonDown = false;
    bool m_bDrawing = false;
    std::unique_ptr<DragDrawTool> m_pTool;
    std::function<std::vector<int>()> m_Selection;
    QTimer m_ScrollTimer;
    int m_nScrollDirection = 0;
    int m_nScrollTicks = 0;
};

} // namespace zmd
