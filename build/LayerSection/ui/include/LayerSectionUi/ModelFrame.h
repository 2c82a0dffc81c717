#pragma once
// The model preview: one model's layer in its own top-level window, opened by
// a double-click on the model in the tray slice view, with the pointer
// position and the monitor's status in its status bar. Its context menu saves
// the layer as a layer bitmap file or opens it in the default viewer.
//
// Thread rule: main thread.
#include "LayerSectionUi/LayerSectionUiExport.h"

#include <QImage>
#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;

// A model's layer as the engine holds it (the clone master's planes for a clone).
struct ModelLayerView {
    std::string name;
    const uint8_t* planes[5] = {}; // first material, support grid, support, further materials
    int planeCount = 0;            // 3 + further materials; 0: nothing to draw
    int bufferWidth = 0;           // pixels (rows padded to 32 pixels)
    int bufferHeight = 0;
    // The model's slice rectangle in the tray planes: columns, and rows as
    // the planes hold them (row 0 the planes' first).
    int left = 0, top = 0, right = 0, bottom = 0;
    double aspect = 1; // the Y pixel size over the X pixel size
    int gridMaterial = 0;
    // Keeps the planes alive while the view is held (a model preview holds
    // it until the next layer); may be empty.
    std::shared_ptr<const void> owner;
};

// The model chosen by a double-click at picture point (px, py): among the
// models whose rectangle (turned into picture coordinates: x / u, rows
// flipped against the tray depth w in scaled rows e) contains the point, the
// one whose corners are nearest in the sum of squared distances; the earlier
// on a tie; -1 for none. With the pixel map the rectangles are moved by the
// tray rectangle's left and bottom.
struct ModelPick {
    double u = 1; // layer pixels a screen pixel
    double e = 1; // screen rows a layer row
    int w = 0;    // tray depth in scaled rows
    bool pixelMap = false;
    int trayLeft = 0, trayBottom = 0;
};
LAYERSECTIONUI_API int ChooseModel(const std::vector<ModelLayerView>& models, int px, int py,
                                   const ModelPick& pick);

class LAYERSECTIONUI_API CModelFrame : public QMainWindow {
public:
    explicit CModelFrame(ModelLayerView model, QWidget* parent = nullptr);

    // Draws the layer again (the planes may have changed) and shows
    // "W x H - text" (or "W x H") in the message pane.
    void SetSliceText(const QString& text);
    void SetModel(const ModelLayerView& model) { m_Model = model; }
    // The layer as a layer bitmap file; an empty path writes the viewer's
    // file. Returns the path written, empty on failure.
    std::string SaveModelBitmap(const std::string& path);
    void ShowPointer(QPoint picturePoint, const QString& status);

    const QImage& Picture() const { return m_Picture; }
    QString PaneText(int pane) const;
    // The widget the picture is drawn on (picture coordinates).
    QWidget* Canvas() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RedrawModel();
    // Sizes the frame to show the whole picture, once for each new size.
    void FitToPicture();

    ModelLayerView m_Model;
    QScrollArea* m_pScroll;
    QLabel* m_pCanvas;
    QLabel* m_Panes[3] = {};
    QImage m_Picture;
    QSize m_FittedSize;
    QString m_sStatus; // the monitor's status text, shown with the pointer
};
